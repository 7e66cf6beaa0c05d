#pragma once

#include <memory>
#include <string>

#include "error/error_object.hpp"

namespace zev::error::testing {

// An error with an owned chain of sources, for shaping chains in tests.
class ChainedError final : public ErrorObject {
  public:
    explicit ChainedError(std::string text, std::unique_ptr<ErrorObject> next = nullptr)
        : text_(std::move(text)), next_(std::move(next)) {}
    void display(Formatter& f) const override { f.write(text_); }
    const ErrorObject* source() const override { return next_.get(); }

  private:
    std::string text_;
    std::unique_ptr<ErrorObject> next_;
};

// An own error type that declares its class through a static marker.
class ValidatedError final : public ErrorObject {
  public:
    void display(Formatter& f) const override { f.write("bad name"); }
    const ErrorObject* source() const override;
};

} // namespace zev::error::testing
