#pragma once

#include "repository/key.hpp"
#include "repository/key_types.hpp"

// The declared configuration sections and keys. Each is a named constant;
// `Section::keys` lists a section's keys in declaration order.
namespace zev::repository::tree {

// The top-level section "core": the keys the daemon and the opening read.
struct Core {
    static const Section section;

    static const BooleanKey bare;
    static const BooleanKey file_mode;
    static const BooleanKey ignore_case;
    static const BooleanKey precompose_unicode;
    static const BooleanKey symlinks;
    static const AnyValueKey worktree;
};

// The daemon's own section "fsmonitor".
struct Fsmonitor {
    static const Section section;

    static const BooleanKey allow_remote;
    static const AnyValueKey socket_dir;
    static const UnsignedIntegerKey ipc_threads;
    static const UnsignedIntegerKey start_timeout;
    static const BooleanKey announce_startup;
};

} // namespace zev::repository::tree
