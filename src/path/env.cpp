/*
 * Finds the directory of the running program and the home directories of users. The program's
 * location is read from a link under /proc. A home comes from the HOME variable or, failing that,
 * from the password database. Lookups by user ID and by name share one helper that supplies the
 * buffer, and for both a failed lookup and an unknown user give none.
 */
#include "path/env.hpp"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "error/io_error.hpp"
#include "path/components.hpp"
#include "path/read_link.hpp"

namespace zev::path {

namespace {

// Entries larger than this are not believed.
constexpr std::size_t kMaxPasswdBuffer = std::size_t{1} << 20;

// Runs a reentrant password-database lookup, growing the buffer while the
// entry does not fit.
template <class Lookup> std::optional<std::string> lookup_home(Lookup lookup) {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system names no size, so the search then starts at 512 bytes.
    std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 512;
    for (;;) {
        std::vector<char> buffer(size);
        struct passwd entry {};
        struct passwd* found = nullptr;
        int rc = lookup(&entry, buffer.data(), buffer.size(), &found);
        // ERANGE means that the buffer was too small. From 512 bytes it takes 11 doublings to
        // reach 1 MiB; an ERANGE at that size falls through to the next test and gives none.
        if (rc == ERANGE && size < kMaxPasswdBuffer) {
            size *= 2;
            continue;
        }
        // An unknown user is not an error to these calls: they return 0 and leave `found` null, so
        // both must be tested.
        if (rc != 0 || found == nullptr) {
            return std::nullopt;
        }
        // pw_dir points into `buffer`, which dies with this round of the loop, so the text is
        // copied out.
        return std::string(entry.pw_dir != nullptr ? entry.pw_dir : "");
    }
}

} // namespace

Result<std::string> current_exe_dir() {
    using error::IoError;
    auto target = read_link("/proc/self/exe");
    if (!target) {
        // A plain "no such file" would not tell the user much, so ENOENT is replaced by a hint
        // that /proc may not be mounted.
        if (target.error().raw_os_error() == ENOENT) {
            return std::unexpected(error::Error::from_io_error(IoError::with_message(
                error::IoErrorKind::Other, "no /proc/self/exe available. Is /proc mounted?")));
        }
        return std::unexpected(error::Error::from_io_error(std::move(target.error())));
    }
    // The parent is a view into `target`, so it has to be copied before returning.
    auto directory = parent(*target);
    if (!directory) {
        return std::unexpected(error::Error::from_io_error(
            IoError::with_message(error::IoErrorKind::Other, "no parent for current executable")));
    }
    return std::string(*directory);
}

std::optional<std::string> home_dir() {
    // An empty home would turn "~/x" and the files below it into relative
    // paths: it counts as unset, here and for every caller.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home);
    }
    auto entry = home_dir_from_password_database();
    // An empty directory in the password entry is treated like an empty HOME. The database
    // functions themselves pass it through as an empty string.
    if (entry && entry->empty()) {
        return std::nullopt;
    }
    return entry;
}

std::optional<std::string> home_dir_from_password_database() {
    // This is the real user ID, not the effective one, so a set-user-ID program gets the home of
    // the user who started it.
    uid_t uid = ::getuid();
    return lookup_home(
        [uid](struct passwd* entry, char* buffer, std::size_t size, struct passwd** found) {
            return ::getpwuid_r(uid, entry, buffer, size, found);
        });
}

std::optional<std::string> home_dir_of_user(std::string_view name) {
    // The C string would end at the NUL, and the home of a different, shorter user name would be
    // looked up.
    if (name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string user(name);
    return lookup_home(
        [&user](struct passwd* entry, char* buffer, std::size_t size, struct passwd** found) {
            return ::getpwnam_r(user.c_str(), entry, buffer, size, found);
        });
}

} // namespace zev::path
