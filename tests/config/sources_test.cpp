// Locating the system and global files, loading files from paths, and the
// reading of files that are not what they should be.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "config/source/from_paths.hpp"
#include "config/source/install_config.hpp"
#include "config/source/kind.hpp"
#include "config/source/load_config.hpp"
#include "config/source/location.hpp"
#include "config/source/read_file.hpp"
#include "config/source/standard.hpp"
#include "path/env.hpp"
#include "sandbox.hpp"
#include "support/config_listing.hpp"
#include "support/print_fields.hpp"
#include "support/scoped_env.hpp"

namespace zev::config {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::TempDir;
using zev::testing::list_z;
using zev::testing::ScopedEnv;

// The variables that decide the locations, all unset but HOME.
class CleanLocationEnv {
  public:
    // The fixed home lets expectations spell out whole paths. A test keeps this object as a named
    // local, since its members end with it.
    CleanLocationEnv()
        : nosystem_("GIT_CONFIG_NOSYSTEM", nullptr), system_("GIT_CONFIG_SYSTEM", nullptr),
          global_("GIT_CONFIG_GLOBAL", nullptr), xdg_("XDG_CONFIG_HOME", nullptr),
          home_("HOME", "/home/u") {}

  private:
    ScopedEnv nosystem_;
    ScopedEnv system_;
    ScopedEnv global_;
    ScopedEnv xdg_;
    ScopedEnv home_;
};

struct LocationCase {
    const char* name;
    // Set on top of the clean environment, so a case lists just the variables it is about.
    std::vector<std::pair<const char*, const char*>> env;
    Source source;
    // Empty means that the source has no location at all, which is different from a location where
    // no file exists.
    std::optional<std::string> expected;
};

void PrintTo(const LocationCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.expected);
}

class Location : public ::testing::TestWithParam<LocationCase> {};

TEST_P(Location, FollowsTheEnvironment) {
    const LocationCase& c = GetParam();
    CleanLocationEnv clean;
    // The vector holds pointers, so growing it moves the pointers and leaves the ScopedEnv objects
    // where they are. It is declared after clean and so is destroyed before it.
    std::vector<std::unique_ptr<ScopedEnv>> set;
    for (const auto& [name, value] : c.env) {
        set.push_back(std::make_unique<ScopedEnv>(name, value));
    }
    // The second argument is the installation's file and the third a system file. With the third
    // left empty, the system source falls back to its variable or to /etc/gitconfig.
    EXPECT_EQ(storage_location(c.source, "/inst/cfg", std::nullopt, {}, {}), c.expected);
}

