#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/file/hash.hpp"
#include "config/file/lookup_key.hpp"
#include "config/file/metadata.hpp"
#include "config/file/section.hpp"
#include "config/file/section_id.hpp"
#include "config/file/section_mut.hpp"
#include "config/parse/from_bytes.hpp"
#include "error/result.hpp"

namespace zev::config {

// Sees a candidate section's metadata and accepts or rejects the section.
using SectionFilter = std::function<bool(const file::Metadata&)>;

// The sections of one name: the name as first inserted, the ids of those
// without subsection and, per subsection (exact bytes), the ids of those
// with it. Every id list is in section order.
struct SectionLookupEntry {
    std::string name;
    std::vector<SectionId> ids;
    std::unordered_map<std::string, std::vector<SectionId>, file::BytesHash, std::equal_to<>>
        subsections;
};

// A value found by a raw lookup: the decoded bytes and the section that
// supplied them.
struct RawValue {
    std::string value;
    SectionId section;
};

// A dotted key split into its parts: "a.b.c.d" is section a, subsection
// "b.c", key d; "a..b" has the empty subsection.
struct DottedKey {
    std::string_view section;
    std::optional<std::string_view> subsection;
    std::string_view key;

    // Nothing without a "." or when the section or key name is not UTF-8.
    static std::optional<DottedKey> split(std::string_view text);
};

// One Git configuration in memory: sections in order, each with an id and
// the metadata of the file it came from, all texts in one backing buffer,
// and a lookup by section name (ASCII case-insensitive) and subsection
// (exact). Lookups visit matching sections newest first. Used by one thread
// at a time; read-only lookups may run concurrently.
//
// Built from text with `from_bytes_owned`, from files with `load_config`
// and `from_paths`, and as a repository's whole configuration with
// `load_standard_sources` (all in `config/source/`, which also follows
// includes and locates the system and global files).
class File {
  public:
    // An empty file with default metadata (no path, `Api`, level 0, full trust).
    File();
    explicit File(std::shared_ptr<const file::Metadata> meta);

    // The parsed sections pushed in order, all sharing `meta`; the file takes
    // the parse's backing buffer.
    static File from_events(parse::Events events, std::shared_ptr<const file::Metadata> meta);

    // --- the model ---
    std::string_view backing() const { return backing_; }
    std::span<const parse::Event> front_matter() const { return front_matter_; }
    // Events that stand after a section: the front matter of files appended
    // after it. Empty when there are none.
    std::span<const parse::Event> front_matter_after(SectionId id) const;
    std::span<const SectionId> section_order() const { return order_; }
    const FileSection* section(SectionId id) const;
    std::size_t section_count() const { return sections_.size(); }
    const file::Metadata& meta() const { return *meta_; }
    const std::shared_ptr<const file::Metadata>& shared_meta() const { return meta_; }
    const SectionLookupEntry* lookup_entry(std::string_view name) const;

    // Adds a section whose spans already point into this file's backing
    // buffer, last in order, and returns its new id.
    SectionId push_section_internal(FileSection section);
    // Takes a section out, its texts copied into a buffer of its own;
    // nothing when no section has the id.
    std::optional<DetachedSection> remove_section_by_id(SectionId id);
    // Moves all of `other` in: after `anchor` (keeping their order) or last.
    // Sections keep their metadata and get new ids. Fails only with the span
    // error, leaving this file's sections and order unchanged.
    Result<void> append(File other, std::optional<SectionId> anchor = std::nullopt);
    // "\n", or "\r\n" when the first line end of the file is one.
    std::string_view detect_newline_style() const;
    bool sections_all_empty() const;

