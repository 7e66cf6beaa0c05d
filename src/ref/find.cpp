/*
 * Looks references up by partial or full name. find validates the name, tries a pseudo name as a
 * loose file, then takes a packed-refs snapshot and hands over to find_partial. That goes through
 * the candidate names in a fixed order and calls find_one for each, which reads the loose file and
 * falls back to the packed buffer. An empty optional means that a candidate does not exist and the
 * search may go on, whereas an error ends it.
 */
#include <array>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
#include "error/result.hpp"
#include "path/component_validation.hpp"
#include "path/path_buffer.hpp"
#include "ref/errors.hpp"
#include "ref/full_name.hpp"
#include "ref/loose_decode.hpp"
#include "ref/loose_read.hpp"
#include "ref/store.hpp"
#include "unicode/compose.hpp"
#include "validate/reference.hpp"

namespace zev::ref {

namespace {

using error::IoError;
using error::IoErrorKind;
using error::Message;

bool is_pseudo_category(const std::optional<CategorySplit>& split) {
    return split && (split->category == RefCategory::Pseudo ||
                     split->category == RefCategory::MainWorktreePseudo ||
                     split->category == RefCategory::OtherWorktreePseudo);
}

bool names_windows_device(std::string_view relative) {
    while (!relative.empty()) {
        // "refs/heads/CON" is tested as "refs", "heads" and "CON". Without a further slash, substr
        // takes the whole rest, and removing it ends the loop.
        std::size_t slash = relative.find('/');
        if (path::is_windows_device_name(relative.substr(0, slash))) {
            return true;
        }
        relative.remove_prefix(slash == std::string_view::npos ? relative.size() : slash + 1);
    }
    return false;
}

error::Error could_not_read(const std::string& file, IoError cause) {
    return error::raise_over(
        Message("Could not read reference").with("path", error::path_value(file)),
        std::move(cause));
}

// The name under which packed-refs keeps the reference, when it may be there.
std::optional<std::string_view> packed_name(std::string_view full_name,
                                            const std::optional<CategorySplit>& split) {
    // A name without a known category, such as "refs/stash", is looked up as written.
    if (!split) {
        return full_name;
    }
    switch (split->category) {
    case RefCategory::Pseudo:
    case RefCategory::MainWorktreePseudo:
    case RefCategory::OtherWorktreePseudo:
    case RefCategory::WorktreeRefs:
        return std::nullopt;
    case RefCategory::MainWorktreeRef:
    case RefCategory::OtherWorktreeRef:
        // Packed-refs holds these without the worktree prefix: "main-worktree/refs/heads/a" is
        // looked up as "refs/heads/a".
        return split->short_name;
    default:
        return full_name;
    }
}

} // namespace

// Tries the single candidate built from word and name. When precomposed is given, it is the
// spelling used for the lookup, while name is the spelling reported back. A null packed limits the
// search to the loose file.
Result<std::optional<RefEntry>> RefStore::find_one(std::string_view word, std::string_view name,
                                                   std::optional<std::string_view> precomposed,
                                                   const PackedBuffer* packed,
                                                   bool allow_pseudo) const {
    const std::string full = construct_full_name(precomposed.value_or(name), word, allow_pseudo);
    const auto split = category_split(full);
    // A composed lookup still answers with the caller's own bytes.
    const bool rename = precomposed.has_value() && !is_pseudo_category(split);
    auto entry_name = [&] { return rename ? construct_full_name(name, word, allow_pseudo) : full; };
    const std::string_view name_space = namespace_ ? std::string_view(*namespace_) : "";

    ReferencePath where = reference_path(full);
    const std::string file = path::join(where.base, where.relative);
    if (protect_windows_ && names_windows_device(where.relative)) {
        return std::unexpected(could_not_read(
            file,
            IoError::with_text(IoErrorKind::Other,
                               fmt::format("Illegal use of reserved Windows device name in \"{}\"",
                                           bstr::to_lossy_utf8(full)))));
    }
    // A loose file takes precedence over packed-refs, whose record of the same name may be older.
    auto content = read_loose_reference(file);
    if (content) {
        auto target = decode_loose_reference(*content, options_.hash_kind);
        // Content that does not decode is an error and does not fall through to packed-refs, which
        // could answer with an outdated value.
        if (!target) {
            return std::unexpected(
                error::raise_over(ReferenceDecode(entry_name()), std::move(target.error())));
        }
        RefEntry entry{entry_name(), std::move(*target), std::nullopt};
        // A symbolic target read from the file may carry the namespace, and callers get names
        // without it.
        entry.strip_namespace(name_space);
        return entry;
    }
    switch (content.error().kind()) {
    case IoErrorKind::NotFound:
    // A directory at this place, such as an empty one left behind, does not rule out a packed
    // record of the same name.
    case IoErrorKind::IsADirectory:
        break;
    case IoErrorKind::NotADirectory:
        // A path component is a file: no reference can lie below it.
        return std::nullopt;
    default:
        return std::unexpected(could_not_read(file, std::move(content.error())));
    }

    if (packed == nullptr) {
        return std::nullopt;
    }
    auto in_packed = packed_name(full, split);
    if (!in_packed) {
        return std::nullopt;
    }
    // Packed records are keyed with the namespace in front, so it is added for the search and
    // stripped from the result again.
    std::string key(name_space);
    key += *in_packed;
    auto record = packed->try_find_full_name(key);
    if (!record) {
        return take_error(record);
    }
    if (!*record) {
        return std::nullopt;
    }
    RefEntry entry = RefEntry::from_packed(**record);
    entry.strip_namespace(name_space);
    // The record carries the composed spelling, which is replaced by the caller's own.
    if (rename) {
        std::string own = entry_name();
        auto own_split = category_split(own);
        error::check_invariant(own_split.has_value() == split.has_value() &&
                                   (!own_split || own_split->category == split->category),
                               "precomposition does not change the reference category");
        // Packed names have no worktree prefix, so the replacement drops it too and has the same
        // form as without composition: "main-worktree/refs/heads/a" is reported as "refs/heads/a".
        if (own_split && (own_split->category == RefCategory::MainWorktreeRef ||
                          own_split->category == RefCategory::OtherWorktreeRef)) {
            own = std::string(own_split->short_name);
        }
        entry.name = std::move(own);
    }
    return entry;
}

Result<std::optional<RefEntry>> RefStore::find_partial(std::string_view name,
                                                       const PackedBuffer* packed) const {
    std::optional<std::string> composed;
    // Composing needs valid UTF-8 and a packed buffer; otherwise the caller's bytes are looked up
    // as they stand. An "e" followed by a combining acute accent, for example, becomes the single
    // character "é".
    if (options_.precompose && packed != nullptr && bstr::is_valid_utf8(name)) {
        composed = unicode::compose_bytes_to_nfc(name);
    }
    auto precomposed = [&]() -> std::optional<std::string_view> {
        return composed ? std::optional<std::string_view>(*composed) : std::nullopt;
    };
    static constexpr std::array<std::string_view, 4> kWords = {"", "tags", "heads", "remotes"};
    const bool pseudo = is_pseudo_name(name);
    struct Pass {
        bool allow_pseudo;
        std::size_t words;
    };
    // "main" uses the first pass only: refs/main, refs/tags/main, refs/heads/main,
    // refs/remotes/main. The pseudo name "HEAD" is tried as plain HEAD first, and the second pass
    // then puts it below refs/ with the same four words.
    std::array<Pass, 2> passes = {Pass{true, pseudo ? 1u : 4u}, Pass{false, pseudo ? 4u : 0u}};
    for (const Pass& pass : passes) {
        for (std::size_t i = 0; i < pass.words; ++i) {
            auto found = find_one(kWords[i], name, precomposed(), packed, pass.allow_pseudo);
            // An error or a hit ends the search, so order decides between equal names: a tag "v1"
            // hides a branch "v1".
            if (!found || *found) {
                return found;
            }
        }
    }
    if (name == "HEAD") {
        return std::nullopt;
    }
    auto with_head = [](std::string_view base) {
        std::string out(base);
        out += "/HEAD";
        // Adding "/HEAD" to an invalid name could fail this check, so find_partial expects a name
        // that is already validated, as find ensures.
        error::check_invariant(
            validate::reference::validate(out, validate::ReferenceNameMode::Partial).has_value(),
            "HEAD is valid name");
        return out;
    };
    std::string head = with_head(name);
    std::optional<std::string> composed_head;
    if (composed) {
        composed_head = with_head(*composed);
    }
    // The last candidate is the HEAD of a remote: "origin" becomes "refs/remotes/origin/HEAD".
    // Without a packed buffer it is found only as a loose file.
    return find_one("remotes", head,
                    composed_head ? std::optional<std::string_view>(*composed_head) : std::nullopt,
                    nullptr, true);
}

Result<RefEntry> RefStore::find(std::string_view name) const {
    if (auto valid = validate::reference::validate(name, validate::ReferenceNameMode::Partial);
        !valid) {
        return std::unexpected(valid.error()
                                   .raise()
                                   .raise(Message("The ref name or path is not a valid ref name"))
                                   .into_error());
    }
    // The first candidate of a pseudo name such as HEAD is a loose file that
    // packed-refs never holds: when it decides, packed-refs is not read at
    // all, which keeps the lookup of HEAD cheap in every new process.
    if (is_pseudo_name(name)) {
        // No composed spelling is needed, because a pseudo name consists of A to Z and
        // underscores, which composition leaves unchanged.
        auto loose = find_one("", name, std::nullopt, nullptr, true);
        if (!loose) {
            return take_error(loose);
        }
        if (*loose) {
            return std::move(**loose);
        }
    }
    auto snapshot = packed_buffer();
    if (!snapshot) {
        return take_error(snapshot);
    }
    // The snapshot stays in scope for the whole search because find_partial gets only a raw
    // pointer into it. A null snapshot leaves just the loose files.
    auto found = find_partial(name, *snapshot ? &(*snapshot)->buffer : nullptr);
    if (!found) {
        return take_error(found);
    }
    if (!*found) {
        return std::unexpected(error::make_error(NotFound(std::string(name))));
    }
    return std::move(**found);
}

} // namespace zev::ref
