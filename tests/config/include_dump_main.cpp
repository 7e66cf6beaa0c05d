// Test-only: loads configuration as the repository opening does and prints
// it in the form of `git config --includes --list --show-origin -z`, or the
// error report and exit status 1.
//
//   config_include_dump file PATH [--git-dir D] [--branch REF]
//       PATH alone (as a repository's "config"), includes followed.
//   config_include_dump standard [--git-dir D] [--branch REF] [--repo-config PATH]
//       the system and global files located from the environment, then
//       the repository's file, includes followed.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "config/source/load_config.hpp"
#include "config/source/standard.hpp"
#include "support/config_listing.hpp"

namespace {

using namespace zev::config;

int usage() {
    std::cerr << "usage: config_include_dump (file PATH | standard [--repo-config PATH]) "
                 "[--git-dir D] [--branch REF]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    std::string mode = argv[1];
    int next = 2;
    std::optional<std::string> repository_path;
    if (mode == "file") {
        if (argc < 3) {
            return usage();
        }
        repository_path = argv[2];
        next = 3;
    } else if (mode != "standard") {
        return usage();
    }

    StandardSourcesOptions options;
    options.config.installation = false;
    if (mode == "file") {
        options.config.system = false;
        options.config.global_xdg = false;
        options.config.user = false;
    }
    for (; next + 1 < argc; next += 2) {
        if (std::strcmp(argv[next], "--git-dir") == 0) {
            options.git_dir = argv[next + 1];
        } else if (std::strcmp(argv[next], "--branch") == 0) {
            options.current_branch = argv[next + 1];
        } else if (std::strcmp(argv[next], "--repo-config") == 0 && mode == "standard") {
            repository_path = argv[next + 1];
        } else {
            return usage();
        }
    }
    if (next != argc) {
        return usage();
    }

    std::string buffer;
    std::optional<File> repository;
    if (repository_path) {
        auto loaded = load_config(*repository_path, buffer, Source::Local,
                                  zev::config_value::Trust::Full, false, false);
        if (!loaded) {
            std::cerr << loaded.error().report() << "\n";
            return 1;
        }
        repository = std::move(*loaded);
    }
    std::vector<std::string> paths;
    auto combined = load_standard_sources(options, std::move(repository), buffer, paths);
    if (!combined) {
        std::cerr << combined.error().report() << "\n";
        return 1;
    }
    std::string listed = zev::testing::list_z_with_origin(*combined);
    std::fwrite(listed.data(), 1, listed.size(), stdout);
    return 0;
}
