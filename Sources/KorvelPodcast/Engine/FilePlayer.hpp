#pragma once

// Plays one audio file (WAV, AIFF, CAF, FLAC, MP3, M4A) on an audio engine of its own: the whole file is
// decoded into memory when the player is made, at its own rate, and rendered from there. Only a regular file
// is opened, without following a link or blocking, and its size is checked before anything is decoded.
// Main thread, except the render block.
//
// Its engine comes from the store's playbackEngines; libsoxr resamples to the device's rate.

#include "Platform/Audio/AudioEngine.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KorvelPodcast {

class FilePlayer {
  public:
    // Decoded audio above this many bytes is refused, as a file no audition needs to hold.
    static constexpr std::int64_t maximumBytes = std::int64_t{4} << 30;

    // Throws PodcastError with the reason; `cancelled` is polled between decoded blocks.
    FilePlayer(const std::string& file, std::unique_ptr<Platform::Audio::AudioEngine> engine,
               const std::function<bool()>& cancelled = {});
    ~FilePlayer();
    FilePlayer(const FilePlayer&) = delete;
    FilePlayer& operator=(const FilePlayer&) = delete;

    double duration() const;
    double currentTime() const;
    void setCurrentTime(double seconds);
    int sampleRate() const { return rate_; }
    int channels() const { return channels_; }

    // Takes effect at the next play().
    void selectOutputDevice(std::uint32_t device) { engine_->selectOutputDevice(device); }
    // Converts the decoded audio (libsoxr) to the rate of the selected output when it plays at another
    // one; only while stopped. Throws PodcastError when the conversion fails.
    void matchDeviceRate();
    // False when the engine does not start.
    bool play();
    void stop();
    // False once stopped or past the end of the file.
    bool isPlaying() const;

    Platform::Audio::AudioEngine& engine() { return *engine_; }

  private:
    void attach();

    std::unique_ptr<Platform::Audio::AudioEngine> engine_;
    std::vector<float> samples_; // interleaved
    std::int64_t frames_ = 0;
    int rate_ = 0;
    int channels_ = 0;
    std::atomic<std::int64_t> position_{0};
    std::atomic<bool> playing_{false};
};

} // namespace KorvelPodcast
