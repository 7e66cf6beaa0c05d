/*
 * Checks the search that climbs from a start directory to the nearest repository. One large tree
 * of good and broken repositories is built once per suite and then only read. The first part runs
 * the same start and ceilings through the installed git and through discover and compares the real
 * paths. The next part calls upwards::search directly to pin the spelling of results, the error
 * variants, trust and filesystem limits. The last part tests the pieces alone: parsing and
 * measuring ceilings, shortening paths, shaping a RepositoryPath and reading options from the
 * environment.
 */
#include "discover/upwards.hpp"

#include <filesystem>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "discover/discover.hpp"
#include "discover/discovery_error.hpp"
#include "discover/is_git.hpp"
#include "error/chain.hpp"
#include "error/exn.hpp"
#include "support/files.hpp"
#include "support/git_repo.hpp"
#include "support/scoped_chdir.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zev::discover {
namespace {

using testing::absolute_real_path;
using testing::git_ok;
using testing::make_dirs;
using testing::real_path;
using testing::run_git;
using testing::ScopedChdir;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// One tree of repositories shared by the tests of this file; nothing
// changes it after it is made.
class Repositories {
  public:
    // The order matters: git has to create a repository or worktree before directories are added
    // to it, and the links come last, after the directories they lead to.
    Repositories() {
        const std::string home = tree_ / "home";
        make_dirs(home);
        testing::init_repo_with_commit(tree_ / "work", home);
        make_dirs(tree_ / "work/sub/deep");
        git_ok(tree_ / "work", home, {"worktree", "add", "-q", tree_ / "linked"});
        // Made after the worktree, since git refuses to add one in a directory that exists and is
        // not empty.
        make_dirs(tree_ / "linked/a");
        git_ok(tree_.path(), home, {"init", "-q", "--bare", tree_ / "bare.git"});
        git_ok(tree_.path(), home,
               {"init", "-q", "--separate-git-dir", tree_ / "separate-gd", tree_ / "separate"});
        make_dirs(tree_ / "separate/s");
        // A repository inside the worktree of another one, so that a search from "inner/x" has two
        // candidates and must take the nearer.
        testing::init_repo_with_commit(tree_ / "work/inner", home);
        make_dirs(tree_ / "work/inner/x");
        // The tests that expect no repository from here rely on the temporary directory not lying
        // inside one.
        make_dirs(tree_ / "plain/x");

        // The two ".git" files that follow are regular files with bad content, and they end a
        // search with an error even though "work" above them is a good repository.
        make_dirs(tree_ / "work/bad-format");
        write_file(tree_ / "work/bad-format/.git", "garbage\n");
        make_dirs(tree_ / "work/bad-target");
        write_file(tree_ / "work/bad-target/.git", "gitdir: " + (tree_ / "nowhere") + "\n");
        // An empty directory, a FIFO and a dangling link are not taken for a repository or a
        // ".git" file. The search passes over them and finds "work".
        make_dirs(tree_ / "work/empty-dot-git/.git");
        make_dirs(tree_ / "work/fifo-dot-git");
        ::mkfifo((tree_ / "work/fifo-dot-git/.git").c_str(), 0600);
        make_dirs(tree_ / "work/dangling");
        std::filesystem::create_symlink(tree_ / "nowhere", tree_ / "work/dangling/.git");
        std::filesystem::create_symlink(tree_ / "work/sub", tree_ / "sublink");
        std::filesystem::create_symlink(tree_ / "work", tree_ / "worklink");
    }

    const std::string& root() const { return tree_.path(); }
    std::string operator/(const std::string& relative) const { return tree_ / relative; }

  private:
    TempDir tree_;
};

// Holds the shared tree in a static pointer. AgreesWithGit derives from this class and uses the
// same pointer, so each of the two suites builds its own tree at its start and removes it at its
// end. A test must not change the tree, or the result would depend on the order of the tests.
class UpwardsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { repos_ = std::make_unique<Repositories>(); }
    static void TearDownTestSuite() { repos_.reset(); }

    // Valid between set-up and tear-down of the suite; the const reference keeps tests from
    // altering the object.
    static const Repositories& repos() { return *repos_; }

    // With an absolute start the directory given here matters little, so most tests pass "/". The
    // other options keep their defaults.
    static UpwardsOptions options_in(const std::string& dir) {
        UpwardsOptions options;
        options.current_dir = dir;
        return options;
    }

  private:
    static std::unique_ptr<Repositories> repos_;
};

