/*
 * Turns a finished error, held as a flat breadth-first list of entries, into report texts, a
 * source chain, class lookups and I/O errors. Each entry shares ownership of its frame's error
 * object and finds its own error by stepping down from it. Entries also carry raw pointers back to
 * their list, so copying an Error must rebind them while moving need not. Reports leave out class
 * markers and nested errors, and fall back when no entry remains.
 */
#include "error/error.hpp"

#include "error/chain.hpp"
#include "error/class_marker.hpp"
#include "error/exn.hpp"
#include "error/location.hpp"
#include "error/panic.hpp"

namespace zev::error {

const ErrorObject* next_source(const ErrorObject& error) {
    return error.source();
}

// --- ChainNode

const ErrorObject& ChainNode::resolve() const {
    // Entries made from one frame share the same object: depth 0 is the frame's error itself,
    // depth 2 its source's source.
    const ErrorObject* current = shared_.get();
    for (std::uint32_t i = 0; i < depth_; ++i) {
        current = next_source(*current);
        check_invariant(current != nullptr,
                        "a captured source path remains stable while its owning error is alive");
    }
    return *current;
}

std::optional<std::source_location> ChainNode::entry_location() const {
    // With leading_markers_ at 1, depths 0 and 1 carry the frame's location and depth 2 carries
    // none.
    if (depth_ <= leading_markers_) {
        return location_;
    }
    return std::nullopt;
}

void ChainNode::display(Formatter& f) const {
    resolve().display(f);
    if (!f.alternate) {
        write_short(f, location_);
    }
}

void ChainNode::debug(Formatter& f) const {
    resolve().debug(f);
}

const ErrorObject* ChainNode::source() const {
    // The list is breadth-first, so the next reportable entry may belong to a sibling frame rather
    // than lie below this one.
    for (std::size_t i = index_ + 1; i < list_size_; ++i) {
        if (has_reportable_error(list_[i].resolve())) {
            return &list_[i];
        }
    }
    // With no later reportable entry in the list, step on from this entry's own error; this
    // reaches sources that were not flattened, such as those inside a nested Error.
    for (const ErrorObject* s = next_source(resolve()); s != nullptr; s = next_source(*s)) {
        if (has_reportable_error(*s)) {
            return s;
        }
    }
    return nullptr;
}

// --- Error

Error::Error(std::vector<ChainNode> nodes) : nodes_(std::move(nodes)) {
    relink();
}

Error::Error(const Error& other) : ErrorObject(other), nodes_(other.nodes_) {
    // The copied entries still point at the other error's list until this runs; the error objects
    // themselves are shared, not cloned.
    relink();
}

// Moving a vector hands over its buffer, so the list_ pointers stay valid without relink(). The
// source is left with no entries, and first() must not be called on it.
Error::Error(Error&& other) noexcept : nodes_(std::move(other.nodes_)) {}

Error& Error::operator=(const Error& other) {
    if (this != &other) {
        nodes_ = other.nodes_;
        relink();
    }
    return *this;
}

Error& Error::operator=(Error&& other) noexcept {
    nodes_ = std::move(other.nodes_);
    return *this;
}

void Error::relink() {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        nodes_[i].list_ = nodes_.data();
        nodes_[i].list_size_ = nodes_.size();
        nodes_[i].index_ = i;
    }
}

Error Error::from_io_error(IoError error, std::source_location location) {
    return Exn(std::move(error), location).into_error();
}

namespace {

// Entries a report shows: neither markers nor nested errors (whose own
// entries the walk visits).
bool shown_in_report(const ErrorObject& error) {
    return dynamic_cast<const ClassMarker*>(&error) == nullptr &&
           dynamic_cast<const Error*>(&error) == nullptr;
}

void write_chain_entry(Formatter& f, const WalkItem& item, Error::ReportMode mode) {
    const ErrorObject& error = item.error();
    auto* io = dynamic_cast<const IoError*>(&error);
    // Displaying such an I/O error would print its payload's text, and the payload is also its
    // source with an entry of its own, so only the kind is written here.
    if (io != nullptr && io->payload() != nullptr) {
        f.write("I/O error (");
        f.write(io_error_kind_name(io->kind()));
        f.write(')');
    } else {
        error.display(f);
    }
    if (mode == Error::ReportMode::OneLine || f.alternate) {
        return;
    }
    if (auto location = item.location()) {
        write_short(f, *location);
    }
}

} // namespace

