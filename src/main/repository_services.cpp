// Provisional: until opening (common directory, configuration snapshot) and
// the typed key tree exist, repositories are found through discovery alone
// and read with an empty configuration, so every setting has its default.

#include "main/repository_services.hpp"

#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "discover/discover.hpp"
#include "discover/is_git.hpp"
#include "discover/repository_path.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "utils/file_io.hpp"

namespace zev::main {

namespace {

class CoreKey final : public config::LookupKey {
  public:
    explicit CoreKey(std::string name) : name_(std::move(name)) {}
    std::string_view section_name() const override { return "core"; }
    std::optional<std::string_view> subsection_name() const override { return std::nullopt; }
    std::string_view value_name() const override { return name_; }
    std::string logical_name() const override { return "core." + name_; }
    std::optional<std::string_view> environment_override() const override { return std::nullopt; }

  private:
    std::string name_;
};

bool trusted_sections_only(const config::file::Metadata& meta) {
    return meta.trust == config::Trust::Full ||
           (meta.source != config::Source::Local && meta.source != config::Source::Worktree);
}

Result<std::string> process_dir() {
    auto cwd = utils::current_dir();
    if (!cwd) {
        return std::unexpected(
            error::raise_over(error::Message("Could not obtain the current working directory"),
                              std::move(cwd.error())));
    }
    return std::move(*cwd);
}

daemon::RepositoryView view_of(std::string git_dir, std::optional<std::string> worktree,
                               std::string current_dir) {
    daemon::RepositoryView view;
    view.git_dir = std::move(git_dir);
    view.worktree = std::move(worktree);
    view.current_dir = std::move(current_dir);
    view.config = std::make_shared<const config::File>();
    return view;
}

Result<daemon::RepositoryView> open_with_environment_overrides(std::string_view fallback_dir) {
    const char* work_tree = std::getenv("GIT_WORK_TREE");
    const char* git_dir_env = std::getenv("GIT_DIR");
    std::string git_dir = git_dir_env != nullptr ? git_dir_env : std::string(fallback_dir);
    auto cwd = process_dir();
    if (!cwd) {
        return std::unexpected(std::move(cwd.error()));
    }
    auto kind = discover::is_git(git_dir);
    if (!kind) {
        return std::unexpected(error::raise_over(
            error::Message(fmt::format("\"{}\" does not appear to be a git repository",
                                       bstr::to_lossy_utf8(git_dir)))
                .with("path", error::path_value(git_dir)),
            std::move(kind.error())));
    }
    auto path = discover::RepositoryPath::from_git_dir_and_kind(git_dir, *kind, *cwd);
    if (!path) {
        return std::unexpected(error::make_error(
            error::Message(fmt::format("Relative path \"{}\" tries to reach beyond root filesystem",
                                       bstr::to_lossy_utf8(git_dir)))));
    }
    auto [dir, implied_worktree] = path->split_dirs();
    // As in Git, GIT_WORK_TREE names the worktree whenever it is set: Git runs
    // a linked worktree's hook with GIT_WORK_TREE=".".
    std::optional<std::string> worktree = std::move(implied_worktree);
    if (work_tree != nullptr) {
        worktree = work_tree;
    }
    return view_of(std::move(dir), std::move(worktree), std::move(*cwd));
}

Result<daemon::RepositoryView> discover_repository(std::string_view start,
                                                   const std::vector<std::string>& ceilings,
                                                   bool across_filesystems) {
    discover::UpwardsOptions options;
    options.ceilings = ceilings;
    options.across_filesystems = across_filesystems;
    auto found = discover::discover(start, options);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    return view_of(std::move(found->git_dir), std::move(found->worktree),
                   std::move(found->current_dir));
}

daemon::RepositoryServices make_services() {
    static const CoreKey precompose("precomposeUnicode");
    static const CoreKey ignore_case("ignoreCase");
    static const CoreKey file_mode("fileMode");
    static const CoreKey symlinks("symlinks");
    daemon::RepositoryServices services;
    services.open_with_environment_overrides = open_with_environment_overrides;
    services.discover = discover_repository;
    services.keys.precompose_unicode = &precompose;
    services.keys.ignore_case = &ignore_case;
    services.keys.file_mode = &file_mode;
    services.keys.symlinks = &symlinks;
    services.keys.trusted_sections_only = trusted_sections_only;
    services.keys.read_fsmonitor_settings = [](const config::File&, const config::SectionFilter&) {
        return Result<daemon::StartupSettings>(daemon::StartupSettings{});
    };
    return services;
}

} // namespace

const daemon::RepositoryServices& repository_services() {
    static const daemon::RepositoryServices services = make_services();
    return services;
}

} // namespace zev::main