    // --- lookups ---
    // The ids (section order) of sections with this name and exactly this
    // subsection, or without subsection when none is given. NotFound errors:
    // "The requested section does not exist", "The requested subsection does
    // not exist".
    Result<std::span<const SectionId>> section_ids_by_name_and_subname(
        std::string_view name, std::optional<std::string_view> subsection,
        std::source_location loc = std::source_location::current()) const;
    // All sections of the name, with or without subsection, in section order.
    Result<std::vector<SectionId>>
    sections_by_name(std::string_view name,
                     std::source_location loc = std::source_location::current()) const;
    // The newest value of the key among the sections the filter accepts; a
    // last occurrence without "=" defers to older sections. NotFound when
    // no section supplies one.
    Result<RawValue>
    raw_value_filter(std::string_view section_name, std::optional<std::string_view> subsection,
                     std::string_view key, const SectionFilter& filter,
                     std::source_location loc = std::source_location::current()) const;
    std::optional<std::string> raw_value_by_key(std::string_view dotted_key) const;
    // The boolean of a declared key, `fallback` when it is not set; a bad
    // value is "Invalid boolean" naming the key, or `fallback` when lenient.
    Result<bool>
    boolean_by_typed_key(const LookupKey& key, bool lenient, bool fallback,
                         std::source_location loc = std::source_location::current()) const;
    // Booleans without default: nothing when unset, the value's parse error
    // unchanged. A key without "=" is true.
    Result<std::optional<bool>> boolean(const LookupKey& key) const;
    Result<std::optional<bool>> boolean_filter(std::string_view section_name,
                                               std::optional<std::string_view> subsection,
                                               std::string_view key,
                                               const SectionFilter& filter) const;
    Result<std::optional<bool>> boolean_by_dotted_key(std::string_view dotted_key) const;
    // Integers scaled by their suffix: nothing when unset (a last occurrence
    // without "=" included), the conversion error unchanged.
    Result<std::optional<std::int64_t>> integer_by_key(const LookupKey& key,
                                                       const SectionFilter& filter) const;
    Result<std::optional<std::int64_t>> integer_by_dotted_key(std::string_view dotted_key,
                                                              const SectionFilter& filter) const;

    // --- editing ---
    // A mutable view of a section, with its spacing taken from its first key.
    std::optional<SectionMut> section_mut_by_id(SectionId id, std::string_view newline);
    // The newest section of this name and subsection, or a new one at the end.
    Result<SectionMut> section_mut_or_create_new(std::string_view name,
                                                 std::optional<std::string_view> subsection);
    // A new, empty section after all others.
    Result<SectionMut> new_section(std::string_view name, std::optional<std::string> subsection,
                                   std::shared_ptr<const file::Metadata> meta);

    // Gives the file's own metadata, and that of every section `which`
    // admits, the trust `trust`. Sections that shared metadata share the
    // new record.
    void set_trust(config_value::Trust trust,
                   const std::function<bool(const file::Metadata&)>& which);

  private:
    friend class SectionMut;

    FileSection& section_ref(SectionId id);
    const FileSection& known_section(SectionId id) const;
    // The id list of the section's name and subsection, created when missing.
    std::vector<SectionId>& lookup_ids(const FileSection& section);
    // Puts the new sections `placed` (in their order, already stored) right
    // after `anchor` in the section order and in their lookup lists.
    void place_after_anchor(SectionId anchor, std::span<const SectionId> placed);

    std::vector<parse::Event> front_matter_;
    std::string backing_;
    std::vector<SectionId> order_;
    std::unordered_map<SectionId, std::vector<parse::Event>, file::SectionIdHash>
        front_matter_after_section_;
    std::unordered_map<std::string, SectionLookupEntry, file::CaseFoldHash, file::CaseFoldEqual>
        lookup_;
    std::unordered_map<SectionId, FileSection, file::SectionIdHash> sections_;
    std::uint64_t next_id_ = 0;
    std::shared_ptr<const file::Metadata> meta_;
};

// `Boolean::try_from` of a value taken out of a file.
Result<bool> boolean_from_value(std::string value);

// Whether events end with a line end: trailing all-white-space events are
// looked through until one holds `newline`; an empty list counts as ending.
bool ends_with_newline(std::span<const parse::Event> events, std::string_view backing,
                       std::string_view newline);

} // namespace zev::config
