/*
 * Creates I/O errors from errno values, fixed messages, owned payloads or plain texts, and renders
 * them for display and debug. Each factory sets a kind and at most one detail. Both renderers test
 * the details in the same order: OS code, fixed message, payload, then the bare kind. Names and
 * descriptions of kinds come from one table indexed by the kind's numeric value.
 */
#include "error/io_error.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace zev::error {

namespace {

// The name appears in debug output and reports; the description is the display text of an error
// that has nothing but a kind.
struct KindInfo {
    std::string_view name;
    std::string_view description;
};

// The position of a row is the numeric value of its IoErrorKind, so the rows must keep the enum's
// order. Inserting or moving a row on one side only would give kinds the wrong names without a
// compile error.
constexpr std::array<KindInfo, 44> kKinds = {{
    {"NotFound", "entity not found"},
    {"PermissionDenied", "permission denied"},
    {"ConnectionRefused", "connection refused"},
    {"ConnectionReset", "connection reset"},
    {"HostUnreachable", "host unreachable"},
    {"NetworkUnreachable", "network unreachable"},
    {"ConnectionAborted", "connection aborted"},
    {"NotConnected", "not connected"},
    {"AddrInUse", "address in use"},
    {"AddrNotAvailable", "address not available"},
    {"NetworkDown", "network down"},
    {"BrokenPipe", "broken pipe"},
    {"AlreadyExists", "entity already exists"},
    {"WouldBlock", "operation would block"},
    {"NotADirectory", "not a directory"},
    {"IsADirectory", "is a directory"},
    {"DirectoryNotEmpty", "directory not empty"},
    {"ReadOnlyFilesystem", "read-only filesystem or storage medium"},
    {"FilesystemLoop", "filesystem loop or indirection limit"},
    {"StaleNetworkFileHandle", "stale network file handle"},
    {"InvalidInput", "invalid input parameter"},
    {"InvalidData", "invalid data"},
    {"TimedOut", "timed out"},
    {"WriteZero", "write zero"},
    {"StorageFull", "no storage space"},
    {"NotSeekable", "seek on unseekable file"},
    {"QuotaExceeded", "quota exceeded"},
    {"FileTooLarge", "file too large"},
    {"ResourceBusy", "resource busy"},
    {"ExecutableFileBusy", "executable file busy"},
    {"Deadlock", "deadlock"},
    {"CrossesDevices", "cross-device link or rename"},
    {"TooManyLinks", "too many links"},
    {"InvalidFilename", "invalid filename"},
    {"ArgumentListTooLong", "argument list too long"},
    {"Interrupted", "operation interrupted"},
    {"Unsupported", "unsupported"},
    {"UnexpectedEof", "unexpected end of file"},
    {"OutOfMemory", "out of memory"},
    {"InProgress", "in progress"},
    {"TooManyOpenFiles", "too many open files"},
    {"InputOutputError", "input/output error"},
    {"Other", "other error"},
    {"Uncategorized", "uncategorized error"},
}};

const KindInfo& info(IoErrorKind kind) {
    // There is no range check: the kind must be below the table's 44 rows.
    return kKinds[static_cast<std::size_t>(kind)];
}

// The system's text for an errno value, "No such file or directory".
std::string os_error_text(int code) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not live in buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    // The conversion to std::string copies the text before buffer goes out of scope.
    return text;
}

} // namespace

std::string_view io_error_kind_name(IoErrorKind kind) {
    return info(kind).name;
}

