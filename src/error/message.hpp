#pragma once

#include <map>
#include <optional>
#include <source_location>
#include <string>

#include "error/error_class.hpp"
#include "error/error_object.hpp"
#include "error/value.hpp"

namespace zev::error {

class Error;

// The common error payload: a text, an optional class and attributes kept
// in byte order of their keys.
class Message final : public ErrorObject {
  public:
    using Attributes = std::map<std::string, Value, std::less<>>;

    explicit Message(std::string text) : text_(std::move(text)) {}
    explicit Message(const char* text) : text_(text) {}

    // Inserts or replaces an attribute; chains.
    Message& with(std::string key, Value value) &;
    Message&& with(std::string key, Value value) &&;
    Message& with_class(ErrorClass error_class) &;
    Message&& with_class(ErrorClass error_class) &&;

    const std::string& text() const { return text_; }
    const std::optional<ErrorClass>& error_class() const { return class_; }
    const Attributes& attributes() const { return values_; }
    const Value* attribute(std::string_view key) const;

    // Class Validation, one frame at the caller's location, finished.
    Error into_validation_error(std::source_location location = std::source_location::current()) &&;

    void debug(Formatter& f) const override;
    void display(Formatter& f) const override;

  private:
    std::string text_;
    std::optional<ErrorClass> class_;
    Attributes values_;
};

} // namespace zev::error
