#include "repository/tree.hpp"

#include <array>

namespace zev::repository::tree {

namespace {

constexpr KeyRecord record(const Section& section, std::string_view name,
                           std::optional<std::string_view> default_text = std::nullopt,
                           std::optional<KeyLink> link = std::nullopt,
                           std::optional<KeyNote> note = std::nullopt) {
    return KeyRecord{SubsectionRequirement::never(), link, note, name, &section, default_text};
}

} // namespace

constinit const BooleanKey Core::bare{record(Core::section, "bare")};
constinit const BooleanKey Core::file_mode{record(Core::section, "fileMode")};
constinit const BooleanKey Core::ignore_case{record(Core::section, "ignoreCase")};
constinit const BooleanKey Core::precompose_unicode{
    record(Core::section, "precomposeUnicode", std::nullopt, std::nullopt,
           KeyNote{NoteKind::Departure, "application needs to conform all program input by "
                                        "using zev::env::args_os()"})};
constinit const BooleanKey Core::symlinks{record(Core::section, "symlinks")};
constinit const AnyValueKey Core::worktree{
    record(Core::section, "worktree", std::nullopt, KeyLink::environment_override("GIT_WORK_TREE"),
           KeyNote{NoteKind::Remark,
                   "Command-line overrides also work, and they act lie an environment override. "
                   "If set in the git configuration file, relative paths are relative to it."})};

namespace {

constinit const std::array<const Key*, 6> kCoreKeys = {
    &Core::bare,     &Core::file_mode, &Core::ignore_case, &Core::precompose_unicode,
    &Core::symlinks, &Core::worktree,
};

} // namespace

constinit const Section Core::section{"core", kCoreKeys, {}, nullptr};

constinit const BooleanKey Fsmonitor::allow_remote{
    record(Fsmonitor::section, "allowRemote", "false")};
constinit const AnyValueKey Fsmonitor::socket_dir{record(Fsmonitor::section, "socketDir")};
constinit const UnsignedIntegerKey Fsmonitor::ipc_threads{
    record(Fsmonitor::section, "ipcThreads", "8")};
constinit const UnsignedIntegerKey Fsmonitor::start_timeout{
    record(Fsmonitor::section, "startTimeout", "60")};
constinit const BooleanKey Fsmonitor::announce_startup{
    record(Fsmonitor::section, "announceStartup", "false")};

namespace {

constinit const std::array<const Key*, 5> kFsmonitorKeys = {
    &Fsmonitor::allow_remote,  &Fsmonitor::socket_dir,       &Fsmonitor::ipc_threads,
    &Fsmonitor::start_timeout, &Fsmonitor::announce_startup,
};

} // namespace

constinit const Section Fsmonitor::section{"fsmonitor", kFsmonitorKeys, {}, nullptr};

} // namespace zev::repository::tree
