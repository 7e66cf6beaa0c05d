/*
 * Writes an error class as text: the kind's name, followed by the resource in parentheses for
 * resource exhaustion only.
 */
#include "error/error_class.hpp"

namespace zev::error {

namespace {

const char* kind_name(ErrorClass::Kind kind) {
    // There is no default case, so compilers can warn when a new Kind lacks a name; "?" is reached
    // only by a value outside the enumerators.
    switch (kind) {
    case ErrorClass::Kind::Cancelled:
        return "Cancelled";
    case ErrorClass::Kind::Corruption:
        return "Corruption";
    case ErrorClass::Kind::ResourceExhaustion:
        return "ResourceExhaustion";
    case ErrorClass::Kind::Validation:
        return "Validation";
    case ErrorClass::Kind::Unsupported:
        return "Unsupported";
    case ErrorClass::Kind::Unauthenticated:
        return "Unauthenticated";
    case ErrorClass::Kind::PermissionDenied:
        return "PermissionDenied";
    case ErrorClass::Kind::Conflict:
        return "Conflict";
    case ErrorClass::Kind::NotFound:
        return "NotFound";
    case ErrorClass::Kind::Retryable:
        return "Retryable";
    }
    return "?";
}

const char* resource_name(ResourceKind kind) {
    return kind == ResourceKind::AllocationLimit ? "AllocationLimit" : "AllocationFailure";
}

} // namespace

void ErrorClass::debug(Formatter& f) const {
    f.write(kind_name(kind_));
    // Other kinds also hold a resource_ value, but only as a filler, so it is not printed.
    if (kind_ != Kind::ResourceExhaustion) {
        return;
    }
    // The alternate form puts the resource on its own indented line with a trailing comma.
    if (f.alternate) {
        f.write("(\n    ");
        f.write(resource_name(resource_));
        f.write(",\n)");
    } else {
        f.write('(');
        f.write(resource_name(resource_));
        f.write(')');
    }
}

std::string ErrorClass::name() const {
    std::string out;
    // The formatter is not alternate, so the name stays on one line.
    Formatter f{out};
    debug(f);
    return out;
}

} // namespace zev::error
