// Repositories of every shape made with the installed git, opened as the
// command line opens them and compared with what git reports for them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>

#include "config/file/file.hpp"
#include "git_sandbox.hpp"
#include "repository/thread_safe_repository.hpp"
#include "support/files.hpp"
#include "support/git_repo.hpp"
#include "support/print_fields.hpp"
#include "support/scoped_chdir.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zev::repository {
namespace {

using namespace zev::testing;

// Where a case is opened from, and what it expects beyond git's answers.
struct Scenario {
    // The test changes into this directory before opening, and git runs in it too. Both sides
    // start from ".", so a different directory for either would compare two different
    // repositories.
    std::string cwd;
    // These variables are set in the test process for the opening and also handed to each git
    // command that is compared with it. A GIT_DIR entry also selects which opening function is
    // called. A relative value, such as "w" for GIT_WORK_TREE, is taken from `cwd`.
    Environment env = {};
    // A key of the whole configuration whose value must equal git's.
    std::string key = {};
};

// What a case's setup needs to build its repository. `tree` is a reference to the fixture's
// directory, so a Tools object must not outlive the test that made it.
struct Tools {
    const TempDir& tree;
    std::string home;

    // Runs a setup command and returns its output. ASSERT macros need a function returning void,
    // so a failed command is recorded with EXPECT and the setup carries on; look at the first
    // failure, since later ones may just follow from it. `args` must not be empty because the
    // message prints its first element.
    std::string git(const std::string& cwd, const std::vector<std::string>& args) const {
        auto result = run_git(cwd, home, args);
        EXPECT_EQ(result.status, 0) << "git " << args.front() << " in " << cwd;
        return result.out;
    }
    // The name becomes a directory directly under the tree, so a case that makes two repositories
    // must name them differently, as "sub" and "main" do.
    std::string repo(const std::string& name) const {
        std::string path = tree / name;
        init_repo_with_commit(path, home);
        return path;
    }
    // A repository with a few commits, each packed on its own.
    std::string packed_repo(const std::string& name, int packs) const {
        // The repository already has its first commit here, so `packs` counts the commits added on
        // top of it.
        std::string path = repo(name);
        for (int i = 0; i < packs; ++i) {
            write_file(path + "/f" + std::to_string(i), std::to_string(i));
            git(path, {"add", "."});
            git(path, {"commit", "-q", "-m", "c" + std::to_string(i)});
            // Without -a, repack takes only objects that are in no pack yet, so each pass adds a
            // pack and leaves the earlier ones in place. With `packs` = 3 the files f0, f1 and f2
            // are committed in turn and three packs result. Adding -a here would merge them and
            // spoil the multi-pack cases.
            git(path, {"repack", "-q"});
        }
        return path;
    }
};

// The value decides how far the test goes. Both refusals end after checking the report, and
// `Refused` adds git's exit status. `OpensHere` ends once the stores are known to exist. `Opens`
// goes on to compare paths, bareness, hash format and the optional key.
enum class Outcome { Opens, Refused, RefusedHere, OpensHere };

// The setup is a function and not a ready Scenario because the table is built before a sandbox
// exists. The test calls it with its own tree, and the paths in the Scenario come from there.
struct MatrixCase {
    const char* name;
    std::function<Scenario(const Tools&)> setup;
    // `Refused`: git status refuses too. `RefusedHere` and `OpensHere`:
    // decided on purpose where this git decides otherwise (extensions it
    // does not know yet).
    Outcome outcome = Outcome::Opens;
    // Text of the refusal's report.
    const char* refusal = "";
};

// GoogleTest finds this by argument-dependent lookup when it describes a parameter. The name is
// enough to find the row, and the stored function has no useful text form.
void PrintTo(const MatrixCase& c, std::ostream* os) {
    *os << c.name;
}

// GoogleTest constructs a new fixture object for each row, so many rows can call their repository
// "r" without meeting each other's files.
class OpeningMatrix : public testing::GitSandbox,
                      public ::testing::WithParamInterface<MatrixCase> {};

// Opens ".", so the scenario's variables and working directory must be in place before the call.
// The scenario is consulted just for whether it names GIT_DIR: with it the repository is given by
// the environment, without it the opening has to search from the working directory.
Result<ThreadSafeRepository> open_like_the_command_line(const Scenario& scenario) {
    for (const auto& [name, value] : scenario.env) {
        if (name == "GIT_DIR") {
            return ThreadSafeRepository::open_with_environment_overrides(".");
        }
    }
    return ThreadSafeRepository::discover(".", {}, false);
}

// The order matters: the setup builds the repository first, then the variables and the working
// directory are put in place, and then the opening and git look at the same state. Git's answers
// serve as the expected values, so the table needs no paths of its own.
TEST_P(OpeningMatrix, AgreesWithGit) {
    const MatrixCase& c = GetParam();
    Tools tools{tree_, home_};
    Scenario scenario = c.setup(tools);
    // The guards must last until the end of the test body, so they are kept in a vector that
    // outlives the loop. Holding them by pointer means that growth of the vector moves pointers
    // and not the guards themselves.
    std::vector<std::unique_ptr<ScopedEnv>> scoped;
    for (const auto& [name, value] : scenario.env) {
        scoped.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
    }
    // Needed before the opening, which starts at ".". The git commands get the directory as an
    // argument instead.
    ScopedChdir cwd(scenario.cwd);
    auto opened = open_like_the_command_line(scenario);
    // Run for each outcome, since both the refusal branch and the worktree branch below use its
    // exit status.
    auto status = run_git(scenario.cwd, home_, {"status", "--porcelain"}, scenario.env);

    if (c.outcome == Outcome::Refused || c.outcome == Outcome::RefusedHere) {
        ASSERT_FALSE(opened);
        // A substring is enough, because the report also contains the other messages of the error
        // chain.
        EXPECT_NE(opened.error().report().find(c.refusal), std::string::npos)
            << opened.error().report();
        // For `RefusedHere` git's own status is left unchecked: the refusal is wanted even where
        // this git opens the repository.
        if (c.outcome == Outcome::Refused) {
            EXPECT_NE(status.status, 0) << "git status opened it";
        }
        return;
    }
    ASSERT_TRUE(opened) << opened.error().report();
    EXPECT_TRUE(opened->objects);
    EXPECT_TRUE(opened->refs);
    // Git may refuse such a repository, as it does one at format version 1 with an extension it
    // does not know, so there are no answers to compare with.
    if (c.outcome == Outcome::OpensHere) {
        return;
    }
    // git status needs a worktree and fails in a bare repository, so its exit status says
    // something about the opening only when a worktree was found.
    if (opened->worktree) {
        EXPECT_EQ(status.status, 0);
    }
    // rev-parse prints one answer per line in the order of the options, and the string built below
    // follows that order. Reordering the options means reordering `ours` too. --path-format
    // applies to the path options after it, which is why it stands before --git-common-dir.
    auto answers = run_git(scenario.cwd, home_,
                           {"rev-parse", "--absolute-git-dir", "--path-format=absolute",
                            "--git-common-dir", "--is-bare-repository", "--show-object-format"},
                           scenario.env);
    ASSERT_EQ(answers.status, 0);
    // The record may hold paths relative to the directory the opening started in, so they are made
    // absolute from there before being compared with git's.
    const std::string& base = *opened->options.current_dir;
    const bool bare = !opened->worktree;
    const char* format = opened->config.hash_kind == hash::HashKind::Sha256 ? "sha256" : "sha1";
    // For a linked worktree the two paths differ: the first lies under the main repository's
    // .git/worktrees, the second is that .git itself. Where the record has no common directory,
    // the git directory stands in, as git prints the same path twice for a plain repository. The
    // last two lines for a plain repository are "false" and "sha1". There is no final newline, so
    // git's output must come without one as well.
    std::string ours = absolute_real_path(base, opened->git_dir) + "\n" +
                       absolute_real_path(base, opened->common_dir.value_or(opened->git_dir)) +
                       "\n" + (bare ? "true" : "false") + "\n" + format;
    EXPECT_EQ(ours, answers.out);
    // --show-toplevel fails without a worktree, so bare repositories skip it.
    if (!bare) {
        auto top = run_git(scenario.cwd, home_, {"rev-parse", "--show-toplevel"}, scenario.env);
        ASSERT_EQ(top.status, 0);
        EXPECT_EQ(absolute_real_path(base, *opened->worktree), top.out);
    }
    // Values are compared as raw text, so "maybe" is fine for a key that normally holds a boolean.
    // A key missing on both sides also counts as agreement: git config --get then exits with a
    // nonzero status, and both sides become "<unset>". Some rows rely on this to show that a file
    // was not read.
    if (!scenario.key.empty()) {
        auto value = run_git(scenario.cwd, home_, {"config", "--get", scenario.key}, scenario.env);
        auto mine = opened->config.resolved->raw_value_by_key(scenario.key);
        EXPECT_EQ(mine.value_or("<unset>"), value.status == 0 ? value.out : "<unset>");
    }
}

// A repository whose own configuration includes a file on branch "main".
std::string with_branch_include(const Tools& t, const std::string& path) {
    // The include path is relative and resolves against the directory of the including file, so
    // extra.cfg has to lie beside "config" in .git.
    write_file(path + "/.git/extra.cfg", "[zev]\n\tmarker = included\n");
    t.git(path, {"config", "includeIf.onbranch:main.path", "extra.cfg"});
    return path;
}

// Rows that give no outcome expect full agreement with git. Each setup returns the directory to
// open from, then the variables, then the key to compare; an empty {} in the middle skips the
// variables.
const MatrixCase kCases[] = {
    MatrixCase{"Plain", [](const Tools& t) { return Scenario{t.repo("r")}; }},
    MatrixCase{"LinkedWorktree",
               [](const Tools& t) {
                   // The path is relative to the repository, so the new worktree becomes a sibling
                   // of "r" in the tree.
                   t.git(t.repo("r"), {"worktree", "add", "-q", "../linked"});
                   return Scenario{t.tree / "linked"};
               }},
    MatrixCase{"SeparateGitDir",
               [](const Tools& t) {
                   // Here .git in the worktree is a file naming s.git, so the opening has to
                   // follow it. There is no commit either, which leaves HEAD unborn.
                   t.git(t.tree.path(),
                         {"init", "-q", "--separate-git-dir=" + (t.tree / "s.git"), t.tree / "w"});
                   return Scenario{t.tree / "w"};
               }},
    MatrixCase{"Submodule",
               [](const Tools& t) {
                   t.repo("sub");
                   std::string main = t.repo("main");
                   // Git blocks the file protocol for submodule clones by default, so it is
                   // allowed for this one command. The submodule's git directory ends up under the
                   // main repository's .git/modules.
                   t.git(main, {"-c", "protocol.file.allow=always", "submodule", "add", "-q",
                                t.tree / "sub", "sub"});
                   return Scenario{main + "/sub"};
               }},
    MatrixCase{"Bare",
               [](const Tools& t) {
                   t.git(t.tree.path(), {"init", "-q", "--bare", t.tree / "b.git"});
                   // The working directory is the parent of b.git, so the repository is reached
                   // through GIT_DIR and not by searching.
                   return Scenario{t.tree.path(), {{"GIT_DIR", t.tree / "b.git"}}};
               }},
    MatrixCase{
        "BareWithWorkTree",
        [](const Tools& t) {
            t.git(t.tree.path(), {"init", "-q", "--bare", t.tree / "b.git"});
            make_dirs(t.tree / "w");
            // The given worktree outweighs the core.bare = true that init --bare writes: the
            // record must have a worktree, and git answers "false" for bareness.
            return Scenario{t.tree.path(), {{"GIT_DIR", t.tree / "b.git"}, {"GIT_WORK_TREE", "w"}}};
        }},
    MatrixCase{"WorktreeConfigInALinkedWorktree",
               [](const Tools& t) {
                   std::string main = t.repo("r");
                   // The extension must be on before `config --worktree` is used, because git
                   // refuses that option in a repository with several worktrees otherwise.
                   t.git(main, {"config", "extensions.worktreeConfig", "true"});
                   t.git(main, {"worktree", "add", "-q", "../linked"});
                   make_dirs(t.tree / "moved");
                   std::string linked = t.tree / "linked";
                   // Moves the worktree away from the directory it is opened from, so the top
                   // level compared below is "moved" and not "linked".
                   t.git(linked, {"config", "--worktree", "core.worktree", t.tree / "moved"});
                   t.git(linked, {"config", "--worktree", "fsmonitor.allowRemote", "maybe"});
                   return Scenario{linked, {}, "fsmonitor.allowRemote"};
               }},
    MatrixCase{"WorktreeConfigOfTheMainWorktreeOnly",
               [](const Tools& t) {
                   std::string main = t.repo("r");
                   t.git(main, {"config", "extensions.worktreeConfig", "true"});
                   t.git(main, {"worktree", "add", "-q", "../linked"});
                   // Goes into the main worktree's own file. Opened from the linked worktree the
                   // key must be missing, so both sides give "<unset>".
                   t.git(main, {"config", "--worktree", "fsmonitor.allowRemote", "maybe"});
                   return Scenario{t.tree / "linked", {}, "fsmonitor.allowRemote"};
               }},
    MatrixCase{"Sha256",
               [](const Tools& t) {
                   t.git(t.tree.path(), {"init", "-q", "--object-format=sha256", t.tree / "r"});
                   return Scenario{t.tree / "r"};
               }},
    MatrixCase{"FormatVersion2",
               [](const Tools& t) {
                   std::string r = t.repo("r");
                   // Git knows format versions 0 and 1 and refuses higher ones.
                   t.git(r, {"config", "core.repositoryFormatVersion", "2"});
                   return Scenario{r};
               },
               Outcome::Refused, "Repository configuration could not be loaded"},
    MatrixCase{"Version0WithObjectFormat",
               [](const Tools& t) {
                   std::string r = t.repo("r");
                   // The value names the default format, yet the repository is refused: the
                   // presence of the key at version 0 is what counts.
                   t.git(r, {"config", "extensions.objectFormat", "sha1"});
                   return Scenario{r};
               },
               Outcome::Refused, "extensions.objectFormat is a v1-only extension"},
    MatrixCase{"RelativeWorktreesAtVersion0",
               [](const Tools& t) {
                   std::string r = t.repo("r");
                   t.git(r, {"config", "extensions.relativeWorktrees", "false"});
                   return Scenario{r};
               },
               Outcome::RefusedHere,
               "extensions.relativeWorktrees requires core.repositoryFormatVersion=1"},
    MatrixCase{"RelativeWorktreesAtVersion1",
               [](const Tools& t) {
                   std::string r = t.repo("r");
                   t.git(r, {"config", "core.repositoryFormatVersion", "1"});
                   t.git(r, {"config", "extensions.relativeWorktrees", "true"});
                   return Scenario{r};
               },
               Outcome::OpensHere},
    MatrixCase{"UnknownExtensionAtVersion1",
               [](const Tools& t) {
                   std::string r = t.repo("r");
                   t.git(r, {"config", "core.repositoryFormatVersion", "1"});
                   t.git(r, {"config", "extensions.somethingNew", "true"});
                   return Scenario{r};
               },
               Outcome::OpensHere},
    MatrixCase{"UnknownExtensionAtVersion0",
               [](const Tools& t) {
                   std::string r = t.repo("r");
                   // At version 0 git ignores extensions it does not know, so this row can ask for
                   // full agreement, unlike the same key at version 1.
                   t.git(r, {"config", "extensions.somethingNew", "true"});
                   return Scenario{r};
               }},
    MatrixCase{"BranchIncludeOnTheBranch",
               [](const Tools& t) {
                   return Scenario{with_branch_include(t, t.repo("r")), {}, "zev.marker"};
               }},
    MatrixCase{"BranchIncludeDetached",
               [](const Tools& t) {
                   std::string r = with_branch_include(t, t.repo("r"));
                   // A detached HEAD is on no branch, so the onbranch condition cannot hold and
                   // the marker stays unset.
                   t.git(r, {"checkout", "-q", "--detach"});
                   return Scenario{r, {}, "zev.marker"};
               }},
    MatrixCase{"BranchIncludeUnborn",
               [](const Tools& t) {
                   std::string r = t.tree / "r";
                   // The branch is named outright so that the condition has "main" to match. HEAD
                   // already points to it although no commit exists.
                   t.git(t.tree.path(), {"init", "-q", "-b", "main", r});
                   return Scenario{with_branch_include(t, r), {}, "zev.marker"};
               }},
    MatrixCase{
        "SharedClone",
        [](const Tools& t) {
            t.git(t.tree.path(), {"clone", "-q", "--shared", t.packed_repo("r", 2), t.tree / "c"});
            return Scenario{t.tree / "c"};
        }},
    MatrixCase{"AlternateListingItsReferrer",
               [](const Tools& t) {
                   std::string r = t.packed_repo("r", 1);
                   t.git(t.tree.path(), {"clone", "-q", "--shared", r, t.tree / "c"});
                   // The clone's alternates already name "r", so this closes a loop between the
                   // two object directories. The opening must come to an end instead of following
                   // it round. It is written after the clone because it names the clone's
                   // directory.
                   write_file(r + "/.git/objects/info/alternates", t.tree / "c/.git/objects\n");
                   return Scenario{t.tree / "c"};
               }},
    MatrixCase{"MultiPackIndex",
               [](const Tools& t) {
                   std::string r = t.packed_repo("r", 3);
                   t.git(r, {"multi-pack-index", "write"});
                   return Scenario{r};
               }},
    MatrixCase{"MultiPackIndexWithBitmap",
               [](const Tools& t) {
                   std::string r = t.packed_repo("r", 3);
                   t.git(r, {"multi-pack-index", "write", "--bitmap"});
                   return Scenario{r};
               }},
    MatrixCase{"MultiPackIndexTruncated",
               [](const Tools& t) {
                   std::string r = t.packed_repo("r", 3);
                   t.git(r, {"multi-pack-index", "write"});
                   // Forty bytes end inside the index's table of chunks. Git still works from the
                   // indexes of the single packs, and the opening has to succeed too. The result
                   // is checked because a failed cut would leave a good index and test nothing
                   // new.
                   EXPECT_EQ(::truncate((r + "/.git/objects/pack/multi-pack-index").c_str(), 40),
                             0);
                   return Scenario{r};
               }},
    MatrixCase{"RepeatedRepack",
               [](const Tools& t) {
                   std::string r = t.packed_repo("r", 4);
                   // With -a -d the separate packs are merged into one and the old ones removed.
                   // The second run repeats that with nothing new to pack.
                   t.git(r, {"repack", "-q", "-a", "-d"});
                   t.git(r, {"repack", "-q", "-a", "-d"});
                   return Scenario{r};
               }},
};

// GoogleTest accepts letters, digits and underscores in these names and requires them to be
// unique, so the rows' names must keep to that. The first row runs as
// Shapes/OpeningMatrix.AgreesWithGit/Plain.
std::string case_name(const ::testing::TestParamInfo<MatrixCase>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, OpeningMatrix, ::testing::ValuesIn(kCases), case_name);

} // namespace
} // namespace zev::repository
