// Reference store costs on a large repository: 10,000 loose and 100,000
// packed references.
//
//   ref_bench [seconds per measurement]
//
// - find(HEAD) with a new store, as every hook process does it, and with a
//   store that already holds its packed-refs snapshot;
// - iterating every reference under "refs/";
// - opening a packed-refs file of about 10 MB (sorted, and unsorted).

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ref/packed_buffer.hpp"
#include "ref/store.hpp"
#include "support/files.hpp"
#include "support/measure.hpp"
#include "tempfile/temp_dir.hpp"

namespace {

using zev::bench::die;
using zev::bench::write_file;

using zev::bench::measure;
using zev::bench::Timing;
using zev::hash::HashKind;
using namespace zev::ref;

// Gives each number a repeatable 40-digit id, padded with zeros on the left. The added 1 keeps n =
// 0 from giving an id of zeros only; id_for(1) ends in 9e3779b2.
std::string id_for(std::size_t n) {
    return fmt::format("{:040x}", n * 2654435761u + 1);
}

// Sorted packed-refs text: branches, and annotated tags with peeled lines,
// padded names until about `target` bytes when asked.
std::string packed_refs(std::size_t count, std::size_t name_padding) {
    std::vector<std::string> names;
    names.reserve(count);
    std::string pad(name_padding, 'x');
    for (std::size_t i = 0; i < count; ++i) {
        // Every fourth name is a tag, so 100,000 names give 25,000 tags and 75,000 branches. As
        // 500 is a multiple of 4, the branches fall into 375 teams of 200 each.
        names.push_back(i % 4 == 0
                            ? fmt::format("refs/tags/v{:06}{}", i, pad)
                            : fmt::format("refs/heads/team{:03}/{}topic{:06}", i % 500, pad, i));
    }
    // The header promises "sorted", and a reader may rely on that for a binary search, so the
    // names must be in byte order before any record is written.
    std::ranges::sort(names);
    std::string text = "# pack-refs with: peeled fully-peeled sorted \n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Ids follow the position after sorting, not the number in the name.
        text += id_for(i) + " " + names[i] + "\n";
        if (names[i].starts_with("refs/tags/")) {
            // A peeled line applies to the record directly above it, so it must follow its tag at
            // once. The offset of 7 gives it an id other than the tag's own.
            text += "^" + id_for(i + 7) + "\n";
        }
    }
    return text;
}

// The same records in reverse order without the "sorted" word.
std::string unsorted(const std::string& sorted) {
    // Splits the text into records, a reference line together with its peeled line if it has one.
    // Reversing single lines instead would put a peeled line before its tag and attach it to the
    // wrong reference.
    std::vector<std::string> records;
    std::size_t start = sorted.find('\n') + 1;
    while (start < sorted.size()) {
        // The text must end with a newline, as that of packed_refs does: a failed find would wrap
        // to 0 and start over.
        std::size_t end = sorted.find('\n', start) + 1;
        // The bounds check comes first, because after the last record `end` equals the size of the
        // text.
        if (end < sorted.size() && sorted[end] == '^') {
            end = sorted.find('\n', end) + 1;
        }
        records.push_back(sorted.substr(start, end - start));
        start = end;
    }
    std::string text = "# pack-refs with: peeled\n";
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        text += *it;
    }
    return text;
}

