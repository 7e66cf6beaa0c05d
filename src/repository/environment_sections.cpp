/*
 * Turns single environment variables into configuration sections, driven by tables that pair each
 * variable with a key. The groups are walked in table order: a section is opened, the group's
 * permission is checked, each set variable is pushed with a comment naming it, and a section that
 * received nothing is removed again. A last "core" section follows, with a permission for each
 * key. The result is one file, or no value when no variable contributed; `assemble_configuration`
 * appends it after the other sources, so its settings win.
 */
#include "repository/environment_sections.hpp"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "error/panic.hpp"
#include "error/result.hpp"

namespace zev::repository {

namespace {

using Permission = config_value::Permission;
using Permissions = config::EnvironmentPermissions;

// Which permission governs a group; `Repository` is `git_variables` when
// repository variables apply, else a denial.
enum class Governed : std::uint8_t { Repository, Http, Git, Object, Terminal, Identity };

// One variable and the key that takes its value unchanged.
struct Binding {
    std::string_view variable;
    std::string_view key;
};

// A run of bindings written to one section under one permission. Each group opens a section of its
// own, so groups that share a name can leave several sections of that name in the file.
struct Group {
    std::string_view section;
    std::optional<std::string_view> subsection;
    Governed permission;
    std::span<const Binding> bindings;
};

constexpr std::array<Binding, 1> kWorktree = {{{"GIT_WORK_TREE", "worktree"}}};
constexpr std::array<Binding, 5> kHttp = {{
    {"GIT_HTTP_LOW_SPEED_LIMIT", "lowSpeedLimit"},
    {"GIT_HTTP_LOW_SPEED_TIME", "lowSpeedTime"},
    {"GIT_HTTP_USER_AGENT", "userAgent"},
    {"GIT_SSL_CAINFO", "sslCAInfo"},
    {"GIT_SSL_VERSION", "sslVersion"},
}};
constexpr std::array<Binding, 1> kNotes = {{{"GIT_NOTES_DISPLAY_REF", "displayRef"}}};
constexpr std::array<Binding, 1> kInit = {{{"GIT_DEFAULT_HASH", "defaultObjectFormat"}}};
constexpr std::array<Binding, 3> kTerminal = {{
    {"TERM", "term"},
    {"VISUAL", "visual"},
    {"EDITOR", "editor"},
}};
constexpr std::array<Binding, 2> kTrace = {{
    {"GIT_TRACE_PACKET", "tracePacket"},
    {"ZEV_PARSE_PRECIOUS", "parsePrecious"},
}};
// Both spellings write the same key, in this order. With both set, the section holds two `proxy`
// entries and the lower-case variable's comes later, which is the one that wins for a single
// value.
constexpr std::array<Binding, 2> kHttpsProxy = {{
    {"HTTPS_PROXY", "proxy"},
    {"https_proxy", "proxy"},
}};
// Each upper-case name stands before its lower-case twin, so here too the lower-case one wins.
// `http_proxy` is read in lower case only.
constexpr std::array<Binding, 7> kHttpProxy = {{
    {"ALL_PROXY", "allProxy"},
    {"all_proxy", "allProxy"},
    {"NO_PROXY", "noProxy"},
    {"no_proxy", "noProxy"},
    {"http_proxy", "proxy"},
    {"GIT_CURL_VERBOSE", "verbose"},
    {"GIT_HTTP_PROXY_AUTHMETHOD", "proxyAuthMethod"},
}};
// Kept apart from the other HTTP settings because `git_variables` governs it, not
// `http_variables`.
constexpr std::array<Binding, 1> kSslNoVerify = {{{"GIT_SSL_NO_VERIFY", "sslNoVerify"}}};
constexpr std::array<Binding, 2> kCredentials = {{
    {"GIT_TERMINAL_PROMPT", "terminalPrompt"},
    {"ZEV_CREDENTIALS_HELPER_STDERR", "helperStderr"},
}};
constexpr std::array<Binding, 2> kCommitter = {{
    {"GIT_COMMITTER_NAME", "name"},
    {"GIT_COMMITTER_EMAIL", "email"},
}};
// These two and `kIndexFile` drop out together with GIT_WORK_TREE when repository variables do not
// apply.
constexpr std::array<Binding, 2> kShallowAndNamespace = {{
    {"GIT_SHALLOW_FILE", "shallowFile"},
    {"GIT_NAMESPACE", "refsNamespace"},
}};
constexpr std::array<Binding, 1> kIndexFile = {{{"GIT_INDEX_FILE", "indexFile"}}};
constexpr std::array<Binding, 1> kCommandStderr = {
    {{"ZEV_EXTERNAL_COMMAND_STDERR", "externalCommandStderr"}}};
constexpr std::array<Binding, 2> kAuthor = {{
    {"GIT_AUTHOR_NAME", "name"},
    {"GIT_AUTHOR_EMAIL", "email"},
}};
constexpr std::array<Binding, 2> kDates = {{
    {"GIT_COMMITTER_DATE", "committerDate"},
    {"GIT_AUTHOR_DATE", "authorDate"},
}};
constexpr std::array<Binding, 2> kAllow = {{
    {"GIT_ALLOW_PROTOCOL", "protocol"},
    {"GIT_PROTOCOL_FROM_USER", "protocolFromUser"},
}};
constexpr std::array<Binding, 1> kUser = {{{"EMAIL", "emailFallback"}}};
constexpr std::array<Binding, 3> kObjects = {{
    {"GIT_REPLACE_REF_BASE", "replaceRefBase"},
    {"ZEV_OBJECT_CACHE_MEMORY", "cacheLimit"},
    {"GIT_ALLOC_LIMIT", "allocLimit"},
}};
constexpr std::array<Binding, 1> kSshFallback = {{{"GIT_SSH", "commandWithoutShellFallback"}}};
constexpr std::array<Binding, 4> kPathspec = {{
    {"GIT_LITERAL_PATHSPECS", "literal"},
    {"GIT_GLOB_PATHSPECS", "glob"},
    {"GIT_NOGLOB_PATHSPECS", "noglob"},
    {"GIT_ICASE_PATHSPECS", "icase"},
}};
constexpr std::array<Binding, 1> kSshVariant = {{{"GIT_SSH_VARIANT", "variant"}}};
constexpr std::array<Binding, 1> kDiff = {{{"GIT_EXTERNAL_DIFF", "external"}}};

// The groups in the order their sections are written; the last "core"
// group, whose keys have permissions of their own, follows them.
constexpr std::array<Group, 23> kGroups = {{
    {"core", std::nullopt, Governed::Repository, kWorktree},
    {"http", std::nullopt, Governed::Http, kHttp},
    {"notes", std::nullopt, Governed::Git, kNotes},
    {"init", std::nullopt, Governed::Object, kInit},
    {"morvanel", std::nullopt, Governed::Terminal, kTerminal},
    {"morvanel", std::nullopt, Governed::Git, kTrace},
    {"morvanel", "https", Governed::Http, kHttpsProxy},
    {"morvanel", "http", Governed::Http, kHttpProxy},
    {"morvanel", "http", Governed::Git, kSslNoVerify},
    {"morvanel", "credentials", Governed::Git, kCredentials},
    {"committer", std::nullopt, Governed::Identity, kCommitter},
    {"morvanel", "core", Governed::Repository, kShallowAndNamespace},
    {"morvanel", "core", Governed::Repository, kIndexFile},
    {"morvanel", "core", Governed::Git, kCommandStderr},
    {"author", std::nullopt, Governed::Identity, kAuthor},
    {"morvanel", "commit", Governed::Git, kDates},
    {"morvanel", "allow", Governed::Git, kAllow},
    {"morvanel", "user", Governed::Identity, kUser},
    {"morvanel", "objects", Governed::Object, kObjects},
    {"morvanel", "ssh", Governed::Git, kSshFallback},
    {"morvanel", "pathspec", Governed::Git, kPathspec},
    {"ssh", std::nullopt, Governed::Git, kSshVariant},
    {"diff", std::nullopt, Governed::Git, kDiff},
}};

// One key of the last "core" group: its value is the variable's, or a fixed
// one whatever the variable holds.
struct CoreBinding {
    std::string_view variable;
    std::string_view key;
    Governed permission;
    std::optional<std::string_view> fixed_value;
};

// GIT_NO_REPLACE_OBJECTS says the opposite of `useReplaceRefs`, hence the fixed "false". Even "0"
// or an empty string writes it, since only being set counts.
constexpr std::array<CoreBinding, 5> kCoreBindings = {{
    {"ZEV_PACK_CACHE_MEMORY", "deltaBaseCacheLimit", Governed::Object, std::nullopt},
    {"GIT_EDITOR", "editor", Governed::Git, std::nullopt},
    {"GIT_NOTES_REF", "notesRef", Governed::Git, std::nullopt},
    {"GIT_SSH_COMMAND", "sshCommand", Governed::Git, std::nullopt},
    {"GIT_NO_REPLACE_OBJECTS", "useReplaceRefs", Governed::Object, "false"},
}};

// `git_variables` is consulted for both `Repository` and `Git`, and the former also needs the
// caller's flag. With the flag false, GIT_WORK_TREE is skipped while GIT_EDITOR may still be read.
bool allowed(Governed governed, const Permissions& permissions, bool repository_variables) {
    switch (governed) {
    case Governed::Repository:
        return repository_variables && config::allows(permissions.git_variables);
    case Governed::Http:
        return config::allows(permissions.http_variables);
    case Governed::Git:
        return config::allows(permissions.git_variables);
    case Governed::Object:
        return config::allows(permissions.object_variables);
    case Governed::Terminal:
        return config::allows(permissions.terminal_variables);
    case Governed::Identity:
        return config::allows(permissions.identity_variables);
    }
    // No enumerator reaches this line; it denies any other value and gives the function a return
    // on every path.
    return false;
}

// Pushes `key` = `value` with the comment naming the variable.
Result<void> push_from(config::SectionMut& section, std::string_view key, std::string_view value,
                       std::string_view variable) {
    std::string comment = "from ";
    comment.append(variable);
    return section.push(key, value, comment);
}

} // namespace

Result<std::optional<config::File>> environment_sections(const EnvironmentLookup& environment,
                                                         const Permissions& permissions,
                                                         bool apply_repository_variables) {
    // The sections share this metadata with the file, so their settings are attributed to
    // `EnvOverride`, with no path and full trust.
    auto meta = std::make_shared<const config::file::Metadata>(config::file::Metadata{
        std::nullopt, config::Source::EnvOverride, 0, config_value::Trust::Full});
    config::File file(meta);

    auto open_section = [&](std::string_view name, std::optional<std::string_view> subsection) {
        auto section = file.new_section(
            name, subsection ? std::optional<std::string>(std::string(*subsection)) : std::nullopt,
            meta);
        // The names come from the constant tables and not from the user, so a refusal means a
        // wrong table entry and not bad input.
        error::check_invariant(section.has_value(), "environment sections have valid names");
        return std::move(*section);
    };

    for (const Group& group : kGroups) {
        // The section is opened before it is known whether anything will go in, because
        // `push_from` needs a section to write to.
        config::SectionMut section = open_section(group.section, group.subsection);
        bool filled = false;
        // The permission is tested before the lookup, so a denied group does not read its
        // variables at all.
        if (allowed(group.permission, permissions, apply_repository_variables)) {
            for (const Binding& binding : group.bindings) {
                auto value = environment(std::string(binding.variable));
                // A variable set to an empty string still counts and writes an empty value.
                if (!value) {
                    continue;
                }
                if (auto pushed = push_from(section, binding.key, *value, binding.variable);
                    !pushed) {
                    return take_error(pushed);
                }
                filled = true;
            }
        }
        // Without this, a group with no set variable would leave an empty section in the file.
        if (!filled) {
            file.remove_section_by_id(section.id());
        }
    }

    config::SectionMut core = open_section("core", std::nullopt);
    bool filled = false;
    // The permission is checked for each key here, so GIT_EDITOR can be denied while
    // ZEV_PACK_CACHE_MEMORY is still taken, and the allowed keys share one section.
    for (const CoreBinding& binding : kCoreBindings) {
        if (!allowed(binding.permission, permissions, apply_repository_variables)) {
            continue;
        }
        auto value = environment(std::string(binding.variable));
        if (!value) {
            continue;
        }
        if (auto pushed = push_from(core, binding.key, binding.fixed_value.value_or(*value),
                                    binding.variable);
            !pushed) {
            return take_error(pushed);
        }
        filled = true;
    }
    if (!filled) {
        file.remove_section_by_id(core.id());
    }
    // The unfilled sections have been removed by now, so this tells whether anything was pushed.
    // Returning no value lets the caller skip its append.
    if (file.sections_all_empty()) {
        return std::optional<config::File>();
    }
    return std::optional<config::File>(std::move(file));
}

} // namespace zev::repository
