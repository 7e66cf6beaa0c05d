/*
 * Exercises the marker-file registry against the real file system: creating a marker yields an id,
 * and removing that id deletes the file. The failure tests check the error's kind and often its
 * text, and that existing entries stay untouched. The removal tests reuse a path after its id is
 * spent to show that an old id has no power over a newer file. Several tests change state of the
 * whole process, such as the umask or working directory, and put it back before asserting on the
 * markers.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "error/panic.hpp"
#include "fd_count.hpp"
#include "support/print_fields.hpp"
#include "tempfile/registry.hpp"
#include "tempfile/temp_dir.hpp"
#include "utils/fd.hpp"

namespace zev::tempfile {
namespace {

// `lstat` makes a dangling symbolic link count as existing, where `stat` would report it missing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::string& path, std::string_view content) {
    std::ofstream(path) << content;
}

// Gives each test its own directory. A fatal failure in `SetUp` makes GoogleTest skip the test
// body, so tests can dereference `dir_` without checking it.
class Registry : public testing::Test {
  protected:
    void SetUp() override {
        auto made = TempDir::create("", "zev-registry-test-");
        ASSERT_TRUE(made.has_value()) << made.error().report();
        dir_.emplace(std::move(*made));
    }
    std::string in_dir(std::string_view name) const {
        return dir_->path() + "/" + std::string(name);
    }

    // Optional because `create` can fail and its result only arrives in `SetUp`, after the fixture
    // is constructed.
    std::optional<TempDir> dir_;
};

TEST_F(Registry, CreatesEmptyFileAndRemovesIt) {
    std::string path = in_dir("marker");
    auto id = create_marker(path);
    ASSERT_TRUE(id.has_value()) << error::display_string(id.error());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    remove_tempfile(*id);
    EXPECT_FALSE(exists(path));
}

TEST_F(Registry, ConsecutiveMarkersGetConsecutiveIds) {
    auto first = create_marker(in_dir("a"));
    auto second = create_marker(in_dir("b"));
    ASSERT_TRUE(first && second);
    // Holds only while nothing else in the process creates a marker between the two calls.
    EXPECT_EQ(*second, *first + 1);
    remove_tempfile(*first);
    remove_tempfile(*second);
}

class RegistryExisting : public Registry, public testing::WithParamInterface<std::string_view> {};

TEST_P(RegistryExisting, FailsWithAlreadyExistsAndLeavesTheEntry) {
    std::string path = in_dir("taken");
    std::string_view kind = GetParam();
    // Declared outside the branches so that the bound socket stays open until the test ends.
    utils::OwnedFd socket;
    if (kind == "file") {
        write_file(path, "keep me");
    } else if (kind == "directory") {
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    } else if (kind == "socket") {
        socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Strictly less, because the copy below takes `path.size() + 1` bytes to include the
        // terminating NUL.
        ASSERT_LT(path.size(), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    } else {
        // The remaining kind, "dangling-symlink". Its target does not exist, so a creation that
        // followed the link would make "nowhere" instead of failing.
        ASSERT_EQ(::symlink("nowhere", path.c_str()), 0);
    }
    struct stat before {};
    // Recorded without following links, so that for the symbolic link the comparison is about the
    // link and not its target.
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);

    auto id = create_marker(path);
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().kind(), error::IoErrorKind::AlreadyExists);
    EXPECT_EQ(error::display_string(id.error()),
              "File exists (os error 17) at path \"" + path + "\"");

    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    // The same inode and mode show that the entry was not deleted and made anew. Contents are
    // compared for the regular file alone.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (kind == "file") {
        EXPECT_EQ(read_file(path), "keep me");
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RegistryExisting,
                         testing::Values("file", "directory", "socket", "dangling-symlink"));

struct UmaskCase {
    mode_t umask;
    mode_t expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// `UmaskCase`.
void PrintTo(const UmaskCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.umask, c.expected);
}

class RegistryMode : public Registry, public ::testing::WithParamInterface<UmaskCase> {};

TEST_P(RegistryMode, IsOwnerReadWriteLessUmask) {
    // The umask is shared by the whole process. It is restored before the first assertion, since a
    // failing `ASSERT_TRUE` returns at once and would leave it changed for later tests.
    mode_t old = ::umask(GetParam().umask);
    auto id = create_marker(in_dir("mode"));
    ::umask(old);
    ASSERT_TRUE(id.has_value());
    struct stat st {};
    ASSERT_EQ(::stat(in_dir("mode").c_str(), &st), 0);
    // The expected mode is 0600 with the umask's bits cleared. Umask 0277 takes the owner's write
    // bit and leaves 0400, while 022 and 077 touch only group and other bits, so 0600 stays. Umask
    // 0 shows that the file asks for no more than 0600.
    EXPECT_EQ(st.st_mode & 07777, GetParam().expected);
    remove_tempfile(*id);
}

INSTANTIATE_TEST_SUITE_P(Umasks, RegistryMode,
                         testing::Values(UmaskCase{022, 0600}, UmaskCase{077, 0600},
                                         UmaskCase{0277, 0400}, UmaskCase{0, 0600}));

TEST_F(Registry, MissingDirectoryIsNotFoundAndNamesThePath) {
    std::string path = in_dir("missing/marker");
    auto id = create_marker(path);
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().kind(), error::IoErrorKind::NotFound);
    EXPECT_EQ(error::display_string(id.error()),
              "No such file or directory (os error 2) at path \"" + path + "\"");
    // A failed creation must not make the missing parent directory on the way.
    EXPECT_FALSE(exists(in_dir("missing")));
}

TEST_F(Registry, NonUtf8PathIsQuotedWithEscapes) {
    std::string path = in_dir("missing\xff/marker");
    auto id = create_marker(path);
    ASSERT_FALSE(id.has_value());
    std::string text = error::display_string(id.error());
    // The single byte 0xFF has to appear as the four characters \xFF, in upper case, and the
    // closing quote shows that the path ends there.
    EXPECT_NE(text.find("missing\\xFF/marker\""), std::string::npos) << text;
}

TEST_F(Registry, NulByteIsRejectedBeforeAnySystemCall) {
    std::string path = in_dir("bad");
    path.push_back('\0');
    path += "tail";
    auto id = create_marker(path);
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().kind(), error::IoErrorKind::InvalidInput);
    // A C string stops at the first NUL, so a path passed on unchecked would have created "bad"
    // and dropped the tail.
    EXPECT_FALSE(exists(in_dir("bad")));
}

TEST_F(Registry, RootPathHasNoParentAndPanics) {
    try {
        (void)create_marker("/");
        // Reached only when the call returns normally. Without it, the test would pass even though
        // nothing was thrown.
        ADD_FAILURE() << "no panic";
    } catch (const error::Panic& p) {
        EXPECT_EQ(p.message, "parent directory is present");
    }
}

TEST_F(Registry, RemovingUnknownOrRemovedIdsDoesNothing) {
    auto id = create_marker(in_dir("once"));
    ASSERT_TRUE(id.has_value());
    remove_tempfile(*id);
    // A new file at the old path must survive a second removal of the old id.
    write_file(in_dir("once"), "new owner");
    remove_tempfile(*id);
    EXPECT_EQ(read_file(in_dir("once")), "new owner");
    // An id with all bits set, far from the small run handed out here, must be ignored as well.
    remove_tempfile(~TempfileId{0});
}

TEST_F(Registry, FileDeletedBySomeoneElseIsStillForgotten) {
    std::string path = in_dir("gone");
    auto id = create_marker(path);
    ASSERT_TRUE(id.has_value());
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // The file is already gone, but the id must still be dropped. If it were kept, the second
    // removal below would delete the new file at the same path.
    remove_tempfile(*id);
    write_file(path, "later");
    remove_tempfile(*id);
    EXPECT_EQ(read_file(path), "later");
}

TEST_F(Registry, RelativePathIsRecordedAbsolute) {
    std::string original(4096, '\0');
    ASSERT_NE(::getcwd(original.data(), original.size()), nullptr);
    // `getcwd` writes a NUL-ended string into the 4096-byte buffer, and the cut at the first NUL
    // leaves just the path.
    original.resize(original.find('\0'));
    ASSERT_EQ(::chdir(dir_->path().c_str()), 0);
    auto id = create_marker("bare");
    // Results are held and checked only after the return to the original directory, so a failed
    // assertion cannot strand later tests in a directory about to be removed.
    auto nested_dir = ::mkdir("sub", 0700);
    auto nested = create_marker("sub/inner");
    ASSERT_EQ(::chdir(original.c_str()), 0);
    ASSERT_EQ(nested_dir, 0);
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(nested.has_value());
    EXPECT_TRUE(exists(in_dir("bare")));
    EXPECT_TRUE(exists(in_dir("sub/inner")));
    // Removed through the recorded path, from another working directory.
    remove_tempfile(*id);
    remove_tempfile(*nested);
    EXPECT_FALSE(exists(in_dir("bare")));
    EXPECT_FALSE(exists(in_dir("sub/inner")));
}

TEST_F(Registry, LeavesNoDescriptorOpen) {
    std::size_t before = open_fd_count();
    auto id = create_marker(in_dir("fd"));
    ASSERT_TRUE(id.has_value());
    // The second call fails because the file exists, so the count covers the error path as well as
    // the successful one.
    auto failed = create_marker(in_dir("fd"));
    EXPECT_FALSE(failed.has_value());
    EXPECT_EQ(open_fd_count(), before);
    remove_tempfile(*id);
}

} // namespace
} // namespace zev::tempfile
