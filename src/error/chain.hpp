#pragma once

#include <deque>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "error/error_class.hpp"

namespace zev::error {

// One position of a chain walk: an entry of some `Error`, or a plain error
// object reached from a walk over an arbitrary object.
struct WalkItem {
    const ChainNode* node = nullptr;
    const ErrorObject* plain = nullptr;
    std::optional<std::source_location> plain_location;

    const ErrorObject& error() const { return node ? node->resolve() : *plain; }
    std::optional<std::source_location> location() const {
        return node ? node->entry_location() : plain_location;
    }
};

// Breadth-first walk over every entry of an `Error`, with nested `Error`s
// expanded after what was already queued.
class ChainIter {
  public:
    explicit ChainIter(const Error& error);
    explicit ChainIter(const ErrorObject& error);

    std::optional<WalkItem> next();

  private:
    void advance(const WalkItem& item);

    std::optional<WalkItem> pending_;
    std::optional<WalkItem> current_;
    std::deque<WalkItem> queue_;
};

// An `Error`, or an `Error` whose first entry is one, holding a class marker.
bool is_class_marker(const ErrorObject& error);
// Whether a report would show anything for this object.
bool has_reportable_error(const ErrorObject& error);

// The texts of the entries that a report shows, in walk order, each with
// its location when it has one: class markers and nested `Error`s show
// nothing (the walk visits a nested chain's own entries), and an I/O error
// that carries a payload shows only its kind, "I/O error (InvalidData)",
// since the payload follows as an entry of its own. Every error reached is
// shown once. Never empty: a chain of markers alone shows its display text.
std::vector<std::string> report_entries(const ErrorObject& error);

// The classes along a chain, including those implied by I/O error kinds.
class ClassIter {
  public:
    explicit ClassIter(const Error& error) : walk_(error) {}
    std::optional<ErrorClass> next();

  private:
    ChainIter walk_;
};

} // namespace zev::error
