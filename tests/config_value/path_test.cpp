/*
 * Checks how a config path with a leading "~", "~user" or "%(prefix)/" is expanded against a
 * context of directories and a user lookup. Hand-built contexts make the first tests independent
 * of the machine, covering both expansion and the error for each missing piece. The later tests
 * use the context taken from the running process, where a permission decides whether the home
 * directory is available.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include "config_value/path.hpp"
#include "config_value/process_context.hpp"
#include "path/path_buffer.hpp"
#include "support/print_fields.hpp"
#include "support/scoped_env.hpp"
#include "value_errors.hpp"

namespace zev::config_value {
namespace {

using testing::root_input;
using testing::root_text;

interpolate::Context full_context() {
    interpolate::Context context;
    context.install_dir = "/opt/git";
    context.home_dir = "/home/u";
    context.home_for_user = [](std::string_view user) -> std::optional<std::string> {
        if (user == "alice") {
            // The trailing slash is deliberate input: "~alice" must return it as is, while
            // "~alice/x" must not end up with two slashes.
            return "/home/alice/";
        }
        return std::nullopt;
    };
    return context;
}

Result<std::string> interpolated(std::string_view value, const interpolate::Context& context) {
    return Path{std::string(value)}.interpolate(context);
}

TEST(PathInterpolation, ReplacesKnownPrefixes) {
    auto context = full_context();
    EXPECT_EQ(interpolated("~/x", context).value(), "/home/u/x");
    EXPECT_EQ(interpolated("~", context).value(), "/home/u");
    EXPECT_EQ(interpolated("~/", context).value(), "/home/u/");
    EXPECT_EQ(interpolated("~alice/x", context).value(), "/home/alice/x");
    EXPECT_EQ(interpolated("~alice", context).value(), "/home/alice/");
    EXPECT_EQ(interpolated("%(prefix)/etc/gitconfig", context).value(), "/opt/git/etc/gitconfig");
    EXPECT_EQ(interpolated("relative/path", context).value(), "relative/path");
    // Without a following slash the prefix marker is not recognised, so the text comes back
    // unchanged. A "~" is likewise expanded only at the very start, as the next case shows.
    EXPECT_EQ(interpolated("%(prefix)", context).value(), "%(prefix)");
    EXPECT_EQ(interpolated("/abs/~x", context).value(), "/abs/~x");
    // An absolute rest replaces the directory.
    EXPECT_EQ(interpolated("~//etc", context).value(), "/etc");
}

// A value that cannot be expanded in an empty context, with the message expected and whether the
// error belongs to the not-found class.
struct Missing {
    std::string_view value;
    std::string_view message;
    bool not_found;
};

void PrintTo(const Missing& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.value, c.message, c.not_found);
}

class PathInterpolationFails : public ::testing::TestWithParam<Missing> {};

TEST_P(PathInterpolationFails, WithItsMessage) {
    // Nothing is set in this context, not even the user lookup, so "~bob/x" fails for want of a
    // lookup function. That differs from a lookup that runs and finds nobody, which has its own
    // message in a later test.
    interpolate::Context bare;
    auto result = interpolated(GetParam().value, bare);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(root_text(result.error()), GetParam().message);
    EXPECT_EQ(result.error().has_class(error::ErrorClass::not_found()), GetParam().not_found);
}

INSTANTIATE_TEST_SUITE_P(
    EmptyContext, PathInterpolationFails,
    ::testing::Values(Missing{"", "path is missing", true},
                      Missing{"%(prefix)/x", "git install dir is missing", true},
                      Missing{"~/x", "home dir is missing", true},
                      Missing{"~bob/x", "home for user lookup is missing", true}));

TEST(PathInterpolation, UnknownAndMalformedUsers) {
    auto context = full_context();
    auto unknown = interpolated("~bob/x", context);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(root_text(unknown.error()), "pwd user info is missing");
    // The byte 0xff never occurs in valid UTF-8. The attached input is the user name alone,
    // without the "~" or the "/x" after it.
    auto malformed = interpolated("~b\xffo/x", context);
    ASSERT_FALSE(malformed.has_value());
    EXPECT_EQ(root_text(malformed.error()), "Ill-formed UTF-8 in username");
    EXPECT_EQ(*root_input(malformed.error()), error::bytes_value("b\xffo"));
    EXPECT_TRUE(malformed.error().has_class(error::ErrorClass::validation()));
}

TEST(ProcessContext, HomeOnlyWhenAllowed) {
    auto allowed = process_context(Permission::Allow);
    auto denied = process_context(Permission::Deny);
    // Denying permission hides the home directory only; the install directory stays available, so
    // "%(prefix)/" paths still expand.
    EXPECT_FALSE(denied.home_dir.has_value());
    EXPECT_TRUE(denied.install_dir.has_value());
    auto without_home = interpolate_with_process_context("~/x", Permission::Deny);
    ASSERT_FALSE(without_home.has_value());
    EXPECT_EQ(root_text(without_home.error()), "home dir is missing");
    // Whether a home directory can be found depends on the machine running the test, so this check
    // is skipped when there is none.
    if (allowed.home_dir) {
        EXPECT_EQ(interpolate_with_process_context("~/x", Permission::Allow).value(),
                  path::join(*allowed.home_dir, "x"));
    }
    // The expected path comes from the allowed context while the call is denied, so both
    // permissions must yield the same install directory.
    EXPECT_EQ(interpolate_with_process_context("%(prefix)/x", Permission::Deny).value(),
              path::join(*allowed.install_dir, "x"));
}

// An empty HOME would make "~/x" the relative path "/x" below nothing; it
// counts as unset, as it does for the configuration files.
TEST(ProcessContext, EmptyHomeCountsAsUnset) {
    // HOME must be overridden before any process context is built, and the object has to live
    // until the end of the test for the override to cover both checks.
    zev::testing::ScopedEnv home("HOME", "");
    const struct passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr) << "the test user has no password entry";
    // With HOME counted as unset, the home directory comes from the password entry of the current
    // user.
    EXPECT_EQ(process_context(Permission::Allow).home_dir, std::string(entry->pw_dir));
    EXPECT_EQ(interpolate_with_process_context("~/x", Permission::Allow).value(),
              path::join(entry->pw_dir, "x"));
}

} // namespace
} // namespace zev::config_value
