/*
 * Keeps decoded pack entries in a fixed array of places, linked by index from most to least
 * recently used. A put takes an unused place or else the oldest one, and a hit moves its place to
 * the front. mem_used_ counts the capacities of the stored buffers and of the spare, so a step
 * that takes or frees a buffer must adjust it.
 */
#include "odb/cache/static_linked_list.hpp"

#include <algorithm>

#include "odb/cache/copy_into.hpp"

namespace zev::odb::cache {

StaticLinkedList::StaticLinkedList(std::size_t memory_limit) : mem_limit_(memory_limit) {}

// Joins the neighbours, or moves newest_ or oldest_ when `at` was at an end. count_ and the data
// stay, so a push_front must follow.
void StaticLinkedList::unlink(std::uint8_t at) {
    Place& place = places_[at];
    if (place.newer != kNone) {
        places_[place.newer].older = place.older;
    } else {
        newest_ = place.older;
    }
    if (place.older != kNone) {
        places_[place.older].newer = place.newer;
    } else {
        oldest_ = place.newer;
    }
    place.newer = kNone;
    place.older = kNone;
}

// `at` must not be linked, since its old links are overwritten.
void StaticLinkedList::push_front(std::uint8_t at) {
    Place& place = places_[at];
    place.newer = kNone;
    place.older = newest_;
    if (newest_ != kNone) {
        places_[newest_].newer = at;
    } else {
        oldest_ = at;
    }
    newest_ = at;
}

void StaticLinkedList::clear() {
    for (std::uint8_t i = 0; i < count_; ++i) {
        places_[i] = Place{};
    }
    count_ = 0;
    newest_ = kNone;
    oldest_ = kNone;
    mem_used_ = 0;
}

void StaticLinkedList::put(std::uint32_t pack_id, std::uint64_t offset,
                           std::span<const std::uint8_t> data, ObjectKind kind,
                           std::size_t compressed_size) {
    if (mem_limit_ != 0) {
        if (data.size() > mem_limit_) {
            return;
        }
        // Capacities can exceed data sizes and take the use over the limit; min keeps the
        // subtraction from wrapping.
        std::size_t free = mem_limit_ - std::min(mem_used_, mem_limit_);
        if (data.size() > free) {
            std::size_t spare_capacity = spare_.capacity();
            Buffer().swap(spare_);
            // With a limit of 100, 90 in use and 20 of that spare, 25 bytes fit once the spare is
            // freed (10 + 20), while 31 empty the whole cache.
            if (data.size() > free + spare_capacity) {
                clear();
            } else {
                mem_used_ -= spare_capacity;
            }
        }
    }

    Buffer buffer;
    buffer.swap(spare_);
    mem_used_ -= buffer.capacity();
    copy_into(buffer, data);
    mem_used_ += buffer.capacity();

    std::uint8_t at = 0;
    if (count_ < kPlaces) {
        at = count_++;
    } else {
        at = oldest_;
        unlink(at);
        // Still counted in the memory in use.
        spare_.swap(places_[at].data);
    }
    Place& place = places_[at];
    place.pack_id = pack_id;
    place.offset = offset;
    place.data.swap(buffer);
    place.info = PackEntryInfo{kind, compressed_size};
    push_front(at);
}

std::optional<PackEntryInfo> StaticLinkedList::get(std::uint32_t pack_id, std::uint64_t offset,
                                                   Buffer& out) {
    // Goes from the newest, so a key that was put twice gives its later data.
    for (std::uint8_t at = newest_; at != kNone; at = places_[at].older) {
        Place& place = places_[at];
        if (place.pack_id == pack_id && place.offset == offset) {
            copy_into(out, place.data);
            unlink(at);
            push_front(at);
            return place.info;
        }
    }
    return std::nullopt;
}

} // namespace zev::odb::cache
