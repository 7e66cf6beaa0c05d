/*
 * Pure string rules for reference names, without file access. category_split sorts a full name by
 * its prefix, and construct_full_name builds a full name from a partial one and a search word.
 * Both use is_pseudo_name to recognize names such as HEAD. The parts of a split are views into the
 * name passed in, which has to outlive them.
 */
#include "ref/full_name.hpp"

#include <array>
#include <utility>

namespace zev::ref {

namespace {

// r is a reference of that worktree when it lies under "refs/" and has a
// name there, else a pseudo name of it.
std::optional<RefCategory> worktree_part(std::string_view rest, RefCategory ref_category,
                                         RefCategory pseudo_category) {
    if (rest.size() > 4 && rest.starts_with("refs/")) {
        return ref_category;
    }
    if (is_pseudo_name(rest)) {
        return pseudo_category;
    }
    return std::nullopt;
}

} // namespace

bool is_pseudo_name(std::string_view name) {
    for (char c : name) {
        if (!(c >= 'A' && c <= 'Z') && c != '_') {
            return false;
        }
    }
    // An empty name also ends up here and counts as pseudo.
    return true;
}

std::optional<CategorySplit> category_split(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, RefCategory>, 3> kShort = {{
        {"refs/tags/", RefCategory::Tags},
        {"refs/heads/", RefCategory::Heads},
        {"refs/remotes/", RefCategory::Remotes},
    }};
    for (const auto& [prefix, category] : kShort) {
        if (name.starts_with(prefix)) {
            // These categories lose their whole prefix: "refs/heads/main" gives "main".
            return CategorySplit{category, name.substr(prefix.size()), {}};
        }
    }
    static constexpr std::array<std::pair<std::string_view, RefCategory>, 4> kUnderRefs = {{
        {"refs/notes/", RefCategory::Notes},
        {"refs/bisect/", RefCategory::BisectRefs},
        {"refs/worktree/", RefCategory::WorktreeRefs},
        {"refs/rewritten/", RefCategory::RewrittenRefs},
    }};
    for (const auto& [prefix, category] : kUnderRefs) {
        if (name.starts_with(prefix)) {
            // Only "refs/" is cut here, so the category stays visible: "refs/notes/commits" gives
            // "notes/commits".
            return CategorySplit{category, name.substr(5), {}};
        }
    }
    if (is_pseudo_name(name)) {
        return CategorySplit{RefCategory::Pseudo, name, {}};
    }
    constexpr std::string_view kMain = "main-worktree/";
    if (name.starts_with(kMain)) {
        std::string_view rest = name.substr(kMain.size());
        auto category =
            worktree_part(rest, RefCategory::MainWorktreeRef, RefCategory::MainWorktreePseudo);
        if (!category) {
            // What follows the prefix must itself be a reference or a pseudo name;
            // "main-worktree/foo" has no category.
            return std::nullopt;
        }
        return CategorySplit{*category, rest, {}};
    }
    constexpr std::string_view kOther = "worktrees/";
    if (name.starts_with(kOther) && name.size() > kOther.size()) {
        std::string_view after = name.substr(kOther.size());
        // The first slash ends the worktree's name: "worktrees/wt/refs/heads/a" splits into "wt"
        // and the reference "refs/heads/a", while "worktrees/wt" alone has no category.
        std::size_t slash = after.find('/');
        if (slash == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view rest = after.substr(slash + 1);
        auto category =
            worktree_part(rest, RefCategory::OtherWorktreeRef, RefCategory::OtherWorktreePseudo);
        if (!category) {
            return std::nullopt;
        }
        return CategorySplit{*category, rest, after.substr(0, slash)};
    }
    return std::nullopt;
}

std::string construct_full_name(std::string_view partial, std::string_view word,
                                bool allow_pseudo) {
    std::string full;
    // Room for "refs/", the word with its slash and the partial name, so appending does not
    // reallocate.
    full.reserve(5 + word.size() + 1 + partial.size());
    // Names that are already full get no "refs/" in front. "HEAD" stays as it is when allow_pseudo
    // is set and becomes "refs/HEAD" otherwise.
    bool keep = partial.starts_with("refs/") || partial.starts_with("main-worktree/") ||
                partial.starts_with("worktrees/") || (allow_pseudo && is_pseudo_name(partial));
    if (!keep) {
        full += "refs/";
    }
    // "main" with the word "heads" gives "refs/heads/main"; an empty word adds no slash.
    if (!word.empty()) {
        full += word;
        full += '/';
    }
    full += partial;
    return full;
}

} // namespace zev::ref
