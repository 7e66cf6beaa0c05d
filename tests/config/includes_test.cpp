// Includes and conditional includes on small trees of real files.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>

#include "config/parse/body.hpp"
#include "config/source/conditions.hpp"
#include "config/source/includes.hpp"
#include "config/source/load_config.hpp"
#include "sandbox.hpp"
#include "support/config_listing.hpp"
#include "support/print_fields.hpp"
#include "test_files.hpp"
#include "utils/fd.hpp"

namespace zev::config {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::file_from;
using testing::TempDir;
using zev::testing::list_z;

// Exercises include handling first through whole files and then through single conditions. Most
// tests write a small tree into a temporary directory and call load_followed, which loads the top
// file and lets resolve_includes splice the included sections into it. They then check values,
// section order, metadata or error text. Later groups call the gitdir, onbranch and hasconfig
// condition functions directly on tables of patterns. The options built here turn following on; a
// test changes single fields of them to select strict or lenient behaviour.
init::Options follow(std::optional<std::string> git_dir = std::nullopt,
                     std::optional<std::string> branch = std::nullopt,
                     config_value::interpolate::Context context = {}) {
    return init::Options{
        includes::Options::follow(std::move(git_dir), std::move(branch), std::move(context)), false,
        false};
}

// `top` as a user's file (trust Reduced, to see it inherited), includes
// followed; candidates collects every include path seen.
Result<File> load_followed(const fs::path& top, const init::Options& options,
                           std::vector<std::string>* candidates = nullptr) {
    // The same buffer serves the loading and the resolving, and is not needed once the file is
    // returned.
    std::string buffer;
    auto file =
        load_config(top.string(), buffer, Source::User, config_value::Trust::Reduced, false, false);
    if (!file) {
        return file;
    }
    IncludePathObserver observe;
    if (candidates != nullptr) {
        // The path is copied into the list, since a view need not outlive the call that passes it.
        observe = [candidates](std::string_view path) { candidates->emplace_back(path); };
    }
    // Included sections are added to *file in place. The result tells only whether that worked,
    // and on failure the partly resolved file is dropped in favour of the error.
    if (auto resolved = resolve_includes(*file, nullptr, 0, buffer, options, observe); !resolved) {
        return std::unexpected(std::move(resolved.error()));
    }
    return file;
}

// A success gives a fixed text instead of an access to an absent error, so a search for a message
// simply fails the expectation.
std::string error_text(const Result<File>& result) {
    return result ? std::string("(no error)") : result.error().one_line();
}

// A chain top -> f1 -> ... -> f<length>; every file sets chain.depth to its
// own depth before including the next.
fs::path write_chain(const TempDir& dir, int length) {
    // Writes length + 1 files. For length 2, top includes f1, f1 includes f2, and f2 includes
    // nothing.
    for (int i = 0; i <= length; ++i) {
        std::string text = "[chain]\n\tdepth = " + std::to_string(i) + "\n";
        if (i < length) {
            text += "[include]\n\tpath = f" + std::to_string(i + 1) + "\n";
        }
        dir.write(i == 0 ? "top" : "f" + std::to_string(i), text);
    }
    return dir / "top";
}

// Pins both sides of the limit: with length 9 the last file, f9, is still read and its depth wins,
// while with length 10 the include of f10 is an error.
TEST(IncludeDepth, AChainOfNineIsFollowedAndTheTenthFileFails) {
    TempDir dir;
    auto nine = load_followed(write_chain(dir, 9), follow());
    ASSERT_TRUE(nine.has_value()) << error_text(nine);
    EXPECT_EQ(nine->raw_value_by_key("chain.depth"), "9");

    TempDir deeper;
    auto ten = load_followed(write_chain(deeper, 10), follow());
    ASSERT_FALSE(ten.has_value());
    EXPECT_EQ(ten.error().to_string().find(
                  "The maximum allowed length 10 of the file include chain built by following "
                  "nested resolve_includes is exceeded"),
              0u)
        << ten.error().report();
    EXPECT_TRUE(ten.error().has_class(error::ErrorClass::validation()));
}

// With the error switched off, the file at the limit is still read, but its own includes are
// ignored. Of the chain up to f12, f10 is the last to add its section, so depth ends at 10.
TEST(IncludeDepth, WithoutTheErrorTheTenthFileCountsButIsNotFollowed) {
    TempDir dir;
    init::Options options = follow();
    options.includes.error_at_max_depth = false;
    auto file = load_followed(write_chain(dir, 12), options);
    ASSERT_TRUE(file.has_value()) << error_text(file);
    EXPECT_EQ(file->raw_value_by_key("chain.depth"), "10");
}

// Nothing here depends on detecting a cycle: the depth limit is what ends it. The second file
// includes itself twice, so following on without the error would double the number of files at
// each level.
TEST(IncludeDepth, CyclesEndInTheDepthError) {
    TempDir dir;
    dir.write("a", "[include]\n\tpath = b\n");
    dir.write("b", "[include]\n\tpath = a\n");
    auto cycle = load_followed(dir / "a", follow());
    EXPECT_NE(error_text(cycle).find("maximum allowed length 10"), std::string::npos);

    dir.write("self", "[x]\n\ty = 1\n[include]\n\tpath = self\n\tpath = self\n");
    auto self = load_followed(dir / "self", follow());
    EXPECT_NE(error_text(self).find("maximum allowed length 10"), std::string::npos);
}

TEST(IncludeDepth, TheNoFollowSettingFollowsNothing) {
    TempDir dir;
    dir.write("a", "[x]\n\ty = 2\n");
    dir.write("top", "[include]\n\tpath = a\n");
    // Default options do not follow includes, so the file keeps just its own include section,
    // although a exists and could be read.
    init::Options options;
    auto file = load_followed(dir / "top", options);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->section_count(), 1u);
}

