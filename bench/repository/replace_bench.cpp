// The replacement step of the opening on a repository with a large sorted
// packed-refs: opening with an empty "refs/replace/" (what "git replace -d"
// leaves) and with a namespace must cost about what opening without that
// folder costs, since only the prefix's range of the file is read.
//
//   replace_bench [megabytes of packed-refs] [seconds per measurement]
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "repository/thread_safe_repository.hpp"
#include "support/files.hpp"
#include "support/measure.hpp"
#include "tempfile/temp_dir.hpp"

namespace {

using zev::bench::die;
using zev::bench::write_file;

// Sorted records of about `bytes`: branches, then tags, so that
// "refs/replace/" falls in the middle of the file.
std::string packed_refs(std::size_t bytes) {
    std::string text = "# pack-refs with: peeled fully-peeled sorted \n";
    const std::string id(40, 'a');
    for (std::size_t i = 0; text.size() < bytes / 2; ++i) {
        text += fmt::format("{} refs/heads/topic{:09}\n", id, i);
    }
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += fmt::format("{} refs/tags/v{:09}\n", id, i);
    }
    return text;
}

void report(const char* name, const zev::bench::Timing& timing) {
    std::printf("%-52s median %10.1f us, mean %10.1f us (%zu runs)\n", name, timing.median * 1e6,
                timing.mean * 1e6, timing.runs);
}

} // namespace

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 100.0;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
    if (megabytes <= 0 || seconds <= 0) {
        die("usage: replace_bench [megabytes of packed-refs] [seconds per measurement]");
    }
    auto dir = zev::tempfile::TempDir::create("", "zev-replace-bench-");
    if (!dir) {
        die(dir.error().report());
    }
    const std::filesystem::path worktree = std::filesystem::path(dir->path()) / "repo";
    const std::filesystem::path git_dir = worktree / ".git";
    write_file(git_dir / "HEAD", "ref: refs/heads/main\n");
    write_file(git_dir / "config", "[core]\n\trepositoryformatversion = 0\n\tbare = false\n");
    std::filesystem::create_directories(git_dir / "objects" / "pack");
    std::filesystem::create_directories(git_dir / "refs" / "heads");
    const std::string packed = packed_refs(static_cast<std::size_t>(megabytes * 1e6));
    write_file(git_dir / "packed-refs", packed);
    std::printf("packed-refs: %.1f MB, sorted\n", static_cast<double>(packed.size()) / 1e6);

    auto open = [&] {
        auto opened = zev::repository::ThreadSafeRepository::discover(worktree.string(), {}, false);
        if (!opened) {
            die(opened.error().report());
        }
    };
    report("open, no refs/replace/", zev::bench::measure(seconds, open));
    std::filesystem::create_directories(git_dir / "refs" / "replace");
    report("open, empty refs/replace/", zev::bench::measure(seconds, open));
    ::setenv("GIT_NAMESPACE", "n", 1);
    report("open, empty refs/replace/, GIT_NAMESPACE=n", zev::bench::measure(seconds, open));
    ::unsetenv("GIT_NAMESPACE");
    return 0;
}
