#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "hash/object_id.hpp"

namespace zev::ref {

struct PackedRecord;

// What a reference points to: an object, or (symbolic) another full name.
using RefTarget = std::variant<hash::ObjectId, std::string>;

// A reference found by a lookup or an iteration.
struct RefEntry {
    std::string name;
    RefTarget target;
    // The object the target peels to; only packed records carry one.
    std::optional<hash::ObjectId> peeled;

    // An owned entry from a record the packed parser already validated.
    static RefEntry from_packed(const PackedRecord& record);

    const hash::ObjectId* id() const { return std::get_if<hash::ObjectId>(&target); }
    const std::string* symbolic_target() const { return std::get_if<std::string>(&target); }

    // Removes `name_space` from the front of the name and of a symbolic target.
    void strip_namespace(std::string_view name_space);

    friend bool operator==(const RefEntry&, const RefEntry&) = default;
};

} // namespace zev::ref
