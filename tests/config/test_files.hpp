/*
 * Builds the inputs that config tests feed to the code they exercise. Text becomes a File by being
 * parsed into events and joined to its metadata, a generator produces long config text with
 * repeated sections, and a LookupKey implementation takes its names at run time. A parse error is
 * recorded as a test failure, yet the caller still gets a File back.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/file/file.hpp"
#include "config/file/lookup_key.hpp"
#include "error/error_object.hpp"

namespace zev::config::testing {

inline std::shared_ptr<const file::Metadata>
meta_for(std::string path, Source source = Source::Local,
         config_value::Trust trust = config_value::Trust::Full) {
    return std::make_shared<const file::Metadata>(
        file::Metadata{std::move(path), source, 0, trust});
}

// A parsed `File`; the test fails on a parse error.
inline File file_from(std::string_view text, std::shared_ptr<const file::Metadata> meta = nullptr) {
    // Callers that don't care about the origin may pass no metadata; a default-constructed one
    // then takes its place, so the File is never built from a null pointer.
    if (!meta) {
        meta = std::make_shared<const file::Metadata>();
    }
    auto parsed = parse::from_bytes(text);
    if (!parsed) {
        // ADD_FAILURE is non-fatal and does not leave the function, so a File holding just the
        // metadata is returned and the calling test runs on.
        ADD_FAILURE() << error::display_string(parsed.error());
        return File(meta);
    }
    return File::from_events(std::move(*parsed), meta);
}

// `count` sections "[a]", every third one "[A "s"]" instead, each setting k
// to "many-<i>", with an include of `nested` after the one numbered `nest_at`.
inline std::string many_sections_of_one_name(int count, int nest_at, std::string_view nested) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        // Indexes 2, 5, 8 and so on get the subsection header, so a count of 4 gives [a], [a], [A
        // "s"], [a].
        text += i % 3 == 2 ? "[A \"s\"]\n" : "[a]\n";
        text += "\tk = many-" + std::to_string(i) + "\n";
        // The index is zero-based, and a value outside 0 to count - 1 adds no include at all.
        if (i == nest_at) {
            text += "[include]\n\tpath = " + std::string(nested) + "\n";
        }
    }
    return text;
}

// A declared key for the typed lookups.
class TestKey final : public LookupKey {
  public:
    TestKey(std::string section, std::optional<std::string> subsection, std::string name,
            std::optional<std::string> variable = std::nullopt)
        : section_(std::move(section)), subsection_(std::move(subsection)), name_(std::move(name)),
          variable_(std::move(variable)) {}

    // The views returned here and below point into this key's own strings, so the key must outlive
    // them.
    std::string_view section_name() const override { return section_; }
    std::optional<std::string_view> subsection_name() const override {
        if (!subsection_) {
            return std::nullopt;
        }
        return std::string_view(*subsection_);
    }
    std::string_view value_name() const override { return name_; }
    std::string logical_name() const override {
        // With section "a" and name "k", subsection "s" gives "a.s.k" and no subsection gives
        // "a.k".
        return section_ + "." + (subsection_ ? *subsection_ + "." : "") + name_;
    }
    std::optional<std::string_view> environment_override() const override {
        if (!variable_) {
            return std::nullopt;
        }
        return std::string_view(*variable_);
    }

  private:
    std::string section_;
    std::optional<std::string> subsection_;
    std::string name_;
    std::optional<std::string> variable_;
};

} // namespace zev::config::testing