std::unique_ptr<Repositories> UpwardsTest::repos_;

// Replaces every "{R}" marker, so "{R}/work" becomes the "work" directory of the tree. Each round
// searches from the beginning again, so root must not contain the marker itself.
std::string replace_root(std::string text, const std::string& root) {
    for (std::size_t at; (at = text.find("{R}")) != std::string::npos;) {
        text.replace(at, 3, root);
    }
    return text;
}

// ---------------------------------------------------------------------------
// The same start directory and ceilings, asked of the search and of Git.

struct GitCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    std::string name;
    std::string start;                                  // below the tree
    std::optional<std::string> ceilings = std::nullopt; // GIT_CEILING_DIRECTORIES, "{R}" the tree
    bool relative_start = false;                        // search "." from inside `start`
    // Holds for git as well as for the search; the test checks git against it first.
    bool found = true;
    // Turned off where git prints no top level but the search may still name a worktree, as from
    // inside ".git".
    bool compare_worktree = true;
};

void PrintTo(const GitCase& c, std::ostream* os) {
    *os << c.name;
}

// Parameterised tests on an existing fixture take the parameter from WithParamInterface, because
// TestWithParam would bring in a second Test base.
class AgreesWithGit : public UpwardsTest, public ::testing::WithParamInterface<GitCase> {};

TEST_P(AgreesWithGit, OnGitDirAndWorktree) {
    const GitCase& c = GetParam();
    const std::string start_dir = repos() / c.start;
    testing::Environment env;
    UpwardsOptions options;
    if (c.ceilings) {
        // One expanded string feeds both sides: git reads it from its environment, and the search
        // gets it parsed by ceilings_from_env.
        std::string value = replace_root(*c.ceilings, repos().root());
        env.emplace_back("GIT_CEILING_DIRECTORIES", value);
        options.ceilings = upwards::ceilings_from_env(value);
    }

    // Uses run_git rather than git_ok, since failure is the expected answer in some rows.
    auto git_dir = run_git(start_dir, repos() / "home", {"rev-parse", "--absolute-git-dir"}, env);
    auto toplevel = run_git(start_dir, repos() / "home", {"rev-parse", "--show-toplevel"}, env);
    // Comes before the search is judged, so that a wrong row or an unusual git is not mistaken for
    // a fault in the search.
    ASSERT_EQ(git_dir.status == 0, c.found) << "git disagrees with the table: " << git_dir.out;

    // A placeholder that both branches below replace.
    Result<Discovered> ours = std::unexpected(error::make_error(error::TextError("not run")));
    if (c.relative_start) {
        // The guard ends with this branch. Relative results must therefore be joined onto
        // ours->current_dir later on, not onto the directory the process is in by then.
        ScopedChdir chdir(start_dir);
        ours = discover(".", options);
    } else {
        options.current_dir = start_dir;
        ours = discover(start_dir, options);
    }
    if (!c.found) {
        EXPECT_FALSE(ours) << "found " << ours->git_dir;
        return;
    }
    ASSERT_TRUE(ours) << ours.error().report();
    // Git prints an absolute path while the search may answer with a relative one or keep a link
    // in it, so both sides are resolved before they are compared.
    EXPECT_EQ(absolute_real_path(ours->current_dir, ours->git_dir), real_path(git_dir.out));
    // Git gives no top level in a bare repository or inside ".git". In the bare case the search
    // must not name a worktree either.
    if (toplevel.status == 0) {
        ASSERT_TRUE(ours->worktree);
        EXPECT_EQ(absolute_real_path(ours->current_dir, *ours->worktree), real_path(toplevel.out));
    } else if (c.compare_worktree) {
        EXPECT_FALSE(ours->worktree) << *ours->worktree;
    }
    // The whole tree was made by the user who runs the test.
    EXPECT_EQ(ours->trust, config_value::Trust::Full);
}

