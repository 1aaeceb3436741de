#pragma once

// A buffer source that hands out prepared buffers and then ends as told, so the decoders' checks can be hit
// one by one without a movie.

#include "Platform/Media/MovieSoundReader.hpp"

#include <cstring>
#include <deque>
#include <vector>

namespace MediaTestSupport {

using Platform::Media::MediaTime;
using Platform::Media::ReaderStatus;
using Platform::Media::SoundBuffer;

// `frames` interleaved frames of `channels` channels, each sample `value`, stamped at `at` / rate.
inline SoundBuffer pcm(std::int64_t at, std::int64_t frames, int rate, int channels, float value = 0.5f) {
    SoundBuffer buffer;
    buffer.frames = frames;
    std::vector<float> samples(static_cast<std::size_t>(frames * channels), value);
    buffer.data = std::vector<std::byte>(samples.size() * 4);
    if (!samples.empty())
        std::memcpy(buffer.data.data(), samples.data(), samples.size() * 4);
    buffer.sampleRate = rate;
    buffer.channels = channels;
    buffer.outputTimestamp = MediaTime{at, rate};
    return buffer;
}

class ScriptedReader final : public Platform::Media::SoundBufferSource {
  public:
    explicit ScriptedReader(std::deque<SoundBuffer> buffers, ReaderStatus end = ReaderStatus::completed,
                            std::optional<Platform::Media::MediaError> error = std::nullopt)
        : buffers_(std::move(buffers)), end_(end), error_(std::move(error)) {}

    std::optional<SoundBuffer> next() override {
        if (status_ != ReaderStatus::reading)
            return std::nullopt;
        if (buffers_.empty()) {
            status_ = end_;
            return std::nullopt;
        }
        std::optional<SoundBuffer> buffer(std::in_place, std::move(buffers_.front()));
        buffers_.pop_front();
        return buffer;
    }
    ReaderStatus status() const override { return status_; }
    std::optional<Platform::Media::MediaError> error() const override {
        return status_ == ReaderStatus::failed ? error_ : std::nullopt;
    }
    void cancelReading() override {
        status_ = ReaderStatus::cancelled;
        stopped = true;
    }
    bool stopped = false;

  private:
    std::deque<SoundBuffer> buffers_;
    ReaderStatus end_;
    std::optional<Platform::Media::MediaError> error_;
    ReaderStatus status_ = ReaderStatus::reading;
};

} // namespace MediaTestSupport
