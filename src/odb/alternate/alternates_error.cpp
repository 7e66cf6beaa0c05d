/*
 * Gives the alternates cycle error its texts and its error class, all drawn from the stored path
 * list.
 */
#include "odb/alternate/alternates_error.hpp"

#include "bstr/utf8.hpp"
#include "error/class_marker.hpp"
#include "error/exn.hpp"
#include "error/value.hpp"

namespace zev::odb::alternate {

error::Error AlternatesError::raise(std::source_location location) && {
    return error::make_error(std::move(*this), location);
}

// For the paths /a and /b this writes "Alternates form a cycle -> /a -> /b"; the first directory
// is not repeated at the end.
void AlternatesError::display(error::Formatter& f) const {
    f.write("Alternates form a cycle");
    for (const std::string& path : cycle_.paths) {
        f.write(" -> ");
        f.write(bstr::to_lossy_utf8(path));
    }
}

void AlternatesError::debug(error::Formatter& f) const {
    f.write("Cycle { paths: [");
    for (std::size_t i = 0; i < cycle_.paths.size(); ++i) {
        if (i > 0) {
            f.write(", ");
        }
        error::write_quoted_path(f, cycle_.paths[i]);
    }
    f.write("] }");
}

// The corruption class is carried as the source, a shared marker rather than an underlying cause.
const error::ErrorObject* AlternatesError::source() const {
    return &error::ClassMarker::corruption();
}

} // namespace zev::odb::alternate
