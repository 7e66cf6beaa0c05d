#pragma once

#include <source_location>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "error/error_object.hpp"

namespace zev::odb::alternate {

// Alternates that lead back to a directory already on the way. Class
// Corruption.
class AlternatesError final : public error::ErrorObject {
  public:
    struct Cycle {
        // Real paths: the directory reached again first, then each directory
        // down to the one whose alternates file led back to it.
        std::vector<std::string> paths;
    };

    explicit AlternatesError(Cycle cycle) : cycle_(std::move(cycle)) {}

    const Cycle& cycle() const { return cycle_; }

    error::Error raise(std::source_location location = std::source_location::current()) &&;

    void debug(error::Formatter& f) const override;
    void display(error::Formatter& f) const override;
    const error::ErrorObject* source() const override;

  private:
    Cycle cycle_;
};

} // namespace zev::odb::alternate
