// Edited files written back as text must mean to git what they mean here.
#include <gtest/gtest.h>

#include "config/file/file.hpp"
#include "sandbox.hpp"
#include "support/config_listing.hpp"

namespace zev::config::testing {
namespace {

using zev::testing::list_z;
using zev::testing::write_text;

// The default metadata given here is what the tests pass on to new sections through shared_meta.
File parse_file(std::string_view text) {
    auto parsed = parse::from_bytes(text);
    EXPECT_TRUE(parsed.has_value());
    return File::from_events(std::move(*parsed), std::make_shared<const file::Metadata>());
}

// Has git itself list the text. With -z a record is the key, a newline, the value and a null byte;
// a key without a value has no newline. The text goes into the failure message, since a wrong
// quote or line end in it is the likely cause of a refusal.
std::string git_list(const GitSandbox& sandbox, const std::string& text) {
    auto path = sandbox.dir().write("edited.cfg", text);
    RunResult result = sandbox.git({"config", "--file", path, "--list", "-z"});
    EXPECT_EQ(result.exit_code, 0) << result.err << "\n--- text:\n" << text;
    return result.out;
}

// Values that would change if written as they stand: border spaces, comment signs, quotes, line
// breaks, and bytes that are not UTF-8. Being C strings they hold no null byte, which is also what
// ends a record.
const char* const kValues[] = {
    "plain",       " leading",  "trailing ",         "\ttab-led",    "a#b",          "a;b",
    "say \"hi\"",  "tab\there", "line\nbreak",       "back\\slash",  "cr\rinside",   "trailing\r",
    "two  spaces", "",          "\"quoted\"",        "ends with \\", "caf\xe9 \xff", "#",
    "a = b",       "[section]", "multi\n\nline\t\t",
};

TEST(GitEdit, PushedValuesReadTheSameInGit) {
    GitSandbox sandbox;
    File file = parse_file("[core]\n\tbare = false\n");
    auto core = file.section_mut_or_create_new("core", std::nullopt);
    ASSERT_TRUE(core.has_value());
    // The null byte is added as a char, because one inside a literal would cut the string short.
    std::string expected = std::string("core.bare\nfalse") + '\0';
    int index = 0;
    for (std::string_view value : kValues) {
        std::string key = "key" + std::to_string(index++);
        ASSERT_TRUE(core->push(key, value).has_value());
        // The second value, " leading", gives the record "core.key1\n leading" with the space
        // kept.
        expected += "core." + key + "\n" + std::string(value) + '\0';
    }
    ASSERT_TRUE(core->push("Flag", std::nullopt).has_value());
    // Key names are listed in lower case, and with no newline after the name, as there is no
    // value.
    expected += std::string("core.flag") + '\0';
    ASSERT_TRUE(core->push("commented", "v", "from TERM").has_value());
    expected += std::string("core.commented\nv") + '\0';
    ASSERT_TRUE(core->push("bare-commented", std::nullopt, "\nleading newline").has_value());
    expected += std::string("core.bare-commented") + '\0';

    std::string text = write_text(file);
    EXPECT_EQ(git_list(sandbox, text), expected);
    // And the text reads back the same here.
    EXPECT_EQ(list_z(parse_file(text)), expected);
}

TEST(GitEdit, NewSectionsWithSubsectionsReadTheSameInGit) {
    GitSandbox sandbox;
    // The text ends without a newline, so the first added header must start a line of its own or
    // it would run on after "x = 1".
    File file = parse_file("[remote \"origin\"]\n\turl = /srv/a.git\n[a]\nx = 1");
    std::string expected = std::string("remote.origin.url\n/srv/a.git") + '\0' + "a.x\n1" + '\0';
    const char* const subsections[] = {"plain",      "with space", "q\"uote", "back\\slash",
                                       "Mixed.Case", "",           "cr\rin",  "caf\xe9"};
    for (std::string_view subsection : subsections) {
        auto section = file.new_section("Branch", std::string(subsection), file.shared_meta());
        ASSERT_TRUE(section.has_value());
        ASSERT_TRUE(section->push("merge", "refs/heads/x").has_value());
        // The section name is listed in lower case but the subsection as given:
        // "branch.Mixed.Case.merge", and "branch..merge" for the empty one.
        expected += "branch." + std::string(subsection) + ".merge\nrefs/heads/x" + '\0';
    }
    // Finds the parsed section, so the push lands inside the text and not at its end.
    auto reused = file.section_mut_or_create_new("remote", "origin");
    ASSERT_TRUE(reused.has_value());
    ASSERT_TRUE(reused->push("fetch", "+refs/heads/*:refs/remotes/origin/*").has_value());
    auto plain = file.section_mut_or_create_new("fresh", std::nullopt);
    ASSERT_TRUE(plain.has_value());
    ASSERT_TRUE(plain->push("k", "v").has_value());

    std::string text = write_text(file);
    std::string listed = git_list(sandbox, text);
    // The pushed fetch line belongs to the origin section, which stands first.
    std::string with_fetch = std::string("remote.origin.url\n/srv/a.git") + '\0' +
                             "remote.origin.fetch\n+refs/heads/*:refs/remotes/origin/*" + '\0' +
                             expected.substr(expected.find("a.x")) + "fresh.k\nv" + '\0';
    // The records were gathered in the order of the pushes; cutting them at "a.x" lets the fetch
    // record move up behind the url.
    EXPECT_EQ(listed, with_fetch);
    EXPECT_EQ(list_z(parse_file(text)), with_fetch);
}

TEST(GitEdit, CrlfFileKeepsItsLineEnds) {
    GitSandbox sandbox;
    File file = parse_file("[a]\r\n\tx = 1\r\n");
    auto section = file.new_section("b", std::nullopt, file.shared_meta());
    ASSERT_TRUE(section.has_value());
    ASSERT_TRUE(section->push("y", "2").has_value());
    std::string text = write_text(file);
    // The added header and key take CRLF from the file. In the listing below the carriage return
    // is not part of either value.
    EXPECT_EQ(text, "[a]\r\n\tx = 1\r\n[b]\r\n\ty = 2\r\n");
    EXPECT_EQ(git_list(sandbox, text), std::string("a.x\n1") + '\0' + "b.y\n2" + '\0');
}

} // namespace
} // namespace zev::config::testing
