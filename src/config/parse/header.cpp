/*
 * Reads the parts of a section header out of the backing buffer, and checks and escapes names for
 * headers that are created. The readers choose by the kind of subsection stored.
 */
#include "config/parse/header.hpp"

#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::config::section {

std::optional<parse::Span> Header::subsection_raw() const {
    if (const auto* span = std::get_if<parse::Span>(&subsection)) {
        return *span;
    }
    // The raw span covers the text as written, before unescaping or lower-casing.
    if (const auto* owned = std::get_if<OwnedSubsection>(&subsection)) {
        return owned->raw;
    }
    return std::nullopt;
}

bool Header::is_legacy_dotted(std::string_view backing) const {
    // A quoted subsection has blanks as its separator, so a single "." is enough to tell the forms
    // apart.
    return separator && parse::span_text(backing, *separator) == ".";
}

std::string_view Header::name_text(std::string_view backing) const {
    return parse::span_text(backing, name);
}

// The view points into the backing or into this header's own string, so it must not outlive
// either.
std::optional<std::string_view> Header::subsection_text(std::string_view backing) const {
    if (const auto* span = std::get_if<parse::Span>(&subsection)) {
        return parse::span_text(backing, *span);
    }
    if (const auto* owned = std::get_if<OwnedSubsection>(&subsection)) {
        return std::string_view(owned->bytes);
    }
    return std::nullopt;
}

Result<void> check_section_name(std::string_view name, std::source_location loc) {
    // A '.' is refused here, though the parser accepts dots in a header.
    for (char c : name) {
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) {
            return std::unexpected(
                error::make_error(error::Message("section names can only be ascii, '-'")
                                      .with_class(error::ErrorClass::validation())
                                      .with("input", error::bytes_value(name)),
                                  loc));
        }
    }
    return {};
}

Result<void> check_subsection(std::string_view subsection, std::source_location loc) {
    // Neither byte is handled by `escape_subsection`, so this check belongs before it.
    if (subsection.find('\0') != std::string_view::npos ||
        subsection.find('\n') != std::string_view::npos) {
        return std::unexpected(error::make_error(
            error::Message("sub-section names must not contain newlines or null bytes")
                .with_class(error::ErrorClass::validation())
                .with("input", error::bytes_value(subsection)),
            loc));
    }
    return {};
}

std::string escape_subsection(std::string_view subsection) {
    std::string out;
    out.reserve(subsection.size());
    for (char c : subsection) {
        // The parser ends a subsection at a bare quote and drops one backslash of each pair, so
        // both bytes need one in front: a"b becomes a\"b.
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

} // namespace zev::config::section
