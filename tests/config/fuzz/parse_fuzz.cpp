// libFuzzer target: arbitrary bytes through the parser, the file model,
// lookups and edits. Nothing may crash, leak or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/file/file.hpp"
#include "config/parse/body.hpp"

namespace {

using namespace zev::config;

// Reads through everything a file offers and drops the results, as it is the reads themselves that
// are under test. The backing text is fetched anew on each call, because the edits made between
// calls can change it.
void exercise(File& file) {
    std::string_view backing = file.backing();
    for (SectionId id : file.section_order()) {
        const FileSection& section = *file.section(id);
        section.header().subsection_text(backing);
        for (const parse::Event& event : section.events()) {
            if (event.kind == parse::EventKind::SectionValueName) {
                std::string_view key = event.text(backing);
                section::Body::value_implicit(section.events(), backing, key);
                section::Body::values(section.events(), backing, key);
            }
        }
    }
    // "core.bare" and section "s" are also made by the edits below; "a..b" has an empty middle
    // part.
    for (std::string_view key : {"core.bare", "a.b.c", "remote.origin.url", "s.k", "a..b"}) {
        (void)file.raw_value_by_key(key);
        (void)file.boolean_by_dotted_key(key);
        (void)file.integer_by_dotted_key(key, nullptr);
    }
    (void)file.detect_newline_style();
    (void)file.sections_all_empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto lossy = parse::from_bytes(input, parse::lossy_filter);
    auto parsed = parse::from_bytes(input);
    if (!parsed) {
        (void)zev::error::display_string(parsed.error());
        // Refused input ends here, after its error has been rendered; the lossy result is then
        // dropped unused.
        return 0;
    }
    File file = File::from_events(std::move(*parsed), std::make_shared<const file::Metadata>());
    exercise(file);

    // Append a copy of itself after its first section, then edit, then take
    // a section out again.
    if (lossy) {
        // The second parse of the same input serves as the file to append, since the first was
        // moved into file.
        File copy = File::from_events(std::move(*lossy), std::make_shared<const file::Metadata>());
        // Stays empty when the file has no sections, so append is also run without an anchor.
        std::optional<SectionId> anchor;
        if (!file.section_order().empty()) {
            anchor = file.section_order().front();
        }
        (void)file.append(std::move(copy), anchor);
    }
    // The pushed value and comment are cut from the input itself; substr from 0 stops at the end
    // of shorter input.
    if (auto section = file.section_mut_or_create_new("core", std::nullopt)) {
        (void)section->push("key", input.substr(0, 64), input.substr(0, 16));
        (void)section->push("bare", std::nullopt);
    }
    (void)file.new_section("s", std::string(input.substr(0, 32)), file.shared_meta());
    // Reads again, now with inserted and pushed content among the parsed events.
    exercise(file);
    if (!file.section_order().empty()) {
        (void)file.remove_section_by_id(file.section_order().back());
    }
    exercise(file);
    return 0;
}
