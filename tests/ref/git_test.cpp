// The store against the installed `git` on repositories it built.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "ref/overlay_iter.hpp"
#include "ref/store.hpp"
#include "support.hpp"
#include "support/files.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace zev::ref {
namespace {

using testing::target_text;
using zev::testing::git_ok;
using zev::testing::make_dirs;
using zev::testing::TempDir;

// A final line without a newline still counts and a trailing newline adds no empty line, so output
// compares the same whether or not its end was trimmed.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The object a name finally points to, following symbolic targets.
std::string resolved_id(const RefStore& store, std::string name) {
    // The limit turns a cycle of symbolic references into "too deep" instead of an endless loop.
    // Five lookups allow four symbolic steps before the id.
    for (int depth = 0; depth < 5; ++depth) {
        auto found = store.find(name);
        if (!found) {
            // Failures come back as text, so in a comparison with Git's id they show up as a
            // readable mismatch.
            return "error: " + found.error().one_line();
        }
        if (const auto* id = found->id()) {
            return id->to_hex();
        }
        name = *found->symbolic_target();
    }
    return "too deep";
}

// A repository built by the installed Git in a temporary directory. Tests call init() first, then
// shape the repository with git() and open a RefStore on git_dir.
class GitRepo : public ::testing::Test {
  protected:
    // An empty cwd means the main repository; the worktree test passes the linked directory
    // instead.
    std::string git(const std::vector<std::string>& args, const std::string& cwd = "") {
        return git_ok(cwd.empty() ? repo : cwd, tree.path(), args);
    }
    // Needs no file changes, thanks to --allow-empty. Each commit still gets an id of its own, as
    // its parent differs from the one before.
    void commit(const std::string& message, const std::string& cwd = "") {
        git({"commit", "-q", "--allow-empty", "-m", message}, cwd);
    }
    // Names the first branch explicitly, so that tests can rely on "main" whatever default Git is
    // configured with.
    void init(const std::string& format = "sha1") {
        make_dirs(repo);
        git({"init", "-q", "-b", "main", "--object-format=" + format});
        commit("one");
    }

