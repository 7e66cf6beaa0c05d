/*
 * Checks where the home directory comes from: the environment first, then the password database
 * when the variable is unset or empty. Lookup by user name and the directory of the running
 * executable are covered as well. Expected values are taken from the entry of whoever runs the
 * tests.
 */
#include <climits>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "path/components.hpp"
#include "path/env.hpp"
#include "support/scoped_env.hpp"

namespace zev::path {
namespace {

using zev::testing::ScopedEnv;

TEST(HomeDir, SetHomeIsTakenAsIs) {
    // The space and the byte that is not valid UTF-8 must come through unchanged.
    ScopedEnv home("HOME", "/zev/some home/\xff");
    EXPECT_EQ(home_dir(), "/zev/some home/\xff");
}

TEST(HomeDir, EmptyHomeCountsAsUnset) {
    ScopedEnv home("HOME", "");
    const struct passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr) << "the test user has no password entry";
    EXPECT_EQ(home_dir(), std::string(entry->pw_dir));
}

TEST(HomeDir, UnsetHomeAsksThePasswordDatabase) {
    ScopedEnv home("HOME", nullptr);
    const struct passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr) << "the test user has no password entry";
    EXPECT_EQ(home_dir(), std::string(entry->pw_dir));
}

TEST(HomeDirOfUser, KnownUserHasTheDatabaseHome) {
    const struct passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // getpwuid may return storage that later password lookups overwrite, so both fields are copied
    // before the call under test.
    std::string name = entry->pw_name;
    std::string dir = entry->pw_dir;
    EXPECT_EQ(home_dir_of_user(name), dir);
}

TEST(HomeDirOfUser, UnknownUserHasNone) {
    EXPECT_EQ(home_dir_of_user("zev-no-such-user-7f3a"), std::nullopt);
}

TEST(HomeDirOfUser, NameWithNulHasNone) {
    // Cut at the NUL it would name a real user.
    const struct passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // The explicit length keeps the NUL, which a plain C string would end at.
    std::string name = std::string(entry->pw_name) + std::string("\0x", 2);
    EXPECT_EQ(home_dir_of_user(name), std::nullopt);
}

TEST(CurrentExeDir, IsTheResolvedDirectoryOfThisExecutable) {
    auto dir = current_exe_dir();
    ASSERT_TRUE(dir) << dir.error().report();
    char resolved[PATH_MAX];
    // The build directory may itself be reached through links, so it is resolved before the
    // comparison; comparing components then tolerates differences in slashes.
    ASSERT_NE(::realpath(ZEV_TEST_BINARY_DIR, resolved), nullptr);
    EXPECT_TRUE(components_equal(*dir, resolved)) << *dir << " vs " << resolved;
}

} // namespace
} // namespace zev::path
