/*
 * Supplies random bytes from the kernel and a small generator whose sequence follows entirely from
 * its seed. `random_u64` builds on `fill_random`, which asks getrandom and turns to the device
 * file only where that call is missing. `WyRand` never touches the kernel; `below` draws through
 * `next`, so it advances the same state, sometimes by more than one step.
 */
#include "utils/random.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "error/exn.hpp"
#include "error/io_error.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
#include "error/result.hpp"
#include "utils/fd.hpp"

namespace zev::utils {

namespace {

__extension__ using Uint128 = unsigned __int128;

Result<void> fill_from_device(std::span<std::byte> out) {
    OwnedFd fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::unexpected(
            error::raise_over(error::Message("opening the random device")
                                  .with("path", error::path_value("/dev/urandom")),
                              error::IoError::last_os_error()));
    }
    std::size_t filled = 0;
    while (filled < out.size()) {
        // A read may deliver fewer bytes than asked for, so each round continues behind what is
        // already filled.
        ssize_t n = ::read(fd.get(), out.data() + filled, out.size() - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 means end of input and sets no errno, so it gets its own error kind;
        // counted as progress it would keep the loop running forever.
        if (n <= 0) {
            auto io = n < 0 ? error::IoError::last_os_error()
                            : error::IoError(error::IoErrorKind::UnexpectedEof);
            return std::unexpected(
                error::raise_over(error::Message("reading the random device")
                                      .with("path", error::path_value("/dev/urandom")),
                                  std::move(io)));
        }
        filled += static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace

Result<void> fill_random(std::span<std::byte> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            // errno is copied at once because building the error message below could overwrite it.
            int code = errno;
            if (code == EINTR) {
                continue;
            }
            if (code == ENOSYS) {
                // Bytes already delivered are kept; the device fills only the rest.
                return fill_from_device(out.subspan(filled));
            }
            return std::unexpected(error::raise_over(error::Message("obtaining random bytes"),
                                                     error::IoError::from_errno(code)));
        }
        filled += static_cast<std::size_t>(n);
    }
    return {};
}

Result<std::uint64_t> random_u64() {
    std::byte bytes[8];
    auto filled = fill_random(bytes);
    if (!filled) {
        return take_error(filled);
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        // The first byte is the least significant: 01 02 followed by zeros gives 0x0201, whatever
        // the byte order of the host.
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    return value;
}

// The added constant is odd, so the wrapping state passes through all 2^64 values before it
// repeats. The cast keeps the full 128-bit product, whose two halves are then folded together by
// xor.
std::uint64_t WyRand::next() {
    state_ += 0x2d358dccaa6c78a5ULL;
    Uint128 product = static_cast<Uint128>(state_) * (state_ ^ 0x8bb84b93962eacc9ULL);
    return static_cast<std::uint64_t>(product >> 64) ^ static_cast<std::uint64_t>(product);
}

// The high half of draw * n lies in [0, n). The threshold, 2^64 mod n, is computed as (0 - n) % n
// because 2^64 does not fit the type. For n = 10 it is 6, so a product with a low half of 0 to 5
// is redrawn; for a power of two it is 0 and nothing is redrawn.
std::uint64_t WyRand::below(std::uint64_t n) {
    error::check_invariant(n != 0, "a random number below 0 was asked for");
    // Rejecting the low halves below 2^64 mod n keeps the high halves uniform.
    const std::uint64_t threshold = (0 - n) % n;
    while (true) {
        Uint128 product = static_cast<Uint128>(next()) * n;
        if (static_cast<std::uint64_t>(product) >= threshold) {
            return static_cast<std::uint64_t>(product >> 64);
        }
    }
}

} // namespace zev::utils
