/*
 * Checks how an opened repository is turned into the settings of the filesystem monitor. Data
 * flows from a ThreadSafeRepository through settings_of_repository into a plain RepositorySettings
 * view, and from there through server_settings_from_repository into resolved paths, an endpoint
 * and core flags. Endpoint naming is tested separately through endpoint_path, with home directory,
 * existence check and hasher replaced by fakes. The fixture tests use a real temporary directory
 * because their paths are resolved on disk. Filters and trust levels decide which configuration
 * sections are read at all.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/open_repository.hpp"
#include "cli/settings.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
#include "hash/sha1.hpp"
#include "support/print_fields.hpp"
#include "support/temp_dir.hpp"
#include "test_support.hpp"

namespace zev::cli {
namespace {

using testing::config_from;
using testing::metadata;

constexpr std::string_view kWorktree = "/work/tree";
// Digest expected in the endpoint name for kWorktree. The two constants belong together: changing
// the path means recomputing this value.
constexpr std::string_view kWorktreeDigest = "bea5e909748b05dcb5850fabfd8eaafef03ca255";

// Describes a remote git directory with a fixed home of /home/me and a current directory of /cwd.
// Tests override single fields afterwards, so whatever they leave alone stays independent of the
// machine.
EndpointInputs remote_inputs(std::optional<std::string> socket_dir, bool exists = true) {
    EndpointInputs inputs;
    inputs.git_dir_remote = true;
    inputs.socket_dir = std::move(socket_dir);
    inputs.current_dir = "/cwd";
    inputs.interpolate = [](std::string value) -> Result<std::string> {
        if (value == "~") {
            return std::string("/home/me");
        }
        // Replaces the tilde and keeps the rest, so "~/s" becomes "/home/me/s". Values without a
        // leading tilde pass through unchanged.
        if (value.starts_with("~/")) {
            return "/home/me/" + value.substr(2);
        }
        return value;
    };
    // Gives the same answer for whatever path is asked about. The flag is captured by value
    // because the lambda outlives this function inside the returned inputs.
    inputs.exists = [exists](const std::string&) { return exists; };
    return inputs;
}

std::string remote_name(std::string_view dir) {
    return std::string(dir) + "/.git-fsmonitor-" + std::string(kWorktreeDigest);
}

// The socket directory is set on purpose, to show that it has no influence once the git directory
// is local. Comparing the result directly with a string also requires the call to have succeeded.
TEST(EndpointPath, LocalGitDirHoldsTheEndpointWhateverSocketDirSays) {
    EndpointInputs inputs = remote_inputs("/elsewhere");
    inputs.git_dir_remote = false;
    EXPECT_EQ(endpoint_path("/r/.git", kWorktree, inputs), "/r/.git/fsmonitor--daemon.ipc");
}

// One row of the table below. expected_dir is just the directory part; remote_name appends the
// file name with the digest. The exists flag changes the outcome for ":(optional)" values, and
// lenient is varied for the empty value.
struct RemoteCase {
    const char* name;
    std::optional<std::string> socket_dir;
    bool exists;
    bool lenient;
    std::string expected_dir;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of RemoteCase. It makes a failing row print its fields.
void PrintTo(const RemoteCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.socket_dir, c.exists, c.lenient, c.expected_dir);
}

class RemoteEndpoint : public ::testing::TestWithParam<RemoteCase> {};

TEST_P(RemoteEndpoint, NamesTheWorktreeDigestInTheSocketDirectory) {
    const RemoteCase& c = GetParam();
    EndpointInputs inputs = remote_inputs(c.socket_dir, c.exists);
    inputs.lenient_config = c.lenient;
    auto endpoint = endpoint_path("/r/.git", kWorktree, inputs);
    ASSERT_TRUE(endpoint) << endpoint.error().report();
    EXPECT_EQ(*endpoint, remote_name(c.expected_dir));
}

// An unset directory means home. A plain path is used even if it does not exist, while
// ":(optional)" is stripped and falls back to home when the rest is missing: ":(optional)/missing"
// gives /home/me. Relative values are joined to the current directory, so "socks" becomes
// /cwd/socks. By the same rule an empty value gives /cwd in strict mode, but lenient mode treats
// it as unset. The row names become test names, so they must be unique and contain no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    SocketDir, RemoteEndpoint,
    ::testing::Values(
        RemoteCase{"Unset", std::nullopt, true, false, "/home/me"},
        RemoteCase{"Absolute", "/sockets", true, false, "/sockets"},
        RemoteCase{"MissingWithoutOptionalIsUsed", "/missing", false, false, "/missing"},
        RemoteCase{"OptionalMissingGivesHome", ":(optional)/missing", false, false, "/home/me"},
        RemoteCase{"OptionalPresent", ":(optional)/sockets", true, false, "/sockets"},
        RemoteCase{"RelativeToCurrentDir", "socks", true, false, "/cwd/socks"},
        RemoteCase{"Interpolated", "~/s", true, false, "/home/me/s"},
        RemoteCase{"EmptyLenientGivesHome", "", true, true, "/home/me"},
        RemoteCase{"EmptyStrictIsTheCurrentDir", "", true, false, "/cwd"}),
    [](const auto& p) { return std::string(p.param.name); });

// Both worktrees would share /home/me as socket directory, so the digest in the file name is what
// keeps their endpoints apart.
TEST(EndpointPath, DifferentWorktreesGetDifferentNames) {
    EndpointInputs inputs = remote_inputs(std::nullopt);
    auto other = endpoint_path("/r/.git", "/other", inputs);
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, "/home/me/.git-fsmonitor-ce03d8fdb5a858be59ba59fa2104a49e02c266c9");
}

TEST(EndpointPath, InterpolationFailureFails) {
    EndpointInputs inputs = remote_inputs("~/s");
    inputs.interpolate = [](std::string) -> Result<std::string> {
        return std::unexpected(error::make_error(error::Message("home dir is missing")));
    };
    auto endpoint = endpoint_path("/r/.git", kWorktree, inputs);
    ASSERT_FALSE(endpoint);
    // The missing source and the bare message show that the interpolation error is passed on as it
    // is, without a context message around it.
    EXPECT_EQ(endpoint.error().first().resolve().source(), nullptr);
    EXPECT_EQ(error::display_string(endpoint.error().first().resolve()), "home dir is missing");
}

// A hasher that takes every input for an attack.
std::expected<hash::Sha1Digest, hash::Collision> colliding_digest(std::string_view) {
    hash::Sha1Digest digest{};
    // An arbitrary recognisable pattern, so that a test can tell this digest from a default one
    // after it has travelled through the error chain.
    digest.fill(0x5A);
    return std::unexpected(hash::Collision(digest));
}

TEST(EndpointPath, DetectedCollisionFailsWithTheHashingContext) {
    EndpointInputs inputs = remote_inputs(std::nullopt);
    // The hasher is an input, which lets the collision branch run without a real colliding path.
    inputs.digest = colliding_digest;
    auto endpoint = endpoint_path("/r/.git", kWorktree, inputs);
    ASSERT_FALSE(endpoint);
    EXPECT_EQ(endpoint.error().one_line(),
              "hashing the worktree path for its native IPC endpoint: SHA-1 collision attack "
              "detected; digest is the colliding one");
    // Must hold before the second node is accessed below: node 0 is the hashing context, node 1
    // the collision.
    ASSERT_EQ(endpoint.error().nodes().size(), 2U);
    // The cast shows that the original Collision object is kept in the chain with its digest, not
    // flattened to text.
    const auto* collision =
        dynamic_cast<const hash::Collision*>(&endpoint.error().nodes()[1].resolve());
    ASSERT_NE(collision, nullptr);
    // The fake ignores its argument, so calling it with an empty string yields the same digest the
    // endpoint code received.
    EXPECT_EQ(collision->digest(), colliding_digest("").error().digest());
}

// The installed hasher always fails, so success here shows that a local endpoint does not depend
// on the digest.
TEST(EndpointPath, LocalGitDirNeverHashes) {
    EndpointInputs inputs = remote_inputs(std::nullopt);
    inputs.git_dir_remote = false;
    inputs.digest = colliding_digest;
    EXPECT_EQ(endpoint_path("/r/.git", kWorktree, inputs), "/r/.git/fsmonitor--daemon.ipc");
}

// A worktree with a ".git" directory in a temporary directory.
class RepositorySettings : public ::testing::Test {
  protected:
    // Creates the real directories that "." and ".git" from opened() refer to; resolving them
    // would fail otherwise.
    void SetUp() override {
        base_ = root_.path();
        std::filesystem::create_directories(base_ + "/tree/.git");
    }

    // The git directory and worktree are relative on purpose. They are resolved against
    // options.current_dir, so the result does not depend on where the test process runs. The text
    // is parsed with the default metadata, a fully trusted local section.
    repository::ThreadSafeRepository opened(std::string config_text = "", bool lenient = false) {
        repository::ThreadSafeRepository repository;
        repository.git_dir = ".git";
        repository.worktree = ".";
        repository.options.current_dir = base_ + "/tree";
        repository.config.resolved = config_from(config_text);
        repository.config.lenient_config = lenient;
        return repository;
    }

    // The cli:: qualifier is needed because the fixture has the same name as the settings type and
    // hides it, here and in the test bodies. The final false leaves the startup settings unread.
    cli::RepositorySettings view(std::string config_text = "", bool lenient = false) {
        return settings_of_repository(opened(std::move(config_text), lenient), false);
    }

    zev::testing::TempDir root_;
    // Path of root_, filled in by SetUp. Expectations compare resolved paths with it, so it has to
    // be free of symlinks itself.
    std::string base_;
};

// With an empty configuration both core flags are false, and the common directory is the git
// directory itself.
TEST_F(RepositorySettings, DerivesCanonicalPathsAndTheLocalEndpoint) {
    auto derived = server_settings_from_repository(view());
    ASSERT_TRUE(derived) << derived.error().report();
    EXPECT_EQ(derived->absolute_git_dir, base_ + "/tree/.git");
    EXPECT_EQ(derived->server.worktree, base_ + "/tree");
    EXPECT_EQ(derived->server.git_dir, base_ + "/tree/.git");
    EXPECT_EQ(derived->server.common_dir, base_ + "/tree/.git");
    EXPECT_EQ(derived->server.endpoint, base_ + "/tree/.git/fsmonitor--daemon.ipc");
    EXPECT_FALSE(derived->server.precompose_unicode);
    EXPECT_FALSE(derived->server.ignore_case);
}

TEST_F(RepositorySettings, GitDirThroughASymlinkGivesTheEndpointInTheTarget) {
    std::filesystem::create_directories(base_ + "/real-git");
    std::filesystem::create_symlink(base_ + "/real-git", base_ + "/tree/link");
    cli::RepositorySettings repository = view();
    repository.git_dir = "link";
    // A separate field from git_dir, so it is pointed at the link too in order to check that it is
    // resolved as well.
    repository.common_dir = "link";
    auto derived = server_settings_from_repository(repository);
    ASSERT_TRUE(derived) << derived.error().report();
    // The absolute git directory keeps the link name, whereas the server's paths below follow it.
    // The endpoint is built from the resolved directory, so it is the same whether the repository
    // is reached through the link or directly.
    EXPECT_EQ(derived->absolute_git_dir, base_ + "/tree/link");
    EXPECT_EQ(derived->server.git_dir, base_ + "/real-git");
    EXPECT_EQ(derived->server.endpoint, base_ + "/real-git/fsmonitor--daemon.ipc");
    EXPECT_EQ(derived->server.common_dir, base_ + "/real-git");
}

// Covers two spellings of true: an explicit "yes" and a key with no value at all, as for
// ignoreCase.
TEST_F(RepositorySettings, CoreSettingsAreRead) {
    auto derived =
        server_settings_from_repository(view("[core]\n\tprecomposeUnicode = yes\n\tignoreCase\n"));
    ASSERT_TRUE(derived) << derived.error().report();
    EXPECT_TRUE(derived->server.precompose_unicode);
    EXPECT_TRUE(derived->server.ignore_case);
}

TEST_F(RepositorySettings, RequiresAWorktree) {
    cli::RepositorySettings repository = view();
    repository.worktree.reset();
    auto derived = server_settings_from_repository(repository);
    ASSERT_FALSE(derived);
    EXPECT_EQ(derived.error().one_line(), "filesystem monitoring requires a worktree");
}

TEST_F(RepositorySettings, PathErrorsComeBeforeABadCoreBoolean) {
    // Strict mode with a bad boolean, so two errors are possible once the worktree is removed. The
    // expected message fixes the order: the worktree is checked before the core booleans.
    cli::RepositorySettings repository = view("[core]\n\tignoreCase = maybe\n");
    repository.worktree.reset();
    auto derived = server_settings_from_repository(repository);
    ASSERT_FALSE(derived);
    EXPECT_EQ(derived.error().one_line(), "filesystem monitoring requires a worktree");
}

// A worktree that is set but absent on disk gets a context message in front of the system error,
// unlike the git directory in the next test.
TEST_F(RepositorySettings, MissingWorktreeFailsToResolve) {
    cli::RepositorySettings repository = view();
    repository.worktree = "gone";
    auto derived = server_settings_from_repository(repository);
    ASSERT_FALSE(derived);
    EXPECT_EQ(derived.error().one_line(),
              "resolving the filesystem monitor worktree: No such file or directory (os error 2)");
}

TEST_F(RepositorySettings, MissingGitDirIsTheSystemErrorAlone) {
    cli::RepositorySettings repository = view();
    repository.git_dir = "nothing";
    auto derived = server_settings_from_repository(repository);
    ASSERT_FALSE(derived);
    EXPECT_EQ(derived.error().one_line(), "No such file or directory (os error 2)");
}

// key is the full configuration name the error must carry as an attribute, in the spelling used
// here and not lowercased.
struct BadBooleanCase {
    const char* name;
    const char* config;
    const char* key;
};

void PrintTo(const BadBooleanCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.config, c.key);
}

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class InvalidCoreBoolean : public RepositorySettings,
                           public ::testing::WithParamInterface<BadBooleanCase> {};

TEST_P(InvalidCoreBoolean, FailsUnlessLenient) {
    const BadBooleanCase& c = GetParam();
    auto strict = server_settings_from_repository(view(c.config));
    ASSERT_FALSE(strict);
    const auto* message = dynamic_cast<const error::Message*>(&strict.error().first().resolve());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Invalid boolean");
    // The offending key travels as an attribute beside the fixed text "Invalid boolean", so it is
    // checked separately from the message.
    const error::Value* key = message->attribute("key");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::get<error::StringValue>(*key).text, c.key);
    EXPECT_TRUE(strict.error().has_class(error::ErrorClass::validation()));

    // The same text in lenient mode: the bad value is dropped and the setting falls back to its
    // default, so even "ignoreCase = maybe" ends as false.
    auto lenient = server_settings_from_repository(view(c.config, true));
    ASSERT_TRUE(lenient) << lenient.error().report();
    EXPECT_FALSE(lenient->server.ignore_case);
}

// fileMode and symlinks are validated too, though no server field checked here shows them. In the
// last row the later section wins: "true" followed by "nah" fails.
INSTANTIATE_TEST_SUITE_P(
    Keys, InvalidCoreBoolean,
    ::testing::Values(
        BadBooleanCase{"FileMode", "[core]\n\tfileMode = sometimes\n", "core.fileMode"},
        BadBooleanCase{"IgnoreCase", "[core]\n\tignoreCase = maybe\n", "core.ignoreCase"},
        BadBooleanCase{"Precompose", "[core]\n\tprecomposeUnicode = x\n", "core.precomposeUnicode"},
        BadBooleanCase{"Symlinks", "[core]\n\tsymlinks = perhaps\n", "core.symlinks"},
        BadBooleanCase{"SymlinksNewestWins",
                       "[core]\n\tsymlinks = true\n[core]\n\tsymlinks = nah\n", "core.symlinks"}),
    [](const auto& p) { return std::string(p.param.name); });

// The counterpart of SymlinksNewestWins: "bad" followed by "false" passes because the older value
// is not examined. A key without a value is accepted as well.
TEST_F(RepositorySettings, SymlinksWithoutValueOrOlderBadValuePass) {
    EXPECT_TRUE(server_settings_from_repository(view("[core]\n\tsymlinks\n")));
    EXPECT_TRUE(server_settings_from_repository(
        view("[core]\n\tsymlinks = bad\n[core]\n\tsymlinks = false\n")));
}

TEST_F(RepositorySettings, SymlinksSkipsSectionsTheFilterRefuses) {
    repository::ThreadSafeRepository repository = opened("[core]\n\tsymlinks = bad\n");
    // Has to be set before settings_of_repository runs, which is why this test starts from
    // opened() and not view(). The same text without a filter fails in the Symlinks row above.
    repository.config.section_filter = [](const config::file::Metadata&) { return false; };
    EXPECT_TRUE(server_settings_from_repository(settings_of_repository(repository, false)));
}

// A missing current directory is a broken precondition, so it is thrown as a Panic and not
// returned as an error. The cast to void discards the result explicitly.
TEST_F(RepositorySettings, MissingCurrentDirIsABug) {
    cli::RepositorySettings repository = view();
    repository.current_dir.reset();
    EXPECT_THROW((void)server_settings_from_repository(repository), error::Panic);
}

// A repository whose whole configuration is `text` from `meta`.
repository::ThreadSafeRepository configured(std::string_view text,
                                            std::shared_ptr<const config::file::Metadata> meta) {
    // No worktree or git directory is set: the tests using this helper look just at the startup
    // settings and the socket directory, and never derive server settings.
    repository::ThreadSafeRepository repository;
    repository.options.current_dir = "/";
    repository.config.resolved = config_from(text, std::move(meta));
    return repository;
}

TEST(StartupSettings, UseTheRepositoryFilterOrTrustedSectionsOnly) {
    // Tells the filters apart by what they admit: an untrusted local section.
    repository::ThreadSafeRepository repository =
        configured("[fsmonitor]\n\tstartTimeout = 7\n\tallowRemote\n",
                   metadata(config::Source::Local, config_value::Trust::Reduced));
    // With no filter installed, the section of reduced trust is skipped and the defaults remain.
    auto trusted_only = settings_of_repository(repository, true).startup;
    ASSERT_TRUE(trusted_only) << trusted_only.error().report();
    EXPECT_EQ(*trusted_only, StartupSettings{});

    // An installed filter replaces the trust check, so the same section is now read: the timeout
    // becomes 7, and allowRemote without a value counts as true.
    repository.config.section_filter = [](const config::file::Metadata&) { return true; };
    auto admitted = settings_of_repository(repository, true).startup;
    ASSERT_TRUE(admitted) << admitted.error().report();
    EXPECT_EQ(*admitted, (StartupSettings{7, true}));
}

// The section is fully trusted but holds a bad boolean. Unless startup settings are requested it
// goes unnoticed; when they are, the error is stored in the startup member, and the settings
// object itself is still returned.
TEST(StartupSettings, AreReadOnlyWhenAsked) {
    repository::ThreadSafeRepository repository =
        configured("[fsmonitor]\n\tallowRemote = maybe\n", metadata());
    auto unread = settings_of_repository(repository, false).startup;
    ASSERT_TRUE(unread) << unread.error().report();
    EXPECT_EQ(*unread, StartupSettings{});

    auto read = settings_of_repository(repository, true).startup;
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().one_line().starts_with("Invalid boolean")) << read.error().report();
}

TEST(SocketDir, ComesFromFullyTrustedSectionsOnly) {
    const std::string text = "[fsmonitor]\n\tsocketDir = /sockets\n";
    EXPECT_EQ(settings_of_repository(configured(text, metadata()), false).socket_dir, "/sockets");
    EXPECT_EQ(
        settings_of_repository(
            configured(text, metadata(config::Source::Local, config_value::Trust::Reduced)), false)
            .socket_dir,
        std::nullopt);
    // Source matters as well as trust: reduced trust shuts out a local section, yet a user-level
    // section with the same trust still supplies the directory.
    EXPECT_EQ(
        settings_of_repository(
            configured(text, metadata(config::Source::User, config_value::Trust::Reduced)), false)
            .socket_dir,
        "/sockets");
}

} // namespace
} // namespace zev::cli
