/*
 * Pins how reference names are sorted into categories, completed into full names and mapped to a
 * place on disk. Most checks are tables: each row is one test case, and its label becomes the last
 * part of the test's name. Splitting and completing names work on the text alone, while the path
 * cases ask a RefStore built on made-up directories which base a name belongs to. Expected results
 * are written out literally.
 */
#include <gtest/gtest.h>

#include "ref/full_name.hpp"
#include "ref/store.hpp"

namespace zev::ref {
namespace {

using C = RefCategory;

struct Split {
    const char* label;
    std::string_view name;
    // Empty means that the split itself must fail; the two fields after it are then not compared.
    std::optional<C> category;
    std::string_view short_name;
    std::string_view worktree;
};

class CategorySplit : public ::testing::TestWithParam<Split> {};

TEST_P(CategorySplit, CategoryAndShortName) {
    const Split& c = GetParam();
    auto got = category_split(c.name);
    if (!c.category) {
        EXPECT_FALSE(got) << c.name;
        return;
    }
    // Fatal, because the lines below dereference the result.
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->category, *c.category);
    EXPECT_EQ(got->short_name, c.short_name);
    EXPECT_EQ(got->worktree, c.worktree);
}

// Tags, heads and remotes lose their whole prefix, so "refs/heads/a/b" gives "a/b", whereas notes,
// bisect, worktree and rewritten keep their own directory: "refs/notes/commits" gives
// "notes/commits". Only the "worktrees/<name>/" form fills in the worktree, and it needs something
// after the name. The empty name counts as a pseudo reference, but lowercase "head" has no
// category, with or without "main-worktree/".
INSTANTIATE_TEST_SUITE_P(
    Table, CategorySplit,
    ::testing::Values(
        Split{"tag", "refs/tags/v1", C::Tags, "v1", ""},
        Split{"head", "refs/heads/a/b", C::Heads, "a/b", ""},
        Split{"remote", "refs/remotes/o/m", C::Remotes, "o/m", ""},
        Split{"notes", "refs/notes/commits", C::Notes, "notes/commits", ""},
        Split{"bisect", "refs/bisect/bad", C::BisectRefs, "bisect/bad", ""},
        Split{"worktree", "refs/worktree/x", C::WorktreeRefs, "worktree/x", ""},
        Split{"rewritten", "refs/rewritten/x", C::RewrittenRefs, "rewritten/x", ""},
        Split{"pseudo", "FETCH_HEAD", C::Pseudo, "FETCH_HEAD", ""},
        Split{"empty_is_pseudo", "", C::Pseudo, "", ""},
        Split{"main_pseudo", "main-worktree/HEAD", C::MainWorktreePseudo, "HEAD", ""},
        Split{"main_ref", "main-worktree/refs/bisect/x", C::MainWorktreeRef, "refs/bisect/x", ""},
        Split{"main_refs_alone", "main-worktree/refs/", C::MainWorktreeRef, "refs/", ""},
        Split{"main_lower", "main-worktree/head", std::nullopt, "", ""},
        Split{"other_pseudo", "worktrees/wt/HEAD", C::OtherWorktreePseudo, "HEAD", "wt"},
        Split{"other_ref", "worktrees/wt/refs/heads/x", C::OtherWorktreeRef, "refs/heads/x", "wt"},
        Split{"other_without_slash", "worktrees/wt", std::nullopt, "", ""},
        Split{"other_empty", "worktrees/", std::nullopt, "", ""},
        Split{"unknown", "refs/foo/bar", std::nullopt, "", ""},
        Split{"lower_alone", "head", std::nullopt, "", ""}),
    [](const ::testing::TestParamInfo<Split>& param) { return std::string(param.param.label); });

// The second argument is a directory to put in front, and the third decides whether an
// all-uppercase name may stand alone: "HEAD" stays "HEAD" with true and becomes "refs/HEAD" with
// false. A name that already starts with "refs/" gets no second "refs/", hence
// "remotes/refs/heads/x".
TEST(ConstructFullName, PrefixesAndWords) {
    EXPECT_EQ(construct_full_name("main", "", true), "refs/main");
    EXPECT_EQ(construct_full_name("main", "heads", true), "refs/heads/main");
    EXPECT_EQ(construct_full_name("HEAD", "", true), "HEAD");
    EXPECT_EQ(construct_full_name("HEAD", "", false), "refs/HEAD");
    EXPECT_EQ(construct_full_name("HEAD", "tags", false), "refs/tags/HEAD");
    EXPECT_EQ(construct_full_name("refs/heads/x", "", true), "refs/heads/x");
    EXPECT_EQ(construct_full_name("refs/heads/x", "remotes", true), "remotes/refs/heads/x");
    EXPECT_EQ(construct_full_name("worktrees/a/HEAD", "", false), "worktrees/a/HEAD");
    EXPECT_EQ(construct_full_name("main-worktree/HEAD", "", false), "main-worktree/HEAD");
}

struct Where {
    const char* label;
    std::string_view name;
    // True expects the store's own Git directory as base, false the common one.
    bool in_git_dir;
    std::string_view relative;
};

class ReferencePaths : public ::testing::TestWithParam<Where> {};

TEST_P(ReferencePaths, BaseAndRelativeName) {
    // The own and the common directory differ, so the base shows which one was chosen.
    RefStore store("/r/.git/worktrees/wt", "/r/.git", {});
    ReferencePath where = store.reference_path(GetParam().name);
    EXPECT_EQ(where.base, GetParam().in_git_dir ? "/r/.git/worktrees/wt" : "/r/.git");
    EXPECT_EQ(where.relative, GetParam().relative);
}

// Seen from worktree "wt", HEAD, refs/bisect and refs/worktree are its own and the rest is shared,
// unknown categories included. "main-worktree/" is cut off because the main worktree's files lie
// directly in the common directory. "worktrees/b/" stays for private names, being a real path
// there, but goes for the shared "refs/heads/x".
INSTANTIATE_TEST_SUITE_P(
    Table, ReferencePaths,
    ::testing::Values(Where{"head", "HEAD", true, "HEAD"},
                      Where{"branch", "refs/heads/x", false, "refs/heads/x"},
                      Where{"unknown", "refs/foo/x", false, "refs/foo/x"},
                      Where{"bisect", "refs/bisect/x", true, "refs/bisect/x"},
                      Where{"worktree", "refs/worktree/x", true, "refs/worktree/x"},
                      Where{"main_head", "main-worktree/HEAD", false, "HEAD"},
                      Where{"main_bisect", "main-worktree/refs/bisect/x", false, "refs/bisect/x"},
                      Where{"other_head", "worktrees/b/HEAD", false, "worktrees/b/HEAD"},
                      Where{"other_bisect", "worktrees/b/refs/bisect/x", false,
                            "worktrees/b/refs/bisect/x"},
                      Where{"other_branch", "worktrees/b/refs/heads/x", false, "refs/heads/x"}),
    [](const ::testing::TestParamInfo<Where>& param) { return std::string(param.param.label); });

// The namespace is given with its trailing slash and goes in front of HEAD too. With a single
// directory, that one is the base.
TEST(ReferencePaths, NamespaceGoesInFront) {
    RefStore store("/r/.git", {});
    store.set_namespace("refs/namespaces/n/");
    EXPECT_EQ(store.reference_path("HEAD").relative, "refs/namespaces/n/HEAD");
    EXPECT_EQ(store.reference_path("HEAD").base, "/r/.git");
}

} // namespace
} // namespace zev::ref