// Covers three ways for a path to lead nowhere: no such name, a link without a target, and a path
// that runs through a regular file. Each must reach the observer as an absolute path, and the
// settings after the includes must still load.
TEST(IncludePaths, MissingFilesAndDanglingLinksAreSkippedButObserved) {
    TempDir dir;
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    dir.write("top", "[include]\n\tpath = missing\n\tpath = dangling\n\tpath = file/below\n"
                     "[x]\n\ty = 1\n");
    dir.write("file", "");
    std::vector<std::string> seen;
    auto file = load_followed(dir / "top", follow(), &seen);
    ASSERT_TRUE(file.has_value()) << error_text(file);
    // The s suffix makes a std::string of the literal's full length. As a plain C string it would
    // end at the first null byte.
    EXPECT_EQ(list_z(*file), "include.path\nmissing\0include.path\ndangling\0"
                             "include.path\nfile/below\0x.y\n1\0"s);
    std::string base = dir.path();
    EXPECT_EQ(seen, (std::vector<std::string>{base + "/missing", base + "/dangling",
                                              base + "/file/below"}));
}

TEST(IncludePaths, SeveralPathsOfOneSectionApplyInOrderSoTheLastWins) {
    TempDir dir;
    dir.write("a", "[v]\n\tx = from-a\n\tonly-a = 1\n");
    dir.write("b", "[v]\n\tx = from-b\n");
    dir.write("c", "[v]\n\tx = from-c\n");
    dir.write("top", "[include]\n\tpath = a\n\tpath = missing\n\tpath = b\n[include]\n\tpath = c\n"
                     "[include]\n\tpath = a\n\tPATH = b\n");
    auto file = load_followed(dir / "top", follow());
    ASSERT_TRUE(file.has_value()) << error_text(file);
    std::vector<std::string> order;
    for (SectionId id : file->section_order()) {
        const FileSection& section = *file->section(id);
        // Cuts off the temporary directory, so a section is named by its file, such as "/a".
        order.push_back(section.meta().path.value_or("?").substr(dir.path().size()));
    }
    std::string top = "/top";
    // Included sections come directly after the section that names them. The first include section
    // gives /a and /b, the missing file nothing, the second gives /c, and the third gives /a and
    // /b again, with PATH counting as path.
    EXPECT_EQ(order, (std::vector<std::string>{top, "/a", "/b", top, "/c", top, "/a", "/b"}));
    // The value from c is not the last one, because the third include section reads a and b once
    // more after it.
    EXPECT_EQ(file->raw_value_by_key("v.x"), "from-b");
    EXPECT_EQ(file->raw_value_by_key("v.only-a"), "1");
}

