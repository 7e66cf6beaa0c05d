// Prints the whole configuration of the repository whose Git directory is
// the first argument as `git config --list --show-scope --show-origin -z`
// would, from the process's environment. Used by the git comparisons.
#include <iostream>
#include <string>
#include <vector>

#include "config/source/load_config.hpp"
#include "repository/assemble.hpp"
#include "support/config_listing.hpp"

int main(int argc, char** argv) {
    using namespace zev;
    if (argc != 2) {
        std::cerr << "usage: repository_assembly_dump GIT_DIR\n";
        return 2;
    }
    const std::string git_dir = argv[1];
    std::string buffer;
    auto repository = config::load_config(git_dir + "/config", buffer, config::Source::Local,
                                          config_value::Trust::Full, false, false);
    if (!repository) {
        std::cerr << repository.error().report() << "\n";
        return 1;
    }
    repository::AssemblyInputs inputs;
    inputs.git_dir = git_dir;
    inputs.config_permissions.installation = false;
    std::vector<std::string> paths;
    auto whole = repository::assemble_configuration(std::move(*repository), buffer, inputs, paths);
    if (!whole) {
        std::cerr << whole.error().report() << "\n";
        return 1;
    }
    std::cout << zev::testing::list_z_with_scope_and_origin(*whole);
    return 0;
}
