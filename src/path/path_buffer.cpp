/*
 * Edits paths as plain bytes without asking the filesystem; join is push applied to a copy.
 */
#include "path/path_buffer.hpp"

#include "path/components.hpp"

namespace zev::path {

void push(std::string& buffer, std::string_view piece) {
    if (is_absolute(piece)) {
        buffer.assign(piece);
        return;
    }
    if (!buffer.empty() && buffer.back() != '/') {
        buffer.push_back('/');
    }
    buffer.append(piece);
}

bool pop(std::string& buffer) {
    auto up = parent(buffer);
    if (!up) {
        return false;
    }
    // This relies on the parent being a leading part of the buffer, so cutting to its length is
    // enough.
    buffer.resize(up->size());
    return true;
}

std::string join(std::string_view base, std::string_view path) {
    std::string out(base);
    push(out, path);
    return out;
}

} // namespace zev::path