// After the name and the start come ceilings, relative_start, found and compare_worktree. A
// ceiling is not searched itself: "{R}/work" hides the repository from "work/sub/deep", but "{R}"
// does not. A ceiling equal to the start or below it has no effect. An empty entry turns off link
// resolution for the entries after it, so "{R}/worklink" stops the search while ":{R}/worklink"
// matches no parent of the start and is without effect.
INSTANTIATE_TEST_SUITE_P(
    Table, AgreesWithGit,
    ::testing::Values(
        GitCase{"worktree_root", "work"}, GitCase{"subdirectory", "work/sub/deep"},
        GitCase{"relative_subdirectory", "work/sub/deep", std::nullopt, true},
        GitCase{"relative_worktree_root", "work", std::nullopt, true},
        GitCase{"nested_repository", "work/inner/x"}, GitCase{"linked_worktree", "linked/a"},
        GitCase{"relative_linked_worktree", "linked/a", std::nullopt, true},
        GitCase{"bare", "bare.git"}, GitCase{"inside_bare", "bare.git/refs/heads"},
        GitCase{"relative_inside_bare", "bare.git/refs", std::nullopt, true},
        GitCase{"separate_git_dir_file", "separate/s"},
        GitCase{"inside_dot_git", "work/.git/objects", std::nullopt, false, true, false},
        GitCase{"through_symlink", "sublink/deep"},
        GitCase{"no_repository", "plain/x", std::nullopt, false, false},
        GitCase{"invalid_gitfile_format", "work/bad-format", std::nullopt, false, false},
        GitCase{"gitfile_naming_nothing", "work/bad-target", std::nullopt, false, false},
        GitCase{"empty_dot_git_directory_climbs", "work/empty-dot-git"},
        GitCase{"fifo_dot_git_climbs", "work/fifo-dot-git"},
        GitCase{"dangling_dot_git_climbs", "work/dangling"},
        GitCase{"ceiling_at_worktree", "work/sub/deep", "{R}/work", false, false},
        GitCase{"ceiling_at_worktree_slash", "work/sub/deep", "{R}/work/", false, false},
        GitCase{"ceiling_at_parent", "work/sub/deep", "{R}/work/sub", false, false},
        GitCase{"ceiling_above_worktree", "work/sub/deep", "{R}"},
        GitCase{"ceiling_is_start", "work/sub/deep", "{R}/work/sub/deep"},
        GitCase{"ceiling_at_start_of_root", "work", "{R}/work"},
        GitCase{"ceiling_below_start", "work/sub", "{R}/work/sub/deep"},
        GitCase{"ceiling_elsewhere", "work/sub/deep", "/nonexistent"},
        GitCase{"ceiling_relative_dropped", "work/sub/deep", "rel/dir"},
        GitCase{"ceiling_after_empty_entry", "work/sub/deep", ":{R}/work", false, false},
        GitCase{"ceiling_second_entry", "work/sub/deep", "/nonexistent:{R}/work", false, false},
        GitCase{"ceiling_through_symlink", "work/sub/deep", "{R}/worklink", false, false},
        GitCase{"ceiling_symlink_unresolved", "work/sub/deep", ":{R}/worklink"},
        GitCase{"ceiling_relative_start", "work/sub/deep", "{R}/work", true, false},
        GitCase{"ceiling_above_linked", "linked/a", "{R}"},
        GitCase{"ceiling_at_linked", "linked/a", "{R}/linked", false, false}),
    [](const ::testing::TestParamInfo<GitCase>& param_info) { return param_info.param.name; });

// ---------------------------------------------------------------------------
// Results and errors of the search itself.

const DiscoveryError* discovery_error(const error::Error& err) {
    // Null when the first error is of another type, so callers check the pointer before using it.
    // It points into err and must not outlive it.
    return dynamic_cast<const DiscoveryError*>(&err.first().resolve());
}

TEST_F(UpwardsTest, RelativeStartIsSpelledRelativeWhenShorter) {
    {
        ScopedChdir chdir(repos() / "work/sub");
        auto found = upwards::search(".", {});
        ASSERT_TRUE(found) << found.error().report();
        auto [git_dir, worktree] = found->path.split_dirs();
        // One level up, "../.git" is shorter than the absolute path, so the relative form is
        // chosen.
        EXPECT_EQ(git_dir, "../.git");
        EXPECT_EQ(worktree, "..");
    }
    ScopedChdir chdir(repos() / "work");
    auto found = upwards::search(".", {});
    ASSERT_TRUE(found) << found.error().report();
    auto [git_dir, worktree] = found->path.split_dirs();
    // Here the worktree is "." and split_dirs appends "/.git" to it, which gives "./.git" rather
    // than ".git".
    EXPECT_EQ(git_dir, "./.git");
    EXPECT_EQ(worktree, ".");
}

TEST_F(UpwardsTest, BareRepositoryFromRelativeStartIsAbsolute) {
    ScopedChdir chdir(repos() / "bare.git/refs");
    auto found = upwards::search(".", {});
    ASSERT_TRUE(found) << found.error().report();
    // Shortening applies to a ".git" entry; a bare directory keeps the absolute path that the
    // climb produced.
    EXPECT_EQ(found->path, RepositoryPath{RepositoryPath::GitDirOnly{repos() / "bare.git"}});
}

