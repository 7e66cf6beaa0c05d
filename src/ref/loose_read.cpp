#include "ref/loose_read.hpp"

#include <string_view>

#include "utils/file_io.hpp"

namespace zev::ref {

error::IoResult<std::string> read_loose_reference(const std::string& path) {
    auto head = utils::read_regular_file_head(path, kMaxLooseRefBytes);
    if (!head) {
        return std::unexpected(std::move(head.error()));
    }
    // A symbolic target ends at the first NUL, LF or CR.
    if (!head->complete &&
        head->bytes.find_first_of(std::string_view("\0\n\r", 3)) == std::string::npos) {
        return std::unexpected(utils::file_too_large(path, kMaxLooseRefBytes, head->size));
    }
    return std::move(head->bytes);
}

} // namespace zev::ref