    // Must stay ahead of the two paths below, whose initializers are built from it in declaration
    // order.
    TempDir tree;
    std::string repo = tree / "repo";
    std::string git_dir = repo + "/.git";
};

class GitPacked : public GitRepo, public ::testing::WithParamInterface<const char*> {};

// Runs once per object format. The repository mixes packed records, loose files and a loose file
// over a packed record, and the store has to list them as Git does.
TEST_P(GitPacked, IterationEqualsForEachRefAndPeeledIdsEqualRevParse) {
    init(GetParam());
    git({"branch", "feature"});
    git({"branch", "moved"});
    git({"branch", "nested/deep/branch"});
    // An annotated tag has an object of its own, so its peeled id differs from its target; "light"
    // points straight at the commit.
    git({"tag", "-a", "-m", "annotated", "v1"});
    git({"tag", "light"});
    git({"update-ref", "refs/remotes/origin/main", "HEAD"});
    git({"pack-refs", "--all"});
    // Moves main past its packed record as well, so a stale packed id would show up in the
    // comparison.
    commit("two");
    git({"branch", "-f", "moved", "HEAD"}); // now loose, hiding its packed record
    git({"branch", "after-pack"});

    // Must match the repository's format, as ids have 40 digits in one and 64 in the other.
    hash::HashKind kind =
        std::string_view(GetParam()) == "sha1" ? hash::HashKind::Sha1 : hash::HashKind::Sha256;
    RefStore store(git_dir, RefStoreOptions{kind, false});
    auto iter = store.iter_prefixed("refs/");
    ASSERT_TRUE(iter) << iter.error().report();
    std::vector<std::string> ours;
    std::optional<hash::ObjectId> peeled_v1;
    while (auto item = iter->next()) {
        ASSERT_TRUE(*item) << item->error().report();
        ours.push_back((*item)->name + " " + target_text(**item));
        if ((*item)->name == "refs/tags/v1") {
            peeled_v1 = (*item)->peeled;
        }
    }
    // Compared without sorting, so the order of iteration has to equal that of for-each-ref too.
    EXPECT_EQ(ours, lines_of(git({"for-each-ref", "--format=%(refname) %(objectname)"})));
    // The tag was not touched after packing, so it is read from packed-refs, where Git records the
    // peeled id next to it.
    ASSERT_TRUE(peeled_v1);
    EXPECT_EQ(peeled_v1->to_hex(), git({"rev-parse", "v1^{}"}));
    EXPECT_EQ(resolved_id(store, "moved"), git({"rev-parse", "moved"}));
    EXPECT_EQ(resolved_id(store, "HEAD"), git({"rev-parse", "HEAD"}));
}

INSTANTIATE_TEST_SUITE_P(Formats, GitPacked, ::testing::Values("sha1", "sha256"));

TEST_F(GitRepo, CollidingPartialNamesResolveAsGitDoes) {
    init();
    // Every reference points at a commit of its own, so the id tells which
    // candidate won.
    auto ref_at_new_commit = [&](const std::vector<std::string>& command) {
        // The commit comes first, because the command that follows takes the new HEAD as its
        // target.
        commit("for " + command.back());
        git(command);
    };
    // Pairs that compete for one short name: x is a tag and a branch, y a branch and
    // refs/remotes/y, w is refs/w and a tag, q exists under heads and under remotes/heads, and v
    // is a branch and a remote's HEAD. The name z is reachable only through refs/remotes/z/HEAD.
    ref_at_new_commit({"tag", "x"});
    ref_at_new_commit({"branch", "x"});
    ref_at_new_commit({"branch", "y"});
    ref_at_new_commit({"update-ref", "refs/remotes/y", "HEAD"});
    ref_at_new_commit({"update-ref", "refs/remotes/z/main", "HEAD"});
    git({"symbolic-ref", "refs/remotes/z/HEAD", "refs/remotes/z/main"});
    ref_at_new_commit({"update-ref", "refs/w", "HEAD"});
    ref_at_new_commit({"tag", "w"});
    ref_at_new_commit({"update-ref", "refs/remotes/heads/q", "HEAD"});
    ref_at_new_commit({"branch", "q"});
    ref_at_new_commit({"branch", "v"});
    ref_at_new_commit({"update-ref", "refs/remotes/v/HEAD", "HEAD"});
    git({"pack-refs", "--all"});
    // From here on references are loose: one has no packed record, and y now hides an older one.
    ref_at_new_commit({"branch", "loose-only"});
    ref_at_new_commit({"branch", "-f", "y"});
    RefStore store(git_dir, {});
    for (std::string name : {"x", "y", "z", "w", "v", "heads/x", "tags/x", "refs/heads/x", "main",
                             "remotes/y", "heads/q", "loose-only", "z/main", "q"}) {
        EXPECT_EQ(resolved_id(store, name), git({"rev-parse", name})) << name;
    }
    // Where Git's answer is unambiguous and not symbolic, the names agree too.
    for (std::string name : {"heads/x", "tags/x", "main", "remotes/y", "z/main", "loose-only"}) {
        EXPECT_EQ(store.find(name).value().name, git({"rev-parse", "--symbolic-full-name", name}))
            << name;
    }
    // find returns the symbolic reference itself, not refs/remotes/z/main, to which it points.
    EXPECT_EQ(store.find("z").value().name, "refs/remotes/z/HEAD");
}

TEST_F(GitRepo, LinkedWorktreeNamesResolveAsGitResolvesThem) {
    init();
    std::string worktree = tree / "wt";
    git({"worktree", "add", "-q", "-b", "side", worktree});
    // Sets the two HEADs apart. The next two lines likewise give refs/bisect/x a different id in
    // each worktree.
    commit("on side", worktree);
    git({"update-ref", "refs/bisect/x", "HEAD"}, worktree);
    git({"update-ref", "refs/bisect/x", "main"});
    std::string id = git({"rev-parse", "--git-dir"}, worktree);
    // Git may print the directory relative to where it ran, so it is resolved against the
    // worktree.
    std::string own_dir = zev::testing::absolute_real_path(worktree, id);
    // Git picks this name itself, so it is read from the path and not assumed to be "wt".
    std::string wt_name = own_dir.substr(own_dir.rfind('/') + 1);

    RefStore in_worktree(own_dir, git_dir, {});
    for (const std::string& name : std::vector<std::string>{
             "HEAD", "refs/bisect/x", "main-worktree/HEAD", "worktrees/" + wt_name + "/HEAD",
             "main", "side", "main-worktree/refs/bisect/x"}) {
        EXPECT_EQ(resolved_id(in_worktree, name), git({"rev-parse", name}, worktree)) << name;
    }
    RefStore in_main(git_dir, {});
    for (const std::string& name :
         std::vector<std::string>{"HEAD", "refs/bisect/x", "worktrees/" + wt_name + "/HEAD",
                                  "worktrees/" + wt_name + "/refs/bisect/x"}) {
        EXPECT_EQ(resolved_id(in_main, name), git({"rev-parse", name})) << name;
    }
    // Guards the test itself: with equal HEADs, the checks above could not tell the worktrees
    // apart.
    EXPECT_NE(git({"rev-parse", "HEAD"}, worktree), git({"rev-parse", "HEAD"}));
}

TEST_F(GitRepo, ReplacePairsEqualGitReplaceList) {
    init();
    commit("two");
    commit("three");
    // All three ids are read before the first replacement, because Git applies replacements when
    // it walks to a parent such as HEAD~2.
    std::string first = git({"rev-parse", "HEAD~2"});
    std::string second = git({"rev-parse", "HEAD~1"});
    std::string third = git({"rev-parse", "HEAD"});
    git({"replace", second, first});
    git({"replace", first, third});
    git({"pack-refs", "--all"});
    // Created after packing, so the pairs come from a loose file as well as from packed records.
    git({"replace", "-f", third, second});
    auto pairs = collect_replace_refs(RefStore(git_dir, {}), "refs/replace/");
    ASSERT_TRUE(pairs);
    std::vector<std::string> ours;
    for (const auto& [replaced, replacement] : *pairs) {
        ours.push_back(replaced.to_hex() + " -> " + replacement.to_hex());
    }
    std::vector<std::string> theirs;
    for (std::string line : lines_of(git({"replace", "-l", "--format=long"}))) {
        // The long format adds the object type after each id. Erasing the 9 characters of "
        // (commit)" wherever they occur leaves "<id> -> <id>".
        for (std::size_t at; (at = line.find(" (commit)")) != std::string::npos;) {
            line.erase(at, 9);
        }
        theirs.push_back(line);
    }
    // Only Git's list is sorted. Ours is compared as returned, which also pins that the pairs come
    // ordered by the replaced id.
    std::ranges::sort(theirs);
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(ours.size(), 3u);
}

} // namespace
} // namespace zev::ref