TEST_F(UpwardsTest, StartThroughSymlinkKeepsItsSpelling) {
    // The climb removes components from the text: "worklink/sub/deep", "worklink/sub", "worklink".
    // The link is never replaced by its target "work".
    auto found = upwards::search(repos() / "worklink/sub/deep", options_in("/"));
    ASSERT_TRUE(found) << found.error().report();
    auto [git_dir, worktree] = found->path.split_dirs();
    EXPECT_EQ(git_dir, repos() / "worklink/.git");
    EXPECT_EQ(worktree, repos() / "worklink");
}

TEST_F(UpwardsTest, StartWithParentComponentsIsResolved) {
    // The kernel takes ".." after the link's target; a lexical reading
    // would name a directory that does not exist.
    auto found = upwards::search(repos() / "sublink/../sub/deep", options_in("/"));
    ASSERT_TRUE(found) << found.error().report();
    auto [git_dir, worktree] = found->path.split_dirs();
    // The link leads to "work/sub", so ".." after it is "work" and the start is "work/sub/deep".
    // Real paths are compared because the spelling of the result is not promised.
    EXPECT_EQ(real_path(git_dir), repos() / "work/.git");
}

TEST_F(UpwardsTest, LinkedWorktreeGivesItsPrivateGitDir) {
    auto found = upwards::search(repos() / "linked/a", options_in("/"));
    ASSERT_TRUE(found) << found.error().report();
    EXPECT_EQ(found->kind, RepositoryKind(WorktreeDotGit{repos() / "work/.git/worktrees/linked"}));
    // SeparateGitDir takes the worktree first and the Git directory second. The outer parentheses
    // keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(found->path, (RepositoryPath{RepositoryPath::SeparateGitDir{
                               repos() / "linked", repos() / "work/.git/worktrees/linked"}}));
}

TEST_F(UpwardsTest, CeilingEndsTheSearchBeforeTheCeilingItself) {
    UpwardsOptions options = options_in("/");
    // Two levels above the start. The search looks at "deep" and "sub" and stops before "work",
    // which holds the repository.
    options.ceilings = {repos() / "work"};
    auto found = upwards::search(repos() / "work/sub/deep", options);
    ASSERT_FALSE(found);
    const auto* err = discovery_error(found.error());
    ASSERT_NE(err, nullptr) << found.error().report();
    const auto* ceiling =
        std::get_if<DiscoveryError::NoGitRepositoryWithinCeiling>(&err->variant());
    ASSERT_NE(ceiling, nullptr);
    // Counts the steps from the start to the ceiling: "deep" to "sub" to "work" is 2.
    EXPECT_EQ(ceiling->ceiling_height, 2u);
    EXPECT_EQ(error::display_string(*err),
              "Could not find a git repository in \"" + (repos() / "work/sub/deep") +
                  "\" or in any of its parents within ceiling height of 2");
    EXPECT_TRUE(found.error().has_class(error::ErrorClass::not_found()));
}

TEST_F(UpwardsTest, CeilingsAboveNothingAreIgnoredUnlessTheyMustMatch) {
    UpwardsOptions options = options_in("/");
    // The first entry does not enclose the start and the second is the start itself. Neither lies
    // strictly above it, so no limit results and the search finds "work".
    options.ceilings = {"/nonexistent", repos() / "work/sub/deep"};
    EXPECT_TRUE(upwards::search(repos() / "work/sub/deep", options));

    // The same ceilings now make the call fail instead of being ignored, which exposes a mistyped
    // ceiling to the caller.
    options.ceilings_must_match = true;
    auto strict = upwards::search(repos() / "work/sub/deep", options);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().first().resolve().source(), nullptr);
    EXPECT_NE(strict.error().to_string().find("None of the passed ceiling directories prefixed "
                                              "the git-dir candidate, making them ineffective., "),
              std::string::npos);
    EXPECT_TRUE(strict.error().has_class(error::ErrorClass::validation()));
}

