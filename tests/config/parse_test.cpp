/*
 * Feeds configuration text to from_bytes and compares events, section headers and failures with
 * exact expectations. The text of an event is resolved against the backing kept in Events, and
 * seen turns events into plain kind and text pairs for comparison. Failures are checked twice,
 * once as node, line and rest and once as the message a user reads. The Body tests read values
 * back out of parsed section events.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "config/parse/body.hpp"
#include "config/parse/from_bytes.hpp"
#include "error/error_object.hpp"
#include "support/print_fields.hpp"

namespace zev::config::parse {
namespace {

// An event as kind and text, for compact expectations.
struct Seen {
    EventKind kind;
    std::string text;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// GoogleTest finds this overload through the argument's namespace. PrintToString escapes the text,
// so a newline event stays readable in a failure message.
void PrintTo(const Seen& seen, std::ostream* os) {
    *os << event_kind_name(seen.kind) << "(" << ::testing::PrintToString(seen.text) << ")";
}

// Copies each text out, so the result does not depend on the backing afterwards. The backing must
// be the one the events were parsed with, since their positions mean nothing in another text.
std::vector<Seen> seen(std::span<const Event> events, std::string_view backing) {
    std::vector<Seen> out;
    for (const Event& event : events) {
        out.push_back({event.kind, std::string(event.text(backing))});
    }
    return out;
}

// A failed parse is recorded without ending the test, and the caller then gets Events without
// sections, so there is nothing to index.
Events parse_ok(std::string_view text) {
    auto parsed = from_bytes(text);
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : error::display_string(parsed.error()));
    return parsed ? std::move(*parsed) : Events{};
}

// When the text parses after all, the failure is recorded and a default Parse is returned. An
// error of another kind makes std::get throw, which also fails the test.
Error::Parse parse_fails(std::string_view text) {
    auto parsed = from_bytes(text);
    EXPECT_FALSE(parsed.has_value()) << "parsed: " << ::testing::PrintToString(text);
    if (parsed) {
        return {};
    }
    return std::get<Error::Parse>(parsed.error().kind());
}

using K = EventKind;

TEST(Parse, EmptyInputAndLoneByteOrderMarkGiveNothing) {
    for (std::string_view text : {std::string_view(""), std::string_view("\xEF\xBB\xBF")}) {
        Events events = parse_ok(text);
        EXPECT_TRUE(events.front_matter.empty());
        EXPECT_TRUE(events.sections.empty());
    }
}

TEST(Parse, SpansCountTheByteOrderMark) {
    Events events = parse_ok("\xEF\xBB\xBF[a]\nx = 1\n");
    ASSERT_EQ(events.sections.size(), 1u);
    // The mark fills offsets 0 to 2 and the bracket 3, so the one-byte name starts at 4. Positions
    // refer to the input as given, not to the text after the mark.
    EXPECT_EQ(events.sections[0].header.name, (Span{4, 1}));
}

TEST(Parse, KeyLineEvents) {
    Events events = parse_ok("[core]\n\tbare = false\n");
    ASSERT_EQ(events.sections.size(), 1u);
    EXPECT_EQ(events.sections[0].header.name_text(events.backing), "core");
    // The line end after the header is the first event of the section body, not part of the
    // header.
    EXPECT_EQ(seen(events.sections[0].events, events.backing),
              (std::vector<Seen>{{K::Newline, "\n"},
                                 {K::Whitespace, "\t"},
                                 {K::SectionValueName, "bare"},
                                 {K::Whitespace, " "},
                                 {K::KeyValueSeparator, "="},
                                 {K::Whitespace, " "},
                                 {K::Value, "false"},
                                 {K::Newline, "\n"}}));
}

TEST(Parse, ValueWithTrailingCommentEvents) {
    Events events = parse_ok("[a]\n\tkey = value ; note\n");
    EXPECT_EQ(seen(events.sections[0].events, events.backing),
              (std::vector<Seen>{{K::Newline, "\n"},
                                 {K::Whitespace, "\t"},
                                 {K::SectionValueName, "key"},
                                 {K::Whitespace, " "},
                                 {K::KeyValueSeparator, "="},
                                 {K::Whitespace, " "},
                                 {K::Value, "value"},
                                 {K::Whitespace, " "},
                                 {K::Comment, " note"},
                                 {K::Newline, "\n"}}));
    // The event's text leaves out the comment character, which is kept apart, so both `;` and `#`
    // comments can be reproduced.
    EXPECT_EQ(events.sections[0].events[8].comment_tag, ';');
}

TEST(Parse, LegacyDottedHeaders) {
    // In the dotted form the first dot separates, so "a.b.c" is section "a" with subsection "b.c".
    // Either side may be empty.
    Events events = parse_ok("[Section.SubSection]\n[a.b.c]\n[.x]\n[x.]\n");
    ASSERT_EQ(events.sections.size(), 4u);
    const auto& first = events.sections[0].header;
    EXPECT_EQ(first.name_text(events.backing), "Section");
    EXPECT_EQ(span_text(events.backing, *first.separator), ".");
    EXPECT_EQ(span_text(events.backing, *first.subsection_raw()), "SubSection");
    // The raw span keeps the spelling of the input, while the text of a dotted subsection is
    // lowered, as git compares this old form without regard to case.
    EXPECT_EQ(first.subsection_text(events.backing), "subsection");
    EXPECT_EQ(events.sections[1].header.name_text(events.backing), "a");
    EXPECT_EQ(events.sections[1].header.subsection_text(events.backing), "b.c");
    EXPECT_EQ(events.sections[2].header.name_text(events.backing), "");
    EXPECT_EQ(events.sections[2].header.subsection_text(events.backing), "x");
    EXPECT_EQ(events.sections[3].header.subsection_text(events.backing), "");
}

TEST(Parse, QuotedSubsections) {
    Events events = parse_ok("[a \"b\\\"c\"]\n[a \"plain\"]\n[a.b \"c\"]\n[ \"lead\"]\n");
    ASSERT_EQ(events.sections.size(), 4u);
    const auto& escaped = events.sections[0].header;
    // Dropping the backslash gives bytes that do not occur in the input, so this subsection is
    // owned. One without escapes stays a Span.
    ASSERT_TRUE(std::holds_alternative<section::OwnedSubsection>(escaped.subsection));
    EXPECT_EQ(escaped.subsection_text(events.backing), "b\"c");
    EXPECT_TRUE(std::holds_alternative<Span>(events.sections[1].header.subsection));
    // When a quoted subsection follows, a dot before it does not split and stays in the name.
    EXPECT_EQ(events.sections[2].header.name_text(events.backing), "a.b");
    EXPECT_EQ(events.sections[2].header.subsection_text(events.backing), "c");
    EXPECT_EQ(events.sections[3].header.name_text(events.backing), "");
    EXPECT_EQ(events.sections[3].header.subsection_text(events.backing), "lead");
}

struct Failing {
    std::string_view text;
    ParseNode node;
    // Counted from zero: an error in the first line has 0 here, while the displayed message adds
    // one.
    std::uint64_t line;
    // Runs from the failing token to the end of the input, later lines included. For a bad value
    // it starts right after the separator, so the space before the value is part of it.
    std::string_view rest;
};

void PrintTo(const Failing& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.text, std::string(parse_node_word(c.node)), c.line, c.rest);
}

class ParseFailure : public ::testing::TestWithParam<Failing> {};

TEST_P(ParseFailure, ReportsNodeLineAndRest) {
    Error::Parse failure = parse_fails(GetParam().text);
    EXPECT_EQ(failure.last_attempted_parser, GetParam().node);
    EXPECT_EQ(failure.line_number, GetParam().line);
    EXPECT_EQ(failure.parsed_until, GetParam().rest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFailure,
    ::testing::Values(Failing{"[core ]\n", ParseNode::SectionHeader, 0, "[core ]\n"},
                      Failing{"[]\n", ParseNode::SectionHeader, 0, "[]\n"},
                      Failing{"[a \"b\" ]", ParseNode::SectionHeader, 0, "[a \"b\" ]"},
                      Failing{"[a]\n[core ]\n", ParseNode::Name, 1, "[core ]\n"},
                      Failing{"[a]\n[]\n", ParseNode::Name, 1, "[]\n"},
                      Failing{"[a]\nkey # c\n", ParseNode::Value, 1, "# c\n"},
                      Failing{"[a]\nx = a\\qb\n", ParseNode::Value, 1, " a\\qb\n"},
                      Failing{"[a]\nx = \"open\n", ParseNode::Value, 1, " \"open\n"},
                      Failing{"[a]\nx = \"open", ParseNode::Value, 1, " \"open"},
                      Failing{"[a]\n\rx = 1\n", ParseNode::Name, 1, "\rx = 1\n"},
                      Failing{"1x\n", ParseNode::SectionHeader, 0, "1x\n"},
                      Failing{"[a]\nx = 1\ny = \"z\n", ParseNode::Value, 2, " \"z\n"}));

struct FailureText {
    const char* name;
    // A std::string because some inputs are put together at run time, and one contains a NUL byte
    // that would end a plain literal.
    std::string input;
    std::string text;
};

void PrintTo(const FailureText& c, std::ostream* os) {
    *os << c.name;
}

class ParseFailureText : public ::testing::TestWithParam<FailureText> {};

// The rest of the failing line only, escaped, cut after ten characters.
TEST_P(ParseFailureText, ShowsLineNodeAndTheRestOfTheLine) {
    auto parsed = from_bytes(GetParam().input);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(error::display_string(parsed.error()), GetParam().text);
}

// The failing token is in the third line, which the parser counts as 2 and the message shows as 3.
const std::string kOnName = "Got an unexpected token on line 3 while trying to parse a name: ";
const std::string kOnHeader =
    "Got an unexpected token on line 1 while trying to parse a section header: ";

// The first case leaves 25 bytes from the failing bracket on; 10 are shown and 15 counted as
// omitted. The limit applies before escaping: the terminal escape case has 8 characters that
// become 11 when written out, and it is still shown whole. The megabyte case has 1048576 + 1 bytes
// before its line end, less 10 shown, which gives 1048567.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseFailureText,
    ::testing::Values(
        FailureText{"LongLineIsCut", "[a]\nx = 1\n[b c]abcdefghijklmnopqrst",
                    kOnName + "'[b c]abcde' ... (15 bytes omitted)"},
        FailureText{"ShortRestIsWhole", "[core ]", kOnHeader + "'[core ]'"},
        FailureText{"LaterLinesAreNotShown", "[core ]\n[a]\nx = 1\n", kOnHeader + "'[core ]'"},
        FailureText{"CarriageReturnIsEscaped", "[core ]\r\n", kOnHeader + "'[core ]\\r'"},
        FailureText{"InvalidBytesAreEscaped", "[a\xff]", kOnHeader + "'[a\\xff]'"},
        FailureText{"TerminalEscapeIsEscaped", "[a\x1b[31m]", kOnHeader + "'[a\\x1b[31m]'"},
        FailureText{"DeleteAndNulAreEscaped", std::string("[a\x7f\0]", 5),
                    kOnHeader + "'[a\\x7f\\0]'"},
        FailureText{"C1ControlIsEscaped", "[a\xc2\x9b]", kOnHeader + "'[a\\u{9b}]'"},
        FailureText{"QuoteAndBackslashAreEscaped", "['\\]", kOnHeader + "'[\\'\\\\]'"},
        FailureText{"MultiByteCharactersCountOnce",
                    "[\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9]",
                    kOnHeader + "'[\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9]'"},
        // Three two-byte characters and the bracket are left out.
        FailureText{"OmittedTextIsCountedInBytes",
                    "[\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                    "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9]",
                    kOnHeader + "'[\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                                "\xc3\xa9' ... (7 bytes omitted)"},
        FailureText{"MegabyteLineIsCut", "[" + std::string(1 << 20, 'x') + "\n[b]\n",
                    kOnHeader + "'[xxxxxxxxx' ... (1048567 bytes omitted)"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Parse, KeysWithoutSeparator) {
    for (std::string_view text : {"[a]\nkey\n", "[a]\nkey\r\n", "[a]\nkey", "[a]\nkey  \n"}) {
        Events events = parse_ok(text);
        auto all = seen(events.sections[0].events, events.backing);
        auto name = std::find(all.begin(), all.end(), Seen{K::SectionValueName, "key"});
        ASSERT_NE(name, all.end()) << text;
        // The search starts at the name, so the Value found belongs to this key. It exists even
        // without a separator, with empty text.
        auto value =
            std::find_if(name, all.end(), [](const Seen& s) { return s.kind == K::Value; });
        ASSERT_NE(value, all.end());
        EXPECT_EQ(value->text, "");
        EXPECT_EQ(std::count_if(all.begin(), all.end(),
                                [](const Seen& s) { return s.kind == K::KeyValueSeparator; }),
                  0);
    }
    // With a separator and nothing behind it the Value is empty as well, so the KeyValueSeparator
    // event is what tells `key =` from `key`.
    Events empty = parse_ok("[a]\nkey =\n");
    EXPECT_EQ(seen(empty.sections[0].events, empty.backing),
              (std::vector<Seen>{{K::Newline, "\n"},
                                 {K::SectionValueName, "key"},
                                 {K::Whitespace, " "},
                                 {K::KeyValueSeparator, "="},
                                 {K::Value, ""},
                                 {K::Newline, "\n"}}));
}

TEST(Parse, ContinuationParts) {
    // The backslash appears in no event. White space at the start of the continued line belongs to
    // the value once the value has begun, so the last part is "  y".
    Events events = parse_ok("[a]\na = x\\\n  y\n");
    EXPECT_EQ(seen(events.sections[0].events, events.backing),
              (std::vector<Seen>{{K::Newline, "\n"},
                                 {K::SectionValueName, "a"},
                                 {K::Whitespace, " "},
                                 {K::KeyValueSeparator, "="},
                                 {K::Whitespace, " "},
                                 {K::ValueNotDone, "x"},
                                 {K::Newline, "\n"},
                                 {K::ValueDone, "  y"},
                                 {K::Newline, "\n"}}));
    // Here the value has not begun before the line break, so the indentation of the next line
    // becomes a Whitespace event and the value is just "y".
    Events leading = parse_ok("[a]\na = \\\n  y\n");
    EXPECT_EQ(seen(leading.sections[0].events, leading.backing),
              (std::vector<Seen>{{K::Newline, "\n"},
                                 {K::SectionValueName, "a"},
                                 {K::Whitespace, " "},
                                 {K::KeyValueSeparator, "="},
                                 {K::Whitespace, " "},
                                 {K::ValueNotDone, ""},
                                 {K::Newline, "\n"},
                                 {K::Whitespace, "  "},
                                 {K::ValueDone, "y"},
                                 {K::Newline, "\n"}}));
    // After a backslash, "\r\n" is one line end. Were the carriage return left in the value, the
    // joined result would not be "xy".
    Events crlf = parse_ok("[a]\r\na = x\\\r\ny\r\n");
    auto crlf_seen = seen(crlf.sections[0].events, crlf.backing);
    EXPECT_NE(std::find(crlf_seen.begin(), crlf_seen.end(), Seen{K::Newline, "\r\n"}),
              crlf_seen.end());
    EXPECT_EQ(section::Body::value_implicit(crlf.sections[0].events, crlf.backing, "a").value,
              "xy");
}

TEST(Parse, BackslashAtEndOfInput) {
    Events events = parse_ok("[a]\nx = v\\");
    auto all = seen(events.sections[0].events, events.backing);
    ASSERT_GE(all.size(), 2u);
    // The end of the input closes the continuation with an empty ValueDone, so a reader that meets
    // ValueNotDone still finds its closing part.
    EXPECT_EQ(all[all.size() - 2], (Seen{K::ValueNotDone, "v"}));
    EXPECT_EQ(all.back(), (Seen{K::ValueDone, ""}));
    // Inside quotes the end of the input is an error even after a backslash. The check sits in
    // parse_fails, so its result is not needed.
    parse_fails("[a]\nx = \"v\\");
}

TEST(Parse, FrontMatterKeepsKeyLinesBeforeTheFirstHeader) {
    // Key lines before the first header produce the usual events, but they open no section, so the
    // section count stays 1.
    Events events = parse_ok("# top\nk = v\n[a]\n");
    EXPECT_EQ(seen(events.front_matter, events.backing),
              (std::vector<Seen>{{K::Comment, " top"},
                                 {K::Newline, "\n"},
                                 {K::SectionValueName, "k"},
                                 {K::Whitespace, " "},
                                 {K::KeyValueSeparator, "="},
                                 {K::Whitespace, " "},
                                 {K::Value, "v"},
                                 {K::Newline, "\n"}}));
    EXPECT_EQ(events.sections.size(), 1u);
}

TEST(Parse, CommentsLeaveCarriageReturnToTheLineEnd) {
    // A carriage return belongs to the line end only when a newline follows. The last one stands
    // alone and stays in the comment.
    Events events = parse_ok("# a\r\n;b\r");
    EXPECT_EQ(seen(events.front_matter, events.backing),
              (std::vector<Seen>{{K::Comment, " a"}, {K::Newline, "\r\n"}, {K::Comment, "b\r"}}));
}

TEST(Parse, LossyFilterKeepsOnlyStructure) {
    // The filter drops comments, line ends and white space between tokens. Separators must
    // survive, since without them `bare` and `bare =` would look alike. Spaces inside value parts
    // survive too, as in "v " and " w".
    auto parsed = from_bytes("# c\n[a] ; x\n\tk = v \\\n w\n\tbare\n", lossy_filter);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(parsed->front_matter.empty());
    EXPECT_EQ(seen(parsed->sections[0].events, parsed->backing),
              (std::vector<Seen>{{K::SectionValueName, "k"},
                                 {K::KeyValueSeparator, "="},
                                 {K::ValueNotDone, "v "},
                                 {K::ValueDone, " w"},
                                 {K::SectionValueName, "bare"},
                                 {K::Value, ""}}));
}

TEST(Parse, OtherByteOrderMarksAreSkipped) {
    // The lengths are given because a view built from a plain literal would stop at the first zero
    // byte. One four-byte mark begins with the bytes of a two-byte one, so the longer must be
    // recognised, or its zero bytes would be left in front of the header.
    for (std::string_view mark :
         {std::string_view("\xFF\xFE", 2), std::string_view("\xFE\xFF", 2),
          std::string_view("\x00\x00\xFE\xFF", 4), std::string_view("\xFF\xFE\x00\x00", 4),
          std::string_view("\x2B\x2F\x76\x38", 4)}) {
        std::string text = std::string(mark) + "[a]\nx = 1\n";
        Events events = parse_ok(text);
        ASSERT_EQ(events.sections.size(), 1u);
        EXPECT_EQ(events.sections[0].header.name.offset, mark.size() + 1);
    }
}

TEST(Body, LastOccurrenceWinsAndAllValuesInOrder) {
    Events events = parse_ok("[a]\nX = 1\nx = 2\nother = 3\n");
    const auto& body = events.sections[0].events;
    // Key names match in any case, so X and x are two occurrences of one key: the single lookup
    // takes the later, and values returns both in file order.
    EXPECT_EQ(section::Body::value_implicit(body, events.backing, "x").value, "2");
    EXPECT_EQ(section::Body::values(body, events.backing, "X"),
              (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(section::Body::value_implicit(body, events.backing, "missing").absent());
}

TEST(Body, KeyWithoutSeparatorIsPresentWithoutValue) {
    Events events = parse_ok("[a]\nx = 1\nx\ny = a \\\n  b\n");
    const auto& body = events.sections[0].events;
    // A key is absent, present without a value, or present with one. The last x decides, so the
    // earlier 1 is not reported, while values lists the bare key as an empty string.
    EXPECT_TRUE(section::Body::value_implicit(body, events.backing, "x").without_value());
    EXPECT_EQ(section::Body::values(body, events.backing, "x"),
              (std::vector<std::string>{"1", ""}));
    // The first part is "a " and the second "  b", which makes three spaces in the joined value.
    EXPECT_EQ(section::Body::value_implicit(body, events.backing, "y").value, "a   b");
}

TEST(Parse, InputTooLargeText) {
    // The error is built directly, because reaching it by parsing would take an input of 2^32
    // bytes, one more than the limit.
    Error error(Error::InputTooLarge{4294967296});
    EXPECT_EQ(error::display_string(error),
              "Configuration input is 4294967296 bytes large, but at most 4294967295 bytes are "
              "supported");
    EXPECT_EQ(error::debug_string(error), "Error { kind: InputTooLarge { actual: 4294967296 } }");
}

} // namespace
} // namespace zev::config::parse
