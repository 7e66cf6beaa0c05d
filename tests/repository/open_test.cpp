/*
 * Opens repositories laid out by the real git program and checks the resulting paths,
 * configuration, trust, index path and object replacements. The opening is reached in three ways:
 * by discovery from a start directory, through GIT_DIR and its companion variables, or by
 * open_from_paths() with explicit options. Where git has an answer for the same directory and
 * environment, that answer is the expected value; elsewhere the expectation is written out. Files,
 * variables and the current directory must be in place before the opening, which is where they are
 * read.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "config/file/file.hpp"
#include "git_sandbox.hpp"
#include "repository/fsmonitor_settings.hpp"
#include "repository/thread_safe_repository.hpp"
#include "support.hpp"
#include "support/files.hpp"
#include "support/git_repo.hpp"
#include "support/print_fields.hpp"
#include "support/scoped_chdir.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zev::repository {
namespace {

using testing::top_message;
using namespace zev::testing;

class Opening : public testing::GitSandbox {
  protected:
    // The repository's paths, resolved, equal those git reports when run in
    // `cwd` with `extra` in its environment.
    void expect_paths_as_git(const ThreadSafeRepository& opened, const std::string& cwd,
                             const Environment& extra = {}) {
        // An ASSERT in this helper ends the helper only, and the calling test goes on. The
        // recorded current directory is needed because the opened paths may be relative, as after
        // a discovery from ".".
        ASSERT_TRUE(opened.options.current_dir);
        const std::string& base = *opened.options.current_dir;
        EXPECT_EQ(absolute_real_path(base, opened.git_dir),
                  git(cwd, {"rev-parse", "--absolute-git-dir"}, extra));
        // Without a separate common directory the Git directory serves as both, so the fallback
        // keeps the comparison valid for a main worktree.
        EXPECT_EQ(
            absolute_real_path(base, opened.common_dir.value_or(opened.git_dir)),
            absolute_real_path(
                cwd, git(cwd, {"rev-parse", "--path-format=absolute", "--git-common-dir"}, extra)));
        // A repository without a worktree fails here, so tests that expect none compare `worktree`
        // with nullopt themselves.
        ASSERT_TRUE(opened.worktree);
        EXPECT_EQ(absolute_real_path(base, *opened.worktree),
                  git(cwd, {"rev-parse", "--show-toplevel"}, extra));
    }
};

// Leaves out the fourth argument, which makes discovery refuse an untrusted repository. Through
// this helper such a repository still opens, with reduced trust.
Result<ThreadSafeRepository> discover_from(const std::string& start) {
    return ThreadSafeRepository::discover(start, {}, false);
}

TEST_F(Opening, MainWorktreeFromASubdirectory) {
    std::string main = repo("main");
    make_dirs(main + "/sub/dir");
    ScopedChdir cwd(main + "/sub/dir");
    // Starting from "." means that the two levels up to `main` can be found only with the help of
    // the current directory, which the opening must record for its paths to be resolved later.
    auto opened = discover_from(".");
    ASSERT_TRUE(opened) << opened.error().report();
    EXPECT_FALSE(opened->common_dir);
    EXPECT_EQ(opened->options.current_dir, main + "/sub/dir");
    expect_paths_as_git(*opened, main + "/sub/dir");
}

TEST_F(Opening, LinkedWorktree) {
    std::string main = repo("main");
    git(main, {"worktree", "add", "-q", "../linked"});
    std::string linked = tree_ / "linked";
    auto opened = discover_from(linked);
    ASSERT_TRUE(opened) << opened.error().report();
    // A linked worktree has its private Git directory under "main/.git/worktrees" and shares the
    // rest with "main/.git", so here the common directory must be set.
    ASSERT_TRUE(opened->common_dir);
    expect_paths_as_git(*opened, linked);
}

TEST_F(Opening, WorktreeWhoseDotGitIsAFile) {
    std::string worktree = tree_ / "checkout";
    // With --separate-git-dir git leaves a ".git" file in the worktree that names the real
    // directory. Discovery from "checkout/a" has to climb one level and then follow that file.
    git(tree_.path(), {"init", "-q", "--separate-git-dir=" + (tree_ / "separate.git"), worktree});
    make_dirs(worktree + "/a");
    auto opened = discover_from(worktree + "/a");
    ASSERT_TRUE(opened) << opened.error().report();
    expect_paths_as_git(*opened, worktree + "/a");
}

TEST_F(Opening, LinkedWorktreeHookEnvironment) {
    // Git runs a linked worktree's hook with an absolute GIT_DIR and
    // GIT_WORK_TREE=".", in the worktree.
    std::string main = repo("main");
    git(main, {"worktree", "add", "-q", "../linked"});
    std::string linked = tree_ / "linked";
    // Asked before GIT_DIR and GIT_WORK_TREE are set, so git derives the answer from the worktree
    // alone.
    std::string git_dir = git(linked, {"rev-parse", "--absolute-git-dir"});
    ScopedEnv dir("GIT_DIR", git_dir.c_str());
    ScopedEnv work_tree("GIT_WORK_TREE", ".");
    ScopedChdir cwd(linked);
    auto opened = ThreadSafeRepository::open_with_environment_overrides(".");
    ASSERT_TRUE(opened) << opened.error().report();
    // The strings are compared unresolved: an absolute GIT_DIR has to come back exactly as given.
    EXPECT_EQ(opened->git_dir, git_dir);
    expect_paths_as_git(*opened, linked, {{"GIT_DIR", git_dir}, {"GIT_WORK_TREE", "."}});
}

TEST_F(Opening, GitWorkTreeNamesTheWorktreeFromTheCurrentDirectory) {
    std::string main = repo("main");
    make_dirs(tree_ / "elsewhere");
    ScopedEnv dir("GIT_DIR", ".git");
    // The value counts from the current directory: "../elsewhere" from "main" is the directory
    // made above. Taken from "main/.git" it would be "main/elsewhere", which does not exist.
    ScopedEnv work_tree("GIT_WORK_TREE", "../elsewhere");
    ScopedChdir cwd(main);
    auto opened = ThreadSafeRepository::open_with_environment_overrides(".");
    ASSERT_TRUE(opened) << opened.error().report();
    expect_paths_as_git(*opened, main, {{"GIT_DIR", ".git"}, {"GIT_WORK_TREE", "../elsewhere"}});
}

TEST_F(Opening, GitDirAloneTakesTheWorktreeItImplies) {
    std::string main = repo("main");
    ScopedEnv dir("GIT_DIR", (main + "/.git").c_str());
    ScopedChdir cwd(main);
    // The argument names no existing directory. The opening succeeds all the same because GIT_DIR
    // decides what is opened.
    auto opened = ThreadSafeRepository::open_with_environment_overrides("ignored");
    ASSERT_TRUE(opened) << opened.error().report();
    expect_paths_as_git(*opened, main, {{"GIT_DIR", main + "/.git"}});
}

// What Git hands the hook of a worktree whose ".git" file names a Git
// directory elsewhere: GIT_DIR alone, in the worktree.
TEST_F(Opening, GitDirThatImpliesNoWorktreeTakesTheCurrentDirectory) {
    std::string worktree = tree_ / "checkout";
    std::string git_dir = tree_ / "separate.git";
    git(tree_.path(), {"init", "-q", "--separate-git-dir=" + git_dir, worktree});
    make_dirs(worktree + "/sub");
    ScopedEnv dir("GIT_DIR", git_dir.c_str());
    // The worktree expected is "checkout/sub" itself and not "checkout": with GIT_DIR alone, git
    // takes the current directory as the top level and does not climb from it.
    ScopedChdir cwd(worktree + "/sub");
    auto opened = ThreadSafeRepository::open_with_environment_overrides(".");
    ASSERT_TRUE(opened) << opened.error().report();
    expect_paths_as_git(*opened, worktree + "/sub", {{"GIT_DIR", git_dir}});
}

TEST_F(Opening, CoreWorktreeWinsOverTheCurrentDirectory) {
    std::string worktree = tree_ / "checkout";
    std::string git_dir = tree_ / "separate.git";
    git(tree_.path(), {"init", "-q", "--separate-git-dir=" + git_dir, worktree});
    // The value is relative to the Git directory, so "../checkout" from "separate.git" is the
    // worktree. The current directory is set to its parent below, so using that by mistake would
    // give a different path.
    git(worktree, {"config", "core.worktree", "../checkout"});
    ScopedEnv dir("GIT_DIR", git_dir.c_str());
    ScopedChdir cwd(tree_.path());
    auto opened = ThreadSafeRepository::open_with_environment_overrides(".");
    ASSERT_TRUE(opened) << opened.error().report();
    expect_paths_as_git(*opened, tree_.path(), {{"GIT_DIR", git_dir}});
}

// Where `core.bare` is unset this opening does not use `core.worktree`; the
// current directory does not stand in for it either.
TEST_F(Opening, UnusedCoreWorktreeLeavesNoWorktree) {
    std::string worktree = tree_ / "checkout";
    std::string git_dir = tree_ / "separate.git";
    git(tree_.path(), {"init", "-q", "--separate-git-dir=" + git_dir, worktree});
    // `git init` writes core.bare = false, so the key has to be removed to get the unset state.
    // The worktree is then named by an absolute path to a real directory, which leaves the missing
    // key as the reason it is not used.
    git(worktree, {"config", "--unset", "core.bare"});
    git(worktree, {"config", "core.worktree", worktree});
    ScopedEnv dir("GIT_DIR", git_dir.c_str());
    ScopedChdir cwd(tree_.path());
    auto opened = ThreadSafeRepository::open_with_environment_overrides(".");
    ASSERT_TRUE(opened) << opened.error().report();
    EXPECT_EQ(opened->worktree, std::nullopt);
}

TEST_F(Opening, BareRepositoryHasNoWorktree) {
    std::string bare = tree_ / "bare.git";
    git(tree_.path(), {"init", "-q", "--bare", bare});
    ScopedEnv dir("GIT_DIR", bare.c_str());
    auto opened = ThreadSafeRepository::open_with_environment_overrides(".");
    ASSERT_TRUE(opened) << opened.error().report();
    // The "." passed in and the current directory are no substitute here: a bare repository stays
    // without a worktree.
    EXPECT_EQ(opened->worktree, std::nullopt);
    EXPECT_EQ(opened->config.bare, true);
}

TEST_F(Opening, GitDirThatIsNoRepository) {
    // The directory exists but is empty, so the failure is about its contents and not about a
    // missing path. It is still classed as not found.
    make_dirs(tree_ / "plain");
    ScopedEnv dir("GIT_DIR", (tree_ / "plain").c_str());
    auto opened = ThreadSafeRepository::open_with_environment_overrides(".");
    ASSERT_FALSE(opened);
    EXPECT_EQ(top_message(opened.error()).text(),
              "\"" + (tree_ / "plain") + "\" does not appear to be a git repository");
    EXPECT_TRUE(opened.error().has_class(error::ErrorClass::not_found()));
}

TEST_F(Opening, GitDirThatOnlyTheKernelCanResolveIsAnError) {
    std::string separate = tree_ / "separate.git";
    git(tree_.path(), {"init", "-q", "--bare", separate});
    make_dirs(tree_ / "w");
    // "/../<dir>" is "<dir>" for the kernel, but lexically climbs above "/".
    write_file(tree_ / "w/.git", "gitdir: /.." + separate + "\n");
    ScopedEnv dir("GIT_DIR", (tree_ / "w/.git").c_str());
    auto opened = ThreadSafeRepository::open_with_environment_overrides(".");
    // The target is a real bare repository, so the failure comes from resolving the path and not
    // from what lies there. The message quotes the ".git" file that GIT_DIR named, not the target
    // written in it.
    ASSERT_FALSE(opened);
    EXPECT_EQ(top_message(opened.error()).text(),
              "Relative path \"" + (tree_ / "w/.git") + "\" tries to reach beyond root filesystem");
}

TEST_F(Opening, CoreWorktreeOfTheRepository) {
    std::string main = repo("main");
    make_dirs(tree_ / "elsewhere");
    // Counted from "main/.git", "../../elsewhere" climbs past "main" to the directory made beside
    // it.
    git(main, {"config", "core.worktree", "../../elsewhere"});
    auto opened = discover_from(main);
    ASSERT_TRUE(opened) << opened.error().report();
    expect_paths_as_git(*opened, main);
}

TEST_F(Opening, CoreWorktreeIsIgnoredWhenBareIsUnset) {
    std::string main = repo("main");
    make_dirs(tree_ / "elsewhere");
    // Same layout as the test before, except for the missing key. Discovery has already found
    // `main` as the worktree, so that one remains, whereas an opening through GIT_DIR may end up
    // with none. The expected path is written out because git is not the model for this case.
    git(main, {"config", "--unset", "core.bare"});
    git(main, {"config", "core.worktree", "../../elsewhere"});
    auto opened = discover_from(main);
    ASSERT_TRUE(opened) << opened.error().report();
    EXPECT_EQ(absolute_real_path(*opened->options.current_dir, opened->worktree.value()), main);
}

TEST_F(Opening, CoreWorktreeOutsideTheGitDirectoryIsNeverUsed) {
    std::string main = repo("main");
    make_dirs(tree_ / "elsewhere");
    // core.bare is left as `git init` wrote it, so the only thing that keeps the value from being
    // used is that it stands in the user's file.
    write_file(home_ + "/.gitconfig", "[core]\n\tworktree = " + (tree_ / "elsewhere") + "\n");
    auto opened = discover_from(main);
    ASSERT_TRUE(opened) << opened.error().report();
    EXPECT_EQ(absolute_real_path(*opened->options.current_dir, opened->worktree.value()), main);
}

// Settings from every source the daemon reads, later ones winning.
struct SourceCase {
    // Becomes part of the test's name, so it may hold letters and digits only.
    const char* name;
    // The three sources hold a value for startTimeout. A present `global` also turns allowRemote
    // on, and a present `pair` turns it off; `repository` leaves it alone.
    std::optional<std::string> global;
    std::optional<std::string> repository;
    std::optional<std::string> pair;
    std::int64_t seconds;
    bool allow_remote;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SourceCase.
void PrintTo(const SourceCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.global, c.repository, c.pair, c.seconds,
                                  c.allow_remote);
}

class SettingsSources : public Opening, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(SettingsSources, LaterSourcesOverrideEarlierOnes) {
    const SourceCase& c = GetParam();
    std::string main = repo("main");
    if (c.global) {
        // Two keys are written so that the table can show merging by key: a repository that sets
        // only the timeout must not hide the user's allowRemote.
        write_file(home_ + "/.gitconfig",
                   "[fsmonitor]\n\tstartTimeout = " + *c.global + "\n\tallowRemote = true\n");
    }
    if (c.repository) {
        git(main, {"config", "fsmonitor.startTimeout", *c.repository});
    }
    // The variables have to stay set until discover_from() has read them, so their guards live
    // outside the `if`. Each guards a different variable, so the order in which they are destroyed
    // does not matter.
    std::vector<std::unique_ptr<ScopedEnv>> pairs;
    if (c.pair) {
        // The count makes keys 0 and 1 be read. It has to be changed together with the pairs
        // below.
        pairs.push_back(std::make_unique<ScopedEnv>("GIT_CONFIG_COUNT", "2"));
        pairs.push_back(std::make_unique<ScopedEnv>("GIT_CONFIG_KEY_0", "fsmonitor.startTimeout"));
        pairs.push_back(std::make_unique<ScopedEnv>("GIT_CONFIG_VALUE_0", c.pair->c_str()));
        pairs.push_back(std::make_unique<ScopedEnv>("GIT_CONFIG_KEY_1", "fsmonitor.allowRemote"));
        pairs.push_back(std::make_unique<ScopedEnv>("GIT_CONFIG_VALUE_1", "false"));
    }
    auto opened = discover_from(main);
    ASSERT_TRUE(opened) << opened.error().report();
    auto settings =
        read_fsmonitor_settings(*opened->config.resolved, opened->config.section_filter);
    ASSERT_TRUE(settings) << settings.error().report();
    EXPECT_EQ(settings->start_timeout.count(), c.seconds);
    EXPECT_EQ(settings->allow_remote, c.allow_remote);
}

// The first row fixes the defaults, 60 seconds and no remote. In RepositoryOverGlobal the timeout
// goes from 7 to 5 while allowRemote stays true from the user's file. In PairsOverAll the timeout
// goes from 7 to 5 to 3 and allowRemote from true to false.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsSources,
    ::testing::Values(SourceCase{"None", std::nullopt, std::nullopt, std::nullopt, 60, false},
                      SourceCase{"Global", "7", std::nullopt, std::nullopt, 7, true},
                      SourceCase{"Repository", std::nullopt, "5", std::nullopt, 5, false},
                      SourceCase{"RepositoryOverGlobal", "7", "5", std::nullopt, 5, true},
                      SourceCase{"PairsOverAll", "7", "5", "3", 3, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Opening, IncludesOfTheRepositoryConfigurationAreFollowed) {
    std::string main = repo("main");
    write_file(main + "/.git/extra.cfg", "[fsmonitor]\n\tstartTimeout = 11\n");
    // A relative include path counts from the directory of the file that holds it, here
    // "main/.git", so "extra.cfg" is the file just written.
    git(main, {"config", "include.path", "extra.cfg"});
    auto opened = discover_from(main);
    ASSERT_TRUE(opened) << opened.error().report();
    auto settings = read_fsmonitor_settings(*opened->config.resolved);
    ASSERT_TRUE(settings) << settings.error().report();
    EXPECT_EQ(settings->start_timeout.count(), 11);
    // Included files belong in the list too, beside the files that include them.
    EXPECT_NE(std::find(opened->config.paths.begin(), opened->config.paths.end(),
                        main + "/.git/extra.cfg"),
              opened->config.paths.end());
}

TEST_F(Opening, PathsListTheFilesConsidered) {
    std::string main = repo("main");
    auto opened = discover_from(main);
    ASSERT_TRUE(opened) << opened.error().report();
    const auto& paths = opened->config.paths;
    EXPECT_NE(std::find(paths.begin(), paths.end(), main + "/.git/config"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), home_ + "/.gitconfig"), paths.end());
    // The list is in lexical order, so a path's position says nothing about which file overrides
    // which.
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
}

// The repository's own settings count only when it is fully trusted; the
// user's own files always do.
TEST_F(Opening, ReducedTrustHidesTheRepositorysDaemonSettings) {
    std::string main = repo("main");
    git(main, {"config", "fsmonitor.startTimeout", "5"});
    git(main, {"config", "fsmonitor.allowRemote", "true"});
    git(main, {"config", "fsmonitor.socketDir", "/tmp/chosen-by-repository"});
    // The same repository is opened with both levels, so any difference in the settings comes from
    // the trust alone. open_from_paths() is used because it takes the trust from the caller, while
    // discovery works it out from ownership.
    for (config_value::Trust trust : {config_value::Trust::Reduced, config_value::Trust::Full}) {
        auto opened = ThreadSafeRepository::open_from_paths(
            main + "/.git", main, OpenOptions::for_command_line(trust, main));
        ASSERT_TRUE(opened) << opened.error().report();
        const config::File& config = *opened->config.resolved;
        auto settings = read_fsmonitor_settings(config, opened->config.section_filter);
        ASSERT_TRUE(settings) << settings.error().report();
        // The socket directory is read straight from the configuration with the same filter, which
        // shows that the hiding is not special to the two settings above.
        auto socket_dir = config.raw_value_filter("fsmonitor", std::nullopt, "socketDir",
                                                  opened->config.section_filter);
        if (trust == config_value::Trust::Full) {
            EXPECT_EQ(settings->start_timeout.count(), 5);
            EXPECT_TRUE(settings->allow_remote);
            ASSERT_TRUE(socket_dir);
            EXPECT_EQ(socket_dir->value, "/tmp/chosen-by-repository");
        } else {
            // 60 and false are what an empty configuration gives as well, so the repository's
            // section has no effect at all.
            EXPECT_EQ(settings->start_timeout.count(), 60);
            EXPECT_FALSE(settings->allow_remote);
            EXPECT_FALSE(socket_dir);
        }
    }

    // Written only after the loop, since it would otherwise replace the default of 60 expected
    // there. The result must now be 7: 60 would mean that the user's file was hidden too, and 5
    // that the repository's value got through.
    write_file(home_ + "/.gitconfig", "[fsmonitor]\n\tstartTimeout = 7\n");
    auto opened = ThreadSafeRepository::open_from_paths(
        main + "/.git", main, OpenOptions::for_command_line(config_value::Trust::Reduced, main));
    ASSERT_TRUE(opened) << opened.error().report();
    auto settings =
        read_fsmonitor_settings(*opened->config.resolved, opened->config.section_filter);
    ASSERT_TRUE(settings) << settings.error().report();
    EXPECT_EQ(settings->start_timeout.count(), 7);
}

TEST_F(Opening, ConfigurationFailuresAreWrapped) {
    std::string main = repo("main");
    {
        // The block ends the variable's life before the second part, which would otherwise fail on
        // the count and not on the broken file.
        ScopedEnv count("GIT_CONFIG_COUNT", "-1");
        auto opened = discover_from(main);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().one_line(),
                  "Repository configuration could not be loaded: GIT_CONFIG_COUNT was not a "
                  "positive integer, input=\"-1\": invalid digit found in string");
    }
    // The section header is never closed. The repository is still found, so the error comes from
    // loading its configuration.
    write_file(main + "/.git/config", "[core\n");
    auto opened = discover_from(main);
    ASSERT_FALSE(opened);
    EXPECT_EQ(top_message(opened.error()).text(), "Repository configuration could not be loaded");
    // Only a part of the chain is searched for. The outermost message is the same as for the bad
    // count, so this inner one tells the two failures apart.
    EXPECT_TRUE(opened.error().one_line().find("Could not parse configuration") !=
                std::string::npos)
        << opened.error().one_line();
}

TEST_F(Opening, TrustGateRefusesWhatTheCallerRequires) {
    std::string main = repo("main");
    // The options are built for reduced trust and then changed by hand to demand more than that.
    // This gives a refusal with its own message, different from the ownership message in
    // BailingRefusesAnUntrustedRepository, though both are classed as permission denied.
    OpenOptions options = OpenOptions::for_command_line(config_value::Trust::Reduced, main);
    options.git_dir_trust = config_value::Trust::Full;
    options.bail_if_untrusted = true;
    auto opened = ThreadSafeRepository::open_from_paths(main + "/.git", main, options);
    ASSERT_FALSE(opened);
    EXPECT_EQ(top_message(opened.error()).text(), "Full trust is required to open \"" + main +
                                                      "/.git\", but reduced trust was enforced");
    EXPECT_TRUE(opened.error().has_class(error::ErrorClass::permission_denied()));
}

// A repository the caller did not find owned by the current user.
Result<ThreadSafeRepository> open_untrusted(const std::string& main, bool bail = false) {
    // With `bail` false the repository opens with reduced trust. With `bail` true the opening
    // fails unless safe.directory in the user's configuration accepts the path.
    return ThreadSafeRepository::open_from_paths(
        main + "/.git", main,
        OpenOptions::for_command_line(config_value::Trust::Reduced, main, bail));
}

TEST_F(Opening, SafeDirectoryTrustsTheRepositoryAndAllItsSections) {
    std::string main = repo("main");
    // The timeout serves as a probe: it reads as 5 only if the repository's own sections count.
    git(main, {"config", "fsmonitor.startTimeout", "5"});
    // The repository cannot vouch for itself.
    git(main, {"config", "safe.directory", "*"});
    auto untrusted = open_untrusted(main);
    ASSERT_TRUE(untrusted) << untrusted.error().report();
    EXPECT_EQ(untrusted->options.trust, config_value::Trust::Reduced);
    EXPECT_EQ(untrusted->objects->load_slot_map()->slots->size(), 32U);

    // The worktree's path accepts it; the decision holds for "config" too,
    // whose own path no value names.
    write_file(home_ + "/.gitconfig", "[safe]\n\tdirectory = " + main + "\n");
    // The caller passes reduced trust again, so the full trust seen below was granted during the
    // opening, by the user's file.
    auto opened = open_untrusted(main);
    ASSERT_TRUE(opened) << opened.error().report();
    EXPECT_EQ(opened->options.trust, config_value::Trust::Full);
    auto settings =
        read_fsmonitor_settings(*opened->config.resolved, opened->config.section_filter);
    ASSERT_TRUE(settings) << settings.error().report();
    EXPECT_EQ(settings->start_timeout.count(), 5);
}

TEST_F(Opening, BailingRefusesAnUntrustedRepository) {
    std::string main = repo("main");
    auto opened = open_untrusted(main, true);
    ASSERT_FALSE(opened);
    EXPECT_EQ(top_message(opened.error()).text(),
              "The git directory at \"" + main +
                  "\" is considered unsafe as it's not owned by the current user.");
    EXPECT_TRUE(opened.error().has_class(error::ErrorClass::permission_denied()));
    // An empty value clears the list collected so far, so the "*" before it accepts nothing and
    // the opening is still refused.
    write_file(home_ + "/.gitconfig", "[safe]\n\tdirectory = *\n\tdirectory =\n");
    EXPECT_FALSE(open_untrusted(main, true));
    write_file(home_ + "/.gitconfig", "[safe]\n\tdirectory = " + tree_.path() + "/*\n");
    EXPECT_TRUE(open_untrusted(main, true));
}

TEST_F(Opening, IndexFileFromTheRepositoryOrTheEnvironment) {
    std::string main = repo("main");
    auto plain = discover_from(main);
    ASSERT_TRUE(plain) << plain.error().report();
    EXPECT_EQ(plain->index_path, main + "/.git/index");
    // A relative value counts from the Git directory, so "my-index" becomes "main/.git/my-index".
    git(main, {"config", "morvanel.core.indexFile", "my-index"});
    auto configured = discover_from(main);
    ASSERT_TRUE(configured) << configured.error().report();
    EXPECT_EQ(configured->index_path, main + "/.git/my-index");
    ScopedChdir cwd(main);
    // The variable's value counts from the current directory, hence the change of directory above:
    // "other-index" becomes "main/other-index" and not a path under ".git". The configured name is
    // still present, so this also shows that the environment wins.
    ScopedEnv index("GIT_INDEX_FILE", "other-index");
    auto from_environment = discover_from(".");
    ASSERT_TRUE(from_environment) << from_environment.error().report();
    EXPECT_EQ(from_environment->index_path, main + "/other-index");
}

TEST_F(Opening, ReplacementPairsUnlessSwitchedOffOrOdd) {
    std::string main = repo("main");
    // Taken before the second commit, so `head` is the older commit and `second` the one that
    // stands in for it.
    std::string head = git(main, {"rev-parse", "HEAD"});
    git(main, {"commit", "-q", "--allow-empty", "-m", "second"});
    std::string second = git(main, {"rev-parse", "HEAD"});
    git(main, {"replace", head, second});
    auto opened = discover_from(main);
    ASSERT_TRUE(opened) << opened.error().report();
    ASSERT_EQ(opened->objects->replacements().size(), 1U);
    // The first id of a pair comes from the reference's name, "refs/replace/<head>", and the
    // second from what the reference points to.
    EXPECT_EQ(opened->objects->replacements()[0].first.to_hex(), head);
    EXPECT_EQ(opened->objects->replacements()[0].second.to_hex(), second);
    // Packed, the pair is found as well.
    git(main, {"pack-refs", "--all"});
    // With the loose file gone, the pair found next can only come from "packed-refs". Without this
    // check the packed case could pass on the loose file.
    ASSERT_FALSE(std::filesystem::exists(main + "/.git/refs/replace/" + head));
    auto packed = discover_from(main);
    ASSERT_TRUE(packed) << packed.error().report();
    EXPECT_EQ(packed->objects->replacements().size(), 1U);
    // Prefixes that are valid relative paths but name no references.
    for (const char* base : {"", "x", "objects/", "a//b/"}) {
        // The packed pair is still in the repository, so an empty result also shows that an odd
        // prefix does not fall back to "refs/replace/".
        ScopedEnv odd("GIT_REPLACE_REF_BASE", base);
        auto odd_open = discover_from(main);
        ASSERT_TRUE(odd_open) << base << ": " << odd_open.error().report();
        EXPECT_TRUE(odd_open->objects->replacements().empty()) << base;
    }
}

TEST_F(Opening, HeadNamesTheBranchForBranchIncludes) {
    std::string main = repo("main");
    write_file(main + "/.git/extra.cfg", "[zev]\n\tmarker = yes\n");
    // The pattern "ma*" matches the branch "main", so the marker is read from the extra file as
    // long as HEAD names that branch.
    git(main, {"config", "includeIf.onbranch:ma*.path", "extra.cfg"});
    auto on_branch = discover_from(main);
    ASSERT_TRUE(on_branch) << on_branch.error().report();
    EXPECT_EQ(on_branch->config.resolved->raw_value_by_key("zev.marker"), "yes");
    // Nothing but the branch changes between the two openings, so the marker disappears because of
    // HEAD alone.
    git(main, {"switch", "-q", "-c", "other"});
    auto elsewhere = discover_from(main);
    ASSERT_TRUE(elsewhere) << elsewhere.error().report();
    EXPECT_EQ(elsewhere->config.resolved->raw_value_by_key("zev.marker"), std::nullopt);
}

TEST_F(Opening, AWorktreeOfAnotherUserTakesTheRepositorysTrustAway) {
    // Only the superuser may give a directory away to another user, so other users skip the test
    // and do not fail it.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs the superuser to give the worktree another owner";
    }
    std::string main = repo("main");
    std::string foreign = tree_ / "foreign";
    make_dirs(foreign);
    ASSERT_EQ(::lchown(foreign.c_str(), 54321, 54321), 0);
    // The repository itself still belongs to the current user. Its trust is lost only through the
    // owner of the worktree it points to.
    git(main, {"config", "core.worktree", foreign});
    git(main, {"config", "fsmonitor.startTimeout", "5"});

    auto opened = discover_from(main);
    ASSERT_TRUE(opened) << opened.error().report();
    EXPECT_EQ(opened->options.trust, config_value::Trust::Reduced);
    // The repository's own `core.worktree` no longer counts.
    EXPECT_EQ(opened->worktree, main);
    auto settings =
        read_fsmonitor_settings(*opened->config.resolved, opened->config.section_filter);
    ASSERT_TRUE(settings) << settings.error().report();
    EXPECT_EQ(settings->start_timeout.count(), 60);

    // The fourth argument turns the reduced trust into a refusal. The path in the message is that
    // of the worktree, whose owner is the cause, and not that of "main/.git".
    auto refused = ThreadSafeRepository::discover(main, {}, false, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(top_message(refused.error()).text(),
              "The git directory at \"" + foreign +
                  "\" is considered unsafe as it's not owned by the current user.");

    // Accepting the worktree's path is enough to restore full trust. With it the repository's
    // core.worktree counts again, so the worktree is `foreign` once more and no longer `main`.
    write_file(home_ + "/.gitconfig", "[safe]\n\tdirectory = " + foreign + "\n");
    auto accepted = ThreadSafeRepository::discover(main, {}, false, true);
    ASSERT_TRUE(accepted) << accepted.error().report();
    EXPECT_EQ(accepted->options.trust, config_value::Trust::Full);
    EXPECT_EQ(accepted->worktree, foreign);
}

TEST_F(Opening, WorktreeConfigurationComesFromThePrivateGitDirectory) {
    std::string main = repo("main");
    // Must be on before the --worktree call below: it is what makes git keep a separate
    // "config.worktree" for each worktree, where the value would otherwise not be private to
    // `linked`.
    git(main, {"config", "extensions.worktreeConfig", "true"});
    git(main, {"worktree", "add", "-q", "../linked"});
    std::string linked = tree_ / "linked";
    git(linked, {"config", "--worktree", "core.precomposeUnicode", "true"});
    auto opened = discover_from(linked);
    ASSERT_TRUE(opened) << opened.error().report();
    EXPECT_TRUE(opened->config.precompose_unicode);
    ASSERT_TRUE(opened->refs);
    // The setting also has to reach the reference store, which keeps its own copy of the flag.
    EXPECT_TRUE(opened->refs->precompose());
    const auto& paths = opened->config.paths;
    EXPECT_NE(
        std::find(paths.begin(), paths.end(), main + "/.git/worktrees/linked/config.worktree"),
        paths.end());
    // The main worktree shares "main/.git/config" with the linked one but not its private file, so
    // the setting must not show up here.
    auto other = discover_from(main);
    ASSERT_TRUE(other) << other.error().report();
    EXPECT_FALSE(other->config.precompose_unicode);
}

} // namespace
} // namespace zev::repository
