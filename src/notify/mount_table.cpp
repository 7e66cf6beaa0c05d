/*
 * Reduces the kernel's mount table to the lines that concern a set of watch directories and tells
 * whether all of those have a listed filesystem type. The table is read in one go under a size
 * budget, then parsed line by line: the mount point is decoded first, lines that do not matter are
 * dropped, and the rest must pass every format check or the whole parse fails. The kept lines are
 * sorted, so two snapshots compare equal when only the order of the mounts differs. Nothing is
 * kept between calls.
 */
#include "notify/mount_table.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "path/components.hpp"
#include "utils/fd.hpp"
#include "utils/file_io.hpp"

namespace zev::notify {

namespace {

// A type missing here, such as nfs, where another machine can change files without a local event,
// is no parse error; it only clears `certified`.
constexpr std::array<std::string_view, 14> kCertifiedTypes = {
    "btrfs",   "ext2",  "ext3",     "ext4",  "f2fs",  "jfs", "nilfs2",
    "overlay", "ramfs", "reiserfs", "tmpfs", "ubifs", "xfs", "zfs"};

// The default argument is evaluated at the call, so the error carries the place where the fault
// was found.
error::Error parse_error(const char* text,
                         std::source_location loc = std::source_location::current()) {
    auto detail = std::make_unique<error::Message>(
        error::Message(text).with_class(error::ErrorClass::corruption()));
    return error::raise_over(
        error::Message("could not parse mount table for filesystem notification coverage"),
        error::IoError::with_payload(error::IoErrorKind::InvalidData, std::move(detail)), loc);
}

// Each single space separates, so "a  b" gives "a", "" and "b", and the empty field is rejected
// later by is_plain_field. The fields are views into `line` and must not outlive it.
void split_fields(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t space = line.find(' ', start);
        if (space == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return;
        }
        fields.push_back(line.substr(start, space - start));
        start = space + 1;
    }
}

bool is_plain_field(std::string_view field) {
    return !field.empty() && field.find('\0') == std::string_view::npos;
}

bool is_number(std::string_view field) {
    // all_of is true for an empty range, hence the separate test.
    return !field.empty() &&
           std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The kernel writes space, tab, newline and backslash in paths as octal escapes.
std::optional<std::string> decode_path(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out.push_back(field[i]);
            continue;
        }
        // A backslash at the very end gives an empty code, and a cut-off escape a short one; both
        // fall through to the failure below.
        std::string_view code = field.substr(i + 1, 3);
        if (code == "134") {
            out.push_back('\\');
        } else if (code == "040") {
            out.push_back(' ');
        } else if (code == "012") {
            out.push_back('\n');
        } else if (code == "011") {
            out.push_back('\t');
        } else {
            return std::nullopt;
        }
        // Skips the three digits, and the loop steps over the backslash: in "/a\040b" the index
        // goes from 2 to 5 and then to 6, the "b".
        i += 3;
    }
    return out;
}

// A recursive watch directory sees mounts anywhere inside it; any watch
// directory depends on the mounts that hold it.
bool is_relevant(std::string_view mount_point, const WatchDirTable& watch_dirs) {
    // A watch on "/w/a" depends on a mount at "/w" whether it is recursive or not. A mount at
    // "/w/data" matters to a watch on "/w" only when that watch is recursive.
    for (const auto& [dir, recursive] : watch_dirs) {
        if (path::lies_below(dir, mount_point) ||
            (recursive && path::lies_below(mount_point, dir))) {
            return true;
        }
    }
    return false;
}

// The decoded mount point when the fields that lead up to it are sound.
std::optional<std::string> locate_mount_point(const std::vector<std::string_view>& fields) {
    // The size test comes first because the other tests reach up to fields[4]. Later fields are
    // not looked at, so a line damaged further on can still be recognized as irrelevant.
    if (fields.size() < 5 || !std::all_of(fields.begin(), fields.begin() + 5, is_plain_field) ||
        !is_number(fields[0]) || !is_number(fields[1])) {
        return std::nullopt;
    }
    auto mount_point = decode_path(fields[4]);
    if (!mount_point || !path::is_absolute(*mount_point)) {
        return std::nullopt;
    }
    return mount_point;
}

