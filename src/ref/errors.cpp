/*
 * Text forms of the reference errors. debug writes the stored bytes quoted, while display converts
 * them to lossy UTF-8, since names and paths need not be valid UTF-8.
 */
#include "ref/errors.hpp"

#include "bstr/utf8.hpp"
#include "error/class_marker.hpp"
#include "error/value.hpp"

namespace zev::ref {

void NotFound::debug(error::Formatter& f) const {
    f.write("NotFound { name: ");
    error::write_quoted_bytes(f, name_);
    f.write(" }");
}

void NotFound::display(error::Formatter& f) const {
    f.write("The ref partially named ");
    f.write(bstr::to_lossy_utf8(name_));
    f.write(" could not be found");
}

const error::ErrorObject* NotFound::source() const {
    // The class travels in the source chain: this error points at the shared not-found marker
    // instead of a cause.
    return &error::ClassMarker::not_found();
}

void ReferenceDecode::debug(error::Formatter& f) const {
    f.write("ReferenceDecode { relative_path: ");
    error::write_quoted_path(f, relative_path_);
    f.write(" }");
}

void ReferenceDecode::display(error::Formatter& f) const {
    f.write("The reference at ");
    f.write(bstr::to_lossy_utf8(relative_path_));
    f.write(" could not be decoded");
}

} // namespace zev::ref
