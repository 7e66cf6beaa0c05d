/*
 * Runs the inotify backend against real temporary directories and checks what it puts into the
 * event queue. A test starts the backend on some roots, changes the tree with plain system calls,
 * then pumps: waiting kernel records go through the backend into the queue, and the queue is
 * emptied into a Drained for the assertions. Fixture and backend share one queue through a
 * QueueHandle, so start has to run before anything is pumped. Tests that depend on file modes or
 * lowered limits run their body in a user namespace and hand back an integer, where 0 means
 * success.
 */
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "notify/inotify_backend.hpp"
#include "notify/worker.hpp"
#include "queue_probe.hpp"
#include "support/user_namespace.hpp"
#include "test_tree.hpp"

namespace zev::notify {
namespace {

using testing::drain_all;
using testing::Drained;
using testing::make_dir;
using testing::TestTree;
using testing::write_file;

class BackendTest : public ::testing::Test {
  protected:
    // Declared before the backend, so the backend is destroyed first and the directories it
    // watches outlive it.
    TestTree tree;
    std::shared_ptr<EventQueue> queue;
    std::optional<InotifyBackend> backend;

    // Replaces the fixture's queue and returns the creation result unchecked, for tests that
    // expect a failure. A million events and 2^40 bytes lie far above what these tests produce, so
    // the queue's own limits add no reset to the ones being checked. Generation 0 is the one a
    // fresh queue accepts.
    Result<InotifyBackend> create(std::vector<WatchRoot> roots) {
        queue = std::make_shared<EventQueue>(1'000'000, std::uint64_t{1} << 40);
        return InotifyBackend::create(roots, std::make_shared<QueueHandle>(queue, 0));
    }

    // Returns void because a fatal assertion needs that; it leaves only this helper, not the
    // calling test. The old backend is released before create swaps the queue, so whatever its
    // release records lands in the old queue and the new one starts empty.
    void start(std::vector<WatchRoot> roots) {
        backend.reset();
        auto created = create(std::move(roots));
        ASSERT_TRUE(created.has_value()) << created.error().report();
        backend.emplace(std::move(*created));
    }

    // Reads until the descriptor has nothing more; the kernel queues a
    // record before the call that caused it returns.
    void pump() {
        for (;;) {
            struct pollfd entry = {.fd = backend->fd(), .events = POLLIN, .revents = 0};
            // The zero timeout makes this a check and not a wait: no readable data, or a poll
            // error, ends the loop. A broken backend must therefore still take records off the
            // descriptor, or the loop would never end.
            if (::poll(&entry, 1, 0) <= 0) {
                return;
            }
            auto read = backend->read_events(std::nullopt);
            ASSERT_TRUE(read.has_value()) << read.error().report();
        }
    }

    // Empties the queue as well, so a second call in the same test sees only what happened after
    // the first.
    Drained pumped() {
        pump();
        return drain_all(*queue);
    }

