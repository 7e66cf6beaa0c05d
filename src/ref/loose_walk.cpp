/*
 * Walks a directory tree without recursion, one item per call, and gives reference names in byte
 * order. `levels_` is a stack of directories already read and sorted, while `path_` (raw bytes for
 * the file system) and `name_` (composed bytes for reference names) follow the entry at hand.
 * `peek` and `take` share a one-item lookahead filled by `advance`. Errors are items too, and the
 * next call carries on after them.
 */
#include "ref/loose_walk.hpp"

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

#include "bstr/utf8.hpp"
#include "error/result.hpp"
#include "path/path_buffer.hpp"
#include "ref/full_name.hpp"
#include "unicode/compose.hpp"
#include "utils/owned_dir.hpp"
#include "validate/reference.hpp"

namespace zev::ref {

namespace {

using error::IoError;

// Bytes that are not valid UTF-8, or that cannot be composed, are kept as they are, so such a file
// still gets a name.
std::string composed_if_asked(std::string_view bytes, bool precompose) {
    if (precompose && bstr::is_valid_utf8(bytes)) {
        if (auto composed = unicode::compose_bytes_to_nfc(bytes)) {
            return std::move(*composed);
        }
    }
    return std::string(bytes);
}

// Names outside every category are kept, as are tags, heads, remotes and notes.
bool skipped_in_common_dir(std::string_view name) {
    auto split = category_split(name);
    if (!split) {
        return false;
    }
    switch (split->category) {
    case RefCategory::Pseudo:
    case RefCategory::MainWorktreePseudo:
    case RefCategory::OtherWorktreePseudo:
    case RefCategory::BisectRefs:
    case RefCategory::RewrittenRefs:
    case RefCategory::WorktreeRefs:
        return true;
    default:
        return false;
    }
}

} // namespace

// "refs/heads/fe" walks "refs/heads/" and keeps names starting with "refs/heads/fe"; "HEAD" has no
// slash, so the base itself is walked. "refs/heads/" is walked whole with no name filter.
IterRoot iter_root_for_prefix(std::string_view base, std::string_view prefix, bool precompose) {
    IterRoot root{std::string(base), std::string(prefix), std::nullopt, precompose};
    if (!prefix.ends_with('/')) {
        std::size_t slash = prefix.rfind('/');
        root.relative = slash == std::string_view::npos ? "" : prefix.substr(0, slash + 1);
        root.name_prefix = std::string(prefix);
    }
    return root;
}

LooseWalk::LooseWalk(IterRoot root, bool common_dir_walk)
    : root_(std::move(root)), common_dir_walk_(common_dir_walk) {
    path_ = root_.relative.empty() ? root_.base : path::join(root_.base, root_.relative);
    name_ = composed_if_asked(root_.relative, root_.precompose);
}

// An unset `lookahead_` means nothing has been fetched; one holding an empty `Next` means the walk
// has ended. The reference holds until `take` clears the lookahead.
const LooseWalk::Next& LooseWalk::peek() {
    if (!lookahead_) {
        lookahead_ = advance();
    }
    return *lookahead_;
}

LooseWalk::Next LooseWalk::take() {
    peek();
    Next item = std::move(*lookahead_);
    lookahead_.reset();
    return item;
}

void LooseWalk::pop_component() {
    path::pop(path_);
}

// Reads the directory at `path_` in full and closes it before the walk goes deeper, so a deep tree
// does not hold many directories open. If it cannot be opened, no level is pushed and the caller
// must undo its own change to `path_`.
error::IoResult<void> LooseWalk::read_level() {
    utils::OwnedDir dir(::opendir(path_.c_str()));
    if (dir.get() == nullptr) {
        return std::unexpected(IoError::last_os_error());
    }
    Level level;
    level.name_length = name_.size();
    while (true) {
        // readdir returns null both at the end and on failure; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                level.errors.push_back(IoError::last_os_error());
            }
            break;
        }
        std::string_view raw = entry->d_name;
        if (raw == "." || raw == "..") {
            continue;
        }
        unsigned char type = entry->d_type;
        // Some file systems do not report a type. lstat does not follow links, so a symbolic link
        // stays DT_UNKNOWN and is dropped below.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            std::string child = path::join(path_, raw);
            if (::lstat(child.c_str(), &st) != 0) {
                level.errors.push_back(IoError::last_os_error());
                continue;
            }
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type != DT_DIR && type != DT_REG) {
            continue;
        }
        Entry item{std::string(raw), composed_if_asked(raw, root_.precompose), type == DT_DIR};
        // The "/" must be there before sorting, so that entries sort as the full names below them
        // do: "a.b" comes before "a/x" because "." is less than "/", though plain "a" would sort
        // before "a.b".
        if (item.is_dir) {
            item.name += '/';
        }
        level.entries.push_back(std::move(item));
    }
    // Two raw names can compose to the same name; the raw bytes then settle their order.
    std::ranges::stable_sort(level.entries, [](const Entry& a, const Entry& b) {
        if (a.name != b.name) {
            return a.name < b.name;
        }
        return a.raw < b.raw;
    });
    levels_.push_back(std::move(level));
    return {};
}

