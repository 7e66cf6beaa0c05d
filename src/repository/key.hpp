#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "config/file/lookup_key.hpp"
#include "error/result.hpp"

namespace zev::repository {

class Key;
class Section;

// Whether a key is written with a subsection. `Parameter` keys stand for a
// family of keys; the placeholder names the subsection in logical names.
struct SubsectionRequirement {
    enum class Kind : std::uint8_t { Never, Parameter };

    Kind kind = Kind::Never;
    std::string_view placeholder;

    static constexpr SubsectionRequirement never() { return {Kind::Never, {}}; }
    static constexpr SubsectionRequirement parameter(std::string_view placeholder) {
        return {Kind::Parameter, placeholder};
    }
};

// Where a key's environment variable comes from: a variable of its own, or
// the link of another key.
struct KeyLink {
    enum class Kind : std::uint8_t { EnvironmentOverride, FallbackKey };

    Kind kind = Kind::EnvironmentOverride;
    std::string_view variable;
    const Key* fallback = nullptr;

    static constexpr KeyLink environment_override(std::string_view variable) {
        return {Kind::EnvironmentOverride, variable, nullptr};
    }
    static constexpr KeyLink fallback_key(const Key& key) { return {Kind::FallbackKey, {}, &key}; }
};

enum class NoteKind : std::uint8_t { Departure, Remark };

// Documentation attached to a key; nothing reads it at run time.
struct KeyNote {
    NoteKind kind = NoteKind::Remark;
    std::string_view text;
};

// Which values a key accepts; `Key::validate` switches on it.
enum class KeyType : std::uint8_t {
    AnyValue,
    Boolean,
    UnsignedInteger,
    SignedInteger,
    Abbreviation,
    CompressionLevel,
    CheckStat,
    Disambiguate,
    ReflogMode,
    FormatVersion,
    SharedRepository,
    SafeCrlf,
    AutoCrlf,
    EndOfLine,
    RoundTripEncodings,
    ReferenceName,
    ObjectFormat,
    IndexFilePath,
    ReferenceNamespace,
    Utf8String,
    ProxyAuthMethod,
    FollowRedirects,
    ExtraHeader,
    HttpVersion,
    SslVersion,
};
inline constexpr std::size_t kKeyTypeCount = 25;

// "boolean", "unsigned integer", ...: how the key type is named in listings.
std::string_view key_type_name(KeyType type);

// Whether a key's value may be shown in an error report. Values that can
// carry credentials (proxy URLs, extra headers) are not: hook output lands
// in terminals and CI logs.
enum class Secrecy : std::uint8_t { Plain, Secret };

// What a report shows instead of a secret value.
inline constexpr std::string_view kRedacted = "<redacted>";

// The static description of one key.
struct KeyRecord {
    std::optional<SubsectionRequirement> subsection_requirement;
    std::optional<KeyLink> link;
    std::optional<KeyNote> note;
    // As Git writes it: "startTimeout".
    std::string_view name;
    const Section* section = nullptr;
    // In Git value syntax: "60", "false".
    std::optional<std::string_view> default_text;
    KeyType type = KeyType::AnyValue;
    // Reference names only: the empty value passes.
    bool allow_empty = false;
    Secrecy secrecy = Secrecy::Plain;
};

// A group of keys. A section with a parent stands for a Git section with a
// subsection: the parent's name is the Git section, its own name the
// subsection.
class Section {
  public:
    constexpr Section(std::string_view name, std::span<const Key* const> keys,
                      std::span<const Section* const> sub_sections, const Section* parent)
        : name_(name), keys_(keys), sub_sections_(sub_sections), parent_(parent) {}

    constexpr std::string_view name() const { return name_; }
    constexpr std::span<const Key* const> keys() const { return keys_; }
    constexpr std::span<const Section* const> sub_sections() const { return sub_sections_; }
    constexpr const Section* parent() const { return parent_; }

  private:
    std::string_view name_;
    std::span<const Key* const> keys_;
    std::span<const Section* const> sub_sections_;
    const Section* parent_;
};

// A declared configuration key: its static record seen through the check
// of its key type. Lookups and errors take keys so that every failure can
// name the key. Keys are immutable static data, safe on any thread.
class Key final : public config::LookupKey {
  public:
    constexpr explicit Key(KeyRecord record) : record_(record) {}

    // --- what lookups need ---
    std::string_view section_name() const override;
    std::optional<std::string_view> subsection_name() const override;
    std::string_view value_name() const override { return record_.name; }
    // "fsmonitor.startTimeout", "morvanel.core.shallowFile", "remote.<name>.url".
    std::string logical_name() const override;
    // The variable that overrides the key, following fallback keys.
    std::optional<std::string_view> environment_override() const override;

    // The logical name as a quoted, escaped debug string.
    std::string debug_form() const;
    std::string_view name() const { return record_.name; }
    // Nothing when the value passes the key type's check; otherwise
    // "Invalid configuration value" naming the key over the check's error.
    Result<void> validate(std::string_view value) const;
    const Section& section() const { return *record_.section; }
    const std::optional<SubsectionRequirement>& subsection_requirement() const {
        return record_.subsection_requirement;
    }
    const std::optional<KeyLink>& link() const { return record_.link; }
    const std::optional<std::string_view>& default_text() const { return record_.default_text; }
    // The default; a key declared without one is a bug.
    std::string_view default_value() const;
    const std::optional<KeyNote>& note() const { return record_.note; }
    KeyType type() const { return record_.type; }
    bool allows_empty() const { return record_.allow_empty; }
    bool is_secret() const { return record_.secrecy == Secrecy::Secret; }
    // The value as a report may show it: `kRedacted` for secret keys.
    std::string_view reportable(std::string_view value) const {
        return is_secret() ? kRedacted : value;
    }
    // The overriding variable; a key declared without one is a bug.
    std::string_view required_environment_override() const;
    // The name qualified by parent, section and `subsection`.
    Result<std::string> full_name(std::optional<std::string_view> subsection) const;
    // "<full name>=<value>" once the value passed the check.
    Result<std::string> validated_assignment(std::string_view value) const;
    template <class T> Result<std::string> validated_assignment_fmt(const T& value) const {
        return validated_assignment(fmt::format("{}", value));
    }
    Result<std::string> validated_assignment_with_subsection(std::string_view value,
                                                             std::string_view subsection) const;

  private:
    Result<std::string> assignment(std::string_view value,
                                   std::optional<std::string_view> subsection) const;

    KeyRecord record_;
};

} // namespace zev::repository
