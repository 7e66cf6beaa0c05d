// Query round trips against a server started in this process on a generated
// tree, measured from the client side, and the change log's memory per entry.
//
//   server_bench [files] [directories]   (default 5,000 files in 20 directories)

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ipc/client.hpp"
#include "server/change_log.hpp"
#include "server/server.hpp"
#include "support/files.hpp"
#include "tempfile/temp_dir.hpp"

namespace {

using namespace zev;

using zev::bench::die;

// One decoded answer. A reply consisting of "/" sets `slash` and also counts as one path, so
// callers test `slash` before they trust `paths`.
struct Reply {
    std::string token;
    std::size_t paths = 0;
    bool slash = false;
};

// Splits the body at its NULs: the token comes first, then the paths, each ending in a NUL of its
// own. For "tok\0a\0b\0" (8 bytes) `end` is 3 and `at` goes 4, 6, 8, which leaves two paths. A
// body with nothing after the token's NUL counts none.
Reply query(const std::string& endpoint, const std::string& token) {
    auto body = ipc::ipc_exchange(endpoint, ipc::IpcRequest::query(token));
    if (!body) {
        die(body.error().report());
    }
    Reply reply;
    std::size_t end = body->find('\0');
    reply.token = body->substr(0, end);
    for (std::size_t at = end + 1; at < body->size(); at = body->find('\0', at) + 1) {
        ++reply.paths;
    }
    // The explicit length keeps the NUL in the literal, so only the whole entry "/" matches and a
    // path such as "/x" does not.
    reply.slash = body->compare(end + 1, 2, std::string("/\0", 2)) == 0;
    return reply;
}

struct Stats {
    double p50_us;
    double p99_us;
    double mean_us;
};

// Times each round on its own and sorts the samples for the percentiles. `rounds` must be at least
// 1, since the index and the mean both use the sample count.
template <class F> Stats time_rounds(int rounds, F&& round) {
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(rounds));
    for (int i = 0; i < rounds; ++i) {
        auto start = utils::Clock::now();
        round();
        samples.push_back(
            std::chrono::duration<double, std::micro>(utils::Clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (double s : samples) {
        sum += s;
    }
    // Picks by rank without interpolation: of 2,000 sorted samples p50 is index 1,000 and p99
    // index 1,980.
    auto at = [&](double q) {
        return samples[std::min(samples.size() - 1,
                                static_cast<std::size_t>(q * static_cast<double>(samples.size())))];
    };
    return {at(0.50), at(0.99), sum / static_cast<double>(samples.size())};
}

void write_file(const std::string& path) {
    // The temporary stream closes at the end of this statement, so the write is done before the
    // caller sends its next query.
    std::ofstream(path, std::ios::trunc) << "x";
}

// Compares the heap in use before and after filling a log. The log itself is on the heap too, so
// its own size is part of the figure. The number `i` in every name keeps the paths distinct.
double log_bytes_per_entry(std::size_t entries) {
    std::size_t before = mallinfo2().uordblks;
    auto* log = new server::ChangeLog(std::string(32, '0'));
    log->reset();
    auto now = utils::Clock::now();
    for (std::size_t i = 0; i < entries; ++i) {
        log->record("dir" + std::to_string(i % 50) + "/file" + std::to_string(i), now);
    }
    std::size_t after = mallinfo2().uordblks;
    double per_entry = static_cast<double>(after - before) / static_cast<double>(entries);
    std::printf("change log: %zu entries, %.1f heap bytes per entry (accounted cost %.1f)\n",
                entries, per_entry,
                static_cast<double>(log->bytes_used()) / static_cast<double>(entries));
    // Freed only after both heap readings and `bytes_used` are taken.
    delete log;
    return per_entry;
}

} // namespace

int main(int argc, char** argv) {
    int files = argc > 1 ? std::atoi(argv[1]) : 5000;
    int dirs = argc > 2 ? std::atoi(argv[2]) : 20;
    // Guarantees a positive divisor and at least one file in each directory, so "d0/f0" exists for
    // the write rounds. Text that `atoi` cannot read gives 0 and is refused here when it stands
    // for the directories.
    if (files < dirs || dirs <= 0) {
        die("usage: server_bench [files] [directories], at least one file per directory");
    }
    auto dir = tempfile::TempDir::create("", "zev-bench-fsmonitor-");
    if (!dir) {
        die(dir.error().report());
    }
    std::string worktree = dir->path() + "/work";
    // Git creates the worktree directory here. The `mkdir` calls below make one level only, so
    // this has to come first.
    if (std::system(("git init -q '" + worktree + "' >/dev/null 2>&1").c_str()) != 0) {
        die("git init failed");
    }
    for (int d = 0; d < dirs; ++d) {
        std::string sub = worktree + "/d" + std::to_string(d);
        ::mkdir(sub.c_str(), 0755);
        for (int f = 0; f < files / dirs; ++f) {
            write_file(sub + "/f" + std::to_string(f));
        }
    }
    std::string git_dir = worktree + "/.git";
    std::string endpoint = git_dir + "/fsmonitor--daemon.ipc";
    // Started once the tree is complete, so that the quiet rounds are not measured against the
    // creation of its files.
    auto handle = server::start_server(
        {worktree, git_dir, git_dir, endpoint, false, false, std::nullopt}, {});
    if (!handle) {
        die(handle.error().report());
    }
    // The division drops a remainder, so this prints the files really made: 5,010 files in 20
    // directories give 250 each, 5,000 in all.
    std::printf("tree: %d files in %d directories\n", files / dirs * dirs, dirs);

    std::string token = query(endpoint, "").token;
    query(endpoint, token);
    Stats quiet = time_rounds(2000, [&] {
        Reply reply = query(endpoint, token);
        if (reply.slash || reply.paths != 0) {
            die("quiet tree answered with changes");
        }
        // Every round asks from the token of the reply before it, so a change is reported to one
        // round and not again to the next.
        token = reply.token;
    });
    std::printf("quiet query round trip: p50 %.1f us, p99 %.1f us, mean %.1f us (2000 rounds)\n",
                quiet.p50_us, quiet.p99_us, quiet.mean_us);

    // Touching 5,000 existing files: one event each, logged in its plain and
    // directory form, so 10,000 entries (and distinct paths) in the log.
    std::string before = token;
    int touched = 0;
    for (int d = 0; d < dirs && touched < 5000; ++d) {
        for (int f = 0; f < files / dirs && touched < 5000; ++f, ++touched) {
            std::string path = worktree + "/d" + std::to_string(d) + "/f" + std::to_string(f);
            // Null times set both timestamps to now, which changes the metadata and leaves the
            // content alone.
            if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0) {
                die("touching " + path);
            }
            // `touched` counts from 0 here, so 499 is the 500th file; 5,000 touches make ten such
            // queries.
            if (touched % 500 == 499) {
                token = query(endpoint, token).token; // keeps the queue drained
            }
        }
    }
    // `before` dates from ahead of the first touch, so this reply has to carry all the touched
    // files.
    Reply full = query(endpoint, before);
    if (full.slash) {
        die("the log lost its history while filling (queue or log limits)");
    }
    // Repeats the same old token on purpose: each round then builds the same large reply, and a
    // different path count means that something else changed the tree.
    Stats loaded = time_rounds(200, [&] {
        if (query(endpoint, before).paths != full.paths) {
            die("the reply changed");
        }
    });
    std::printf("query with %zu changed paths in the reply: p50 %.1f us, p99 %.1f us, "
                "mean %.1f us (200 rounds)\n",
                full.paths, loaded.p50_us, loaded.p99_us, loaded.mean_us);

    // Goes on from the newest token, not from `before`, to keep the replies small. If the touches
    // did not end on a multiple of 500, the first reply also carries those made since that token.
    Stats write_then_query = time_rounds(1000, [&] {
        write_file(worktree + "/d0/f0");
        Reply reply = query(endpoint, token);
        if (reply.slash || reply.paths == 0) {
            die("a write went unseen");
        }
        token = reply.token;
    });
    std::printf("write + query round trip: p50 %.1f us, p99 %.1f us, mean %.1f us (1000 rounds)\n",
                write_then_query.p50_us, write_then_query.p99_us, write_then_query.mean_us);

    // The log's memory is read from heap counters of the whole process, so the server is shut down
    // first.
    std::move(*handle).shutdown();
    log_bytes_per_entry(16384);
    return 0;
}
