/*
 * Turns the raw pack-name chunk of a multi-pack-index into a list of strings. `read_pack_names`
 * first tests the claimed count against the chunk size and the memory limit, then cuts off one
 * name after another at its NUL, using `compare_paths` to hold it against the one before. The
 * names are copied, so the result doesn't depend on the chunk's memory.
 */
#include "odb/multi_index/pack_names.hpp"

#include <algorithm>
#include <new>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "path/components.hpp"

namespace zev::odb::multi_index {

namespace {

// What the limit check charges for a name, whatever its length: 1000 names need a limit of at
// least 24000.
constexpr std::uint64_t kBytesPerName = 24;

error::Error corrupt(const char* text,
                     std::source_location location = std::source_location::current()) {
    return error::make_error(error::Message(text).with_class(error::ErrorClass::corruption()),
                             location);
}

error::Error over_limit(const char* text,
                        std::source_location location = std::source_location::current()) {
    return error::make_error(error::Message(text).with_class(error::ErrorClass::resource_exhaustion(
                                 error::ResourceKind::AllocationLimit)),
                             location);
}

} // namespace

// Differs from comparing whole strings: `a/b` sorts before `a-b`, since the component `a` is a
// prefix of `a-b`, although '-' is a smaller byte than '/'.
int compare_paths(std::string_view a, std::string_view b) {
    path::Components left(a);
    path::Components right(b);
    while (true) {
        auto l = left.next();
        auto r = right.next();
        if (!l || !r) {
            // The path that runs out first sorts first; if both end together they are equal.
            return l ? 1 : (r ? -1 : 0);
        }
        if (int c = l->text.compare(r->text); c != 0) {
            // std::string_view compares chars as unsigned bytes.
            return c < 0 ? -1 : 1;
        }
    }
}

Result<std::vector<std::string>> read_pack_names(std::span<const std::uint8_t> chunk,
                                                 std::uint32_t pack_count,
                                                 std::optional<std::uint64_t> alloc_limit) {
    // A name takes at least its NUL byte, so this also keeps `reserve` from seeing a count larger
    // than the chunk.
    if (chunk.size() < pack_count) {
        return std::unexpected(corrupt("Pack count exceeds the available pack-name data"));
    }
    if (alloc_limit && *alloc_limit < std::uint64_t{pack_count} * kBytesPerName) {
        return std::unexpected(over_limit("Pack names require more memory than allowed"));
    }
    std::vector<std::string> names;
    try {
        names.reserve(std::max<std::size_t>(pack_count, 4));
    } catch (const std::bad_alloc&) {
        return std::unexpected(
            error::raise_over(error::Message("Pack names require more memory than can be reserved"),
                              error::ReserveError()));
    }
    std::string_view rest(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    for (std::uint32_t i = 0; i < pack_count; ++i) {
        auto nul = rest.find('\0');
        if (nul == std::string_view::npos) {
            return std::unexpected(
                corrupt("Each pack path name must be terminated with a null byte"));
        }
        std::string_view name = rest.substr(0, nul);
        // Applied to each name on its own, not to their sum.
        if (alloc_limit && *alloc_limit < name.size()) {
            return std::unexpected(over_limit("Pack path requires more memory than allowed"));
        }
        // Equal names fail too, so the list holds no duplicates.
        if (!names.empty() && compare_paths(names.back(), name) >= 0) {
            return std::unexpected(corrupt("The pack names were not ordered alphabetically"));
        }
        names.emplace_back(name);
        rest.remove_prefix(nul + 1);
    }
    // With a count of zero the whole chunk must be NULs or empty.
    if (rest.find_first_not_of('\0') != std::string_view::npos) {
        return std::unexpected(corrupt("Non-padding bytes found after all paths were read"));
    }
    return names;
}

} // namespace zev::odb::multi_index