// GIT_CONFIG_NOSYSTEM switches off both the system and the installation file, but a value that is
// no boolean counts as unset, so "maybe" leaves both in place. GIT_CONFIG_GLOBAL replaces both
// global files with one path, while XDG_CONFIG_HOME moves only the Git source and leaves the one
// in the home directory.
INSTANTIATE_TEST_SUITE_P(
    Sources, Location,
    ::testing::Values(
        LocationCase{"NosystemOffSystem", {{"GIT_CONFIG_NOSYSTEM", "1"}}, Source::System, {}},
        LocationCase{"NosystemOffInstallation",
                     {{"GIT_CONFIG_NOSYSTEM", "yes"}},
                     Source::GitInstallation,
                     {}},
        LocationCase{"NosystemNotABoolean",
                     {{"GIT_CONFIG_NOSYSTEM", "maybe"}},
                     Source::System,
                     "/etc/gitconfig"},
        LocationCase{"NosystemNotABooleanInstallation",
                     {{"GIT_CONFIG_NOSYSTEM", "maybe"}},
                     Source::GitInstallation,
                     "/inst/cfg"},
        LocationCase{"NosystemFalse",
                     {{"GIT_CONFIG_NOSYSTEM", "0"}, {"GIT_CONFIG_SYSTEM", "/tmp/sys"}},
                     Source::System,
                     "/tmp/sys"},
        LocationCase{"SystemDefault", {}, Source::System, "/etc/gitconfig"},
        LocationCase{"GlobalForXdg", {{"GIT_CONFIG_GLOBAL", "/g"}}, Source::Git, "/g"},
        LocationCase{"GlobalForUser", {{"GIT_CONFIG_GLOBAL", "/g"}}, Source::User, "/g"},
        LocationCase{"XdgSet", {{"XDG_CONFIG_HOME", "/x"}}, Source::Git, "/x/git/config"},
        LocationCase{
            "XdgLeavesUser", {{"XDG_CONFIG_HOME", "/x"}}, Source::User, "/home/u/.gitconfig"},
        LocationCase{"XdgEmptyIsUnset",
                     {{"XDG_CONFIG_HOME", ""}},
                     Source::Git,
                     "/home/u/.config/git/config"},
        LocationCase{"HomeForXdg", {}, Source::Git, "/home/u/.config/git/config"},
        LocationCase{"HomeForUser", {}, Source::User, "/home/u/.gitconfig"},
        LocationCase{"LocalIsNotLocatedHere", {}, Source::Local, {}},
        LocationCase{"EnvIsNotLocatedHere", {}, Source::Env, {}}),
    [](const ::testing::TestParamInfo<LocationCase>& param_info) { return param_info.param.name; });

TEST(LocationHome, AnEmptyHomeCountsAsUnset) {
    CleanLocationEnv clean;
    ScopedEnv home("HOME", "");
    // The fallback depends on the user running the test, so the expected path is built from the
    // same password database entry instead of being written out.
    auto database_home = path::home_dir_from_password_database();
    ASSERT_TRUE(database_home.has_value() && !database_home->empty());
    auto user = storage_location(Source::User, std::nullopt, std::nullopt, {}, {});
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(*user, *database_home + "/.gitconfig");
    EXPECT_EQ(user->front(), '/');
    // Removing HOME must give the same fallback as the empty value above, here checked for the
    // other global file.
    ScopedEnv unset("HOME", nullptr);
    EXPECT_EQ(storage_location(Source::Git, std::nullopt, std::nullopt, {}, {}),
              *database_home + "/.config/git/config");
}

TEST(LocationPermissions, DeniedVariablesAreIgnoredWithoutAnError) {
    CleanLocationEnv clean;
    ScopedEnv global("GIT_CONFIG_GLOBAL", "/g");
    ScopedEnv system("GIT_CONFIG_SYSTEM", "/s");
    ScopedEnv nosystem("GIT_CONFIG_NOSYSTEM", "1");
    ScopedEnv xdg("XDG_CONFIG_HOME", "/x");
    EnvironmentPermissions denied;
    // Denial makes the lookup act as if the variables were unset. That includes the switch:
    // GIT_CONFIG_NOSYSTEM is 1, and still the system file keeps its default location.
    denied.git_variables = config_value::Permission::Deny;
    EXPECT_EQ(storage_location(Source::User, std::nullopt, std::nullopt, {}, denied),
              "/home/u/.gitconfig");
    EXPECT_EQ(storage_location(Source::System, std::nullopt, std::nullopt, {}, denied),
              "/etc/gitconfig");
    // A path handed in by the caller does not come from the environment, so the denial does not
    // touch it.
    EXPECT_EQ(storage_location(Source::System, std::nullopt, "/given", {}, denied), "/given");
    // Forbid has the same effect as Deny here: the variable is passed over and the home directory
    // is used, with no error.
    denied.xdg_variable = config_value::Permission::Forbid;
    EXPECT_EQ(storage_location(Source::Git, std::nullopt, std::nullopt, {}, denied),
              "/home/u/.config/git/config");
    // Both global files now lack a base directory, so they have no location rather than a relative
    // or partial path.
    denied.home_lookup = config_value::Permission::Deny;
    EXPECT_EQ(storage_location(Source::Git, std::nullopt, std::nullopt, {}, denied), std::nullopt);
    EXPECT_EQ(storage_location(Source::User, std::nullopt, std::nullopt, {}, denied), std::nullopt);
}