bool LooseWalk::wanted_directory() const {
    // Below a directory that neither starts with the prefix nor leads to it
    // no name can match: it is not read at all.
    if (!root_.name_prefix) {
        return true;
    }
    // For the prefix "refs/heads/fe", "refs/heads/feat/" is read and "refs/heads/main/" is not.
    std::string_view prefix = *root_.name_prefix;
    return name_.starts_with(prefix) || prefix.starts_with(name_);
}

bool LooseWalk::wanted_file() const {
    if (root_.name_prefix && !name_.starts_with(*root_.name_prefix)) {
        return false;
    }
    if (!validate::reference::validate(name_, validate::ReferenceNameMode::Partial)) {
        return false;
    }
    return !(common_dir_walk_ && skipped_in_common_dir(name_));
}

LooseWalk::Next LooseWalk::advance() {
    // The file yielded last is still the final component of `path_` and must go before another is
    // pushed.
    if (last_was_file_) {
        pop_component();
        last_was_file_ = false;
    }
    if (!started_) {
        started_ = true;
        struct stat st {};
        // A root that is missing or no directory ends the walk without an error. stat follows
        // links, so the root itself may be one, unlike the entries below it.
        if (::stat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return std::nullopt;
        }
        if (auto read = read_level(); !read) {
            return take_error(read);
        }
    }
    while (!levels_.empty()) {
        Level& top = levels_.back();
        if (top.next_error < top.errors.size()) {
            return std::unexpected(std::move(top.errors[top.next_error++]));
        }
        // The root level has no pushed component, so `path_` is popped only when a parent level
        // remains.
        if (top.next == top.entries.size()) {
            levels_.pop_back();
            if (levels_.empty()) {
                return std::nullopt;
            }
            pop_component();
            continue;
        }
        // `next` moves on before the entry is handled, so after an error the walk resumes with the
        // following sibling.
        const Entry& entry = top.entries[top.next++];
        // Cuts off whatever the previous sibling, or the levels below it, left on the name.
        name_.resize(top.name_length);
        name_ += entry.name;
        if (entry.is_dir) {
            if (!wanted_directory()) {
                continue;
            }
            path::push(path_, entry.raw);
            // `top` may move when the new level is pushed.
            if (auto read = read_level(); !read) {
                // No level was pushed for this directory, so no later pop would remove its
                // component.
                pop_component();
                return take_error(read);
            }
            continue;
        }
        if (!wanted_file()) {
            continue;
        }
        path::push(path_, entry.raw);
        last_was_file_ = true;
        return Item{path_, name_};
    }
    return std::nullopt;
}

} // namespace zev::ref
