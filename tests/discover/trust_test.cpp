/*
 * Checks how the owner of files on disk becomes a trust level. is_current_user is the pure rule on
 * user ids, owned_by_current_user applies ownership to one path, and for_repository_paths combines
 * the Git directory, the worktree and the common directory, where one foreign owner is enough to
 * give Reduced. The fixture makes a fresh tree for each test, because several tests change owners
 * in it, which needs root. SUDO_UID is part of the input, so tests whose result hangs on it set it
 * themselves.
 */
#include "discover/trust.hpp"

#include <filesystem>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zev::discover {
namespace {

using testing::make_dirs;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// A user id that owns nothing on the test machine.
constexpr uid_t kOtherUid = 4242;

struct CurrentUserCase {
    uid_t owner;
    uid_t euid;
    // No value stands for an unset variable, which is a different case from an empty string.
    std::optional<std::string> sudo_uid;
    bool expected;
};

void PrintTo(const CurrentUserCase& c, std::ostream* os) {
    *os << c.owner << "/" << c.euid << "/" << c.sudo_uid.value_or("unset");
}

class IsCurrentUser : public ::testing::TestWithParam<CurrentUserCase> {};

TEST_P(IsCurrentUser, OnlyRootMayActForTheSudoUser) {
    const auto& c = GetParam();
    std::optional<std::string_view> sudo_uid;
    if (c.sudo_uid) {
        // The view points into the string held by the test parameter, which outlives the call.
        sudo_uid = *c.sudo_uid;
    }
    EXPECT_EQ(trust::is_current_user(c.owner, c.euid, sudo_uid), c.expected);
}

// An owner equal to the effective user always passes, whatever SUDO_UID says. Otherwise the
// effective user must be 0 and SUDO_UID must parse to the owner: a leading "+" is accepted, while
// "-", a trailing space, a lone "+" and an empty string are not. 4294967295 is the largest 32-bit
// id and still matches; 4294967296 does not fit and matches nobody, so owner 0 passes in that row
// by being the effective user.
INSTANTIATE_TEST_SUITE_P(Cases, IsCurrentUser,
                         ::testing::Values(CurrentUserCase{1000, 1000, std::nullopt, true},
                                           CurrentUserCase{1000, 1001, std::nullopt, false},
                                           CurrentUserCase{1000, 1001, "1000", false},
                                           CurrentUserCase{1000, 0, std::nullopt, false},
                                           CurrentUserCase{1000, 0, "1000", true},
                                           CurrentUserCase{1000, 0, "+1000", true},
                                           CurrentUserCase{1000, 0, "-1000", false},
                                           CurrentUserCase{1000, 0, "1000 ", false},
                                           CurrentUserCase{1000, 0, "", false},
                                           CurrentUserCase{1000, 0, "+", false},
                                           CurrentUserCase{4294967295u, 0, "4294967295", true},
                                           CurrentUserCase{0, 0, "4294967296", true},
                                           CurrentUserCase{1000, 0, "4294967296", false},
                                           CurrentUserCase{1000, 0, "1001", false}));

class ForRepositoryPaths : public ::testing::Test {
  protected:
    // Lays out a main ".git" directory and the private directory of a worktree "wt". From there
    // "../.." leads back to "w/.git", the common directory.
    void SetUp() override {
        make_dirs(tree_ / "w/.git");
        make_dirs(tree_ / "w/.git/worktrees/wt");
        write_file(tree_ / "w/.git/worktrees/wt/commondir", "../..\n");
    }

    // Changes the owner of a path (not following links); only root can.
    void give_away(const std::string& path) {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "changing ownership needs root";
        }
        // Changes this one entry and nothing below it, so a test can make exactly one of the
        // judged paths foreign.
        ASSERT_EQ(::lchown(path.c_str(), kOtherUid, kOtherUid), 0);
    }

    TempDir tree_;
};

TEST_F(ForRepositoryPaths, OwnRepositoryIsFullyTrusted) {
    // The arguments are the Git directory, the optional worktree, the directory that relative
    // paths start from, and the path already asked about with its level if that is known. Without
    // a level, ownership is looked up.
    auto trust = trust::for_repository_paths(tree_ / "w/.git", tree_ / "w", "/",
                                             trust::AskedPath{tree_ / "w/.git", std::nullopt});
    ASSERT_TRUE(trust) << trust.error().report();
    EXPECT_EQ(*trust, config_value::Trust::Full);
}

TEST_F(ForRepositoryPaths, RelativePathsAreTakenFromTheCurrentDirectory) {
    // Taken from "w", the first path is the private directory. "../wt" is a sibling of "w" that
    // does not exist, which does not lower the trust.
    auto trust = trust::for_repository_paths(".git/worktrees/wt", "../wt", tree_ / "w",
                                             trust::AskedPath{".git", std::nullopt});
    ASSERT_TRUE(trust) << trust.error().report();
    EXPECT_EQ(*trust, config_value::Trust::Full);
}

