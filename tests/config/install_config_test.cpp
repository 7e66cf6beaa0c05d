/*
 * Checks how the configuration file of the installed Git is found, from parsing a listing up to
 * the whole search. Table tests hand NUL-separated strings straight to the two parsers. The others
 * mostly put a scripted `git` into a temporary directory, point PATH at it and run the search or
 * `run_git`. The script's log tells whether and how it was started, so an answer can be traced to
 * a run or to the shortcut that needs none.
 */
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "config/source/git_process.hpp"
#include "config/source/install_config.hpp"
#include "support/print_fields.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/trace_recorder.hpp"
#include "trace/span.hpp"

namespace zev::config {
namespace {

using zev::testing::ScopedEnv;
using zev::testing::TempDir;

InstallConfigPaths found(std::string path, bool system) {
    return InstallConfigPaths{std::move(path), system};
}

struct ListingCase {
    std::string output;
    InstallConfigPaths expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of ListingCase.
void PrintTo(const ListingCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.output);
}

class ScopedListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ScopedListing, FirstFileRecordDecides) {
    EXPECT_EQ(parse_scoped_config_listing(GetParam().output), GetParam().expected);
}

using namespace std::string_literals;

// A record is scope, origin and key, each ended by NUL. In `command`, `command line:`, `k`,
// `system`, `file:/s`, `k` the first origin lacks the `file:` prefix, so the reading goes on and
// the second record gives `/s` with the flag true. The key may be missing or unended, but the
// origin may not. The scope is compared whole, so `systemx` gives false. The `s` suffix keeps the
// embedded NULs, where a plain literal would stop at the first.
INSTANTIATE_TEST_SUITE_P(
    Table, ScopedListing,
    ::testing::Values(
        ListingCase{"", {}},
        ListingCase{"system\0file:/etc/gitconfig\0core.a\0"s, found("/etc/gitconfig", true)},
        ListingCase{"global\0file:/g\0k\0system\0file:/s\0k\0"s, found("/g", false)},
        ListingCase{"command\0command line:\0k\0system\0file:/s\0k\0"s, found("/s", true)},
        ListingCase{"system\0file:/no/final/nul\0k"s, found("/no/final/nul", true)},
        ListingCase{"system\0file:/no/name\0"s, found("/no/name", true)},
        ListingCase{"system\0file:/cut"s, {}}, // an origin without NUL ends the reading
        ListingCase{"system"s, {}}, ListingCase{"systemx\0file:\0k\0"s, found("", false)},
        ListingCase{"system\0blob:abc\0k\0"s, {}}));

class UnscopedListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(UnscopedListing, OnlyAFirstFileOriginCounts) {
    EXPECT_EQ(parse_unscoped_config_listing(GetParam().output), GetParam().expected);
}

// Here a record is only origin and key, and the flag stays false because no scope is named. Unlike
// the scoped reading, this one does not go on to a later record: `command line:` followed by
// `file:/x` gives none.
INSTANTIATE_TEST_SUITE_P(
    Table, UnscopedListing,
    ::testing::Values(ListingCase{"file:/etc/gitconfig\0core.a\0"s, found("/etc/gitconfig", false)},
                      ListingCase{"file:\0"s, found("", false)}, ListingCase{"file:"s, {}},
                      ListingCase{"file:/x"s, {}}, ListingCase{"file"s, {}},
                      ListingCase{"command line:\0k\0file:/x\0k\0"s, {}}));

void write_file(const std::string& path, const std::string& content, mode_t mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        // The stream must be closed before the script is started, since Linux refuses to execute a
        // file that is open for writing.
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    // chmod is not subject to the umask, so the mode is exact. A failed ASSERT_EQ leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A stand-in for Git that logs how it was run to `log` and then runs `body`.
std::string fake_git(const std::string& log, const std::string& body) {
    // The log is written before `body`, so a run that fails is recorded too, and each run appends
    // its own block. `${NAME-unset}` prints `unset` only for a variable that is absent, not for an
    // empty one. `readlink` needs its full path because PATH holds just the test's directories.
    // The line on standard error must not turn up in the parsed listing.
    return "#!/bin/sh\n"
           "{\n"
           "  printf 'args:%s\\n' \"$*\"\n"
           "  printf 'cwd:%s\\n' \"$(pwd)\"\n"
           "  printf 'stdin:%s\\n' \"$(/usr/bin/readlink /proc/$$/fd/0)\"\n"
           "  printf 'dirs:%s %s %s\\n' \"$GIT_DIR\" \"$GIT_WORK_TREE\" \"$GIT_CONFIG_GLOBAL\"\n"
           "  printf 'removed:%s %s %s\\n' \"${GIT_CONFIG_COUNT-unset}\" "
           "\"${GIT_CONFIG_PARAMETERS-unset}\" \"${GIT_COMMON_DIR-unset}\"\n"
           "  printf 'kept:%s\\n' \"${ZEV_KEPT-unset}\"\n"
           "} >> '" +
           log + "'\n" + "echo noise >&2\n" + body + "\n";
}

TEST(InstallConfig, RunsGitSafelyAndReadsItsListing) {
    TempDir tmp;
    write_file(tmp / "bin/git",
               fake_git(tmp / "log", "printf 'global\\000file:/home/x/.gitconfig\\000k\\000'"
                                     "\nprintf 'system\\000file:/sys\\000k\\000'"),
               0755);
    ScopedEnv path("PATH", tmp / "bin");
    ScopedEnv count("GIT_CONFIG_COUNT", "1");
    ScopedEnv parameters("GIT_CONFIG_PARAMETERS", "'a.b'='c'");
    ScopedEnv common("GIT_COMMON_DIR", "/elsewhere");
    ScopedEnv dir("GIT_DIR", "/some/repo");
    ScopedEnv kept("ZEV_KEPT", "yes");

    EXPECT_EQ(find_install_config_paths(), found("/home/x/.gitconfig", false));
    // The environment is edited rather than emptied: GIT_DIR is replaced and three variables are
    // removed, while ZEV_KEPT passes through. Comparing the whole log also proves a single run, as
    // a second would add another block.
    EXPECT_EQ(read_file(tmp / "log"),
              "args:config -lz --show-origin --no-includes --show-scope --name-only\n"
              "cwd:/\n"
              "stdin:/dev/null\n"
              "dirs:/dev/null /dev/null /dev/null\n"
              "removed:unset unset unset\n"
              "kept:yes\n");
}

TEST(RunGit, GitStartsWithDefaultSignalsAndNothingBlocked) {
    TempDir tmp;
    // `exec` puts grep in place of the shell, so `/proc/self/status` describes the very process
    // that was started as git. Blocked and ignored signals survive exec, so anything inherited
    // would show.
    write_file(tmp / "bin/git", "#!/bin/sh\nexec /bin/grep -E '^Sig(Blk|Ign):' /proc/self/status\n",
               0755);
    ScopedEnv path("PATH", tmp / "bin");
    // What this process does to itself must not reach Git.
    sigset_t blocked;
    sigset_t previous;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    auto* usr2 = ::signal(SIGUSR2, SIG_IGN);
    auto* pipe = ::signal(SIGPIPE, SIG_IGN);
    std::array<std::string_view, 0> no_arguments{};
    auto output = run_git(no_arguments);
    ::signal(SIGPIPE, pipe);
    ::signal(SIGUSR2, usr2);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // Checked only after the mask and handlers are restored, because an ASSERT that returns
    // earlier would leave them changed for later tests.
    ASSERT_TRUE(output.has_value());
    EXPECT_TRUE(output->exited_zero);
    // Signals 32 and 33 belong to the C library, whose spawn ignores them.
    std::istringstream lines(output->standard_output);
    std::string blocked_line;
    std::string ignored_line;
    ASSERT_TRUE(std::getline(lines, blocked_line) && std::getline(lines, ignored_line));
    EXPECT_EQ(blocked_line, "SigBlk:\t0000000000000000");
    ASSERT_TRUE(ignored_line.starts_with("SigIgn:\t")) << ignored_line;
    // Signal n is bit n-1 of the hexadecimal mask, so 32 and 33 are 0x80000000 and 0x100000000,
    // together 0x180000000. An inherited SIGPIPE, signal 13, would add 0x1000 and fail the check.
    // `substr(8)` drops `SigIgn:` and the tab.
    std::uint64_t ignored = std::stoull(ignored_line.substr(8), nullptr, 16);
    EXPECT_EQ(ignored & ~std::uint64_t{0x180000000}, 0U) << ignored_line;
}

TEST(RunGit, AMissingGitIsAnError) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "empty");
    ScopedEnv path("PATH", tmp / "empty");
    std::array<std::string_view, 1> arguments{"version"};
    auto output = run_git(arguments);
    ASSERT_FALSE(output.has_value());
    // `rfind` with position 0 matches only at the start, so the rest of the message may vary.
    EXPECT_EQ(output.error().one_line().rfind("Could not start git", 0), 0u)
        << output.error().report();
}