TEST_F(UpwardsTest, NoRepositoryUpToTheRoot) {
    auto found = upwards::search(repos() / "plain/x", options_in("/"));
    ASSERT_FALSE(found);
    const auto* err = discovery_error(found.error());
    ASSERT_NE(err, nullptr) << found.error().report();
    // No ceiling or filesystem boundary took part, so this is the plain variant, which names the
    // start and no limit.
    EXPECT_TRUE(std::holds_alternative<DiscoveryError::NoGitRepository>(err->variant()));
    EXPECT_EQ(error::debug_string(*err),
              "NoGitRepository { path: \"" + (repos() / "plain/x") + "\" }");
}

TEST_F(UpwardsTest, InvalidGitfileStopsTheSearchWithItsError) {
    // "work" above is a good repository, so a search that skipped the bad file would succeed.
    auto format = upwards::search(repos() / "work/bad-format", options_in("/"));
    ASSERT_FALSE(format);
    EXPECT_EQ(format.error().nodes().front().resolve().source(), nullptr);
    EXPECT_EQ(format.error().to_string().substr(0, 25), "Invalid gitfile format: \"");
    EXPECT_NE(format.error().report().find("Format should be 'gitdir: <path>', but got"),
              std::string::npos);

    // The format is right this time, but the directory named does not exist. The error quotes that
    // target so the user can see what the file points to.
    auto target = upwards::search(repos() / "work/bad-target", options_in("/"));
    ASSERT_FALSE(target);
    EXPECT_NE(target.error().to_string().find("does not name a git repository: \"" +
                                              (repos() / "nowhere") + "\""),
              std::string::npos);
}

