#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/file/section_id.hpp"
#include "config/file/value_name.hpp"
#include "error/result.hpp"

namespace zev::config {

class File;

// A mutable view of one section of a `File`: new keys are appended as the
// events the parser would produce for the same text, their texts appended
// to the file's backing buffer. Valid while its `File` lives and does not
// move.
class SectionMut {
  public:
    SectionId id() const { return id_; }
    const std::optional<std::string>& indentation() const { return indentation_; }
    const std::optional<std::string>& space_before_separator() const { return before_eq_; }
    const std::optional<std::string>& space_after_separator() const { return after_eq_; }

    // Appends a key line; without a value the key reads as set without "="
    // (true as a boolean). A failure leaves the section unchanged.
    Result<void> push_with_comment(const ValueName& key, std::optional<std::string_view> value,
                                   std::optional<std::string_view> comment = std::nullopt);
    // The same after checking the key name.
    Result<void> push(std::string_view key, std::optional<std::string_view> value,
                      std::optional<std::string_view> comment = std::nullopt);

  private:
    friend class File;
    SectionMut(File& file, SectionId id, std::string newline)
        : file_(&file), id_(id), newline_(std::move(newline)) {}

    File* file_;
    SectionId id_;
    std::optional<std::string> indentation_;
    std::optional<std::string> before_eq_;
    std::optional<std::string> after_eq_;
    std::string newline_;
};

} // namespace zev::config