    // The exact text expected when a watched directory is no longer the one at its path. Tests
    // compare it whole, so a change of wording in the backend has to be made here too.
    std::string coverage_changed(const std::string& path) {
        return "inotify directory coverage changed at " + path + "; reinstall watches";
    }
};

// The file is written through the link, yet must be reported under the link's target alone. This
// needs tree.path itself to be free of links, or the expected path would differ from the resolved
// one.
TEST_F(BackendTest, SymbolicLinkRootIsWatchedUnderItsCanonicalPath) {
    make_dir(tree.path("real"));
    ASSERT_EQ(::symlink(tree.path("real").c_str(), tree.path("link").c_str()), 0);
    start({{tree.path("link"), true}});
    write_file(tree.path("link/f"));
    Drained drained = pumped();
    EXPECT_TRUE(drained.has(tree.path("real/f"), ChangeKind::Created, PathKind::Unknown));
    EXPECT_FALSE(drained.has(tree.path("link/f")));
}

// A file root is covered by a watch on its parent. The recursive flag is set here but must have no
// effect: the sibling is filtered out, and sub gets no watch at all.
TEST_F(BackendTest, FileRootWatchesItsParentAlone) {
    make_dir(tree.path("dir"));
    make_dir(tree.path("dir/sub"));
    write_file(tree.path("dir/f"));
    start({{tree.path("dir/f"), true}});
    write_file(tree.path("dir/f"), "changed");
    write_file(tree.path("dir/other"));
    write_file(tree.path("dir/sub/deep"));
    Drained drained = pumped();
    EXPECT_TRUE(drained.has(tree.path("dir/f"), ChangeKind::Modified, PathKind::Unknown));
    EXPECT_FALSE(drained.has(tree.path("dir/other")));
    EXPECT_FALSE(drained.has(tree.path("dir/sub/deep")));
    EXPECT_EQ(backend->watched_dir(tree.path("dir/sub")), std::nullopt);
}

// The two spellings differ by a trailing slash and must merge into one root, with recursion
// winning over the plain entry. The pump before the write lets sub get its watch first, so f has
// to come from that watch and not from a listing of a new directory.
TEST_F(BackendTest, SameRootTwiceIsWatchedRecursively) {
    start({{tree.root(), false}, {tree.root() + "/", true}});
    make_dir(tree.path("sub"));
    pump();
    write_file(tree.path("sub/f"));
    EXPECT_TRUE(pumped().has(tree.path("sub/f")));
}

// Nothing is read until the whole chain exists, so the kernel has a record for "a" only; b, c and
// f happen in directories that have no watch yet. The backend must find them by walking "a" when
// it reads that record. The later write of g shows that the deepest directory really is watched.
TEST_F(BackendTest, NestedDirectoriesCreatedInQuickSuccession) {
    start({{tree.root(), true}});
    make_dir(tree.path("a"));
    make_dir(tree.path("a/b"));
    make_dir(tree.path("a/b/c"));
    write_file(tree.path("a/b/c/f"));
    Drained drained = pumped();
    EXPECT_TRUE(drained.resets.empty());
    EXPECT_TRUE(drained.has(tree.path("a"), ChangeKind::Created, PathKind::Directory));
    EXPECT_TRUE(drained.has(tree.path("a/b/c/f")));
    for (const char* dir : {"a", "a/b", "a/b/c"}) {
        EXPECT_NE(backend->watched_dir(tree.path(dir)), std::nullopt) << dir;
    }
    write_file(tree.path("a/b/c/g"));
    EXPECT_TRUE(pumped().has(tree.path("a/b/c/g"), ChangeKind::Created, PathKind::Unknown));
}

// The walk records, for every directory, the identity of the directory at
// its path, across listings longer than one read of entries.
TEST_F(BackendTest, EveryWalkedDirectoryRecordsItsOwnIdentity) {
    std::vector<std::string> dirs = {tree.root(), tree.path("a"), tree.path("a/b"),
                                     tree.path("a/b/c")};
    // The names are 68 characters long, so 1500 of them take 102,000 bytes before any other entry
    // data, which forces the listing of a/b into several reads. Parents come before children in
    // dirs, as make_dir needs.
    for (int i = 0; i < 1500; ++i) {
        dirs.push_back(tree.path(fmt::format("a/b/a-directory-name-long-enough-to-fill-the-"
                                             "listing-buffer-quickly-{:04}",
                                             i)));
    }
    // Starts at 1 because the root already exists. The file in each directory must not add a
    // watch: the count expected below is 1504, which is 4 directories plus 1500.
    for (std::size_t i = 1; i < dirs.size(); ++i) {
        make_dir(dirs[i]);
        write_file(dirs[i] + "/f");
    }
    start({{tree.root(), true}});
    EXPECT_EQ(backend->watch_count(), dirs.size());
    for (const std::string& dir : dirs) {
        struct stat st {};
        ASSERT_EQ(::lstat(dir.c_str(), &st), 0) << dir;
        std::optional<WatchedDir> watched = backend->watched_dir(dir);
        ASSERT_TRUE(watched.has_value()) << dir;
        EXPECT_EQ(watched->path, dir);
        // Device and inode together identify a directory. Comparing them for each path catches an
        // identity stored under the wrong name, which the count alone would miss.
        EXPECT_EQ(watched->identity, (DirIdentity{.device = st.st_dev, .inode = st.st_ino})) << dir;
    }
}

// The walk at start only installs watches. This differs from a directory that appears later, whose
// contents are reported because nobody could have known of them.
TEST_F(BackendTest, ExistingEntriesAreNotReportedAtStart) {
    make_dir(tree.path("d"));
    write_file(tree.path("d/f"));
    start({{tree.root(), true}});
    Drained drained = pumped();
    EXPECT_TRUE(drained.events.empty());
    EXPECT_NE(backend->watched_dir(tree.path("d")), std::nullopt);
}

// Losing a watched directory ends the backend's claim to see everything. The deletion itself is
// still delivered, followed by exactly one reset and one error.
TEST_F(BackendTest, RemovedWatchedSubdirectoryLosesCoverage) {
    make_dir(tree.path("sub"));
    start({{tree.root(), true}});
    ASSERT_EQ(::rmdir(tree.path("sub").c_str()), 0);
    Drained drained = pumped();
    EXPECT_TRUE(drained.has(tree.path("sub"), ChangeKind::Deleted, PathKind::Directory));
    EXPECT_EQ(drained.resets, std::vector<ResetReason>{ResetReason::CoverageLost});
    EXPECT_EQ(drained.errors, std::vector<std::string>{coverage_changed(tree.path("sub"))});
    EXPECT_TRUE(backend->broken());
    // The queue was drained just above, so this shows that the failed state outlasts the drain
    // that handed out the error.
    EXPECT_TRUE(queue->sync_state().failed);
    // Everything read afterwards is discarded.
    write_file(tree.path("later"));
    EXPECT_TRUE(pumped().events.empty());
}

// When the creation record is read the directory is already gone, so it never had a watch and no
// coverage is lost. Failing to watch it must not count as an error, unlike the removal of a
// directory that was watched.
TEST_F(BackendTest, DirectoryCreatedAndRemovedBeforeItsEventIsRead) {
    start({{tree.root(), true}});
    make_dir(tree.path("brief"));
    ASSERT_EQ(::rmdir(tree.path("brief").c_str()), 0);
    Drained drained = pumped();
    EXPECT_TRUE(drained.resets.empty());
    EXPECT_TRUE(drained.errors.empty());
    EXPECT_TRUE(drained.has(tree.path("brief"), ChangeKind::Created, PathKind::Directory));
    EXPECT_TRUE(drained.has(tree.path("brief"), ChangeKind::Deleted, PathKind::Directory));
    EXPECT_FALSE(backend->broken());
}

// The kernel reports only the move of d, since its contents were made while it was elsewhere. The
// backend walks the newcomer and reports what it finds as Created, while d itself stays Moved. The
// rename works only if both trees are on one filesystem.
TEST_F(BackendTest, DirectoryMovedInIsWatchedAndItsContentsReported) {
    TestTree outside;
    make_dir(outside.path("d"));
    make_dir(outside.path("d/e"));
    write_file(outside.path("d/inner"));
    write_file(outside.path("d/e/deeper"));
    start({{tree.root(), true}});
    ASSERT_EQ(::rename(outside.path("d").c_str(), tree.path("d").c_str()), 0);
    Drained drained = pumped();
    EXPECT_TRUE(drained.resets.empty());
    EXPECT_TRUE(drained.has(tree.path("d"), ChangeKind::Moved, PathKind::Directory));
    EXPECT_TRUE(drained.has(tree.path("d/inner"), ChangeKind::Created, PathKind::Unknown));
    EXPECT_TRUE(drained.has(tree.path("d/e"), ChangeKind::Created, PathKind::Directory));
    EXPECT_TRUE(drained.has(tree.path("d/e/deeper"), ChangeKind::Created, PathKind::Unknown));
    // Written after the walk, so this can only be seen through a watch installed on d/e.
    write_file(tree.path("d/e/new"));
    EXPECT_TRUE(pumped().has(tree.path("d/e/new")));
}

// Reported as a move under the old path. A file has no watch of its own, so its departure costs no
// coverage.
TEST_F(BackendTest, FileMovedOutIsReported) {
    TestTree outside;
    write_file(tree.path("f"));
    start({{tree.root(), true}});
    ASSERT_EQ(::rename(tree.path("f").c_str(), outside.path("f").c_str()), 0);
    Drained drained = pumped();
    EXPECT_TRUE(drained.has(tree.path("f"), ChangeKind::Moved, PathKind::Unknown));
    EXPECT_TRUE(drained.resets.empty());
}

// An inotify watch follows the directory and not its path, so after the move its records would
// carry a path that is no longer true. The backend gives up coverage instead.
TEST_F(BackendTest, WatchedDirectoryMovedOutLosesCoverage) {
    TestTree outside;
    make_dir(tree.path("d"));
    start({{tree.root(), true}});
    ASSERT_EQ(::rename(tree.path("d").c_str(), outside.path("d").c_str()), 0);
    Drained drained = pumped();
    EXPECT_TRUE(drained.has(tree.path("d"), ChangeKind::Moved, PathKind::Directory));
    EXPECT_EQ(drained.resets, std::vector<ResetReason>{ResetReason::CoverageLost});
    EXPECT_EQ(drained.errors, std::vector<std::string>{coverage_changed(tree.path("d"))});
}

// Goes both ways, because only one direction loses a watch: removing the directory breaks
// coverage, while removing the file that took its place does not.
TEST_F(BackendTest, DirectoryReplacedByAFileAndBack) {
    make_dir(tree.path("x"));
    start({{tree.root(), true}});
    ASSERT_EQ(::rmdir(tree.path("x").c_str()), 0);
    write_file(tree.path("x"));
    Drained lost = pumped();
    EXPECT_EQ(lost.resets, std::vector<ResetReason>{ResetReason::CoverageLost});
    EXPECT_EQ(lost.errors, std::vector<std::string>{coverage_changed(tree.path("x"))});

    // Watched again, the file turns back into a directory.
    start({{tree.root(), true}});
    // The second start made a new backend and queue, so the failure above has no influence here.
    // From now on x is a plain file to the backend, hence the deletion of PathKind::Unknown.
    ASSERT_EQ(::unlink(tree.path("x").c_str()), 0);
    make_dir(tree.path("x"));
    write_file(tree.path("x/inside"));
    Drained back = pumped();
    EXPECT_TRUE(back.resets.empty());
    EXPECT_TRUE(back.has(tree.path("x"), ChangeKind::Deleted, PathKind::Unknown));
    EXPECT_TRUE(back.has(tree.path("x"), ChangeKind::Created, PathKind::Directory));
    EXPECT_TRUE(back.has(tree.path("x/inside")));
    EXPECT_NE(backend->watched_dir(tree.path("x")), std::nullopt);
}

// Renaming over an empty directory replaces it in one step, so the path never goes missing.
// Watches are requested again before any record is read, which means the swap must be noticed by
// comparing identities. After the waiting records are read too, there is still just one reset.
TEST_F(BackendTest, DirectoryRenamedOverAWatchedOneIsNeverLeftUnwatched) {
    TestTree outside;
    make_dir(tree.path("sub"));
    make_dir(outside.path("other"));
    start({{tree.root(), true}});
    ASSERT_EQ(::rename(outside.path("other").c_str(), tree.path("sub").c_str()), 0);
    // Met again at its known path, the directory is checked by identity.
    auto again = backend->install_watches(tree.path("sub"), true);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().one_line(), coverage_changed(tree.path("sub")));
    Drained drained = pumped();
    EXPECT_EQ(drained.resets, std::vector<ResetReason>{ResetReason::CoverageLost});
}

// One link exists before the walk and one appears afterwards, covering both ways a directory can
// be met. The new link is reported as an entry, but writes in its target must not show up under
// either link.
TEST_F(BackendTest, SymbolicLinksInsideAreNeitherWatchedNorFollowed) {
    TestTree outside;
    ASSERT_EQ(::symlink(outside.root().c_str(), tree.path("early").c_str()), 0);
    start({{tree.root(), true}});
    ASSERT_EQ(::symlink(outside.root().c_str(), tree.path("late").c_str()), 0);
    write_file(outside.path("f"));
    Drained drained = pumped();
    EXPECT_TRUE(drained.has(tree.path("late"), ChangeKind::Created, PathKind::Unknown));
    EXPECT_FALSE(drained.has(tree.path("early/f")));
    EXPECT_FALSE(drained.has(tree.path("late/f")));
    EXPECT_EQ(backend->watched_dir(tree.path("early")), std::nullopt);
    EXPECT_EQ(backend->watched_dir(tree.path("late")), std::nullopt);
}

// Neither name is valid UTF-8, and paths must come back byte for byte. In the literals a hex
// escape runs on through following hex digits, so the characters after \xfe and \xc3 must not be
// any of those.
TEST_F(BackendTest, NamesThatAreNotUtf8KeepTheirBytes) {
    start({{tree.root(), true}});
    std::string odd = tree.path("\xff\xfe-dir");
    make_dir(odd);
    pump();
    write_file(odd + "/\xc3(");
    EXPECT_TRUE(pumped().has(odd + "/\xc3("));
}

TEST_F(BackendTest, OverflowOfTheKernelQueueLosesCoverage) {
    write_file(tree.path("a"));
    write_file(tree.path("b"));
    start({{tree.root(), true}});
    // Used when the setting can't be read: extraction from a stream that failed to open leaves the
    // variable as it was. The loop makes one change more than the limit, for example 16,385 at a
    // limit of 16,384, and nothing is read in between, so the kernel queue has to overflow.
    long limit = 16'384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    for (long i = 0; i <= limit; ++i) {
        // Alternating names keep the kernel from merging the records.
        ASSERT_EQ(::utimensat(AT_FDCWD, tree.path(i % 2 == 0 ? "a" : "b").c_str(), nullptr, 0), 0);
    }
    Drained drained = pumped();
    // Only the last reset and error are checked, since the records queued before the overflow are
    // handled first.
    ASSERT_FALSE(drained.resets.empty());
    EXPECT_EQ(drained.resets.back(), ResetReason::CoverageLost);
    EXPECT_EQ(drained.errors.back(),
              "inotify queue overflowed; reinstall watches to recover recursive coverage");
}

