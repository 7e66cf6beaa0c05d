#pragma once

#include <span>

#include "repository/key.hpp"

// The declared configuration sections and keys, generated from the one
// table in tree.def. Each section is a struct whose members are the section
// and its keys as named constants; `Section::keys` lists a section's keys in
// declaration order.
namespace zev::repository::tree {

#define ZEV_SECTION(Id, name, parent)                                                              \
    struct Id {                                                                                    \
        static const Section section;
#define ZEV_KEY(Sec, ident, name, type, variable, default_text, note_kind, note, secrecy)          \
    static const Key ident;
#define ZEV_SECTION_END                                                                            \
    }                                                                                              \
    ;
#include "repository/tree.def"
#undef ZEV_SECTION
#undef ZEV_KEY
#undef ZEV_SECTION_END

// Every key in declaration order.
std::span<const Key* const> all_keys();

// Every section in declaration order: the top-level ones and, after
// `morvanel`, those below it.
std::span<const Section* const> all_sections();

} // namespace zev::repository::tree
