// Installs watches over a generated tree and measures how long a change
// takes from its write to the consumer's drain.
//
//   notify_bench [directories] [files] [rounds]
//   notify_bench --walk DIR    the bare kernel walk over an existing tree:
//                              seconds (the fastest of five) and directories

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "notify/inotify_backend.hpp"
#include "notify/notifier.hpp"
#include "path/path_buffer.hpp"
#include "path/realpath.hpp"
#include "support/files.hpp"
#include "tempfile/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using zev::notify::EventQueue;
using zev::notify::InotifyBackend;
using zev::notify::QueueHandle;
using zev::notify::WatchRoot;

using zev::bench::die;

// The steady clock never goes backwards, so an adjustment of the system time during a run can't
// distort the difference.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct CpuTime {
    double user = 0;
    double system = 0;
};

// Counts the calling thread alone. Work that a measured body hands to another thread shows up in
// the wall time but not here.
CpuTime thread_cpu() {
    struct rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    // Joins the two parts of a timeval: 1 s and 250,000 us become 1.25.
    auto secs = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {secs(usage.ru_utime), secs(usage.ru_stime)};
}

// One byte is enough, because the benchmark cares about the change and not the content. If the
// open fails, the write isn't attempted.
void write_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "x", 1) != 1) {
        die("cannot write " + path);
    }
    ::close(fd);
}

// Directories spread over two levels, files spread over the directories.
std::vector<std::string> generate_tree(const std::string& root, std::size_t dirs,
                                       std::size_t files) {
    // Fills the first level with about the square root of the count and hangs the rest below it in
    // turn. For 9,999 directories `top` is 99: d0 to d98 go under the root, d99 under d0, d100
    // under d1. A parent's index is always below `top`, so it has been created before its
    // children.
    std::vector<std::string> all;
    std::size_t top =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::sqrt(static_cast<double>(dirs))));
    for (std::size_t i = 0; all.size() < dirs; ++i) {
        std::string parent = i < top ? root : all[i % top];
        std::string dir = zev::path::join(parent, fmt::format("d{}", i));
        if (::mkdir(dir.c_str(), 0755) != 0) {
            die("cannot create " + dir);
        }
        all.push_back(dir);
    }
    // Files are dealt out in turn, so directories differ by one file at most: 100,000 files over
    // 9,999 directories give ten each, and an eleventh to the first ten.
    for (std::size_t i = 0; i < files; ++i) {
        write_file(zev::path::join(all[i % all.size()], fmt::format("f{}", i)));
    }
    return all;
}

