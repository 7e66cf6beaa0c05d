/*
 * Drives a real Notifier and its worker thread over temporary directories and checks what reaches
 * the queue. Tests change files in `work`, while the worker puts its short-lived marker files in
 * `cookies`. A typical test watches both, makes a change, synchronises and then looks at what was
 * drained, because events arrive from another thread and need a point to wait for. The worker
 * pointer, generation and reset count tell whether a worker was kept, given new roots or replaced.
 */
#include <dirent.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "fence.hpp"
#include "notify/notifier.hpp"
#include "notify/worker.hpp"
#include "queue_probe.hpp"
#include "test_tree.hpp"

namespace zev::notify {
namespace {

using namespace std::chrono_literals;
using testing::Drained;
using testing::fence;
using testing::FenceOutcome;
using testing::make_dir;
using testing::TestTree;
using testing::write_file;

// Looks at one level only. The default prefix matches every name, so it counts all entries.
std::size_t count_entries(const std::string& dir, std::string_view prefix = "") {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            ++count;
        }
    }
    return count;
}

// Includes the descriptor that the listing itself holds open, so compare two results with each
// other and not with a fixed number.
std::size_t open_descriptors() {
    return count_entries("/proc/self/fd");
}

// Linux keeps at most 15 bytes of a thread name, so the expected name is cut to the same length
// before the comparison. A thread that ends between the listing and the read gives an empty name
// and is not counted.
std::size_t worker_threads() {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        count += name == kWorkerThreadName.substr(0, 15) ? 1 : 0;
    }
    return count;
}

// Finds the prefix anywhere in the first path, directories included. An event without paths throws
// here.
bool is_marker(const ChangeEvent& event) {
    return event.paths.at(0).find(kSyncMarkerPrefix) != std::string::npos;
}

// The order of the members matters. The paths are built from `tree`, so it comes first; the
// notifier comes last and is therefore destroyed first, which ends its use of the directories
// before the tree goes.
class NotifierTest : public ::testing::Test {
  protected:
    TestTree tree;
    std::string work = tree.path("work");
    std::string cookies = tree.path("cookies");
    std::optional<Notifier> notifier;

    void SetUp() override {
        make_dir(work);
        make_dir(cookies);
        // Roomy enough for the ordinary tests. QueueLimitBecomesAReset replaces this notifier with
        // one that has 8 as its first number, to go over the limit.
        notifier.emplace(make({4096, 4'194'304}));
    }

    static Notifier make(NotifyConfig config) {
        auto created = Notifier::create(config);
        EXPECT_TRUE(created.has_value());
        return std::move(*created);
    }

    // The marker directory has to be among the roots: a sync in a directory that is not watched is
    // refused with CannotSynchronize.
    std::vector<WatchRoot> roots() const { return {{work, true}, {cookies, true}}; }

    // For calls that must succeed; tests that expect a refusal call notifier->watch themselves. A
    // failed assert leaves this helper and marks the test as failed, but the calling test body
    // goes on.
    void watch(std::vector<WatchRoot> list) {
        auto watched = notifier->watch(list);
        ASSERT_TRUE(watched.has_value()) << watched.error().report();
    }

    FenceOutcome sync(Drained& into) { return fence(*notifier, cookies, into); }

    // Gives the worker's raw reply and drains nothing, so the test can still look at what the
    // request left in the queue. Unless told otherwise it sends the current reset count, which
    // keeps a request from being refused as outdated.
    std::optional<SyncReply> ask(std::chrono::steady_clock::time_point deadline,
                                 std::optional<std::uint64_t> expected = std::nullopt,
                                 std::string marker_dir = "") {
        return testing::ask_sync(*notifier, marker_dir.empty() ? cookies : marker_dir, deadline,
                                 expected.value_or(notifier->queue()->sync_state().reset_count));
    }
};

TEST_F(NotifierTest, EveryWriteIsDrainedBeforeItsSynchronisationPoint) {
    watch(roots());
    Drained drained;
    // Seven names are used in turn, so the first seven rounds create files and the later ones
    // rewrite them; both kinds of change must arrive in time.
    for (int round = 0; round < 300; ++round) {
        std::string file = path::join(work, "file-" + std::to_string(round % 7));
        write_file(file, std::to_string(round));
        // Fresh for each round. The file names repeat, so an event kept from an earlier round
        // would let the check below pass by mistake.
        Drained step;
        ASSERT_EQ(sync(step), FenceOutcome::Success) << "round " << round;
        ASSERT_TRUE(step.has(file)) << "round " << round;
        // The first round may still find a reset left by the watch call. From then on a reset
        // would mean that single events no longer tell the whole story.
        EXPECT_TRUE(step.resets.empty() || round == 0);
        for (const ChangeEvent& event : step.events) {
            // Only a marker's removal may reach the queue, never its creation.
            EXPECT_FALSE(is_marker(event) && event.change_kind != ChangeKind::Deleted)
                << event.paths[0];
        }
    }
    // Each successful sync has removed its marker by the time it returns, so nothing is left even
    // right after the last one.
    EXPECT_EQ(count_entries(cookies), 0u);
}

