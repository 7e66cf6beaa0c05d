#include "odb/alternate/resolve.hpp"

#include <optional>
#include <unordered_map>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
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
    // On the referrer chain of the entry being resolved.
    bool on_way = false;
};

// One text per component sequence, so that paths equal by components hash
// alike ("/a//b/" and "/a/b"). Names never hold '/', so nothing collides.
std::string component_key(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    path::Components components(path);
    while (auto component = components.next()) {
        if (!key.empty() && key.back() != '/') {
            key.push_back('/');
        }
        key.append(component->text);
    }
    return key;
}

// The cycle's paths: `target` first, then the referrer chain down to `from`.
std::vector<std::string> cycle_through(const std::vector<Seen>& seen, std::size_t from,
                                       std::size_t target) {
    std::vector<std::string> chain;
    for (std::optional<std::size_t> at = from;; at = seen[*at].referrer) {
        chain.push_back(seen[*at].real_path);
        if (*at == target) {
            break;
        }
    }
    return std::vector<std::string>(chain.rbegin(), chain.rend());
}

// The seen list with its two indexes. Graphs of alternates can name the
// same directories many times over (every directory listing all later
// ones), so each distinct entry text is resolved once, each real path is
// found by hash, and whether a directory is on the current way is a flag.
class Walk {
  public:
    // The seen index of `path`'s directory, resolving its real path only the
    // first time the text comes up; `appended` tells whether it is new.
    Result<std::size_t> locate(const std::string& path, std::optional<std::size_t> referrer,
                               std::string_view current_dir, bool& appended) {
        appended = false;
        if (auto known = by_entry_.find(path); known != by_entry_.end()) {
            return known->second;
        }
        auto real = path::realpath(path, current_dir);
        if (!real) {
            return take_error(real);
        }
        std::string key = component_key(*real);
        std::size_t index = seen_.size();
        if (auto known = by_real_.find(key); known != by_real_.end()) {
            index = known->second;
        } else {
            by_real_.emplace(std::move(key), index);
            seen_.push_back(Seen{std::move(*real), referrer});
            appended = true;
        }
        by_entry_.emplace(path, index);
        return index;
    }

    // Makes the referrer chain of an entry naming `referrer` the current
    // way. In a depth-first walk that pushes all of a directory's entries at
    // once, the referrer of the entry popped next is always on the way to
    // the directory appended last.
    void step_back_to(std::optional<std::size_t> referrer) {
        while (!way_.empty() && way_.back() != referrer) {
            seen_[way_.back()].on_way = false;
            way_.pop_back();
        }
        error::check_invariant(!referrer || !way_.empty(),
                               "the referrer of an alternate is on the way to it");
    }

    void step_into(std::size_t index) {
        seen_[index].on_way = true;
        way_.push_back(index);
    }

    bool on_way(std::size_t index) const { return seen_[index].on_way; }

    const std::vector<Seen>& seen() const { return seen_; }

  private:
    std::vector<Seen> seen_;
    std::vector<std::size_t> way_;
    std::unordered_map<std::string, std::size_t> by_real_;
    std::unordered_map<std::string, std::size_t> by_entry_;
};

} // namespace

Result<std::vector<std::string>> resolve(std::string_view objects_dir,
                                         std::string_view current_dir) {
    std::vector<Pending> stack{Pending{std::string(objects_dir), std::nullopt}};
    Walk walk;
    std::vector<std::string> out;

    while (!stack.empty()) {
        Pending entry = std::move(stack.back());
        stack.pop_back();

        walk.step_back_to(entry.referrer);
        bool appended = false;
        auto index = walk.locate(entry.path, entry.referrer, current_dir, appended);
        if (!index) {
            return take_error(index);
        }
        if (!appended) {
            // Reached again: a cycle when it leads back to a directory on
            // its own way, else only another route to it.
            if (entry.referrer && walk.on_way(*index)) {
                return std::unexpected(AlternatesError(AlternatesError::Cycle{cycle_through(
                                                           walk.seen(), *entry.referrer, *index)})
                                           .raise());
            }
            continue;
        }
        walk.step_into(*index);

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
                stack.push_back(Pending{path::join(objects_dir, *it), *index});
            }
        }
        if (entry.referrer) {
            out.push_back(std::move(entry.path));
        }
    }
    return out;
}

} // namespace zev::odb::alternate
