/*
 * Answers whether any name in a sorted packed-refs file starts with a prefix, by a binary search
 * over byte offsets with small positioned reads. packed_refs_may_hold() first settles the cases it
 * cannot search, then asks Probe for the record following each middle offset. Probe returns none
 * whenever a line cannot be judged, and that ends the search with true.
 */
#include "ref/packed_probe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "ref/packed_decode.hpp"
#include "utils/fd.hpp"

namespace zev::ref {

namespace {

// Long enough for any record line: an object id, a blank and a name.
constexpr std::size_t kWindow = 4096;

// Borrows the descriptor, which must stay open while the probe is used, and takes the file size as
// given at construction.
class Probe {
  public:
    Probe(int fd, off_t size) : fd_(fd), size_(size) {}

    // The bytes at `offset`, at most `kWindow`; none when reading fails.
    std::optional<std::string> window(off_t offset) const {
        // The result is shorter than the window near the end of the file and empty beyond it.
        std::string bytes(kWindow, '\0');
        ssize_t got = 0;
        do {
            got = ::pread(fd_, bytes.data(), bytes.size(), offset);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            return std::nullopt;
        }
        bytes.resize(static_cast<std::size_t>(got));
        return bytes;
    }

    // The name of the first record line that starts at or after `offset`
    // (`first` is the start of the records); "" past the end, none on doubt.
    std::optional<std::string> name_at_or_after(off_t offset, off_t first) const {
        off_t start = offset;
        if (offset > first) {
            // Looking from one byte earlier lets an offset that already starts a line count: its
            // LF is found at 0 and `start` stays `offset`. For offset 100 with the next LF at 103,
            // the window begins at 99, `end` is 4 and `start` is 104.
            auto before = window(offset - 1);
            if (!before) {
                return std::nullopt;
            }
            auto end = before->find('\n');
            if (end == std::string::npos) {
                return std::nullopt;
            }
            start = offset + static_cast<off_t>(end);
        }
        for (;;) {
            if (start >= size_) {
                return std::string();
            }
            auto line = window(start);
            if (!line) {
                return std::nullopt;
            }
            auto end = line->find('\n');
            if (end == std::string::npos) {
                // No LF while the file goes on means the line is longer than the window; at the
                // end of the file the last line is accepted without one.
                if (start + static_cast<off_t>(line->size()) < size_) {
                    return std::nullopt;
                }
                end = line->size();
            }
            std::string_view record(line->data(), end);
            if (!record.starts_with('^')) {
                auto blank = record.find(' ');
                if (blank == std::string_view::npos) {
                    return std::nullopt;
                }
                return std::string(record.substr(blank + 1));
            }
            start += static_cast<off_t>(end) + 1;
        }
    }

  private:
    int fd_;
    off_t size_;
};

} // namespace

bool packed_refs_may_hold(const std::string& path, std::string_view prefix) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the regular-file check
    // below then turns it away.
    utils::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        return errno != ENOENT;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return true;
    }
    Probe probe(fd.get(), status.st_size);
    auto head = probe.window(0);
    if (!head) {
        return true;
    }
    std::string_view cursor = *head;
    if (!cursor.starts_with('#')) {
        return true;
    }
    auto sorted = parse_packed_header(cursor);
    if (!sorted || !*sorted) {
        return true;
    }
    // The parsed header has moved the cursor, so the difference in sizes is the header's length.
    const off_t first = static_cast<off_t>(head->size() - cursor.size());
    // The smallest offset whose next record sorts at or after the prefix.
    off_t low = first;
    off_t high = status.st_size;
    while (low < high) {
        off_t middle = low + (high - low) / 2;
        auto name = probe.name_at_or_after(middle, first);
        if (!name) {
            return true;
        }
        // The empty name stands for the end of the file and counts as beyond the prefix, which
        // pulls `high` back towards the last records.
        if (name->empty() || *name >= prefix) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    // In sorted order the names under a prefix follow each other directly, so the first one not
    // below it decides. For "refs/tags/", finding "refs/tags/v1" gives true, while "refs/x" gives
    // false.
    auto found = probe.name_at_or_after(low, first);
    return !found || std::string_view(*found).starts_with(prefix);
}

} // namespace zev::ref
