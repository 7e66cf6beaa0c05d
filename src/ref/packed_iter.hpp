#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "hash/object_id.hpp"
#include "ref/packed_decode.hpp"

namespace zev::ref {

// The records of packed-refs bytes, in file order. A broken record is
// yielded as an error and the iteration goes on with the next line.
class PackedIter {
  public:
    // Bytes starting with "#" must start with a header line, which is skipped.
    static Result<PackedIter> create(std::string_view bytes, hash::HashKind kind,
                                     std::optional<std::string> prefix = std::nullopt);

    // None at the end; with a prefix, the first name without it ends the
    // iteration.
    std::optional<Result<PackedRecord>> next();

  private:
    PackedIter(std::string_view rest, std::uint64_t line, hash::HashKind kind,
               std::optional<std::string> prefix)
        : rest_(rest), line_(line), kind_(kind), prefix_(std::move(prefix)) {}

    std::string_view rest_;
    // Counts the lines of the bytes the iteration started on, from 1.
    std::uint64_t line_;
    hash::HashKind kind_;
    std::optional<std::string> prefix_;
};

} // namespace zev::ref
