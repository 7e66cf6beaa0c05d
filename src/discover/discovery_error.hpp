#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <variant>

#include "discover/trust.hpp"
#include "error/error.hpp"
#include "error/error_object.hpp"

namespace zev::discover {

// Why the upward search found no repository to use. `path` is always the
// normalised start directory.
class DiscoveryError final : public error::ErrorObject {
  public:
    struct NoGitRepository {
        std::string path;
    };
    struct NoGitRepositoryWithinCeiling {
        std::string path;
        std::uint64_t ceiling_height = 0;
    };
    struct NoGitRepositoryWithinFs {
        std::string path;
        std::string limit;
    };
    struct NoTrustedGitRepository {
        std::string path;
        std::string candidate;
        config_value::Trust required = config_value::Trust::Reduced;
        config_value::Trust trust = config_value::Trust::Reduced;
    };
    using Variant = std::variant<NoGitRepository, NoGitRepositoryWithinCeiling,
                                 NoGitRepositoryWithinFs, NoTrustedGitRepository>;

    explicit DiscoveryError(Variant variant) : variant_(std::move(variant)) {}

    const Variant& variant() const { return variant_; }

    // A one-frame error at the caller's location.
    error::Error raise(std::source_location location = std::source_location::current()) &&;

    void debug(error::Formatter& f) const override;
    void display(error::Formatter& f) const override;
    // NotFound for the three "no repository" variants, PermissionDenied for
    // the untrusted one.
    const error::ErrorObject* source() const override;

  private:
    Variant variant_;
};

} // namespace zev::discover
