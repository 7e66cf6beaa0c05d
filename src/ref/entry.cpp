/*
 * Turns packed records into entries that own their data, and cuts a namespace off entries.
 */
#include "ref/entry.hpp"

#include "error/panic.hpp"
#include "ref/packed_decode.hpp"

namespace zev::ref {

namespace {

hash::ObjectId validated_id(std::string_view hex) {
    auto id = hash::ObjectId::from_hex(hex);
    // The parser has already checked the digits, so a failure here is a broken invariant and not
    // an error to return.
    error::check_invariant(id.has_value(), "parser validation");
    return *id;
}

void strip_prefix(std::string& name, std::string_view prefix) {
    // With the prefix "refs/namespaces/a/", "refs/namespaces/a/refs/heads/x" becomes
    // "refs/heads/x"; a name without the prefix stays unchanged.
    if (!prefix.empty() && std::string_view(name).starts_with(prefix)) {
        name.erase(0, prefix.size());
    }
}

} // namespace

RefEntry RefEntry::from_packed(const PackedRecord& record) {
    RefEntry entry{std::string(record.name), validated_id(record.target), std::nullopt};
    if (record.peeled) {
        entry.peeled = validated_id(*record.peeled);
    }
    return entry;
}

void RefEntry::strip_namespace(std::string_view name_space) {
    strip_prefix(name, name_space);
    if (auto* symbolic = std::get_if<std::string>(&target)) {
        strip_prefix(*symbolic, name_space);
    }
}

} // namespace zev::ref
