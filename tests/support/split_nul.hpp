#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zev::testing {

// The fields of NUL-ended output (`git -z` listings, hook replies, environ
// files). A last piece without its NUL is kept as a field of its own, so a
// caller that requires the ending checks it.
inline std::vector<std::string> split_nul(std::string_view text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        fields.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

} // namespace zev::testing