void report(const char* what, const Timing& timing) {
    std::printf("%-44s median %10.1f us, mean %10.1f us (%zu runs)\n", what, timing.median * 1e6,
                timing.mean * 1e6, timing.runs);
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    if (seconds <= 0) {
        die("usage: ref_bench [seconds per measurement]");
    }
    auto dir = zev::tempfile::TempDir::create("", "zev-ref-bench-");
    if (!dir) {
        die(dir.error().report());
    }
    const std::filesystem::path git_dir = std::filesystem::path(dir->path()) / "repo.git";
    // The repository directory doesn't exist yet at this point, so write_file has to create the
    // parents of the path it is given. The loose references below depend on this as well.
    write_file(git_dir / "HEAD", "ref: refs/heads/main\n");
    std::filesystem::create_directories(git_dir / "objects");
    // Spreads the files evenly, 100 in each of 100 directories. The ids start at 1,000,000, far
    // beyond the positions used for packed references.
    for (std::size_t i = 0; i < 10000; ++i) {
        write_file(git_dir / fmt::format("refs/heads/loose{:02}/branch{:05}", i % 100, i),
                   id_for(i + 1000000) + "\n");
    }
    // HEAD points to this loose reference, and it is the one beyond the 10,000. No packed name
    // equals a loose one, so the store holds 110,001 distinct references.
    write_file(git_dir / "refs/heads/main", id_for(1) + "\n");
    const std::string packed = packed_refs(100000, 0);
    write_file(git_dir / "packed-refs", packed);
    std::printf("repository: 10,001 loose refs, 100,000 packed refs (%.1f MB packed-refs)\n",
                static_cast<double>(packed.size()) / 1e6);

    // The store is built inside the body, so each run pays for its construction and for anything
    // it loads on the way.
    report("find(HEAD), new store", measure(seconds, [&] {
               RefStore store(git_dir.string(), {});
               if (!store.find("HEAD")) {
                   die("find(HEAD) failed");
               }
           }));
    // Built once outside the body, so whatever the store keeps after the first find is available
    // to all later runs.
    RefStore warm(git_dir.string(), {});
    report("find(HEAD), store holding packed-refs", measure(seconds, [&] {
               if (!warm.find("HEAD")) {
                   die("find(HEAD) failed");
               }
           }));
    report("find(main) via packed fallback, new store", measure(seconds, [&] {
               RefStore store(git_dir.string(), {});
               // Number 1 isn't a multiple of 4, so packed_refs made it the branch
               // refs/heads/team001/topic000001. The short name leaves the refs/heads/ part to the
               // lookup, and as no loose file has this name, the answer must come from
               // packed-refs.
               if (!store.find("team001/topic000001")) {
                   die("find of a packed branch failed");
               }
           }));
    auto iterate = [&](const char* what, const char* prefix) {
        std::size_t seen = 0;
        report(what, measure(seconds, [&] {
                   RefStore store(git_dir.string(), {});
                   auto iter = store.iter_prefixed(prefix);
                   if (!iter) {
                       die(iter.error().report());
                   }
                   // Reset in each run, so the printed number belongs to one iteration and not to
                   // all runs together.
                   seen = 0;
                   // An empty item ends the loop, while an item holding an error goes to die, so a
                   // broken reference can't pass for the end.
                   while (auto item = iter->next()) {
                       if (!*item) {
                           die((*item).error().report());
                       }
                       ++seen;
                   }
               }));
        std::printf("  (%zu references per iteration)\n", seen);
    };
    // The tree holds 110,001 names under the first prefix, 10,000 under the second and 25,000
    // under the third, which is what the printed counts can be checked against.
    iterate("iterate refs/ (loose and packed), new store", "refs/");
    iterate("iterate the loose refs only", "refs/heads/loose");
    iterate("iterate packed tags only", "refs/tags/");

    // About 10 MB: longer names.
    const std::string big = packed_refs(100000, 28);
    // Both files lie beside repo.git, not in it, so they don't touch the repository measured
    // above. The 28 extra characters per name add 2.8 MB to about 7.9 MB, giving roughly 10.7 MB.
    const std::filesystem::path big_sorted = std::filesystem::path(dir->path()) / "sorted";
    const std::filesystem::path big_unsorted = std::filesystem::path(dir->path()) / "unsorted";
    write_file(big_sorted, big);
    write_file(big_unsorted, unsorted(big));
    std::printf("packed-refs of %.1f MB:\n", static_cast<double>(big.size()) / 1e6);
    report("open sorted packed-refs (read whole)", measure(seconds, [&] {
               auto buffer = PackedBuffer::open(big_sorted.string(), HashKind::Sha1);
               // Both levels are tested: the result may hold an error, and a successful result may
               // still hold no buffer. Either would make the time worthless.
               if (!buffer || !*buffer) {
                   die("open failed");
               }
           }));
    // Same records and nearly the same size as the sorted file, so the difference between the two
    // medians is mainly the cost of putting the records in order.
    report("open unsorted packed-refs (read, sort)", measure(seconds, [&] {
               auto buffer = PackedBuffer::open(big_unsorted.string(), HashKind::Sha1);
               if (!buffer || !*buffer) {
                   die("open failed");
               }
           }));
    return 0;
}
