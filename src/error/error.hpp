#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <vector>

#include "error/error_class.hpp"
#include "error/error_object.hpp"
#include "error/io_error.hpp"

namespace zev::error {

class Error;

// One entry of an `Error`: a frame's error stepped `depth` times to its source.
class ChainNode final : public ErrorObject {
  public:
    bool is_root() const { return !not_root_; }
    std::size_t parent() const { return parent_; }
    std::size_t index() const { return index_; }
    std::uint32_t depth() const { return depth_; }
    std::uint32_t source_count() const { return source_count_; }
    std::uint32_t leading_markers() const { return leading_markers_; }
    const std::source_location& location() const { return location_; }
    // Every entry of the `Error` this one belongs to.
    std::span<const ChainNode> list() const { return {list_, list_size_}; }

    // The entry's own error object.
    const ErrorObject& resolve() const;
    // The location as reports print it: present for the frame's own error and
    // its leading class markers' first non-marker, absent for deeper sources.
    std::optional<std::source_location> entry_location() const;

    void debug(Formatter& f) const override;
    void display(Formatter& f) const override;
    const ErrorObject* source() const override;

  private:
    friend class Error;
    friend class Exn;

    bool not_root_ = false;
    std::size_t parent_ = 0;
    std::shared_ptr<ErrorObject> shared_;
    std::uint32_t depth_ = 0;
    std::uint32_t source_count_ = 0;
    std::uint32_t leading_markers_ = 0;
    std::source_location location_;
    // The list this entry belongs to; rebound whenever the list moves.
    const ChainNode* list_ = nullptr;
    std::size_t list_size_ = 0;
    std::size_t index_ = 0;
};

// A finished, immutable error: a non-empty chain of entries in breadth-first
// order. Itself an error object, so it can be nested under further context.
class Error final : public ErrorObject {
  public:
    Error(const Error& other);
    Error(Error&& other) noexcept;
    Error& operator=(const Error& other);
    Error& operator=(Error&& other) noexcept;
    ~Error() override = default;

    // A one-frame error holding an I/O error at the caller's location.
    static Error from_io_error(IoError error,
                               std::source_location location = std::source_location::current());

    std::span<const ChainNode> nodes() const { return nodes_; }
    const ChainNode& first() const { return nodes_.front(); }

    // Mode 0: the multi-line report with "Caused by:"; mode 1: the one-line chain.
    enum class ReportMode { MultiLine, OneLine };
    void write_report(Formatter& f, ReportMode mode) const;

    // The multi-line report with locations.
    std::string report() const;
    // The one-line chain, "outer: inner: innermost".
    std::string one_line() const;
    // The first reportable entry with its location.
    std::string to_string() const;

    bool has_class(ErrorClass error_class) const;

    // An I/O error whose custom payload is this error.
    IoError into_io_error(IoErrorKind kind) &&;
    // The same, with the kind of the first I/O error in the chain (else Other).
    IoError into_io_error_inferring_kind() &&;

    void debug(Formatter& f) const override;
    void display(Formatter& f) const override;
    const ErrorObject* source() const override;

  private:
    friend class Exn;
    explicit Error(std::vector<ChainNode> nodes);
    void relink();

    std::vector<ChainNode> nodes_;
};

// Walks from `error` through its sources (an I/O error's payload included).
const ErrorObject* next_source(const ErrorObject& error);

} // namespace zev::error
