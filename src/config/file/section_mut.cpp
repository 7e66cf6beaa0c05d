/*
 * Adds sections and key lines to a `File` by appending text to its backing buffer and recording
 * events whose spans point at that text. A view made by section_mut_by_id copies the white space
 * around the section's first key and "=", and push_with_comment writes new lines in that style.
 * section_mut_or_create_new prefers a section that is already there and otherwise calls
 * new_section, which must store the section before it can get a view of it by id.
 */
#include "config/file/section_mut.hpp"

#include <algorithm>

#include "config/file/file.hpp"
#include "config/file/lookup_errors.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
#include "error/result.hpp"

namespace zev::config {

using parse::Event;
using parse::EventKind;

namespace {

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The text that follows the comment sign. It gets a leading space unless it already starts with
// white space, and newlines become spaces, because a comment ends with its line and the rest would
// be read as configuration. "x\ny" gives " x y", and an empty comment gives a single space.
std::string comment_text(std::string_view comment) {
    std::string text;
    if (comment.empty() || !is_ascii_space(comment.front())) {
        text.push_back(' ');
    }
    for (char c : comment) {
        text.push_back(c == '\n' ? ' ' : c);
    }
    return text;
}

// The value as written in a file: quoted when it starts or ends with white
// space or holds '#', ';' or a carriage return; tabs, newlines, quotes and
// backslashes escaped.
std::string escape_value(std::string_view value) {
    // Must come before front() and back(), which need at least one character.
    if (value.empty()) {
        return {};
    }
    // A carriage return outside quotes would read back as a space.
    bool quote = is_ascii_space(value.front()) || is_ascii_space(value.back()) ||
                 value.find_first_of("#;\r") != std::string_view::npos;
    // The two extra bytes are for the quotes; each escape can still grow the text by one more. The
    // three characters a"b come out as a\"b without outer quotes, since a quote inside the value
    // is escaped and does not by itself call for quoting.
    std::string out;
    out.reserve(value.size() + 2);
    if (quote) {
        out.push_back('"');
    }
    for (char c : value) {
        switch (c) {
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        default:
            out.push_back(c);
            break;
        }
    }
    if (quote) {
        out.push_back('"');
    }
    return out;
}

} // namespace

Result<void> SectionMut::push_with_comment(const ValueName& key,
                                           std::optional<std::string_view> value,
                                           std::optional<std::string_view> comment) {
    std::string& backing = file_->backing_;
    // New events are collected here and joined to the section only after the last append has
    // worked, so a failure leaves the section's events as they were. Bytes appended before the
    // failure stay in the buffer, with no event pointing at them.
    std::vector<Event> added;
    auto add = [&](EventKind kind, std::string_view text) -> Result<void> {
        auto span = parse::append_to_backing(backing, text);
        if (!span) {
            return take_error(span);
        }
        added.push_back(Event::of(kind, *span));
        return {};
    };
    Result<void> done;
    if (indentation_) {
        done = add(EventKind::Whitespace, *indentation_);
    }
    if (done) {
        done = add(EventKind::SectionValueName, key.text());
    }
    // With a value the line is name, optional space, "=", optional space, escaped value. With
    // before_eq_ and after_eq_ both " ", key "a" and value "1" give "a = 1"; with both absent they
    // give "a=1".
    if (done && value) {
        if (before_eq_) {
            done = add(EventKind::Whitespace, *before_eq_);
        }
        if (done) {
            added.push_back(Event::separator());
        }
        if (done && after_eq_) {
            done = add(EventKind::Whitespace, *after_eq_);
        }
        if (done) {
            done = add(EventKind::Value, escape_value(*value));
        }
    } else if (done) {
        // A key without a value gets no separator event, which is what makes Body::value_implicit
        // report WithoutValue. The Value event has a default span, so nothing is appended for it.
        added.push_back(Event::of(EventKind::Value, parse::Span{}));
        // The comment of a key without a value goes on the next line: key "a" with comment "c"
        // gives "a", a newline, " # c" and a newline.
        if (comment) {
            done = add(EventKind::Newline, newline_);
        }
    }
    if (done && comment) {
        done = add(EventKind::Whitespace, " ");
        if (done) {
            auto span = parse::append_to_backing(backing, comment_text(*comment));
            if (!span) {
                done = take_error(span);
            } else {
                // The sign is kept in the event itself, so the appended text holds only what
                // follows it.
                added.push_back(Event::comment('#', *span));
            }
        }
    }
    if (done) {
        done = add(EventKind::Newline, newline_);
    }
    if (!done) {
        return done;
    }
    // The section is looked up by id at the time of writing, since the view holds just the file
    // pointer and the id, not a reference to the section.
    auto& events = file_->section_ref(id_).events_;
    events.insert(events.end(), added.begin(), added.end());
    return {};
}

Result<void> SectionMut::push(std::string_view key, std::optional<std::string_view> value,
                              std::optional<std::string_view> comment) {
    // The name is checked before anything is appended, so a bad name changes neither the buffer
    // nor the section.
    auto name = ValueName::try_from(key);
    if (!name) {
        return take_error(name);
    }
    return push_with_comment(*name, value, comment);
}

// Gives no view for an unknown id. The style is read once, here, and a view that already exists
// does not follow later changes to the section.
std::optional<SectionMut> File::section_mut_by_id(SectionId id, std::string_view newline) {
    auto it = sections_.find(id);
    if (it == sections_.end()) {
        return std::nullopt;
    }
    SectionMut view(*this, id, std::string(newline));
    std::span<const Event> events = it->second.events();
    auto name = std::find_if(events.begin(), events.end(), [](const Event& event) {
        return event.kind == EventKind::SectionValueName;
    });
    // No key to copy the style from: new lines get a tab before the key and one space on each side
    // of "=".
    if (name == events.end()) {
        view.indentation_ = "\t";
        view.before_eq_ = " ";
        view.after_eq_ = " ";
        return view;
    }
    auto whitespace_text = [&](auto at) -> std::optional<std::string> {
        // A neighbour that is not white space means none was written there. In "key=value" the
        // event before the separator is the name itself, so before_eq_ stays absent and new lines
        // have no space there either.
        if (at->kind != EventKind::Whitespace) {
            return std::nullopt;
        }
        return std::string(at->text(backing_));
    };
    // When the name is the first event there is nothing before it to look at, and the indentation
    // stays absent.
    if (name != events.begin()) {
        view.indentation_ = whitespace_text(name - 1);
    }
    // The search starts at the first key but can pass it: if that key has no "=", the spacing
    // comes from the next key that has one. The separator lies after the name, so stepping back
    // one event stays in range.
    auto separator = std::find_if(name, events.end(), [](const Event& event) {
        return event.kind == EventKind::KeyValueSeparator;
    });
    if (separator != events.end()) {
        view.before_eq_ = whitespace_text(separator - 1);
        if (separator + 1 != events.end()) {
            view.after_eq_ = whitespace_text(separator + 1);
        }
    }
    return view;
}

Result<SectionMut> File::section_mut_or_create_new(std::string_view name,
                                                   std::optional<std::string_view> subsection) {
    if (auto ids = section_ids_by_name_and_subname(name, subsection)) {
        // Walks the ids from the back, so the last one listed that is still in the file is used.
        // Ids no longer in sections_ are skipped, and if none is left a new section is made.
        for (auto it = ids->rbegin(); it != ids->rend(); ++it) {
            if (sections_.contains(*it)) {
                auto view = section_mut_by_id(*it, detect_newline_style());
                error::check_invariant(view.has_value(),
                                       "BUG: Section did not have id from lookup");
                return std::move(*view);
            }
        }
    }
    std::optional<std::string> owned_subsection;
    if (subsection) {
        owned_subsection.emplace(*subsection);
    }
    return new_section(name, std::move(owned_subsection), meta_);
}

Result<SectionMut> File::new_section(std::string_view name, std::optional<std::string> subsection,
                                     std::shared_ptr<const file::Metadata> meta) {
    // Both names are checked before the first append, so an invalid one leaves the file untouched.
    if (auto checked = section::check_section_name(name); !checked) {
        return take_error(checked);
    }
    if (subsection) {
        if (auto checked = section::check_subsection(*subsection); !checked) {
            return take_error(checked);
        }
    }
    auto name_span = parse::append_to_backing(backing_, name);
    if (!name_span) {
        return take_error(name_span);
    }
    section::Header header{*name_span, std::nullopt, std::monostate{}};
    if (subsection) {
        std::string written = section::escape_subsection(*subsection);
        auto raw = parse::append_to_backing(backing_, written);
        if (!raw) {
            return take_error(raw);
        }
        auto separator = parse::append_to_backing(backing_, " ");
        if (!separator) {
            return take_error(separator);
        }
        header.separator = *separator;
        // Equal texts mean that escaping changed nothing, and the span alone gives the name.
        // Otherwise the header keeps the unescaped name as its own string beside the span of the
        // escaped text.
        if (written == *subsection) {
            header.subsection = *raw;
        } else {
            header.subsection = section::OwnedSubsection{std::move(*subsection), *raw};
        }
    }
    // The view is found by id, so the section has to be stored first. It has no events yet, and
    // the view therefore gets the default style of a section without keys.
    SectionId id = push_section_internal(FileSection(std::move(header), {}, std::move(meta)));
    auto view = section_mut_by_id(id, detect_newline_style());
    error::check_invariant(view.has_value(), "each id yields a section");
    auto newline = parse::append_to_backing(backing_, view->newline_);
    if (!newline) {
        return std::unexpected(
            error::raise_over(error::Message("Could not add section newline"), newline.error()));
    }
    // Ends the header line, so that the first key pushed later starts on a line of its own.
    section_ref(id).events_.push_back(Event::of(EventKind::Newline, *newline));
    return std::move(*view);
}

} // namespace zev::config
