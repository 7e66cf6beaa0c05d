// Failures a user can act on: each report names what to change (the path,
// the configuration key and its value, the `safe.directory` entry), and a
// failed command leaves nothing behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuse_mirror.hpp"
#include "sandbox.hpp"

namespace zev::testing {
namespace {

namespace fs = std::filesystem;

// An arbitrary owner that differs from the superuser; lchown takes the bare number, so no such
// account has to exist.
constexpr uid_t kOtherUser = 54321;

// The paths of one case's repository, used both to spoil it and to fill in the expected texts.
struct Repository {
    std::string worktree;
    std::string endpoint;
};

struct FailureCase {
    const char* name;
    // Spoils the repository before the command runs.
    std::function<void(const Sandbox&, const Repository&)> spoil;
    std::vector<std::string> args;
    // Texts the error report must hold; "<worktree>" and "<endpoint>" stand
    // for the case's paths.
    std::vector<std::string> expected;
    // Last and with a default, so that rows which run as any user can leave it out.
    bool needs_superuser = false;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// Replaces the placeholders in an expected text, e.g. `path="<endpoint>"` becomes the full path of
// the socket.
std::string expand(std::string text, const Repository& repository) {
    for (auto [word, path] :
         {std::pair<std::string, std::string>{"<worktree>", repository.worktree},
          {"<endpoint>", repository.endpoint}}) {
        // Searches from the start again after each replacement, so a path must not itself contain
        // the placeholder, or the loop would not end.
        for (auto at = text.find(word); at != std::string::npos; at = text.find(word)) {
            text.replace(at, word.size(), path);
        }
    }
    return text;
}

// Puts a regular file where the daemon would create its socket. The file has to outlive the failed
// command.
void file_at_endpoint(const Sandbox&, const Repository& repository) {
    write_file(repository.endpoint, "not a socket");
}

// With a limit of 0 seconds the deadline has passed before a daemon can be ready, so the failure
// needs no slow machine.
void start_timeout_zero(const Sandbox& sandbox, const Repository& repository) {
    sandbox.git_ok({"config", "fsmonitor.startTimeout", "0"}, repository.worktree);
}

void owned_by_another_user(const Sandbox&, const Repository& repository) {
    // The iterator below does not visit the directory it starts from, so the worktree itself is
    // changed here. lchown acts on a symlink and not on its target. A failed ASSERT leaves only
    // this function; the test that called it goes on.
    ASSERT_EQ(::lchown(repository.worktree.c_str(), kOtherUser, kOtherUser), 0);
    for (const auto& entry : fs::recursive_directory_iterator(repository.worktree)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), kOtherUser, kOtherUser), 0) << entry.path();
    }
}

// These texts are searched for literally and not as patterns, after `expand` has filled in the
// paths.
const std::string kEndpointIsAFile = "acquiring the native IPC endpoint, path=\"<endpoint>\"";
const std::string kDeadline = "filesystem monitor did not become ready before the startup "
                              "deadline, key=\"fsmonitor.startTimeout\", limit=0";
const std::string kUnsafe = "The git directory at \"<worktree>\" is considered unsafe as it's not "
                            "owned by the current user.";
const std::string kSafeDirectoryHint =
    "to add an exception for this directory, call: git config --global --add safe.directory "
    "<worktree>";

class ActionableFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ActionableFailure, NamesWhatToChangeAndLeavesNothingBehind) {
    const FailureCase& c = GetParam();
    // Checked before the sandbox is made, as only the superuser may give files away.
    if (c.needs_superuser && ::geteuid() != 0) {
        GTEST_SKIP() << "needs the superuser to give the repository another owner";
    }
    Sandbox sandbox;
    Repository repository;
    repository.worktree = sandbox.make_repo("repo", {{"a", "1\n"}});
    repository.endpoint = repository.worktree + "/.git/fsmonitor--daemon.ipc";
    sandbox.track(repository.worktree);
    // Looked at before and after spoiling, to tell what the case planted from what was there
    // already. symlink_status does not follow links, so a dangling one would count as well.
    const bool endpoint_planted = fs::exists(fs::symlink_status(repository.endpoint));
    c.spoil(sandbox, repository);
    const bool planted = fs::exists(fs::symlink_status(repository.endpoint));

    ProcessResult result = sandbox.zev(c.args, repository.worktree);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    for (const std::string& text : c.expected) {
        // Each text is looked for on its own, so their order in the report and whatever stands
        // between them are left open.
        EXPECT_NE(result.err.find(expand(text, repository)), std::string::npos)
            << "missing: " << expand(text, repository) << "\nin: " << result.err;
    }
    // Neither a temporary entry of the start nor a lock file beside the endpoint may remain.
    EXPECT_TRUE(sandbox.tmp_entries("zev-fsmonitor-start-").empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(repository.endpoint + ".lock")));
    // Only what the case planted is still there.
    EXPECT_FALSE(endpoint_planted);
    // The planted file must still be there in the cases that put one, and no endpoint may have
    // appeared in the others.
    EXPECT_EQ(fs::exists(fs::symlink_status(repository.endpoint)), planted);
    // `status` would succeed if the failed command had left a daemon serving the repository.
    EXPECT_EQ(sandbox.zev({"status"}, repository.worktree).status, 1);
}

