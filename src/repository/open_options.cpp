/*
 * Prepares the options for a command-line opening, where the trust passed in also sets the object
 * store's slot count.
 */
#include "repository/open_options.hpp"

namespace zev::repository {

OpenOptions OpenOptions::for_command_line(config_value::Trust trust, std::string current_dir,
                                          bool bail_if_untrusted) {
    OpenOptions options;
    options.current_dir = std::move(current_dir);
    // Reduced even when `trust` is Full, so that the opening still collects `safe.directory`
    // values and checks who owns a worktree.
    options.git_dir_trust = config_value::Trust::Reduced;
    options.trust = trust;
    options.config_permissions.installation = false;
    options.cache_switches = {false, true, true};
    options.lossy_config = false;
    options.lenient_config = true;
    options.object_store_slots = odb::SlotCount::for_trust(trust == config_value::Trust::Full);
    options.bail_if_untrusted = bail_if_untrusted;
    options.cleared_switches = {false, false};
    return options;
}

} // namespace zev::repository
