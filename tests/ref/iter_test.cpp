/*
 * Checks iteration over references, and the collection of replace pairs, on small Git directories
 * written by hand. A test puts loose files and packed-refs in place, opens a store on them and
 * compares the whole result, so content, order and errors are checked together. The listing helper
 * flattens an iteration into lines for this, with errors as entries of their own. Expected ids
 * repeat one digit, which shows at a glance which file an entry came from.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "ref/overlay_iter.hpp"
#include "ref/store.hpp"
#include "support.hpp"
#include "support/temp_dir.hpp"

namespace zev::ref {
namespace {

using namespace testing; // the reference-store fixtures of support.hpp
using zev::testing::TempDir;

// "name target" per entry, "error: ..." per error.
std::vector<std::string> listing(const RefStore& store, std::string_view prefix) {
    auto iter = store.iter_prefixed(prefix);
    // Not fatal, since an ASSERT cannot be used in a function that returns a value; the check
    // below leaves before the iterator is used.
    EXPECT_TRUE(iter) << iter.error().report();
    std::vector<std::string> out;
    if (!iter) {
        return out;
    }
    // Two layers: an empty item ends the iteration, while an item holding an error is just one
    // more entry and the loop goes on.
    while (auto item = iter->next()) {
        out.push_back(*item ? (*item)->name + " " + target_text(**item)
                            : "error: " + item->error().one_line());
    }
    return out;
}

using Lines = std::vector<std::string>;

class Iteration : public ::testing::Test {
  protected:
    void SetUp() override { make_git_dir(git_dir); }

    TempDir tree;
    // Initialized from tree, so it has to stay below it.
    std::string git_dir = tree / "repo.git";
};

// Names sort by bytes over the full name: '-' (2d), '.' (2e), '/' (2f), '0' (30). The directory
// "a" therefore belongs between "a.b" and "a0"; sorted by its bare name it would come first.
TEST_F(Iteration, DirectoriesSortWhereTheirNamesFall) {
    put(git_dir, "refs/heads/a-b", id40('1'));
    put(git_dir, "refs/heads/a.b", id40('2'));
    put(git_dir, "refs/heads/a0", id40('3'));
    put(git_dir, "refs/heads/a/b", id40('4'));
    EXPECT_EQ(listing(RefStore(git_dir, {}), "refs/heads/"),
              (Lines{"refs/heads/a-b " + id40('1'), "refs/heads/a.b " + id40('2'),
                     "refs/heads/a/b " + id40('4'), "refs/heads/a0 " + id40('3')}));
}

// "c" exists in both places and is listed once, with the loose id. The "^" line gives the peeled
// id of the tag before it and makes no entry.
TEST_F(Iteration, LooseHidesPackedAndBothInterleave) {
    put(git_dir, "packed-refs",
        kSortedHeader + record('1', "refs/heads/a") + record('2', "refs/heads/c") +
            record('3', "refs/tags/t") + "^" + id40('4') + "\n");
    put(git_dir, "refs/heads/b", id40('5'));
    put(git_dir, "refs/heads/c", id40('6'));
    RefStore store(git_dir, {});
    EXPECT_EQ(listing(store, "refs/"),
              (Lines{"refs/heads/a " + id40('1'), "refs/heads/b " + id40('5'),
                     "refs/heads/c " + id40('6'), "refs/tags/t " + id40('3')}));
    EXPECT_EQ(listing(store, ""), listing(store, "refs/")) << "the empty prefix lists refs/";
}

// The prefix may end in the middle of a component. "refs/heads/ma" then matches against the full
// name, so the directory "mad" has to be entered for "mad/x", and packed records are filtered in
// the same way.
TEST_F(Iteration, NamePrefixKeepsMatchingNamesOnly) {
    put(git_dir, "refs/heads/main", id40('1'));
    put(git_dir, "refs/heads/mad/x", id40('2'));
    put(git_dir, "refs/heads/other", id40('3'));
    put(git_dir, "packed-refs", kSortedHeader + record('4', "refs/heads/map"));
    EXPECT_EQ(listing(RefStore(git_dir, {}), "refs/heads/ma"),
              (Lines{"refs/heads/mad/x " + id40('2'), "refs/heads/main " + id40('1'),
                     "refs/heads/map " + id40('4')}));
}

TEST_F(Iteration, LinksLockFilesAndInvalidNamesAreSkipped) {
    put(git_dir, "refs/heads/a", id40('1'));
    put(git_dir, "refs/heads/x.lock", id40('2'));
    put(git_dir, "refs/heads/dir/b", id40('3'));
    put(git_dir, "refs/heads/bad..name", id40('4'));
    // One link to a file and one to a directory: "dir/b" must appear once, not again as
    // "linkdir/b".
    ASSERT_EQ(::symlink("a", (git_dir + "/refs/heads/link").c_str()), 0);
    ASSERT_EQ(::symlink("dir", (git_dir + "/refs/heads/linkdir").c_str()), 0);
    EXPECT_EQ(listing(RefStore(git_dir, {}), "refs/heads/"),
              (Lines{"refs/heads/a " + id40('1'), "refs/heads/dir/b " + id40('3')}));
}

TEST_F(Iteration, BadFilesAreYieldedAsErrorsAndTheWalkGoesOn) {
    put(git_dir, "refs/heads/a", "garbage");
    put(git_dir, "refs/heads/b", id40('1'));
    // Nothing ever writes to this FIFO, so a blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo((git_dir + "/refs/heads/c").c_str(), 0600), 0);
    put(git_dir, "refs/heads/d", id40('2'));
    // A FIFO is not listed as a regular file, so it never is opened.
    EXPECT_EQ(listing(RefStore(git_dir, {}), "refs/heads/"),
              (Lines{"error: The reference at refs/heads/a could not be decoded: Reference "
                     "content could not be parsed, input=\"garbage\"",
                     "refs/heads/b " + id40('1'), "refs/heads/d " + id40('2')}));
}

// "both" exists in both directories and the worktree's own file wins, while "shared" comes from
// the common directory. refs/bisect belongs to each worktree, so the common directory's "y" is
// left out.
TEST_F(Iteration, WorktreeOverlayAndPerWorktreeNames) {
    std::string own = git_dir + "/worktrees/wt";
    put(own, "HEAD", "ref: refs/heads/wt\n");
    put(own, "refs/bisect/x", id40('1'));
    put(git_dir, "refs/bisect/y", id40('2'));
    put(git_dir, "refs/heads/both", id40('3'));
    put(own, "refs/heads/both", id40('4'));
    put(git_dir, "refs/heads/shared", id40('5'));
    RefStore store(own, git_dir, {});
    EXPECT_EQ(listing(store, "refs/"),
              (Lines{"refs/bisect/x " + id40('1'), "refs/heads/both " + id40('4'),
                     "refs/heads/shared " + id40('5')}));
}

// The file name holds a plain "e" followed by the combining accent cc 81. With the option on, the
// pair is yielded as the single character c3 a9; with it off, the bytes come back as they are on
// disk.
TEST_F(Iteration, PrecomposedNamesAreYieldedComposed) {
    put(git_dir, "refs/heads/caf\x65\xcc\x81", id40('1'));
    EXPECT_EQ(
        listing(RefStore(git_dir, RefStoreOptions{hash::HashKind::Sha1, true}), "refs/heads/"),
        (Lines{"refs/heads/caf\xc3\xa9 " + id40('1')}));
    EXPECT_EQ(listing(RefStore(git_dir, {}), "refs/heads/"),
              (Lines{"refs/heads/caf\x65\xcc\x81 " + id40('1')}));
}

// The namespace is added to the prefix for the search and removed again from the name and from the
// symbolic target. "outside" does not lie in the namespace and is not listed.
TEST_F(Iteration, NamespacedIterationStripsTheNamespace) {
    put(git_dir, "refs/namespaces/n/refs/heads/a", "ref: refs/namespaces/n/refs/heads/b\n");
    put(git_dir, "refs/heads/outside", id40('1'));
    RefStore store(git_dir, {});
    store.set_namespace("refs/namespaces/n/");
    EXPECT_EQ(listing(store, "refs/heads/"), (Lines{"refs/heads/a -> refs/heads/b"}));
}

// Refused when the iterator is requested, not as an error item later on.
TEST_F(Iteration, PrefixLeavingTheBaseIsRefused) {
    RefStore store(git_dir, {});
    EXPECT_FALSE(store.iter_prefixed("../x/"));
    EXPECT_FALSE(store.iter_prefixed("/etc/"));
}

class ReplaceRefs : public Iteration {};

TEST_F(ReplaceRefs, PairsFromObjectReferencesWhoseNameIsAnId) {
    // No replace references at all gives an empty list, which is distinct from the nullopt of a
    // failure.
    EXPECT_EQ(collect_replace_refs(RefStore(git_dir, {}), "refs/replace/"),
              std::optional<ReplacePairs>(ReplacePairs{}));
    put(git_dir, "refs/replace/" + id40('1'), id40('2'));
    // Symbolic, so it yields no pair even though its name is an id.
    put(git_dir, "refs/replace/" + id40('3'), "ref: refs/heads/main\n");
    put(git_dir, "refs/replace/not-an-id", id40('4'));
    // The name has 64 digits and the target 40: the kind of the replaced id follows from the
    // length of the name, whatever the store's own format is.
    put(git_dir, "packed-refs",
        kSortedHeader + record('6', "refs/replace/" + std::string(64, '5')));
    auto pairs = collect_replace_refs(RefStore(git_dir, {}), "refs/replace/");
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->size(), 2u);
    EXPECT_EQ((*pairs)[0].first.to_hex(), id40('1'));
    EXPECT_EQ((*pairs)[0].second.to_hex(), id40('2'));
    EXPECT_EQ((*pairs)[1].first.kind(), hash::HashKind::Sha256);
    EXPECT_EQ((*pairs)[1].second.to_hex(), id40('6'));
}

// A header that cannot be read fails the whole collection, even though a good loose reference
// exists. After a good header, one broken line is passed over, leaving the loose pair and the
// packed pair behind it.
TEST_F(ReplaceRefs, BrokenPackedRefs) {
    put(git_dir, "refs/replace/" + id40('1'), id40('2'));
    put(git_dir, "packed-refs", "# broken\n");
    EXPECT_EQ(collect_replace_refs(RefStore(git_dir, {}), "refs/replace/"), std::nullopt);
    put(git_dir, "packed-refs",
        std::string(kSortedHeader) + "broken\n" + record('4', "refs/replace/" + id40('3')));
    auto pairs = collect_replace_refs(RefStore(git_dir, {}), "refs/replace/");
    ASSERT_TRUE(pairs);
    EXPECT_EQ(pairs->size(), 2u);
}

class ReplacePrefixOutsideRefs : public Iteration,
                                 public ::testing::WithParamInterface<const char*> {};

// A prefix that does not lead into refs/ is answered with an empty list, not with nullopt.
TEST_P(ReplacePrefixOutsideRefs, GivesNoPairsAndNeverWalksThere) {
    // Files that a walk of the Git directory or its parent would take for
    // replace references.
    put(git_dir, std::string("x") + id40('1'), id40('2'));
    // Lies where the prefix "objects/" points, with a file name that is a complete id.
    put(git_dir, "objects/" + id40('3'), id40('4'));
    put(tree.path(), std::string("x") + id40('5'), id40('6'));
    auto pairs = collect_replace_refs(RefStore(git_dir, {}), GetParam());
    ASSERT_TRUE(pairs);
    EXPECT_TRUE(pairs->empty());
}

// "refs/../x" starts like a valid prefix but leads back to the Git directory, "../x" reaches the
// file beside it, and "refs" lacks the slash.
INSTANTIATE_TEST_SUITE_P(Prefixes, ReplacePrefixOutsideRefs,
                         ::testing::Values("", "x", "objects/", "../x", "refs/../x", "/abs/",
                                           "refs"));

} // namespace
} // namespace zev::ref
