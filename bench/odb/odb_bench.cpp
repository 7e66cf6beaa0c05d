// Object-store start-up costs that grow with the repository's layout.
//
//   odb_bench [seconds per measurement]
//
// - resolving alternates that form a graph: N objects directories, each
//   listing every later one (N = 200, 300, 500);
// - `Store::at` with its slot count from the disk on an objects directory
//   of 50,000 pack indexes (each with its pack), and the listing alone.

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "odb/alternate/resolve.hpp"
#include "odb/load_index/index_files.hpp"
#include "odb/store/store.hpp"
#include "support/files.hpp"
#include "support/measure.hpp"
#include "tempfile/temp_dir.hpp"

namespace {

using zev::bench::die;
using zev::bench::write_file;

namespace fs = std::filesystem;
using zev::bench::measure;
using zev::bench::Timing;

void report(const std::string& name, const Timing& timing) {
    std::printf("%-52s median %10.1f us, mean %10.1f us (%zu runs)\n", name.c_str(),
                timing.median * 1e6, timing.mean * 1e6, timing.runs);
}

// `count` objects directories d0 ... d<count-1>; each lists all later ones.
std::string alternates_graph(const fs::path& root, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        fs::create_directories(root / fmt::format("d{}", i) / "info");
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::string text;
        for (std::size_t j = i + 1; j < count; ++j) {
            text += (root / fmt::format("d{}", j)).string() + "\n";
        }
        write_file(root / fmt::format("d{}", i) / "info" / "alternates", text);
    }
    return (root / "d0").string();
}

// An objects directory with `count` pack indexes and their packs.
std::string many_packs(const fs::path& root, std::size_t count) {
    fs::path pack = root / "objects" / "pack";
    fs::create_directories(pack);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = fmt::format("pack-{:040x}", i);
        write_file(pack / (name + ".idx"), "");
        write_file(pack / (name + ".pack"), "");
    }
    return (root / "objects").string();
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    if (seconds <= 0) {
        die("the seconds must be positive");
    }
    auto dir = zev::tempfile::TempDir::create("", "zev-odb-bench-");
    if (!dir) {
        die(dir.error().report());
    }
    const fs::path root = dir->path();

    for (std::size_t count : {200, 300, 500}) {
        std::string first = alternates_graph(root / fmt::format("graph{}", count), count);
        report(fmt::format("alternates graph of {} directories", count), measure(seconds, [&] {
                   auto dirs = zev::odb::alternate::resolve(first, "/");
                   if (!dirs || dirs->size() != count - 1) {
                       die(dirs ? "wrong number of alternates" : dirs.error().report());
                   }
               }));
    }

    const std::string objects = many_packs(root / "packs", 50000);
    report("listing 50,000 pack indexes", measure(seconds, [&] {
               auto files =
                   zev::odb::load_index::collect_index_files({objects}, std::nullopt, std::nullopt);
               if (!files || files->size() != 50000) {
                   die(files ? "wrong number of index files" : files.error().report());
               }
           }));
    report("Store::at, slots from 50,000 pack indexes", measure(seconds, [&] {
               zev::odb::StoreOptions options;
               options.slots = zev::odb::SlotCount::for_trust(true);
               options.current_dir = "/";
               auto store =
                   zev::odb::Store::at(objects, zev::hash::HashKind::Sha1, {}, std::move(options));
               if (!store) {
                   die("Store::at failed");
               }
           }));
}
