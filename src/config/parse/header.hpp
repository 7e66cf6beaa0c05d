#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "config/parse/span.hpp"
#include "error/result.hpp"

namespace zev::config::section {

// A subsection whose meaning differs from its raw text: an unescaped quoted
// subsection, or the lower-cased part of a legacy [name.sub] header.
struct OwnedSubsection {
    std::string bytes;
    parse::Span raw;

    friend bool operator==(const OwnedSubsection&, const OwnedSubsection&) = default;
};

// No subsection, a subsection that is exactly its raw text, or an owned one.
using Subsection = std::variant<std::monostate, parse::Span, OwnedSubsection>;

// The header of a section as written.
struct Header {
    parse::Span name;
    // The white space before a quoted subsection, or the "." of a legacy
    // dotted header; absent without a subsection.
    std::optional<parse::Span> separator;
    Subsection subsection;

    bool has_subsection() const { return !std::holds_alternative<std::monostate>(subsection); }
    // The raw text's span; absent without a subsection.
    std::optional<parse::Span> subsection_raw() const;
    // Whether the header is the legacy [name.sub] form.
    bool is_legacy_dotted(std::string_view backing) const;

    std::string_view name_text(std::string_view backing) const;
    // The subsection's meaning (unescaped, lower-cased for the legacy form).
    std::optional<std::string_view> subsection_text(std::string_view backing) const;

    friend bool operator==(const Header&, const Header&) = default;
};

// Checks of names for headers that are created rather than parsed.
// A section name: ASCII letters, digits and '-' (the empty name passes).
Result<void> check_section_name(std::string_view name,
                                std::source_location loc = std::source_location::current());
// A subsection: no NUL and no newline byte.
Result<void> check_subsection(std::string_view subsection,
                              std::source_location loc = std::source_location::current());
// The subsection as written between double quotes.
std::string escape_subsection(std::string_view subsection);

} // namespace zev::config::section