TEST(LocationPermissions, SourcesThatAreNotPermittedHaveNoLocation) {
    CleanLocationEnv clean;
    // The first four flags are off and the last two on. The paths passed in below cannot bring a
    // source back that is not permitted.
    ConfigPermissions none{false, false, false, false, true, true};
    for (Source source : global_file_sources()) {
        EXPECT_EQ(storage_location(source, "/inst", "/sys", none, {}), std::nullopt);
    }
}

TEST(LocationInstallation, TheSystemScopeFileYieldsToGitConfigSystem) {
    CleanLocationEnv clean;
    ScopedEnv system("GIT_CONFIG_SYSTEM", "/tmp/sys");
    const InstallConfigPaths& found = install_config_path();
    // The answer depends on the git installed on the machine. Where its installation file is also
    // the system-scope file, GIT_CONFIG_SYSTEM replaces it; otherwise the path that was found
    // stands.
    auto expected =
        found.installation_is_system ? std::optional<std::string>("/tmp/sys") : found.installation;
    EXPECT_EQ(storage_location(Source::GitInstallation, std::nullopt, std::nullopt, {}, {}),
              expected);
}

TEST(SourceKinds, GroupTheSourcesInCombiningOrder) {
    EXPECT_EQ(source_kind(Source::User), SourceKind::Global);
    EXPECT_EQ(source_kind(Source::EnvOverride), std::nullopt);
    // The order matters because later files override earlier ones: the file in the home directory
    // must come after the other global file.
    auto globals = sources_of_kind(SourceKind::Global);
    EXPECT_EQ(std::vector<Source>(globals.begin(), globals.end()),
              (std::vector<Source>{Source::Git, Source::User}));
    auto files = global_file_sources();
    EXPECT_EQ(
        std::vector<Source>(files.begin(), files.end()),
        (std::vector<Source>{Source::GitInstallation, Source::System, Source::Git, Source::User}));
}

init::Options plain(bool lenient = false) {
    init::Options options;
    options.lenient = lenient;
    return options;
}

// Can be called on a success as well, so assertions may print it without first checking that there
// is an error to read.
std::string error_text(const Result<std::optional<File>>& result) {
    return result ? std::string("(no error)") : result.error().one_line();
}

TEST(FromPaths, AFileNamedTwiceIsReadOnceUnderTheFirstSourceAndEveryPathIsListed) {
    TempDir dir;
    dir.write("global", "[v]\n\tx = 1\n");
    dir.write("system", "[v]\n\tx = 0\n\ty = 0\n");
    std::string base = dir.path();
    // The User path to the same file has a doubled slash, so comparing the path texts would not
    // reveal the repetition.
    std::vector<SourcePath> paths{{Source::System, base + "/system"},
                                  {Source::Git, base + "/global"},
                                  {Source::User, base + "//global"},
                                  {Source::User, base + "/missing"}};
    std::string buffer;
    std::vector<std::string> listed;
    auto file = from_paths(paths, buffer, plain(), listed);
    ASSERT_TRUE(file.has_value() && file->has_value()) << error_text(file);
    EXPECT_EQ(listed, (std::vector<std::string>{base + "/system", base + "/global",
                                                base + "//global", base + "/missing"}));
    // Each entry is key, newline, value and a NUL. The s suffix keeps the text beyond the first
    // NUL. The system file's values come first, so the later x = 1 is the one that wins.
    EXPECT_EQ(list_z(**file), "v.x\n0\0v.y\n0\0v.x\n1\0"s);
    std::vector<file::Metadata> metas;
    for (SectionId id : (*file)->section_order()) {
        metas.push_back((*file)->section(id)->meta());
    }
    // There are two sections, hence two entries. The shared file is recorded as Git, the source
    // that named it first, and not as User.
    EXPECT_EQ(metas, (std::vector<file::Metadata>{
                         {base + "/system", Source::System, 0, config_value::Trust::Full},
                         {base + "/global", Source::Git, 0, config_value::Trust::Full}}));
}

