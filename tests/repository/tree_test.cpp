#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "error/panic.hpp"
#include "repository/tree.hpp"

namespace zev::repository {
namespace {

// One line per key: logical name, own name, key type, linked variable,
// default, note kind and whether the value is kept out of reports.
std::string dump_tree() {
    std::string out;
    for (const Key* key : tree::all_keys()) {
        out += key->logical_name();
        out += " | ";
        out += key->name();
        out += " | ";
        out += key_type_name(key->type());
        out += " | ";
        out += key->environment_override().value_or("-");
        out += " | ";
        out += key->default_text() ? "\"" + std::string(*key->default_text()) + "\"" : "-";
        out += " | ";
        out += !key->note()                               ? "-"
               : key->note()->kind == NoteKind::Departure ? "departure"
                                                          : "remark";
        out += key->is_secret() ? " | secret" : "";
        out += "\n";
    }
    return out;
}

TEST(KeyTree, MatchesTheGoldenDump) {
    std::ifstream golden(ZEV_KEY_TREE_GOLDEN);
    ASSERT_TRUE(golden) << ZEV_KEY_TREE_GOLDEN;
    std::stringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(dump_tree(), expected.str());
}

TEST(KeyTree, SectionsHoldTheirKeysInTableOrder) {
    std::vector<std::size_t> counts;
    std::size_t total = 0;
    for (const Section* section : tree::all_sections()) {
        counts.push_back(section->keys().size());
        total += section->keys().size();
        for (const Key* key : section->keys()) {
            EXPECT_EQ(&key->section(), section) << key->logical_name();
            EXPECT_EQ(key->full_name(std::nullopt).value(), key->logical_name());
        }
        if (section != &tree::Morvanel::section) {
            EXPECT_TRUE(section->sub_sections().empty()) << section->name();
        }
    }
    EXPECT_EQ(counts,
              (std::vector<std::size_t>{38, 3, 5, 6, 2, 2, 9, 0, 2, 2, 9, 1, 4, 1, 1, 5, 13}));
    EXPECT_EQ(total, 103u);
    auto lower = tree::Morvanel::section.sub_sections();
    ASSERT_EQ(lower.size(), 12u);
    EXPECT_EQ(lower.front(), &tree::MorvanelAllow::section);
    EXPECT_EQ(lower.back(), &tree::MorvanelPathspec::section);
    for (const Section* section : lower) {
        EXPECT_EQ(section->parent(), &tree::Morvanel::section);
    }
    EXPECT_EQ(tree::Http::section.parent(), nullptr);
}

TEST(KeyTree, TheTwoCoreSectionsDifferOnlyByTheirParent) {
    EXPECT_EQ(tree::MorvanelCore::shallow_file.logical_name(), "morvanel.core.shallowFile");
    EXPECT_EQ(tree::MorvanelCore::shallow_file.section_name(), "morvanel");
    EXPECT_EQ(tree::MorvanelCore::shallow_file.subsection_name(), "core");
    EXPECT_EQ(tree::Core::symlinks.logical_name(), "core.symlinks");
    EXPECT_EQ(tree::MorvanelCore::section.name(), tree::Core::section.name());
    EXPECT_EQ(tree::MorvanelHttp::proxy_auth_method.environment_override(),
              "GIT_HTTP_PROXY_AUTHMETHOD");
    EXPECT_EQ(tree::Http::proxy_auth_method.environment_override(), std::nullopt);
}

TEST(KeyTree, OnlyTheSevenDeclaredDefaultsExist) {
    std::size_t with_default = 0;
    for (const Key* key : tree::all_keys()) {
        if (key->default_text()) {
            ++with_default;
            EXPECT_EQ(key->default_value(), *key->default_text());
            continue;
        }
        try {
            (void)key->default_value();
            ADD_FAILURE() << key->logical_name() << " has no panic";
        } catch (const error::Panic& panic) {
            EXPECT_EQ(panic.message, "BUG: default value must be set");
        }
    }
    EXPECT_EQ(with_default, 7u);
}

} // namespace
} // namespace zev::repository
