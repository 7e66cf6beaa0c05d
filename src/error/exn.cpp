#include "error/exn.hpp"

#include <deque>
#include <variant>

#include "error/class_marker.hpp"
#include "error/panic.hpp"

namespace zev::error {

Exn::Exn(std::unique_ptr<ErrorObject> error, std::source_location location)
    : root_(std::make_unique<Frame>(Frame{std::move(error), location, {}})) {}

Exn Exn::raise_boxed(std::unique_ptr<ErrorObject> error, std::source_location location) && {
    Exn raised(std::move(error), location);
    raised.root_->children.push_back(std::move(*root_));
    return raised;
}

void Exn::add_child(Exn child) {
    root_->children.push_back(std::move(*child.root_));
}

namespace {

struct FrameItem {
    Frame* frame;
    std::size_t parent;
};

struct SourceItem {
    std::shared_ptr<ErrorObject> shared;
    std::uint32_t depth;
    std::uint32_t source_count;
    std::uint32_t leading_markers;
    std::source_location location;
    std::size_t parent;
};

// Source steps of a frame's error, never stepping into a finished `Error`,
// and how many errors from depth 0 on are class markers.
std::pair<std::uint32_t, std::uint32_t> count_sources(const ErrorObject& error) {
    std::uint32_t steps = 0;
    std::uint32_t markers = 0;
    bool all_markers = true;
    const ErrorObject* current = &error;
    while (dynamic_cast<const Error*>(current) == nullptr) {
        const ErrorObject* source = next_source(*current);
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
    std::deque<std::variant<FrameItem, SourceItem>> queue;
    queue.emplace_back(FrameItem{root_.get(), 0});

    auto append = [&](bool root, std::size_t parent, std::shared_ptr<ErrorObject> shared,
                      std::uint32_t depth, std::uint32_t count, std::uint32_t markers,
                      std::source_location location) {
        ChainNode node;
        node.not_root_ = !root;
        node.parent_ = parent;
        node.shared_ = std::move(shared);
        node.depth_ = depth;
        node.source_count_ = count;
        node.leading_markers_ = markers;
        node.location_ = location;
        entries.push_back(std::move(node));
        return entries.size() - 1;
    };

    while (!queue.empty()) {
        auto item = std::move(queue.front());
        queue.pop_front();
        if (auto* frame_item = std::get_if<FrameItem>(&item)) {
            Frame& frame = *frame_item->frame;
            std::shared_ptr<ErrorObject> shared(std::move(frame.error));
            auto [count, markers] = count_sources(*shared);
            bool is_root = frame_item->frame == root_.get();
            std::size_t index =
                append(is_root, frame_item->parent, shared, 0, count, markers, frame.location);
            if (count >= 1) {
                queue.emplace_back(SourceItem{shared, 1, count, markers, frame.location, index});
            }
            for (Frame& child : frame.children) {
                queue.emplace_back(FrameItem{&child, index});
            }
        } else {
            auto& source = std::get<SourceItem>(item);
            std::size_t index =
                append(false, source.parent, source.shared, source.depth, source.source_count,
                       source.leading_markers, source.location);
            if (source.depth < source.source_count) {
                queue.emplace_back(SourceItem{source.shared, source.depth + 1, source.source_count,
                                              source.leading_markers, source.location, index});
            }
        }
    }
    check_invariant(!entries.empty(), "an Exn always contains its root error");
    root_.reset();
    return Error(std::move(entries));
}

} // namespace zev::error