TEST(FromPaths, NothingLoadedIsNoFile) {
    TempDir dir;
    std::vector<SourcePath> paths{{Source::User, dir / "missing"}};
    std::string buffer;
    std::vector<std::string> listed;
    auto file = from_paths(paths, buffer, plain(), listed);
    // The result has two layers: the load itself succeeded, and the empty optional inside says
    // that no file was found. The missing path is listed all the same.
    ASSERT_TRUE(file.has_value());
    EXPECT_FALSE(file->has_value());
    EXPECT_EQ(listed.size(), 1u);
}

TEST(FromPaths, IncludesAreLeftForLater) {
    TempDir dir;
    dir.write("a", "[v]\n\tx = 1\n");
    dir.write("top", "[include]\n\tpath = a\n");
    std::vector<SourcePath> paths{{Source::User, dir / "top"}};
    std::string buffer;
    std::vector<std::string> listed;
    init::Options options = plain();
    // Following is switched on and the included file exists next to the including one, so an
    // absent v.x shows that from_paths itself does not resolve includes.
    options.includes = includes::Options::follow(std::nullopt, std::nullopt, {});
    auto file = from_paths(paths, buffer, options, listed);
    ASSERT_TRUE(file.has_value() && file->has_value()) << error_text(file);
    EXPECT_EQ((*file)->raw_value_by_key("v.x"), std::nullopt);
}

TEST(FromPaths, AnUnreadableFileStopsTheLoadUnlessLenient) {
    TempDir dir;
    fs::create_directory(dir / "dir");
    dir.write("ok", "[v]\n\tx = 1\n");
    std::string base = dir.path();
    // The unreadable path comes first, so the lenient load has to go on past it to reach the good
    // file.
    std::vector<SourcePath> paths{{Source::System, base + "/dir"}, {Source::User, base + "/ok"}};
    std::string buffer;
    std::vector<std::string> listed;
    auto strict = from_paths(paths, buffer, plain(), listed);
    EXPECT_EQ(error_text(strict), "The configuration file at \"" + base +
                                      "/dir\" could not be read: is a directory, not a regular "
                                      "file");
    auto lenient = from_paths(paths, buffer, plain(true), listed);
    ASSERT_TRUE(lenient.has_value() && lenient->has_value()) << error_text(lenient);
    EXPECT_EQ(list_z(**lenient), "v.x\n1\0"s);
}

TEST(FromPaths, AFileThatDoesNotParseStopsTheLoadEvenWhenLenient) {
    TempDir dir;
    dir.write("bad", "[v]\n\tx = 1\n[broken\n");
    std::vector<SourcePath> paths{{Source::User, dir / "bad"}};
    std::string buffer;
    std::vector<std::string> listed;
    // Leniency covers files that cannot be read, not files with broken syntax. The good first
    // section is not returned either.
    auto failed = from_paths(paths, buffer, plain(true), listed);
    EXPECT_EQ(error_text(failed).find("Could not initialize configuration from a path: Could not "
                                      "parse configuration: Got an unexpected token on line 3"),
              0u)
        << error_text(failed);
}