// The kernel calls one directory's watch takes, without any bookkeeping.
void bare_kernel_walk(const std::vector<std::string>& dirs) {
    // Gives measure_install a lower bound to compare with. Closing the inotify descriptor at the
    // end drops all its watches, so each run adds them from nothing.
    int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::vector<char> buffer(65'536);
    struct stat st {};
    // The results of the calls are ignored, as only their cost is wanted. If a directory has
    // vanished, open returns -1, getdents64 fails on it and the inner loop ends at once.
    for (const std::string& dir : dirs) {
        ::lstat(dir.c_str(), &st);
        ::inotify_add_watch(inotify, dir.c_str(), zev::notify::kWatchMask);
        ::lstat(dir.c_str(), &st);
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // getdents64 returns the bytes it filled in, 0 at the end and -1 on error, so a large
        // directory takes several calls. The entries are discarded.
        while (::getdents64(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
    ::close(inotify);
}

// Every directory below `root` (itself included), without following links.
std::vector<std::string> list_tree(const std::string& root) {
    // The vector is both the result and the queue of directories still to list. The loop uses an
    // index because push_back may move the elements, which would invalidate an iterator or a
    // reference.
    std::vector<std::string> dirs{root};
    for (std::size_t next = 0; next < dirs.size(); ++next) {
        DIR* dir = ::opendir(dirs[next].c_str());
        if (dir == nullptr && errno == ENOENT) {
            continue; // gone since it was listed
        }
        if (dir == nullptr) {
            die("cannot list " + dirs[next]);
        }
        while (const dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            // A symbolic link has the type DT_LNK, so this test is what keeps links from being
            // followed. Without the two name checks the walk would never end, as each directory
            // contains itself as ".".
            if (entry->d_type == DT_DIR && name != "." && name != "..") {
                dirs.push_back(zev::path::join(dirs[next], name));
            }
        }
        ::closedir(dir);
    }
    return dirs;
}

struct Timing {
    // Larger than any real run, so the first run always replaces it.
    double wall = 1e9;
    CpuTime cpu;
};

// The fastest of a few runs, so that the page cache and the machine's other
// work weigh less.
template <class Body> Timing best_of(int runs, Body body) {
    Timing best;
    for (int run = 0; run < runs; ++run) {
        // The CPU time is read outside the two clock readings, so the cost of getrusage isn't
        // counted in the wall time.
        auto cpu = thread_cpu();
        auto start = Clock::now();
        body();
        double wall = seconds_since(start);
        auto end = thread_cpu();
        if (wall < best.wall) {
            // Wall and CPU time come from the same run. Taking each minimum separately would mix
            // figures that never occurred together.
            best = {wall, {end.user - cpu.user, end.system - cpu.system}};
        }
    }
    return best;
}

void measure_install(const std::string& root, const std::vector<std::string>& dirs) {
    // `dirs` holds only what is below the root, while the recursive watch includes the root too.
    // Adding it makes both measurements cover the same directories.
    std::vector<std::string> with_root = dirs;
    with_root.insert(with_root.begin(), root);
    auto count = static_cast<double>(with_root.size());
    std::size_t watched = 0;
    auto report = [&](const char* what, const Timing& t) {
        // For 10,000 directories in 0.05 s this prints 200,000 directories/s and 5 us each.
        fmt::print("{}: {:.3f} s = {:.0f} directories/s, {:.2f} us each (user {:.2f} us, system "
                   "{:.2f} us)\n",
                   what, t.wall, count / t.wall, t.wall / count * 1e6, t.cpu.user / count * 1e6,
                   t.cpu.system / count * 1e6);
    };
    // Only the second round is reported. The first brings both measurements to the same warm state
    // of the kernel's caches, so neither gains from running after the other.
    for (int round = 0; round < 2; ++round) {
        Timing bare = best_of(3, [&] { bare_kernel_walk(with_root); });
        // Queue and backend are new in each run and are released at the end of the body, so the
        // time includes their teardown.
        Timing install = best_of(3, [&] {
            auto queue = std::make_shared<EventQueue>(4096, 4'194'304);
            auto backend = InotifyBackend::create(std::vector<WatchRoot>{{root, true}},
                                                  std::make_shared<QueueHandle>(queue, 0));
            if (!backend) {
                die(backend.error().report());
            }
            watched = backend->watch_count();
        });
        if (round == 1) {
            report("install watches (walk, identity checks, tables, mount table)", install);
            report("bare kernel calls (lstat, inotify_add_watch, lstat, open, getdents64)", bare);
        }
    }
    fmt::print("watched directories: {}\n", watched);
}

void measure_latency(const std::string& root, const std::vector<std::string>& dirs, int rounds) {
    auto created = zev::notify::Notifier::create({4096, 4'194'304});
    if (!created) {
        die(created.error().report());
    }
    zev::notify::Notifier& notifier = *created;
    // The callback adds to the count under the mutex, and the measuring loop compares it with the
    // last value it saw. A count, unlike a flag, can't lose a wake that arrives between a drain
    // and the next wait.
    struct Wake {
        std::mutex mutex;
        std::condition_variable cv;
        std::uint64_t count = 0;
    };
    // Shared with the callback because the notifier, declared earlier, is destroyed after this
    // local pointer. A plain local would be gone while the callback could still be called.
    auto wake = std::make_shared<Wake>();
    notifier.queue()->set_wake([wake] {
        std::lock_guard lock(wake->mutex);
        ++wake->count;
        wake->cv.notify_one();
    });
    auto start = Clock::now();
    if (auto watched = notifier.watch(std::vector<WatchRoot>{{root, true}}); !watched) {
        die(watched.error().report());
    }
    fmt::print("worker start with watches: {:.3f} s\n", seconds_since(start));
    // Empties the queue of whatever the start produced, so the first round begins without old
    // events.
    notifier.queue()->drain();

    std::vector<double> latencies;
    for (int round = 0; round < rounds; ++round) {
        // The multiplier scatters the rounds over the tree: with 9,999 directories, rounds 0, 1
        // and 2 use indexes 0, 7919 and 5839. The round number in the file name makes each path
        // unique, so an event can be matched to its round.
        std::string file =
            zev::path::join(dirs[static_cast<std::size_t>(round * 7919) % dirs.size()],
                            fmt::format("bench-{}", round));
        // The count must be read before the write. Read afterwards, it could already include the
        // wake for this file, and the wait might then block forever.
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(wake->mutex);
            seen = wake->count;
        }
        auto begin = Clock::now();
        write_file(file);
        // A wake may belong to another event, such as a late one for the previous round's file, so
        // the loop goes on until this file's path turns up. `seen` is updated before draining, so
        // a wake during the drain ends the next wait immediately.
        for (bool found = false; !found;) {
            {
                std::unique_lock lock(wake->mutex);
                wake->cv.wait(lock, [&] { return wake->count != seen; });
                seen = wake->count;
            }
            for (bool more = true; more && !found;) {
                auto drain = notifier.queue()->drain();
                more = drain.more_pending;
                for (const auto& event : drain.events) {
                    // Paths are compared as text, so the root given to the watch and the one in
                    // `file` must be spelled the same.
                    found = found || event.paths[0] == file;
                }
            }
        }
        latencies.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    std::sort(latencies.begin(), latencies.end());
    // Picks the element at the rounded-down position, without interpolation. With 1000 rounds the
    // median is index 499 and p99 is index 989. There must be at least one latency, which main
    // ensures by rejecting rounds <= 0.
    auto at = [&](double q) {
        return latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))];
    };
    fmt::print("write to drained event over {} rounds: median {:.1f} us, p90 {:.1f} us, "
               "p99 {:.1f} us, max {:.1f} us\n",
               rounds, at(0.5), at(0.9), at(0.99), latencies.back());
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--walk") {
        auto root = zev::path::realpath(argv[2]);
        if (!root) {
            die(root.error().report());
        }
        // Listing happens outside the timed part, and it also brings the directories into the
        // cache before the first run.
        std::vector<std::string> tree = list_tree(*root);
        Timing bare = best_of(5, [&] { bare_kernel_walk(tree); });
        fmt::print("{:.6f} {}\n", bare.wall, tree.size());
        return 0;
    }
    std::size_t dirs = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10'000;
    std::size_t files = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100'000;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 1000;
    if (dirs == 0 || rounds <= 0) {
        die("usage: notify_bench [directories>0] [files] [rounds>0]");
    }

    auto temp = zev::tempfile::TempDir::create("", "zev-notify-bench-");
    if (!temp) {
        die(temp.error().report());
    }
    auto root = zev::path::realpath(temp->path());
    if (!root) {
        die(root.error().report());
    }
    auto start = Clock::now();
    // The root counts as one of the requested directories, so one fewer is generated and the
    // printed total adds it back.
    std::vector<std::string> tree = generate_tree(*root, dirs - 1, files);
    fmt::print("generated {} directories and {} files in {:.2f} s\n", tree.size() + 1, files,
               seconds_since(start));

    // Runs first because measure_latency adds a file per round, which would lengthen the directory
    // listings measured here.
    measure_install(*root, tree);
    measure_latency(*root, tree, rounds);
    return 0;
}
