/*
 * Checks index discovery, alternates and multi-pack-index parsing against repositories made by a
 * real git, with git's own answers as the reference. WithGit builds the repositories in a
 * temporary tree and asks git for alternates and pack counts. Plain tests compare those with the
 * resolver, the listing and the slot count of an opened store. Two parameterised suites let git
 * write a multi-pack-index over three packs: one reads it or cuts it in half, the other edits its
 * bytes through RealMidx. An edited index has to be written back before both git's verify and the
 * reader look at it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "midx_builder.hpp"
#include "odb/alternate/alternates_error.hpp"
#include "odb/alternate/resolve.hpp"
#include "odb/load_index/index_files.hpp"
#include "odb/multi_index/multi_index_file.hpp"
#include "odb/store/store.hpp"
#include "support/files.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace zev::odb {
namespace {

using odb::testing::Bytes;
using namespace zev::testing;

// A final newline adds no extra entry and empty text gives an empty list, so the number of entries
// can serve as a count of the lines git printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// Repositories made by the installed git with a private HOME.
class WithGit : public ::testing::Test {
  protected:
    std::string git(const std::string& cwd, const std::vector<std::string>& args) {
        return git_ok(cwd, home_, args);
    }

    std::string repo(const std::string& name) {
        std::string path = tree_ / name;
        init_repo_with_commit(path, home_);
        return path;
    }

    // One more commit with a new file, packed into a pack of its own.
    void commit_and_pack(const std::string& repo_path, int n) {
        // The number is both the file name and its content, so it must be new to the repository: a
        // repeated one leaves nothing to commit, and git commit then exits with an error.
        write_file(repo_path + "/f" + std::to_string(n), std::to_string(n) + "\n");
        git(repo_path, {"add", "."});
        git(repo_path, {"commit", "-q", "-m", "c" + std::to_string(n)});
        // Without -a only objects that are not yet packed go into the new pack. Earlier packs
        // stay, so calls with n = 1, 2, 3 leave three packs behind.
        git(repo_path, {"repack", "-q", "-d"});
    }

    // The alternates git itself sees, resolved.
    std::vector<std::string> git_alternates(const std::string& repo_path) {
        std::vector<std::string> out;
        for (const std::string& line : lines(git(repo_path, {"count-objects", "-v"}))) {
            const std::string prefix = "alternate: ";
            // Searching from position 0 turns rfind into a prefix test, so the same text further
            // along a line does not match. The real path is kept so that results can be compared
            // as plain strings.
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(real_path(line.substr(prefix.size())));
            }
        }
        return out;
    }

    std::size_t git_pack_count(const std::string& repo_path) {
        for (const std::string& line : lines(git(repo_path, {"count-objects", "-v"}))) {
            // The same output has "in-pack: " and "size-pack: " lines, which the prefix test
            // passes over. The number starts at 7, the length of "packs: ", so "packs: 3" gives 3.
            if (line.rfind("packs: ", 0) == 0) {
                return std::stoul(line.substr(7));
            }
        }
        // Fatal gtest assertions need a function returning void, so a missing line is recorded as
        // a failure and a value is still returned.
        ADD_FAILURE() << "no pack count";
        return 0;
    }

    // Directory order is unspecified, so the names are sorted. That also lets a test compare them
    // directly with pack_names(), which is in alphabetical order.
    std::vector<std::string> idx_names(const std::string& repo_path) {
        std::vector<std::string> out;
        for (const auto& entry :
             std::filesystem::directory_iterator(repo_path + "/.git/objects/pack")) {
            if (entry.path().extension() == ".idx") {
                out.push_back(entry.path().filename().string());
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Opens a store on the repository's object directory and returns the size of its slot map. A
    // store that fails to open records a failure and yields 0, so a caller expecting 32 fails too.
    std::size_t slots_from_disk(const std::string& repo_path) {
        StoreOptions options;
        options.current_dir = repo_path;
        options.slots = SlotCount::for_trust(true);
        auto store = Store::at(repo_path + "/.git/objects", hash::HashKind::Sha1, {}, options);
        EXPECT_TRUE(store) << (store ? "" : error::display_string(store.error()));
        return store ? (*store)->load_slot_map()->slots->size() : 0;
    }

    TempDir tree_;
    // Built from tree_, and members are initialised in declaration order, so tree_ has to stay
    // above it.
    std::string home_ = tree_ / "home";
};

TEST_F(WithGit, ASharedCloneHasItsSourceAsAlternate) {
    std::string source = repo("source");
    commit_and_pack(source, 1);
    // A shared clone copies no objects; it records the source's object directory in its
    // info/alternates. Whatever the listing finds later therefore comes through the alternate. The
    // relative names work because git runs inside the temporary tree.
    git(tree_.path(), {"clone", "-q", "--shared", "source", "clone"});
    std::string clone = tree_ / "clone";

    auto alternates = alternate::resolve(clone + "/.git/objects", clone);
    ASSERT_TRUE(alternates) << alternates.error().report();
    std::vector<std::string> resolved;
    for (const std::string& dir : *alternates) {
        resolved.push_back(real_path(dir));
    }
    EXPECT_EQ(resolved, git_alternates(clone));
    EXPECT_EQ(resolved, std::vector<std::string>{source + "/.git/objects"});

    // The resolver returns only the alternates, not the directory it started from, so the clone's
    // own directory is put in front. With one pack in the source and none in the clone, one index
    // file is expected.
    std::vector<std::string> dirs{clone + "/.git/objects"};
    dirs.insert(dirs.end(), alternates->begin(), alternates->end());
    auto files = load_index::collect_index_files(dirs, std::nullopt, std::nullopt);
    ASSERT_TRUE(files) << files.error().report();
    EXPECT_EQ(files->size(), git_pack_count(source));
    EXPECT_EQ(slots_from_disk(clone), 32u);
}

TEST_F(WithGit, AnAlternateListingItsReferrerIsACycleThatStillOpens) {
    std::string source = repo("source");
    git(tree_.path(), {"clone", "-q", "--shared", "source", "clone"});
    std::string clone = tree_ / "clone";
    // Closes the loop: the clone already lists the source, and now the source lists the clone.
    write_file(source + "/.git/objects/info/alternates", clone + "/.git/objects\n");

    // git itself opens both and drops the way back.
    EXPECT_EQ(git_alternates(clone), std::vector<std::string>{source + "/.git/objects"});

    auto alternates = alternate::resolve(clone + "/.git/objects", clone);
    ASSERT_FALSE(alternates);
    // The pointer form of dynamic_cast gives null for another error type, so a different failure
    // ends in a readable assertion instead of an exception.
    const auto* cycle =
        dynamic_cast<const alternate::AlternatesError*>(&alternates.error().first().resolve());
    ASSERT_NE(cycle, nullptr) << alternates.error().report();
    // The cycle is reported from the starting directory onwards, and the directory that closes it
    // is not repeated at the end.
    EXPECT_EQ(cycle->cycle().paths,
              (std::vector<std::string>{clone + "/.git/objects", source + "/.git/objects"}));
    // Only a sizing hint: the store takes the minimum.
    EXPECT_EQ(slots_from_disk(clone), 32u);
}

TEST_F(WithGit, RepeatedRepacksAreCountedAsGitCountsThem) {
    std::string path = repo("r");
    // Three independent counts must agree after each pass: the listing, git's own number and the
    // .idx files on disk. Checking inside the loop shows at which repack they part.
    for (int i = 1; i <= 4; ++i) {
        commit_and_pack(path, i);
        auto files =
            load_index::collect_index_files({path + "/.git/objects"}, std::nullopt, std::nullopt);
        ASSERT_TRUE(files) << files.error().report();
        EXPECT_EQ(files->size(), git_pack_count(path)) << "after repack " << i;
        EXPECT_EQ(files->size(), idx_names(path).size());
    }
    // Here -a gathers the objects into one pack and -d deletes the packs this makes redundant, so
    // four packs become one.
    git(path, {"repack", "-q", "-a", "-d"});
    auto files =
        load_index::collect_index_files({path + "/.git/objects"}, std::nullopt, std::nullopt);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->size(), 1u);
    EXPECT_EQ(slots_from_disk(path), 32u);
}

// A repository of three packs with a multi-pack-index over them.
class WithMultiPackIndex : public WithGit, public ::testing::WithParamInterface<bool> {
  protected:
    // The packs have to exist before the index is written, because it covers only those present at
    // that moment. The parameter decides whether git also writes a bitmap, which adds a RIDX chunk
    // to the file.
    void SetUp() override {
        path_ = repo("r");
        for (int i = 1; i <= 3; ++i) {
            commit_and_pack(path_, i);
        }
        std::vector<std::string> args{"multi-pack-index", "write"};
        if (bitmap()) {
            args.push_back("--bitmap");
        }
        git(path_, args);
        midx_ = path_ + "/.git/objects/pack/multi-pack-index";
    }
    bool bitmap() const { return GetParam(); }
    // Calls run_git directly because a non-zero exit is a valid answer here, not a failed step.
    bool git_verifies() {
        return run_git(path_, home_, {"multi-pack-index", "verify"}).status == 0;
    }

    std::string path_;
    std::string midx_;
};

TEST_P(WithMultiPackIndex, IsReadAsGitWroteIt) {
    // Establishes that git accepts the file before the reader's view of it is compared.
    ASSERT_TRUE(git_verifies());
    auto file = multi_index::MultiIndexFile::at(midx_, std::nullopt);
    ASSERT_TRUE(file) << file.error().report();
    EXPECT_EQ(file->hash_kind(), hash::HashKind::Sha1);
    EXPECT_EQ(file->pack_names(), idx_names(path_));
    EXPECT_EQ(file->num_packs(), 3u);
    // Prints one line per object in the repository. An object is counted once in the index however
    // many packs hold it, so the two numbers must match.
    auto objects = lines(git(path_, {"cat-file", "--batch-all-objects", "--batch-check"}));
    EXPECT_EQ(file->num_objects(), objects.size());
    // Offsets within these small packs fit in 31 bits, so git writes no chunk for large offsets.
    EXPECT_FALSE(file->large_offsets_range());

    // Giving a hash kind lets the listing use the multi-pack-index, which then stands as a single
    // entry for its three packs.
    auto with_kind =
        load_index::collect_index_files({path_ + "/.git/objects"}, hash::HashKind::Sha1, {});
    ASSERT_TRUE(with_kind) << with_kind.error().report();
    ASSERT_EQ(with_kind->size(), 1u);
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const multi_index::MultiIndexFile>>(
        with_kind->front().index));

    // A pack written after the index is listed beside it.
    commit_and_pack(path_, 4);
    with_kind =
        load_index::collect_index_files({path_ + "/.git/objects"}, hash::HashKind::Sha1, {});
    ASSERT_TRUE(with_kind);
    EXPECT_EQ(with_kind->size(), 2u);
    // With no hash kind the multi-pack-index is left out and the four packs are listed one by one.
    // The call above gives two entries: one for the three covered packs and one for the fourth.
    auto without =
        load_index::collect_index_files({path_ + "/.git/objects"}, std::nullopt, std::nullopt);
    ASSERT_TRUE(without);
    EXPECT_EQ(without->size(), 4u);
}

TEST_P(WithMultiPackIndex, TruncatedIsRefusedHereAndByGit) {
    Bytes bytes = odb::testing::read_bytes(midx_);
    bytes.resize(bytes.size() / 2);
    // Git leaves the file read-only, so the owner's write bit is added before it is opened for
    // writing; the other permission bits stay as they are.
    std::filesystem::permissions(midx_, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    odb::testing::write_bytes(midx_, bytes);
    EXPECT_FALSE(git_verifies());
    auto file = multi_index::MultiIndexFile::at(midx_, std::nullopt);
    ASSERT_FALSE(file);
    EXPECT_TRUE(file.error().has_class(error::ErrorClass::corruption())) << file.error().report();
    // The listing ignores it and counts the packs.
    auto listed =
        load_index::collect_index_files({path_ + "/.git/objects"}, hash::HashKind::Sha1, {});
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 3u);
}

// The returned text becomes part of the test name, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Git, WithMultiPackIndex, ::testing::Bool(), [](const auto& test) {
    return std::string(test.param ? "with_bitmap" : "without_bitmap");
});

// Offsets into a multi-pack-index as git wrote it.
struct RealMidx {
    // A reference, so edits and resizes reach the caller's vector, which is what gets written back
    // to disk.
    Bytes& bytes;

    // Byte 6 of the header holds the number of chunks. The closing entry of the table is not
    // included in it.
    std::size_t chunks() const { return bytes[6]; }
    // A 12-byte header comes first, then entries of 12 bytes: a 4-byte id and an 8-byte offset.
    // Entry 0 starts at 12 and entry 2 at 36; entry(chunks()) is the closing one.
    static std::size_t entry(std::size_t i) { return 12 + 12 * i; }
    // The first match wins, which matters once a rename has made two ids equal. An unknown id
    // records a failure and returns 0, so the caller carries on with the first chunk.
    std::size_t index_of(const std::string& id) const {
        for (std::size_t i = 0; i < chunks(); ++i) {
            if (std::equal(id.begin(), id.end(), bytes.begin() + static_cast<long>(entry(i)))) {
                return i;
            }
        }
        ADD_FAILURE() << "no chunk " << id;
        return 0;
    }
    // The offset is stored with its most significant byte first, so each step shifts the value up
    // by eight bits. Final bytes 0x04 0x10 after six zeros give 0x410, or 1040.
    std::uint64_t offset(std::size_t i) const {
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < 8; ++k) {
            value = (value << 8) | bytes[entry(i) + 4 + k];
        }
        return value;
    }
    // A chunk ends where the next entry's offset begins. Changing offset i therefore moves the
    // start of chunk i and also the end of the chunk before it.
    void set_offset(std::size_t i, std::uint64_t value) {
        odb::testing::put_be64(bytes, entry(i) + 4, value);
    }
    // Only the id in the table changes; the data and offsets stay, so a reader sees the same bytes
    // under another name. The new id needs at least four characters.
    void rename(const std::string& from, const std::string& to) {
        std::copy_n(to.begin(), 4, bytes.begin() + static_cast<long>(entry(index_of(from))));
    }
    std::size_t start(const std::string& id) const {
        return static_cast<std::size_t>(offset(index_of(id)));
    }
    // Looks up OIDF in the table on each call, so it has to run before that chunk is renamed.
    void set_fan(std::size_t i, std::uint32_t value) {
        odb::testing::put_be32(bytes, start("OIDF") + 4 * i, value);
    }
    // The casts come before the shifts because a byte is promoted to signed int, where 0x80
    // shifted by 24 would not fit.
    std::uint32_t fan(std::size_t i) const {
        std::size_t at = start("OIDF") + 4 * i;
        return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
               (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    }
};

struct Mutation {
    const char* name;
    std::function<void(RealMidx&)> mutate;
    // The start of the one-line chain.
    std::string chain;
    // Set for the case that needs a RIDX chunk, which git writes along with a bitmap.
    bool bitmap = false;
};

class MutatedMultiPackIndex : public WithGit, public ::testing::WithParamInterface<Mutation> {};

TEST_P(MutatedMultiPackIndex, IsRefusedWithTheFirstFailingCheckAsGitRefusesIt) {
    const Mutation& m = GetParam();
    std::string path = repo("r");
    for (int i = 1; i <= 3; ++i) {
        commit_and_pack(path, i);
    }
    std::vector<std::string> args{"multi-pack-index", "write"};
    if (m.bitmap) {
        args.push_back("--bitmap");
    }
    git(path, args);
    std::string midx = path + "/.git/objects/pack/multi-pack-index";
    Bytes bytes = odb::testing::read_bytes(midx);
    RealMidx real{bytes};
    m.mutate(real);
    std::filesystem::permissions(midx, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    odb::testing::write_bytes(midx, bytes);

    // Git only has to refuse the file; its own wording is not compared.
    EXPECT_NE(run_git(path, home_, {"multi-pack-index", "verify"}).status, 0);
    auto file = multi_index::MultiIndexFile::at(midx, std::nullopt);
    ASSERT_FALSE(file) << "accepted";
    // Compares just the start of the chain, so a case can leave out the tail of a message, such as
    // the offsets and lengths it mentions.
    EXPECT_EQ(file.error().one_line().rfind(m.chain, 0), 0u) << file.error().one_line();
}

// Used by the cases that break the table of contents. The later cases keep the table readable, so
// their errors come from looking up or checking a chunk.
const std::string kTable = "Could not decode multi-index chunk table: ";

// The cases run from the header to the checksum, and an edit must leave the checks before its
// target satisfied. The length 1115 is one below 12 + 5 * 12 + 1024 + 20 = 1116: header, table for
// four chunks, fan-out and checksum. In fan_decreasing, entry 100 is raised above the total in
// entry 255, so entry 101 falls below it. In lookup_size, raising entry 255 keeps the fan-out
// increasing but claims one object more than the lookup chunk holds.
INSTANTIATE_TEST_SUITE_P(
    Git, MutatedMultiPackIndex,
    ::testing::Values(
        Mutation{"truncated_below_the_minimum", [](RealMidx& m) { m.bytes.resize(1115); },
                 "multi-index file is truncated and too short"},
        Mutation{"signature", [](RealMidx& m) { m.bytes[1] = 'x'; }, "Invalid signature"},
        Mutation{"version", [](RealMidx& m) { m.bytes[4] = 2; },
                 "Unsupported multi-index version: 2"},
        Mutation{"hash_kind", [](RealMidx& m) { m.bytes[5] = 3; }, "Unsupported hash kind: 3"},
        Mutation{"no_chunks", [](RealMidx& m) { m.bytes[6] = 0; },
                 kTable + "Empty chunk indices are not allowed"},
        Mutation{"first_id_zero",
                 [](RealMidx& m) { std::fill_n(m.bytes.begin() + 12, 4, std::uint8_t{0}); },
                 kTable + "Sentinel value encountered while processing chunks 0 of 4"},
        Mutation{"repeated_id", [](RealMidx& m) { m.rename("OIDL", "OIDF"); },
                 kTable + "The chunk of kind 'OIDF' was encountered more than once"},
        Mutation{"offset_past_the_end",
                 [](RealMidx& m) { m.set_offset(m.index_of("OOFF"), 1u << 20); },
                 kTable + "The chunk offset"},
        Mutation{"offsets_not_incrementing",
                 [](RealMidx& m) { m.set_offset(m.index_of("OIDL"), m.offset(0)); },
                 kTable + "All chunk offsets must be incrementing."},
        Mutation{"no_sentinel",
                 [](RealMidx& m) {
                     // Entry chunks() is the closing entry, whose id must be four zero bytes. Its
                     // offset stays valid, so only the id is at fault.
                     std::copy_n(std::string("ZZZZ").begin(), 4,
                                 m.bytes.begin() + static_cast<long>(RealMidx::entry(m.chunks())));
                 },
                 kTable + "Sentinel value wasn't found, saw 'ZZZZ'"},
        Mutation{"no_pack_names", [](RealMidx& m) { m.rename("PNAM", "XNAM"); },
                 "Could not read multi-index pack names: Chunk named 'PNAM' was not found"},
        Mutation{"more_packs_than_names",
                 [](RealMidx& m) { odb::testing::put_be32(m.bytes, 8, 0xffff); },
                 "Pack count exceeds the available pack-name data"},
        Mutation{"unterminated_names",
                 [](RealMidx& m) {
                     // Git places OIDF directly after PNAM, so its start marks the end of the
                     // names. The padding has to be overwritten too, because a zero left there
                     // would still terminate the last name.
                     for (std::size_t i = m.start("PNAM"); i < m.start("OIDF"); ++i) {
                         if (m.bytes[i] == 0) {
                             m.bytes[i] = 'x';
                         }
                     }
                 },
                 "Each pack path name must be terminated with a null byte"},
        Mutation{"names_out_of_order",
                 [](RealMidx& m) {
                     // Names of equal length: swap the first two.
                     auto first = m.bytes.begin() + static_cast<long>(m.start("PNAM"));
                     // A name is "pack-", 40 hex digits and ".idx", which is 49 bytes, or 50 with
                     // its NUL. Swapping two blocks of 50 reverses the order and keeps both
                     // terminators.
                     std::swap_ranges(first, first + 50, first + 50);
                 },
                 "The pack names were not ordered alphabetically"},
        Mutation{"fewer_packs_than_names",
                 [](RealMidx& m) { odb::testing::put_be32(m.bytes, 8, 2); },
                 "Non-padding bytes found after all paths were read"},
        Mutation{"no_fan", [](RealMidx& m) { m.rename("OIDF", "XIDF"); },
                 "Could not read multi-index fan: Chunk named 'OIDF' was not found"},
        Mutation{"fan_size",
                 [](RealMidx& m) {
                     // The size of the fan-out is the next offset minus its own, so adding 4 to
                     // the next one turns 1024 bytes into 1028.
                     std::size_t next = m.index_of("OIDF") + 1;
                     m.set_offset(next, m.offset(next) + 4);
                 },
                 "The multi-index fan doesn't have the correct size of 256 * 4 bytes"},
        Mutation{"fan_decreasing", [](RealMidx& m) { m.set_fan(100, m.fan(255) + 1); },
                 "multi-index fan-out table must be monotonically increasing"},
        Mutation{"no_lookup", [](RealMidx& m) { m.rename("OIDL", "XIDL"); },
                 "Could not find the multi-index object-id lookup chunk"},
        Mutation{"lookup_size", [](RealMidx& m) { m.set_fan(255, m.fan(255) + 1); },
                 "The chunk with alphabetically ordered object ids doesn't have the correct size"},
        Mutation{"no_offsets", [](RealMidx& m) { m.rename("OOFF", "XOFF"); },
                 "Could not find the multi-index pack-offset chunk"},
        Mutation{"offsets_size",
                 [](RealMidx& m) {
                     // Moves the end of the chunk back by one 8-byte entry, so it covers one
                     // object fewer than the fan-out counts.
                     std::size_t next = m.index_of("OOFF") + 1;
                     m.set_offset(next, m.offset(next) - 8);
                 },
                 "The chunk with offsets into the pack doesn't have the correct size"},
        Mutation{"large_offsets_size",
                 [](RealMidx& m) {
                     // Borrows the RIDX chunk, which has 4 bytes per object, as a large-offsets
                     // chunk. The rename comes first because the next line looks it up under the
                     // new id.
                     m.rename("RIDX", "LOFF");
                     std::size_t next = m.index_of("LOFF") + 1;
                     std::uint64_t size = m.offset(next) - m.offset(next - 1);
                     // Large offsets take 8 bytes each, so the size must not be a multiple of 8.
                     // Twelve objects give 48 bytes, which is cut to 44; thirteen give 52, which
                     // is already wrong and stays.
                     if (size % 8 == 0) {
                         m.set_offset(next, m.offset(next) - 4);
                     }
                 },
                 "The chunk with large offsets into the pack doesn't have the correct size", true},
        Mutation{"byte_after_checksum", [](RealMidx& m) { m.bytes.push_back(0); },
                 "Trailing checksum didn't have the expected size or there were unknown bytes "
                 "after the checksum."}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace zev::odb
