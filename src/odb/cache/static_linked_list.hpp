#pragma once

#include <array>
#include <cstdint>

#include "odb/cache/pack_cache.hpp"

namespace zev::odb::cache {

// Up to 64 pack entries in a fixed array linked from most to least recently
// used, bounded by the memory their buffers hold (a limit of 0: no bound).
// One buffer of a replaced entry is kept as a spare and still counted.
class StaticLinkedList final : public PackCache {
  public:
    static constexpr std::size_t kPlaces = 64;

    explicit StaticLinkedList(std::size_t memory_limit);

    void put(std::uint32_t pack_id, std::uint64_t offset, std::span<const std::uint8_t> data,
             ObjectKind kind, std::size_t compressed_size) override;
    std::optional<PackEntryInfo> get(std::uint32_t pack_id, std::uint64_t offset,
                                     Buffer& out) override;

    std::size_t size() const { return count_; }
    std::size_t memory_in_use() const { return mem_used_; }
    std::size_t memory_limit() const { return mem_limit_; }

  private:
    static constexpr std::uint8_t kNone = 0xff;

    struct Place {
        std::uint32_t pack_id = 0;
        std::uint64_t offset = 0;
        Buffer data;
        PackEntryInfo info;
        std::uint8_t newer = kNone;
        std::uint8_t older = kNone;
    };

    void unlink(std::uint8_t at);
    void push_front(std::uint8_t at);
    void clear();

    std::array<Place, kPlaces> places_;
    std::uint8_t count_ = 0;
    std::uint8_t newest_ = kNone;
    std::uint8_t oldest_ = kNone;
    std::size_t mem_limit_;
    std::size_t mem_used_ = 0;
    Buffer spare_;
};

} // namespace zev::odb::cache
