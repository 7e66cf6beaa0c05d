/*
 * Merges one configuration into another by shifting the incoming text spans to where their bytes
 * will sit in the receiving backing buffer. The steps that can fail come first and change only the
 * argument, apart from a newline that may be added to the buffer. After them the bytes, the
 * sections and the front matter cross over, and the sections get fresh ids. Without an anchor each
 * section goes through push_section_internal; with one they are stored first and
 * place_after_anchor orders them in one batch.
 */
#include "config/file/file.hpp"
#include "error/result.hpp"

#include <algorithm>

#include "config/parse/copy.hpp"
#include "error/panic.hpp"

namespace zev::config {

using parse::Event;
using parse::EventKind;

namespace {

// Every span of `other` moved `delta` bytes further; the first span beyond
// the limit fails the whole move.
Result<void> rebase_all(std::vector<Event>& events, std::uint64_t delta) {
    for (Event& event : events) {
        if (auto moved = parse::rebase_event(event, delta); !moved) {
            return moved;
        }
    }
    return {};
}

} // namespace

Result<void> File::append(File other, std::optional<SectionId> anchor) {
    const std::string_view newline = detect_newline_style();
    const bool use_after_store = anchor.has_value() || next_id_ != 0;
    // Taken before the loop below issues new ids. If no id was issued yet the subtraction wraps,
    // but then use_after_store is false and reference is not read.
    const SectionId reference = anchor ? *anchor : SectionId{next_id_ - 1};

    std::optional<Event> leading_newline;
    if (!other.front_matter_.empty()) {
        std::optional<std::span<const Event>> preceding;
        if (use_after_store) {
            auto it = front_matter_after_section_.find(reference);
            if (it != front_matter_after_section_.end()) {
                preceding = it->second;
            }
        } else {
            preceding = std::span<const Event>(front_matter_);
        }
        std::string_view first_text = other.front_matter_.front().text(other.backing_);
        if (preceding && !ends_with_newline(*preceding, backing_, newline) &&
            !first_text.starts_with(newline)) {
            auto span = parse::append_to_backing(backing_, newline);
            if (!span) {
                return take_error(span);
            }
            leading_newline = Event::of(EventKind::Newline, *span);
        }
    }

    // Measured after the optional newline, since the incoming bytes land behind it: with 10 bytes
    // held and "\n" added, delta is 11 and a span at 3 moves to 14.
    const std::uint64_t delta = backing_.size();
    if (auto moved = rebase_all(other.front_matter_, delta); !moved) {
        return moved;
    }
    for (auto& [id, events] : other.front_matter_after_section_) {
        if (auto moved = rebase_all(events, delta); !moved) {
            return moved;
        }
    }
    for (auto& [id, section] : other.sections_) {
        if (auto moved = parse::rebase_header(section.header_, delta); !moved) {
            return moved;
        }
        if (auto moved = rebase_all(section.events_, delta); !moved) {
            return moved;
        }
    }
    backing_.append(other.backing_);

    std::vector<SectionId> placed;
    placed.reserve(other.order_.size());
    for (SectionId old_id : other.order_) {
        auto node = other.sections_.extract(old_id);
        error::check_invariant(!node.empty(), "present");
        SectionId new_id;
        if (!anchor) {
            new_id = push_section_internal(std::move(node.mapped()));
        } else {
            // Only the id and the storage are settled here. Order and lookup lists wait for
            // place_after_anchor, which sizes its table by next_id_ and so needs every id issued
            // first.
            new_id = SectionId{next_id_++};
            FileSection& section = node.mapped();
            section.id_ = new_id;
            sections_.emplace(new_id, std::move(section));
            placed.push_back(new_id);
        }
        auto trailing = other.front_matter_after_section_.find(old_id);
        if (trailing != other.front_matter_after_section_.end()) {
            front_matter_after_section_.insert_or_assign(new_id, std::move(trailing->second));
        }
    }
    if (anchor && !placed.empty()) {
        place_after_anchor(*anchor, placed);
    }

    if (other.front_matter_.empty()) {
        return {};
    }
    // The incoming front matter belongs before the incoming sections, so it is filed under the
    // section that precedes them.
    std::vector<Event>& store =
        use_after_store ? front_matter_after_section_[reference] : front_matter_;
    if (leading_newline) {
        store.push_back(*leading_newline);
    }
    store.insert(store.end(), other.front_matter_.begin(), other.front_matter_.end());
    return {};
}

} // namespace zev::config
