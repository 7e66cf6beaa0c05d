#pragma once

#include <string_view>

#include "error/result.hpp"

namespace zev::path {

// Bytes that name something below a directory and are safe to join onto it:
// not absolute, and no component reaches outside, names the Git directory
// or means something special to Windows. Views the caller's bytes.
class RelativePath {
  public:
    static Result<RelativePath> try_from(std::string_view bytes);

    std::string_view bytes() const { return bytes_; }

  private:
    explicit RelativePath(std::string_view bytes) : bytes_(bytes) {}

    std::string_view bytes_;
};

} // namespace zev::path
