#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zev::ref {

// What kind of reference a full name is; decides where its file lies.
enum class RefCategory : std::uint8_t {
    Tags,
    Heads,
    Remotes,
    Notes,
    Pseudo,
    MainWorktreePseudo,
    MainWorktreeRef,
    OtherWorktreePseudo,
    OtherWorktreeRef,
    BisectRefs,
    RewrittenRefs,
    WorktreeRefs,
};

struct CategorySplit {
    RefCategory category;
    // The name within its category; views the caller's bytes.
    std::string_view short_name;
    // For `OtherWorktreePseudo` and `OtherWorktreeRef`: the worktree's name.
    std::string_view worktree;
};

// The category of a full name and its short name; none for names outside
// every category (such as "refs/foo/bar").
std::optional<CategorySplit> category_split(std::string_view full_name);

// Only "A"-"Z" and "_" (an empty name counts): a pseudo name like "HEAD".
bool is_pseudo_name(std::string_view name);

// `partial` made into a full name for the directory word `word` ("", "tags",
// "heads", "remotes"); "refs/" is put in front unless the name already starts
// with it or names another worktree, or is a pseudo name and those are allowed.
std::string construct_full_name(std::string_view partial, std::string_view word, bool allow_pseudo);

} // namespace zev::ref