// Creating a notifier starts no thread; the first watch does. The count is back to zero straight
// after the reset, so destroying the notifier must wait for the thread to end, not just tell it to
// stop.
TEST_F(NotifierTest, WorkerThreadCarriesItsName) {
    EXPECT_EQ(worker_threads(), 0u);
    watch(roots());
    EXPECT_EQ(worker_threads(), 1u);
    notifier.reset();
    EXPECT_EQ(worker_threads(), 0u);
}

// inotify watches single directories, so a, b, c and the file may all exist before the worker has
// a watch on any of them. It has to look inside new directories itself, and do so before the
// synchronisation point. The second write shows that the deepest directory is watched from then
// on.
TEST_F(NotifierTest, NestedDirectoriesAndTheirFileAreReported) {
    watch(roots());
    std::filesystem::create_directories(path::join(work, "a/b/c"));
    write_file(path::join(work, "a/b/c/file"));
    Drained drained;
    ASSERT_EQ(sync(drained), FenceOutcome::Success);
    EXPECT_TRUE(drained.has(path::join(work, "a"), ChangeKind::Created, PathKind::Directory));
    EXPECT_TRUE(drained.has(path::join(work, "a/b/c/file")));
    write_file(path::join(work, "a/b/c/second"));
    Drained later;
    ASSERT_EQ(sync(later), FenceOutcome::Success);
    EXPECT_TRUE(later.has(path::join(work, "a/b/c/second")));
}

TEST_F(NotifierTest, DeletedSubdirectoryLosesCoverageUntilWatchedAgain) {
    make_dir(path::join(work, "sub"));
    watch(roots());
    ASSERT_EQ(::rmdir(path::join(work, "sub").c_str()), 0);
    Drained drained;
    FenceOutcome outcome = sync(drained);
    while (outcome == FenceOutcome::Success) {
        outcome = sync(drained); // the removal may be read after the marker
    }
    EXPECT_EQ(outcome, FenceOutcome::CoverageLost);
    // On a queue that has already failed, fence returns before it drains, so the reset and its
    // message may still be waiting there.
    drained.add(notifier->queue()->drain());
    ASSERT_FALSE(drained.resets.empty());
    EXPECT_EQ(drained.resets.back(), ResetReason::CoverageLost);
    EXPECT_EQ(drained.errors.back(), "inotify directory coverage changed at " +
                                         path::join(work, "sub") + "; reinstall watches");
    EXPECT_TRUE(notifier->queue()->sync_state().failed);

    // The same list again restarts the worker, since the queue failed.
    std::uint64_t generation = notifier->queue()->generation();
    watch(roots());
    // UnchangedRootsChangeNothing gives the same roots to a healthy queue and gets no restart;
    // here the failed state makes the difference.
    EXPECT_EQ(notifier->queue()->generation(), generation + 1);
    write_file(path::join(work, "after"));
    Drained healed;
    ASSERT_EQ(sync(healed), FenceOutcome::Success);
    EXPECT_TRUE(healed.has(path::join(work, "after")));
}

// Going over the limit costs the single events but not the coverage: fences succeed again without
// a new watch call, unlike after CoverageLost.
TEST_F(NotifierTest, QueueLimitBecomesAReset) {
    notifier.emplace(make({8, 4'194'304}));
    watch(roots());
    for (int i = 0; i < 40; ++i) {
        write_file(path::join(work, "burst-" + std::to_string(i)));
    }
    Drained drained;
    FenceOutcome outcome = FenceOutcome::Failure;
    // A reset that lands while a fence is waiting makes that fence fail, so a few tries are
    // allowed until the burst of 40 files has been worked off.
    for (int attempt = 0; attempt < 5 && outcome != FenceOutcome::Success; ++attempt) {
        outcome = sync(drained);
    }
    EXPECT_EQ(outcome, FenceOutcome::Success);
    EXPECT_NE(std::find(drained.resets.begin(), drained.resets.end(), ResetReason::LimitsExceeded),
              drained.resets.end());
}