TEST_F(UpwardsTest, StartMustBeAnAccessibleDirectory) {
    TempDir tree;
    write_file(tree / "file", "");
    auto file = upwards::search(tree / "file", options_in("/"));
    ASSERT_FALSE(file);
    // The path exists but is no directory. The text is compared up to ", at " to leave the
    // location open.
    EXPECT_TRUE(file.error().to_string().starts_with(
        "Failed to access a directory, or path is not a directory: '" + (tree / "file") +
        "', at "));
    EXPECT_TRUE(file.error().has_class(error::ErrorClass::validation()));

    auto missing = upwards::search(tree / "missing", options_in("/"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().to_string().find("Failed to access a directory, or path is not a "
                                               "directory: \"" +
                                               (tree / "missing") + "\""),
              std::string::npos);
    // A path that cannot be accessed has an underlying cause, so the chain holds at least one more
    // error below the message.
    EXPECT_GE(missing.error().nodes().size(), 2u);
}

TEST_F(UpwardsTest, StartAboveTheRootIsRejected) {
    // The kernel treats "/.." as "/", but the path is normalised by its text, and there ".." has
    // nothing left to remove.
    auto found = upwards::search("/../x", options_in("/"));
    ASSERT_FALSE(found);
    EXPECT_NE(found.error().to_string().find(
                  "Relative path \"/../x\" tries to reach beyond root filesystem"),
              std::string::npos);
    EXPECT_TRUE(found.error().has_class(error::ErrorClass::validation()));
}

TEST_F(UpwardsTest, GitfileThatOnlyTheKernelCanResolveIsAnErrorNotACrash) {
    TempDir tree;
    make_dirs(tree / "w");
    // "/../<tree>" is "<tree>" for the kernel, but lexically climbs above "/".
    write_file(tree / "w/.git", "gitdir: /.." + (repos() / "separate-gd") + "\n");
    // is_git opens the target through the kernel and accepts it. The failures below therefore come
    // from shaping the location, not from recognising the repository.
    ASSERT_TRUE(is_git(tree / "w/.git"));

    auto found = upwards::search(tree / "w", options_in("/"));
    ASSERT_FALSE(found);
    EXPECT_NE(found.error().to_string().find("Relative path \"" + (tree / "w") +
                                             "\" tries to reach beyond root filesystem"),
              std::string::npos);

    // The same path handed over as GIT_DIR is recognised, and its location
    // is refused the same way.
    auto kind = is_git(tree / "w/.git");
    // from_git_dir_and_kind gives no value when the target cannot be normalised, and
    // require_resolvable turns that into an error about the path passed with it.
    auto location = upwards::require_resolvable(
        RepositoryPath::from_git_dir_and_kind(tree / "w/.git", *kind, "/"), tree / "w/.git");
    ASSERT_FALSE(location);
    EXPECT_TRUE(location.error().has_class(error::ErrorClass::validation()));
}

TEST_F(UpwardsTest, AbsoluteGitDirOfLinkedWorktreeNamesItsWorktree) {
    const std::string private_dir = repos() / "work/.git/worktrees/linked";
    auto kind = is_git(private_dir);
    ASSERT_TRUE(kind) << kind.error().report();
    // The kind already carries the worktree read from the private directory, and
    // from_git_dir_and_kind pairs the two.
    auto location = RepositoryPath::from_git_dir_and_kind(private_dir, *kind, repos() / "linked");
    ASSERT_TRUE(location);
    auto [git_dir, worktree] = location->split_dirs();
    EXPECT_EQ(git_dir, private_dir);
    EXPECT_EQ(worktree, repos() / "linked");
    // Passes the two halves on to the ownership check, the way a Git directory given directly goes
    // through the same steps without a search.
    auto trust = trust::for_repository_paths(git_dir, worktree, repos() / "linked",
                                             trust::AskedPath{private_dir, std::nullopt});
    ASSERT_TRUE(trust) << trust.error().report();
    EXPECT_EQ(*trust, config_value::Trust::Full);
}

TEST_F(UpwardsTest, DotGitEntriesOnlySkipsBareDirectories) {
    UpwardsOptions options = options_in("/");
    options.dot_git_entries_only = true;
    // "bare.git" is the only repository above this start, so skipping it leaves nothing to find.
    EXPECT_FALSE(upwards::search(repos() / "bare.git/refs", options));
    // Starting inside ".git" still works, because a directory of that name counts as a ".git"
    // entry when the climb reaches it.
    EXPECT_TRUE(upwards::search(repos() / "work/.git/objects", options));
}

TEST_F(UpwardsTest, RepositoryOfAnotherUserIsReducedOrRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing ownership needs root";
    }
    // Fixes the variable, since root would accept the new owner if an inherited value matched it.
    ScopedEnv sudo("SUDO_UID", nullptr);
    TempDir tree;
    testing::init_repo_with_commit(tree / "theirs", tree.path());
    // Done after git has finished, because git itself refuses a repository that belongs to someone
    // else. The worktree stays ours; the Git directory is enough to lower the trust.
    ASSERT_EQ(::lchown((tree / "theirs/.git").c_str(), 4242, 4242), 0);

    auto reduced = upwards::search(tree / "theirs", options_in("/"));
    ASSERT_TRUE(reduced) << reduced.error().report();
    // A reduced level is a normal result by default, and the caller has to look at it.
    EXPECT_EQ(reduced->trust, config_value::Trust::Reduced);

    UpwardsOptions strict = options_in("/");
    // Raising the minimum turns the same repository into an error that names the candidate, the
    // level required and the level found.
    strict.minimum_trust = config_value::Trust::Full;
    auto refused = upwards::search(tree / "theirs", strict);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().has_class(error::ErrorClass::permission_denied()));
    const auto* err = discovery_error(refused.error());
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(error::debug_string(*err), "NoTrustedGitRepository { path: \"" + (tree / "theirs") +
                                             "\", candidate: \"" + (tree / "theirs/.git") +
                                             "\", required: Full, trust: Reduced }");

    // Without the check the result is Full, whoever owns the files, so it meets the strict minimum
    // that was refused before.
    strict.skip_ownership_check = true;
    auto skipped = upwards::search(tree / "theirs", strict);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->trust, config_value::Trust::Full);
}

TEST_F(UpwardsTest, StopsAtAFilesystemBoundary) {
    // /dev/shm is a filesystem of its own on most systems.
    struct stat shm {};
    struct stat dev {};
    // The test needs a boundary to stop at: the two directories must be on different devices, and
    // the inner one must be writable.
    if (::stat("/dev/shm", &shm) != 0 || ::stat("/dev", &dev) != 0 || shm.st_dev == dev.st_dev ||
        ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no writable /dev/shm mount";
    }
    // TMPDIR is redirected just while the directory is being made. The object is returned as a
    // temporary and built in place, so it is neither copied nor moved.
    TempDir shm_dir = [] {
        ScopedEnv in_shm("TMPDIR", "/dev/shm");
        return TempDir();
    }();
    const std::string& dir = shm_dir.path();
    make_dirs(dir + "/x");

    auto stopped = upwards::search(dir + "/x", options_in("/"));
    ASSERT_FALSE(stopped);
    const auto* err = discovery_error(stopped.error());
    ASSERT_NE(err, nullptr) << stopped.error().report();
    const auto* fs = std::get_if<DiscoveryError::NoGitRepositoryWithinFs>(&err->variant());
    ASSERT_NE(fs, nullptr) << stopped.error().report();
    // The limit is the first directory on the other filesystem, the one the climb would have
    // entered next.
    EXPECT_EQ(fs->limit, "/dev");

    UpwardsOptions across = options_in("/");
    // With the boundary ignored, the climb goes on to "/" and still finds nothing, so the variant
    // changes from the filesystem limit to the plain one.
    across.across_filesystems = true;
    auto climbed = upwards::search(dir + "/x", across);
    ASSERT_FALSE(climbed);
    err = discovery_error(climbed.error());
    ASSERT_NE(err, nullptr);
    EXPECT_TRUE(std::holds_alternative<DiscoveryError::NoGitRepository>(err->variant()));
}