TEST(InstallConfig, SystemScopeOfTheFirstFileRecordIsReported) {
    TempDir tmp;
    write_file(tmp / "bin/git",
               fake_git(tmp / "log", "printf 'command\\000command line:\\000k\\000'\n"
                                     "printf 'system\\000file:/etc/zev\\000k\\000'"),
               0755);
    ScopedEnv path("PATH", tmp / "bin");
    EXPECT_EQ(find_install_config_paths(), found("/etc/zev", true));
}

TEST(InstallConfig, GitWithoutScopesIsAskedAgain) {
    TempDir tmp;
    // The script exits with 129 when asked for scopes; otherwise it prints a record and exits with
    // 3. The path is still expected, so the output of the second listing counts despite its
    // status.
    write_file(tmp / "bin/git",
               fake_git(tmp / "log", "case \"$*\" in *--show-scope*) exit 129;; esac\n"
                                     "printf 'file:/old/gitconfig\\000k\\000'\n"
                                     "exit 3"),
               0755);
    ScopedEnv path("PATH", tmp / "bin");
    EXPECT_EQ(find_install_config_paths(), found("/old/gitconfig", false));
    std::string log = read_file(tmp / "log");
    EXPECT_NE(log.find("args:config -lz --show-origin --no-includes --name-only\n"),
              std::string::npos)
        << log;
}

