/*
 * Parses "key=value" texts into a separate configuration file object and then appends that object
 * to the whole configuration. Because the whole is touched only by that last append, a bad text
 * anywhere in the list stops the work before anything is added.
 */
#include "repository/overrides.hpp"

#include <memory>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "bstr/whitespace.hpp"
#include "config/file/source.hpp"
#include "config/file/value_name.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"

namespace zev::repository {

namespace {

Result<void> push_override(config::File& file, std::string_view text) {
    // Only the first "=" separates, so "a.b=c=d" gives the key "a.b" and the value "c=d". Without
    // one, the key is the entire text.
    std::size_t equals = text.find('=');
    std::string_view key = bstr::trim_whitespace(text.substr(0, equals));
    // "core.bare" leaves this empty while "core.bare=" sets it to an empty string; the two stay
    // distinct all the way into the file.
    std::optional<std::string_view> value;
    if (equals != std::string_view::npos) {
        value = bstr::trim_whitespace(text.substr(equals + 1));
    }
    // A key that is empty after trimming, as in " =x", is refused without trying to split it.
    auto split = key.empty() ? std::nullopt : config::DottedKey::split(key);
    if (!split) {
        return std::unexpected(error::make_error(error::Message(
            fmt::format("{} is not a valid configuration key. Examples are 'core.abbrev' or "
                        "'remote.origin.url'",
                        bstr::to_lossy_utf8(key)))));
    }
    return push_split_key(file, *split, value);
}

Result<void> append_overrides(config::File& whole, std::span<const std::string> overrides,
                              config::Source source) {
    config::File file(std::make_shared<const config::file::Metadata>(
        config::file::Metadata{std::nullopt, source, 0, config_value::Trust::Full}));
    for (const std::string& text : overrides) {
        if (auto pushed = push_override(file, text); !pushed) {
            return pushed;
        }
    }
    return whole.append(std::move(file));
}

} // namespace

Result<void> push_split_key(config::File& file, const config::DottedKey& key,
                            std::optional<std::string_view> value) {
    auto section = file.section_mut_or_create_new(key.section, key.subsection);
    if (!section) {
        return take_error(section);
    }
    // The section is fetched or created before the name is checked, so a bad name can leave a new,
    // empty section in `file`. `append_overrides` drops its file in that case.
    auto name = config::ValueName::try_from(key.key);
    if (!name) {
        return take_error(name);
    }
    return section->push_with_comment(*name, value);
}

Result<void> apply_overrides(config::File& whole, std::span<const std::string> overrides,
                             config::Source source) {
    // Returning early keeps an empty file from being appended.
    if (overrides.empty()) {
        return {};
    }
    auto applied = append_overrides(whole, overrides, source);
    if (!applied) {
        return std::unexpected(error::raise_over(
            error::Message(fmt::format("{} configuration overrides at open or init time could "
                                       "not be applied.",
                                       config::source_name(source))),
            std::move(applied.error())));
    }
    return {};
}

} // namespace zev::repository