// ---------------------------------------------------------------------------
// The pieces.

TEST(CeilingsFromEnv, ResolvesUntilTheFirstEmptyEntryAndDropsRelativeOnes) {
    TempDir tree;
    make_dirs(tree / "real");
    std::filesystem::create_symlink(tree / "real", tree / "link");

    // Before any empty entry a link is resolved, so the ceiling is the target "real".
    EXPECT_EQ(upwards::ceilings_from_env(tree / "link"), std::vector<std::string>{tree / "real"});
    EXPECT_EQ(upwards::ceilings_from_env(":" + (tree / "link")),
              std::vector<std::string>{tree / "link"});
    // The relative entry is dropped, the first link is resolved, the "::" holds an empty entry,
    // and the second link after it stays as written.
    EXPECT_EQ(upwards::ceilings_from_env("rel/dir:" + (tree / "link") + "::" + (tree / "link")),
              (std::vector<std::string>{tree / "real", tree / "link"}));
    EXPECT_EQ(upwards::ceilings_from_env(""), std::vector<std::string>{});
    // A path that cannot be resolved is kept unchanged rather than dropped.
    EXPECT_EQ(upwards::ceilings_from_env("/missing/dir"), std::vector<std::string>{"/missing/dir"});
}

struct HeightCase {
    std::string dir;
    std::vector<std::string> ceilings;
    // No value means that no ceiling encloses the directory, so the search has no limit.
    std::optional<std::size_t> expected;
};

void PrintTo(const HeightCase& c, std::ostream* os) {
    *os << c.dir;
}

class CeilingHeight : public ::testing::TestWithParam<HeightCase> {};

TEST_P(CeilingHeight, IsTheNearestStrictlyEnclosingCeiling) {
    // The last argument is the directory that relative ceilings are joined onto.
    EXPECT_EQ(upwards::ceiling_height(GetParam().dir, GetParam().ceilings, "/cwd"),
              GetParam().expected);
}

// With "/a" and "/a/b" above "/a/b/c" the nearer one counts, giving 1. "x/.." becomes "/cwd", two
// levels above "/cwd/x/y". Whole components are compared, so "/a" does not enclose "/ab/c", and a
// ceiling equal to the directory does not count either.
INSTANTIATE_TEST_SUITE_P(Cases, CeilingHeight,
                         ::testing::Values(HeightCase{"/a/b/c", {"/a"}, 2},
                                           HeightCase{"/a/b/c", {"/a", "/a/b"}, 1},
                                           HeightCase{"/a", {"/a"}, std::nullopt},
                                           HeightCase{"/a/b", {"/x", "/a/b/c"}, std::nullopt},
                                           HeightCase{"/cwd/x/y", {"x/.."}, 2},
                                           HeightCase{"/ab/c", {"/a"}, std::nullopt},
                                           HeightCase{"/a/b", {"/"}, 2}));

struct ShorterCase {
    std::string found;
    std::string cwd;
    std::string expected;
};

void PrintTo(const ShorterCase& c, std::ostream* os) {
    *os << c.found << " from " << c.cwd;
}

class RelativeDotGitIfShorter : public ::testing::TestWithParam<ShorterCase> {};

TEST_P(RelativeDotGitIfShorter, CountsTwoBytesPerLevel) {
    EXPECT_EQ(upwards::relative_dot_git_if_shorter(GetParam().found, GetParam().cwd),
              GetParam().expected);
}

