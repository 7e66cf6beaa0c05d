// The opening of one existing repository inside one process, as the command
// line does it on every call: discovery, the whole opening and the object
// store handle. bench/e2e/open.sh runs it on its generated repository.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "odb/handle/store_handle.hpp"
#include "repository/thread_safe_repository.hpp"
#include "support/files.hpp"
#include "support/measure.hpp"

namespace {

using zev::bench::die;

void report(const char* name, const zev::bench::Timing& timing) {
    std::printf("%-44s median %8.1f us, mean %8.1f us (%zu runs)\n", name, timing.median * 1e6,
                timing.mean * 1e6, timing.runs);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        die("usage: open_bench REPOSITORY [seconds per measurement]");
    }
    const std::string repository = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
    if (seconds <= 0) {
        die("the seconds must be positive");
    }
    using zev::repository::ThreadSafeRepository;
    report("discover and open", zev::bench::measure(seconds, [&] {
               auto opened = ThreadSafeRepository::discover(repository, {}, false);
               if (!opened) {
                   die(opened.error().report());
               }
           }));
    report("discover, open and the store handle", zev::bench::measure(seconds, [&] {
               auto opened = ThreadSafeRepository::discover(repository, {}, false);
               if (!opened) {
                   die(opened.error().report());
               }
               auto handle = zev::odb::StoreHandle::make(opened->objects, {});
               handle.drop();
           }));
}
