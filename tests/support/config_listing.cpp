/*
 * Turns a parsed config file back into text in two ways: as NUL-separated listings and as config
 * syntax. Both walk the front matter first, then the sections in file order, each followed by the
 * front matter stored after it. The listings share one routine that is given a prefix and an
 * optional origin, while the writer copies event text and rebuilds the headers around it.
 */
#include "support/config_listing.hpp"

#include <algorithm>

#include "config/parse/body.hpp"

namespace zev::testing {

using namespace config;

namespace {

using parse::Event;
using parse::EventKind;

std::string lower(std::string_view text) {
    std::string out(text);
    // Changes ASCII letters only, so the result doesn't depend on the locale and bytes above 127
    // stay as they are.
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

// `origin`, when not empty, goes before each entry with a NUL after it.
void list_events(std::span<const Event> events, std::string_view backing, const std::string& prefix,
                 std::string& out, const std::string& origin = {}) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind != EventKind::SectionValueName) {
            continue;
        }
        std::size_t next = i + 1;
        // Stops at the next key or at the end, so `next` is one past the last event belonging to
        // this key.
        while (next < events.size() && events[next].kind != EventKind::SectionValueName) {
            ++next;
        }
        std::string_view name = events[i].text(backing);
        // Up to the next key, this occurrence is the last one.
        auto found = section::Body::value_implicit(events.first(next), backing, name);
        if (!origin.empty()) {
            out += origin;
            out += '\0';
        }
        out += prefix;
        out += lower(name);
        // A key without a value gets no newline, which keeps it distinct from a key whose value is
        // empty: that one ends in a newline before the NUL.
        if (found.present()) {
            out += '\n';
            out += found.value;
        }
        out += '\0';
    }
}

void write_events(std::span<const Event> events, std::string_view backing, std::string& out) {
    for (const Event& event : events) {
        // The comment tag is held apart from the event's text, so it has to be written first or
        // the comment would lose its marker.
        if (event.kind == EventKind::Comment) {
            out += event.comment_tag;
        }
        out += event.text(backing);
    }
}

std::string origin_of(const file::Metadata& meta) {
    return meta.path ? "file:" + *meta.path : std::string("unknown:");
}

// Git's word for where a section came from, as `--show-scope` prints it.
std::string scope_of(const file::Metadata& meta) {
    switch (meta.source) {
    case Source::GitInstallation:
    case Source::System:
        return "system";
    case Source::Git:
    case Source::User:
        return "global";
    case Source::Local:
        return "local";
    case Source::Worktree:
        return "worktree";
    case Source::Env:
    case Source::Cli:
        return "command";
    default:
        return "unknown";
    }
}

std::string scope_and_origin_of(const file::Metadata& meta) {
    // A path wins over the source: the "command line:" form is reached only when there is none.
    std::string origin = meta.path ? "file:" + *meta.path
                         : meta.source == Source::Env || meta.source == Source::Cli
                             ? "command line:"
                             : "unknown:";
    // The NUL is built by count because a "\0" literal would convert to an empty string and join
    // scope and origin together.
    return scope_of(meta) + std::string(1, '\0') + origin;
}

std::string list(const File& file, bool with_origin, bool with_scope = false) {
    auto origin_of_meta = [&](const file::Metadata& meta) {
        if (!with_origin) {
            // An empty origin tells `list_events` to leave out the field and its NUL, so
            // `with_scope` has no effect unless `with_origin` is set.
            return std::string();
        }
        return with_scope ? scope_and_origin_of(meta) : origin_of(meta);
    };
    std::string out;
    list_events(file.front_matter(), file.backing(), "", out, origin_of_meta(file.meta()));
    for (SectionId id : file.section_order()) {
        const FileSection& section = *file.section(id);
        std::string prefix = lower(section.header().name_text(file.backing()));
        // The subsection keeps its case, unlike the section and key: [Remote "Origin"] with URL
        // lists as "remote.Origin.url".
        if (auto subsection = section.header().subsection_text(file.backing())) {
            prefix += '.';
            prefix += *subsection;
        }
        prefix += '.';
        std::string origin = origin_of_meta(section.meta());
        list_events(section.events(), file.backing(), prefix, out, origin);
        // Events stored after a section are listed under that section's prefix and origin, as they
        // follow its header in the text.
        list_events(file.front_matter_after(id), file.backing(), prefix, out, origin);
    }
    return out;
}

} // namespace

std::string list_z(const File& file) {
    return list(file, false);
}

std::string list_z_with_origin(const File& file) {
    return list(file, true);
}

std::string list_z_with_scope_and_origin(const File& file) {
    return list(file, true, true);
}

std::string write_text(const File& file) {
    std::string out;
    std::string_view backing = file.backing();
    write_events(file.front_matter(), backing, out);
    for (SectionId id : file.section_order()) {
        const FileSection& section = *file.section(id);
        const section::Header& header = section.header();
        // The check on `out` being empty keeps a blank line from appearing before a header that
        // opens the file.
        if (!out.empty() && out.back() != '\n') {
            out += '\n';
        }
        out += '[';
        out += header.name_text(backing);
        // The raw subsection is copied, not the decoded one, so its escapes survive. The separator
        // is read only inside this branch, where a subsection exists.
        if (auto raw = header.subsection_raw()) {
            out += parse::span_text(backing, *header.separator);
            if (header.is_legacy_dotted(backing)) {
                out += parse::span_text(backing, *raw);
            } else {
                out += '"';
                out += parse::span_text(backing, *raw);
                out += '"';
            }
        }
        out += ']';
        write_events(section.events(), backing, out);
        write_events(file.front_matter_after(id), backing, out);
    }
    return out;
}

} // namespace zev::testing
