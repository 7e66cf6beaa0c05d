// Parsing speed of configuration text, the time to load a typical user's
// whole configuration (system, global and repository files, with their
// includes), and the time a repository's opening spends on configuration:
// the assembly with environment pairs and groups, and the typed settings;
// and an include that places many sections of one name.
//
//   config_bench [seconds per measurement] [sections of one name]

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/source/from_bytes.hpp"
#include "config/source/includes.hpp"
#include "config/source/load_config.hpp"
#include "config/source/standard.hpp"
#include "repository/assemble.hpp"
#include "repository/fsmonitor_settings.hpp"
#include "repository/open_options.hpp"
#include "repository/thread_safe_repository.hpp"
#include "repository/tree.hpp"
#include "repository/typed_settings.hpp"
#include "support/files.hpp"
#include "support/measure.hpp"
#include "tempfile/temp_dir.hpp"

namespace {

using zev::bench::measure;
using zev::bench::Timing;
using namespace zev::config;

using zev::bench::die;

// A user's global file of about 2 KiB: identity, core settings, aliases,
// URL rewrites, a credential helper and a conditional include.
std::string typical_global(const std::string& home) {
    return "# Personal settings\n"
           "[user]\n"
           "\tname = Ada Example\n"
           "\temail = ada@example.org\n"
           "\tsigningKey = ABCDEF0123456789\n"
           "[core]\n"
           "\teditor = vim\n"
           "\tautocrlf = input\n"
           "\texcludesFile = ~/.gitignore_global\n"
           "\tpager = less -FRX\n"
           "\tfsmonitor = true\n"
           "\tuntrackedCache = true\n"
           "[init]\n"
           "\tdefaultBranch = main\n"
           "[alias]\n"
           "\tst = status --short --branch\n"
           "\tco = checkout\n"
           "\tbr = branch -vv\n"
           "\tlg = log --graph --pretty=format:'%C(yellow)%h%Creset %s %C(cyan)<%an>%Creset' "
           "--abbrev-commit\n"
           "\tlast = log -1 HEAD --stat\n"
           "\tunstage = reset HEAD --\n"
           "\tamend = commit --amend --no-edit\n"
           "\twip = \"!git add -A && git commit -m \\\"wip\\\"\"\n"
           "\tcleanup = \"!git branch --merged | grep -v '\\\\*' | xargs -n 1 git branch -d\"\n"
           "[color]\n"
           "\tui = auto\n"
           "[color \"status\"]\n"
           "\tadded = green\n"
           "\tchanged = yellow bold\n"
           "\tuntracked = red\n"
           "[pull]\n"
           "\trebase = true\n"
           "[push]\n"
           "\tdefault = simple\n"
           "\tautoSetupRemote = true\n"
           "[fetch]\n"
           "\tprune = true\n"
           "[rebase]\n"
           "\tautoStash = true\n"
           "\tautoSquash = true\n"
           "[merge]\n"
           "\tconflictStyle = zdiff3\n"
           "\ttool = vimdiff\n"
           "[diff]\n"
           "\talgorithm = histogram\n"
           "\tcolorMoved = default\n"
           "[url \"git@github.example:\"]\n"
           "\tinsteadOf = https://github.example/\n"
           "[credential]\n"
           "\thelper = cache --timeout=3600\n"
           "[credential \"https://git.example.org\"]\n"
           "\tusername = ada\n"
           "[filter \"lfs\"]\n"
           "\tclean = git-lfs clean -- %f\n"
           "\tsmudge = git-lfs smudge -- %f\n"
           "\tprocess = git-lfs filter-process\n"
           "\trequired = true\n"
           "[includeIf \"gitdir:" +
           home +
           "/work/\"]\n"
           "\tpath = ~/.gitconfig-work\n"
           "[includeIf \"hasconfig:remote.*.url:git@work.example:*/**\"]\n"
           "\tpath = ~/.gitconfig-work\n"
           "[includeIf \"onbranch:release/\"]\n"
           "\tpath = ~/.gitconfig-release\n";
}

std::string typical_repository() {
    return "[core]\n"
           "\trepositoryformatversion = 0\n"
           "\tfilemode = true\n"
           "\tbare = false\n"
           "\tlogallrefupdates = true\n"
           "[remote \"origin\"]\n"
           "\turl = git@work.example:team/service.git\n"
           "\tfetch = +refs/heads/*:refs/remotes/origin/*\n"
           "[branch \"main\"]\n"
           "\tremote = origin\n"
           "\tmerge = refs/heads/main\n"
           "[branch \"feature/parser\"]\n"
           "\tremote = origin\n"
           "\tmerge = refs/heads/feature/parser\n"
           "[fsmonitor]\n"
           "\tallowRemote = false\n";
}

// About `size` bytes of varied configuration: remotes, branches, comments,
// quoted and continued values.
std::string large_config(std::size_t size) {
    // The length is tested before each block is added, so the text reaches at least `size` and
    // passes it by less than one block. The opening lines take 33 bytes; a smaller size returns
    // just those. Each round adds one remote and one branch, so n rounds give 1 + 2n sections.
    std::string text = "# generated\n[core]\n\tbare = false\n";
    for (std::size_t i = 0; text.size() < size; ++i) {
        // The values cover different paths of the parser: a comment after an unquoted value,
        // escaped quotes and a tab escape inside quotes, a backslash that continues the line, and
        // a key without an equals sign. The group number repeats after 37 rounds while the names
        // stay unique: i = 40 gives group3/project40.git.
        text += fmt::format("[remote \"r{0}\"]\n"
                            "\turl = https://git.example.org/group{1}/project{0}.git\n"
                            "\tfetch = +refs/heads/*:refs/remotes/r{0}/*\n"
                            "; branch of {0}\n"
                            "[branch \"topic/{0}\"]\n"
                            "\tremote = r{0}\n"
                            "\tmerge = refs/heads/topic/{0} # upstream\n"
                            "\tdescription = \"a longer, quoted \\\"value\\\" with\\ttabs\" \\\n"
                            "\t  continued on the next line\n"
                            "\tnoValue\n",
                            i, i % 37);
    }
    return text;
}

using zev::bench::write_file;

// Measures the parser alone: the text is already in memory and no file is read. Text that doesn't
// parse goes to die, since a time for a failed parse would mean nothing.
void parse_speed(const char* label, const std::string& text, double seconds) {
    std::string buffer = text;
    std::size_t sections = 0;
    // The parsed file is local to the body, so releasing it belongs to the measured work along
    // with building it. Only the section count is carried out, for the report.
    Timing timing = measure(seconds, [&] {
        auto file = from_bytes_owned(buffer, file::Metadata{}, init::Options{});
        if (!file) {
            die("the benchmark text does not parse: " + file.error().report());
        }
        sections = file->section_count();
    });
    // The median is in seconds, and both rates are derived from it. For 2048 bytes and a median of
    // 10 us, that is 2048 / 0.00001 = 204,800,000 bytes/s, or 195.3 MiB/s.
    std::printf("parse %-7s %9zu bytes %6zu sections: median %9.1f us, %8.1f MiB/s "
                "(%.0f bytes/s, %zu runs)\n",
                label, text.size(), sections, timing.median * 1e6,
                static_cast<double>(text.size()) / timing.median / (1024.0 * 1024.0),
                static_cast<double>(text.size()) / timing.median, timing.runs);
}

// A home with its configuration directories and a repository below it;
// returns the repository's worktree.
std::string make_user_home(const std::string& home) {
    // The repository has to be below home + "/work/", which is the prefix the gitdir condition in
    // typical_global tests.
    const std::string repo = home + "/work/service";
    // Parents come before their children, because mkdir creates one level at a time. The directory
    // above `home` must already exist.
    for (const std::string& directory :
         {home, home + "/.config", home + "/.config/git", home + "/work", repo, repo + "/.git"}) {
        // A directory that already exists is a failure here too, so each caller passes a home
        // inside a temporary directory of its own.
        if (::mkdir(directory.c_str(), 0700) != 0) {
            die("cannot create " + directory);
        }
    }
    return repo;
}

// A temporary directory for one measurement's files, removed with it.
zev::tempfile::TempDir bench_dir() {
    auto dir = zev::tempfile::TempDir::create("", "zev-config-bench-");
    if (!dir) {
        die("cannot create a temporary directory");
    }
    // The dereferenced result is an lvalue, which a return statement wouldn't move from by itself,
    // hence the explicit move. The caller then owns the directory and must keep the object for as
    // long as it uses the files.
    return std::move(*dir);
}

// Writes every file first, points the environment at them, and then times only the loading. The
// environment changes hold for the whole process and outlast this function;
// repository_configuration later sets HOME and GIT_CONFIG_SYSTEM again for its own tree.
void whole_configuration(double seconds) {
    auto dir = bench_dir();
    const std::string root = dir.path();
    const std::string home = root + "/home";
    const std::string repo = make_user_home(home);
    // This file is found through GIT_CONFIG_SYSTEM, set below, so the machine's own system file
    // doesn't influence the result. Its core.autocrlf is set again in the user's file, which gives
    // the merged configuration a key with more than one value.
    write_file(root + "/gitconfig", "[core]\n\tautocrlf = false\n[credential]\n\thelper = store\n"
                                    "[safe]\n\tdirectory = /srv/shared\n");
    write_file(home + "/.gitconfig", typical_global(home));
    // Git looks for this file under HOME when XDG_CONFIG_HOME is unset, which is why that variable
    // is removed below.
    write_file(home + "/.config/git/config", "[color]\n\tui = auto\n[help]\n\tautocorrect = 10\n");
    // The target of both matching conditions in typical_global. It has to exist before the
    // measurement for the includes to add any sections.
    write_file(home + "/.gitconfig-work", "[user]\n\temail = ada@work.example\n"
                                          "[commit]\n\tgpgSign = true\n");
    write_file(repo + "/.git/config", typical_repository());

    ::setenv("HOME", home.c_str(), 1);
    ::setenv("GIT_CONFIG_SYSTEM", (root + "/gitconfig").c_str(), 1);
    ::unsetenv("GIT_CONFIG_NOSYSTEM");
    ::unsetenv("GIT_CONFIG_GLOBAL");
    ::unsetenv("XDG_CONFIG_HOME");

    // The Git directory and the branch are what the gitdir and onbranch conditions are compared
    // with. The branch is given as a full reference name, and it lies outside release/ so that the
    // third include stays out.
    StandardSourcesOptions options;
    options.config.installation = false;
    options.git_dir = repo + "/.git";
    options.current_branch = "refs/heads/feature/parser";
    std::string buffer;
    std::size_t sections = 0;
    std::size_t paths_seen = 0;
    // load_standard_sources takes the repository's file by move, so every run has to load it
    // again, and that load is part of the time. The buffer lives outside the body, so one string
    // object serves both calls in all runs.
    Timing timing = measure(seconds, [&] {
        auto repository = load_config(repo + "/.git/config", buffer, Source::Local,
                                      zev::config_value::Trust::Full, false, false);
        if (!repository) {
            die(repository.error().report());
        }
        // A fresh list for each run, so that paths_seen is the number from a single load and not a
        // sum over runs.
        std::vector<std::string> paths;
        auto whole = load_standard_sources(options, std::move(*repository), buffer, paths);
        if (!whole) {
            die(whole.error().report());
        }
        sections = whole->section_count();
        paths_seen = paths.size();
    });
    std::printf("whole configuration (system, xdg, user, repository, 2 includes): %zu sections "
                "from %zu paths: median %.1f us, mean %.1f us (%zu runs)\n",
                sections, paths_seen, timing.median * 1e6, timing.mean * 1e6, timing.runs);
}

// What opening reads of the whole configuration, as the opening reads it.
void read_settings(const File& whole, const SectionFilter& filter) {
    namespace r = zev::repository;
    // The chain stops at the first reader that fails, so a true result proves that every reader
    // ran and succeeded. The values themselves are dropped, since only the cost of reading them
    // matters. A new setting must be joined with && in the same way, or its failure would go
    // unnoticed.
    bool ok =
        r::read_log_all_ref_updates(whole, true).has_value() &&
        r::read_abbrev(whole, zev::hash::HashKind::Sha1).has_value() &&
        r::read_refs_namespace(whole, true, filter).has_value() &&
        r::boolean_by_key(whole, "core.ignoreCase", r::tree::Core::ignore_case, false, true)
            .has_value() &&
        r::boolean_by_key(whole, "core.multiPackIndex", r::tree::Core::multi_pack_index, true, true)
            .has_value() &&
        r::read_disambiguate(whole, true).has_value() &&
        r::read_memory_limits(whole, true, filter).has_value() &&
        r::read_compression_levels(whole, true, filter).has_value() &&
        r::read_shared_repository(whole, filter).has_value() &&
        r::read_replace_refs(whole, true, filter).has_value() &&
        r::read_fsmonitor_settings(whole, filter).has_value();
    if (!ok) {
        die("a typed setting failed");
    }
}

// The whole configuration as a repository's opening builds it, with two
// GIT_CONFIG_COUNT pairs (as the launcher hands them to a daemon) and the
// environment variables a terminal session has, then its typed settings;
// and the full opening of the repository.
void repository_configuration(double seconds) {
    // The tree resembles that of whole_configuration, but nothing is written to .config/git/config
    // and the repository gets a HEAD and its object and reference directories. Those are needed by
    // the second measurement, which opens the repository and doesn't just read its configuration.
    auto dir = bench_dir();
    const std::string root = dir.path();
    const std::string home = root + "/home";
    const std::string repo = make_user_home(home);
    write_file(root + "/gitconfig", "[core]\n\tautocrlf = false\n[credential]\n\thelper = store\n");
    write_file(home + "/.gitconfig", typical_global(home));
    write_file(home + "/.gitconfig-work", "[user]\n\temail = ada@work.example\n");
    write_file(repo + "/.git/config", typical_repository());
    // Git recognises a repository directory by HEAD, objects and refs together, so all three are
    // made. The branch main also leaves the onbranch:release/ condition unmet.
    write_file(repo + "/.git/HEAD", "ref: refs/heads/main\n");
    ::mkdir((repo + "/.git/objects").c_str(), 0700);
    ::mkdir((repo + "/.git/refs").c_str(), 0700);

    ::setenv("HOME", home.c_str(), 1);
    ::setenv("GIT_CONFIG_SYSTEM", (root + "/gitconfig").c_str(), 1);
    ::setenv("GIT_CONFIG_COUNT", "2", 1);
    ::setenv("GIT_CONFIG_KEY_0", "fsmonitor.allowRemote", 1);
    ::setenv("GIT_CONFIG_VALUE_0", "false", 1);
    ::setenv("GIT_CONFIG_KEY_1", "fsmonitor.startTimeout", 1);
    ::setenv("GIT_CONFIG_VALUE_1", "60", 1);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("EDITOR", "vim", 1);
    ::setenv("GIT_EDITOR", "vim", 1);
    ::setenv("EMAIL", "ada@example.org", 1);
    ::setenv("https_proxy", "http://proxy.example:3128", 1);
    ::setenv("no_proxy", "localhost,127.0.0.1", 1);

    // The inputs and the filter are prepared once, outside the measured body. The environment has
    // to be complete before this point, because the measured calls run against it.
    zev::repository::AssemblyInputs inputs;
    inputs.git_dir = repo + "/.git";
    inputs.config_permissions.installation = false;
    const SectionFilter filter = zev::repository::trusted_sections_only;
    std::string buffer;
    std::size_t sections = 0;
    // One run covers three steps: loading the repository's file, assembling the whole
    // configuration around it, and reading the typed settings. The first step can't be moved out
    // of the body, because the assembly consumes the loaded file.
    Timing assembly = measure(seconds, [&] {
        auto repository = load_config(repo + "/.git/config", buffer, Source::Local,
                                      zev::config_value::Trust::Full, false, false);
        if (!repository) {
            die(repository.error().report());
        }
        std::vector<std::string> paths;
        auto whole =
            zev::repository::assemble_configuration(std::move(*repository), buffer, inputs, paths);
        if (!whole) {
            die(whole.error().report());
        }
        read_settings(*whole, filter);
        sections = whole->section_count();
    });
    std::printf("repository configuration (files, 2 pairs, 7 environment variables) and typed "
                "settings: %zu sections: median %.1f us, mean %.1f us (%zu runs)\n",
                sections, assembly.median * 1e6, assembly.mean * 1e6, assembly.runs);

    // Uses the same tree and environment as the measurement above, so the two medians can be
    // compared to see how much of an opening goes to configuration. The options are built anew in
    // each run because the opening takes them by move; the opened repository is also released
    // inside the body.
    Timing open = measure(seconds, [&] {
        auto options =
            zev::repository::OpenOptions::for_command_line(zev::config_value::Trust::Full, root);
        options.git_dir_trust = zev::config_value::Trust::Full;
        auto opened = zev::repository::ThreadSafeRepository::open_from_paths(repo + "/.git", repo,
                                                                             std::move(options));
        if (!opened) {
            die(opened.error().report());
        }
    });
    std::printf("open_from_paths of that repository: median %.1f us, mean %.1f us (%zu runs)\n",
                open.median * 1e6, open.mean * 1e6, open.runs);
}

// A file whose include brings `count` sections of one name, placed after
// the including section, between the file's own sections of that name.
void many_included_sections(std::size_t count, double seconds) {
    auto dir = bench_dir();
    const std::string root = dir.path();
    // Every section has the same name and key but a different value. A count of 3 gives k = 0, k =
    // 1 and k = 2, each under its own [a] header.
    std::string many;
    for (std::size_t i = 0; i < count; ++i) {
        many += fmt::format("[a]\n\tk = {}\n", i);
    }
    write_file(root + "/many", many);
    // The relative path is resolved, by Git's rules, against the directory of the including file,
    // so both files must be in the same directory. The two [a] sections around the include mark
    // where the included ones belong: first, then 0 to count - 1, then last.
    write_file(root + "/top", "[a]\n\tk = first\n[include]\n\tpath = many\n[a]\n\tk = last\n");
    std::string buffer;
    std::size_t sections = 0;
    // resolve_includes changes the file in place, so each run starts from a newly loaded one.
    // Resolving the same object again would measure a file that already holds the included
    // sections.
    Timing timing = measure(seconds, [&] {
        auto file = load_config(root + "/top", buffer, Source::Local,
                                zev::config_value::Trust::Full, false, false);
        if (!file) {
            die(file.error().report());
        }
        if (auto resolved = resolve_includes(
                *file, nullptr, 0, buffer,
                init::Options{includes::Options::follow(std::nullopt, std::nullopt, {}), false,
                              false},
                {});
            !resolved) {
            die(resolved.error().report());
        }
        // This checks the order on every run. For a key with several values the last one counts,
        // so "last" must win. Had the included sections been appended at the end of the file, the
        // default count of 20,000 would give 19999 here.
        if (file->raw_value_by_key("a.k") != "last") {
            die("the included sections are out of order");
        }
        sections = file->section_count();
    });
    // Given in milliseconds, unlike the microseconds of the other reports in this program.
    std::printf("include of %zu sections of one name: %zu sections: median %.1f ms, mean %.1f ms "
                "(%zu runs)\n",
                count, sections, timing.median * 1e3, timing.mean * 1e3, timing.runs);
}

} // namespace

