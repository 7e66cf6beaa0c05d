#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace zev::config {

// A valid key name: an ASCII letter, then ASCII letters, digits and '-'.
class ValueName {
  public:
    static Result<ValueName> try_from(std::string_view bytes,
                                      std::source_location loc = std::source_location::current());

    std::string_view text() const { return name_; }

  private:
    explicit ValueName(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

} // namespace zev::config
