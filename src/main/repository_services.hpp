#pragma once

#include "cli/entry.hpp"

namespace zev::main {

// The opening services and key tree the command line runs with.
const cli::RepositoryServices& repository_services();

} // namespace zev::main
