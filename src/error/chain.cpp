/*
 * Walks the errors hanging below one error, breadth first, and derives reportability and error
 * classes from what it meets. ChainIter hands out one WalkItem per call and queues that item's
 * children at the start of the following call. The functions built on it use dynamic casts to tell
 * class markers, messages and I/O errors apart. Walk items hold plain pointers, so the walked
 * error must outlive the iterator.
 */
#include "error/chain.hpp"

#include "error/class_marker.hpp"
#include "error/message.hpp"

namespace zev::error {

ChainIter::ChainIter(const Error& error) : pending_(WalkItem{&error.first(), nullptr, {}}) {}

// An `Error` passed as a plain object is itself the first item here, with its entries following;
// the other constructor starts directly at its first entry.
ChainIter::ChainIter(const ErrorObject& error) : pending_(WalkItem{nullptr, &error, {}}) {}

std::optional<WalkItem> ChainIter::next() {
    // Children are queued only when the next item is asked for, so a caller that stops early does
    // not expand the last one. After the end `current_` is empty, and further calls keep returning
    // nothing.
    if (current_) {
        advance(*current_);
    }
    if (pending_) {
        current_ = pending_;
        pending_.reset();
    } else if (!queue_.empty()) {
        current_ = queue_.front();
        queue_.pop_front();
    } else {
        current_.reset();
    }
    return current_;
}

// Appending at the back makes the walk breadth first: with entries 0 to 3 whose parents are none,
// 0, 1 and 0, entry 0 queues 1 and 3, then 1 queues 2, giving the order 0, 1, 3, 2.
void ChainIter::advance(const WalkItem& item) {
    if (item.node != nullptr) {
        const ChainNode& node = *item.node;
        if (auto* nested = dynamic_cast<const Error*>(&node.resolve())) {
            queue_.push_back(WalkItem{&nested->first(), nullptr, {}});
        }
        // Later entries whose parent is this one: its next source, then the
        // entries of its child frames.
        std::span<const ChainNode> list = node.list();
        // Starting past the own index relies on a parent standing before its children in the list;
        // a child stored earlier would never be visited.
        for (std::size_t i = node.index() + 1; i < list.size(); ++i) {
            if (!list[i].is_root() && list[i].parent() == node.index()) {
                queue_.push_back(WalkItem{&list[i], nullptr, {}});
            }
        }
        return;
    }
    const ErrorObject& error = *item.plain;
    if (auto* nested = dynamic_cast<const Error*>(&error)) {
        queue_.push_back(WalkItem{&nested->first(), nullptr, {}});
        return;
    }
    if (const ErrorObject* source = next_source(error)) {
        // A marker hands its location on to its source; behind another plain error the source gets
        // none.
        bool marker = dynamic_cast<const ClassMarker*>(&error) != nullptr;
        queue_.push_back(WalkItem{nullptr, source, marker ? item.plain_location : std::nullopt});
    }
}

bool is_class_marker(const ErrorObject& error) {
    const ErrorObject* current = &error;
    while (auto* nested = dynamic_cast<const Error*>(current)) {
        current = &nested->first().resolve();
    }
    return dynamic_cast<const ClassMarker*>(current) != nullptr;
}

bool has_reportable_error(const ErrorObject& error) {
    if (!is_class_marker(error)) {
        return true;
    }
    // A bare marker has no entries to search, but an `Error` led by a marker may still hold
    // something reportable further down.
    auto* nested = dynamic_cast<const Error*>(&error);
    if (nested == nullptr) {
        return false;
    }
    ChainIter walk(*nested);
    while (auto item = walk.next()) {
        if (!is_class_marker(item->error())) {
            return true;
        }
    }
    return false;
}

namespace {

// Whether a walk from an I/O error's payload meets the class Unauthenticated.
bool payload_is_unauthenticated(const ErrorObject& payload) {
    auto* as_error = dynamic_cast<const Error*>(&payload);
    ChainIter walk = as_error ? ChainIter(*as_error) : ChainIter(payload);
    while (auto item = walk.next()) {
        const ErrorObject& error = item->error();
        if (auto* message = dynamic_cast<const Message*>(&error)) {
            if (message->error_class() == ErrorClass::unauthenticated()) {
                return true;
            }
        } else if (auto* marker = dynamic_cast<const ClassMarker*>(&error)) {
            if (marker->error_class() == ErrorClass::unauthenticated()) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::optional<ErrorClass> ClassIter::next() {
    while (auto item = walk_.next()) {
        const ErrorObject& error = item->error();
        if (auto* marker = dynamic_cast<const ClassMarker*>(&error)) {
            return marker->error_class();
        }
        if (auto* message = dynamic_cast<const Message*>(&error)) {
            if (message->error_class()) {
                return message->error_class();
            }
            continue;
        }
        if (dynamic_cast<const ReserveError*>(&error) != nullptr) {
            return ErrorClass::resource_exhaustion(ResourceKind::AllocationFailure);
        }
        if (auto* io = dynamic_cast<const IoError*>(&error)) {
            switch (io->kind()) {
            case IoErrorKind::NotFound:
                return ErrorClass::not_found();
            case IoErrorKind::Unsupported:
                return ErrorClass::unsupported();
            case IoErrorKind::OutOfMemory:
                return ErrorClass::resource_exhaustion(ResourceKind::AllocationFailure);
            case IoErrorKind::PermissionDenied:
                // An unauthenticated payload outranks the permission kind: skipping this entry
                // lets the walk go on to the payload's own class instead of answering with
                // permission denied first.
                if (io->payload() != nullptr && payload_is_unauthenticated(*io->payload())) {
                    continue;
                }
                return ErrorClass::permission_denied();
            default:
                continue;
            }
        }
    }
    return std::nullopt;
}

} // namespace zev::error
