/*
 * Builds a tree of error frames and flattens it into the entry list of an Error. Raising puts a
 * new root above the old one, and adding a child hangs another tree under the root. Flattening
 * runs a first-in, first-out queue that holds both frames and the remaining sources of frames
 * already visited, which gives the breadth-first order. It consumes the tree, so the Exn has no
 * root afterwards.
 */
#include "error/exn.hpp"

#include <deque>
#include <tuple>

#include "error/class_marker.hpp"
#include "error/panic.hpp"

namespace zev::error {

Exn::Exn(std::unique_ptr<ErrorObject> error, std::source_location location)
    : root_(std::make_unique<Frame>(Frame{std::move(error), location, {}})) {}

Exn Exn::raise_boxed(std::unique_ptr<ErrorObject> error, std::source_location location) && {
    Exn raised(std::move(error), location);
    // Moves the old root's contents into the new root's child list, leaving this Exn with an
    // emptied frame.
    raised.root_->children.push_back(std::move(*root_));
    return raised;
}

void Exn::add_child(Exn child) {
    root_->children.push_back(std::move(*child.root_));
}

namespace {

// A frame still to be flattened (`frame` set), or a further source of a
// frame already flattened (`frame` null, `shared` stepped `depth` times).
struct WorkItem {
    Frame* frame = nullptr;
    std::shared_ptr<ErrorObject> shared;
    std::uint32_t depth = 0;
    std::uint32_t source_count = 0;
    std::uint32_t leading_markers = 0;
    std::source_location location;
    std::size_t parent = 0;
};

// Source steps of a frame's error, never stepping into a finished `Error`,
// and how many errors from depth 0 on are class markers.
std::pair<std::uint32_t, std::uint32_t> count_sources(const ErrorObject& error) {
    std::uint32_t steps = 0;
    std::uint32_t markers = 0;
    bool all_markers = true;
    const ErrorObject* current = &error;
    // For a marker over A over B this returns {2, 1}: two steps, one leading marker. A nested
    // Error ends the count because its own entries describe what lies below it.
    while (dynamic_cast<const Error*>(current) == nullptr) {
        const ErrorObject* source = next_source(*current);
        // Leaving before the marker test means a marker without a source is not counted.
        if (source == nullptr) {
            break;
        }
        if (all_markers && dynamic_cast<const ClassMarker*>(current) != nullptr) {
            ++markers;
        } else {
            all_markers = false;
        }
        ++steps;
        current = source;
    }
    return {steps, markers};
}

} // namespace

Error Exn::into_error() && {
    std::vector<ChainNode> entries;
    std::deque<WorkItem> queue;
    WorkItem root_item;
    root_item.frame = root_.get();
    queue.push_back(std::move(root_item));

    auto append = [&](const WorkItem& item, bool root) {
        ChainNode node;
        node.not_root_ = !root;
        node.parent_ = item.parent;
        node.shared_ = item.shared;
        node.depth_ = item.depth;
        node.source_count_ = item.source_count;
        node.leading_markers_ = item.leading_markers;
        node.location_ = item.location;
        entries.push_back(std::move(node));
        return entries.size() - 1;
    };

    while (!queue.empty()) {
        WorkItem item = std::move(queue.front());
        queue.pop_front();
        if (item.frame != nullptr) {
            Frame& frame = *item.frame;
            // Ownership passes from the tree to a shared pointer, since the frame's entry and the
            // entries for its sources all refer to this one object.
            item.shared = std::shared_ptr<ErrorObject>(std::move(frame.error));
            std::tie(item.source_count, item.leading_markers) = count_sources(*item.shared);
            item.location = frame.location;
            std::size_t index = append(item, item.frame == root_.get());
            // Only the first source is queued now; each source queues the next when its turn
            // comes. It goes in ahead of the children, so a frame's own source precedes its child
            // frames in the list.
            if (item.source_count >= 1) {
                WorkItem source = item;
                source.frame = nullptr;
                source.depth = 1;
                source.parent = index;
                queue.push_back(std::move(source));
            }
            for (Frame& child : frame.children) {
                WorkItem child_item;
                // The pointer into children stays valid because the tree is not changed or freed
                // until the queue is empty.
                child_item.frame = &child;
                child_item.parent = index;
                queue.push_back(std::move(child_item));
            }
        } else {
            std::size_t index = append(item, false);
            // With source_count 2, the item at depth 1 is queued again at depth 2 and then stops.
            // Each source's parent is the entry one step above it.
            if (item.depth < item.source_count) {
                item.depth += 1;
                item.parent = index;
                queue.push_back(std::move(item));
            }
        }
    }
    check_invariant(!entries.empty(), "an Exn always contains its root error");
    root_.reset();
    return Error(std::move(entries));
}

} // namespace zev::error