TEST(InstallConfig, FailingGitWithOtherOutputGivesNone) {
    TempDir tmp;
    // Either listing would get `file:/x` without a NUL, which holds no complete origin.
    write_file(tmp / "bin/git", fake_git(tmp / "log", "printf 'file:/x'\nexit 1"), 0755);
    ScopedEnv path("PATH", tmp / "bin");
    EXPECT_EQ(find_install_config_paths(), InstallConfigPaths{});
}

TEST(InstallConfig, TheSearchRunsInsideItsSpan) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "empty");
    ScopedEnv path("PATH", tmp / "empty");
    zev::testing::RecordingScope scope;
    {
        // The braces end this span before the recorder is read; otherwise `exit caller()` would be
        // missing from the steps.
        trace::Span caller("caller()", "zev::test");
        EXPECT_EQ(find_install_config_paths(), InstallConfigPaths{});
    }
    using SpanInfo = zev::testing::TraceRecorder::SpanInfo;
    EXPECT_EQ(scope.recorder->spans(),
              (std::vector<SpanInfo>{
                  {"caller()", "zev::test", ""},
                  {"zev_path::git::install_config_path()", "zev_path::env::git", "caller()"}}));
    EXPECT_EQ(
        scope.recorder->step_names(),
        (std::vector<std::string>{"enter caller()", "enter zev_path::git::install_config_path()",
                                  "exit zev_path::git::install_config_path()", "exit caller()"}));
}

TEST(InstallConfig, NoGitGivesNone) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "empty");
    ScopedEnv path("PATH", tmp / "empty");
    EXPECT_EQ(find_install_config_paths(), InstallConfigPaths{});
}

TEST(InstallConfig, CellarLayoutUsesItsOwnConfigWithoutRunningGit) {
    TempDir tmp;
    // With the temporary directory as T, git at `T/Cellar/git/2.40.0/bin/git` leads to
    // `T/etc/gitconfig`, beside Cellar. The script would answer `/g`, so both the path and the
    // absent log show that it was not run.
    std::string bin = tmp / "Cellar/git/2.40.0/bin";
    write_file(bin + "/git", fake_git(tmp / "log", "printf 'system\\000file:/g\\000k\\000'"), 0755);
    write_file(tmp / "etc/gitconfig", "");
    ScopedEnv path("PATH", bin);
    EXPECT_EQ(find_install_config_paths(), found(tmp / "etc/gitconfig", true));
    EXPECT_FALSE(std::filesystem::exists(tmp / "log"));
}

