/*
 * Checks the quick test of whether a packed-refs file may hold a reference under a prefix. Each
 * case writes its content, or no file, into a fresh directory and asks about refs/replace/. False
 * means the prefix is ruled out, which takes a missing file or a header with the word sorted;
 * without that header, or with a line that is no record, the expected answer is true even though
 * no such reference is there.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ref/packed_probe.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace zev::ref {
namespace {

using zev::testing::TempDir;
using zev::testing::write_file;

const std::string kId = "1111111111111111111111111111111111111111";
const std::string kSorted = "# pack-refs with: peeled fully-peeled sorted \n";

std::string record(const std::string& name) {
    return kId + " " + name + "\n";
}

// Many tags around the place where replacement references sort.
std::string many(bool with_replacement) {
    // The names must stay in byte order because the header says sorted: heads, remotes, replace,
    // tags.
    std::string text = kSorted + record("refs/heads/main") + record("refs/remotes/o/x");
    if (with_replacement) {
        text += record("refs/replace/" + kId) + "^" + kId + "\n";
    }
    for (int i = 0; i < 20000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "refs/tags/t%06d", i);
        text += record(name) + "^" + kId + "\n";
    }
    return text;
}

struct ProbeCase {
    const char* name;
    // None: no file at all.
    std::optional<std::string> content;
    // True also covers files that leave the question open, such as an unsorted or an empty one.
    bool may_hold;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name instead of the raw
// bytes of the struct.
void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.name;
}

class PackedProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(PackedProbe, AnswersWithoutReadingEverything) {
    const ProbeCase& c = GetParam();
    TempDir tree;
    std::string path = tree / "packed-refs";
    if (c.content) {
        write_file(path, *c.content);
    }
    EXPECT_EQ(packed_refs_may_hold(path, "refs/replace/"), c.may_hold);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackedProbe,
    ::testing::Values(
        ProbeCase{"NoFile", std::nullopt, false},
        ProbeCase{"SortedWithout", kSorted + record("refs/heads/main") + record("refs/tags/v1"),
                  false},
        ProbeCase{"SortedOnlyBefore", kSorted + record("refs/heads/main"), false},
        ProbeCase{"SortedOnlyAfter", kSorted + record("refs/tags/v1"), false},
        ProbeCase{"SortedHeaderOnly", kSorted, false},
        ProbeCase{"SortedFirst", kSorted + record("refs/replace/" + kId) + record("refs/tags/a"),
                  true},
        ProbeCase{"SortedLast", kSorted + record("refs/heads/a") + record("refs/replace/" + kId),
                  true},
        ProbeCase{"SortedLastWithoutNewline",
                  kSorted + record("refs/heads/a") + kId + " refs/replace/" + kId, true},
        ProbeCase{"PeeledLinesAround",
                  kSorted + record("refs/heads/a") + "^" + kId + "\n" +
                      record("refs/replace/" + kId) + "^" + kId + "\n" + record("refs/tags/b"),
                  true},
        ProbeCase{"ManyWithout", many(false), false}, ProbeCase{"ManyWith", many(true), true},
        ProbeCase{"Unsorted", "# pack-refs with: peeled \n" + record("refs/heads/main"), true},
        ProbeCase{"NoHeader", record("refs/heads/main"), true}, ProbeCase{"Empty", "", true},
        ProbeCase{"LineWithoutBlank", kSorted + "garbage\n", true}),
    [](const ::testing::TestParamInfo<ProbeCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace zev::ref
