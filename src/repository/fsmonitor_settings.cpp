#include "repository/fsmonitor_settings.hpp"

#include "error/result.hpp"
#include "repository/key_error.hpp"
#include "repository/tree.hpp"

namespace zev::repository {

bool trusted_sections_only(const config::file::Metadata& meta) {
    return meta.trust == config_value::Trust::Full ||
           (meta.source != config::Source::Local && meta.source != config::Source::Worktree);
}

Result<FsmonitorSettings> read_fsmonitor_settings(const config::File& config,
                                                  const config::SectionFilter& filter) {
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
    if (*seconds) {
        // The value came from a non-negative signed 64-bit number.
        settings.start_timeout = std::chrono::seconds(static_cast<std::int64_t>(**seconds));
    }
    return settings;
}

} // namespace zev::repository
