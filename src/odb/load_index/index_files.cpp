#include "odb/load_index/index_files.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"
#include "odb/multi_index/pack_names.hpp"
#include "path/components.hpp"
#include "path/os_path.hpp"
#include "path/path_buffer.hpp"
#include "utils/owned_dir.hpp"

namespace zev::odb::load_index {

namespace {

constexpr std::string_view kMultiIndexName = "multi-pack-index";
constexpr std::uint64_t kMaxPacksPerMultiIndex = 65535;

// The part after the last dot; a leading dot does not start an extension.
std::optional<std::string_view> extension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    return name.substr(dot + 1);
}

bool is_regular_following_links(int at, const std::string& path) {
    struct stat st {};
    return ::fstatat(at, path.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

std::string_view file_name(const IndexFileEntry& entry) {
    const auto& path = std::get<std::string>(entry.index);
    auto last = path::last_component(path);
    return last ? last->text : std::string_view(path);
}

bool is_multi_index_entry(const IndexFileEntry& entry) {
    return std::holds_alternative<std::string>(entry.index) && file_name(entry) == kMultiIndexName;
}

// The directory's entries, with a usable multi-pack-index in place of what
// it covers.
Result<std::vector<IndexFileEntry>> fold_multi_index(std::vector<IndexFileEntry> entries,
                                                     std::optional<hash::HashKind> kind,
                                                     std::optional<std::uint64_t> alloc_limit) {
    std::optional<IndexFileEntry> used;
    if (kind) {
        for (const IndexFileEntry& entry : entries) {
            if (!is_multi_index_entry(entry)) {
                continue;
            }
            // A damaged file only means it is not used.
            auto file =
                multi_index::MultiIndexFile::at(std::get<std::string>(entry.index), alloc_limit);
            if (!file) {
                continue;
            }
            if (file->hash_kind() == *kind) {
                if (file->num_packs() > kMaxPacksPerMultiIndex) {
                    return std::unexpected(error::make_error(
                        error::Message("Too many packs in a single multi-pack index")
                            .with("path", error::path_value(file->path()))
                            .with("actual", std::uint64_t{file->num_packs()})
                            .with("limit", kMaxPacksPerMultiIndex)));
                }
                used = IndexFileEntry{
                    std::make_shared<const multi_index::MultiIndexFile>(std::move(*file)),
                    entry.mtime, entry.size};
            }
            break;
        }
    }

    std::vector<IndexFileEntry> out;
    const multi_index::MultiIndexFile* covering = nullptr;
    if (used) {
        covering = std::get<std::shared_ptr<const multi_index::MultiIndexFile>>(used->index).get();
        out.push_back(std::move(*used));
    }
    for (IndexFileEntry& entry : entries) {
        if (is_multi_index_entry(entry)) {
            continue;
        }
        if (covering != nullptr) {
            std::string_view name = file_name(entry);
            const auto& names = covering->pack_names();
            bool covered = std::any_of(names.begin(), names.end(), [&](const std::string& pack) {
                return path::components_equal(pack, name);
            });
            if (covered) {
                continue;
            }
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// The entry for the directory entry `name` of `pack_dir`, or none when it is
// not a pack index to list.
Result<std::optional<IndexFileEntry>> index_file_entry(const std::string& pack_dir,
                                                       std::string_view name, bool want_multi_index,
                                                       int pack_dir_fd) {
    // Names decide first: a pack directory holds several other files per
    // pack, and every opening lists it.
    const bool index = extension(name) == "idx";
    if (!index && (!want_multi_index || name != kMultiIndexName)) {
        return std::nullopt;
    }
    std::string entry_path = path::join(pack_dir, name);
    // Relative to the open directory when there is one: no path walk per
    // entry.
    const int at = pack_dir_fd >= 0 ? pack_dir_fd : AT_FDCWD;
    std::string looked_up = pack_dir_fd >= 0 ? std::string(name) : entry_path;
    struct stat st {};
    if (::fstatat(at, looked_up.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    if (index) {
        looked_up.replace(looked_up.size() - 3, 3, "pack");
        if (!is_regular_following_links(at, looked_up)) {
            return std::nullopt;
        }
    }
    if (st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec > 999'999'999) {
        return std::unexpected(error::raise_over(
            error::Message("Could not read index modification time")
                .with("path", error::path_value(entry_path)),
            error::IoError::with_message(error::IoErrorKind::Other, "invalid timestamp")));
    }
    return IndexFileEntry{std::move(entry_path),
                          ModificationTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                           static_cast<std::uint32_t>(st.st_mtim.tv_nsec)},
                          static_cast<std::uint64_t>(st.st_size)};
}

// The pack directory of `objects_dir` opened for listing; none when it does
// not exist.
Result<std::optional<utils::OwnedDir>> open_pack_dir(const std::string& pack_dir) {
    auto read_error = [&pack_dir](auto lower) {
        return std::unexpected(error::raise_over(error::Message("Could not read pack directory")
                                                     .with("path", error::path_value(pack_dir)),
                                                 std::move(lower)));
    };
    if (auto usable = path::check_os_path(pack_dir); !usable) {
        return read_error(std::move(usable.error()));
    }
    utils::OwnedDir dir(::opendir(pack_dir.c_str()));
    if (!dir) {
        auto io = error::IoError::last_os_error();
        if (io.kind() == error::IoErrorKind::NotFound) {
            return std::optional<utils::OwnedDir>();
        }
        return read_error(std::move(io));
    }
    return std::optional<utils::OwnedDir>(std::move(dir));
}

// Whether the entry `name` of the open directory `at` is a regular file, from
// its listed type when the file system gives one.
bool is_regular(int at, const char* name, unsigned char type, bool follow_links) {
    if (type == DT_REG) {
        return true;
    }
    if (type != DT_UNKNOWN && (type != DT_LNK || !follow_links)) {
        return false;
    }
    struct stat st {};
    return ::fstatat(at, name, &st, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

// Names kept for the length of one count, in blocks that never move, so
// that views into them stay valid while more are added.
class NameStore {
  public:
    std::string_view keep(std::string_view name) {
        if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < name.size()) {
            blocks_.emplace_back().reserve(std::max(kBlockBytes, name.size()));
        }
        std::string& block = blocks_.back();
        const std::size_t at = block.size();
        block.append(name);
        return std::string_view(block).substr(at, name.size());
    }

  private:
    static constexpr std::size_t kBlockBytes = 64 * 1024;
    std::vector<std::string> blocks_;
};

// What the listing showed of one name without its extension.
struct Companions {
    std::optional<unsigned char> index_type;
    std::optional<unsigned char> pack_type;
};

// The number of index files of one open pack directory, judged as the listing
// judges them. A pack directory can hold many thousands of entries: each
// name is kept once, by its part before the extension, beside the listed
// types of its ".idx" and ".pack".
std::size_t count_in(DIR* dir) {
    NameStore names;
    std::unordered_map<std::string_view, Companions> stems;
    while (const dirent* item = ::readdir(dir)) {
        std::string_view name(item->d_name);
        auto ext = extension(name);
        if (ext != "idx" && ext != "pack") {
            continue;
        }
        const std::string_view stem = name.substr(0, name.size() - ext->size() - 1);
        auto found = stems.find(stem);
        if (found == stems.end()) {
            found = stems.emplace(names.keep(stem), Companions{}).first;
        }
        (ext == "idx" ? found->second.index_type : found->second.pack_type) = item->d_type;
    }
    const int at = ::dirfd(dir);
    std::size_t count = 0;
    std::string name;
    for (const auto& [stem, seen] : stems) {
        if (!seen.index_type || !seen.pack_type) {
            continue;
        }
        name.assign(stem).append(".idx");
        if (!is_regular(at, name.c_str(), *seen.index_type, false)) {
            continue;
        }
        name.assign(stem).append(".pack");
        if (is_regular(at, name.c_str(), *seen.pack_type, true)) {
            ++count;
        }
    }
    return count;
}

} // namespace

Result<std::size_t> count_index_files(const std::vector<std::string>& objects_dirs) {
    std::size_t count = 0;
    for (const std::string& objects_dir : objects_dirs) {
        auto dir = open_pack_dir(path::join(objects_dir, "pack"));
        if (!dir) {
            return take_error(dir);
        }
        if (*dir) {
            count += count_in((*dir)->get());
        }
    }
    return count;
}

Result<std::vector<IndexFileEntry>>
collect_index_files(const std::vector<std::string>& objects_dirs,
                    std::optional<hash::HashKind> multi_index_kind,
                    std::optional<std::uint64_t> alloc_limit) {
    std::vector<IndexFileEntry> result;
    for (const std::string& objects_dir : objects_dirs) {
        std::string pack_dir = path::join(objects_dir, "pack");
        auto opened = open_pack_dir(pack_dir);
        if (!opened) {
            return take_error(opened);
        }
        if (!*opened) {
            continue;
        }
        utils::OwnedDir dir = std::move(**opened);
        std::vector<IndexFileEntry> entries;
        while (const dirent* item = ::readdir(dir.get())) {
            std::string_view name(item->d_name);
            if (name == "." || name == "..") {
                continue;
            }
            auto entry =
                index_file_entry(pack_dir, name, multi_index_kind.has_value(), ::dirfd(dir.get()));
            if (!entry) {
                return take_error(entry);
            }
            if (*entry) {
                entries.push_back(std::move(**entry));
            }
        }
        auto folded = fold_multi_index(std::move(entries), multi_index_kind, alloc_limit);
        if (!folded) {
            return take_error(folded);
        }
        std::move(folded->begin(), folded->end(), std::back_inserter(result));
    }
    std::stable_sort(
        result.begin(), result.end(),
        [](const IndexFileEntry& a, const IndexFileEntry& b) { return a.size < b.size; });
    return result;
}

} // namespace zev::odb::load_index
