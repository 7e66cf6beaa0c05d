/*
 * Pins how the content of a loose reference file is decoded into an object id or a symbolic
 * target, and which error comes out otherwise. A table feeds raw content and a hash kind to
 * decode_loose_reference and compares either the target or the exact one-line error text. A
 * separate test checks the error classes, which do not depend on the wording.
 */
#include <gtest/gtest.h>

#include "error/chain.hpp"
#include "ref/loose_decode.hpp"

namespace zev::ref {
namespace {

using hash::HashKind;

// Lowercase and 40 digits long, using all sixteen hex digits, so that the uppercase row shows the
// letters being folded.
const std::string kId = "0123456789abcdef0123456789abcdef01234567";

// A row with a non-empty error expects failure, and then target and symbolic are not looked at.
// Otherwise symbolic selects which alternative of the result has to be present.
struct Decode {
    const char* label;
    std::string content;
    HashKind kind;
    // The symbolic target or the id's digits; empty for a failure.
    std::string target;
    bool symbolic;
    // The failure's one-line text.
    std::string error;
};

class LooseDecode : public ::testing::TestWithParam<Decode> {};

TEST_P(LooseDecode, TargetOrError) {
    const Decode& c = GetParam();
    auto got = decode_loose_reference(c.content, c.kind);
    if (!c.error.empty()) {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().one_line(), c.error);
        return;
    }
    ASSERT_TRUE(got) << got.error().report();
    if (c.symbolic) {
        // Fatal, because std::get throws when the variant holds the other alternative.
        ASSERT_TRUE(std::holds_alternative<std::string>(*got));
        EXPECT_EQ(std::get<std::string>(*got), c.target);
    } else {
        ASSERT_TRUE(std::holds_alternative<hash::ObjectId>(*got));
        EXPECT_EQ(std::get<hash::ObjectId>(*got).to_hex(), c.target);
    }
}

const char* const kUnparsable = "Reference content could not be parsed, input=";

// A symbolic target ends at CR, LF or NUL but not at a space, so trailing text becomes part of the
// name and is rejected. The NUL row passes its length, 5 + 12 + 2 = 19, because the literal would
// otherwise stop at the NUL. After an id, "xyz" is ignored, yet one more hex digit makes 41 and
// fails. A 40-digit id is also refused where SHA-256 is expected.
INSTANTIATE_TEST_SUITE_P(
    Table, LooseDecode,
    ::testing::Values(
        Decode{"symbolic", "ref: refs/heads/main\n", HashKind::Sha1, "refs/heads/main", true, ""},
        Decode{"extra_spaces", "ref:   refs/heads/main", HashKind::Sha1, "refs/heads/main", true,
               ""},
        Decode{"ends_at_cr", "ref: refs/heads/main\r\nx", HashKind::Sha1, "refs/heads/main", true,
               ""},
        Decode{"ends_at_nul", std::string("ref: refs/heads/a\0b", 19), HashKind::Sha1,
               "refs/heads/a", true, ""},
        Decode{"text_after_target", "ref: refs/heads/main trailing\n", HashKind::Sha1, "", true,
               "Could not decode reference, input=\"ref: refs/heads/main trailing\\n\": Invalid "
               "symbolic reference target, target=\"refs/heads/main trailing\": Reference name "
               "contains invalid byte: \" \""},
        Decode{"no_space", "ref:refs/heads/main\n", HashKind::Sha1, "", false,
               std::string(kUnparsable) + "\"ref:refs/heads/main\\n\""},
        Decode{"reftable", "ref: refs/heads/.invalid\n", HashKind::Sha1, "", true,
               "Could not decode reference, input=\"ref: refs/heads/.invalid\\n\": This "
               "reference uses an unsupported storage backend, such as reftable"},
        Decode{"lowercase_onelevel", "ref: head\n", HashKind::Sha1, "", true,
               "Could not decode reference, input=\"ref: head\\n\": Invalid symbolic reference "
               "target, target=\"head\": Standalone references must be all uppercased, like "
               "'HEAD'"},
        Decode{"id_newline", kId + "\n", HashKind::Sha1, kId, false, ""},
        Decode{"id_alone", kId, HashKind::Sha1, kId, false, ""},
        Decode{"id_upper", "0123456789ABCDEF0123456789ABCDEF01234567", HashKind::Sha1, kId, false,
               ""},
        Decode{"id_then_letters", kId + "xyz", HashKind::Sha1, kId, false, ""},
        Decode{"id_41_digits", kId + "8", HashKind::Sha1, "", false,
               std::string(kUnparsable) + "\"" + kId + "8\""},
        Decode{"id_in_sha256_store", kId + "\n", HashKind::Sha256, "", false,
               std::string(kUnparsable) + "\"" + kId + "\\n\""},
        Decode{"empty", "", HashKind::Sha1, "", false, std::string(kUnparsable) + "\"\""},
        Decode{"garbage", "garbage\n", HashKind::Sha1, "", false,
               std::string(kUnparsable) + "\"garbage\\n\""}),
    [](const ::testing::TestParamInfo<Decode>& param) { return std::string(param.param.label); });

// Tells three failures apart: a target that marks another storage backend is unsupported, content
// that is neither form is corruption, and a well-formed "ref: " line with a bad name is a
// validation error.
TEST(LooseDecode, ClassesOfTheFailures) {
    auto reftable = decode_loose_reference("ref: refs/heads/.invalid", HashKind::Sha1);
    EXPECT_TRUE(reftable.error().has_class(error::ErrorClass::unsupported()));
    auto garbage = decode_loose_reference("x", HashKind::Sha1);
    EXPECT_TRUE(garbage.error().has_class(error::ErrorClass::corruption()));
    auto bad_target = decode_loose_reference("ref: a..b", HashKind::Sha1);
    EXPECT_TRUE(bad_target.error().has_class(error::ErrorClass::validation()));
}

} // namespace
} // namespace zev::ref
