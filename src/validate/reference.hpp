#pragma once

#include <cstdint>
#include <expected>
#include <source_location>
#include <string>
#include <string_view>

#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::validate {

// `Complete` checks a whole reference name: one without "/" must be a
// standalone upper-case name such as "HEAD". `Partial` checks a prefix, a
// short name or a namespace and drops that rule.
enum class ReferenceNameMode : std::uint8_t { Complete, Partial };

// The first rule a reference name broke. Its class is Validation.
class ReferenceNameError final : public error::ErrorObject {
  public:
    enum class Kind : std::uint8_t {
        InvalidByte, // byte
        StartsWithSlash,
        RepeatedSlash,
        RepeatedDot,
        LockFileSuffix,
        ReflogPortion,
        Asterisk,
        StartsWithDot,
        EndsWithDot,
        EndsWithSlash,
        Empty,
        SomeLowercase,
        Reserved, // name
    };

    explicit ReferenceNameError(Kind kind) : kind_(kind) {}
    static ReferenceNameError invalid_byte(char byte) {
        return ReferenceNameError(Kind::InvalidByte, std::string(1, byte));
    }
    static ReferenceNameError reserved(std::string_view name) {
        return ReferenceNameError(Kind::Reserved, std::string(name));
    }

    Kind kind() const { return kind_; }
    // The offending byte (`InvalidByte`) or the whole name (`Reserved`).
    const std::string& bytes() const { return bytes_; }

    // An error report whose root frame holds this error.
    error::Exn raise(std::source_location location = std::source_location::current()) const;

    void debug(error::Formatter& f) const override;
    void display(error::Formatter& f) const override;
    const error::ErrorObject* source() const override;

    friend bool operator==(const ReferenceNameError&, const ReferenceNameError&) = default;

  private:
    ReferenceNameError(Kind kind, std::string bytes) : kind_(kind), bytes_(std::move(bytes)) {}

    Kind kind_;
    std::string bytes_;
};

namespace reference {

// Git's rules for reference names; the first broken rule decides. The name is
// never changed.
std::expected<void, ReferenceNameError> validate(std::string_view name, ReferenceNameMode mode);

} // namespace reference

// "a/b" becomes "refs/namespaces/a/refs/namespaces/b/"; the namespace is
// validated as a partial name first.
std::expected<std::string, ReferenceNameError> expand_namespace(std::string_view name_space);

// `message` over `error`, both at `location`.
error::Exn raise_namespace_error(const ReferenceNameError& error, error::Message message,
                                 std::source_location location = std::source_location::current());

} // namespace zev::validate
