#pragma once

#include <memory>

#include "error/error_class.hpp"
#include "error/error_object.hpp"

namespace zev::error {

// An error object that only declares a class. Reports skip markers; the class
// walk reads them. Own error types declare their class by returning one of
// the static markers as their source.
class ClassMarker final : public ErrorObject {
  public:
    explicit ClassMarker(ErrorClass error_class, std::unique_ptr<ErrorObject> inner = nullptr)
        : inner_(std::move(inner)), class_(error_class) {}

    static const ClassMarker& validation();
    static const ClassMarker& not_found();
    static const ClassMarker& permission_denied();
    static const ClassMarker& corruption();

    ErrorClass error_class() const { return class_; }
    const ErrorObject* inner() const { return inner_.get(); }

    void debug(Formatter& f) const override;
    void display(Formatter& f) const override;
    const ErrorObject* source() const override { return inner_.get(); }

  private:
    std::unique_ptr<ErrorObject> inner_;
    ErrorClass class_;
};

} // namespace zev::error