// The cases run through `run`, `start` and `hook`, since each of them can launch or become the
// daemon. The startup deadline is listed for `start` and `hook` only. A closing `true` marks the
// rows that need the superuser.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActionableFailure,
    ::testing::Values(
        FailureCase{"FileAtTheEndpointRun", file_at_endpoint, {"run"}, {kEndpointIsAFile}},
        FailureCase{"FileAtTheEndpointStart", file_at_endpoint, {"start"}, {kEndpointIsAFile}},
        FailureCase{
            "FileAtTheEndpointHook", file_at_endpoint, {"hook", "2", ""}, {kEndpointIsAFile}},
        FailureCase{"StartDeadlineStart", start_timeout_zero, {"start"}, {kDeadline}},
        FailureCase{"StartDeadlineHook", start_timeout_zero, {"hook", "2", ""}, {kDeadline}},
        FailureCase{"AnotherUsersRepositoryRun",
                    owned_by_another_user,
                    {"run"},
                    {kUnsafe, kSafeDirectoryHint},
                    true},
        FailureCase{"AnotherUsersRepositoryStart",
                    owned_by_another_user,
                    {"start"},
                    {kUnsafe, kSafeDirectoryHint},
                    true},
        FailureCase{"AnotherUsersRepositoryHook",
                    owned_by_another_user,
                    {"hook", "2", ""},
                    {kUnsafe, kSafeDirectoryHint},
                    true}),
    [](const ::testing::TestParamInfo<FailureCase>& param) {
        return std::string(param.param.name);
    });

// A `core.worktree` naming a directory that does not exist: every command
// says so, with the value and where it leads, and none blames ownership.
class MissingCoreWorktree : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(MissingCoreWorktree, IsNamedAsMissing) {
    Sandbox sandbox;
    std::string worktree = sandbox.make_repo("repo", {{"a", "1\n"}});
    // Git takes a relative `core.worktree` from the Git directory: `repo/.git` plus `../gone`
    // leads to `repo/gone`, the path expected below.
    sandbox.git_ok({"config", "core.worktree", "../gone"}, worktree);
    ProcessResult result = sandbox.zev(GetParam(), worktree);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("The directory at the 'core.worktree' configuration does not exist, "
                              "input=\"../gone\", path=\"" +
                              worktree + "/gone\""),
              std::string::npos)
        << result.err;
    // A directory that is missing has no owner to compare, so advice about ownership would send
    // the user the wrong way.
    EXPECT_EQ(result.err.find("safe.directory"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("unsafe"), std::string::npos) << result.err;
    // The command must neither create the missing directory nor leave daemon state in the Git
    // directory.
    EXPECT_FALSE(fs::exists(worktree + "/gone"));
    EXPECT_FALSE(fs::exists(worktree + "/.git/fsmonitor--daemon"));
    EXPECT_TRUE(sandbox.tmp_entries("zev-fsmonitor-start-").empty());
}

// The first word of the command names the test, so two rows must not begin with the same word.
INSTANTIATE_TEST_SUITE_P(Commands, MissingCoreWorktree,
                         ::testing::Values(std::vector<std::string>{"start"},
                                           std::vector<std::string>{"hook", "2", ""},
                                           std::vector<std::string>{"run"},
                                           std::vector<std::string>{"status"},
                                           std::vector<std::string>{"path"}),
                         [](const auto& p) { return p.param.front(); });

// A Git directory on a network filesystem (a FUSE mirror) puts the endpoint
// in the socket directory: `fsmonitor.socketDir`, by default the home
// directory.
struct SocketDirCase {
    const char* name;
    // `fsmonitor.socketDir`, "<root>" standing for the sandbox; none: unset.
    std::optional<std::string> socket_dir;
    // HOME, likewise; none: the sandbox's.
    std::optional<std::string> home;
    std::vector<std::string> args;
    std::string expected;
};

void PrintTo(const SocketDirCase& c, std::ostream* os) {
    *os << c.name;
}

// Fills in the sandbox path; 6 is the length of `<root>`. As in `expand`, the path must not
// contain the placeholder.
std::string with_root(std::string text, const std::string& root) {
    for (auto at = text.find("<root>"); at != std::string::npos; at = text.find("<root>")) {
        text.replace(at, 6, root);
    }
    return text;
}

class UnusableSocketDirectory : public ::testing::TestWithParam<SocketDirCase> {};

