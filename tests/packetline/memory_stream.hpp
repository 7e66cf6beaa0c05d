/*
 * Keeps a packet line stream in memory: reads come from a fixed string and writes pile up in
 * another, so a test can check both without a real connection.
 */
#pragma once

#include <algorithm>
#include <string>

#include "packetline/stream.hpp"

namespace zev::packetline::testing {

// Serves `input` in chunks of at most `chunk` bytes and collects what is sent.
class MemoryStream final : public Stream {
  public:
    explicit MemoryStream(std::string input = {}, std::size_t chunk = 7)
        : input_(std::move(input)), chunk_(chunk) {}

    error::IoResult<std::size_t> recv_until(std::span<char> buffer) override {
        // Gives 0 once the input is used up, which recv_exact takes as the end.
        std::size_t n = std::min({buffer.size(), input_.size() - offset_, chunk_});
        std::copy_n(input_.data() + offset_, n, buffer.data());
        offset_ += n;
        return n;
    }

    // Repeats recv_until to get past the chunk limit: with the default chunk, 10 bytes arrive as 7
    // and 3. If the input runs short, the bytes already copied stay consumed.
    error::IoResult<void> recv_exact(std::span<char> buffer) override {
        while (!buffer.empty()) {
            auto n = recv_until(buffer);
            if (*n == 0) {
                return std::unexpected(error::IoError::with_message(
                    error::IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
            }
            buffer = buffer.subspan(*n);
        }
        return {};
    }

    error::IoResult<void> send_all(std::span<const char> bytes) override {
        // Counts calls, not bytes, so a test can tell one write from several.
        ++sends_;
        output_.append(bytes.data(), bytes.size());
        return {};
    }

    const std::string& output() const { return output_; }
    std::size_t consumed() const { return offset_; }
    int sends() const { return sends_; }

  private:
    std::string input_;
    std::size_t chunk_;
    std::size_t offset_ = 0;
    std::string output_;
    int sends_ = 0;
};

} // namespace zev::packetline::testing
