/*
 * Builds a configuration from numbered environment variables, asking the passed lookup for the
 * count first and then for each key and its value in turn. The pairs are pushed in index order, so
 * a later pair comes after an earlier one with the same key. The first gap or malformed key ends
 * the whole read with an error.
 */
#include "repository/environment_pairs.hpp"

#include <memory>

#include <fmt/format.h>

#include "config/source/config_count.hpp"
#include "error/error_object.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"
#include "repository/overrides.hpp"

namespace zev::repository {

namespace {

error::Error not_set(const char* variable, std::uint64_t index,
                     std::source_location loc = std::source_location::current()) {
    return error::make_error(error::Message(fmt::format("{}{} was not set", variable, index))
                                 .with_class(error::ErrorClass::not_found()),
                             loc);
}

} // namespace

Result<config::File> config_from_environment_pairs(const EnvironmentLookup& environment) {
    auto meta = std::make_shared<const config::file::Metadata>(
        config::file::Metadata{std::nullopt, config::Source::Env, 0, config_value::Trust::Full});
    config::File file(meta);
    auto count = config::config_count(environment("GIT_CONFIG_COUNT"));
    if (!count) {
        return take_error(count);
    }
    // A count of 2 reads key 0, value 0, key 1 and value 1; variables numbered 2 or higher are not
    // looked at.
    for (std::uint64_t n = 0; n < *count; ++n) {
        auto key = environment(fmt::format("GIT_CONFIG_KEY_{}", n));
        if (!key) {
            return std::unexpected(not_set("GIT_CONFIG_KEY_", n));
        }
        auto value = environment(fmt::format("GIT_CONFIG_VALUE_{}", n));
        // Only an unset variable is an error here; one set to an empty string is pushed as an
        // empty value.
        if (!value) {
            return std::unexpected(not_set("GIT_CONFIG_VALUE_", n));
        }
        auto split = config::DottedKey::split(*key);
        if (!split) {
            return std::unexpected(error::make_error(
                error::Message(fmt::format("GIT_CONFIG_KEY_{} was set to an invalid value", n))
                    .with_class(error::ErrorClass::validation())
                    .with("input", error::bytes_value(*key))));
        }
        if (auto pushed = push_split_key(file, *split, *value); !pushed) {
            return take_error(pushed);
        }
    }
    return file;
}

} // namespace zev::repository
