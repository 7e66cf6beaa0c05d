#pragma once

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "utils/fd.hpp"

namespace zev::testing {

// Entries of "/tmp" named `prefix` and six more characters, the shape of the
// private directories of long endpoint paths.
inline std::vector<std::string> tmp_entries(const std::string& prefix) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir("/tmp")) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name.starts_with(prefix) && name.size() == prefix.size() + 6) {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

// The entries with `prefix` that are in "/tmp" now but were not in `before`
// and stay there. Other test processes create and remove such entries at the
// same time, so an entry only counts as left behind once it has outlived a
// grace period that no transient directory needs.
inline std::vector<std::string> entries_left_behind(const std::vector<std::string>& before,
                                                    const std::string& prefix) {
    auto added = [&] {
        std::vector<std::string> names;
        for (const std::string& name : tmp_entries(prefix)) {
            if (std::find(before.begin(), before.end(), name) == before.end()) {
                names.push_back(name);
            }
        }
        return names;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<std::string> names = added();
    while (!names.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        names = added();
    }
    return names;
}

// A plain blocking listener at a short path, for client-side tests.
inline utils::OwnedFd listen_at(const std::string& path, int backlog = 16) {
    utils::OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(fd.get(), backlog), 0);
    return fd;
}

// A path of exactly `length` bytes inside `dir`, made of nested directories
// (created) and a final file name (not created).
inline std::string long_path_in(const std::string& dir, std::size_t length) {
    std::string path = dir;
    while (path.size() + 1 + 40 < length) {
        path += "/" + std::string(30, 'd');
        ::mkdir(path.c_str(), 0700);
    }
    std::size_t rest = length - path.size() - 1;
    path += "/" + std::string(rest, 's');
    return path;
}

} // namespace zev::testing
