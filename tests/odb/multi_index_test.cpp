/*
 * Tests the multi-pack-index reader on synthetic files, where a single part can be wrong at a
 * time. An error case starts from the valid specification, may reshape it before the build and may
 * patch the bytes after it, then compares the whole error chain and its class. Further tests cover
 * accepted Sha1 and Sha256 files and paths that cannot be read as a file. The last group calls the
 * pack-name reader and the path comparison directly, for memory limits, padding and order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <sys/stat.h>

#include "error/error.hpp"
#include "midx_builder.hpp"
#include "odb/multi_index/multi_index_file.hpp"
#include "odb/multi_index/pack_names.hpp"
#include "support/temp_dir.hpp"

namespace zev::odb::multi_index {
namespace {

using odb::testing::build;
using odb::testing::Bytes;
using odb::testing::ChunkSpec;
using odb::testing::MidxSpec;
using odb::testing::put_be32;
using odb::testing::put_be64;
using odb::testing::valid_midx;
using odb::testing::write_bytes;
using zev::testing::TempDir;

constexpr std::size_t kToc = 12;

// Gives the position of a table entry: its id takes the first 4 bytes and its offset the 8 after
// them. In a file with four chunks, toc_entry(4) = 60 is the closing entry.
std::size_t toc_entry(std::size_t i) {
    return kToc + 12 * i;
}

// A case can damage the file in two stages. The shape function changes the parts before the build,
// so the table still matches the chunks; the mutate function patches finished bytes and can make
// them disagree. Either may be null.
struct BadFile {
    const char* name;
    std::function<void(MidxSpec&)> shape;
    std::function<void(Bytes&)> mutate;
    // The whole one-line chain; "{len}" stands for the file's length.
    std::string chain;
    error::ErrorClass error_class;
};

// Changes each chunk with that id and does nothing if there is none. The data and position stay,
// so the chunk is still in the file under an id the reader does not look for.
void rename_chunk(MidxSpec& spec, const std::string& from, const std::string& to) {
    for (ChunkSpec& chunk : spec.chunks) {
        if (chunk.id == from) {
            chunk.id = to;
        }
    }
}

// Returns a reference into the specification, so callers can resize or replace the data. Adding a
// chunk to the specification can invalidate it. A missing id records a failure and falls back to
// the first chunk, since a reference must refer to something.
Bytes& chunk_data(MidxSpec& spec, const std::string& id) {
    for (ChunkSpec& chunk : spec.chunks) {
        if (chunk.id == id) {
            return chunk.data;
        }
    }
    ADD_FAILURE() << "no chunk " << id;
    return spec.chunks.front().data;
}

// Fills in lengths known only after the build. For a file of 1224 bytes the three placeholders
// become 1224, 1225 and 1212. The plain form cannot match inside the others because its closing
// brace follows directly, and the loops end because digits bring in no new placeholder.
std::string with_length(std::string text, std::size_t length) {
    for (auto at = text.find("{len}"); at != std::string::npos; at = text.find("{len}")) {
        text.replace(at, 5, std::to_string(length));
    }
    for (auto at = text.find("{len+1}"); at != std::string::npos; at = text.find("{len+1}")) {
        text.replace(at, 7, std::to_string(length + 1));
    }
    for (auto at = text.find("{len-12}"); at != std::string::npos; at = text.find("{len-12}")) {
        text.replace(at, 8, std::to_string(length - 12));
    }
    return text;
}

const auto kCorruption = error::ErrorClass::corruption();
const auto kUnsupported = error::ErrorClass::unsupported();
const auto kValidation = error::ErrorClass::validation();

class MultiIndexErrors : public ::testing::TestWithParam<BadFile> {};

// The shape step has to come before the build and the mutate step after it. The length put into
// the expected text is that of the final bytes, so a case that resizes the file is still compared
// correctly.
TEST_P(MultiIndexErrors, ReportTheFirstFailingCheck) {
    const BadFile& bad = GetParam();
    MidxSpec spec = valid_midx();
    if (bad.shape) {
        bad.shape(spec);
    }
    Bytes bytes = build(spec);
    if (bad.mutate) {
        bad.mutate(bytes);
    }
    TempDir tree;
    std::string path = tree / "multi-pack-index";
    write_bytes(path, bytes);
    auto file = MultiIndexFile::at(path, std::nullopt);
    ASSERT_FALSE(file) << "accepted";
    // Compares the whole chain, so an extra or missing layer of context fails the test as well.
    EXPECT_EQ(file.error().one_line(), with_length(bad.chain, bytes.size()));
    EXPECT_TRUE(file.error().has_class(bad.error_class)) << file.error().report();
}

const std::string kTableError = "Could not decode multi-index chunk table: ";

// The cases follow the order of the reader's checks, and each breaks its target while earlier
// checks still pass. The unmodified file has 1224 bytes. A chunk count of 255 needs (255 + 1) * 12
// = 3072 bytes of table, more than the 1212 after the header. In fan_decreasing, entry 99 becomes
// 4 while entry 100 stays 3. Dropping one byte leaves 59 in the lookup chunk where 3 * 20 are
// needed, and offsets_size has 32 bytes instead of 3 * 8.
INSTANTIATE_TEST_SUITE_P(
    Synthetic, MultiIndexErrors,
    ::testing::Values(
        BadFile{"one_byte_too_short_with_a_bad_signature", nullptr,
                [](Bytes& b) {
                    // 1115 is one byte short of the minimum. The signature is broken as well, to
                    // show that the length is checked first.
                    b.resize(1115);
                    b[0] = 'X';
                },
                "multi-index file is truncated and too short", kCorruption},
        BadFile{"signature", nullptr, [](Bytes& b) { b[3] = 'Y'; }, "Invalid signature",
                kCorruption},
        BadFile{"version", [](MidxSpec& s) { s.version = 2; }, nullptr,
                "Unsupported multi-index version: 2", kUnsupported},
        BadFile{"hash_kind", [](MidxSpec& s) { s.hash_kind = 3; }, nullptr,
                "Unsupported hash kind: 3", kUnsupported},
        BadFile{"no_chunks", nullptr, [](Bytes& b) { b[6] = 0; },
                kTableError + "Empty chunk indices are not allowed as the point of chunked "
                              "files is to have chunks.",
                kValidation},
        BadFile{"table_longer_than_the_file", nullptr, [](Bytes& b) { b[6] = 255; },
                kTableError + "The table of contents would be 3072 bytes, but got only {len-12}",
                kCorruption},
        BadFile{"sentinel_first", nullptr,
                [](Bytes& b) { std::fill_n(b.begin() + toc_entry(0), 4, 0); },
                kTableError + "Sentinel value encountered while processing chunks 0 of 4",
                kValidation},
        BadFile{"repeated_id", [](MidxSpec& s) { rename_chunk(s, "OIDL", "PNAM"); }, nullptr,
                kTableError + "The chunk of kind 'PNAM' was encountered more than once",
                kValidation},
        BadFile{"start_past_the_end", nullptr,
                [](Bytes& b) { put_be64(b, toc_entry(0) + 4, b.size() + 1); },
                kTableError + "The chunk offset {len+1} went past the file of length {len} - was "
                              "it truncated?",
                kValidation},
        BadFile{"end_past_the_end", nullptr,
                [](Bytes& b) { put_be64(b, toc_entry(4) + 4, b.size() + 1); },
                kTableError + "The chunk offset {len+1} went past the file of length {len} - was "
                              "it truncated?",
                kValidation},
        BadFile{"equal_offsets", nullptr,
                [](Bytes& b) {
                    // Copies the first chunk's offset, 72, over the second one's, 96. The first
                    // chunk would then be empty, which shows that equal offsets are refused and
                    // not just falling ones.
                    std::copy_n(b.begin() + toc_entry(0) + 4, 8, b.begin() + toc_entry(1) + 4);
                },
                kTableError + "All chunk offsets must be incrementing.", kValidation},
        BadFile{"no_sentinel", nullptr,
                [](Bytes& b) {
                    // 0xff is not valid UTF-8, so the expected message shows the replacement
                    // character, the bytes ef bf bd, in its place.
                    const std::uint8_t id[4] = {'A', 'B', 0xff, 'D'};
                    std::copy_n(id, 4, b.begin() + toc_entry(4));
                },
                kTableError + "Sentinel value wasn't found, saw 'AB\xef\xbf\xbd"
                              "D'",
                kValidation},
        BadFile{"no_pack_names", [](MidxSpec& s) { rename_chunk(s, "PNAM", "XNAM"); }, nullptr,
                "Could not read multi-index pack names: Chunk named 'PNAM' was not found in "
                "chunk file index",
                kCorruption},
        BadFile{"more_packs_than_name_bytes", [](MidxSpec& s) { s.packs = 1000; }, nullptr,
                "Pack count exceeds the available pack-name data", kCorruption},
        BadFile{"unterminated_name",
                [](MidxSpec& s) {
                    // The explicit length keeps the NUL in the middle, where a plain literal would
                    // end. The first name with its NUL takes 11 bytes and the second fills the
                    // other 11, so nothing terminates it.
                    std::string names("pack-a.idx\0pack-b.idxx", 22);
                    chunk_data(s, "PNAM") = Bytes(names.begin(), names.end());
                },
                nullptr, "Each pack path name must be terminated with a null byte", kCorruption},
        BadFile{"names_out_of_order",
                [](MidxSpec& s) {
                    // Both names are properly terminated and the count is still 2, so only their
                    // order is wrong.
                    chunk_data(s, "PNAM") = odb::testing::pack_names_chunk({"b.idx", "a.idx"});
                },
                nullptr, "The pack names were not ordered alphabetically", kCorruption},
        BadFile{"equal_names",
                [](MidxSpec& s) {
                    // The order must be strict: a repeated name is refused with the same message
                    // as a falling one.
                    chunk_data(s, "PNAM") = odb::testing::pack_names_chunk({"a.idx", "a.idx"});
                },
                nullptr, "The pack names were not ordered alphabetically", kCorruption},
        BadFile{"names_after_the_last_pack", [](MidxSpec& s) { s.packs = 1; }, nullptr,
                "Non-padding bytes found after all paths were read", kCorruption},
        BadFile{"no_fan", [](MidxSpec& s) { rename_chunk(s, "OIDF", "XIDF"); }, nullptr,
                "Could not read multi-index fan: Chunk named 'OIDF' was not found in chunk file "
                "index",
                kCorruption},
        BadFile{"fan_too_long", [](MidxSpec& s) { chunk_data(s, "OIDF").resize(1028, 0); }, nullptr,
                "The multi-index fan doesn't have the correct size of 256 * 4 bytes", kCorruption},
        BadFile{"fan_decreasing", [](MidxSpec& s) { put_be32(chunk_data(s, "OIDF"), 99 * 4, 4); },
                nullptr, "multi-index fan-out table must be monotonically increasing", kCorruption},
        BadFile{"no_lookup", [](MidxSpec& s) { rename_chunk(s, "OIDL", "XIDL"); }, nullptr,
                "Could not find the multi-index object-id lookup chunk: Chunk named 'OIDL' was "
                "not found in chunk file index",
                kCorruption},
        BadFile{"lookup_size", [](MidxSpec& s) { chunk_data(s, "OIDL").pop_back(); }, nullptr,
                "The chunk with alphabetically ordered object ids doesn't have the correct size",
                kCorruption},
        BadFile{"no_offsets", [](MidxSpec& s) { rename_chunk(s, "OOFF", "XOFF"); }, nullptr,
                "Could not find the multi-index pack-offset chunk: Chunk named 'OOFF' was not "
                "found in chunk file index",
                kCorruption},
        BadFile{"offsets_size", [](MidxSpec& s) { chunk_data(s, "OOFF").resize(32, 0); }, nullptr,
                "The chunk with offsets into the pack doesn't have the correct size", kCorruption},
        BadFile{"large_offsets_size",
                [](MidxSpec& s) {
                    // Large offsets take 8 bytes each, so 12 bytes cannot be a whole number of
                    // them. The chunk is added before the build, which gives it a correct table
                    // entry.
                    s.chunks.push_back({"LOFF", Bytes(12, 0)});
                },
                nullptr, "The chunk with large offsets into the pack doesn't have the correct size",
                kCorruption},
        BadFile{"byte_after_checksum", [](MidxSpec& s) { s.checksum_bytes = 21; }, nullptr,
                "Trailing checksum didn't have the expected size or there were unknown bytes "
                "after the checksum.",
                kCorruption},
        BadFile{"sha1_checksum_in_a_sha256_file",
                [](MidxSpec& s) {
                    // Hash kind 2 is Sha256, whose ids and checksum take 32 bytes, while the
                    // checksum here stays at 20.
                    s.hash_kind = 2;
                    // The ids are widened to match, or the lookup size would be refused before the
                    // checksum is reached.
                    chunk_data(s, "OIDL").resize(3 * 32, 0x42);
                },
                nullptr,
                "Trailing checksum didn't have the expected size or there were unknown bytes "
                "after the checksum.",
                kCorruption}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(MultiIndexFile, AcceptsAValidFileAndReadsItsTables) {
    TempDir tree;
    MidxSpec spec = valid_midx();
    // Adds the two optional chunks: 16 bytes of large offsets, which is two whole entries, and a
    // RIDX chunk with 4 bytes for each of the three objects.
    spec.chunks.push_back({"LOFF", Bytes(16, 0)});
    spec.chunks.push_back({"RIDX", Bytes(12, 0)});
    write_bytes(tree / "midx", build(spec));
    auto file = MultiIndexFile::at(tree / "midx", std::nullopt);
    ASSERT_TRUE(file) << file.error().report();
    EXPECT_EQ(file->version(), 1);
    EXPECT_EQ(file->hash_kind(), hash::HashKind::Sha1);
    EXPECT_EQ(file->num_packs(), 2u);
    EXPECT_EQ(file->num_objects(), 3u);
    EXPECT_EQ(file->pack_names(), (std::vector<std::string>{"pack-a.idx", "pack-b.idx"}));
    // Three Sha1 ids of 20 bytes make 60, and three pack offsets of 8 bytes make 24.
    EXPECT_EQ(file->lookup_range().size(), 60u);
    EXPECT_EQ(file->offsets_range().size(), 24u);
    ASSERT_TRUE(file->large_offsets_range());
    EXPECT_EQ(file->large_offsets_range()->size(), 16u);
    // Four required and two optional chunks; the closing entry of the table is not among them.
    EXPECT_EQ(file->chunks().entries().size(), 6u);
}

TEST(MultiIndexFile, AcceptsASha256File) {
    TempDir tree;
    MidxSpec spec = valid_midx();
    spec.hash_kind = 2;
    // The checksum and the ids must both grow to 32 bytes along with the hash kind, since the
    // reader derives the expected sizes from it.
    spec.checksum_bytes = 32;
    chunk_data(spec, "OIDL").resize(3 * 32, 0x42);
    write_bytes(tree / "midx", build(spec));
    auto file = MultiIndexFile::at(tree / "midx", std::nullopt);
    ASSERT_TRUE(file) << file.error().report();
    EXPECT_EQ(file->hash_kind(), hash::HashKind::Sha256);
    EXPECT_FALSE(file->large_offsets_range());
}

TEST(MultiIndexFile, AMissingFileCannotBeOpened) {
    TempDir tree;
    auto file = MultiIndexFile::at(tree / "absent", std::nullopt);
    ASSERT_FALSE(file);
    // Only the start is compared, up to the temporary directory, and the system's reason is looked
    // for further along the chain.
    EXPECT_EQ(
        file.error().to_string().rfind("Could not open multi-index file at \"" + tree.path(), 0),
        0u)
        << file.error().report();
    EXPECT_NE(file.error().one_line().find("No such file or directory"), std::string::npos);
}

// An empty file is reported by the length check, with the same message as one that is a byte too
// short, and not as a failure to open.
TEST(MultiIndexFile, AnEmptyFileIsTruncated) {
    TempDir tree;
    write_bytes(tree / "midx", Bytes{});
    auto file = MultiIndexFile::at(tree / "midx", std::nullopt);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().one_line(), "multi-index file is truncated and too short");
}

TEST(MultiIndexFile, AFifoFailsWithoutWaiting) {
    TempDir tree;
    // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so a
    // reader that waited would hang the test.
    ASSERT_EQ(::mkfifo((tree / "midx").c_str(), 0600), 0);
    auto file = MultiIndexFile::at(tree / "midx", std::nullopt);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().to_string().rfind("Could not open multi-index file at", 0), 0u);
    EXPECT_NE(file.error().one_line().find("not a regular file"), std::string::npos)
        << file.error().one_line();
}

// The span only views the bytes, so the vector must outlive it and must not be resized while it is
// in use.
std::span<const std::uint8_t> span_of(const Bytes& bytes) {
    return bytes;
}

TEST(PackNames, TheAllocationLimitBoundsTheListAndEachName) {
    Bytes names = odb::testing::pack_names_chunk({"a.idx", "b.idx"});
    // The names are only 5 bytes long, so with a limit of 47 it is the list of two that does not
    // fit. That failure has its own message, separate from the one for a name.
    auto whole = read_pack_names(span_of(names), 2, 47);
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().one_line(), "Pack names require more memory than allowed");
    EXPECT_TRUE(whole.error().has_class(
        error::ErrorClass::resource_exhaustion(error::ResourceKind::AllocationLimit)));

    // For a single pack the list fits in 48 bytes, so the 49-byte name is what exceeds the limit.
    // Raising the limit to 49 succeeds, which shows that a name may use exactly what is allowed.
    std::string long_name(49, 'p');
    Bytes one = odb::testing::pack_names_chunk({long_name});
    auto single = read_pack_names(span_of(one), 1, 48);
    ASSERT_FALSE(single);
    EXPECT_EQ(single.error().one_line(), "Pack path requires more memory than allowed");
    EXPECT_TRUE(read_pack_names(span_of(one), 1, 49));
}

TEST(PackNames, ZeroPacksTakeTheWholeChunkAsPadding) {
    // With no packs to read, the whole chunk counts as padding, even 8 bytes of it. One non-zero
    // byte is enough to have it refused.
    Bytes zeros(8, 0);
    auto names = read_pack_names(span_of(zeros), 0, std::nullopt);
    ASSERT_TRUE(names);
    EXPECT_TRUE(names->empty());
    Bytes junk{0, 0, 1, 0};
    EXPECT_FALSE(read_pack_names(span_of(junk), 0, std::nullopt));
}

TEST(PackNames, OrderIsByPathComponents) {
    // Compared byte by byte, "a-b" would come first, since '-' is 0x2d and '/' is 0x2f. By
    // components, "a" is compared with "a-b" and is the shorter one, so "a/b" comes first.
    EXPECT_LT(compare_paths("a/b", "a-b"), 0);
    EXPECT_GT(compare_paths("a-b", "a/b"), 0);
    EXPECT_LT(compare_paths("a", "a/b"), 0);
    // Repeated separators count as one, so two different spellings can compare as equal.
    EXPECT_EQ(compare_paths("a//b", "a/b"), 0);
    // Bytes compare as unsigned: '1' is 0x31, below 0xff. As a signed char 0xff would be -1 and
    // the order would turn round.
    EXPECT_LT(compare_paths("pack-1.idx", "pack-\xff.idx"), 0);
}

} // namespace
} // namespace zev::odb::multi_index
