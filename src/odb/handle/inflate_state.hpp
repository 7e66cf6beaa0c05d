#pragma once

#include <memory>

#include <zlib.h>

namespace zev::odb {

// A zero-initialised inflate stream owned by one handle; its internal state
// is released when the stream was ever initialised.
class InflateState {
  public:
    InflateState() : stream_(std::make_unique<z_stream>()) {}
    InflateState(InflateState&&) noexcept = default;
    InflateState& operator=(InflateState&& other) noexcept {
        if (this != &other) {
            end();
            stream_ = std::move(other.stream_);
        }
        return *this;
    }
    InflateState(const InflateState&) = delete;
    InflateState& operator=(const InflateState&) = delete;
    ~InflateState() { end(); }

    // Null once released.
    z_stream* stream() const { return stream_.get(); }

    void release() {
        end();
        stream_.reset();
    }

  private:
    void end() {
        if (stream_ && stream_->state != nullptr) {
            ::inflateEnd(stream_.get());
        }
    }

    std::unique_ptr<z_stream> stream_;
};

} // namespace zev::odb
