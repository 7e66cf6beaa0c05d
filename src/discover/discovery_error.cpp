/*
 * Presents the outcomes of a failed repository search as an error object. The variant holds one
 * struct per outcome, and display and debug each visit it, the first for a sentence to the user
 * and the second for a field-by-field dump. source() adds a class marker as the cause, which is
 * how the outcome is sorted into not found or permission denied.
 */
#include "discover/discovery_error.hpp"

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "error/class_marker.hpp"
#include "error/exn.hpp"
#include "error/value.hpp"

namespace zev::discover {

namespace {

// Merges several lambdas into one visitor by inheriting the call operator of each. std::visit
// needs a match for every alternative, so a new one without its lambda does not compile.
template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };

// Paths are raw bytes and may not be valid UTF-8, so they are converted lossily for display; the
// debug form passes the original bytes to write_quoted_path.
std::string text(const std::string& path) {
    return bstr::to_lossy_utf8(path);
}

} // namespace

// Callable only on an rvalue, because the error is moved into the returned object and must not be
// used afterwards. The location passed in is the one recorded, not this line.
error::Error DiscoveryError::raise(std::source_location location) && {
    return error::make_error(std::move(*this), location);
}

void DiscoveryError::display(error::Formatter& f) const {
    f.write(std::visit(
        Overloaded{
            [](const NoGitRepository& e) {
                return fmt::format(
                    "Could not find a git repository in \"{}\" or in any of its parents",
                    text(e.path));
            },
            [](const NoGitRepositoryWithinCeiling& e) {
                return fmt::format("Could not find a git repository in \"{}\" or in any of its "
                                   "parents within ceiling height of {}",
                                   text(e.path), e.ceiling_height);
            },
            [](const NoGitRepositoryWithinFs& e) {
                return fmt::format("Could not find a git repository in \"{}\" or in any of its "
                                   "parents within device limits below \"{}\"",
                                   text(e.path), text(e.limit));
            },
            [](const NoTrustedGitRepository& e) {
                return fmt::format("Could not find a trusted git repository in \"{}\" or in any "
                                   "of its parents, candidate at \"{}\" discarded",
                                   text(e.path), text(e.candidate));
            },
        },
        variant_));
}

void DiscoveryError::debug(error::Formatter& f) const {
    // Each branch writes the name, an opening brace and its fields but leaves the brace open; the
    // write after the visit closes it for all of them.
    std::visit(Overloaded{
                   [&](const NoGitRepository& e) {
                       f.write("NoGitRepository { path: ");
                       error::write_quoted_path(f, e.path);
                   },
                   [&](const NoGitRepositoryWithinCeiling& e) {
                       f.write("NoGitRepositoryWithinCeiling { path: ");
                       error::write_quoted_path(f, e.path);
                       f.write(fmt::format(", ceiling_height: {}", e.ceiling_height));
                   },
                   [&](const NoGitRepositoryWithinFs& e) {
                       f.write("NoGitRepositoryWithinFs { path: ");
                       error::write_quoted_path(f, e.path);
                       f.write(", limit: ");
                       error::write_quoted_path(f, e.limit);
                   },
                   [&](const NoTrustedGitRepository& e) {
                       f.write("NoTrustedGitRepository { path: ");
                       error::write_quoted_path(f, e.path);
                       f.write(", candidate: ");
                       error::write_quoted_path(f, e.candidate);
                       f.write(", required: ");
                       f.write(config_value::trust_name(e.required));
                       f.write(", trust: ");
                       f.write(config_value::trust_name(e.trust));
                   },
               },
               variant_);
    f.write(" }");
}

// A repository that was found but discarded for its trust counts as permission denied, and the
// other outcomes as not found. The pointer refers to a marker outside this object, and the caller
// does not own it.
const error::ErrorObject* DiscoveryError::source() const {
    if (std::holds_alternative<NoTrustedGitRepository>(variant_)) {
        return &error::ClassMarker::permission_denied();
    }
    return &error::ClassMarker::not_found();
}

} // namespace zev::discover
