#pragma once

// Every place where this reader deliberately answers differently from the
// installed git (2.39), with the reason. The differential tests compare with
// git everywhere else, and check that these cases really do differ. The
// kept differences of the typed keys are the rows marked `kept_difference`
// in tests/repository/git_keys_test.cpp, those of the reference store
// tests/ref/git_differences_test.cpp.

#include <string_view>

namespace zev::config::testing {

struct KnownDifference {
    std::string_view input;
    std::string_view reason;
};

// Fixture files of `git config --file F --list -z`.
inline constexpr KnownDifference kListingDifferences[] = {
    {"diff_lone_cr_line.cfg",
     "A carriage return not followed by a line feed is not white space between lines: the "
     "parser refuses it, where git skips it like a space."},
    {"diff_utf16_bom.cfg",
     "The byte-order marks of other encodings (UTF-16, UTF-32, UTF-7, ...) are skipped like the "
     "UTF-8 one; git skips only the UTF-8 mark and refuses the rest."},
};

// Fixture files that both refuse, but on different lines: the line named
// here is the one where the failing header or value starts; git names the
// line it was reading when it gave up, which is later for a value continued
// over several lines or an input that ends inside a header.
inline constexpr KnownDifference kRefusalLineDifferences[] = {
    {"bad_header_unclosed.cfg", "The input ends inside the header; git counts the end of input "
                                "as one more line."},
    {"bad_quote_continued_eof.cfg", "The quoted value is continued to the end of input; the "
                                    "line named is the value's first."},
};

// Values of `git config --type=bool`.
inline constexpr KnownDifference kBooleanDifferences[] = {
    {"4294967296", "Numbers read as booleans may use the whole signed 64-bit range; git limits "
                   "them to a 32-bit int."},
    {"0b1", "Integers accept a \"0b\" binary prefix; git's number conversion has none."},
    {"10g", "Numbers read as booleans may use the whole signed 64-bit range, also through a "
            "unit; git limits them to a 32-bit int."},
};

// Values of `git config --type=int`.
inline constexpr KnownDifference kIntegerDifferences[] = {
    {"0b101", "Integers accept a \"0b\" binary prefix; git's number conversion has none."},
    {" 1", "Integers are the whole value: leading white space is refused, where git's number "
           "conversion skips it."},
    {"\t-2k", "Integers are the whole value: leading white space is refused, where git's number "
              "conversion skips it."},
    {"-9223372036854775808", "The whole signed 64-bit range is accepted; git's range is "
                             "symmetric and stops one short of the most negative number."},
    {"-8589934592g", "Scaled values may reach the most negative 64-bit number; git's range "
                     "stops one short of it."},
};

// Values of `git config --type=path`.
inline constexpr KnownDifference kPathDifferences[] = {
    {"", "An empty path is an error (\"path is missing\"); git passes it through empty."},
};

// Include trees of `git config --includes --list --show-origin`, by the
// name of the test case.
inline constexpr KnownDifference kIncludeDifferences[] = {
    {"chain_of_ten",
     "The file reached at include depth 10 fails the load whether or not it includes anything; "
     "git reads it and fails only when it includes a further file."},
    {"hasconfig_remote_included_later",
     "A \"hasconfig:remote.*.url:\" condition sees the remotes of the configuration combined so "
     "far, and of files included before it; git first collects the remote URLs of the whole "
     "configuration, files included after the condition among them."},
    {"optional_mark",
     "A leading \":(optional)\" is taken off an include path; git 2.39 takes it as part of the "
     "path (and finds no such file)."},
    {"bare_path_key",
     "An include `path` written without \"=\" has no path and is skipped; git refuses it as a "
     "missing value."},
    {"directory", "An include naming a directory is skipped like a missing file; git fails to "
                  "read it."},
    {"endless_device",
     "An include naming a device (here one that never ends) is skipped like a missing file, "
     "without reading it; git reads it as a configuration file and refuses what it finds. A named "
     "pipe, which git waits on for a writer, is skipped the same way, without being opened."},
};

// Locating the system and global files, by the environment that differs.
// The two HOME entries depend on the machine's password database, so the
// unit tests of the locations check them rather than a comparison with git.
inline constexpr KnownDifference kSourceDifferences[] = {
    {"GIT_CONFIG_NOSYSTEM=maybe",
     "A value that is not a Git boolean counts as unset; git refuses to run."},
    {"HOME=",
     "An empty HOME counts as unset, so the password database's home directory is used and no "
     "global file is ever taken relative to the current directory; git builds \"/.gitconfig\" "
     "and \"/.config/git/config\" from the empty value."},
    {"HOME unset", "The password database's home directory is used; git reads no global file."},
};

// Environment variables read by the configuration, by the environment that
// differs.
inline constexpr KnownDifference kEnvironmentDifferences[] = {
    {"GIT_CONFIG_COUNT=\xff",
     "A GIT_CONFIG_COUNT that is not UTF-8 means no pairs, as an empty one does; git refuses to "
     "run with it (\"bogus count\")."},
};

// Readings chosen where another was as easy to build; each is pinned by the
// test named in it. These agree with git wherever git has the behaviour.
inline constexpr KnownDifference kChosenReadings[] = {
    {"several paths in one include section",
     "Each path's sections follow those of the path before it, so the later path's values win, "
     "as in git (GitIncludesChosen.SeveralPathsOfOneSectionLetTheLaterWin, "
     "IncludePaths.SeveralPathsOfOneSectionApplyInOrderSoTheLastWins)."},
    {"(N bytes omitted)",
     "A syntax error quotes at most ten characters of the rest of the failing line and counts "
     "what it leaves out in bytes, the size of the omitted text, not in characters "
     "(ParseFailureText/OmittedTextIsCountedInBytes). Git names only the line."},
};

} // namespace zev::config::testing