// The ids of the file's sections that `keep` accepts, in section order.
template <class Keep> std::vector<SectionId> ids_in_order(const File& file, Keep keep) {
    // Scans the sections one by one, which gives an expected result that does not rely on the
    // lookup lists under test.
    std::vector<SectionId> ids;
    for (SectionId id : file.section_order()) {
        if (keep(file.section(id)->header())) {
            ids.push_back(id);
        }
    }
    return ids;
}

// Splicing sections into the middle of a file must also put their ids at the right place in the
// per-name lists. The order found by scanning is compared with the lists, and the resulting values
// with git's.
TEST(IncludePaths, IncludedSectionsTakeTheirPlaceInEveryLookupList) {
    testing::GitSandbox git;
    const TempDir& dir = git.dir();
    dir.write("many", testing::many_sections_of_one_name(600, 300, "nested"));
    dir.write("nested", "[a]\n\tk = nested\n[a \"s\"]\n\tk = nested-s\n\tonly = 1\n");
    dir.write("top", "[a]\n\tk = top-0\n[include]\n\tpath = many\n[a \"s\"]\n\tk = top-s\n"
                     "[a]\n\tk = top-1\n[include]\n\tpath = many\n[a \"s\"]\n\tj = 1\n");
    auto file = load_followed(dir / "top", follow());
    ASSERT_TRUE(file.has_value()) << error_text(file);
    // Section headers are read against the file's backing text, so the helpers below need this
    // copy for as long as they run.
    const std::string backing(file->backing());
    auto named_a = [&](const section::Header& header) {
        return section::names_equal(header.name_text(backing), "a");
    };
    auto plain = ids_in_order(*file, [&](const section::Header& header) {
        return named_a(header) && !header.has_subsection();
    });
    auto sub = ids_in_order(*file, [&](const section::Header& header) {
        return named_a(header) && header.subsection_text(backing) == "s";
    });
    // The top file has two plain [a] sections, and each of its two includes brings 401 more, which
    // makes 804. For [a "s"] it is 2 + 2 * 201 = 404. Checking the sizes first makes sure that the
    // lists compared below are long ones.
    ASSERT_EQ(plain.size(), 2U + 2U * 401U);
    ASSERT_EQ(sub.size(), 2U + 2U * 201U);
    auto plain_ids = file->section_ids_by_name_and_subname("a", std::nullopt);
    ASSERT_TRUE(plain_ids.has_value());
    EXPECT_EQ(std::vector<SectionId>(plain_ids->begin(), plain_ids->end()), plain);
    // Asks for "A" where the files say "a", since section names are looked up without regard to
    // case. The subsection is written exactly as it is stored.
    auto sub_ids = file->section_ids_by_name_and_subname("A", "s");
    ASSERT_TRUE(sub_ids.has_value());
    EXPECT_EQ(std::vector<SectionId>(sub_ids->begin(), sub_ids->end()), sub);

    // The newest value wins, as git reads the same file.
    for (std::string key : {"a.k", "a.s.k", "a.s.only", "a.s.j"}) {
        testing::RunResult expected =
            git.git({"config", "--file", dir / "top", "--includes", "--get", key});
        ASSERT_EQ(expected.exit_code, 0) << key << ": " << expected.err;
        // git ends the value with a newline, which is added to ours. An absent key turns into a
        // text that cannot pass for one of the expected values.
        EXPECT_EQ(file->raw_value_by_key(key).value_or("(unset)") + "\n", expected.out) << key;
    }
}

