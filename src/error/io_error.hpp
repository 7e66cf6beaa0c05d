#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "error/checked.hpp"
#include "error/error_object.hpp"

namespace zev::error {

enum class IoErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    HostUnreachable,
    NetworkUnreachable,
    ConnectionAborted,
    NotConnected,
    AddrInUse,
    AddrNotAvailable,
    NetworkDown,
    BrokenPipe,
    AlreadyExists,
    WouldBlock,
    NotADirectory,
    IsADirectory,
    DirectoryNotEmpty,
    ReadOnlyFilesystem,
    FilesystemLoop,
    StaleNetworkFileHandle,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    StorageFull,
    NotSeekable,
    QuotaExceeded,
    FileTooLarge,
    ResourceBusy,
    ExecutableFileBusy,
    Deadlock,
    CrossesDevices,
    TooManyLinks,
    InvalidFilename,
    ArgumentListTooLong,
    Interrupted,
    Unsupported,
    UnexpectedEof,
    OutOfMemory,
    InProgress,
    TooManyOpenFiles,
    InputOutputError,
    Other,
    Uncategorized,
};

std::string_view io_error_kind_name(IoErrorKind kind);
IoErrorKind io_error_kind_from_errno(int code);

// An operating-system or I/O failure: a kind with either an errno value, a
// static message, a custom payload (any error object), or nothing else.
class IoError final : public ErrorObject {
  public:
    explicit IoError(IoErrorKind kind) : kind_(kind) {}

    static IoError from_errno(int code);
    // The calling thread's current errno.
    static IoError last_os_error();
    static IoError with_message(IoErrorKind kind, const char* static_message);
    static IoError with_payload(IoErrorKind kind, std::unique_ptr<ErrorObject> payload);
    // A custom payload that is only a text.
    static IoError with_text(IoErrorKind kind, std::string text);

    IoError(IoError&&) = default;
    IoError& operator=(IoError&&) = default;
    IoError(const IoError&) = delete;
    IoError& operator=(const IoError&) = delete;

    IoErrorKind kind() const { return kind_; }
    std::optional<int> raw_os_error() const { return os_code_; }
    const ErrorObject* payload() const { return payload_.get(); }

    void debug(Formatter& f) const override;
    void display(Formatter& f) const override;
    const ErrorObject* source() const override { return payload_.get(); }

  private:
    IoErrorKind kind_;
    std::optional<int> os_code_;
    const char* static_message_ = nullptr;
    std::unique_ptr<ErrorObject> payload_;
};

// The outcome of a system call's wrapper: a value or the `IoError` it met;
// dropping one is refused by the compiler, as for `Result`.
template <class T> using IoResult = Checked<T, IoError>;

} // namespace zev::error
