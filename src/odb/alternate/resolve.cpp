#include "odb/alternate/resolve.hpp"

#include <optional>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"
#include "odb/alternate/alternates_error.hpp"
#include "odb/alternate/parse.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"
#include "path/realpath.hpp"
#include "utils/file_io.hpp"

namespace zev::odb::alternate {

namespace {

// Alternates files list a few directories; a larger one is not an alternates file.
constexpr std::size_t kMaxAlternatesBytes = 65536;

struct Pending {
    std::string path;
    // Index in the seen list of the directory whose file named this one.
    std::optional<std::size_t> referrer;
};

struct Seen {
    std::string real_path;
    std::optional<std::size_t> referrer;
};

// When the referrer chain of `from` reaches `target`: the cycle's paths,
// `target` first.
std::optional<std::vector<std::string>>
cycle_through(const std::vector<Seen>& seen, std::optional<std::size_t> from, std::size_t target) {
    std::vector<std::string> chain;
    for (auto at = from; at; at = seen[*at].referrer) {
        chain.push_back(seen[*at].real_path);
        if (*at == target) {
            return std::vector<std::string>(chain.rbegin(), chain.rend());
        }
    }
    return std::nullopt;
}

} // namespace

Result<std::vector<std::string>> resolve(std::string_view objects_dir,
                                         std::string_view current_dir) {
    std::vector<Pending> stack{Pending{std::string(objects_dir), std::nullopt}};
    std::vector<Seen> seen;
    std::vector<std::string> out;

    while (!stack.empty()) {
        Pending entry = std::move(stack.back());
        stack.pop_back();

        auto real = path::realpath(entry.path, current_dir);
        if (!real) {
            return take_error(real);
        }
        std::optional<std::size_t> already;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (path::components_equal(*real, seen[i].real_path)) {
                already = i;
                break;
            }
        }
        if (already) {
            if (auto paths = cycle_through(seen, entry.referrer, *already)) {
                return std::unexpected(
                    AlternatesError(AlternatesError::Cycle{std::move(*paths)}).raise());
            }
            // Reached before along another route.
            continue;
        }
        std::size_t index = seen.size();
        seen.push_back(Seen{std::move(*real), entry.referrer});

        std::string file = path::join(path::join(entry.path, "info"), "alternates");
        auto content = utils::read_regular_file(file, kMaxAlternatesBytes);
        if (!content && content.error().kind() != error::IoErrorKind::NotFound) {
            return std::unexpected(error::raise_over(
                error::Message("Could not read alternates").with("path", error::path_value(file)),
                std::move(content.error())));
        }
        if (content) {
            auto paths = parse(*content);
            for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
                stack.push_back(Pending{path::join(objects_dir, *it), index});
            }
        }
        if (entry.referrer) {
            out.push_back(std::move(entry.path));
        }
    }
    return out;
}

} // namespace zev::odb::alternate
