/*
 * Checks HEAD by asking a reference store for the partial name "HEAD" and judging what comes back.
 * A match named exactly "HEAD" passes, as does a lookup that failed because HEAD's content does
 * not decode. Other failures are wrapped in a new error, and a match under another name is
 * reported as corruption.
 */
#include "discover/head.hpp"

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "config_value/reflog_mode.hpp"
#include "error/chain.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "path/components.hpp"
#include "ref/errors.hpp"
#include "ref/store.hpp"

namespace zev::discover {

namespace {

using error::Message;

// Content of "HEAD" that does not decode (an object id of another hash kind,
// say) still marks a Git directory.
bool is_undecodable_head(const error::Error& error) {
    // The decode error may lie beneath errors that wrap it, so the chain is walked instead of
    // testing the outermost error alone.
    error::ChainIter walk(error);
    while (auto item = walk.next()) {
        const auto* decode = dynamic_cast<const ref::ReferenceDecode*>(&item->error());
        if (decode != nullptr && path::components_equal(decode->relative_path(), "HEAD")) {
            return true;
        }
    }
    return false;
}

} // namespace

Result<void> check_head_reference(const std::string& git_dir) {
    // Packed references are never read here: HEAD is always a loose file.
    ref::RefStore store(git_dir, ref::RefStoreOptions{hash::HashKind::Sha1, false,
                                                      config_value::ReflogMode::Enabled});
    auto found = store.find_partial("HEAD", nullptr);
    // A lookup that ran but matched nothing becomes an error here, so both failures share the
    // handling below.
    if (found && !*found) {
        found = std::unexpected(error::make_error(ref::NotFound("HEAD")));
    }
    if (!found) {
        if (is_undecodable_head(found.error())) {
            return {};
        }
        return std::unexpected(error::raise_over(Message("Could not find a valid HEAD reference"),
                                                 std::move(found.error())));
    }
    const std::string& name = (*found)->name;
    // A partial name can also match deeper down: a result of "refs/HEAD" ends in the error with
    // `got ".git/refs/HEAD"`.
    if (name == "HEAD") {
        return {};
    }
    return std::unexpected(
        error::make_error(Message(fmt::format("Expected HEAD at \".git/HEAD\", got \".git/{}\"",
                                              bstr::to_lossy_utf8(name)))
                              .with_class(error::ErrorClass::corruption())));
}

} // namespace zev::discover
