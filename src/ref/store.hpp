#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config_value/reflog_mode.hpp"
#include "config_value/shared_repository_mode.hpp"
#include "error/result.hpp"
#include "hash/object_id.hpp"
#include "ref/entry.hpp"
#include "ref/overlay_iter.hpp"
#include "ref/packed_cell.hpp"

namespace zev::ref {

struct RefStoreOptions {
    hash::HashKind hash_kind = hash::HashKind::Sha1;
    // Look names up and list them in precomposed Unicode.
    bool precompose = false;
    // `core.logAllRefUpdates`; kept, never consulted here.
    config_value::ReflogMode reflog = config_value::ReflogMode::Disabled;
};

// Where a loose reference file lies: `base` joined with `relative`.
struct ReferencePath {
    std::string_view base;
    std::string relative;
};

// The references of one repository: loose files in the Git directory (and
// in the common directory of a linked worktree), then "packed-refs" in the
// common directory. Read-only. Copies share the packed-refs snapshot.
class RefStore {
  public:
    RefStore(std::string git_dir, RefStoreOptions options);
    RefStore(std::string git_dir, std::string common_dir, RefStoreOptions options);

    const std::string& git_dir() const { return git_dir_; }
    // The common directory, or the Git directory when there is none.
    const std::string& common_dir() const { return common_dir_ ? *common_dir_ : git_dir_; }
    hash::HashKind hash_kind() const { return options_.hash_kind; }
    bool precompose() const { return options_.precompose; }
    const std::optional<std::string>& name_space() const { return namespace_; }
    config_value::ReflogMode reflog_mode() const { return options_.reflog; }
    config_value::SharedRepositoryMode shared_repository_mode() const { return shared_mode_; }

    // A prefix "refs/namespaces/<name>/..." as `validate::expand_namespace`
    // makes it.
    void set_namespace(std::optional<std::string> prefix) { namespace_ = std::move(prefix); }
    // Refuse loose names with a reserved Windows device name in a component.
    void set_protect_windows(bool protect) { protect_windows_ = protect; }
    // The opening settles both once the whole configuration is read; no
    // lookup depends on them.
    void set_reflog_mode(config_value::ReflogMode mode) { options_.reflog = mode; }
    void set_shared_repository_mode(config_value::SharedRepositoryMode mode) {
        shared_mode_ = mode;
    }

    // The current packed-refs snapshot; null when there is no packed-refs.
    Result<std::shared_ptr<const PackedSnapshot>> packed_buffer() const;
    std::optional<FileTime> packed_refs_mtime() const;
    std::string packed_refs_path() const;

    // The loose file of a full name.
    ReferencePath reference_path(std::string_view full_name) const;

    // The partial name `name` resolved as Git resolves it; not finding it is
    // a NotFound error.
    Result<RefEntry> find(std::string_view name) const;
    // The same without validation, over an optional packed buffer; none when
    // no candidate exists.
    Result<std::optional<RefEntry>> find_partial(std::string_view name,
                                                 const PackedBuffer* packed) const;
    // One candidate: `name` under the directory word `word` ("", "tags",
    // "heads", "remotes"), looked up as a loose file, then in `packed`.
    Result<std::optional<RefEntry>> find_one(std::string_view word, std::string_view name,
                                             std::optional<std::string_view> precomposed,
                                             const PackedBuffer* packed, bool allow_pseudo) const;

    // Every reference whose full name starts with `prefix`, in name order,
    // loose files hiding packed records. An empty prefix lists "refs/".
    Result<OverlayIter> iter_prefixed(std::string_view prefix) const;

  private:
    std::string git_dir_;
    std::optional<std::string> common_dir_;
    RefStoreOptions options_;
    std::optional<std::string> namespace_;
    bool protect_windows_ = false;
    config_value::SharedRepositoryMode shared_mode_;
    std::shared_ptr<PackedBufferCell> packed_;
};

} // namespace zev::ref
