#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error/result.hpp"
#include "hash/object_id.hpp"
#include "ref/entry.hpp"
#include "ref/loose_walk.hpp"
#include "ref/packed_cell.hpp"
#include "ref/packed_iter.hpp"

namespace zev::ref {

class RefStore;

// The references under one prefix in ascending name order: the loose files
// of the Git directory hide those of the common directory, and loose files
// hide packed records of the same name. Errors are yielded in place and the
// iteration goes on. Keeps its packed snapshot alive.
class OverlayIter {
  public:
    std::optional<Result<RefEntry>> next();

  private:
    friend class RefStore;
    // The packed records come from a whole snapshot or from the bytes of
    // one prefix's range; `packed` views whichever is given.
    OverlayIter(const RefStore& store, std::shared_ptr<const PackedSnapshot> snapshot,
                std::shared_ptr<const std::string> range, std::optional<PackedIter> packed,
                LooseWalk git_walk, std::optional<LooseWalk> common_walk);

    // The walk whose item comes next; both when their names are equal.
    LooseWalk* peek_loose();
    const std::optional<Result<PackedRecord>>& peek_packed();
    Result<RefEntry> take_loose(LooseWalk& walk);
    Result<RefEntry> take_packed();
    Result<RefEntry> read_loose(const LooseWalk::Item& item) const;

    std::shared_ptr<const PackedSnapshot> snapshot_;
    std::shared_ptr<const std::string> range_;
    std::optional<PackedIter> packed_;
    std::optional<std::optional<Result<PackedRecord>>> packed_lookahead_;
    LooseWalk git_walk_;
    std::optional<LooseWalk> common_walk_;
    std::string git_dir_;
    std::string common_dir_;
    std::string namespace_;
    hash::HashKind kind_;
};

using ReplacePairs = std::vector<std::pair<hash::ObjectId, hash::ObjectId>>;

// (replaced object, replacement) for every reference under `prefix` whose
// name after it is an object id and whose target is an object; none when the
// iteration cannot be set up. A prefix that is empty, absolute or not below
// "refs/" gives no pairs.
std::optional<ReplacePairs> collect_replace_refs(const RefStore& store, std::string_view prefix);

} // namespace zev::ref