TEST(InstallConfig, CellarLayoutWithoutConfigRunsGit) {
    TempDir tmp;
    std::string bin = tmp / "Cellar/git/2.40.0/bin";
    write_file(bin + "/git", fake_git(tmp / "log", "printf 'system\\000file:/g\\000k\\000'"), 0755);
    ScopedEnv path("PATH", bin);
    EXPECT_EQ(find_install_config_paths(), found("/g", true));
}

TEST(InstallConfig, RelativeFirstPathEntrySkipsTheShortcut) {
    TempDir tmp;
    std::string bin = tmp / "Cellar/git/2.40.0/bin";
    write_file(bin + "/git", fake_git(tmp / "log", "printf 'system\\000file:/g\\000k\\000'"), 0755);
    write_file(tmp / "etc/gitconfig", "");
    // The relative entry need not exist to rule out the shortcut: `etc/gitconfig` is in place, yet
    // the answer is the script's `/g`.
    ScopedEnv path("PATH", "zev-relative-dir:" + bin);
    EXPECT_EQ(find_install_config_paths(), found("/g", true));
}

TEST(InstallConfig, GitNotExecutableByAllRunsGit) {
    TempDir tmp;
    std::string bin = tmp / "Cellar/git/2.40.0/bin";
    // Mode 0744 lets the owner start the script but denies group and others, which is enough to
    // turn the shortcut down.
    write_file(bin + "/git", fake_git(tmp / "log", "printf 'system\\000file:/g\\000k\\000'"), 0744);
    write_file(tmp / "etc/gitconfig", "");
    ScopedEnv path("PATH", bin);
    EXPECT_EQ(find_install_config_paths(), found("/g", true));
}

TEST(InstallConfig, NonExecutableAndDirectoryEntriesAreSkipped) {
    TempDir tmp;
    write_file(tmp / "a/git", "not a program", 0644);
    std::filesystem::create_directories(tmp / "b/git");
    std::string bin = tmp / "Cellar/git/2.40.0/bin";
    write_file(bin + "/git", fake_git(tmp / "log", "exit 1"), 0755);
    write_file(tmp / "etc/gitconfig", "");
    // The shortcut has to pass a file without execute permission, a directory named `git` and a
    // missing directory before it reaches the Cellar entry. The script there only fails, so the
    // path cannot come from running it.
    ScopedEnv path("PATH", tmp / "a:" + tmp / "b:" + tmp / "missing:" + bin);
    EXPECT_EQ(find_install_config_paths(), found(tmp / "etc/gitconfig", true));
}

TEST(InstallConfig, SystemGitUsesEtcGitconfigWhenPresent) {
    // The order matters, as `canonical` throws for a path that does not exist. `is_regular_file`
    // follows links, so the second check is what skips a linked git.
    if (!std::filesystem::is_regular_file("/usr/bin/git") ||
        std::filesystem::canonical("/usr/bin/git") != "/usr/bin/git") {
        GTEST_SKIP() << "no plain /usr/bin/git here";
    }
    ScopedEnv path("PATH", "/usr/bin");
    InstallConfigPaths expected;
    if (std::filesystem::is_regular_file("/etc/gitconfig")) {
        expected = found("/etc/gitconfig", true);
    }
    EXPECT_EQ(find_install_config_paths(), expected);
}

TEST(InstallConfig, SearchedOncePerProcess) {
    TempDir tmp;
    write_file(tmp / "bin/git", fake_git(tmp / "log", "printf 'system\\000file:/s\\000k\\000'"),
               0755);
    ScopedEnv path("PATH", tmp / "bin");
    // This must be the first call in the process, since the result is kept and would otherwise
    // stem from another PATH. The other tests here use `find_install_config_paths()`, which
    // searches afresh.
    const InstallConfigPaths& first = install_config_path();
    const InstallConfigPaths& second = install_config_path();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first, found("/s", true));
    // Equal positions of the first and last `args:` mean that no second run was logged.
    EXPECT_EQ(read_file(tmp / "log").find("args:"), read_file(tmp / "log").rfind("args:"));
}

} // namespace
} // namespace zev::config
