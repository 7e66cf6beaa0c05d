/*
 * Checks how a store turns a full or partial name into a reference. The lookup tries candidate
 * names in a fixed order; for each, a loose file hides a packed record, and names private to a
 * worktree are not looked for in packed-refs. Each test builds a small repository in a temporary
 * directory and compares the result, or the whole error chain, as one line of text. Further tests
 * cover linked worktrees, namespaces, reserved device names, Unicode forms, and files that are
 * broken, oversized or not regular.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <sys/stat.h>
#include <unistd.h>

#include "ref/errors.hpp"
#include "ref/store.hpp"
#include "support.hpp"
#include "support/temp_dir.hpp"

namespace zev::ref {
namespace {

using namespace testing; // the reference-store fixtures of support.hpp
using zev::testing::TempDir;

class Store : public ::testing::Test {
  protected:
    void SetUp() override { make_git_dir(git_dir); }

    // "name -> target" of a lookup, or "error: <one line>".
    std::string lookup(const RefStore& store, std::string_view name) {
        auto found = store.find(name);
        if (!found) {
            return "error: " + found.error().one_line();
        }
        return found->name + " " + target_text(*found);
    }
    // Builds a new store for each call, so no packed snapshot is carried over and a test may
    // rewrite packed-refs between lookups without caring about its modification time.
    std::string lookup(std::string_view name) { return lookup(RefStore(git_dir, {}), name); }

    // Must stay above git_dir, whose initializer uses it: members are initialized in the order of
    // their declaration.
    TempDir tree;
    std::string git_dir = tree / "repo.git";
};

TEST_F(Store, HeadIsSymbolicEvenWhenItsBranchIsMissing) {
    EXPECT_EQ(lookup("HEAD"), "HEAD -> refs/heads/main");
}

TEST_F(Store, PartialNamesTryTheirCandidatesInOrder) {
    put(git_dir, "packed-refs",
        kSortedHeader + record('1', "refs/heads/main") + record('2', "refs/remotes/origin/HEAD") +
            record('3', "refs/tags/main"));
    // refs/tags/ is tried before refs/heads/, so the tag wins for the bare name. The name
    // heads/main fits the branch once refs/ is put in front.
    EXPECT_EQ(lookup("main"), "refs/tags/main " + id40('3'));
    EXPECT_EQ(lookup("heads/main"), "refs/heads/main " + id40('1'));
    put(git_dir, "refs/heads/main", id40('4') + "\n");
    EXPECT_EQ(lookup("heads/main"), "refs/heads/main " + id40('4')) << "loose hides packed";
    // refs/remotes/<name>/HEAD is tried last, as a loose file only.
    EXPECT_EQ(lookup("origin"), "error: The ref partially named origin could not be found");
    put(git_dir, "refs/remotes/origin/HEAD", "ref: refs/remotes/origin/main\n");
    EXPECT_EQ(lookup("origin"), "refs/remotes/origin/HEAD -> refs/remotes/origin/main");
    // refs/HEAD would be the next candidate for this name; it must not replace the HEAD file at
    // the top.
    put(git_dir, "refs/HEAD", id40('5'));
    EXPECT_EQ(lookup("HEAD"), "HEAD -> refs/heads/main") << "the pseudo name comes first";
}

TEST_F(Store, MissingHeadAndInvalidNames) {
    ASSERT_EQ(::unlink((git_dir + "/HEAD").c_str()), 0);
    auto missing = RefStore(git_dir, {}).find("HEAD");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().one_line(), "The ref partially named HEAD could not be found");
    EXPECT_TRUE(missing.error().has_class(error::ErrorClass::not_found()));
    EXPECT_EQ(error::debug_string(missing.error().first().resolve()),
              "NotFound { name: \"HEAD\" }");
    // An invalid name gives an error of its own, so a caller can tell it from a valid name that
    // does not exist.
    EXPECT_EQ(lookup("a..b"), "error: The ref name or path is not a valid ref name: Reference "
                              "name cannot contain repeated dots");
}

TEST_F(Store, PathThroughAFileSkipsThatCandidateAndItsPackedRecord) {
    // With refs/heads/a as a file, refs/heads/a/b cannot exist below it. The lookup drops that
    // candidate along with its packed record, id 2, and goes on to refs/remotes/a/b.
    put(git_dir, "refs/heads/a", id40('1'));
    put(git_dir, "packed-refs",
        kSortedHeader + record('2', "refs/heads/a/b") + record('3', "refs/remotes/a/b"));
    EXPECT_EQ(lookup("a/b"), "refs/remotes/a/b " + id40('3'));
}

TEST_F(Store, PseudoAndWorktreeNamesAreNeverPacked) {
    // Both records are well formed and in byte order, so they are missed because of their names
    // and not because the search fails.
    put(git_dir, "packed-refs",
        kSortedHeader + record('1', "FETCH_HEAD") + record('2', "refs/worktree/x"));
    EXPECT_EQ(lookup("refs/worktree/x"),
              "error: The ref partially named refs/worktree/x could not be found");
    EXPECT_EQ(lookup("FETCH_HEAD"), "error: The ref partially named FETCH_HEAD could not be found");
}

TEST_F(Store, LinkedWorktreeReadsPerWorktreeNamesFromItsOwnDirectory) {
    std::string own = git_dir + "/worktrees/wt";
    put(own, "HEAD", "ref: refs/heads/wt\n");
    put(own, "refs/bisect/x", id40('1'));
    put(git_dir, "refs/bisect/x", id40('2'));
    put(git_dir, "refs/heads/x", id40('3'));
    put(own, "refs/heads/x", id40('9')); // not where branches live
    // The first directory is the worktree's own and the second the shared one. HEAD and
    // refs/bisect/ come from the first, branches from the second, so id 9 must not show up.
    RefStore store(own, git_dir, {});
    EXPECT_EQ(lookup(store, "HEAD"), "HEAD -> refs/heads/wt");
    EXPECT_EQ(lookup(store, "refs/bisect/x"), "refs/bisect/x " + id40('1'));
    EXPECT_EQ(lookup(store, "refs/heads/x"), "refs/heads/x " + id40('3'));
    // The prefixes main-worktree/ and worktrees/wt/ choose the directory regardless of which
    // worktree the store belongs to, and they stay part of the returned name.
    EXPECT_EQ(lookup(store, "main-worktree/HEAD"), "main-worktree/HEAD -> refs/heads/main");
    EXPECT_EQ(lookup(store, "main-worktree/refs/bisect/x"),
              "main-worktree/refs/bisect/x " + id40('2'));
    EXPECT_EQ(lookup(store, "worktrees/wt/HEAD"), "worktrees/wt/HEAD -> refs/heads/wt");
    EXPECT_EQ(lookup(store, "worktrees/wt/refs/bisect/x"),
              "worktrees/wt/refs/bisect/x " + id40('1'));
}

TEST_F(Store, ProtectWindowsRefusesDeviceNames) {
    put(git_dir, "refs/heads/console", id40('1'));
    RefStore store(git_dir, {});
    store.set_protect_windows(true);
    // The name is refused before the file is looked for; otherwise the missing file would be
    // reported as not found. An extension does not help, as con.txt shows, while console merely
    // begins with a reserved name and passes.
    EXPECT_EQ(
        lookup(store, "refs/heads/nul"),
        "error: Could not read reference, path=\"" + git_dir +
            "/refs/heads/nul\": I/O error (Other): Illegal use of reserved Windows device name in "
            "\"refs/heads/nul\"");
    EXPECT_TRUE(lookup(store, "refs/heads/con.txt").starts_with("error: Could not read"));
    EXPECT_EQ(lookup(store, "refs/heads/console"), "refs/heads/console " + id40('1'));
    store.set_protect_windows(false);
    EXPECT_EQ(lookup(store, "refs/heads/nul"),
              "error: The ref partially named refs/heads/nul could not be found");
}

TEST_F(Store, NamespaceIsAddedToFilesAndRemovedFromResults) {
    // The target stored in the file carries the namespace as well, so the prefix has to be removed
    // from symbolic targets and not just from names.
    put(git_dir, "refs/namespaces/n/HEAD", "ref: refs/namespaces/n/refs/heads/main\n");
    put(git_dir, "packed-refs", kSortedHeader + record('1', "refs/namespaces/n/refs/heads/main"));
    RefStore store(git_dir, {});
    store.set_namespace("refs/namespaces/n/");
    EXPECT_EQ(lookup(store, "HEAD"), "HEAD -> refs/heads/main");
    EXPECT_EQ(lookup(store, "main"), "refs/heads/main " + id40('1'));
}

TEST_F(Store, PrecomposedLookupKeepsTheCallersBytes) {
    const std::string composed = "refs/heads/caf\xc3\xa9";
    // This is a plain e followed by the combining acute accent U+0301; the name above uses the
    // single character U+00E9. They look the same but differ in bytes, so a bytewise lookup
    // misses.
    const std::string decomposed = "caf\x65\xcc\x81";
    put(git_dir, "packed-refs", kSortedHeader + record('1', composed));
    RefStore plain(git_dir, {});
    EXPECT_TRUE(lookup(plain, decomposed).starts_with("error: The ref partially named"));
    // The second option turns on composing: the search uses the composed name, which matches the
    // record, while the returned name keeps the decomposed bytes that were passed in.
    RefStore store(git_dir, RefStoreOptions{hash::HashKind::Sha1, true});
    EXPECT_EQ(lookup(store, decomposed), "refs/heads/" + decomposed + " " + id40('1'));
}

struct BadLoose {
    const char* label;
    std::string content;
    std::string error;
};

// Store supplies the repository and lookup(), WithParamInterface the table row; TestWithParam
// would bring in a second Test base.
class StoreBadLoose : public Store, public ::testing::WithParamInterface<BadLoose> {};

TEST_P(StoreBadLoose, NamesTheReference) {
    put(git_dir, "refs/heads/x", GetParam().content);
    EXPECT_EQ(lookup("x"),
              "error: The reference at refs/heads/x could not be decoded: " + GetParam().error);
}

// An empty file is a decoding error and not a missing reference. The target refs/heads/.invalid is
// what Git writes into HEAD of a reftable repository, so it gets a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, StoreBadLoose,
    ::testing::Values(
        BadLoose{"garbage", "garbage", "Reference content could not be parsed, input=\"garbage\""},
        BadLoose{"empty", "", "Reference content could not be parsed, input=\"\""},
        BadLoose{"reftable", "ref: refs/heads/.invalid\n",
                 "Could not decode reference, input=\"ref: refs/heads/.invalid\\n\": This "
                 "reference uses an unsupported storage backend, such as reftable"}),
    [](const ::testing::TestParamInfo<BadLoose>& param) { return std::string(param.param.label); });

struct LargeLoose {
    const char* label;
    std::string content;
    // May contain {path}, which the test replaces with the path of HEAD, since the temporary
    // directory is not known when the table is built.
    std::string lookup;
};

void PrintTo(const LargeLoose& c, std::ostream* os) {
    *os << c.label;
}

class StoreLargeLoose : public Store, public ::testing::WithParamInterface<LargeLoose> {};

// Only the first line of a loose file counts, so a file over the read bound
// decodes from what was read; one whose first line runs past the bound is
// refused.
TEST_P(StoreLargeLoose, DecodesTheFirstLineWithinTheBound) {
    const std::string head = git_dir + "/HEAD";
    put(git_dir, "HEAD", GetParam().content);
    put(git_dir, "refs/heads/x", GetParam().content);
    std::string expected = GetParam().lookup;
    // Each round replaces one {path}, which is 6 characters long, and searches again until none is
    // left.
    for (std::size_t at; (at = expected.find("{path}")) != std::string::npos;) {
        expected.replace(at, 6, head);
    }
    EXPECT_EQ(lookup("HEAD"), expected);
    // The iteration reads loose files the same way.
    std::string listed = "error";
    auto iter = RefStore(git_dir, {}).iter_prefixed("refs/heads/");
    ASSERT_TRUE(iter);
    while (auto item = iter->next()) {
        if (*item && (*item)->name == "refs/heads/x") {
            listed = "HEAD " + target_text(**item);
        }
    }
    // The listing reads refs/heads/x while the expected text names HEAD, so error texts would
    // differ in their paths. Every error is reduced to "error", which is also what listed keeps if
    // no good item with that name is seen.
    EXPECT_EQ(listed, expected.starts_with("error") ? "error" : expected);
}

const std::string kPastTheBound(70000, 'z');

// "ref: refs/heads/m" has 17 bytes, so 65536 - 17 more fill the bound exactly and are still
// accepted, even without a line end. In the last row 16 bytes plus 70000 give the 70016 named in
// the message. The first two rows are over the bound too but pass, because their first line ends
// early.
INSTANTIATE_TEST_SUITE_P(
    Table, StoreLargeLoose,
    ::testing::Values(
        LargeLoose{"SymbolicThenMore", "ref: refs/heads/main\n" + kPastTheBound,
                   "HEAD -> refs/heads/main"},
        LargeLoose{"IdThenMore", id40('7') + "\n" + kPastTheBound, "HEAD " + id40('7')},
        LargeLoose{"ExactlyAtTheBound", "ref: refs/heads/m" + std::string(65536 - 17, 'a'),
                   "HEAD -> refs/heads/m" + std::string(65536 - 17, 'a')},
        LargeLoose{"SymbolicPastTheBound", "ref: refs/heads/" + kPastTheBound,
                   "error: Could not read reference, path=\"{path}\": I/O error (Other): "
                   "Refusing to open files larger than 65536 bytes, \"{path}\" was 70016 "
                   "bytes large"}),
    [](const ::testing::TestParamInfo<LargeLoose>& param) {
        return std::string(param.param.label);
    });

TEST_F(Store, SpecialFilesFailFastInsteadOfBlocking) {
    ASSERT_EQ(::unlink((git_dir + "/HEAD").c_str()), 0);
    // A FIFO without a writer would block a plain open, and /dev/zero below never reaches its end,
    // so both must be recognised by file type before anything is read.
    ASSERT_EQ(::mkfifo((git_dir + "/HEAD").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (git_dir + "/refs/heads/zero").c_str()), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lookup("HEAD"), "error: Could not read reference, path=\"" + git_dir +
                                  "/HEAD\": I/O error (InvalidInput): Refusing to read \"" +
                                  git_dir + "/HEAD\" as it is not a regular file");
    EXPECT_TRUE(lookup("zero").starts_with("error: Could not read reference, path=\"" + git_dir +
                                           "/refs/heads/zero\""));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(Store, BrokenPackedRefsFailsTheLookup) {
    put(git_dir, "packed-refs", "# garbage\n");
    EXPECT_EQ(lookup("main"),
              "error: The header could not be parsed, even though first line started with '#'");
    put(git_dir, "refs/heads/main", id40('1'));
    EXPECT_EQ(lookup("main"),
              "error: The header could not be parsed, even though first line started with '#'")
        << "the snapshot is taken first";
}

TEST_F(Store, LooseHeadIsFoundWithoutReadingPackedRefs) {
    put(git_dir, "packed-refs", "# garbage\n");
    EXPECT_EQ(lookup("HEAD"), "HEAD -> refs/heads/main");
    RefStore store(git_dir, {});
    // The first lookup on this store finds the loose HEAD while packed-refs is broken. The same
    // store must then be able to load the repaired file, so nothing from the broken one may stick.
    ASSERT_TRUE(store.find("HEAD"));
    put(git_dir, "packed-refs", kSortedHeader + record('1', "refs/heads/main"));
    EXPECT_EQ(lookup(store, "main"), "refs/heads/main " + id40('1'));
    // Without a loose HEAD the other candidates, packed ones included, follow.
    ASSERT_EQ(::unlink((git_dir + "/HEAD").c_str()), 0);
    put(git_dir, "packed-refs", kSortedHeader + record('2', "refs/heads/HEAD"));
    EXPECT_EQ(lookup("HEAD"), "refs/heads/HEAD " + id40('2'));
}

} // namespace
} // namespace zev::ref