// A single read_events call must take all three records and return true for the marker. Nothing is
// pumped before the drain, so "after" arrives only if events behind the marker in the same read
// are still queued.
TEST_F(BackendTest, MarkerRecordIsRecognisedAndNotQueued) {
    start({{tree.root(), true}});
    write_file(tree.path("before"));
    write_file(tree.path("marker"));
    write_file(tree.path("after"));
    auto seen = backend->read_events(tree.path("marker"));
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(*seen);
    Drained drained = drain_all(*queue);
    EXPECT_TRUE(drained.has(tree.path("before")));
    EXPECT_TRUE(drained.has(tree.path("after")));
    EXPECT_FALSE(drained.has(tree.path("marker")));
}

// The marker's record exists, but a broken backend must answer false and not an error. A true here
// would let a caller believe that all earlier changes had been delivered.
TEST_F(BackendTest, BrokenBackendNeverSeesTheMarker) {
    make_dir(tree.path("sub"));
    start({{tree.root(), true}});
    ASSERT_EQ(::rmdir(tree.path("sub").c_str()), 0);
    pump();
    write_file(tree.path("marker"));
    auto seen = backend->read_events(tree.path("marker"));
    ASSERT_TRUE(seen.has_value());
    EXPECT_FALSE(*seen);
}

