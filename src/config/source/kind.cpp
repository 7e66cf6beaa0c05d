/*
 * Maps each configuration source to its group and each group back to its ordered sources, from
 * constant tables. The switch in `source_kind` and the tables state the same grouping twice, so a
 * new source has to be entered in both. The returned spans point into static arrays and may be
 * kept.
 */
#include "config/source/kind.hpp"

namespace zev::config {

namespace {

constexpr Source kInstallation[] = {Source::GitInstallation};
constexpr Source kSystem[] = {Source::System};
constexpr Source kGlobal[] = {Source::Git, Source::User};
constexpr Source kRepository[] = {Source::Local, Source::Worktree};
constexpr Source kOverride[] = {Source::Env, Source::Cli, Source::Api};
// Repeats the installation, system and global tables in that order; a change to one of them has to
// be made here too.
constexpr Source kGlobalFiles[] = {Source::GitInstallation, Source::System, Source::Git,
                                   Source::User};

} // namespace

std::optional<SourceKind> source_kind(Source source) {
    switch (source) {
    case Source::GitInstallation:
        return SourceKind::Installation;
    case Source::System:
        return SourceKind::System;
    case Source::Git:
    case Source::User:
        return SourceKind::Global;
    case Source::Local:
    case Source::Worktree:
        return SourceKind::Repository;
    case Source::Env:
    case Source::Cli:
    case Source::Api:
        return SourceKind::Override;
    case Source::EnvOverride:
        return std::nullopt;
    }
    // Reached for a value outside the enumerators, which then has no kind.
    return std::nullopt;
}

std::span<const Source> sources_of_kind(SourceKind kind) {
    switch (kind) {
    case SourceKind::Installation:
        return kInstallation;
    case SourceKind::System:
        return kSystem;
    case SourceKind::Global:
        return kGlobal;
    case SourceKind::Repository:
        return kRepository;
    case SourceKind::Override:
        return kOverride;
    }
    return {};
}

std::span<const Source> global_file_sources() {
    return kGlobalFiles;
}

} // namespace zev::config