// Case is ignored in the section name and in the key, but the form still matters. An include with
// a subsection, an includeIf without a condition and the dotted [include.sub] are all left alone,
// so c, d and e are never read.
TEST(IncludePaths, SectionNamesCompareWithoutCase) {
    TempDir dir;
    dir.write("a", "[v]\n\ta = 1\n");
    dir.write("b", "[v]\n\tb = 1\n");
    dir.write("c", "[v]\n\tc = 1\n");
    dir.write("d", "[v]\n\td = 1\n");
    dir.write("e", "[v]\n\te = 1\n");
    std::string git_dir = dir / "repo/.git";
    dir.write("top", "[Include]\n\tPath = a\n[INCLUDEIF \"gitdir:" + git_dir +
                         "\"]\n\tpath = b\n[include \"x\"]\n\tpath = c\n[includeIf]\n\tpath = d\n"
                         "[include.sub]\n\tpath = e\n");
    auto file = load_followed(dir / "top", follow(git_dir));
    ASSERT_TRUE(file.has_value()) << error_text(file);
    EXPECT_EQ(file->raw_value_by_key("v.a"), "1");
    EXPECT_EQ(file->raw_value_by_key("v.b"), "1");
    EXPECT_EQ(file->raw_value_by_key("v.c"), std::nullopt);
    EXPECT_EQ(file->raw_value_by_key("v.d"), std::nullopt);
    EXPECT_EQ(file->raw_value_by_key("v.e"), std::nullopt);
}

// The path deeper/y.conf is found under home/sub, the directory of x.conf that names it. Starting
// from the top file's directory would look in home/deeper and find nothing.
TEST(IncludePaths, RelativePathsStartAtTheIncludingFilesDirectory) {
    TempDir dir;
    dir.write("home/sub/x.conf", "[v]\n\tx = 1\n[include]\n\tpath = deeper/y.conf\n");
    dir.write("home/sub/deeper/y.conf", "[v]\n\ty = 2\n");
    dir.write("home/.gitconfig", "[include]\n\tpath = sub/x.conf\n");
    auto file = load_followed(dir / "home/.gitconfig", follow());
    ASSERT_TRUE(file.has_value()) << error_text(file);
    EXPECT_EQ(file->raw_value_by_key("v.y"), "2");
}

// The four sections are, in order, the include of top, then [v] and the include of a, then [w] of
// b. The level counts the files in between, while source and trust pass down unchanged from the
// top file.
TEST(IncludePaths, IncludedSectionsKeepSourceAndTrustOneLevelDeeper) {
    TempDir dir;
    dir.write("a", "[v]\n\tx = 1\n[include]\n\tpath = b\n");
    dir.write("b", "[w]\n\ty = 2\n");
    dir.write("top", "[include]\n\tpath = a\n");
    auto file = load_followed(dir / "top", follow());
    ASSERT_TRUE(file.has_value()) << error_text(file);
    ASSERT_EQ(file->section_count(), 4u);
    std::vector<file::Metadata> metas;
    for (SectionId id : file->section_order()) {
        metas.push_back(file->section(id)->meta());
    }
    std::string base = dir.path();
    EXPECT_EQ(metas[0],
              (file::Metadata{base + "/top", Source::User, 0, config_value::Trust::Reduced}));
    EXPECT_EQ(metas[1],
              (file::Metadata{base + "/a", Source::User, 1, config_value::Trust::Reduced}));
    EXPECT_EQ(metas[2], metas[1]);
    EXPECT_EQ(metas[3],
              (file::Metadata{base + "/b", Source::User, 2, config_value::Trust::Reduced}));
}

TEST(IncludePaths, RelativePathsWithoutAFilePath) {
    // A file parsed from text has no path, so there is no directory from which a relative include
    // could start.
    File env_file = file_from("[include]\n\tpath = relative.conf\n");
    std::string buffer;
    auto strict = resolve_includes(env_file, nullptr, 0, buffer, follow(), nullptr);
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error().to_string().find(
                  "Include paths from environment variables must not be relative as no config "
                  "file path exists as root"),
              0u);
    EXPECT_TRUE(strict.error().has_class(error::ErrorClass::not_found()));

    init::Options lax = follow();
    // With this option off, the same include is skipped and resolving succeeds.
    lax.includes.error_without_config_path = false;
    EXPECT_TRUE(resolve_includes(env_file, nullptr, 0, buffer, lax, nullptr).has_value());
}