int main(int argc, char** argv) {
    // Text that isn't a number becomes 0 in atof and atol, so the test below rejects it together
    // with zero and negative values. The count stays signed until after that test; converted
    // earlier, a negative one would turn into a huge size.
    double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    long same_name = argc > 2 ? std::atol(argv[2]) : 20'000;
    if (seconds <= 0 || same_name <= 0) {
        die("usage: config_bench [seconds per measurement>0] [sections of one name>0]");
    }
    // The home path is only text here: parse_speed opens no files and follows no includes.
    std::string typical = typical_global("/home/ada") + typical_repository();
    // The minimum keeps resize from padding a shorter text with null characters.
    typical.resize(std::min<std::size_t>(typical.size(), 2048));
    // Cuts back to the last complete line, since half a section header or an unclosed quote
    // wouldn't parse. If the last newline is at index 2030, 2031 bytes remain.
    typical.resize(typical.rfind('\n') + 1);
    parse_speed("2KiB", typical, seconds);
    parse_speed("1MiB", large_config(std::size_t{1} << 20), seconds);
    // This runs before repository_configuration, which leaves its GIT_CONFIG_COUNT pairs and other
    // variables set in the process. The reverse order would start this measurement with those
    // still in place.
    whole_configuration(seconds);
    repository_configuration(seconds);
    many_included_sections(static_cast<std::size_t>(same_name), seconds);
    return 0;
}
