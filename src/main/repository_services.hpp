#pragma once

#include "daemon/entry.hpp"

namespace zev::main {

// The opening services and key tree the command line runs with.
const daemon::RepositoryServices& repository_services();

} // namespace zev::main
