#pragma once

// Helpers of the tests that compare loading with
// `git config --list --show-origin -z`.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sandbox.hpp"
#include "support/git_env.hpp"
#include "support/split_nul.hpp"

namespace zev::config::testing {

using zev::testing::fresh_env;
using zev::testing::with_root;

// (origin, "key\nvalue") records of a `--show-origin -z` listing; origins
// that are relative paths are made absolute from `cwd`, as git prints the
// repository's files relative to where it runs.
inline std::vector<std::pair<std::string, std::string>>
origin_records(std::string_view listing, const std::filesystem::path& cwd) {
    std::vector<std::string> fields = zev::testing::split_nul(listing);
    std::vector<std::pair<std::string, std::string>> records;
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        std::string origin = fields[i];
        constexpr std::string_view kFile = "file:";
        if (origin.starts_with(kFile) && origin.size() > kFile.size() &&
            origin[kFile.size()] != '/') {
            origin = std::string(kFile) + (cwd / origin.substr(kFile.size())).string();
        }
        records.emplace_back(std::move(origin), std::move(fields[i + 1]));
    }
    if (fields.size() % 2 != 0) {
        records.emplace_back("(unpaired)", fields.back());
    }
    return records;
}

// The records without those of `include` and `includeIf` sections.
inline std::vector<std::pair<std::string, std::string>>
without_include_entries(std::vector<std::pair<std::string, std::string>> records) {
    std::erase_if(records, [](const auto& record) {
        return record.second.starts_with("include.") || record.second.starts_with("includeif.");
    });
    return records;
}

} // namespace zev::config::testing