// Maps errno values to kinds, in places several to one: EPERM and EACCES both become
// PermissionDenied. Unlisted codes become Uncategorized, not Other. InvalidData, WriteZero,
// UnexpectedEof and Other have no errno here and can only be set through the other factories.
IoErrorKind io_error_kind_from_errno(int code) {
    switch (code) {
    case ENOENT:
        return IoErrorKind::NotFound;
    case EPERM:
    case EACCES:
        return IoErrorKind::PermissionDenied;
    case ECONNREFUSED:
        return IoErrorKind::ConnectionRefused;
    case ECONNRESET:
        return IoErrorKind::ConnectionReset;
    case EHOSTUNREACH:
        return IoErrorKind::HostUnreachable;
    case ENETUNREACH:
        return IoErrorKind::NetworkUnreachable;
    case ECONNABORTED:
        return IoErrorKind::ConnectionAborted;
    case ENOTCONN:
        return IoErrorKind::NotConnected;
    case EADDRINUSE:
        return IoErrorKind::AddrInUse;
    case EADDRNOTAVAIL:
        return IoErrorKind::AddrNotAvailable;
    case ENETDOWN:
        return IoErrorKind::NetworkDown;
    case EPIPE:
        return IoErrorKind::BrokenPipe;
    case EEXIST:
        return IoErrorKind::AlreadyExists;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, where a second label for it would be a
    // duplicate case.
    case EAGAIN:
        return IoErrorKind::WouldBlock;
    case ENOTDIR:
        return IoErrorKind::NotADirectory;
    case EISDIR:
        return IoErrorKind::IsADirectory;
    case ENOTEMPTY:
        return IoErrorKind::DirectoryNotEmpty;
    case EROFS:
        return IoErrorKind::ReadOnlyFilesystem;
    case ELOOP:
        return IoErrorKind::FilesystemLoop;
    case ESTALE:
        return IoErrorKind::StaleNetworkFileHandle;
    case EINVAL:
        return IoErrorKind::InvalidInput;
    case ETIMEDOUT:
        return IoErrorKind::TimedOut;
    case ENOSPC:
        return IoErrorKind::StorageFull;
    case ESPIPE:
        return IoErrorKind::NotSeekable;
    case EDQUOT:
        return IoErrorKind::QuotaExceeded;
    case EFBIG:
        return IoErrorKind::FileTooLarge;
    case EBUSY:
        return IoErrorKind::ResourceBusy;
    case ETXTBSY:
        return IoErrorKind::ExecutableFileBusy;
    case EDEADLK:
        return IoErrorKind::Deadlock;
    case EXDEV:
        return IoErrorKind::CrossesDevices;
    case EMLINK:
        return IoErrorKind::TooManyLinks;
    case ENAMETOOLONG:
        return IoErrorKind::InvalidFilename;
    case E2BIG:
        return IoErrorKind::ArgumentListTooLong;
    case EINTR:
        return IoErrorKind::Interrupted;
    case ENOSYS:
    case EOPNOTSUPP:
        return IoErrorKind::Unsupported;
    case ENOMEM:
        return IoErrorKind::OutOfMemory;
    case EINPROGRESS:
        return IoErrorKind::InProgress;
    case EMFILE:
    case ENFILE:
        return IoErrorKind::TooManyOpenFiles;
    case EIO:
        return IoErrorKind::InputOutputError;
    default:
        return IoErrorKind::Uncategorized;
    }
}

IoError IoError::from_errno(int code) {
    IoError error(io_error_kind_from_errno(code));
    // The raw code is kept beside the kind, so even an Uncategorized error can still print the
    // system's own text and number.
    error.os_code_ = code;
    return error;
}

IoError IoError::last_os_error() {
    // Call this right after the failing call, since any library call in between may overwrite
    // errno.
    return from_errno(errno);
}

IoError IoError::with_message(IoErrorKind kind, const char* static_message) {
    IoError error(kind);
    // The text is not copied, so it must outlive the error, as a string literal does. A null
    // pointer counts as no message, and the kind's description is displayed instead.
    error.static_message_ = static_message;
    return error;
}

IoError IoError::with_payload(IoErrorKind kind, std::unique_ptr<ErrorObject> payload) {
    IoError error(kind);
    // The error takes ownership of the payload. A null payload leaves an error that displays only
    // its kind.
    error.payload_ = std::move(payload);
    return error;
}

IoError IoError::with_text(IoErrorKind kind, std::string text) {
    // The text becomes a TextError payload, so unlike a fixed message it is owned by the error.
    return with_payload(kind, std::make_unique<TextError>(std::move(text)));
}

void IoError::display(Formatter& f) const {
    // On Linux, code 2 gives "No such file or directory (os error 2)".
    if (os_code_) {
        f.write(fmt::format("{} (os error {})", os_error_text(*os_code_), *os_code_));
    } else if (static_message_ != nullptr) {
        f.write(static_message_);
    } else if (payload_) {
        // The kind is not mentioned here; the payload's text stands for the whole error, and the
        // formatter passes its alternate flag on.
        payload_->display(f);
    } else {
        f.write(info(kind_).description);
    }
}

void IoError::debug(Formatter& f) const {
    if (os_code_) {
        // Doubled braces are fmt's escape for literal ones, so the output starts with "Os { code:
        // 2, kind: NotFound". The message is quoted but not escaped.
        f.write(fmt::format("Os {{ code: {}, kind: {}, message: \"{}\" }}", *os_code_,
                            info(kind_).name, os_error_text(*os_code_)));
    } else if (static_message_ != nullptr) {
        f.write(fmt::format("Error {{ kind: {}, message: \"{}\" }}", info(kind_).name,
                            static_message_));
    } else if (payload_) {
        // Written in three parts so that the payload can write its own debug form between the
        // braces.
        f.write(fmt::format("Custom {{ kind: {}, error: ", info(kind_).name));
        payload_->debug(f);
        f.write(" }");
    } else {
        // An error with only a kind prints as "Kind(TimedOut)", using the name and not the
        // description.
        f.write(fmt::format("Kind({})", info(kind_).name));
    }
}

} // namespace zev::error