std::vector<std::string> report_entries(const ErrorObject& error) {
    std::vector<std::string> entries;
    auto* as_error = dynamic_cast<const Error*>(&error);
    ChainIter walk = as_error ? ChainIter(*as_error) : ChainIter(error);
    while (auto item = walk.next()) {
        if (!shown_in_report(item->error())) {
            continue;
        }
        std::string text;
        Formatter f{text};
        write_chain_entry(f, *item, Error::ReportMode::MultiLine);
        entries.push_back(std::move(text));
    }
    // A chain of markers alone still yields one entry, so callers get a non-empty list.
    if (entries.empty()) {
        entries.push_back(display_string(error));
    }
    return entries;
}

void Error::write_report(Formatter& f, ReportMode mode) const {
    ChainIter walk(*this);
    std::size_t shown = 0;
    while (auto item = walk.next()) {
        if (!shown_in_report(item->error())) {
            continue;
        }
        if (shown > 0) {
            if (mode == ReportMode::OneLine) {
                f.write(": ");
            } else {
                if (shown == 1) {
                    f.write("\n\nCaused by:");
                }
                f.write("\n    ");
                // Causes count from 0: entries a, b and c give "a", then "0: b" and "1: c" under
                // "Caused by:".
                f.write(std::to_string(shown - 1));
                f.write(": ");
            }
        }
        write_chain_entry(f, *item, mode);
        ++shown;
    }
    if (shown == 0) {
        first().display(f);
    }
}

void Error::debug(Formatter& f) const {
    write_report(f, ReportMode::MultiLine);
}

void Error::display(Formatter& f) const {
    if (f.alternate) {
        write_report(f, ReportMode::OneLine);
        return;
    }
    if (!is_class_marker(first().resolve())) {
        first().display(f);
        return;
    }
    ChainIter walk(*this);
    while (auto item = walk.next()) {
        if (!shown_in_report(item->error())) {
            continue;
        }
        item->error().display(f);
        if (auto location = item->location()) {
            write_short(f, *location);
        }
        return;
    }
    first().display(f);
}

const ErrorObject* Error::source() const {
    // display() shows the first reportable entry, so the source is what follows that entry, not
    // the entry itself.
    for (const ChainNode& node : nodes_) {
        if (has_reportable_error(node.resolve())) {
            return node.source();
        }
    }
    return nullptr;
}

std::string Error::report() const {
    return debug_string(*this);
}
std::string Error::one_line() const {
    return display_string(*this, true);
}
std::string Error::to_string() const {
    return display_string(*this);
}

bool Error::has_class(ErrorClass error_class) const {
    ClassIter classes(*this);
    while (auto found = classes.next()) {
        // Equality includes the resource, so asking for AllocationLimit does not match
        // AllocationFailure.
        if (*found == error_class) {
            return true;
        }
    }
    return false;
}

IoError Error::into_io_error(IoErrorKind kind) && {
    return IoError::with_payload(kind, std::make_unique<Error>(std::move(*this)));
}

IoError Error::into_io_error_inferring_kind() && {
    IoErrorKind kind = IoErrorKind::Other;
    ChainIter walk(*this);
    while (auto item = walk.next()) {
        if (auto* io = dynamic_cast<const IoError*>(&item->error())) {
            kind = io->kind();
            break;
        }
    }
    // The kind is copied out before *this is moved from, because the walk reads the entries that
    // the move takes away.
    return std::move(*this).into_io_error(kind);
}

} // namespace zev::error
