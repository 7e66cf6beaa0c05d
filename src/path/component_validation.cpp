/*
 * Decides whether one path component may be used as a name below a directory, and supplies the
 * texts for the rule it breaks. The rules run in a fixed order and the first broken one is
 * reported. The checks for the git directory and for device names work alike: they match a name
 * without regard to ASCII case, then look at what follows it. The Windows rules apply on every
 * platform.
 */
#include "path/component_validation.hpp"

#include <array>

#include "bstr/utf8.hpp"
#include "error/class_marker.hpp"

namespace zev::path {

namespace {

using Kind = PathComponentError::Kind;

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(text[i]) != ascii_lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

// After a reserved name: nothing or spaces, optionally followed by `stop`
// and anything at all.
bool only_spaces_until(std::string_view rest, std::string_view stops, std::string_view skipped) {
    // The first character outside `skipped` decides. If there is none, or it is one of `stops`,
    // the name counts as matched; anything else makes it part of a longer, ordinary name.
    std::size_t i = rest.find_first_not_of(skipped);
    return i == std::string_view::npos || stops.find(rest[i]) != std::string_view::npos;
}

bool names_git_dir(std::string_view component) {
    // "git~1" is the short name that Windows file systems can give to ".git".
    for (std::string_view name : {std::string_view(".git"), std::string_view("git~1")}) {
        // Spaces and dots after the name, or a colon behind them, still match: ".GIT. " and
        // ".git:x" are caught, ".gitignore" is not.
        if (starts_with_ignoring_case(component, name) &&
            only_spaces_until(component.substr(name.size()), ":", " .")) {
            return true;
        }
    }
    return false;
}

bool has_windows_path_prefix(std::string_view component) {
    // The first character is measured in bytes by decoding it, so a colon after a multi-byte
    // character is found as well as the one in "C:".
    std::size_t first = bstr::decode_one(component, 0).length;
    return first < component.size() && component[first] == ':';
}

bool has_illegal_windows_byte(std::string_view component) {
    for (char c : component) {
        // Where char is signed, bytes from 0x80 up are negative and would count as control
        // characters without this cast.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || std::string_view("\"*:<>?|").find(c) != std::string_view::npos) {
            return true;
        }
    }
    // back() needs a non-empty component; the caller has already turned empty ones away.
    return component.back() == '.' || component.back() == ' ';
}

} // namespace

void PathComponentError::debug(error::Formatter& f) const {
    // Indexed by the value of Kind, so the entries must keep the order of the enumerators. A new
    // kind needs an entry here and in the table of `display`.
    static constexpr std::array<std::string_view, 8> kNames = {
        "Empty",
        "PathSeparator",
        "WindowsPathPrefix",
        "WindowsReservedName",
        "WindowsIllegalCharacter",
        "DotGitDir",
        "SymlinkedGitModules",
        "Relative",
    };
    f.write(kNames[static_cast<std::size_t>(kind_)]);
}

void PathComponentError::display(error::Formatter& f) const {
    static constexpr std::array<std::string_view, 8> kTexts = {
        "A path component must not be empty",
        "Path separators like / or \\ are not allowed",
        "Windows path prefixes are not allowed",
        "Windows device-names may have side-effects and are not allowed",
        "Trailing spaces or dots, and the following characters anywhere, are forbidden in "
        "Windows paths, along with non-printable ones: <>:\"|?*",
        "The .git name may never be used",
        "The .gitmodules file must not be a symlink",
        "Relative components '.' and '..' are disallowed",
    };
    f.write(kTexts[static_cast<std::size_t>(kind_)]);
}

const error::ErrorObject* PathComponentError::source() const {
    return &error::ClassMarker::validation();
}

// Works on the text alone, which cannot show a symlink, so SymlinkedGitModules is not among the
// answers.
std::optional<Kind> invalid_component_rule(std::string_view component) {
    if (component.empty()) {
        return Kind::Empty;
    }
    // Must come before the Windows rules, where the trailing dot would be reported as an illegal
    // character.
    if (component == "." || component == "..") {
        return Kind::Relative;
    }
    if (component.find_first_of("/\\") != std::string_view::npos) {
        return Kind::PathSeparator;
    }
    if (has_windows_path_prefix(component)) {
        return Kind::WindowsPathPrefix;
    }
    if (names_git_dir(component)) {
        return Kind::DotGitDir;
    }
    // Runs before the illegal-byte test so that "NUL:" is reported as a device name and not for
    // its colon.
    if (is_windows_device_name(component)) {
        return Kind::WindowsReservedName;
    }
    if (has_illegal_windows_byte(component)) {
        return Kind::WindowsIllegalCharacter;
    }
    return std::nullopt;
}

bool is_windows_device_name(std::string_view component) {
    if (component.size() < 3) {
        return false;
    }
    auto followed_well = [&](std::size_t name_length) {
        return only_spaces_until(component.substr(name_length), ".:", " ");
    };
    // "CON" comes up before "CONIN$" without harm: the "I" after it fails the follow-up test, and
    // the loop goes on to the longer name.
    for (std::string_view name : {"AUX", "NUL", "PRN", "CON", "CONIN$", "CONOUT$"}) {
        if (starts_with_ignoring_case(component, name) && followed_well(name.size())) {
            return true;
        }
    }
    // Numbered devices are three letters and one digit. "COM1.txt" matches, but "COM10" does not,
    // because a "0" follows the digit. "LPT0" is reserved here and "COM0" is not.
    for (std::string_view name : {"COM", "LPT"}) {
        if (component.size() >= 4 && starts_with_ignoring_case(component, name)) {
            char digit = component[3];
            char lowest = name == "COM" ? '1' : '0';
            if (digit >= lowest && digit <= '9' && followed_well(4)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace zev::path