TEST_F(NotifierTest, UnchangedRootsChangeNothing) {
    watch(roots());
    notifier->queue()->drain();
    InotifyWorker* worker = notifier->worker();
    std::atomic<int> wakes = 0;
    notifier->queue()->set_wake([&] { ++wakes; });
    // Set back to zero after the callback is in place, so that the count covers the second watch
    // call.
    wakes = 0;
    // Comes down to the two roots already watched: the trailing slash is dropped, and `below` and
    // the non-recursive `work` are covered by the recursive `work`. `below` does not exist, so it
    // has to be dropped before paths are resolved, or the call would fail.
    watch({{work + "/", true}, {cookies, true}, {path::join(work, "below"), false}, {work, false}});
    EXPECT_EQ(notifier->worker(), worker);
    EXPECT_EQ(wakes.load(), 0);
    EXPECT_FALSE(notifier->queue()->drain().reset.has_value());
}

// Going from one non-empty list to another keeps the thread and the generation. Readers learn of
// the change from the WatchesReplaced reset.
TEST_F(NotifierTest, ChangedRootsAreReplacedInTheSameWorker) {
    std::string other = tree.path("other");
    make_dir(other);
    watch(roots());
    InotifyWorker* worker = notifier->worker();
    std::uint64_t generation = notifier->queue()->generation();
    watch({{other, true}, {cookies, true}});
    EXPECT_EQ(notifier->worker(), worker);
    EXPECT_EQ(notifier->queue()->generation(), generation);
    Drained drained;
    // Written before the file in `other`, so if `work` were still watched, its event would have
    // arrived by the synchronisation point as well.
    write_file(path::join(work, "unwatched"));
    write_file(path::join(other, "watched"));
    ASSERT_EQ(sync(drained), FenceOutcome::Success);
    EXPECT_EQ(drained.resets.front(), ResetReason::WatchesReplaced);
    EXPECT_TRUE(drained.has(path::join(other, "watched")));
    EXPECT_FALSE(drained.has(path::join(work, "unwatched")));
}

// Stopping on request raises the generation and leaves a reset without an error, unlike a failed
// start. Once there is no worker, a second empty list changes nothing.
TEST_F(NotifierTest, EmptyRootsStopTheWorker) {
    watch(roots());
    std::uint64_t generation = notifier->queue()->generation();
    watch({});
    EXPECT_EQ(notifier->worker(), nullptr);
    EXPECT_EQ(notifier->queue()->generation(), generation + 1);
    Drain drain = notifier->queue()->drain();
    EXPECT_EQ(drain.reset, ResetReason::WatchesReplaced);
    EXPECT_FALSE(drain.error.has_value());
    watch({});
    EXPECT_FALSE(notifier->queue()->drain().reset.has_value());
}

// The path is checked before anything is touched, so the running worker and its queue stay as they
// were. An absolute path that does not exist is found out later and does cost the worker, as
// FailedReplacementStopsTheWorker shows.
TEST_F(NotifierTest, RelativeRootLeavesEverythingUntouched) {
    watch(roots());
    notifier->queue()->drain();
    InotifyWorker* worker = notifier->worker();
    auto refused = notifier->watch(std::vector<WatchRoot>{{"work", true}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().one_line(), "watched path must be absolute: work");
    EXPECT_EQ(notifier->worker(), worker);
    EXPECT_FALSE(notifier->queue()->drain().reset.has_value());
}

// The old roots are not kept as a fallback. The queue is marked as failed, so a fence reports lost
// coverage instead of success for roots that nobody watches.
TEST_F(NotifierTest, FailedReplacementStopsTheWorker) {
    watch(roots());
    std::uint64_t generation = notifier->queue()->generation();
    auto failed = notifier->watch(std::vector<WatchRoot>{{tree.path("absent"), true}});
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().one_line().starts_with("could not resolve watched path "));
    EXPECT_EQ(notifier->worker(), nullptr);
    EXPECT_TRUE(notifier->queue()->sync_state().failed);
    EXPECT_GT(notifier->queue()->generation(), generation);
    // The same list given again starts a new worker.
    make_dir(tree.path("absent"));
    watch({{tree.path("absent"), true}});
    EXPECT_NE(notifier->worker(), nullptr);
    EXPECT_FALSE(notifier->queue()->sync_state().failed);
}

