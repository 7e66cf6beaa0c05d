/*
 * Lists the directory in full first and only then unlinks the entries whose names start with the
 * marker prefix, so no removal alters a listing still being read.
 */
#include <dirent.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "notify/notifier.hpp"
#include "notify/worker.hpp"
#include "path/path_buffer.hpp"
#include "utils/owned_dir.hpp"

namespace zev::notify {

void remove_stale_markers(const std::string& marker_dir) {
    utils::OwnedDir dir(::opendir(marker_dir.c_str()));
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name.starts_with(kSyncMarkerPrefix)) {
            // Copied because the next readdir() may overwrite the entry.
            stale.emplace_back(name);
        }
    }
    dir.reset();
    for (const std::string& name : stale) {
        ::unlink(path::join(marker_dir, name).c_str());
    }
}

} // namespace zev::notify