TEST_F(ForRepositoryPaths, MissingWorktreeIsNoErrorButMissingGitDirIs) {
    auto trust = trust::for_repository_paths(tree_ / "w/.git", tree_ / "gone", "/",
                                             trust::AskedPath{tree_ / "w/.git", std::nullopt});
    ASSERT_TRUE(trust) << trust.error().report();
    EXPECT_EQ(*trust, config_value::Trust::Full);

    auto missing = trust::for_repository_paths(tree_ / "gone/.git", std::nullopt, "/",
                                               trust::AskedPath{tree_ / "w", std::nullopt});
    ASSERT_FALSE(missing);
    // Compared up to ", at ", so that the location after it is not pinned.
    EXPECT_TRUE(missing.error().to_string().starts_with(
        "Could not determine trust level for path '" + (tree_ / "gone/.git") + "'., at "))
        << missing.error().report();
}

TEST_F(ForRepositoryPaths, EmptyCommondirFails) {
    // The asked path comes with Full, yet the call must still fail, because the common directory
    // cannot be worked out from an empty value.
    write_file(tree_ / "w/.git/worktrees/wt/commondir", "");
    auto trust =
        trust::for_repository_paths(tree_ / "w/.git/worktrees/wt", std::nullopt, "/",
                                    trust::AskedPath{tree_ / "w", config_value::Trust::Full});
    ASSERT_FALSE(trust);
    EXPECT_NE(trust.error().report().find(
                  "Could not resolve the common repository directory for trust check"),
              std::string::npos);
}

TEST_F(ForRepositoryPaths, AKnownLevelIsTakenAsGiven) {
    auto trust = trust::for_repository_paths(
        tree_ / "w/.git", std::nullopt, "/",
        trust::AskedPath{tree_ / "w/.git", config_value::Trust::Reduced});
    // A lookup would give Full here, since the test's own user made the directory. Reduced shows
    // that the supplied level is used instead.
    ASSERT_TRUE(trust);
    EXPECT_EQ(*trust, config_value::Trust::Reduced);
}

TEST_F(ForRepositoryPaths, WorktreeOwnedByAnotherUserReducesTrust) {
    // ".git" keeps its owner, so the worktree alone brings the level down.
    give_away(tree_ / "w");
    auto trust = trust::for_repository_paths(tree_ / "w/.git", tree_ / "w", "/",
                                             trust::AskedPath{tree_ / "w/.git", std::nullopt});
    ASSERT_TRUE(trust) << trust.error().report();
    EXPECT_EQ(*trust, config_value::Trust::Reduced);
}

TEST_F(ForRepositoryPaths, CommonDirectoryOwnedByAnotherUserReducesTrust) {
    // This path leads to "w/.git". The private directory itself stays ours, so the foreign owner
    // is met only by following "commondir".
    give_away(tree_ / "w/.git/worktrees/wt/../..");
    auto trust =
        trust::for_repository_paths(tree_ / "w/.git/worktrees/wt", std::nullopt, "/",
                                    trust::AskedPath{tree_ / "w/.git/worktrees/wt", std::nullopt});
    ASSERT_TRUE(trust) << trust.error().report();
    EXPECT_EQ(*trust, config_value::Trust::Reduced);
}

TEST_F(ForRepositoryPaths, RootActsForTheSudoUser) {
    give_away(tree_ / "w");
    give_away(tree_ / "w/.git");
    {
        // The tree now belongs to 4242 and the process is root, so the id given by sudo makes it
        // count as the user's own. The block restores the variable before the second value is set.
        ScopedEnv sudo("SUDO_UID", "+4242");
        auto trust = trust::for_repository_paths(tree_ / "w/.git", tree_ / "w", "/",
                                                 trust::AskedPath{tree_ / "w/.git", std::nullopt});
        ASSERT_TRUE(trust) << trust.error().report();
        EXPECT_EQ(*trust, config_value::Trust::Full);
    }
    // One off from the owner, so root gets no credit for this user's files.
    ScopedEnv sudo("SUDO_UID", "4243");
    auto trust = trust::for_repository_paths(tree_ / "w/.git", tree_ / "w", "/",
                                             trust::AskedPath{tree_ / "w/.git", std::nullopt});
    ASSERT_TRUE(trust);
    EXPECT_EQ(*trust, config_value::Trust::Reduced);
}

TEST_F(ForRepositoryPaths, SymbolicLinkIsJudgedByItsOwnOwner) {
    std::filesystem::create_symlink(tree_ / "w/.git", tree_ / "link");
    give_away(tree_ / "link");
    // For root the answer depends on this variable; an inherited 4242 would make the link count as
    // owned.
    ScopedEnv sudo("SUDO_UID", nullptr);
    auto owned = trust::owned_by_current_user(tree_ / "link");
    ASSERT_TRUE(owned);
    EXPECT_FALSE(*owned);
    // The target kept its owner, so the two answers differ although both paths lead to the same
    // directory.
    auto target = trust::owned_by_current_user(tree_ / "w/.git");
    ASSERT_TRUE(target);
    EXPECT_TRUE(*target);
}

TEST(TrustName, PrintsBothLevels) {
    EXPECT_EQ(config_value::trust_name(config_value::Trust::Full), "Full");
    EXPECT_EQ(config_value::trust_name(config_value::Trust::Reduced), "Reduced");
    // The order of the levels is part of what callers rely on when they compare trust.
    EXPECT_LT(config_value::Trust::Reduced, config_value::Trust::Full);
}

} // namespace
} // namespace zev::discover
