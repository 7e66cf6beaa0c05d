/*
 * Parses Git configuration text into front matter and sections, whose events are spans into one
 * owned copy of the input. `from_bytes` checks the size, makes the copy, runs a `Parser` over it
 * and turns a `Failure` into an `Error`. The parser's readers share one position and report
 * whether they matched, and `run` picks the order in which they are tried. Events gather in a
 * shared scratch list, which is copied into the front matter or the section before when the next
 * header has been read or the input ends.
 */
#include "config/parse/from_bytes.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "error/panic.hpp"

namespace zev::config::parse {

namespace {

// The length of the byte-order mark that `input` starts with, or 0.
std::size_t byte_order_mark_length(std::string_view input) {
    using namespace std::string_view_literals;
    // Longer marks first where one is a prefix of another (UTF-32 LE before UTF-16 LE).
    static constexpr std::array<std::string_view, 8> kMarks = {
        "\x00\x00\xFE\xFF"sv, "\xFF\xFE\x00\x00"sv, "\xFE\xFF"sv,         "\xFF\xFE"sv,
        "\xEF\xBB\xBF"sv,     "\xF7\x64\x4C"sv,     "\xDD\x73\x66\x73"sv, "\x0E\xFE\xFF"sv,
    };
    for (std::string_view mark : kMarks) {
        if (input.starts_with(mark)) {
            return mark.size();
        }
    }
    // These marks share three bytes and differ in the fourth, so the size is checked before that
    // byte is read.
    if (input.size() >= 4 && input.starts_with("\x2B\x2F\x76"sv)) {
        char fourth = input[3];
        if (fourth == '\x38' || fourth == '\x39' || fourth == '\x2B' || fourth == '\x2F') {
            return 4;
        }
    }
    if (input.starts_with("\xFB\xEE\x28"sv)) {
        return 3;
    }
    if (input.starts_with("\x84\x31\x95\x33"sv)) {
        return 4;
    }
    return 0;
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_key_byte(char c) {
    return is_letter(c) || is_digit(c) || c == '-';
}
bool is_header_name_byte(char c) {
    return is_key_byte(c) || c == '.';
}
bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Changes ASCII letters alone, whatever the locale; bytes of multi-byte characters pass through
// unchanged.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A parse failure before it is turned into an `Error`: where, and what was
// being read.
struct Failure {
    std::size_t point = 0;
    ParseNode node = ParseNode::SectionHeader;
};

// Keeps a view of the backing and a reference to the filter, so both must outlive the parser and
// the backing must not change while it runs.
class Parser {
  public:
    Parser(std::string_view backing, const EventFilter& filter) : in_(backing), filter_(filter) {
        scratch_.reserve(256);
    }

    std::expected<void, Failure> run(Events& out);

  private:
    // What a key/value line did: nothing matched, a line was read, or the
    // line is malformed (failure point in `failed_at`).
    enum class LineResult { NoMatch, Matched, Failed };

    void record(Event event) {
        // An empty filter records everything. A rejected event is just not stored: the position
        // moves on the same way, so a filter cannot change what parses.
        if (!filter_ || filter_(event, event.text(in_))) {
            scratch_.push_back(event);
        }
    }
    Span span(std::size_t start, std::size_t end) const { return Span::at(start, end - start); }
    std::size_t size() const { return in_.size(); }
    // "\n" or "\r\n" at `at`: its length, else 0.
    std::size_t line_end_at(std::size_t at) const {
        if (at < size() && in_[at] == '\n') {
            return 1;
        }
        if (at + 1 < size() && in_[at] == '\r' && in_[at + 1] == '\n') {
            return 2;
        }
        // A lone "\r" is no line end.
        return 0;
    }

    bool comment();
    bool whitespace();
    bool newlines();
    LineResult key_value(ParseNode& node);
    LineResult value();
    void finish_value(std::size_t part_start, bool continued);
    bool header(section::Header& header);

    std::string_view in_;
    const EventFilter& filter_;
    std::vector<Event> scratch_;
    std::size_t pos_ = 0;
    std::size_t failed_at_ = 0;
};

// Reads up to the line end, which stays for `newlines`. With "#a\r\n" at position 0 the tag is
// '#', the span covers 1 to 2 and the position becomes 2, in front of the "\r".
bool Parser::comment() {
    if (pos_ >= size() || (in_[pos_] != '#' && in_[pos_] != ';')) {
        return false;
    }
    char tag = in_[pos_];
    std::size_t start = pos_ + 1;
    std::size_t end = in_.find('\n', start);
    if (end == std::string_view::npos) {
        end = size();
    } else if (end > start && in_[end - 1] == '\r') {
        --end;
    }
    record(Event::comment(tag, span(start, end)));
    pos_ = end;
    return true;
}

bool Parser::whitespace() {
    std::size_t start = pos_;
    while (pos_ < size() && is_blank(in_[pos_])) {
        ++pos_;
    }
    if (pos_ == start) {
        return false;
    }
    record(Event::of(EventKind::Whitespace, span(start, pos_)));
    return true;
}

// Joins a run of line ends into one event: "\n\r\n" becomes a single Newline of three bytes.
bool Parser::newlines() {
    std::size_t start = pos_;
    while (std::size_t length = line_end_at(pos_)) {
        pos_ += length;
    }
    if (pos_ == start) {
        return false;
    }
    record(Event::of(EventKind::Newline, span(start, pos_)));
    return true;
}

// Reads a name and what follows it. `node` is set to Name on entry, even when nothing matches, and
// to Value once a name was read; `run` reports it if the text stops making sense later.
Parser::LineResult Parser::key_value(ParseNode& node) {
    node = ParseNode::Name;
    if (pos_ >= size() || !is_letter(in_[pos_])) {
        return LineResult::NoMatch;
    }
    std::size_t start = pos_++;
    while (pos_ < size() && is_key_byte(in_[pos_])) {
        ++pos_;
    }
    record(Event::of(EventKind::SectionValueName, span(start, pos_)));
    node = ParseNode::Value;
    whitespace();
    // A name alone on its line gets an empty Value and no separator, which is what tells "a" from
    // "a=".
    if (pos_ == size() || line_end_at(pos_) != 0) {
        record(Event::of(EventKind::Value, Span{}));
        return LineResult::Matched;
    }
    // After the name and its blanks only '=' may follow, so "a ?" fails at the '?', position 2.
    if (in_[pos_] != '=') {
        failed_at_ = pos_;
        return LineResult::Failed;
    }
    record(Event::separator());
    ++pos_;
    if (pos_ == size()) {
        record(Event::of(EventKind::Value, Span{}));
        return LineResult::Matched;
    }
    return value();
}

// Ends the value at the current position, less its trailing white space, and moves the position
// back to that end. For "b  #c" the scan stops at 3, the value is "b" and the position returns to
// 1. Spaces inside quotes survive, because the closing quote stops the cut.
void Parser::finish_value(std::size_t part_start, bool continued) {
    std::size_t end = pos_;
    while (end > part_start) {
        char c = in_[end - 1];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            break;
        }
        --end;
    }
    record(Event::of(continued ? EventKind::ValueDone : EventKind::Value, span(part_start, end)));
    // The cut white space is left for the caller to record.
    pos_ = end;
}

// Reads a value from just after '='. One pass of the outer loop handles one line of it; a
// backslash before a line end starts another pass, with the quote state carried over. The value is
// stored raw, with quotes and escapes still in it.
Parser::LineResult Parser::value() {
    // Failures are reported at the start of the value and not at the offending byte: 'a="x' fails
    // at position 2.
    const std::size_t fail_point = pos_;
    auto fail = [&] {
        failed_at_ = fail_point;
        return LineResult::Failed;
    };
    bool in_quotes = false;
    bool continued = false;
    bool leading = true;
    for (;;) {
        std::size_t part_start = pos_;
        // While the value has no content yet, blanks at the start of a line are recorded as
        // Whitespace. After content they belong to the value: in "a=x", a backslash, a line end
        // and "  y", the last part is "  y" with its blanks.
        if (leading && !in_quotes) {
            while (pos_ < size()) {
                char c = in_[pos_];
                if (is_blank(c) || (c == '\r' && line_end_at(pos_) == 0)) {
                    ++pos_;
                } else {
                    break;
                }
            }
            if (pos_ > part_start) {
                record(Event::of(EventKind::Whitespace, span(part_start, pos_)));
            }
            part_start = pos_;
        }
        for (;;) {
            if (pos_ == size() || line_end_at(pos_) != 0) {
                // An open quote can cross a line end only by way of a backslash.
                if (in_quotes) {
                    return fail();
                }
                finish_value(part_start, continued);
                return LineResult::Matched;
            }
            char c = in_[pos_];
            if (c == '"') {
                in_quotes = !in_quotes;
                ++pos_;
                continue;
            }
            // Inside quotes '#' and ';' are plain bytes of the value.
            if (!in_quotes && (c == '#' || c == ';')) {
                finish_value(part_start, continued);
                return LineResult::Matched;
            }
            if (is_blank(c) || c == '\r') {
                // A lone carriage return: "\r\n" was taken as a line end above.
                ++pos_;
                // A blank inside quotes is content, so blanks that start a later line are no
                // longer leading. Outside quotes it leaves the flag as it was.
                if (in_quotes) {
                    leading = false;
                }
                continue;
            }
            if (c != '\\') {
                ++pos_;
                leading = false;
                continue;
            }
            // A backslash as the last byte counts as a continuation onto nothing: the part ends
            // before it, and an empty ValueDone closes the value.
            if (pos_ + 1 == size()) {
                if (in_quotes) {
                    return fail();
                }
                record(Event::of(EventKind::ValueNotDone, span(part_start, pos_)));
                record(Event::of(EventKind::ValueDone, Span{}));
                ++pos_;
                return LineResult::Matched;
            }
            char next = in_[pos_ + 1];
            // Both bytes are skipped together, so an escaped quote does not toggle `in_quotes` and
            // the second of two backslashes does not start an escape.
            if (next == '"' || next == '\\' || next == 'b' || next == 'n' || next == 't') {
                pos_ += 2;
                leading = false;
                continue;
            }
            std::size_t line_end = line_end_at(pos_ + 1);
            if (line_end == 0) {
                return fail();
            }
            // The part is not trimmed, as white space before a continuation counts. The backslash
            // lies in neither span: for "a=x" and a continued line, the part is 2 to 3, the
            // backslash is at 3 and the Newline starts at 4.
            record(Event::of(EventKind::ValueNotDone, span(part_start, pos_)));
            record(Event::of(EventKind::Newline, span(pos_ + 1, pos_ + 1 + line_end)));
            pos_ += 1 + line_end;
            continued = true;
            if (pos_ == size()) {
                if (in_quotes) {
                    return fail();
                }
                // A continued value is closed by a ValueDone even when the input ends here.
                record(Event::of(EventKind::ValueDone, Span{}));
                return LineResult::Matched;
            }
            break;
        }
    }
}

// Reads a header from just after its '[' through the ']'. On false the position is left where
// reading stopped, so `run` reports the '[' it remembered.
bool Parser::header(section::Header& header) {
    std::size_t name_start = pos_;
    while (pos_ < size() && is_header_name_byte(in_[pos_])) {
        ++pos_;
    }
    std::size_t name_end = pos_;
    if (pos_ == size()) {
        return false;
    }
    if (in_[pos_] == ']') {
        if (name_end == name_start) {
            return false;
        }
        std::string_view name = in_.substr(name_start, name_end - name_start);
        // The first dot splits a legacy header: "a.B.C" gives the name "a", the subsection "b.c"
        // and the raw span of "B.C". Before a quoted subsection, dots stay part of the name.
        std::size_t dot = name.find('.');
        if (dot == std::string_view::npos) {
            header = section::Header{span(name_start, name_end), std::nullopt, std::monostate{}};
        } else {
            std::size_t dot_at = name_start + dot;
            std::string lowered(name.substr(dot + 1));
            std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
            header = section::Header{
                span(name_start, dot_at), span(dot_at, dot_at + 1),
                section::OwnedSubsection{std::move(lowered), span(dot_at + 1, name_end)}};
        }
        ++pos_;
        return true;
    }
    std::size_t separator_start = pos_;
    while (pos_ < size() && is_blank(in_[pos_])) {
        ++pos_;
    }
    // At least one blank must stand between the name and the opening quote.
    if (pos_ == separator_start || pos_ == size() || in_[pos_] != '"') {
        return false;
    }
    std::size_t separator_end = pos_;
    std::size_t sub_start = ++pos_;
    std::optional<std::string> owned;
    for (;;) {
        if (pos_ == size()) {
            return false;
        }
        char c = in_[pos_];
        if (c == '"') {
            break;
        }
        if (c == '\n') {
            return false;
        }
        if (c == '\\') {
            if (pos_ + 1 == size() || in_[pos_ + 1] == '\n') {
                return false;
            }
            // A copy is started only at the first backslash, with the bytes read so far; without
            // escapes the raw span is already the meaning.
            if (!owned) {
                owned.emplace(in_.substr(sub_start, pos_ - sub_start));
            }
            // The escaped byte stands for itself, unlike in values: a backslash and 'n' give "n".
            owned->push_back(in_[pos_ + 1]);
            pos_ += 2;
            continue;
        }
        if (owned) {
            owned->push_back(c);
        }
        ++pos_;
    }
    std::size_t sub_end = pos_++;
    if (pos_ == size() || in_[pos_] != ']') {
        return false;
    }
    ++pos_;
    section::Subsection subsection = span(sub_start, sub_end);
    if (owned) {
        subsection = section::OwnedSubsection{std::move(*owned), span(sub_start, sub_end)};
    }
    header = section::Header{span(name_start, name_end), span(separator_start, separator_end),
                             std::move(subsection)};
    return true;
}

// Fills `out` as it goes, so after a failure it may hold earlier sections and must be dropped.
std::expected<void, Failure> Parser::run(Events& out) {
    // The mark is skipped but stays in the backing, so spans count from its first byte.
    pos_ = byte_order_mark_length(in_);

    // The front matter reads its key lines with a node of its own.
    ParseNode front_node = ParseNode::Name;
    for (;;) {
        if (comment() || whitespace() || newlines()) {
            continue;
        }
        if (pos_ < size() && in_[pos_] != '[') {
            LineResult line = key_value(front_node);
            if (line == LineResult::Failed) {
                return std::unexpected(Failure{failed_at_, ParseNode::Value});
            }
            if (line == LineResult::Matched) {
                continue;
            }
        }
        break;
    }

    // Stays SectionHeader until the first header was read. The body loop below ends on a
    // `key_value` that matched nothing, so failures at later headers carry Name.
    ParseNode node = ParseNode::SectionHeader;
    bool in_section = false;
    section::Header current;
    while (pos_ < size()) {
        if (in_[pos_] != '[') {
            return std::unexpected(Failure{pos_, node});
        }
        std::size_t open = pos_++;
        section::Header parsed;
        if (!header(parsed)) {
            return std::unexpected(Failure{open, node});
        }
        // The scratch events came before the header just read, so they belong to the section in
        // `current`, or to the front matter if there is none.
        if (in_section) {
            out.sections.push_back(ParsedSection{
                std::move(current), std::vector<Event>(scratch_.begin(), scratch_.end())});
        } else {
            out.front_matter = std::vector<Event>(scratch_.begin(), scratch_.end());
        }
        // Clearing keeps the capacity, so the list is reused for the next section.
        scratch_.clear();
        current = std::move(parsed);
        in_section = true;
        for (;;) {
            std::size_t before = pos_;
            whitespace();
            newlines();
            if (key_value(node) == LineResult::Failed) {
                return std::unexpected(Failure{failed_at_, ParseNode::Value});
            }
            comment();
            // A pass that consumed nothing ends the body; what stands here must then be '[' or the
            // end of input.
            if (pos_ == before) {
                break;
            }
        }
    }
    // No header follows the last section, so it is stored here.
    if (in_section) {
        out.sections.push_back(ParsedSection{std::move(current),
                                             std::vector<Event>(scratch_.begin(), scratch_.end())});
    } else {
        out.front_matter = std::vector<Event>(scratch_.begin(), scratch_.end());
    }
    return {};
}

} // namespace

bool lossy_filter(const Event& event, std::string_view /*text*/) {
    switch (event.kind) {
    case EventKind::Comment:
    case EventKind::Newline:
    // Line ends inside a continued value go too, which leaves its parts side by side.
    case EventKind::Whitespace:
        return false;
    default:
        return true;
    }
}

std::expected<Events, Error> from_bytes(std::string_view input, const EventFilter& filter) {
    // Checked before copying, so that offsets and lengths within the input stay in the span range.
    if (input.size() > kSpanLimit) {
        return std::unexpected(Error(Error::InputTooLarge{input.size()}));
    }
    Events events;
    // The copy must be in place before the parser takes its view of it.
    events.backing.assign(input);
    Parser parser(events.backing, filter);
    auto ran = parser.run(events);
    if (!ran) {
        const Failure& failure = ran.error();
        std::string_view backing = events.backing;
        // For "a\nb ?" the failure point is 4, which gives line number 1 and the rest "?".
        auto lines = std::count(backing.begin(),
                                backing.begin() + static_cast<std::ptrdiff_t>(failure.point), '\n');
        return std::unexpected(Error(Error::Parse{static_cast<std::uint64_t>(lines), failure.node,
                                                  std::string(backing.substr(failure.point))}));
    }
    // Spans are offsets, so they stay valid when the backing string is moved.
    return events;
}

} // namespace zev::config::parse
