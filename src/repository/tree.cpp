/*
 * Expands the table in tree.def several times, each time with other macro definitions, into an
 * index enum, compile-time rows, the key and section objects, and the lists of pointers to them.
 * The rows exist so that static assertions can compare the table with the counts declared here;
 * adding or changing a key usually means updating those counts too. Keys and sections point at
 * each other, which works because only addresses are needed. Everything is constant-initialized,
 * so other static initializers can use it without depending on initialization order.
 */
#include "repository/tree.hpp"

#include <array>
#include <cstddef>

namespace zev::repository::tree {

namespace {

// Enumerators follow table order, so a section's value is also its position in kAllSections and in
// kKeysPerSection.
enum class SectionIndex : std::uint8_t {
#define ZEV_SECTION(Id, name, parent) Id,
#define ZEV_KEY(...)
#define ZEV_SECTION_END
#include "repository/tree.def"
#undef ZEV_SECTION
#undef ZEV_KEY
#undef ZEV_SECTION_END
};

// One row per key: what the table says, for the counts checked below.
struct Row {
    SectionIndex section;
    KeyType type;
    bool linked;
    bool has_default;
    std::optional<NoteKind> note;
};

constexpr std::optional<NoteKind> note_kind(std::optional<NoteKind> kind) {
    return kind;
}
// These names let the kind column of the table be written as a bare word, which the macros pass on
// to note_kind and note_of.
constexpr std::optional<NoteKind> None = std::nullopt;
constexpr std::optional<NoteKind> Departure = NoteKind::Departure;
constexpr std::optional<NoteKind> Remark = NoteKind::Remark;

constexpr std::array kRows = {
#define ZEV_SECTION(Id, name, parent)
#define ZEV_KEY(Sec, ident, name, type, variable, default_text, kind, note, secrecy)               \
    Row{SectionIndex::Sec, KeyType::type, std::string_view(variable).size() != 0,                  \
        std::string_view(default_text).size() != 0, note_kind(kind)},
#define ZEV_SECTION_END
#include "repository/tree.def"
#undef ZEV_SECTION
#undef ZEV_KEY
#undef ZEV_SECTION_END
};

constexpr std::size_t kSectionCount = 17;
constexpr std::size_t kKeyCount = 103;
static_assert(kRows.size() == kKeyCount);

// Gives kRows.size() for a section without keys. The section at index 7 has none, so keys_of takes
// a slice at offset 103 of length 0, which is valid and empty.
constexpr std::size_t first_key(SectionIndex section) {
    std::size_t i = 0;
    while (i < kRows.size() && kRows[i].section != section) {
        ++i;
    }
    return i;
}

constexpr std::size_t key_count(SectionIndex section) {
    std::size_t count = 0;
    for (const Row& row : kRows) {
        count += row.section == section ? 1 : 0;
    }
    return count;
}

// The keys of a section stand together, so a section is a slice of all keys.
constexpr bool keys_contiguous() {
    // Section indexes may never decrease from one row to the next. This is stricter than standing
    // together: it also puts the key groups in the same order as the sections, so section 0 takes
    // keys 0 to 37 and section 1 starts at 38.
    for (std::size_t i = 1; i < kRows.size(); ++i) {
        if (kRows[i].section < kRows[i - 1].section) {
            return false;
        }
    }
    return true;
}
static_assert(keys_contiguous());

// Indexed by SectionIndex; the entries add up to kKeyCount, 103. Moving a key to another section
// changes two entries although the total stays the same.
constexpr std::array<std::size_t, kSectionCount> kKeysPerSection = {38, 3, 5, 6, 2, 2, 9, 0, 2,
                                                                    2,  9, 1, 4, 1, 1, 5, 13};
constexpr bool counts_match() {
    for (std::size_t s = 0; s < kSectionCount; ++s) {
        if (key_count(static_cast<SectionIndex>(s)) != kKeysPerSection[s]) {
            return false;
        }
    }
    return true;
}
static_assert(counts_match(), "keys per section as declared");

template <class Pred> constexpr std::size_t count_rows(Pred pred) {
    std::size_t count = 0;
    for (const Row& row : kRows) {
        count += pred(row) ? 1 : 0;
    }
    return count;
}
static_assert(count_rows([](const Row& r) { return r.linked; }) == 38, "environment links");
static_assert(count_rows([](const Row& r) { return r.has_default; }) == 7, "defaults");
static_assert(count_rows([](const Row& r) { return r.note.has_value(); }) == 40, "notes");
// Together with the next count, 26 + 14 = 40 accounts for each row that has a note.
static_assert(count_rows([](const Row& r) { return r.note == NoteKind::Departure; }) == 26);
static_assert(count_rows([](const Row& r) { return r.note == NoteKind::Remark; }) == 14);

// Keys per key type, in the order of `KeyType`.
constexpr std::array<std::size_t, kKeyTypeCount> kKeysPerType = {
    21, 38, 10, 4, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 6, 2, 1, 1, 1, 3};
// Compares by position, so reordering KeyType requires reordering kKeysPerType in the same way.
constexpr bool types_match() {
    for (std::size_t t = 0; t < kKeyTypeCount; ++t) {
        if (count_rows([t](const Row& r) { return static_cast<std::size_t>(r.type) == t; }) !=
            kKeysPerType[t]) {
            return false;
        }
    }
    return true;
}
static_assert(types_match(), "keys per key type as declared");

// The table cannot leave a column out, so an empty string means that there is no variable.
// default_of reads its column the same way, which means a key cannot declare an empty default.
constexpr std::optional<KeyLink> link_of(std::string_view variable) {
    if (variable.empty()) {
        return std::nullopt;
    }
    return KeyLink::environment_override(variable);
}

constexpr std::optional<std::string_view> default_of(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

// The kind alone decides whether there is a note; without one, the text is dropped.
constexpr std::optional<KeyNote> note_of(std::optional<NoteKind> kind, std::string_view text) {
    if (!kind) {
        return std::nullopt;
    }
    return KeyNote{*kind, text};
}

} // namespace

#define ZEV_SECTION(Id, name, parent)
// Defines the constants that tree.hpp declares. The flag after the key type is derived, not
// written in the table: it is true just for keys of type ReferenceName.
#define ZEV_KEY(Sec, ident, name, type, variable, default_text, kind, note, secrecy)               \
    constinit const Key Sec::ident{                                                                \
        KeyRecord{SubsectionRequirement::never(), link_of(variable), note_of(kind, note), name,    \
                  &Sec::section, default_of(default_text), KeyType::type,                          \
                  KeyType::type == KeyType::ReferenceName, Secrecy::secrecy}};
#define ZEV_SECTION_END
#include "repository/tree.def"
#undef ZEV_SECTION
#undef ZEV_KEY
#undef ZEV_SECTION_END

namespace {

// Must list the keys in the same order as kRows, since keys_of applies offsets computed from kRows
// to this array. Both come from the same table, which guarantees it.
constinit const std::array<const Key*, kKeyCount> kAllKeys = {
#define ZEV_SECTION(Id, name, parent)
#define ZEV_KEY(Sec, ident, ...) &Sec::ident,
#define ZEV_SECTION_END
#include "repository/tree.def"
#undef ZEV_SECTION
#undef ZEV_KEY
#undef ZEV_SECTION_END
};

constinit const std::array<const Section*, kSectionCount> kAllSections = {
#define ZEV_SECTION(Id, name, parent) &Id::section,
#define ZEV_KEY(...)
#define ZEV_SECTION_END
#include "repository/tree.def"
#undef ZEV_SECTION
#undef ZEV_KEY
#undef ZEV_SECTION_END
};

// The sections below `morvanel` follow it in the table.
constexpr std::size_t kFirstLower = static_cast<std::size_t>(SectionIndex::MorvanelAllow);
// The assertion below ties this count to the first and last lower section. A section added between
// them fails to compile until the count is raised.
constexpr std::size_t kLowerCount = 12;
static_assert(static_cast<std::size_t>(SectionIndex::MorvanelPathspec) ==
              kFirstLower + kLowerCount - 1);

constexpr std::span<const Key* const> keys_of(SectionIndex section) {
    return std::span<const Key* const>(kAllKeys).subspan(first_key(section), key_count(section));
}

// Only Morvanel has sections below it, and they are one slice of kAllSections; any other section
// gets an empty span.
constexpr std::span<const Section* const> sub_sections_of(SectionIndex section) {
    if (section != SectionIndex::Morvanel) {
        return {};
    }
    return std::span<const Section* const>(kAllSections).subspan(kFirstLower, kLowerCount);
}

} // namespace

// Comes after both pointer arrays because the spans built here refer to them.
#define ZEV_SECTION(Id, name, parent)                                                              \
    constinit const Section Id::section{name, keys_of(SectionIndex::Id),                           \
                                        sub_sections_of(SectionIndex::Id), parent};
#define ZEV_KEY(...)
#define ZEV_SECTION_END
#include "repository/tree.def"
#undef ZEV_SECTION
#undef ZEV_KEY
#undef ZEV_SECTION_END

std::span<const Key* const> all_keys() {
    return kAllKeys;
}

std::span<const Section* const> all_sections() {
    return kAllSections;
}

} // namespace zev::repository::tree
