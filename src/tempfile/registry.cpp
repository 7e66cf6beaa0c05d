#include "tempfile/registry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "error/panic.hpp"
#include "error/result.hpp"
#include "error/value.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"
#include "utils/fd.hpp"
#include "utils/file_io.hpp"
#include "utils/random.hpp"

namespace zev::tempfile {

namespace {

constexpr std::size_t kShardCount = 16;

// Owns a registered file: releasing the record deletes the file.
class TempfileRecord {
  public:
    explicit TempfileRecord(std::string path) : path_(std::move(path)) {}
    TempfileRecord(TempfileRecord&& other) noexcept : path_(std::move(other.path_)) {
        other.path_.clear();
    }
    TempfileRecord& operator=(TempfileRecord&& other) noexcept;
    TempfileRecord(const TempfileRecord&) = delete;
    TempfileRecord& operator=(const TempfileRecord&) = delete;
    ~TempfileRecord();

    // The full path, its parent directory made absolute at creation.
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

TempfileRecord& TempfileRecord::operator=(TempfileRecord&& other) noexcept {
    if (this != &other) {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

TempfileRecord::~TempfileRecord() {
    if (!path_.empty()) {
        ::unlink(path_.c_str());
    }
}

// The process-wide map from id to record, sharded so that threads working on
// different files rarely meet on one lock.
class TempfileRegistry {
  public:
    static TempfileRegistry& instance() {
        // Never destroyed: records still here at exit are deliberately left alone.
        static TempfileRegistry* registry = new TempfileRegistry();
        return *registry;
    }

    TempfileId next_id() { return next_id_.fetch_add(1, std::memory_order_relaxed); }

    void insert(TempfileId id, TempfileRecord record) {
        bool inserted = false;
        {
            Shard& shard = shard_of(id);
            std::unique_lock lock(shard.mutex);
            inserted = shard.records.try_emplace(id, std::move(record)).second;
        }
        // On a conflict `record` was not moved from and deletes its file on unwinding.
        error::check_invariant(
            inserted, "there should never be conflicts or old values as ids are never reused.");
    }

    std::optional<TempfileRecord> remove(TempfileId id) {
        Shard& shard = shard_of(id);
        std::unique_lock lock(shard.mutex);
        auto node = shard.records.extract(id);
        if (node.empty()) {
            return std::nullopt;
        }
        return std::move(node.mapped());
    }

  private:
    struct Shard {
        std::shared_mutex mutex;
        std::unordered_map<TempfileId, TempfileRecord> records;
    };

    TempfileRegistry() {
        auto seed = utils::random_u64();
        // The key only spreads ids over shards; a clock reading is a fine stand-in.
        key_ = seed ? *seed
                    : static_cast<std::uint64_t>(
                          std::chrono::steady_clock::now().time_since_epoch().count());
    }

    Shard& shard_of(TempfileId id) {
        return shards_[utils::WyRand(id ^ key_).next() % kShardCount];
    }

    std::atomic<TempfileId> next_id_{0};
    std::uint64_t key_ = 0;
    std::array<Shard, kShardCount> shards_;
};

error::IoError path_error(int code, const std::string& path) {
    std::string text = error::display_string(error::IoError::from_errno(code));
    text += " at path ";
    text += error::quoted_path(path);
    return error::IoError::with_text(error::io_error_kind_from_errno(code), std::move(text));
}

} // namespace

error::IoResult<TempfileId> create_marker(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(error::IoError::with_text(error::IoErrorKind::InvalidInput,
                                                         "path contains a NUL byte at path " +
                                                             error::quoted_path(path)));
    }
    auto name = path::last_component(path);
    auto parent = path::parent(path);
    error::check_invariant(name.has_value() && parent.has_value(), "parent directory is present");

    // Absolute at creation, so that removal does not depend on the current
    // directory of the moment.
    std::string full;
    if (path::is_absolute(*parent)) {
        full.assign(*parent);
    } else {
        auto cwd = utils::current_dir();
        if (!cwd) {
            return take_error(cwd);
        }
        full = path::join(*cwd, *parent);
    }
    path::push(full, name->text);

    utils::OwnedFd fd(::open(full.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) {
        return std::unexpected(path_error(errno, full));
    }
    fd.reset();
    // Owned from here on, so that a failed registration takes the file with it.
    TempfileRecord record(std::move(full));

    TempfileRegistry& registry = TempfileRegistry::instance();
    TempfileId id = registry.next_id();
    registry.insert(id, std::move(record));
    return id;
}

void remove_tempfile(TempfileId id) {
    // The record deletes its file when it goes, after the shard's lock is released.
    std::optional<TempfileRecord> record = TempfileRegistry::instance().remove(id);
}

} // namespace zev::tempfile