// An empty root list is valid input: creation succeeds, and the coverage check passes because
// there is nothing to compare.
TEST_F(BackendTest, NoRootsWatchNothing) {
    start({});
    EXPECT_EQ(backend->watch_count(), 0u);
    EXPECT_TRUE(backend->mounts().lines.empty());
    EXPECT_TRUE(backend->check_coverage().has_value());
}

// The old directory is renamed and not removed, so it keeps its inode and the new one cannot be
// given the same number. No records are pumped, so the check must find the change by looking at
// the path.
TEST_F(BackendTest, ReplacedRootFailsTheCoverageCheck) {
    make_dir(tree.path("w"));
    start({{tree.path("w"), true}});
    EXPECT_TRUE(backend->check_coverage().has_value());
    ASSERT_EQ(::rename(tree.path("w").c_str(), tree.path("w-old").c_str()), 0);
    make_dir(tree.path("w"));
    auto covered = backend->check_coverage();
    ASSERT_FALSE(covered.has_value());
    EXPECT_EQ(covered.error().one_line(), "inotify root identity changed: " + tree.path("w"));
}

// Only the start of the message is compared, because the rest is the system's own text. The error
// class must survive the added context, so that callers can tell a missing root from other
// failures.
TEST_F(BackendTest, MissingRootFailsCreation) {
    auto created = create({{tree.path("absent"), true}});
    ASSERT_FALSE(created.has_value());
    EXPECT_TRUE(created.error().one_line().starts_with("could not resolve watched path " +
                                                       tree.path("absent") + ": "));
    EXPECT_TRUE(created.error().has_class(error::ErrorClass::not_found()));
}