TEST(FromPaths, AFileBeyondTheSpanLimitIsRefusedBeforeItIsRead) {
    TempDir dir;
    fs::path huge = dir.write("huge", "");
    // Sets the size without writing the content. The limit is 4294967295, so adding 10 gives the
    // 4294967305 of the message.
    fs::resize_file(huge, parse::kSpanLimit + 10);
    std::vector<SourcePath> paths{{Source::User, huge.string()}};
    std::string buffer;
    std::vector<std::string> listed;
    auto failed = from_paths(paths, buffer, plain(true), listed);
    EXPECT_EQ(error_text(failed),
              "Could not initialize configuration from a path: Could not parse configuration: "
              "Configuration input is 4294967305 bytes large, but at most 4294967295 bytes are "
              "supported");
    // A capacity below 1 MiB shows that the buffer was never grown towards the size of the file,
    // so the refusal rests on the reported size.
    EXPECT_LT(buffer.capacity(), std::size_t{1} << 20);
}

// The alarm ends the test process if anything waits.
class ReadingBadFiles : public ::testing::Test {
  protected:
    void SetUp() override { ::alarm(60); }
    // The alarm belongs to the process, not to the test. Left pending, it would end the program
    // during some later test.
    void TearDown() override { ::alarm(0); }
    TempDir dir_;
};

TEST_F(ReadingBadFiles, ANamedPipeAsGlobalFileIsRefusedWithoutWaiting) {
    // Opening a named pipe for reading normally blocks until a writer appears, and none does here.
    // The type must be found out without such an open.
    fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<SourcePath> paths{{Source::User, fifo.string()}};
    std::string buffer;
    std::vector<std::string> listed;
    EXPECT_EQ(error_text(from_paths(paths, buffer, plain(), listed)),
              "The configuration file at \"" + fifo.string() +
                  "\" could not be read: is a named pipe, not a regular file");
    auto lenient = from_paths(paths, buffer, plain(true), listed);
    ASSERT_TRUE(lenient.has_value());
    // The pipe was the only path, so skipping it leaves no file at all rather than an empty one.
    EXPECT_FALSE(lenient->has_value());
}

TEST_F(ReadingBadFiles, TheRepositoryFileBehindALinkToADeviceIsRefused) {
    // The check has to look at the target of the link, not at the link. Reading this device would
    // never reach an end.
    fs::create_symlink("/dev/zero", dir_ / "config");
    std::string buffer;
    auto failed = load_config(dir_ / "config", buffer, Source::Local, config_value::Trust::Full,
                              false, false);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().one_line(), "Could not read configuration file at \"" +
                                             dir_ / "config" +
                                             "\": is a character device, not a regular file");
}

TEST_F(ReadingBadFiles, TheNullDeviceIsAnEmptyFile) {
    // The old content shows that reading nothing still clears the buffer. This device is accepted
    // although it is a character device like the refused one above.
    std::string buffer = "old";
    auto read = read_config_file("/dev/null", buffer);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->status, FileRead::Status::Read);
    EXPECT_EQ(buffer, "");
}

TEST(ReadConfigFile, ReadsTheWholeFileIntoTheClearedBuffer) {
    TempDir dir;
    std::string content;
    // The loop gives 208890 bytes: 6 for the fixed part of each of the 20000 lines and 88890
    // digits. A reader that stops after a small first block would fail the comparison.
    for (int i = 0; i < 20000; ++i) {
        content += "line " + std::to_string(i) + "\n";
    }
    fs::path file = dir.write("big", content);
    std::string buffer = "left over";
    auto read = read_config_file(file.string(), buffer);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->status, FileRead::Status::Read);
    EXPECT_EQ(read->size, content.size());
    EXPECT_EQ(buffer, content);
}

TEST(ReadConfigFile, MissingFilesAndMissingDirectoriesAreMissing) {
    TempDir dir;
    dir.write("file", "x");
    std::string buffer;
    // The second name goes through a regular file as if it were a directory, which the system
    // reports with a different error from a plain missing name. Both must count as Missing.
    for (const char* name : {"absent", "file/below", "absent/below"}) {
        auto read = read_config_file(dir / name, buffer);
        ASSERT_TRUE(read.has_value()) << name;
        EXPECT_EQ(read->status, FileRead::Status::Missing) << name;
    }
    // A C path would end at the NUL and name the file "a" instead, so such a path is refused at
    // the Open stage and is not treated as missing.
    auto nul = read_config_file("a\0b"s, buffer);
    ASSERT_FALSE(nul.has_value());
    EXPECT_EQ(nul.error().stage, FileReadFailure::Stage::Open);
}

