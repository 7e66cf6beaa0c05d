/*
 * Defines the small value type that says what category an error falls in. A class is a kind plus a
 * resource, built through the named constructors because the real constructor is private.
 * Comparison, naming and debug output work on that pair, and the resource carries meaning only for
 * resource exhaustion.
 */
#pragma once

#include <cstdint>
#include <string>

#include "error/formatter.hpp"

namespace zev::error {

enum class ResourceKind : std::uint8_t { AllocationLimit, AllocationFailure };

// The category of an error. Code branches on classes, never on texts.
class ErrorClass {
  public:
    enum class Kind : std::uint8_t {
        Cancelled,
        Corruption,
        ResourceExhaustion,
        Validation,
        Unsupported,
        Unauthenticated,
        PermissionDenied,
        Conflict,
        NotFound,
        Retryable,
    };

    static constexpr ErrorClass cancelled() { return ErrorClass(Kind::Cancelled); }
    static constexpr ErrorClass corruption() { return ErrorClass(Kind::Corruption); }
    // The only constructor that takes a resource; exhaustion by limit and by failed allocation are
    // therefore two unequal classes.
    static constexpr ErrorClass resource_exhaustion(ResourceKind kind) {
        return ErrorClass(Kind::ResourceExhaustion, kind);
    }
    static constexpr ErrorClass validation() { return ErrorClass(Kind::Validation); }
    static constexpr ErrorClass unsupported() { return ErrorClass(Kind::Unsupported); }
    static constexpr ErrorClass unauthenticated() { return ErrorClass(Kind::Unauthenticated); }
    static constexpr ErrorClass permission_denied() { return ErrorClass(Kind::PermissionDenied); }
    static constexpr ErrorClass conflict() { return ErrorClass(Kind::Conflict); }
    static constexpr ErrorClass not_found() { return ErrorClass(Kind::NotFound); }
    static constexpr ErrorClass retryable() { return ErrorClass(Kind::Retryable); }

    constexpr Kind kind() const { return kind_; }
    // Meaningful only when kind() is ResourceExhaustion; for other kinds it returns
    // AllocationLimit.
    constexpr ResourceKind resource() const { return resource_; }

    friend constexpr bool operator==(ErrorClass, ErrorClass) = default;

    // "Validation", "ResourceExhaustion(AllocationLimit)", ...
    void debug(Formatter& f) const;
    std::string name() const;

  private:
    // The fixed default gives two classes of the same kind equal resources, which the memberwise
    // operator== relies on.
    constexpr explicit ErrorClass(Kind kind, ResourceKind resource = ResourceKind::AllocationLimit)
        : kind_(kind), resource_(resource) {}

    Kind kind_;
    ResourceKind resource_;
};

} // namespace zev::error