// The message must name the root as it was requested, not the parent that is missing.
TEST_F(BackendTest, RootBelowAMissingDirectoryFailsToResolve) {
    auto created = create({{tree.path("absent/below"), true}});
    ASSERT_FALSE(created.has_value());
    EXPECT_TRUE(created.error().one_line().starts_with("could not resolve watched path " +
                                                       tree.path("absent/below") + ": "));
}

// Works on a queue of its own and leaves the fixture's queue and backend alone. Its small limits
// are enough because callers look only at whether creation succeeded.
Result<InotifyBackend> create_alone(const std::string& root) {
    auto queue = std::make_shared<EventQueue>(10, 10'000);
    return InotifyBackend::create(std::vector<WatchRoot>{{root, true}},
                                  std::make_shared<QueueHandle>(queue, 0));
}

// Mode 0 stops a process only if it lacks the privilege to override file modes, so the attempt
// runs in a user namespace. One unreadable directory must fail the whole creation and be named in
// the error. The mode is restored before any assertion can leave the test.
TEST_F(BackendTest, UnreadableDirectoryFailsTheWatch) {
    make_dir(tree.path("locked"));
    ASSERT_EQ(::chmod(tree.path("locked").c_str(), 0), 0);
    std::string expected = "could not install inotify watch for " + tree.path("locked") + ": ";
    int outcome = zev::testing::in_user_namespace([&] {
        auto created = create_alone(tree.root());
        return !created.has_value() && created.error().one_line().starts_with(expected) ? 0 : 1;
    });
    ::chmod(tree.path("locked").c_str(), 0755);
    if (outcome == zev::testing::kNoNamespace) {
        GTEST_SKIP() << "no user namespace to drop file privileges in";
    }
    EXPECT_EQ(outcome, 0);
}

// Mode 0500 lets the directory be listed and watched but not written, so creation succeeds and
// only the marker file fails. Besides 0 and the skip value 77, each outcome names a stage: 2 for
// creation, 3 for the reply, 4 for the error text.
TEST_F(BackendTest, MarkerThatCannotBeCreatedIsReportedOverTheIoError) {
    make_dir(tree.path("cookies"));
    ASSERT_EQ(::chmod(tree.path("cookies").c_str(), 0500), 0);
    int outcome = zev::testing::in_user_namespace([&] {
        auto shared = std::make_shared<EventQueue>(10, 10'000);
        auto created = InotifyBackend::create(std::vector<WatchRoot>{{tree.root(), true}},
                                              std::make_shared<QueueHandle>(shared, 0));
        if (!created) {
            return 2;
        }
        if (!created->mounts().certified) {
            return 77;
        }
        // synchronize returns its answer directly here, so the receiving end goes unused. The
        // request carries the queue's current reset count, which rules out a refusal caused by a
        // moved counter.
        auto [reply, unused] = utils::one_slot_channel<SyncReply>();
        // Without the capability to override it, the directory's mode holds.
        SyncReply answer =
            synchronize(*created, Sync{std::move(reply), tree.path("cookies"),
                                       std::chrono::steady_clock::now() + std::chrono::seconds(20),
                                       shared->sync_state().reset_count});
        if (answer != SyncReply(NotSynchronized{SyncRefusal::Failed})) {
            return 3;
        }
        // The reply says only that synchronization failed; the cause has to be found in the
        // queue's error.
        Drain drain = shared->drain();
        return drain.error && drain.error->one_line() ==
                                  "could not create an inotify synchronization marker: "
                                  "Permission denied (os error 13)"
                   ? 0
                   : 4;
    });
    ::chmod(tree.path("cookies").c_str(), 0755);
    if (outcome == 77) {
        GTEST_SKIP() << "no user namespace to drop file privileges in, or uncertified mounts";
    }
    EXPECT_EQ(outcome, 0);
}

// A per-user limit lowered in a user namespace of the test's own.
struct LimitCase {
    // Becomes the end of the generated test name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // The namespace's file under /proc/sys/user and the value written there.
    const char* file;
    const char* value;
    // How the failure begins, and the setting it must name.
    const char* top;
    const char* setting;
};

// Found by GoogleTest through the argument's namespace, so it must stay beside LimitCase. Without
// it, failures would print the struct as raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class LimitTest : public BackendTest, public ::testing::WithParamInterface<LimitCase> {};

// The root and three subdirectories need four watches, so a limit of 2 runs out during the walk. A
// limit of 0 instances fails earlier, before any watch is tried. Outcome 1 means creation
// succeeded in spite of the limit, 2 that the error was not the expected one.
TEST_P(LimitTest, IsAClearError) {
    const LimitCase& c = GetParam();
    for (const char* dir : {"a", "b", "c"}) {
        make_dir(tree.path(dir));
    }
    int outcome = zev::testing::in_user_namespace([&] {
        {
            std::ofstream limit(std::string("/proc/sys/user/") + c.file);
            limit << c.value << "\n";
            // Output is buffered, so a refused write shows in the stream's state only after the
            // flush. The enclosing block closes the file before the backend is created.
            limit.flush();
            if (!limit) {
                return zev::testing::kNoNamespace;
            }
        }
        auto created = create_alone(tree.root());
        if (created.has_value()) {
            return 1;
        }
        std::string report = created.error().one_line();
        bool names_limit = report.find(c.setting) != std::string::npos;
        bool exhausted = created.error().has_class(
            error::ErrorClass::resource_exhaustion(error::ResourceKind::AllocationLimit));
        return report.starts_with(c.top) && names_limit && exhausted ? 0 : 2;
    });
    if (outcome == zev::testing::kNoNamespace) {
        GTEST_SKIP() << "no user namespace to lower the limit in";
    }
    EXPECT_EQ(outcome, 0);
}

// The text for watches stops before the path, because which directory meets the limit depends on
// the order of the walk.
INSTANTIATE_TEST_SUITE_P(Limits, LimitTest,
                         ::testing::Values(LimitCase{"Watches", "max_inotify_watches", "2",
                                                     "could not install inotify watch for ",
                                                     "fs.inotify.max_user_watches"},
                                           LimitCase{"Instances", "max_inotify_instances", "0",
                                                     "could not create inotify instance",
                                                     "fs.inotify.max_user_instances"}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace zev::notify