// The same top file gives three outcomes: skipped without a home, an error when failures are asked
// for, and a followed include once the context has a home directory.
TEST(IncludePaths, HomePathsWithoutAHomeAreSkippedUnlessAskedToFail) {
    TempDir dir;
    dir.write("top", "[include]\n\tpath = ~/x\n");
    auto skipped = load_followed(dir / "top", follow());
    EXPECT_TRUE(skipped.has_value()) << error_text(skipped);

    init::Options strict = follow();
    strict.includes.error_on_interpolation_failure = true;
    auto failed = load_followed(dir / "top", strict);
    EXPECT_NE(error_text(failed).find("Could not interpolate include path: home dir is missing"),
              std::string::npos)
        << error_text(failed);

    // The target is written only now, but the earlier runs could not have reached it in any case,
    // as their context had no home to expand the tilde with.
    dir.write("home/x", "[v]\n\thome = yes\n");
    config_value::interpolate::Context context;
    context.home_dir = dir / "home";
    auto found = load_followed(dir / "top", follow(std::nullopt, std::nullopt, context));
    ASSERT_TRUE(found.has_value()) << error_text(found);
    EXPECT_EQ(found->raw_value_by_key("v.home"), "yes");
}

// The byte 0xff can never occur in valid UTF-8. The lookup would return a home for any name, so
// the failure has to come from the name itself, and it is reported although the options do not ask
// for interpolation errors.
TEST(IncludePaths, AnInvalidUserNameIsReportedEvenWhenFailuresAreSkipped) {
    TempDir dir;
    dir.write("top", "[include]\n\tpath = ~\xff/x\n");
    config_value::interpolate::Context context;
    context.home_for_user = [](std::string_view) { return std::optional<std::string>("/home"); };
    auto failed = load_followed(dir / "top", follow(std::nullopt, std::nullopt, context));
    EXPECT_NE(error_text(failed).find("Could not interpolate include path"), std::string::npos)
        << error_text(failed);
}

TEST(IncludePaths, ErrorsOfNestedFilesReachTheCallerWithTheirOwnContext) {
    TempDir dir;
    dir.write("top", "[include]\n\tpath = a\n");
    dir.write("a", "[include]\n\tpath = b\n");
    dir.write("b", "[v]\n\tx = \"unclosed\n");
    auto failed = load_followed(dir / "top", follow());
    ASSERT_FALSE(failed.has_value());
    // Position 0 means that the outermost message speaks of the included file. The parser's own
    // message, with its line number, has to follow further along the chain of errors.
    EXPECT_EQ(failed.error().to_string().find("Could not parse included configuration file"), 0u);
    EXPECT_NE(failed.error().one_line().find("Could not parse configuration: Got an unexpected "
                                             "token on line 2"),
              std::string::npos)
        << failed.error().one_line();
}

// Whatever is not a regular file is skipped as a missing file is, from its
// status alone; the alarm ends the test process if anything waits.
class NotARegularFile : public ::testing::Test {
  protected:
    // After 60 seconds the alarm signal ends the process, so a blocked open or an endless read
    // shows up as a failure instead of a hang.
    void SetUp() override { ::alarm(60); }
    // Cancels the pending alarm, which would otherwise go off in the middle of a later test.
    void TearDown() override { ::alarm(0); }

    // The listing of a file that includes `target` and then sets v.x, or
    // the error.
    std::string listing_including(const fs::path& target) {
        // The setting after the include shows that loading went on past the skipped target.
        dir_.write("top", "[include]\n\tpath = " + target.string() + "\n[v]\n\tx = 1\n");
        auto file = load_followed(dir_ / "top", follow());
        return file ? list_z(*file) : error_text(file);
    }

    // The expected listing when the target adds nothing: the include entry itself and the setting
    // after it. The s suffix keeps the null bytes in the string.
    static std::string skipped(const fs::path& target) {
        return "include.path\n" + target.string() + "\0v.x\n1\0"s;
    }

    TempDir dir_;
};

