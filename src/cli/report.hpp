#pragma once

#include <memory>
#include <string>

#include "error/error_object.hpp"

namespace zev::cli {

// An error the command line makes itself: a text without source location and
// at most one cause (a number-parsing failure, a repository `Error`, ...).
class ReportError final : public error::ErrorObject {
  public:
    explicit ReportError(std::string text, std::shared_ptr<const error::ErrorObject> cause = {})
        : text_(std::move(text)), cause_(std::move(cause)) {}

    const std::string& text() const { return text_; }

    void display(error::Formatter& f) const override { f.write(text_); }
    const error::ErrorObject* source() const override { return cause_.get(); }

  private:
    std::string text_;
    std::shared_ptr<const error::ErrorObject> cause_;
};

// The exit report of a failed command: "Error: " and the top error's text;
// when it has causes, a blank line, "Caused by:" and one line per cause,
// numbered (right-aligned in five columns) when there are several. Ends with
// a newline. The causes are the entries a report shows (error/chain.hpp), so
// an error carried inside an I/O error is printed once.
std::string exit_report(const error::ErrorObject& top);

} // namespace zev::cli
