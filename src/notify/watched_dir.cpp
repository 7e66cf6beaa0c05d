/*
 * Classifies what one lstat finds at a path and turns the result into a status, an identity or an
 * error. `verify_watched_dir` joins the two halves: `probe_dir` records the outcome without
 * reporting an error, and `probe_error` words it when no directory was found. Nothing is kept
 * between calls, so an identity holds only for the moment of the look-up.
 */
#include "notify/watched_dir.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "bstr/utf8.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::notify {

DirProbe probe_dir(std::string_view path) {
    DirProbe probe;
    // A C string ends at the first NUL, so lstat would look at a shorter path. The default probe,
    // Failed with `os_error` 0, is what `probe_error` recognises as this case.
    if (has_nul(path)) {
        return probe;
    }
    struct stat st {};
    if (::lstat(std::string(path).c_str(), &st) != 0) {
        probe.os_error = errno;
        // ENOTDIR means that a parent component is no directory now, so the path is gone just as
        // with ENOENT.
        bool gone = probe.os_error == ENOENT || probe.os_error == ENOTDIR;
        probe.status = gone ? DirProbe::Status::Missing : DirProbe::Status::Failed;
        return probe;
    }
    if (!S_ISDIR(st.st_mode)) {
        probe.status = DirProbe::Status::NotDirectory;
        return probe;
    }
    probe.status = DirProbe::Status::Directory;
    probe.identity = DirIdentity{.device = st.st_dev, .inode = st.st_ino};
    return probe;
}

error::Error probe_error(const DirProbe& probe, std::string_view path, std::source_location loc) {
    if (probe.status == DirProbe::Status::NotDirectory) {
        return error::make_error(
            error::Message("watched directory is no longer a directory: " + path_text(path))
                .with_class(error::ErrorClass::conflict()),
            loc);
    }
    // Missing and Failed both end here, and only the NUL case has no errno to convert.
    error::IoError cause =
        probe.os_error == 0 ? nul_byte_error() : error::IoError::from_errno(probe.os_error);
    return error::raise_over(
        error::Message("could not verify watched directory " + path_text(path)), std::move(cause),
        loc);
}

Result<DirIdentity> verify_watched_dir(std::string_view path, std::source_location loc) {
    DirProbe probe = probe_dir(path);
    if (probe.status != DirProbe::Status::Directory) {
        return std::unexpected(probe_error(probe, path, loc));
    }
    return probe.identity;
}

std::string path_text(std::string_view path) {
    return bstr::to_lossy_utf8(path);
}

error::IoError nul_byte_error() {
    return error::IoError::with_message(error::IoErrorKind::InvalidInput,
                                        "data provided contains a nul byte");
}

} // namespace zev::notify