TEST_P(UnusableSocketDirectory, IsNamedWithTheKeyThatChoseIt) {
    const SocketDirCase& c = GetParam();
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs the superuser to mount a FUSE filesystem";
    }
    Sandbox sandbox;
    const std::string root = sandbox.root();
    const std::string worktree = root + "/repo";
    const std::string stored = root + "/store/repo.git";
    const std::string mirror = root + "/mnt";
    fs::create_directories(worktree);
    fs::create_directories(mirror);
    fs::create_directories(root + "/store");
    // The Git directory is created in the store at first, and git leaves a `.git` file in the
    // worktree that points to it.
    sandbox.git_ok({"init", "-q", "-b", "main", "--separate-git-dir", stored, worktree}, root);
    write_file(root + "/file", "not a directory");
    if (c.socket_dir) {
        // Written straight to the stored file and before the mount, so setting it up does not
        // depend on the mirror.
        sandbox.git_ok({"config", "--file", stored + "/config", "fsmonitor.socketDir",
                        with_root(*c.socket_dir, root)},
                       root);
    }
    // Points the worktree at the same Git directory as seen through the mirror; this is what puts
    // it on a FUSE filesystem for the commands below.
    write_file(worktree + "/.git", "gitdir: " + mirror + "/repo.git\n");
    // Declared after the sandbox, so it is destroyed before the sandbox whose directories it uses.
    FuseMirror mounted(root + "/store", mirror);
    if (!mounted.mounted()) {
        GTEST_SKIP() << "cannot mount a FUSE filesystem here";
    }
    std::map<std::string, std::string> env;
    if (c.home) {
        // Without this entry the command keeps the home directory the sandbox gives it.
        env["HOME"] = with_root(*c.home, root);
    }
    // The endpoint lies in the socket directory, not in the Git directory.
    ProcessResult path = sandbox.zev({"path"}, worktree, env);
    // `path` only names the endpoint, so it succeeds even though the directory is missing or is a
    // file.
    EXPECT_EQ(path.status, 0) << path.err;
    EXPECT_TRUE(path.out.find("/.git-fsmonitor-") != std::string::npos) << path.out;

    ProcessResult result = sandbox.zev(c.args, worktree, env);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const std::string expected = with_root(c.expected, root);
    EXPECT_NE(result.err.find(expected), std::string::npos)
        << "missing: " << expected << "\nin: " << result.err;
    EXPECT_TRUE(sandbox.tmp_entries("zev-fsmonitor-start-").empty());
    // The failed command must not have helped itself by creating the directory, nor have replaced
    // the file that stands in its place.
    EXPECT_FALSE(fs::exists(root + "/missing"));
    EXPECT_FALSE(fs::exists(root + "/nohome"));
    EXPECT_TRUE(fs::is_regular_file(root + "/file"));
    // Looked up through the mirror, which is still mounted here: no daemon state may have reached
    // the Git directory.
    EXPECT_FALSE(fs::exists(mirror + "/repo.git/fsmonitor--daemon"));
}

const std::string kConfiguredMissing = "resolving the native IPC endpoint directory, "
                                       "key=\"fsmonitor.socketDir\", path=\"<root>/missing\"";
// The path comes from HOME here, but the report still names `fsmonitor.socketDir`, the key a user
// can set to choose another directory.
const std::string kHomeMissing = "resolving the native IPC endpoint directory, "
                                 "key=\"fsmonitor.socketDir\", path=\"<root>/nohome\"";
const std::string kConfiguredFile = "resolving the native IPC endpoint directory, "
                                    "key=\"fsmonitor.socketDir\", path=\"<root>/file\"";
// Ends in the middle of the file name, as the rest of it is not fixed by the test. The path leads
// through a regular file as if it were a directory, which is why the probe fails.
const std::string kProbeThroughFile =
    "probing the filesystem monitor endpoint, path=\"<root>/file/.git-fsmonitor-";

// An empty `{}` leaves that setting out: in second place the key is unset, in third HOME stays the
// sandbox's. The same `<root>/file` gives two reports: `run` fails on resolving the directory,
// `start` and `status` on probing the endpoint.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableSocketDirectory,
    ::testing::Values(
        SocketDirCase{"ConfiguredMissingRun", "<root>/missing", {}, {"run"}, kConfiguredMissing},
        SocketDirCase{
            "ConfiguredMissingStart", "<root>/missing", {}, {"start"}, kConfiguredMissing},
        SocketDirCase{
            "ConfiguredMissingHook", "<root>/missing", {}, {"hook", "2", ""}, kConfiguredMissing},
        SocketDirCase{"HomeMissingRun", {}, "<root>/nohome", {"run"}, kHomeMissing},
        SocketDirCase{"HomeMissingStart", {}, "<root>/nohome", {"start"}, kHomeMissing},
        SocketDirCase{"ConfiguredFileRun", "<root>/file", {}, {"run"}, kConfiguredFile},
        SocketDirCase{"ConfiguredFileStart", "<root>/file", {}, {"start"}, kProbeThroughFile},
        SocketDirCase{"ConfiguredFileStatus", "<root>/file", {}, {"status"}, kProbeThroughFile}),
    [](const ::testing::TestParamInfo<SocketDirCase>& param) {
        return std::string(param.param.name);
    });

} // namespace
} // namespace zev::testing
