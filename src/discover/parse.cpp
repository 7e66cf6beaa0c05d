#include "discover/parse.hpp"

#include <array>
#include <span>

#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::discover {

namespace {

// The White_Space characters outside ASCII, UTF-8 encoded.
constexpr std::array<std::string_view, 17> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
};
constexpr std::array<std::string_view, 2> kMoreWideSpaces = {"\xE2\x81\x9F", "\xE3\x80\x80"};

bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The length of the white-space character that ends `bytes`, or 0.
std::size_t trailing_space_length(std::string_view bytes) {
    if (is_ascii_space(bytes.back())) {
        return 1;
    }
    for (auto spaces : {std::span<const std::string_view>(kWideSpaces),
                        std::span<const std::string_view>(kMoreWideSpaces)}) {
        for (std::string_view space : spaces) {
            if (bytes.ends_with(space)) {
                return space.size();
            }
        }
    }
    return 0;
}

constexpr std::string_view kPrefix = "gitdir: ";

} // namespace

std::string_view trim_end_whitespace(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t length = trailing_space_length(bytes);
        if (length == 0) {
            break;
        }
        bytes.remove_suffix(length);
    }
    return bytes;
}

Result<std::string> parse_dot_git_file(std::string_view content) {
    if (content.starts_with(kPrefix)) {
        std::string_view path = trim_end_whitespace(content.substr(kPrefix.size()));
        if (!path.empty()) {
            return std::string(path);
        }
    }
    return std::unexpected(
        error::make_error(error::Message("Format should be 'gitdir: <path>', but got")
                              .with_class(error::ErrorClass::validation())
                              .with("input", error::bytes_value(content))));
}

} // namespace zev::discover
