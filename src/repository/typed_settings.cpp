/*
 * Turns raw configuration values into typed settings, one reader per setting. A reader looks its
 * value up, through the section filter where it takes one, and passes the text or number to a
 * parser that knows the key. An unset key is not an error: it yields none or a default. What
 * happens to a bad value depends on the lenient flag, and readers without that flag return the
 * error and leave the decision to their caller.
 */
#include "repository/typed_settings.hpp"

#include "config/parse/body.hpp"
#include "config_value/integer.hpp"
#include "error/panic.hpp"
#include "error/result.hpp"
#include "repository/key_error.hpp"
#include "repository/reference_values.hpp"
#include "repository/tree.hpp"

namespace zev::repository {

namespace {

// Replaces only a failure, and only when lenient; a successful read passes through unchanged, even
// when it holds none.
template <class T> Result<T> lenient_or(Result<T> read, bool lenient, T fallback) {
    if (!read && lenient) {
        return fallback;
    }
    return read;
}

// The raw value of `key` through `filter`; nothing for any lookup failure.
std::optional<std::string> filtered_value(const config::File& config, const Key& key,
                                          const config::SectionFilter& filter) {
    // Lookup failures collapse into none here, so callers cannot tell a missing key from one the
    // filter hid.
    auto found = config.raw_value_filter(key.section_name(), key.subsection_name(),
                                         key.value_name(), filter);
    if (!found) {
        return std::nullopt;
    }
    return std::move(found->value);
}

Result<std::optional<std::uint64_t>> read_unsigned(const config::File& config, const Key& key,
                                                   const config::SectionFilter& filter) {
    return unsigned_from_integer(key, config.integer_by_key(key, filter));
}

} // namespace

Result<bool> boolean_by_key(const config::File& config, std::string_view dotted, const Key& key,
                            bool fallback, bool lenient) {
    auto read = invalid_boolean(key, config.boolean_by_dotted_key(dotted));
    if (!read) {
        // The error is taken out and wrapped again because the lookup's result holds an optional
        // boolean while this function returns a plain one.
        return lenient_or<bool>(take_error(read), lenient, fallback);
    }
    // Reached with a valid lookup, where none means that the key is unset; the fallback thus
    // serves both an unset key and, when lenient, a bad one.
    return read->value_or(fallback);
}

Result<std::optional<ReflogMode>> read_log_all_ref_updates(const config::File& config,
                                                           bool lenient) {
    return lenient_or(parse_reflog_mode(config.boolean_by_dotted_key("core.logAllRefUpdates")),
                      lenient, std::optional<ReflogMode>());
}

Result<std::optional<std::size_t>> read_abbrev(const config::File& config, hash::HashKind kind) {
    auto value = config.raw_value_by_key("core.abbrev");
    if (!value) {
        return std::nullopt;
    }
    // The hex length is the upper bound, 40 digits for SHA-1. A parse error is returned as it is,
    // since this reader has no lenient flag.
    return parse_abbrev(*value, hash::hex_length(kind));
}

Result<std::optional<std::string>> read_refs_namespace(const config::File& config, bool lenient,
                                                       const config::SectionFilter& filter) {
    auto value = filtered_value(config, tree::MorvanelCore::refs_namespace, filter);
    if (!value) {
        return std::nullopt;
    }
    auto expanded = expand_refs_namespace(*value);
    if (!expanded) {
        return lenient_or<std::optional<std::string>>(take_error(expanded), lenient, std::nullopt);
    }
    return std::optional<std::string>(std::move(*expanded));
}

Result<std::optional<ObjectKindHint>> read_disambiguate(const config::File& config, bool lenient) {
    auto value = config.raw_value_by_key("core.disambiguate");
    if (!value) {
        return std::nullopt;
    }
    return lenient_or(parse_disambiguate(*value), lenient, std::optional<ObjectKindHint>());
}

Result<MemoryLimits> read_memory_limits(const config::File& config, bool lenient,
                                        const config::SectionFilter& filter) {
    MemoryLimits limits;
    // Pairs each key with the field it fills. The null target marks the object cache limit, whose
    // field is a plain number and not an optional, so it is stored separately below.
    const std::pair<const Key*, std::optional<std::uint64_t>*> reads[] = {
        {&tree::MorvanelCore::default_pack_cache_memory_limit, &limits.pack_cache_bytes},
        {&tree::Core::delta_base_cache_limit, &limits.delta_base_cache_limit},
        {&tree::MorvanelObjects::cache_limit, nullptr},
        {&tree::MorvanelObjects::alloc_limit, &limits.alloc_limit},
    };
    for (const auto& [key, into] : reads) {
        auto value = read_unsigned(config, *key, filter);
        if (!value) {
            if (!lenient) {
                return take_error(value);
            }
            // The field keeps its initial value, none or 0, and the remaining keys are still read.
            continue;
        }
        if (into != nullptr) {
            *into = *value;
        } else {
            // An unset limit becomes 0, which means no object cache.
            limits.object_cache_bytes = value->value_or(0);
        }
    }
    return limits;
}

Result<std::uint32_t> read_compression_levels(const config::File& config, bool lenient,
                                              const config::SectionFilter& filter) {
    // The order is the precedence: the first key that yields a level ends the search.
    for (const Key* key : {&tree::Core::loose_compression, &tree::Core::compression}) {
        // Starts as a success holding none, which stands for an unset key. A failed conversion is
        // stored here as well, so that parse_compression_level sees all three cases along with the
        // key.
        Result<std::optional<std::int64_t>> number = std::optional<std::int64_t>();
        if (auto value = filtered_value(config, *key, filter)) {
            auto decimal = config_value::Integer::to_decimal(std::move(*value));
            if (decimal) {
                number = *decimal;
            } else {
                number = take_error(decimal);
            }
        }
        auto level = parse_compression_level(*key, std::move(number));
        if (!level) {
            if (!lenient) {
                return take_error(level);
            }
            // When lenient, a bad core.looseCompression is treated like an unset one, so
            // core.compression still gets its turn before the final 1.
            continue;
        }
        if (*level) {
            return **level;
        }
    }
    return 1U;
}

Result<SharedRepositoryMode> read_shared_repository(const config::File& config,
                                                    const config::SectionFilter& filter) {
    const Key& key = tree::Core::shared_repository;
    auto ids = config.sections_by_name(key.section_name());
    if (!ids) {
        return SharedRepositoryMode{};
    }
    // Tells apart three cases: key absent, key written without a value, and key with a value. A
    // plain optional string would merge the first two.
    config::section::ImplicitValue found;
    for (config::SectionId id : *ids) {
        const config::FileSection* section = config.section(id);
        error::check_invariant(section != nullptr, "a section id of a file names a section");
        // An empty filter accepts each section; calling it without the first test would throw.
        if (section->header().has_subsection() || (filter && !filter(section->meta()))) {
            continue;
        }
        auto value = config::section::Body::value_implicit(section->events(), config.backing(),
                                                           key.value_name());
        // A later section replaces an earlier one even when its key has no value. With
        // "sharedRepository = all" followed by a section holding a bare "sharedRepository", the
        // result is Group.
        if (!value.absent()) {
            found = std::move(value);
        }
    }
    if (found.absent()) {
        return SharedRepositoryMode{};
    }
    if (found.without_value()) {
        return SharedRepositoryMode{SharedRepositoryMode::Kind::Group};
    }
    return parse_shared_repository(found.value);
}

Result<std::optional<std::string>> read_replace_refs(const config::File& config, bool lenient,
                                                     const config::SectionFilter& filter) {
    const Key& use = tree::Core::use_replace_refs;
    auto enabled =
        invalid_boolean(use, config.boolean_filter(use.section_name(), use.subsection_name(),
                                                   use.value_name(), filter));
    if (!enabled && !lenient) {
        return take_error(enabled);
    }
    // Compares the inner optional with false on purpose: an unset key holds none, which is not
    // equal to false, so replacement stays on. Testing the optional itself for emptiness would
    // switch it off for unset keys. A bad value that lenient let through also continues to the
    // prefix below.
    if (enabled && *enabled == false) {
        return std::nullopt;
    }
    const Key& base = tree::MorvanelObjects::replace_ref_base;
    return filtered_value(config, base, filter).value_or(std::string(base.default_value()));
}

std::optional<std::string> newest_value(const config::File& config, const Key& key) {
    auto ids = config.section_ids_by_name_and_subname(key.section_name(), std::nullopt);
    if (!ids) {
        return std::nullopt;
    }
    // Walks from the last section to the first, so the first hit is the newest. A section whose
    // key has no value is passed over, unlike in read_shared_repository: with "key = 1" in an
    // older section and a bare "key" in a newer one, the result is "1".
    for (auto it = ids->rbegin(); it != ids->rend(); ++it) {
        const config::FileSection* section = config.section(*it);
        error::check_invariant(section != nullptr, "a section id of a file names a section");
        auto value = config::section::Body::value_implicit(section->events(), config.backing(),
                                                           key.value_name());
        if (value.present()) {
            return std::move(value.value);
        }
    }
    return std::nullopt;
}

} // namespace zev::repository
