/*
 * Answers reads by finding the id list for a name and subsection and walking it from the back, so
 * the newest section wins. Raw and integer reads pass over a key written without "=", while
 * boolean reads take it as true. The typed readers build on two walks, raw_value_filter and
 * boolean_filter, and the dotted forms split their key first. Most readers turn a missing section
 * or key into an empty optional, so the errors left to their callers come from converting a value.
 */
#include <algorithm>

#include "bstr/utf8.hpp"
#include "config/file/file.hpp"
#include "config/file/lookup_errors.hpp"
#include "config/parse/body.hpp"
#include "config_value/boolean.hpp"
#include "config_value/integer.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"

namespace zev::config {

namespace {

// An empty filter admits every section, which is why callers can pass nullptr.
bool accepts(const SectionFilter& filter, const FileSection& section) {
    return !filter || filter(section.meta());
}

// Expects a key that was found; boolean_filter rules out the absent case before calling.
Result<std::optional<bool>> boolean_of(section::ImplicitValue found) {
    if (found.without_value()) {
        return true;
    }
    auto parsed = boolean_from_value(std::move(found.value));
    if (!parsed) {
        return take_error(parsed);
    }
    return *parsed;
}

} // namespace

Result<bool> boolean_from_value(std::string value) {
    auto parsed = config_value::Boolean::try_from(value);
    if (!parsed) {
        return take_error(parsed);
    }
    return parsed->value;
}

// Cuts at the first and the last dot, so dots between them stay in the subsection:
// "remote.my.host.url" has dots at 6, 9 and 14 and gives "remote", "my.host" and "url". With one
// dot there is no subsection. The parts are views into the text, which must outlive them. The
// subsection is not checked for UTF-8 and may hold any bytes.
std::optional<DottedKey> DottedKey::split(std::string_view text) {
    std::size_t first = text.find('.');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t last = text.rfind('.');
    DottedKey key{text.substr(0, first), std::nullopt, text.substr(last + 1)};
    if (first != last) {
        key.subsection = text.substr(first + 1, last - first - 1);
    }
    if (!bstr::is_valid_utf8(key.section) || !bstr::is_valid_utf8(key.key)) {
        return std::nullopt;
    }
    return key;
}

// The span views the lookup list itself, so it must not be kept across a change to the file's
// sections.
Result<std::span<const SectionId>>
File::section_ids_by_name_and_subname(std::string_view name,
                                      std::optional<std::string_view> subsection,
                                      std::source_location loc) const {
    const SectionLookupEntry* entry = lookup_entry(name);
    if (entry == nullptr) {
        return std::unexpected(lookup_error("The requested section does not exist", loc));
    }
    if (subsection) {
        // Compared byte for byte, unlike the name: "Origin" does not find "origin".
        auto it = entry->subsections.find(*subsection);
        if (it == entry->subsections.end()) {
            return std::unexpected(lookup_error("The requested subsection does not exist", loc));
        }
        return std::span<const SectionId>(it->second);
    }
    // The name is known, but each of its sections has a subsection.
    if (entry->ids.empty()) {
        return std::unexpected(lookup_error("The requested subsection does not exist", loc));
    }
    return std::span<const SectionId>(entry->ids);
}

Result<std::vector<SectionId>> File::sections_by_name(std::string_view name,
                                                      std::source_location loc) const {
    if (lookup_entry(name) == nullptr) {
        return std::unexpected(lookup_error("The requested section does not exist", loc));
    }
    std::vector<SectionId> ids;
    // Walks the whole order because the lookup keeps one list per subsection, and those lists do
    // not say how their sections interleave.
    for (SectionId id : order_) {
        if (section::names_equal(known_section(id).header().name_text(backing_), name)) {
            ids.push_back(id);
        }
    }
    return ids;
}

Result<RawValue> File::raw_value_filter(std::string_view section_name,
                                        std::optional<std::string_view> subsection,
                                        std::string_view key, const SectionFilter& filter,
                                        std::source_location loc) const {
    auto ids = section_ids_by_name_and_subname(section_name, subsection, loc);
    if (!ids) {
        return take_error(ids);
    }
    // With "k = 1" in an older section and a bare "k" in a newer one, the newer is passed over and
    // the result is "1" with the older section's id.
    for (auto it = ids->rbegin(); it != ids->rend(); ++it) {
        const FileSection& candidate = known_section(*it);
        if (!accepts(filter, candidate)) {
            continue;
        }
        auto found = section::Body::value_implicit(candidate.events(), backing_, key);
        if (found.present()) {
            return RawValue{std::move(found.value), *it};
        }
    }
    return std::unexpected(key_missing_error(loc));
}

// A malformed key, a missing section and a missing value all come back as nothing; use
// raw_value_filter to tell the last two apart.
std::optional<std::string> File::raw_value_by_key(std::string_view dotted_key) const {
    auto key = DottedKey::split(dotted_key);
    if (!key) {
        return std::nullopt;
    }
    auto found = raw_value_filter(key->section, key->subsection, key->key, nullptr);
    if (!found) {
        return std::nullopt;
    }
    return std::move(found->value);
}

Result<std::optional<bool>> File::boolean_filter(std::string_view section_name,
                                                 std::optional<std::string_view> subsection,
                                                 std::string_view key,
                                                 const SectionFilter& filter) const {
    auto ids = section_ids_by_name_and_subname(section_name, subsection);
    if (!ids) {
        return std::nullopt;
    }
    for (auto it = ids->rbegin(); it != ids->rend(); ++it) {
        const FileSection& candidate = known_section(*it);
        if (!accepts(filter, candidate)) {
            continue;
        }
        auto found = section::Body::value_implicit(candidate.events(), backing_, key);
        // The newest admitted section that mentions the key decides, with or without "=". A value
        // that does not parse is returned as an error, with no retry in older sections, so a bad
        // new value is not hidden by a good old one.
        if (!found.absent()) {
            return boolean_of(std::move(found));
        }
    }
    return std::nullopt;
}

Result<std::optional<bool>> File::boolean(const LookupKey& key) const {
    return boolean_filter(key.section_name(), key.subsection_name(), key.value_name(), nullptr);
}

Result<std::optional<bool>> File::boolean_by_dotted_key(std::string_view dotted_key) const {
    auto key = DottedKey::split(dotted_key);
    if (!key) {
        return std::nullopt;
    }
    return boolean_filter(key->section, key->subsection, key->key, nullptr);
}

// The fallback covers an unset key in both modes, but a bad value only when lenient. With fallback
// false, a bare key still gives true, since it counts as set.
Result<bool> File::boolean_by_typed_key(const LookupKey& key, bool lenient, bool fallback,
                                        std::source_location loc) const {
    auto found = boolean(key);
    if (!found) {
        if (lenient) {
            return fallback;
        }
        return std::unexpected(invalid_boolean(key, std::move(found.error()), loc));
    }
    return found->value_or(fallback);
}

namespace {

// A found raw value read as a Git integer; nothing found is no value.
template <class Found> Result<std::optional<std::int64_t>> integer_of(const Found& found) {
    // A failed lookup counts as unset, whatever its reason, so the only error that leaves here is
    // the failed conversion of a value that was found.
    if (!found) {
        return std::nullopt;
    }
    auto value = config_value::integer_from_value(found->value);
    if (!value) {
        return take_error(value);
    }
    return *value;
}

} // namespace

Result<std::optional<std::int64_t>> File::integer_by_key(const LookupKey& key,
                                                         const SectionFilter& filter) const {
    auto found =
        raw_value_filter(key.section_name(), key.subsection_name(), key.value_name(), filter);
    return integer_of(found);
}

// A key that cannot be split is treated as unset, not as an error, just as in
// boolean_by_dotted_key.
Result<std::optional<std::int64_t>> File::integer_by_dotted_key(std::string_view dotted_key,
                                                                const SectionFilter& filter) const {
    auto key = DottedKey::split(dotted_key);
    if (!key) {
        return std::nullopt;
    }
    auto found = raw_value_filter(key->section, key->subsection, key->key, filter);
    return integer_of(found);
}

} // namespace zev::config