// The failure goes into the queue as well as to the caller of watch, so a reader that only drains
// also finds out that no events will come.
TEST_F(NotifierTest, FailedStartRecordsBackendStopped) {
    auto failed = notifier->watch(std::vector<WatchRoot>{{tree.path("absent"), true}});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(notifier->worker(), nullptr);
    Drain drain = notifier->queue()->drain();
    EXPECT_EQ(drain.reset, ResetReason::BackendStopped);
    ASSERT_TRUE(drain.error.has_value());
    EXPECT_EQ(drain.error->one_line(), "filesystem notification backend stopped");
    EXPECT_TRUE(notifier->queue()->sync_state().failed);
}

// Asks the worker directly for each refusal: a reset count one ahead, a deadline already past, and
// a directory that exists but is not watched. A refusal is an answer and not a fault, so the queue
// stays healthy and the last request succeeds on the same worker.
TEST_F(NotifierTest, SyncRefusals) {
    watch(roots());
    auto far = std::chrono::steady_clock::now() + 20s;
    std::uint64_t current = notifier->queue()->sync_state().reset_count;

    EXPECT_EQ(ask(far, current + 1), SyncReply(NotSynchronized{SyncRefusal::Failed}));
    EXPECT_EQ(ask(std::chrono::steady_clock::now() - 1s),
              SyncReply(NotSynchronized{SyncRefusal::TimedOut}));
    TestTree elsewhere;
    EXPECT_EQ(ask(far, std::nullopt, elsewhere.root()),
              SyncReply(NotSynchronized{SyncRefusal::CannotSynchronize}));
    // None of these made a marker.
    Drained drained = testing::drain_all(*notifier->queue());
    // A marker's removal can reach the queue even though its creation does not, so finding neither
    // shows that no marker was made.
    EXPECT_TRUE(std::none_of(drained.events.begin(), drained.events.end(), is_marker));
    EXPECT_FALSE(notifier->queue()->sync_state().failed);

    auto ok = ask(far);
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(std::holds_alternative<Synchronized>(*ok));
}

// The defaults describe a request that would be granted; each case changes what it needs to have
// it refused.
struct RefusedSync {
    const char* name;
    bool watching = true;
    std::chrono::seconds deadline_from_now = 20s;
    std::uint64_t reset_count_ahead = 0;
    bool marker_dir_unwatched = false;
    SyncRefusal expected = SyncRefusal::Failed;
};

void PrintTo(const RefusedSync& c, std::ostream* os) {
    *os << c.name;
}

// NotifierTest is already a gtest fixture, so only the parameter interface is added. TestWithParam
// would bring in the Test base a second time.
class SynchronizeRefuses : public NotifierTest,
                           public ::testing::WithParamInterface<RefusedSync> {};

// Goes through Notifier::synchronize, so it also covers the case without a worker, which a command
// sent to the worker cannot reach. In every case the queue stays healthy and no marker is left
// behind.
TEST_P(SynchronizeRefuses, WithTheReasonTheFenceActsOn) {
    const RefusedSync& c = GetParam();
    if (c.watching) {
        watch(roots());
    }
    TestTree elsewhere;
    std::uint64_t resets = notifier->queue()->sync_state().reset_count + c.reset_count_ahead;
    auto point =
        notifier->synchronize(c.marker_dir_unwatched ? elsewhere.root() : cookies,
                              std::chrono::steady_clock::now() + c.deadline_from_now, resets);
    ASSERT_FALSE(point.has_value());
    EXPECT_EQ(point.error(), c.expected);
    Drained drained = testing::drain_all(*notifier->queue());
    EXPECT_TRUE(std::none_of(drained.events.begin(), drained.events.end(), is_marker));
    EXPECT_FALSE(notifier->queue()->sync_state().failed);
    EXPECT_EQ(count_entries(cookies, kSyncMarkerPrefix), 0u);
}