TEST(LoadConfig, AMissingFileIsAnEmptyFileWithItsMetadata) {
    TempDir dir;
    std::string path = dir / "config";
    std::string buffer;
    // Neither flag asks for leniency, so a missing file is no error in itself. The empty result
    // still carries the path, source and trust it was asked for.
    auto file =
        load_config(path, buffer, Source::Local, config_value::Trust::Reduced, false, false);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->section_count(), 0u);
    EXPECT_EQ(file->meta(), (file::Metadata{path, Source::Local, 0, config_value::Trust::Reduced}));
}

TEST(LoadConfig, ADirectoryFailsUnlessLenient) {
    TempDir dir;
    fs::create_directory(dir / "config");
    std::string path = dir / "config";
    std::string buffer;
    auto failed = load_config(path, buffer, Source::Local, config_value::Trust::Full, false, false);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(
        failed.error().to_string().find("Could not read configuration file at \"" + path + "\""),
        0u);
    // The lenient result is an empty File with its metadata, whereas from_paths gives no file when
    // nothing could be loaded.
    auto lenient =
        load_config(path, buffer, Source::Worktree, config_value::Trust::Full, false, true);
    ASSERT_TRUE(lenient.has_value());
    EXPECT_EQ(lenient->section_count(), 0u);
    EXPECT_EQ(lenient->meta().source, Source::Worktree);
}

TEST(LoadConfig, ASyntaxErrorFailsEvenWhenLenientAndIncludesStayUnfollowed) {
    TempDir dir;
    dir.write("bad", "[v\n");
    std::string buffer;
    auto failed =
        load_config(dir / "bad", buffer, Source::Local, config_value::Trust::Full, false, true);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().to_string().find("Could not parse configuration"), 0u);

    dir.write("a", "[v]\n\tx = 1\n");
    dir.write("config", "# note\n[include]\n\tpath = a ; here\n");
    // The flag before the last drops comments while parsing: the note in front of the first
    // section is gone, and so is the one behind the value. The listing holds include.path alone,
    // so the file next to it was not pulled in.
    auto kept =
        load_config(dir / "config", buffer, Source::Local, config_value::Trust::Full, true, false);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(list_z(*kept), "include.path\na\0"s);
    EXPECT_TRUE(kept->front_matter().empty());
}

// The standard sources in a sandboxed home.
class StandardSources : public ::testing::Test {
  protected:
    StandardSources()
        : nosystem_("GIT_CONFIG_NOSYSTEM", "1"), system_("GIT_CONFIG_SYSTEM", nullptr),
          global_("GIT_CONFIG_GLOBAL", nullptr), xdg_("XDG_CONFIG_HOME", nullptr),
          home_("HOME", dir_ / "home") {}

    std::string at(std::string_view name) const { return dir_ / name; }

    // Must stay the first member: members are initialised in the order of declaration, and home_
    // takes its value from this directory.
    TempDir dir_;
    ScopedEnv nosystem_;
    ScopedEnv system_;
    ScopedEnv global_;
    ScopedEnv xdg_;
    ScopedEnv home_;
};

