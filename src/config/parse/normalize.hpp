#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zev::config::parse {

// A decoded value: a view of the raw value when nothing needed decoding,
// otherwise new bytes.
class Normalized {
  public:
    explicit Normalized(std::string_view borrowed) : borrowed_(borrowed) {}
    explicit Normalized(std::string owned) : owned_(std::move(owned)) {}

    bool is_borrowed() const { return !owned_.has_value(); }
    std::string_view bytes() const { return owned_ ? std::string_view(*owned_) : borrowed_; }
    std::string into_owned() && { return owned_ ? std::move(*owned_) : std::string(borrowed_); }

  private:
    std::string_view borrowed_;
    std::optional<std::string> owned_;
};

// Decodes a raw value: quotes removed, escapes ("\\", "\"", "\b", "\n",
// "\t") replaced, and white space outside quotes read as Git reads it
// (leading and trailing dropped, each other byte of it a space).
Normalized normalize(std::string_view raw);

// Decodes a value continued over several lines, given its parts. White
// space before a line continuation is kept, as git keeps it.
std::string normalize_continued(std::span<const std::string_view> parts);

} // namespace zev::config::parse
