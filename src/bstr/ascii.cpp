/*
 * Compares byte by byte and folds only `text`, so an upper case letter in `lower_word` never
 * matches; bytes outside A to Z must be identical.
 */
#include "bstr/ascii.hpp"

namespace zev::bstr {

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower_word[i]) {
            return false;
        }
    }
    return true;
}

} // namespace zev::bstr