// Opening a pipe for reading waits for a writer, so the status has to be checked first. A correct
// listing alone would not prove that, hence the watch that records any open.
TEST_F(NotARegularFile, ANamedPipeIsSkippedWithoutBeingOpened) {
    fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, dir_ / "to-fifo");
    // The descriptor is non-blocking, so the read at the end returns at once when there are no
    // events.
    zev::utils::OwnedFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch);
    // The watch has to be in place before the first load, because opens that happen earlier leave
    // no event.
    ASSERT_GE(::inotify_add_watch(watch.get(), fifo.c_str(), IN_OPEN), 0);
    EXPECT_EQ(listing_including(fifo), skipped(fifo));
    // Going through the link would open the same pipe, so the one watch covers both paths.
    EXPECT_EQ(listing_including(dir_ / "to-fifo"), skipped(dir_ / "to-fifo"));
    char events[4096];
    // A result of -1 with EAGAIN means that no event is queued. If the pipe had been opened, the
    // read would return the size of an event.
    EXPECT_EQ(::read(watch.get(), events, sizeof events), -1) << "the named pipe was opened";
    EXPECT_EQ(errno, EAGAIN);
}

TEST_F(NotARegularFile, ADirectoryIsSkipped) {
    fs::create_directory(dir_ / "dir");
    EXPECT_EQ(listing_including(dir_ / "dir"), skipped(dir_ / "dir"));
}

// Reading /dev/zero never reaches an end, so the decision has to rest on the kind of file the link
// leads to and not on its contents.
TEST_F(NotARegularFile, AnEndlessDeviceBehindALinkIsSkipped) {
    fs::create_symlink("/dev/zero", dir_ / "zero");
    EXPECT_EQ(listing_including(dir_ / "zero"), skipped(dir_ / "zero"));
}

TEST_F(NotARegularFile, TheNullDeviceAddsNothing) {
    EXPECT_EQ(listing_including("/dev/null"), skipped("/dev/null"));
}

// A regular file that cannot be read is no missing file: the loading fails.
TEST_F(NotARegularFile, AnIncludedFileThatCannotBeReadFails) {
    fs::path bad = dir_.write("bad", "[v]\n\tx = 2\n");
    fs::permissions(bad, fs::perms::none);
    std::string listing = listing_including(bad);
    // The permissions are given back before any check can leave the test, so it does not end with
    // an unreadable file behind it.
    fs::permissions(bad, fs::perms::owner_all);
    // Permission bits do not stop root from reading, so the expected error would not occur there.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads files without read permission";
    }
    // rfind with position 0 tests for a prefix without searching the rest of the text.
    EXPECT_EQ(listing.rfind("Could not read included configuration file at \"" + bad.string(), 0),
              0u)
        << listing;
}

// Positions in the text are limited to kSpanLimit, here 4294967295, so a file one byte longer has
// to be refused.
TEST(IncludeSize, AFileBeyondTheSpanLimitIsRefusedByItsSize) {
    TempDir dir;
    fs::path huge = dir.write("huge", "");
    // Extending the file sets its size without writing contents, so on file systems with sparse
    // files the 4 GiB take up hardly any space.
    fs::resize_file(huge, parse::kSpanLimit + 1);
    dir.write("top", "[include]\n\tpath = huge\n");
    auto failed = load_followed(dir / "top", follow());
    EXPECT_EQ(error_text(failed),
              "Could not parse included configuration file: Could not parse configuration: "
              "Configuration input is 4294967296 bytes large, but at most 4294967295 bytes are "
              "supported");
}

// One gitdir pattern, the git directory it is tried on, whether case is ignored as for
// "gitdir/i:", and whether the condition holds.
struct GitdirCase {
    const char* pattern;
    const char* git_dir;
    bool case_insensitive;
    bool expected;
};

void PrintTo(const GitdirCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.pattern, c.git_dir, c.case_insensitive, c.expected);
}

class GitdirCondition : public ::testing::TestWithParam<GitdirCase> {};

