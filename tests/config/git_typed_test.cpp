// Typed values against `git config --type=...`: the same result, or a
// refusal by both, except for the differences listed in one place.
#include <gtest/gtest.h>

#include <pwd.h>

#include "config_value/boolean.hpp"
#include "config_value/integer.hpp"
#include "config_value/path.hpp"
#include "known_differences.hpp"
#include "sandbox.hpp"

namespace zev::config::testing {
namespace {

// What git prints for `--type=TYPE` of a value, or nothing when it refuses.
std::optional<std::string> git_typed(const GitSandbox& sandbox, std::string_view type,
                                     std::string_view value) {
    // The quotes keep blanks at either end: " true" reaches git with its space, which an unquoted
    // value would lose. A value with a quote or a backslash would be read as syntax here, so the
    // tables below must not hold one.
    auto file = sandbox.dir().write("typed.cfg", "[t]\n\tv = \"" + std::string(value) + "\"\n");
    RunResult result =
        sandbox.git({"config", "--file", file, "--type=" + std::string(type), "t.v"});
    if (result.exit_code != 0) {
        return std::nullopt;
    }
    // git ends the printed value with one newline. Exactly one is removed, so a newline belonging
    // to the value itself would survive.
    if (!result.out.empty() && result.out.back() == '\n') {
        result.out.pop_back();
    }
    return result.out;
}

template <std::size_t N>
const KnownDifference* find_difference(const KnownDifference (&table)[N], std::string_view value) {
    for (const KnownDifference& difference : table) {
        if (difference.input == value) {
            return &difference;
        }
    }
    return nullptr;
}

// An empty optional stands for a refusal, so two refusals compare equal and a refusal never equals
// a printed value, not even an empty one. A value found in the table must give different results,
// which exposes entries that no longer apply.
template <std::size_t N>
void compare(const KnownDifference (&differences)[N], std::string_view value,
             const std::optional<std::string>& ours, const std::optional<std::string>& git) {
    if (const KnownDifference* difference = find_difference(differences, value)) {
        EXPECT_NE(ours, git) << "listed as a known difference but agrees with git: "
                             << difference->reason;
        return;
    }
    EXPECT_EQ(ours, git) << "value '" << value << "'";
}

// Besides the words in mixed case there are numbers with signs, prefixes and unit suffixes, near
// misses such as "tru", and 4294967296, which is one more than 32 bits can hold.
const char* const kBooleanValues[] = {
    "true",  "TRUE",  "Yes",  "oN",         "on",  "false", "OFF", "no",  "",    "1",
    "-1",    "0",     "0x10", "0x0",        "2k",  "0k",    "010", "y",   "tru", "enabled",
    " true", "true ", "1.0",  "4294967296", "0b1", "+1",    "-0",  "10g",
};

TEST(GitTypedValues, Booleans) {
    GitSandbox sandbox;
    for (std::string_view value : kBooleanValues) {
        auto parsed = config_value::Boolean::try_from(value);
        std::optional<std::string> ours;
        if (parsed) {
            // git prints the canonical word whatever the spelling was, so "Yes" and "oN" are both
            // compared as "true".
            ours = parsed->value ? "true" : "false";
        }
        compare(kBooleanDifferences, value, ours, git_typed(sandbox, "bool", value));
    }
}

// The long numbers sit at the limits of 64 bits. 8589934591g is (2^33 - 1) * 2^30, which still
// fits, and -8589934592g is exactly -2^63, the smallest value. The m and k entries are the largest
// multiples of their units that fit.
const char* const kIntegerValues[] = {
    "42",
    "0x10",
    "0X1f",
    "010",
    "0",
    "-0x10",
    "+0x10",
    "+5",
    "-5",
    "50G",
    "1k",
    "1K",
    "-2m",
    "3M",
    "0x1g",
    "08",
    "0x",
    "+",
    "-",
    "k",
    "1kb",
    "1 k",
    "1 ",
    "",
    "abc",
    "9223372036854775807",
    "-9223372036854775808",
    "9223372036854775808",
    "8589934591g",
    "-8589934592g",
    "8796093022207m",
    "9007199254740991k",
    "0b101",
    " 1",
    "\t-2k",
    "1.5",
    "0x7fffffffffffffff",
    "07777",
};

TEST(GitTypedValues, Integers) {
    GitSandbox sandbox;
    for (std::string_view value : kIntegerValues) {
        auto parsed = config_value::integer_from_value(value);
        std::optional<std::string> ours;
        if (parsed) {
            // git prints the scaled number in decimal, so "1k" has to be compared as "1024".
            ours = std::to_string(*parsed);
        }
        compare(kIntegerDifferences, value, ours, git_typed(sandbox, "int", value));
    }
}

const char* const kPathValues[] = {
    "~/x",
    "~",
    "~/",
    "~root/x",
    "~root",
    "~zev-no-such-user/x",
    "%(prefix)/etc/gitconfig",
    "%(prefix)",
    "%(prefix)x",
    "relative/path",
    "/abs/path",
    "./dot",
    "~/a/b/../c",
    "",
};

TEST(GitTypedValues, Paths) {
    GitSandbox sandbox;
    config_value::interpolate::Context context;
    // git's own installation prefix; ours comes from the caller.
    context.install_dir = "/usr";
    // The tilde must lead to the sandbox's home on our side too, or "~/x" would expand to a
    // different path than git's.
    context.home_dir = sandbox.home();
    context.home_for_user = [](std::string_view user) -> std::optional<std::string> {
        // The view need not end in a null byte, so it is copied for the C call. The returned entry
        // lives in storage that later lookups may overwrite, which is why the directory is copied
        // out as well.
        struct passwd* entry = ::getpwnam(std::string(user).c_str());
        if (entry == nullptr) {
            return std::nullopt;
        }
        return std::string(entry->pw_dir);
    };
    for (std::string_view value : kPathValues) {
        auto interpolated = config_value::Path{std::string(value)}.interpolate(context);
        std::optional<std::string> ours;
        // A failed expansion leaves the optional empty, to be matched against a refusal by git.
        if (interpolated) {
            ours = *interpolated;
        }
        compare(kPathDifferences, value, ours, git_typed(sandbox, "path", value));
    }
}

} // namespace
} // namespace zev::config::testing
