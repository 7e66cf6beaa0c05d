#pragma once

#include <string>

#include "error/error_object.hpp"

namespace zev::ref {

// A partial name that no candidate resolved. Its class is NotFound.
class NotFound final : public error::ErrorObject {
  public:
    explicit NotFound(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }

    void debug(error::Formatter& f) const override;
    void display(error::Formatter& f) const override;
    const error::ErrorObject* source() const override;

  private:
    std::string name_;
};

// A loose reference file whose content did not decode; raised over the
// decoder's error.
class ReferenceDecode final : public error::ErrorObject {
  public:
    explicit ReferenceDecode(std::string relative_path)
        : relative_path_(std::move(relative_path)) {}

    const std::string& relative_path() const { return relative_path_; }

    void debug(error::Formatter& f) const override;
    void display(error::Formatter& f) const override;

  private:
    std::string relative_path_;
};

} // namespace zev::ref