TEST_P(GitdirCondition, MatchesAsGitDoes) {
    const GitdirCase& c = GetParam();
    includes::Options options = includes::Options::follow(c.git_dir, std::nullopt, {});
    // The configuration file is given as /etc/cfg/x, so a pattern starting with "./" is taken from
    // /etc/cfg/. The path is used as text and the file need not exist.
    auto held =
        include_condition_gitdir(c.pattern, std::string("/etc/cfg/x"), options, c.case_insensitive);
    ASSERT_TRUE(held.has_value()) << held.error().report();
    EXPECT_EQ(*held, c.expected) << c.pattern << " against " << c.git_dir;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, GitdirCondition,
    ::testing::Values(GitdirCase{"foo/", "/w/foo/repo/.git", false, true},
                      GitdirCase{"foo/", "/w/foobar/.git", false, false},
                      GitdirCase{"/abs/repo/.git", "/abs/repo/.git", false, true},
                      GitdirCase{"/abs/repo", "/abs/repo/.git", false, false},
                      GitdirCase{"./", "/etc/cfg/r/.git", false, true},
                      GitdirCase{"./r/", "/etc/cfg/r/.git", false, true},
                      GitdirCase{"./", "/etc/other/.git", false, false},
                      GitdirCase{"work/repo/", "/Work/Repo/.git", true, true},
                      GitdirCase{"work/repo/", "/Work/Repo/.git", false, false},
                      GitdirCase{"/w/*/.git", "/w/a/b/.git", false, false},
                      GitdirCase{"/w/**/.git", "/w/a/b/.git", false, true},
                      GitdirCase{":(optional)/w/", "/w/r/.git", false, true}));

TEST(GitdirConditionPaths, AGitDirectoryReachedThroughALinkMatchesItsRealPath) {
    TempDir dir;
    // Resolving the temporary directory first leaves the link made below as the only one in the
    // path.
    fs::path real = fs::canonical(dir.path());
    fs::create_directories(real / "real/.git");
    fs::create_symlink(real / "real", real / "link");
    // The options name the git directory through the link while the pattern uses the real path, so
    // comparing the two as plain text would not match.
    includes::Options options =
        includes::Options::follow((real / "link/.git").string(), std::nullopt, {});
    auto held = include_condition_gitdir((real / "real/").string(), std::nullopt, options, false);
    ASSERT_TRUE(held.has_value());
    EXPECT_TRUE(*held);
}

TEST(GitdirConditionPaths, WithoutAGitDirectoryTheConditionIsFalseOrAnError) {
    includes::Options options = includes::Options::follow(std::nullopt, std::nullopt, {});
    // Comparing the result with false passes only if it holds a value, so an error would fail here
    // as well.
    EXPECT_EQ(include_condition_gitdir("/x/", std::nullopt, options, false), false);
    options.error_on_interpolation_failure = true;
    auto failed = include_condition_gitdir("/x/", std::nullopt, options, false);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().to_string().find(
                  "The git directory must be provided to support `gitdir:` conditional includes"),
              0u);
}

// A pattern starting with "./" needs the directory of the configuration file. Without one it is an
// error by default, and simply false once error_without_config_path is off.
TEST(GitdirConditionPaths, ALocalPatternInAFileWithoutPath) {
    includes::Options options = includes::Options::follow("/r/.git", std::nullopt, {});
    EXPECT_FALSE(include_condition_gitdir("./", std::nullopt, options, false).has_value());
    options.error_without_config_path = false;
    EXPECT_EQ(include_condition_gitdir("./", std::nullopt, options, false), false);
}

// An onbranch pattern with the full name of the current reference; no branch at all is given as an
// empty optional.
struct BranchCase {
    const char* pattern;
    std::optional<std::string> branch;
    bool expected;
};

void PrintTo(const BranchCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.pattern, c.branch, c.expected);
}

class OnbranchCondition : public ::testing::TestWithParam<BranchCase> {};

TEST_P(OnbranchCondition, MatchesTheShortNameOfALocalBranch) {
    const BranchCase& c = GetParam();
    EXPECT_EQ(include_condition_onbranch(c.pattern, c.branch), c.expected) << c.pattern;
}

