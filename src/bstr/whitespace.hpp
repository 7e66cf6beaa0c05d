#pragma once

#include <string_view>

namespace zev::bstr {

// `bytes` without the white space (Unicode White_Space, as UTF-8) at its end,
// or at both ends. Bytes that are not UTF-8 end the trimming.
std::string_view trim_end_whitespace(std::string_view bytes);
std::string_view trim_whitespace(std::string_view bytes);

} // namespace zev::bstr
