// Where this store differs from Git on purpose, each confirmed against the
// installed `git` so that the list stays true.
#include <gtest/gtest.h>

#include <fstream>

#include "ref/store.hpp"
#include "support.hpp"
#include "support/files.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"
#include "validate/reference.hpp"

namespace zev::ref {
namespace {

using testing::put;
using zev::testing::git_ok;
using zev::testing::make_dirs;
using zev::testing::run_git;
using zev::testing::TempDir;

// 1. Standalone names such as "HEAD" and "FETCH_HEAD" are valid complete
//    names here: the store reads them as references, while
//    `git check-ref-format` refuses every one-level name unless
//    --allow-onelevel is given (and then also accepts "head", which a
//    complete name here may not be).
TEST(DifferencesFromGit, OneLevelNamesInCompleteMode) {
    TempDir tree;
    using validate::ReferenceNameMode;
    for (const char* name : {"HEAD", "FETCH_HEAD", "_"}) {
        EXPECT_TRUE(validate::reference::validate(name, ReferenceNameMode::Complete)) << name;
        EXPECT_EQ(run_git(tree.path(), tree.path(), {"check-ref-format", name}).status, 1) << name;
    }
    EXPECT_FALSE(validate::reference::validate("head", ReferenceNameMode::Complete));
    EXPECT_EQ(
        run_git(tree.path(), tree.path(), {"check-ref-format", "--allow-onelevel", "head"}).status,
        0);
}

// 2. A broken line in a sorted packed-refs is an error for that record only:
//    the iteration yields it and goes on, and lookups of other names work.
//    Git stops the whole command on such a line.
TEST(DifferencesFromGit, BrokenPackedRefsLineIsAnErrorNotTheEnd) {
    TempDir tree;
    std::string repo = tree / "repo";
    zev::testing::init_repo_with_commit(repo, tree.path());
    git_ok(repo, tree.path(), {"branch", "a"});
    git_ok(repo, tree.path(), {"branch", "c"});
    git_ok(repo, tree.path(), {"pack-refs", "--all"});
    std::string packed = repo + "/.git/packed-refs";
    std::string text;
    {
        std::ifstream in(packed);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::size_t at = text.find(" refs/heads/c\n");
    ASSERT_NE(at, std::string::npos);
    text.insert(text.rfind('\n', at) + 1, "not a record\n");
    put(repo + "/.git", "packed-refs", text);

    EXPECT_NE(run_git(repo, tree.path(), {"for-each-ref"}).status, 0);
    RefStore store(repo + "/.git", {});
    auto iter = store.iter_prefixed("refs/heads/");
    ASSERT_TRUE(iter) << iter.error().report();
    std::vector<std::string> names;
    int errors = 0;
    while (auto item = iter->next()) {
        if (*item) {
            names.push_back((*item)->name);
        } else {
            ++errors;
        }
    }
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(names, (std::vector<std::string>{"refs/heads/a", "refs/heads/c", "refs/heads/main"}));
    EXPECT_TRUE(store.find("c"));
}

} // namespace
} // namespace zev::ref