// The reasons matter to fence: it turns CannotSynchronize into Failure, and TimedOut and Failed
// into CoverageLost.
INSTANTIATE_TEST_SUITE_P(Cases, SynchronizeRefuses,
                         ::testing::Values(RefusedSync{.name = "NoWorker",
                                                       .watching = false,
                                                       .expected = SyncRefusal::CannotSynchronize},
                                           RefusedSync{.name = "PastTheDeadline",
                                                       .deadline_from_now = -1s,
                                                       .expected = SyncRefusal::TimedOut},
                                           RefusedSync{.name = "ResetCountMovedOn",
                                                       .reset_count_ahead = 1,
                                                       .expected = SyncRefusal::Failed},
                                           RefusedSync{.name = "UnwatchedMarkerDirectory",
                                                       .marker_dir_unwatched = true,
                                                       .expected = SyncRefusal::CannotSynchronize}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// When synchronize returns, its point is already in the queue, so draining reaches that sequence
// without any further wait, and the marker is gone.
TEST_F(NotifierTest, SynchronizeGivesThePointOfTheResetCountItWasGiven) {
    watch(roots());
    std::uint64_t resets = notifier->queue()->sync_state().reset_count;
    auto point = notifier->synchronize(cookies, std::chrono::steady_clock::now() + 20s, resets);
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(point->reset_count, resets);
    Drained drained = testing::drain_all(*notifier->queue());
    EXPECT_GE(drained.last_sequence, point->sequence);
    EXPECT_EQ(count_entries(cookies, kSyncMarkerPrefix), 0u);
}

TEST_F(NotifierTest, SynchronizeDoesNotWaitForABusyWorker) {
    watch(roots());
    auto far = std::chrono::steady_clock::now() + 20s;
    std::uint64_t resets = notifier->queue()->sync_state().reset_count;
    // Left in the slot without a wake-up: in a quiet tree the worker does
    // not look at its channel until it is woken.
    auto [pending_reply, pending] = utils::one_slot_channel<SyncReply>();
    ASSERT_EQ(notifier->worker()
                  ->commands()
                  ->try_send(Sync{std::move(pending_reply), cookies, far, resets})
                  .status,
              utils::SendStatus::Sent);
    // The slot is taken, so the call is refused at once with Failed, although its deadline is 20
    // seconds away.
    auto point = notifier->synchronize(cookies, far, resets);
    ASSERT_FALSE(point.has_value());
    EXPECT_EQ(point.error(), SyncRefusal::Failed);
    // The command that was there first is still served.
    ASSERT_TRUE(notifier->worker()->wake().has_value());
    auto first = pending.recv();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(std::holds_alternative<Synchronized>(*first));
}

// Two of the five names start with the prefix, one of them being the bare prefix, and are removed.
// The other three stay: an ordinary name, one that stops a character or so short, and one with the
// prefix further in. No worker is needed for this.
TEST_F(NotifierTest, StaleMarkersAreRemovedAndNothingElse) {
    for (const char* name : {".zev-notify-sync-AbC123", ".zev-notify-sync-", "keep",
                             ".zev-notify-syn", "x.zev-notify-sync-AbC123"}) {
        write_file(path::join(cookies, name));
    }
    remove_stale_markers(cookies);
    EXPECT_EQ(count_entries(cookies, kSyncMarkerPrefix), 0u);
    EXPECT_EQ(count_entries(cookies), 3u);
    remove_stale_markers(tree.path("never-made")); // nothing to do, nothing fails
}

TEST_F(NotifierTest, CommandsSentBackToBackAreBothServed) {
    watch(roots());
    auto far = std::chrono::steady_clock::now() + 20s;
    std::uint64_t resets = notifier->queue()->sync_state().reset_count;
    auto [first_reply, first] = utils::one_slot_channel<SyncReply>();
    auto [second_reply, second] = utils::one_slot_channel<SyncReply>();
    InotifyWorker* worker = notifier->worker();
    ASSERT_TRUE(worker->send(Sync{std::move(first_reply), cookies, far, resets}).has_value());
    ASSERT_TRUE(worker->wake().has_value());
    // The worker may not have taken the first command yet, and this send must still succeed. The
    // two wake-ups may also be seen as one, so the worker cannot count on one wake-up for each
    // command.
    ASSERT_TRUE(worker->send(Sync{std::move(second_reply), cookies, far, resets}).has_value());
    ASSERT_TRUE(worker->wake().has_value());
    auto a = first.recv();
    auto b = second.recv();
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_TRUE(std::holds_alternative<Synchronized>(*a));
    EXPECT_TRUE(std::holds_alternative<Synchronized>(*b));
}

// The worker may notice the removal before or after it takes the command. Both ways must end in a
// Failed reply and a failed queue, since a watched root is gone.
TEST_F(NotifierTest, RemovedMarkerDirectoryFailsTheSync) {
    watch(roots());
    std::filesystem::remove(cookies);
    auto reply = ask(std::chrono::steady_clock::now() + 20s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, SyncReply(NotSynchronized{SyncRefusal::Failed}));
    EXPECT_TRUE(notifier->queue()->sync_state().failed);
}

// A marker directory that cannot be resolved counts as lost coverage, whereas one that exists but
// is not watched is merely refused with CannotSynchronize and leaves the queue healthy.
TEST_F(NotifierTest, MissingMarkerDirectoryLosesCoverage) {
    watch(roots());
    auto reply = ask(std::chrono::steady_clock::now() + 20s, std::nullopt, tree.path("never-made"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, SyncReply(NotSynchronized{SyncRefusal::Failed}));
    Drained drained = testing::drain_all(*notifier->queue());
    ASSERT_EQ(drained.errors.size(), 1U);
    EXPECT_TRUE(drained.errors[0].starts_with("could not resolve inotify marker directory: "))
        << drained.errors[0];
    // Exactly one reset comes out although nothing was drained since the watch call, so a reset
    // still waiting there does not show up beside this one.
    EXPECT_EQ(drained.resets, std::vector<ResetReason>{ResetReason::CoverageLost});
}

TEST_F(NotifierTest, WakeCallbackRunsOnTheWorkerAfterAPush) {
    // Shared with the callback, which may run until the notifier is gone.
    struct Wakes {
        std::mutex mutex;
        std::condition_variable woken;
        int count = 0;
    };
    auto wakes = std::make_shared<Wakes>();
    notifier->queue()->set_wake([wakes] {
        std::lock_guard lock(wakes->mutex);
        ++wakes->count;
        wakes->woken.notify_all();
    });
    watch(roots());
    int before = 0;
    {
        // Starting the watch may already have caused wake-ups, so the test waits for the count to
        // rise above this value and not for a first call.
        std::lock_guard lock(wakes->mutex);
        before = wakes->count;
    }
    write_file(path::join(work, "poke"));
    std::unique_lock lock(wakes->mutex);
    // The condition also covers a wake-up that came before the wait began: the count is already
    // higher, so wait_for returns at once.
    EXPECT_TRUE(wakes->woken.wait_for(lock, 20s, [&] { return wakes->count > before; }));
}

TEST_F(NotifierTest, StoppingLeavesNothingBehindEvenDuringASync) {
    // Taken while the fixture's notifier exists but watches nothing, and compared at the end with
    // no notifier at all. The two match only if an idle notifier holds no descriptors.
    std::size_t descriptors = open_descriptors();
    for (int round = 0; round < 30; ++round) {
        notifier.emplace(make({4096, 4'194'304}));
        watch(roots());
        write_file(path::join(work, "f"));
        auto [reply, answer] = utils::one_slot_channel<SyncReply>();
        InotifyWorker* worker = notifier->worker();
        ASSERT_EQ(
            worker->commands()
                ->try_send(Sync{std::move(reply), cookies, std::chrono::steady_clock::now() + 20s,
                                notifier->queue()->sync_state().reset_count})
                .status,
            utils::SendStatus::Sent);
        ASSERT_TRUE(worker->wake().has_value());
        // Destroys the notifier right after the wake-up, so over the 30 rounds the stop can catch
        // the sync at different stages: not yet taken, with its marker on disk, or already
        // answered.
        notifier.reset();
        // Answered or dropped, never left waiting.
        utils::Recv<SyncReply> got = answer.try_recv();
        EXPECT_NE(got.status, utils::RecvStatus::Empty);
        EXPECT_EQ(count_entries(cookies, kSyncMarkerPrefix), 0u);
        EXPECT_EQ(worker_threads(), 0u);
    }
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST(WriteWakeup, AFullCounterCountsAsWrittenAndABadDescriptorFails) {
    // Non-blocking is needed here: on a blocking descriptor, the write to the full counter further
    // down would hang.
    utils::OwnedFd counter(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    ASSERT_GE(counter.get(), 0);
    ASSERT_TRUE(write_wakeup(counter.get()).has_value());
    // One below the largest value: the next write would block.
    const std::uint64_t fill = UINT64_MAX - 2;
    // The counter holds 1 from the first wake-up, so this brings it to UINT64_MAX - 1, the most an
    // eventfd can hold.
    ASSERT_EQ(::write(counter.get(), &fill, sizeof fill), static_cast<ssize_t>(sizeof fill));
    // A full counter is readable already, so the sleeper will wake anyway and nothing is lost by
    // not adding to it. Other errors, such as the bad descriptor below, are passed on.
    EXPECT_TRUE(write_wakeup(counter.get()).has_value());
    auto failed = write_wakeup(-1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().raw_os_error(), EBADF);
}

} // namespace
} // namespace zev::notify
