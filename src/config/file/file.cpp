/*
 * Keeps the sections of a configuration in a map by id, next to an order list and a lookup from
 * name and subsection to ids. Adding or removing a section has to update all three together, and
 * the invariant checks panic when they disagree. Names are read through spans into the backing
 * buffer, so a header can be resolved only while its text is in that buffer. Removal gives the
 * section a buffer of its own, while bulk insertion after an anchor repairs the order and the
 * lookup lists in one pass.
 */
#include "config/file/file.hpp"

#include <algorithm>

#include "config/parse/copy.hpp"
#include "error/panic.hpp"

namespace zev::config {

using parse::Event;
using parse::EventKind;

File::File() : File(std::make_shared<const file::Metadata>()) {}

File::File(std::shared_ptr<const file::Metadata> meta) : meta_(std::move(meta)) {
    error::check_invariant(meta_ != nullptr, "a file has metadata");
}

File File::from_events(parse::Events events, std::shared_ptr<const file::Metadata> meta) {
    File file(meta);
    // The buffer must be in place before any section is pushed, because push_section_internal
    // reads each section's name from it to file the id.
    file.backing_ = std::move(events.backing);
    file.front_matter_ = std::move(events.front_matter);
    for (parse::ParsedSection& parsed : events.sections) {
        file.push_section_internal(
            FileSection(std::move(parsed.header), std::move(parsed.events), meta));
    }
    return file;
}

std::span<const Event> File::front_matter_after(SectionId id) const {
    auto it = front_matter_after_section_.find(id);
    if (it == front_matter_after_section_.end()) {
        return {};
    }
    return it->second;
}

const FileSection* File::section(SectionId id) const {
    auto it = sections_.find(id);
    return it == sections_.end() ? nullptr : &it->second;
}

// For ids taken from the order or the lookup lists, which must exist; a missing one is a broken
// invariant and not a failed search. Use section() for ids that may be gone.
const FileSection& File::known_section(SectionId id) const {
    const FileSection* found = section(id);
    error::check_invariant(found != nullptr, "known section id");
    return *found;
}

FileSection& File::section_ref(SectionId id) {
    auto it = sections_.find(id);
    error::check_invariant(it != sections_.end(), "known section id");
    return it->second;
}

const SectionLookupEntry* File::lookup_entry(std::string_view name) const {
    auto it = lookup_.find(name);
    return it == lookup_.end() ? nullptr : &it->second;
}

// The keys are owned copies, since views into backing_ would dangle once it grows. A section with
// an empty subsection gets a list under the empty string, apart from the list of sections that
// have none.
std::vector<SectionId>& File::lookup_ids(const FileSection& section) {
    std::string_view name = section.header().name_text(backing_);
    auto entry_it = lookup_.find(name);
    if (entry_it == lookup_.end()) {
        std::string owned(name);
        entry_it = lookup_.emplace(owned, SectionLookupEntry{owned, {}, {}}).first;
    }
    SectionLookupEntry& entry = entry_it->second;
    auto subsection = section.header().subsection_text(backing_);
    if (!subsection) {
        return entry.ids;
    }
    auto sub_it = entry.subsections.find(*subsection);
    if (sub_it == entry.subsections.end()) {
        sub_it =
            entry.subsections.emplace(std::string(*subsection), std::vector<SectionId>{}).first;
    }
    return sub_it->second;
}

// Example: order [0,1,2], anchor 0 and placed [3,4] give [0,3,4,1,2]. If 0, 1 and 3 share a name,
// their list [0,1] becomes [0,3,1].
void File::place_after_anchor(SectionId anchor, std::span<const SectionId> placed) {
    auto after = std::find(order_.begin(), order_.end(), anchor);
    error::check_invariant(after != order_.end(), "an anchor is in the section order");
    // Kept as an index because the insertion may invalidate the iterator; the anchor itself does
    // not move.
    const auto anchor_position = static_cast<std::size_t>(after - order_.begin());
    order_.insert(after + 1, placed.begin(), placed.end());

    // The new sections of one lookup list stand together in the order, so
    // each list takes them in one insertion, before its first section that
    // stands after the anchor. Lists and order positions are each visited
    // once, whatever the number of sections per name.
    std::vector<std::size_t> position(next_id_, 0);
    // Indexed by id value, so the table has a slot for every id issued so far. Slots of removed
    // sections stay 0 and are not read, as the lookup lists no longer hold those ids.
    for (std::size_t at = 0; at < order_.size(); ++at) {
        position[order_[at].value] = at;
    }
    std::vector<std::vector<SectionId>*> lists;
    std::unordered_map<std::vector<SectionId>*, std::vector<SectionId>> added;
    for (SectionId id : placed) {
        // These pointers stay valid while later calls add names or subsections, because an
        // unordered_map does not move its elements when it rehashes.
        std::vector<SectionId>* ids = &lookup_ids(known_section(id));
        auto [it, first] = added.try_emplace(ids);
        if (first) {
            lists.push_back(ids);
        }
        it->second.push_back(id);
    }
    for (std::vector<SectionId>* ids : lists) {
        // The list is in section order, so the ids up to the anchor form a prefix and a binary
        // search finds its end. In the example above 0 is at position 0 and 1 has moved to 3, so
        // the new id goes between them.
        auto later = std::partition_point(ids->begin(), ids->end(), [&](SectionId other) {
            return position[other.value] <= anchor_position;
        });
        const std::vector<SectionId>& mine = added[ids];
        ids->insert(later, mine.begin(), mine.end());
    }
}

// The counter only grows, so the id of a removed section is not given out again. The id is
// appended to its lookup list and to the order, which keeps both in the same sequence.
SectionId File::push_section_internal(FileSection section) {
    SectionId id{next_id_++};
    section.id_ = id;
    auto inserted = sections_.emplace(id, std::move(section)).first;
    lookup_ids(inserted->second).push_back(id);
    order_.push_back(id);
    return id;
}

// Takes the section out of the map, the order and the lookup, then copies its texts. The lookup
// has to be cleaned first, while the header spans still refer to backing_; after the copy they
// refer to the new buffer. The old bytes stay in backing_, so the spans of other sections need no
// change.
std::optional<DetachedSection> File::remove_section_by_id(SectionId id) {
    auto node = sections_.extract(id);
    if (node.empty()) {
        return std::nullopt;
    }
    FileSection& section = node.mapped();
    auto in_order = std::find(order_.begin(), order_.end(), id);
    error::check_invariant(in_order != order_.end(), "each section-id is present in section order");
    order_.erase(in_order);

    std::string_view name = section.header().name_text(backing_);
    auto entry_it = lookup_.find(name);
    error::check_invariant(entry_it != lookup_.end(),
                           "lookup cache contains the section to be changed");
    SectionLookupEntry& entry = entry_it->second;
    auto remove_id = [&](std::vector<SectionId>& ids) {
        auto it = std::find(ids.begin(), ids.end(), id);
        error::check_invariant(it != ids.end(),
                               "lookup cache contains the section-id to be changed");
        ids.erase(it);
    };
    if (auto subsection = section.header().subsection_text(backing_)) {
        auto sub_it = entry.subsections.find(*subsection);
        error::check_invariant(sub_it != entry.subsections.end(),
                               "lookup cache contains the subsection to be changed");
        remove_id(sub_it->second);
        // An emptied list is dropped so that a later search reports the subsection as missing
        // instead of returning no ids.
        if (sub_it->second.empty()) {
            entry.subsections.erase(sub_it);
        }
    } else {
        remove_id(entry.ids);
    }
    // The name goes only when neither kind of section is left: removing the last plain section
    // keeps the entry while one with a subsection remains.
    if (entry.ids.empty() && entry.subsections.empty()) {
        lookup_.erase(entry_it);
    }

    std::string backing;
    constexpr std::string_view kCopyLimit =
        "copying into an empty buffer cannot exceed the source buffer's span limit";
    auto header = parse::copy_header_to_backing(section.header_, backing_, backing);
    error::check_invariant(header.has_value(), kCopyLimit);
    auto events = parse::copy_events_to_backing(section.events_, backing_, backing);
    error::check_invariant(events.has_value(), kCopyLimit);
    section.header_ = std::move(*header);
    section.events_ = std::move(*events);
    return DetachedSection{std::move(section), std::move(backing)};
}

// The first Newline event decides, even if later ones differ. The front matter is searched first,
// then the sections in order; events stored after a section are not consulted. The result views a
// literal, so it stays valid when backing_ grows, which append relies on.
std::string_view File::detect_newline_style() const {
    auto style_of = [&](std::span<const Event> events) -> std::optional<std::string_view> {
        for (const Event& event : events) {
            if (event.kind == EventKind::Newline) {
                bool crlf = event.text(backing_).find('\r') != std::string_view::npos;
                return crlf ? std::string_view("\r\n") : std::string_view("\n");
            }
        }
        return std::nullopt;
    };
    if (auto style = style_of(front_matter_)) {
        return *style;
    }
    for (SectionId id : order_) {
        if (auto style = style_of(known_section(id).events())) {
            return *style;
        }
    }
    return "\n";
}

// Also true when there are no sections at all; front matter does not count.
bool File::sections_all_empty() const {
    return std::all_of(sections_.begin(), sections_.end(),
                       [](const auto& entry) { return entry.second.events().empty(); });
}

// Walks backwards: with newline "\n", the events "\n" and "  " give true, since the blanks are
// looked through, while blanks alone give false.
bool ends_with_newline(std::span<const Event> events, std::string_view backing,
                       std::string_view newline) {
    if (events.empty()) {
        return true;
    }
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        // A comment always holds its tag, so it never counts as white space.
        if (it->kind == EventKind::Comment) {
            return false;
        }
        std::string_view text = it->text(backing);
        bool all_space = std::all_of(text.begin(), text.end(), [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
        });
        if (!all_space) {
            return false;
        }
        // The match is for the exact style, so a lone "\n" does not satisfy "\r\n" and the walk
        // goes on to earlier events.
        if (text.find(newline) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

} // namespace zev::config
