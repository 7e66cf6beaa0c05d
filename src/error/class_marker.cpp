/*
 * Supplies one shared marker per common error class and the text a marker shows. Each marker is a
 * function-local static, built on first use, so callers get a reference to the same object every
 * time.
 */
#include "error/class_marker.hpp"

namespace zev::error {

const ClassMarker& ClassMarker::validation() {
    static const ClassMarker marker(ErrorClass::validation());
    return marker;
}

const ClassMarker& ClassMarker::not_found() {
    static const ClassMarker marker(ErrorClass::not_found());
    return marker;
}

const ClassMarker& ClassMarker::permission_denied() {
    static const ClassMarker marker(ErrorClass::permission_denied());
    return marker;
}

const ClassMarker& ClassMarker::corruption() {
    static const ClassMarker marker(ErrorClass::corruption());
    return marker;
}

void ClassMarker::display(Formatter& f) const {
    // A wrapped error speaks for the marker; without one, display falls back to the debug text of
    // the class.
    if (inner_) {
        inner_->display(f);
    } else {
        class_.debug(f);
    }
}

void ClassMarker::debug(Formatter& f) const {
    if (inner_) {
        inner_->debug(f);
    } else {
        class_.debug(f);
    }
}

} // namespace zev::error
