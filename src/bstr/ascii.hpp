#pragma once

#include <string_view>

namespace zev::bstr {

// Whether `text` equals `lower_word` (lower case ASCII) when the ASCII upper
// case letters of `text` are taken as lower case.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_word);

} // namespace zev::bstr