TEST_F(StandardSources, GlobalAndRepositoryFilesWithIncludesFollowedOverTheWhole) {
    // The condition of the includeIf asks for a remote URL below /srv/, which only the
    // repository's file provides. It can hold only if includes are resolved after all files have
    // been combined, so v.work proves that order.
    dir_.write("home/.gitconfig",
               "[v]\n\tx = user\n[include]\n\tpath = inc/user.inc\n"
               "[includeIf \"hasconfig:remote.*.url:/srv/**\"]\n\tpath = ~/work.inc\n");
    dir_.write("home/inc/user.inc", "[v]\n\tincluded = user\n");
    dir_.write("home/work.inc", "[v]\n\twork = yes\n");
    dir_.write("repo/.git/config", "[remote \"origin\"]\n\turl = /srv/r.git\n[include]\n\t"
                                   "path = local.inc\n");
    dir_.write("repo/.git/local.inc", "[v]\n\tx = local\n");

    std::string buffer;
    auto repository = load_config(at("repo/.git/config"), buffer, Source::Local,
                                  config_value::Trust::Reduced, false, false);
    ASSERT_TRUE(repository.has_value());
    // Taken now because the repository file is moved into the call below. The combined file must
    // end up with this same metadata.
    auto repository_meta = repository->shared_meta();
    StandardSourcesOptions options;
    options.git_dir = at("repo/.git");
    std::vector<std::string> paths;
    auto file = load_standard_sources(options, std::move(*repository), buffer, paths);
    ASSERT_TRUE(file.has_value()) << file.error().report();

    EXPECT_EQ(file->raw_value_by_key("v.x"), "local");
    EXPECT_EQ(file->raw_value_by_key("v.included"), "user");
    EXPECT_EQ(file->raw_value_by_key("v.work"), "yes");
    EXPECT_EQ(file->shared_meta(), repository_meta);
    // The first path is listed although no such file exists. Included files follow in the order
    // they are resolved, and the repository's own file is missing from the list because it was
    // handed in already loaded.
    EXPECT_EQ(paths, (std::vector<std::string>{at("home/.config/git/config"), at("home/.gitconfig"),
                                               at("home/inc/user.inc"), at("home/work.inc"),
                                               at("repo/.git/local.inc")}));

    std::vector<file::Metadata> metas;
    for (SectionId id : file->section_order()) {
        metas.push_back(file->section(id)->meta());
    }
    // Sections of an included file stand directly behind the section that includes it. The user
    // file gives three with two included, and the repository file two with one included: 3 + 2 + 2
    // + 1 = 8.
    ASSERT_EQ(metas.size(), 8u);
    EXPECT_EQ(metas[2], (file::Metadata{at("home/inc/user.inc"), Source::User, 1,
                                        config_value::Trust::Full}));
    EXPECT_EQ(metas[4],
              (file::Metadata{at("home/work.inc"), Source::User, 1, config_value::Trust::Full}));
    // An included file takes source and trust from the file that includes it, here Local and
    // Reduced, and its level is one higher.
    EXPECT_EQ(metas[7], (file::Metadata{at("repo/.git/local.inc"), Source::Local, 1,
                                        config_value::Trust::Reduced}));
}

TEST_F(StandardSources, IncludesStayUnfollowedWhenNotPermitted) {
    dir_.write("home/.gitconfig", "[include]\n\tpath = inc\n");
    dir_.write("home/inc", "[v]\n\tx = 1\n");
    StandardSourcesOptions options;
    // The include section is still kept as ordinary data and can be looked up; just the file it
    // points to is left out.
    options.config.includes = false;
    std::string buffer;
    std::vector<std::string> paths;
    auto file = load_standard_sources(options, std::nullopt, buffer, paths);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->raw_value_by_key("include.path"), "inc");
    EXPECT_EQ(file->raw_value_by_key("v.x"), std::nullopt);
}

TEST_F(StandardSources, NothingAnywhereIsAnEmptyFile) {
    std::string buffer;
    std::vector<std::string> paths;
    auto file = load_standard_sources({}, std::nullopt, buffer, paths);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->section_count(), 0u);
    // The two are the global files below the home directory. The fixture sets GIT_CONFIG_NOSYSTEM
    // to 1, so the system and installation files have no location and add no path.
    EXPECT_EQ(paths.size(), 2u);
}

} // namespace
} // namespace zev::config
