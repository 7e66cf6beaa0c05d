#pragma once

#include <string>

#include "error/formatter.hpp"

namespace zev::error {

// The one interface every error type of the system implements. Concrete
// types are recognised with dynamic_cast.
class ErrorObject {
  public:
    ErrorObject() = default;
    ErrorObject(const ErrorObject&) = default;
    ErrorObject(ErrorObject&&) = default;
    ErrorObject& operator=(const ErrorObject&) = default;
    ErrorObject& operator=(ErrorObject&&) = default;
    virtual ~ErrorObject() = default;

    // Structural form; defaults to the display text.
    virtual void debug(Formatter& f) const { display(f); }
    // Human-readable one-line form.
    virtual void display(Formatter& f) const = 0;
    // The lower error this one wraps; the custom payload for an I/O error.
    virtual const ErrorObject* source() const { return nullptr; }
};

std::string display_string(const ErrorObject& error, bool alternate = false);
std::string debug_string(const ErrorObject& error, bool alternate = false);

// An error that is only a text: payloads of I/O errors and the like.
class TextError final : public ErrorObject {
  public:
    explicit TextError(std::string text) : text_(std::move(text)) {}
    void display(Formatter& f) const override { f.write(text_); }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// What a growable collection reports when it cannot reserve memory.
class ReserveError final : public ErrorObject {
  public:
    void display(Formatter& f) const override { f.write("memory allocation failed"); }
};

} // namespace zev::error
