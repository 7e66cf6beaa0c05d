/*
 * Opens repositories while a RecordingScope is active and compares the recorded spans, given as
 * name, target and parent, with exact lists. The constants serve both as expected span names and
 * as the parent names of nested spans. Directories are laid out before recording starts, so the
 * lists hold just what the opening itself produces.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "git_sandbox.hpp"
#include "repository/thread_safe_repository.hpp"
#include "support/files.hpp"
#include "support/git_repo.hpp"
#include "support/scoped_env.hpp"
#include "support/trace_recorder.hpp"
#include "trace/context.hpp"

namespace zev::repository {
namespace {

using zev::testing::RecordingScope;
using zev::testing::ScopedEnv;
using SpanInfo = zev::testing::TraceRecorder::SpanInfo;
using Names = std::vector<std::string>;

constexpr const char* kDiscover = "ThreadSafeRepository::discover()";
constexpr const char* kEnvironment = "ThreadSafeRepository::open_with_environment_overrides()";
constexpr const char* kOpen = "open_from_paths()";
constexpr const char* kStore = "zev_odb::Store::at()";
constexpr const char* kStoreTarget = "zev_odb::store_impls::dynamic::init";

class OpeningSpans : public testing::GitSandbox {
  protected:
    // The "sub" directory gives discovery a start one level below the repository, so it has to
    // climb to find it.
    std::string repo() {
        std::string path = tree_ / "repo";
        zev::testing::init_repo_with_commit(path, home_);
        zev::testing::make_dirs(path + "/sub");
        return path;
    }
};

TEST_F(OpeningSpans, DiscoveryOpensInsideItsSpan) {
    std::string path = repo();
    RecordingScope scope;
    auto opened = ThreadSafeRepository::discover(path + "/sub", {}, false);
    ASSERT_TRUE(opened) << opened.error().report();

    // An empty parent marks the outermost span. The others form one chain: the store is entered
    // within the opening, which is entered within discovery.
    EXPECT_EQ(scope.recorder->spans(), (std::vector<SpanInfo>{
                                           {kDiscover, "zev::discover", ""},
                                           {kOpen, "zev::open::repository", kDiscover},
                                           {kStore, kStoreTarget, kOpen},
                                       }));
    EXPECT_EQ(scope.recorder->step_names(),
              (Names{std::string("enter ") + kDiscover, std::string("enter ") + kOpen,
                     std::string("enter ") + kStore, std::string("exit ") + kStore,
                     std::string("exit ") + kOpen, std::string("exit ") + kDiscover}));
    // Zero means that no span is left as the current one on this thread once the opening has
    // returned.
    EXPECT_EQ(trace::current_context().span, 0u);
}

TEST_F(OpeningSpans, GitDirOpensInsideTheEnvironmentSpan) {
    std::string path = repo();
    ScopedEnv dir("GIT_DIR", path + "/.git");
    RecordingScope scope;
    auto opened = ThreadSafeRepository::open_with_environment_overrides(path);
    ASSERT_TRUE(opened) << opened.error().report();

    // GIT_DIR names the repository, so no discovery span appears and the environment span takes
    // its place as the root.
    EXPECT_EQ(scope.recorder->spans(), (std::vector<SpanInfo>{
                                           {kEnvironment, "zev::open::repository", ""},
                                           {kOpen, "zev::open::repository", kEnvironment},
                                           {kStore, kStoreTarget, kOpen},
                                       }));
    EXPECT_EQ(scope.recorder->step_names().back(), std::string("exit ") + kEnvironment);
}

TEST_F(OpeningSpans, AFailedDiscoveryStillLeavesItsSpan) {
    std::string empty = tree_ / "empty";
    zev::testing::make_dirs(empty + "/sub");
    RecordingScope scope;
    auto opened = ThreadSafeRepository::discover(empty + "/sub", {empty}, false);
    ASSERT_FALSE(opened);

    // No directory here is a repository, so discovery fails before open_from_paths() is entered.
    // The span must still be exited on that error path.
    EXPECT_EQ(scope.recorder->spans(), (std::vector<SpanInfo>{{kDiscover, "zev::discover", ""}}));
    EXPECT_EQ(scope.recorder->step_names(),
              (Names{std::string("enter ") + kDiscover, std::string("exit ") + kDiscover}));
    EXPECT_EQ(trace::current_context().span, 0u);
}

} // namespace
} // namespace zev::repository
