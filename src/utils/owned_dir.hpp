#pragma once

#include <dirent.h>

#include <memory>

namespace zev::utils {

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Owns one directory stream and closes it when dropped.
using OwnedDir = std::unique_ptr<DIR, CloseDir>;

} // namespace zev::utils
