/*
 * Shortens source file paths and writes them as ", at path:line" for reports.
 * shorten_location_path first cuts away everything up to the package directory when the path lies
 * in a registry checkout, then splits what is left at both kinds of slash. It scans the components
 * from the left for a marker directory, and the first usable one decides the result. If none is
 * usable, only the file name remains.
 */
#include "error/location.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

namespace zev::error {

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool is_marker(std::string_view component) {
    return component == "src" || component == "tests" || component == "benches" ||
           component == "examples";
}

std::string with_forward_slashes(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\\') {
            c = '/';
        }
    }
    return out;
}

// "2.10.3" up to the next '+' or '-': exactly two dots, otherwise digits.
bool is_version_text(std::string_view text) {
    int dots = 0;
    for (char c : text) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return dots == 2;
}

// Tries each '-' from the left until what follows is a version: "my-lib-1.0.2" fails at "lib",
// passes at "1.0.2" and gives "my-lib". A suffix such as "-beta.1" is cut off before the check and
// dropped with the version.
std::string_view strip_version(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '-') {
            continue;
        }
        std::string_view rest = name.substr(i + 1);
        std::size_t end = rest.find_first_of("+-");
        if (is_version_text(rest.substr(0, end))) {
            return name.substr(0, i);
        }
    }
    return name;
}

} // namespace

std::string shorten_location_path(std::string_view file) {
    std::string_view rest = file;
    bool registry = false;
    std::size_t found = file.rfind("/registry/src/");
    // Both spellings of the marker, with slashes or with backslashes, are 14 characters long, so
    // one length serves either search.
    std::size_t marker_length = 14;
    if (found == std::string_view::npos) {
        found = file.rfind("\\registry\\src\\");
    }
    if (found != std::string_view::npos) {
        std::string_view after = file.substr(found + marker_length);
        // One more directory lies between the marker and the package. Without a separator after it
        // the path is kept whole and not treated as a registry path.
        std::size_t separator = after.find_first_of("/\\");
        if (separator != std::string_view::npos) {
            rest = after.substr(separator + 1);
            registry = true;
        }
    }

    // Components with the offset of the separator before each (npos for the first).
    struct Component {
        std::string_view text;
        std::size_t separator_before;
    };
    std::vector<Component> components;
    std::size_t start = 0;
    // Running to i == rest.size() pushes the last component, which has no separator after it.
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || is_separator(rest[i])) {
            components.push_back(
                {rest.substr(start, i - start), start == 0 ? std::string_view::npos : start - 1});
            start = i + 1;
        }
    }

    for (std::size_t i = 0; i < components.size(); ++i) {
        std::string_view component = components[i].text;
        if (!is_marker(component)) {
            continue;
        }
        // Nothing precedes the marker, so the path is already short. This must come before
        // components[i - 1] is read.
        if (i == 0) {
            return with_forward_slashes(rest);
        }
        std::string_view previous = components[i - 1].text;
        // These names identify no package, so the scan goes on: "/src/x/tests/a.cpp" passes over
        // "src" and yields "x/tests/a.cpp".
        if (previous.empty() || previous == "." || previous == ".." || previous == "registry") {
            continue;
        }
        // Only registry directories carry a version to strip: "foo-1.2.3/src/a.cpp" becomes
        // "foo/src/a.cpp", while a local directory keeps its name in full.
        std::string_view name = registry ? strip_version(previous) : previous;
        return std::string(name) +
               with_forward_slashes(rest.substr(components[i].separator_before));
    }

    std::size_t last = rest.find_last_of("/\\");
    return std::string(last == std::string_view::npos ? rest : rest.substr(last + 1));
}

void write_short(Formatter& f, std::string_view file, std::uint_least32_t line) {
    f.write(fmt::format(", at {}:{}", shorten_location_path(file), line));
}

void write_short(Formatter& f, const std::source_location& location) {
    write_short(f, location.file_name(), location.line());
}

} // namespace zev::error