// The first fault of a line in the order the fields are checked, if any.
const char* line_fault(const std::vector<std::string_view>& fields) {
    auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    // Six fixed fields come first, then a varying number of optional ones, the dash and exactly
    // three more. In "25 1 8:2 / / rw shared:1 - ext4 /dev/root rw" the dash has index 7 and 11 -
    // 7 - 1 = 3 fields follow. This also makes the fixed indexes below valid.
    if (dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash - 1 != 3) {
        return "invalid mountinfo field layout";
    }
    if (!std::all_of(fields.begin(), fields.end(), is_plain_field)) {
        return "empty or NUL-containing mountinfo field";
    }
    if (!is_number(fields[0]) || !is_number(fields[1])) {
        return "invalid mountinfo identity";
    }
    auto mount_point = decode_path(fields[4]);
    if (!mount_point) {
        return "invalid mountinfo path escape";
    }
    if (!path::is_absolute(*mount_point)) {
        return "mountinfo mount point must be absolute";
    }
    return nullptr;
}

// Call it only after line_fault has found nothing: it relies on a dash being there with a field
// after it.
std::string_view filesystem_type(const std::vector<std::string_view>& fields) {
    auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    return *(dash + 1);
}

// Whether inotify sees every change made on a filesystem of this type.
bool is_certified_filesystem(std::string_view type) {
    return std::find(kCertifiedTypes.begin(), kCertifiedTypes.end(), type) != kCertifiedTypes.end();
}

} // namespace

Result<MountSnapshot> parse_mount_table(std::string_view content, const WatchDirTable& watch_dirs) {
    // A table cut off in mid-line lacks the final newline and must not pass for a complete one.
    if (content.empty() || content.back() != '\n') {
        return std::unexpected(parse_error("empty or truncated mount table"));
    }
    // Without this the loop would end on an extra empty line and report it as malformed.
    content.remove_suffix(1);
    MountSnapshot snapshot;
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (bool last = false; !last;) {
        std::size_t end = content.find('\n', start);
        last = end == std::string_view::npos;
        std::string_view line = content.substr(start, last ? std::string_view::npos : end - start);
        // On the last line `end` is npos and this wraps to 0, but the loop ends before `start` is
        // used again.
        start = end + 1;

        split_fields(line, fields);
        auto mount_point = locate_mount_point(fields);
        // A line whose mount point cannot be told is not skipped, as it might matter. line_fault
        // repeats the checks of locate_mount_point, so such a line ends in an error.
        if (mount_point && !is_relevant(*mount_point, watch_dirs)) {
            continue;
        }
        if (const char* fault = line_fault(fields)) {
            return std::unexpected(parse_error(fault));
        }
        snapshot.certified = snapshot.certified && is_certified_filesystem(filesystem_type(fields));
        // Copied, because `line` points into the caller's buffer.
        snapshot.lines.emplace_back(line);
    }
    std::sort(snapshot.lines.begin(), snapshot.lines.end());
    // An absolute path lies on some mount, so finding no line for any watch directory means the
    // table cannot be relied on. Without watch directories an empty snapshot is the right answer.
    if (!watch_dirs.empty() && snapshot.lines.empty()) {
        return std::unexpected(parse_error("mount table does not describe watched paths"));
    }
    return snapshot;
}

Result<MountSnapshot> read_mount_table(const WatchDirTable& watch_dirs, std::string_view file) {
    auto read_failure = [](int code) {
        return std::unexpected(error::raise_over(
            error::Message("could not read mount table for filesystem notification coverage"),
            error::IoError::from_errno(code)));
    };
    // The copy supplies the terminating NUL, which a string_view need not have.
    utils::OwnedFd fd(::open(std::string(file).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return read_failure(errno);
    }
    // Reading one byte beyond the budget tells an oversized table from one that fits.
    auto read = utils::read_to_end(fd.get(), kMountTableBudget);
    if (!read) {
        // EIO stands in when the read error carries no system code.
        return read_failure(read.error().raw_os_error().value_or(EIO));
    }
    std::string content = std::move(*read);
    const std::size_t used = content.size();
    if (used > kMountTableBudget) {
        return std::unexpected(
            error::make_error(error::Message("mount table exceeds the certification budget")
                                  .with_class(error::ErrorClass::resource_exhaustion(
                                      error::ResourceKind::AllocationLimit))));
    }
    return parse_mount_table(content, watch_dirs);
}

} // namespace zev::notify