// The ".." components are weighed without their slashes: from "/a/b/c" the answer "../../.git" is
// chosen although its 10 bytes exceed the 7 of "/a/.git", and one level deeper the absolute path
// stays. The path is also unchanged when the current directory is not below the repository's
// parent, or when the entry is not named ".git".
INSTANTIATE_TEST_SUITE_P(
    Cases, RelativeDotGitIfShorter,
    ::testing::Values(ShorterCase{"/home/u/work/.git", "/home/u/work/src/app", "../../.git"},
                      ShorterCase{"/r/.git", "/r/src", "../.git"},
                      ShorterCase{"/r/.git", "/r", ".git"},
                      ShorterCase{"/a/.git", "/a/b/c/d", "/a/.git"},
                      ShorterCase{"/a/.git", "/a/b/c", "../../.git"},
                      ShorterCase{"/a/.git", "/x", "/a/.git"},
                      ShorterCase{"/a/repo.git", "/a/repo.git/refs", "/a/repo.git"}));

TEST(FromGitDirAndKind, ShapesEachKind) {
    using RP = RepositoryPath;
    EXPECT_EQ(RP::from_git_dir_and_kind("/w/.git", WorktreeDotGit{}, "/"),
              (RP{RP::DotGitWorktree{"/w"}}));
    // The parent of a lone ".git" is empty text, which is turned into "." so that the worktree is
    // a usable path.
    EXPECT_EQ(RP::from_git_dir_and_kind(".git", WorktreeDotGit{}, "/"),
              (RP{RP::DotGitWorktree{"."}}));
    EXPECT_EQ(RP::from_git_dir_and_kind("/w/.git", WorktreeDotGit{"/m/.git/worktrees/w"}, "/"),
              (RP{RP::SeparateGitDir{"/w", "/m/.git/worktrees/w"}}));
    // The target is normalised by its text here: "/w/../m/x" becomes "/m/x".
    EXPECT_EQ(RP::from_git_dir_and_kind("/w/.git", SubmoduleDotGit{"/w/../m/x"}, "/"),
              (RP{RP::SeparateGitDir{"/w", "/m/x"}}));
    // The private directory is the input this time and the kind holds the worktree, yet the result
    // is the same as from the worktree's ".git" file above.
    EXPECT_EQ(RP::from_git_dir_and_kind("/m/.git/worktrees/w", PrivateGitDir{"/w"}, "/"),
              (RP{RP::SeparateGitDir{"/w", "/m/.git/worktrees/w"}}));
    EXPECT_EQ(RP::from_git_dir_and_kind("/b.git", PlainGitDir{}, "/"),
              (RP{RP::GitDirOnly{"/b.git"}}));
    // Although a submodule has a worktree, this kind carries no path to it, so the location holds
    // just the Git directory.
    EXPECT_EQ(RP::from_git_dir_and_kind("/w/.git/modules/x", ModulesGitDir{}, "/"),
              (RP{RP::GitDirOnly{"/w/.git/modules/x"}}));
    // ".." would climb above the root, so there is no location to return.
    EXPECT_FALSE(RP::from_git_dir_and_kind("/w/.git", SubmoduleDotGit{"/../x"}, "/"));

    auto [git_dir, worktree] = RP{RP::DotGitWorktree{".."}}.split_dirs();
    EXPECT_EQ(git_dir, "../.git");
    EXPECT_EQ(worktree, "..");
}

TEST(OptionsFromEnvironment, ReadsCeilingsAndTheFilesystemFlag) {
    {
        // The relative entry "rel" is dropped, and the absolute one is kept although it does not
        // exist.
        ScopedEnv ceilings("GIT_CEILING_DIRECTORIES", "rel:/missing/a");
        ScopedEnv across("GIT_DISCOVERY_ACROSS_FILESYSTEM", "yes");
        UpwardsOptions options = options_from_environment();
        EXPECT_EQ(options.ceilings, std::vector<std::string>{"/missing/a"});
        EXPECT_TRUE(options.across_filesystems);
        // The environment sets neither this option nor the minimum trust, so both have their
        // defaults.
        EXPECT_FALSE(options.ceilings_must_match);
        EXPECT_EQ(options.minimum_trust, config_value::Trust::Reduced);
    }
    {
        ScopedEnv ceilings("GIT_CEILING_DIRECTORIES", nullptr);
        // A value that is no boolean reads as false and raises no error.
        ScopedEnv across("GIT_DISCOVERY_ACROSS_FILESYSTEM", "maybe");
        UpwardsOptions options = options_from_environment();
        EXPECT_TRUE(options.ceilings.empty());
        EXPECT_FALSE(options.across_filesystems);
    }
    ScopedEnv across("GIT_DISCOVERY_ACROSS_FILESYSTEM", "0");
    EXPECT_FALSE(options_from_environment().across_filesystems);
}

} // namespace
} // namespace zev::discover
