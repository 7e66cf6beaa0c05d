/*
 * Turns an opened configuration into the settings of the daemon and the core options it runs with.
 * The two readers that fill a struct look up one key after another and return at the first bad
 * value, so a caller gets either complete settings or a single key error. Section filters decide
 * which sections may answer: the daemon settings and the socket directory depend on trust, while
 * the symlinks check uses the filter stored in the cache.
 */
#include "repository/fsmonitor_settings.hpp"

#include "error/result.hpp"
#include "repository/key_error.hpp"
#include "repository/tree.hpp"

namespace zev::repository {

namespace {

// The newest `core.symlinks` the repository's filter admits must be a
// boolean unless the configuration is lenient; older values do not matter.
Result<void> check_core_symlinks(const Cache& cache) {
    auto symlinks =
        cache.resolved->boolean_filter("core", std::nullopt, "symlinks", cache.section_filter);
    // An unset key passes too: the lookup then succeeds with an empty optional, and only a failed
    // lookup reaches this branch.
    if (!symlinks && !cache.lenient_config) {
        return std::unexpected(
            config::invalid_boolean(tree::Core::symlinks, std::move(symlinks.error())));
    }
    return {};
}

} // namespace

bool trusted_sections_only(const config::file::Metadata& meta) {
    return meta.trust == config_value::Trust::Full ||
           (meta.source != config::Source::Local && meta.source != config::Source::Worktree);
}

Result<FsmonitorSettings> read_fsmonitor_settings(const config::File& config,
                                                  const config::SectionFilter& filter) {
    // The conditional yields a temporary when the fallback is chosen; binding it to a const
    // reference keeps it alive until the function returns, so both lookups below can use it.
    const config::SectionFilter& admits =
        filter ? filter : config::SectionFilter(trusted_sections_only);
    FsmonitorSettings settings;

    const Key& allow_remote = tree::Fsmonitor::allow_remote;
    auto remote =
        invalid_boolean(allow_remote, config.boolean_filter(allow_remote.section_name(),
                                                            allow_remote.subsection_name(),
                                                            allow_remote.value_name(), admits));
    if (!remote) {
        return take_error(remote);
    }
    settings.allow_remote = remote->value_or(false);

    const Key& start_timeout = tree::Fsmonitor::start_timeout;
    auto seconds =
        unsigned_from_integer(start_timeout, config.integer_by_key(start_timeout, admits));
    if (!seconds) {
        return take_error(seconds);
    }
    // An unset key keeps the default of 60 seconds, while a configured 0 counts as set and
    // replaces it.
    if (*seconds) {
        // The value came from a non-negative signed 64-bit number.
        settings.start_timeout = std::chrono::seconds(static_cast<std::int64_t>(**seconds));
    }
    return settings;
}

Result<CoreSettings> read_core_settings(const Cache& cache) {
    using tree::Core;
    const config::File& config = *cache.resolved;
    const bool lenient = cache.lenient_config;
    auto precompose = config.boolean_by_typed_key(Core::precompose_unicode, lenient, false);
    if (!precompose) {
        return take_error(precompose);
    }
    auto ignore_case = config.boolean_by_typed_key(Core::ignore_case, lenient, false);
    if (!ignore_case) {
        return take_error(ignore_case);
    }
    // Not used further, but a bad value fails every command as it does in Git.
    auto file_mode = config.boolean_by_typed_key(Core::file_mode, lenient, true);
    if (!file_mode) {
        return take_error(file_mode);
    }
    // Unlike the three lookups above, this one goes through the cache's section filter, so a bad
    // value in a section that the filter rejects does not fail the read.
    if (auto symlinks = check_core_symlinks(cache); !symlinks) {
        return take_error(symlinks);
    }
    return CoreSettings{*precompose, *ignore_case};
}

std::optional<std::string> read_trusted_socket_dir(const config::File& config) {
    // The value is taken as raw text, and nothing here checks that it is a usable path.
    auto socket_dir =
        config.raw_value_filter("fsmonitor", std::nullopt, "socketDir", trusted_sections_only);
    if (!socket_dir) {
        return std::nullopt;
    }
    return std::move(socket_dir->value);
}

} // namespace zev::repository
