#include "ref/packed_range.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "ref/packed_buffer.hpp"
#include "ref/packed_decode.hpp"
#include "ref/packed_search.hpp"
#include "utils/fd.hpp"

namespace zev::ref {

namespace {

constexpr std::size_t kPage = 4096;
// What a search may read before it gives up for the whole read: a few dozen
// pages serve any ordinary file, however large; only lines of many kilobytes
// need more.
constexpr std::size_t kPageBudget = 256;

// Reads at most `length` bytes at `offset`; none on failure.
std::optional<std::string> read_at(int fd, std::uint64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t filled = 0;
    while (filled < length) {
        ssize_t got = ::pread(fd, bytes.data() + filled, length - filled,
                              static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

// The records area of a sorted file seen through positioned reads of whole
// pages, as the binary search reads it. Any failure, or a search that needs
// more than its budget of pages, marks it failed; its answers are then
// meaningless and the caller reads the whole file instead.
class FileRecords {
  public:
    FileRecords(int fd, std::uint64_t file_size, std::uint64_t offset, std::size_t digits)
        : fd_(fd), file_size_(file_size), offset_(offset), digits_(digits) {}

    bool failed() const { return failed_; }
    std::size_t size() const { return static_cast<std::size_t>(file_size_ - offset_); }

    std::size_t record_start_before(std::size_t position) {
        return packed_record_start(*this, position);
    }

    std::optional<std::string_view> name_at(std::size_t start) {
        // The bytes a light parse looks at, which, like the search over a
        // buffer, may run past the line of the record: the digits and the
        // blank, then up to the first CR or LF and the byte after a CR.
        line_.clear();
        std::uint64_t at = offset_ + start;
        while (at < file_size_ && !enough_for_name()) {
            const std::string* bytes = page(at / kPage);
            if (bytes == nullptr) {
                return std::nullopt;
            }
            std::string_view rest = std::string_view(*bytes).substr(at % kPage);
            line_.append(rest);
            at += rest.size();
        }
        return packed_record_name(line_, digits_);
    }

    char byte(std::size_t position) {
        std::uint64_t at = offset_ + position;
        const std::string* bytes = page(at / kPage);
        if (bytes == nullptr || at % kPage >= bytes->size()) {
            failed_ = true;
            return '\0';
        }
        return (*bytes)[at % kPage];
    }

    // The last LF at or before `position` of the records.
    std::optional<std::size_t> rfind_newline(std::size_t position) {
        std::uint64_t end = offset_ + position + 1;
        while (end > offset_) {
            std::uint64_t index = (end - 1) / kPage;
            const std::string* bytes = page(index);
            if (bytes == nullptr) {
                return std::nullopt;
            }
            std::uint64_t first = std::max(index * kPage, offset_);
            std::size_t from = static_cast<std::size_t>(first - index * kPage);
            std::size_t to = std::min(static_cast<std::size_t>(end - index * kPage), bytes->size());
            if (to > from) {
                const void* found = ::memrchr(bytes->data() + from, '\n', to - from);
                if (found != nullptr) {
                    auto in_page =
                        static_cast<std::size_t>(static_cast<const char*>(found) - bytes->data());
                    return static_cast<std::size_t>(index * kPage + in_page - offset_);
                }
            }
            end = first;
        }
        return std::nullopt;
    }

  private:
    const std::string* page(std::uint64_t index) {
        if (failed_) {
            return nullptr;
        }
        if (auto found = pages_.find(index); found != pages_.end()) {
            return &found->second;
        }
        if (pages_.size() >= kPageBudget) {
            failed_ = true;
            return nullptr;
        }
        std::uint64_t first = index * kPage;
        auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kPage, file_size_ - first));
        auto bytes = read_at(fd_, first, length);
        if (!bytes || bytes->size() != length) {
            // A short read: the file shrank under us.
            failed_ = true;
            return nullptr;
        }
        return &pages_.emplace(index, std::move(*bytes)).first->second;
    }

    bool enough_for_name() const {
        if (line_.size() <= digits_ + 1) {
            return false;
        }
        if (line_[digits_] != ' ') {
            return true;
        }
        std::size_t end = line_.find_first_of("\r\n", digits_ + 1);
        return end != std::string::npos && (line_[end] == '\n' || end + 1 < line_.size());
    }

    int fd_;
    std::uint64_t file_size_;
    std::uint64_t offset_;
    std::size_t digits_;
    std::unordered_map<std::uint64_t, std::string> pages_;
    std::string line_;
    bool failed_ = false;
};

// The bytes from `start` of the records (at file offset `first`) to the first
// record that parses and does not start with `prefix`, as an iteration under
// the prefix from `start` would stop there. Reads forward in growing chunks.
std::optional<std::string> read_to_range_end(int fd, std::uint64_t first, std::uint64_t file_size,
                                             hash::HashKind kind, std::string_view prefix) {
    std::string range;
    std::size_t chunk = kPage;
    bool at_end = first >= file_size;
    auto more = [&]() -> bool {
        std::uint64_t from = first + range.size();
        auto bytes = read_at(
            fd, from, static_cast<std::size_t>(std::min<std::uint64_t>(chunk, file_size - from)));
        if (!bytes) {
            return false;
        }
        range += *bytes;
        at_end = bytes->empty() || first + range.size() >= file_size;
        chunk = std::min<std::size_t>(chunk * 2, std::size_t{1} << 24);
        return true;
    };
    std::size_t line = 0;
    for (;;) {
        if (line == range.size()) {
            if (at_end) {
                return range;
            }
            if (!more()) {
                return std::nullopt;
            }
            continue;
        }
        // A record is judged by its line and, when one follows, its peeled
        // line; both must be here whole unless the file ends first.
        std::size_t line_end = range.find('\n', line);
        bool complete = line_end != std::string::npos;
        if (complete && range[line] != '^') {
            std::size_t next = line_end + 1;
            if (next == range.size()) {
                complete = at_end;
            } else if (range[next] == '^') {
                complete = range.find('\n', next) != std::string::npos;
            }
        }
        if (!complete && !at_end) {
            if (!more()) {
                return std::nullopt;
            }
            continue;
        }
        std::string_view cursor = std::string_view(range).substr(line);
        auto record = parse_packed_record(cursor, kind);
        if (record) {
            if (!record->name.starts_with(prefix)) {
                range.resize(line);
                return range;
            }
            line = range.size() - cursor.size();
        } else {
            line = line_end == std::string::npos ? range.size() : line_end + 1;
        }
    }
}

} // namespace

std::optional<PackedRange> read_packed_range(const std::string& path, hash::HashKind kind,
                                             std::string_view prefix) {
    utils::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        if (errno == ENOENT) {
            return PackedRange{};
        }
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) > kMaxPackedRefsBytes) {
        return std::nullopt;
    }
    const auto file_size = static_cast<std::uint64_t>(status.st_size);
    auto head =
        read_at(fd.get(), 0, static_cast<std::size_t>(std::min<std::uint64_t>(kPage, file_size)));
    if (!head || !head->starts_with('#')) {
        return std::nullopt;
    }
    std::string_view cursor = *head;
    auto sorted = parse_packed_header(cursor);
    if (!sorted || !*sorted) {
        return std::nullopt;
    }
    const std::uint64_t offset = head->size() - cursor.size();
    FileRecords records(fd.get(), file_size, offset, hash::hex_length(kind));
    PackedSearchResult start = search_packed_records(records, prefix);
    if (records.failed()) {
        return std::nullopt;
    }
    auto range = read_to_range_end(fd.get(), offset + start.position, file_size, kind, prefix);
    if (!range) {
        return std::nullopt;
    }
    return PackedRange{std::move(*range)};
}

} // namespace zev::ref
