/*
 * Checks which object replacements an opening collects from references under a prefix, and which
 * prefixes it refuses. Each layout case writes loose and packed references into a repository of
 * three commits. The pairs found by the opening are then compared with those from
 * ref::collect_replace_refs() over two stores and, where git can answer, with `git replace -l`. A
 * second, smaller table holds prefixes that make the opening fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "git_sandbox.hpp"
#include "odb/store/store.hpp"
#include "ref/overlay_iter.hpp"
#include "ref/store.hpp"
#include "repository/thread_safe_repository.hpp"
#include "support.hpp"
#include "support/files.hpp"
#include "support/git_repo.hpp"
#include "support/scoped_env.hpp"

namespace zev::repository {
namespace {

using namespace zev::testing;

using Pairs = std::vector<std::string>;

// "<replaced> -> <replacement>" lines, sorted.
Pairs lines_of(const std::vector<odb::ReplacementPair>& pairs) {
    Pairs out;
    for (const auto& [replaced, replacement] : pairs) {
        out.push_back(replaced.to_hex() + " -> " + replacement.to_hex());
    }
    // Sorting makes results comparable that were collected in different orders, such as loose
    // before packed.
    std::ranges::sort(out);
    return out;
}

// Declared early because the cases take a Replacements& in `setup`, while Replacements itself
// needs ReplacementCase as its parameter type.
class Replacements;

struct ReplacementCase {
    const char* name;
    // GIT_REPLACE_REF_BASE; none leaves the default "refs/replace/".
    std::optional<std::string> base;
    // Called from the test's body, after SetUp() has made the commits and before the case's
    // variables are set.
    std::function<void(Replacements&)> setup;
    // How many pairs the opening must find. It keeps a case from passing when all the ways of
    // collecting agree on a wrong result.
    std::size_t pairs;
    // Whether `git replace -l` lists them; it fails on some broken files.
    bool git_answers = true;
    // The bare name, such as "n"; the test expands it to "refs/namespaces/n/" for the stores.
    std::optional<std::string> name_space = std::nullopt;
};

void PrintTo(const ReplacementCase& c, std::ostream* os) {
    *os << c.name;
}

// A repository with three commits, whose replacement references each case
// lays out loose, packed or both.
class Replacements : public testing::GitSandbox,
                     public ::testing::WithParamInterface<ReplacementCase> {
  public:
    // A failing command is recorded as a test failure but does not stop the layout, so later
    // failures in the same case may only follow from it.
    std::string git(const std::vector<std::string>& args, const Environment& extra = {}) {
        auto result = run_git(main_, home_, args, extra);
        EXPECT_EQ(result.status, 0) << "git " << args.front();
        return result.out;
    }

    // `packed-refs` with `line` put before the first record starting with
    // `before` (at the end when none does).
    void insert_packed_line(const std::string& line, const std::string& before) {
        std::string path = main_ + "/.git/packed-refs";
        std::string text = read_file(path);
        // Zero also means "not found". No record can start there because the first line is the
        // header, which the loop skips.
        std::size_t at = 0;
        for (std::size_t start = text.find('\n') + 1; start < text.size();
             start = text.find('\n', start) + 1) {
            std::size_t blank = text.find(' ', start);
            // Lines starting with "^" hold the peeled id of the tag above them and carry no
            // reference name. For other lines the text after the first blank is the name compared
            // with `before`.
            if (text[start] != '^' && blank != std::string::npos &&
                std::string_view(text).substr(blank + 1).starts_with(before)) {
                at = start;
                break;
            }
        }
        text.insert(at == 0 ? text.size() : at, line + "\n");
        write_file(path, text);
    }

    void replace(int replaced, int replacement) {
        // The -f is needed where a case replaces the same commit twice, as LooseHidesPacked does.
        git({"replace", "-f", id(replaced), id(replacement)});
    }
    // Moves the loose references into "packed-refs" and removes their files, so a later replace()
    // is the only loose one.
    void pack() { git({"pack-refs", "--all"}); }
    // Number 0 is the oldest commit and 2 the newest. Other numbers throw.
    const std::string& id(int n) const { return ids_.at(static_cast<std::size_t>(n)); }
    const std::string& main() const { return main_; }

  protected:
    void SetUp() override {
        // Has to come first, since the base fixture provides the `tree_` and `home_` used below.
        GitSandbox::SetUp();
        main_ = tree_ / "main";
        init_repo_with_commit(main_, home_);
        // The repository starts with one commit, so two more make the three that the ids refer to.
        for (int i = 0; i < 2; ++i) {
            git({"commit", "-q", "--allow-empty", "-m", "more"});
        }
        for (const char* rev : {"HEAD~2", "HEAD~1", "HEAD"}) {
            ids_.push_back(git({"rev-parse", rev}));
        }
        // Branches sorting before and after the replacement references.
        git({"branch", "a-branch"});
        git({"tag", "z-tag"});
    }

    std::string main_;
    std::vector<std::string> ids_;
};

// The opening, the collection over a new store (which reads only the
// prefix's range of a sorted packed-refs) and over a store holding the whole
// file give the same pairs, and git lists them too.
TEST_P(Replacements, OpeningCollectionAndGitAgree) {
    const ReplacementCase& c = GetParam();
    GetParam().setup(*this);
    Environment extra;
    std::optional<ScopedEnv> base;
    std::optional<ScopedEnv> name_space;
    // The prefix is given twice: to this process for the opening, and through `extra` to the git
    // command further down.
    if (c.base) {
        base.emplace("GIT_REPLACE_REF_BASE", c.base->c_str());
        extra.emplace_back("GIT_REPLACE_REF_BASE", *c.base);
    }
    // Not passed on to git, so a case with a namespace has to set `git_answers` to false.
    if (c.name_space) {
        name_space.emplace("GIT_NAMESPACE", c.name_space->c_str());
    }
    const std::string prefix = c.base.value_or("refs/replace/");

    auto opened = ThreadSafeRepository::discover(main_, {}, false);
    ASSERT_TRUE(opened) << opened.error().report();
    Pairs from_opening = lines_of(opened->objects->replacements());
    EXPECT_EQ(from_opening.size(), c.pairs) << ::testing::PrintToString(from_opening);

    ref::RefStore fresh(main_ + "/.git", {});
    ref::RefStore warm(main_ + "/.git", {});
    if (c.name_space) {
        fresh.set_namespace("refs/namespaces/" + *c.name_space + "/");
        warm.set_namespace("refs/namespaces/" + *c.name_space + "/");
    }
    // Loads the whole of "packed-refs" into this store before collecting, while `fresh` is left
    // untouched. It must succeed even for layouts that were never packed.
    ASSERT_TRUE(warm.packed_buffer());
    for (const ref::RefStore* store : {&fresh, &warm}) {
        auto collected = ref::collect_replace_refs(*store, prefix);
        ASSERT_TRUE(collected);
        EXPECT_EQ(lines_of(*collected), from_opening);
    }

    if (c.git_answers) {
        auto listed = run_git(main_, home_, {"replace", "-l", "--format=long"}, extra);
        ASSERT_EQ(listed.status, 0);
        Pairs from_git;
        std::istringstream text(listed.out);
        for (std::string line; std::getline(text, line);) {
            // The long format puts the object's type after both ids. Removing " (commit)", nine
            // characters, wherever it occurs leaves the "<replaced> -> <replacement>" form of
            // lines_of().
            for (std::size_t at; (at = line.find(" (commit)")) != std::string::npos;) {
                line.erase(at, 9);
            }
            from_git.push_back(line);
        }
        std::ranges::sort(from_git);
        EXPECT_EQ(from_opening, from_git);
    }
}

using R = Replacements;

INSTANTIATE_TEST_SUITE_P(
    Layouts, Replacements,
    ::testing::Values(
        ReplacementCase{"None", std::nullopt, [](R&) {}, 0},
        ReplacementCase{"Loose", std::nullopt, [](R& r) { r.replace(0, 1); }, 1},
        ReplacementCase{"Packed", std::nullopt,
                        [](R& r) {
                            r.replace(0, 1);
                            r.pack();
                        },
                        1},
        ReplacementCase{"Mixed", std::nullopt,
                        [](R& r) {
                            r.replace(0, 1);
                            r.pack();
                            // The first pair is packed and this one is loose, so both sources have
                            // to be merged.
                            r.replace(2, 0);
                        },
                        2},
        ReplacementCase{"LooseHidesPacked", std::nullopt,
                        [](R& r) {
                            r.replace(0, 1);
                            r.pack();
                            // The same name now exists loose, pointing to commit 2, and packed,
                            // pointing to commit 1. One pair must remain, and the comparison with
                            // git settles which.
                            r.replace(0, 2);
                        },
                        1},
        // "git replace -d" leaves the directory behind.
        ReplacementCase{"EmptyFolderAndPacked", std::nullopt,
                        [](R& r) {
                            r.replace(0, 1);
                            r.git({"replace", "-d", r.id(0)});
                            r.pack();
                            // Makes sure the directory is there even if deleting or packing has
                            // removed it.
                            std::filesystem::create_directories(r.main() + "/.git/refs/replace");
                        },
                        0},
        ReplacementCase{"NamePrefixLoose", "refs/alt/x",
                        [](R& r) {
                            // The prefix ends inside a name: "refs/alt/x<id>" matches and the id
                            // starts after the "x", while "refs/alt/y<id>" in the same directory
                            // does not.
                            r.git({"update-ref", "refs/alt/x" + r.id(0), r.id(1)});
                            r.git({"update-ref", "refs/alt/y" + r.id(1), r.id(2)});
                        },
                        1},
        ReplacementCase{"NamePrefixPacked", "refs/alt/x",
                        [](R& r) {
                            r.git({"update-ref", "refs/alt/x" + r.id(0), r.id(1)});
                            r.git({"update-ref", "refs/alt/y" + r.id(1), r.id(2)});
                            r.pack();
                        },
                        1},
        ReplacementCase{"NamePrefixMixed", "refs/alt/x",
                        [](R& r) {
                            r.git({"update-ref", "refs/alt/x" + r.id(0), r.id(1)});
                            r.pack();
                            r.git({"update-ref", "refs/alt/x" + r.id(2), r.id(1)});
                        },
                        2},
        ReplacementCase{"OtherDirectory", "refs/alt/",
                        [](R& r) {
                            r.git({"update-ref", "refs/alt/" + r.id(0), r.id(1)});
                            r.pack();
                            // Goes to the default "refs/replace/", which the other prefix replaces
                            // and does not extend, so it is not counted.
                            r.replace(2, 0);
                        },
                        1},
        ReplacementCase{"MalformedBefore", std::nullopt,
                        [](R& r) {
                            r.replace(0, 1);
                            r.pack();
                            // The broken line lies before the prefix's range and must not keep the
                            // record after it from being found.
                            r.insert_packed_line("abc refs/zzz", "refs/replace/");
                        },
                        1},
        ReplacementCase{"MalformedInside", std::nullopt,
                        [](R& r) {
                            r.replace(0, 1);
                            r.replace(1, 2);
                            r.pack();
                            // Packed records are sorted by name, so the greater id is the second
                            // of the two. The line therefore falls between them, and both pairs
                            // must still be found.
                            r.insert_packed_line("abc refs/zzz",
                                                 "refs/replace/" + std::max(r.id(0), r.id(1)));
                        },
                        2, false},
        // Git reads every record after the prefix and fails on the line.
        ReplacementCase{"MalformedAfter", std::nullopt,
                        [](R& r) {
                            r.replace(0, 1);
                            r.pack();
                            r.insert_packed_line("abc refs/zzz", "refs/tags/");
                        },
                        1, false},
        ReplacementCase{
            "Namespaced", std::nullopt,
            [](R& r) {
                // Only this reference lies in the namespace "n". The plain replacement of commit 1
                // below is outside it and must not be counted.
                r.git({"update-ref", "refs/namespaces/n/refs/replace/" + r.id(0), r.id(1)});
                r.replace(1, 2);
                r.pack();
            },
            1, false, "n"}),
    [](const ::testing::TestParamInfo<ReplacementCase>& param) {
        return std::string(param.param.name);
    });

struct BadBase {
    const char* base;
    std::string message;
    // The offending component, for a component error.
    std::optional<std::string> input;
};

void PrintTo(const BadBase& c, std::ostream* os) {
    *os << c.base;
}

// A fixture of its own, as a repository with one commit is enough to see the opening fail.
class BadReplaceBase : public testing::GitSandbox, public ::testing::WithParamInterface<BadBase> {};

// A prefix that could leave the Git directory fails the opening.
TEST_P(BadReplaceBase, FailsTheOpening) {
    std::string main = tree_ / "main";
    init_repo_with_commit(main, home_);
    ScopedEnv base("GIT_REPLACE_REF_BASE", GetParam().base);
    auto opened = ThreadSafeRepository::discover(main, {}, false);
    ASSERT_FALSE(opened);
    EXPECT_EQ(testing::top_message(opened.error()).text(), GetParam().message);
    EXPECT_TRUE(opened.error().has_class(error::ErrorClass::validation()));
    if (GetParam().input) {
        // The component is part of the full report only, not of the top message compared above.
        EXPECT_NE(opened.error().report().find("input=\"" + *GetParam().input + "\""),
                  std::string::npos)
            << opened.error().report();
    }
}

// In the last row the path would stay inside the Git directory, since "refs/../objects/" is
// "objects/", yet it is refused too: a ".." is not accepted at any position.
INSTANTIATE_TEST_SUITE_P(
    Bases, BadReplaceBase,
    ::testing::Values(
        BadBase{"/abs/", "A RelativePath is not allowed to be absolute", std::nullopt},
        BadBase{"../x", "Relative path contains an invalid component", ".."},
        BadBase{"refs/../objects/", "Relative path contains an invalid component", ".."}));

} // namespace
} // namespace zev::repository
