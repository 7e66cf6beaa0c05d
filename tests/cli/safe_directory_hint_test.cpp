/*
 * Checks when with_safe_directory_hint adds advice to an error and when it hands the error back
 * unchanged. Advice is expected for an ownership refusal that has both the known message and the
 * permission-denied class; the path is taken from that message and put into a git config command.
 * Near misses must come out with an identical report.
 */
#include <gtest/gtest.h>

#include "cli/safe_directory_hint.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::cli {
namespace {

// The class is a parameter so that a test can pair the exact refusal wording with a class that
// does not belong to it.
error::Error refusal(const std::string& path, error::ErrorClass error_class) {
    return error::make_error(
        error::Message("The git directory at \"" + path +
                       "\" is considered unsafe as it's not owned by the current user.")
            .with_class(error_class));
}

TEST(SafeDirectoryHint, FollowsARefusalWithGitsCommandLine) {
    auto hinted =
        with_safe_directory_hint(refusal("/srv/a repo", error::ErrorClass::permission_denied()));
    // The path goes into the command as it stands, without quotes even though it contains a space.
    // The ".:" comes from one_line joining the refusal, which ends in a full stop, to the hint
    // with a colon.
    EXPECT_EQ(hinted.one_line(),
              "The git directory at \"/srv/a repo\" is considered unsafe as it's not owned by the "
              "current user.: to add an exception for this directory, call: git config --global "
              "--add safe.directory /srv/a repo");
    // Still a refusal for whoever tests the class.
    EXPECT_TRUE(hinted.has_class(error::ErrorClass::permission_denied()));
}

TEST(SafeDirectoryHint, LeavesOtherFailuresAlone) {
    // Near misses: the right text with the wrong class, the right class with another text, and the
    // right text merely as a cause below "opening". The loop variable is a copy because elements
    // of an initializer list are const and could not be moved from below.
    for (error::Error failure :
         {refusal("/srv/repo", error::ErrorClass::validation()),
          error::make_error(error::Message("Could not read reference")
                                .with_class(error::ErrorClass::permission_denied())),
          error::raise_over(error::Message("opening"),
                            error::Message("The git directory at \"\" is considered unsafe as "
                                           "it's not owned by the current user."))}) {
        // Taken before the call, since the error is moved away in the next statement.
        const std::string before = failure.report();
        EXPECT_EQ(with_safe_directory_hint(std::move(failure)).report(), before);
    }
}

} // namespace
} // namespace zev::cli
