#pragma once

// The environment of the tests that compare loaded configuration with
// `git config --list` run in a sandbox.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zev::testing {

// An environment made from nothing: PATH, the sandboxed HOME, LC_ALL=C, and
// a ceiling at the sandbox's parent so that no repository around the
// sandbox is found; then `extra` ("NAME=value").
inline std::vector<std::string> fresh_env(const std::filesystem::path& root,
                                          const std::vector<std::string>& extra) {
    const char* path = std::getenv("PATH");
    std::vector<std::string> env{
        "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
        "HOME=" + (root / "home").string(),
        "LC_ALL=C",
        "GIT_CEILING_DIRECTORIES=" + root.parent_path().string(),
    };
    for (const std::string& entry : extra) {
        std::string name = entry.substr(0, entry.find('='));
        std::erase_if(env, [&](const std::string& old) { return old.starts_with(name + "="); });
        env.push_back(entry);
    }
    return env;
}

// Replaces every "${ROOT}" in `text`.
inline std::string with_root(std::string text, const std::filesystem::path& root) {
    constexpr std::string_view kMarker = "${ROOT}";
    for (std::size_t at = text.find(kMarker); at != std::string::npos;
         at = text.find(kMarker, at)) {
        text.replace(at, kMarker.size(), root.string());
        at += root.string().size();
    }
    return text;
}

} // namespace zev::testing