// The pattern is held against the name after refs/heads/. Thus "feature/" covers feature/a/b,
// "feat*" matches feature but does not cross the slash in feat/x, and a pattern spelled out as
// refs/heads/main fails against the short name main. A remote-tracking reference never matches.
INSTANTIATE_TEST_SUITE_P(Patterns, OnbranchCondition,
                         ::testing::Values(BranchCase{"main", "refs/heads/main", true},
                                           BranchCase{"main", std::nullopt, false},
                                           BranchCase{"main", "refs/remotes/origin/main", false},
                                           BranchCase{"feature/", "refs/heads/feature/a/b", true},
                                           BranchCase{"feat*", "refs/heads/feat/x", false},
                                           BranchCase{"feat*", "refs/heads/feature", true},
                                           BranchCase{"refs/heads/main", "refs/heads/main",
                                                      false}));

// The text of a hasconfig condition and whether it holds for the remotes that the test sets up.
struct RemoteCase {
    const char* condition;
    bool expected;
};

void PrintTo(const RemoteCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.condition, c.expected);
}

class HasconfigCondition : public ::testing::TestWithParam<RemoteCase> {};

TEST_P(HasconfigCondition, LooksAtEveryRemoteUrl) {
    // The second remote is written as [Remote] with the key URL, so a match on its address shows
    // that names in the file are compared without case. Its pushurl is there to show that other
    // keys do not count.
    File remotes = file_from("[remote \"a\"]\n\turl = https://example.com/x.git\n"
                             "[Remote \"b\"]\n\tURL = /srv/git/org/tools.git\n"
                             "\tpushurl = /srv/push/y.git\n");
    EXPECT_EQ(include_condition_hasconfig(GetParam().condition, remotes), GetParam().expected)
        << GetParam().condition;
}

INSTANTIATE_TEST_SUITE_P(Conditions, HasconfigCondition,
                         ::testing::Values(RemoteCase{"remote.*.url:/srv/git/org/**", true},
                                           RemoteCase{"remote.*.url:https://example.com/*", true},
                                           RemoteCase{"remote.*.url:/srv/git/*", false},
                                           RemoteCase{"remote.*.pushurl:/srv/push/**", false},
                                           RemoteCase{"Remote.*.url:/srv/git/org/**", false},
                                           RemoteCase{"remote.*.url", false}));

// The condition sees the sections that are present when its turn comes. The same two sections in
// reverse order give the opposite result, because by then the included remote has been added to
// the file.
TEST(HasconfigConditionOrder, ARemoteIncludedAfterTheConditionIsNotSeen) {
    TempDir dir;
    dir.write("remote", "[remote \"o\"]\n\turl = /srv/r.git\n");
    dir.write("hit", "[v]\n\thit = yes\n");
    dir.write("top", "[includeIf \"hasconfig:remote.*.url:/srv/**\"]\n\tpath = hit\n"
                     "[include]\n\tpath = remote\n");
    auto later = load_followed(dir / "top", follow());
    ASSERT_TRUE(later.has_value()) << error_text(later);
    EXPECT_EQ(later->raw_value_by_key("v.hit"), std::nullopt);

    dir.write("top", "[include]\n\tpath = remote\n"
                     "[includeIf \"hasconfig:remote.*.url:/srv/**\"]\n\tpath = hit\n");
    auto earlier = load_followed(dir / "top", follow());
    ASSERT_TRUE(earlier.has_value()) << error_text(earlier);
    EXPECT_EQ(earlier->raw_value_by_key("v.hit"), "yes");
}

// Covers an unknown keyword, a keyword without a pattern, and a keyword in capitals. In the last
// one the pattern "/" would cover /r/.git, so what makes it false is the spelling of the keyword.
// None of them is an error.
TEST(IncludeConditions, UnknownOrMalformedConditionsAreSilentlyFalse) {
    TempDir dir;
    dir.write("a", "[v]\n\tx = 1\n");
    dir.write("top", "[includeIf \"foo:bar\"]\n\tpath = a\n[includeIf \"gitdir\"]\n\tpath = a\n"
                     "[includeIf \"GITDIR:/\"]\n\tpath = a\n");
    auto file = load_followed(dir / "top", follow("/r/.git"));
    ASSERT_TRUE(file.has_value()) << error_text(file);
    EXPECT_EQ(file->raw_value_by_key("v.x"), std::nullopt);
}

} // namespace
} // namespace zev::config
