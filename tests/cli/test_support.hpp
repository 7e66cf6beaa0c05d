#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/repository_view.hpp"
#include "config/file/file.hpp"
#include "config/file/lookup_key.hpp"
#include "config/parse/from_bytes.hpp"
#include "error/error_object.hpp"

namespace zev::cli::testing {

// A key record of the `core` section, as the key tree declares them.
class CoreKey final : public config::LookupKey {
  public:
    explicit CoreKey(std::string name) : name_(std::move(name)) {}
    std::string_view section_name() const override { return "core"; }
    std::optional<std::string_view> subsection_name() const override { return std::nullopt; }
    std::string_view value_name() const override { return name_; }
    std::string logical_name() const override { return "core." + name_; }
    std::optional<std::string_view> environment_override() const override { return std::nullopt; }

  private:
    std::string name_;
};

inline const CoreKey kPrecompose("precomposeUnicode");
inline const CoreKey kIgnoreCase("ignoreCase");
inline const CoreKey kFileMode("fileMode");
inline const CoreKey kSymlinks("symlinks");

inline bool trusted_only(const config::file::Metadata& meta) {
    return meta.trust == config::Trust::Full ||
           (meta.source != config::Source::Local && meta.source != config::Source::Worktree);
}

// Key services whose settings reader reports `startup`.
inline KeyServices test_keys(StartupSettings startup = {}) {
    KeyServices keys;
    keys.precompose_unicode = &kPrecompose;
    keys.ignore_case = &kIgnoreCase;
    keys.file_mode = &kFileMode;
    keys.symlinks = &kSymlinks;
    keys.trusted_sections_only = trusted_only;
    keys.read_fsmonitor_settings = [startup](const config::File&, const config::SectionFilter&) {
        return Result<StartupSettings>(startup);
    };
    return keys;
}

inline std::shared_ptr<const config::file::Metadata>
metadata(config::Source source = config::Source::Local, config::Trust trust = config::Trust::Full) {
    return std::make_shared<const config::file::Metadata>(
        config::file::Metadata{std::nullopt, source, 0, trust});
}

// A configuration snapshot parsed from `text`.
inline std::shared_ptr<config::File>
config_from(std::string_view text,
            std::shared_ptr<const config::file::Metadata> meta = metadata()) {
    auto parsed = config::parse::from_bytes(text);
    if (!parsed) {
        ADD_FAILURE() << error::display_string(parsed.error());
        return std::make_shared<config::File>(meta);
    }
    return std::make_shared<config::File>(config::File::from_events(std::move(*parsed), meta));
}

} // namespace zev::cli::testing
