/*
 * Decodes a whole audio file to interleaved floats in the constructor and then serves them to the
 * engine's render callback. The controlling thread and the callback share two atomics, the
 * position in frames and the playing flag. The samples, frame count, rate and channel count are
 * plain fields, so they change only while no source is attached. At the end of the file the
 * callback clears the flag and leaves the position there, and play() refuses until
 * setCurrentTime() moves it back.
 */
#include "KorvelPodcast/Engine/FilePlayer.hpp"

#include "KorvelPodcast/Engine/AudioFileDecoder.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <soxr.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelPodcast {

namespace {

using PodcastCore::PodcastError;

// Closes the file on every way out of the decoding block, throws included. The decoder is declared
// after it and so is destroyed while the descriptor is still open.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

constexpr std::int64_t blockFrames = 8192;

} // namespace

FilePlayer::FilePlayer(const std::string& file, std::unique_ptr<Platform::Audio::AudioEngine> engine,
                       const std::function<bool()>& cancelled)
    : engine_(std::move(engine)) {
    try {
        Descriptor fd;
        // O_NOFOLLOW refuses a link only as the last path component. O_NONBLOCK keeps a FIFO from
        // hanging the open before the regular-file check can refuse it.
        fd.fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd.fd < 0)
            throw AudioFileDecoder::posixFailure(errno);
        struct stat st {};
        if (::fstat(fd.fd, &st) != 0)
            throw AudioFileDecoder::posixFailure(errno);
        if (!S_ISREG(st.st_mode))
            throw PodcastError("Audiodatei ist keine reguläre Datei.");
        // A compressed file decodes to at most about 12 times its size as float; anything larger than
        // the bound is refused before a single block is decoded.
        if (st.st_size > maximumBytes / 12)
            throw PodcastError("Audiodatei ist zu groß zum Vorhören.");
        auto source = AudioFileDecoder::open(fd.fd, file);
        source->readFormat(fd.fd);
        const auto rate = std::llround(source->rate);
        // The rounded rate is tested, so 7999.6 Hz passes as 8000. The finite test is separate
        // because llround gives no defined result for NaN or infinity.
        if (!std::isfinite(source->rate) || rate < 8000 || rate > 192000 ||
            (source->channels != 1 && source->channels != 2))
            throw PodcastError("Audiodatei hat kein abspielbares Mono-/Stereoformat.");
        source->configure();
        rate_ = static_cast<int>(rate);
        channels_ = source->channels;
        std::vector<float> block(static_cast<std::size_t>(blockFrames * channels_));
        for (;;) {
            if (cancelled && cancelled())
                throw PodcastError("Vorhören abgebrochen.");
            const std::int64_t n = source->read(block.data(), blockFrames);
            if (n <= 0)
                break;
            // Counts a full block rather than the n frames just read, so a file may be refused up
            // to one block below the limit (8192 stereo frames are 65,536 bytes).
            if (static_cast<std::int64_t>((samples_.size() + block.size()) * sizeof(float)) > maximumBytes)
                throw PodcastError("Audiodatei ist zu groß zum Vorhören.");
            samples_.insert(samples_.end(), block.begin(), block.begin() + n * channels_);
        }
        frames_ = static_cast<std::int64_t>(samples_.size()) / channels_;
    } catch (const AudioFileDecoder::PlatformFailure& failure) {
        // Decoder failures leave as PodcastError too, so callers have one type to catch for an
        // unreadable file.
        throw PodcastError(failure.reason);
    }
    // Comes last because the callback reads the samples, frame count and channel count without a
    // lock.
    attach();
}

// The callback captures this, so the source must be detached before the player goes or its audio
// fields are replaced.
void FilePlayer::attach() {
    engine_->attachSource(Platform::Audio::standardFormat(rate_, static_cast<std::uint32_t>(channels_)),
                          [this](bool& silence, const Platform::Audio::RenderTime&, std::uint32_t frames,
                                 float* const* buffers, std::uint32_t bufferCount) -> std::int32_t {
                              std::int64_t at = position_.load(std::memory_order_acquire);
                              if (!playing_.load(std::memory_order_acquire) || at >= frames_) {
                                  playing_.store(false, std::memory_order_release);
                                  silence = true;
                                  return 0;
                              }
                              const std::int64_t n = std::min<std::int64_t>(frames, frames_ - at);
                              for (std::uint32_t c = 0; c < bufferCount; ++c) {
                                  // Buffers beyond the file's channels repeat its last one: a mono
                                  // file feeds every buffer, and with a stereo file buffers 2 and
                                  // up get channel 1.
                                  const std::uint32_t from =
                                      std::min<std::uint32_t>(c, static_cast<std::uint32_t>(channels_ - 1));
                                  for (std::int64_t k = 0; k < n; ++k)
                                      buffers[c][k] =
                                          samples_[static_cast<std::size_t>((at + k) * channels_ + from)];
                                  // Fills the rest of the last buffer with zeros. With 1000 frames
                                  // in the file and 512 per callback, the second call copies 488
                                  // and clears 24.
                                  std::fill(buffers[c] + n, buffers[c] + frames, 0.0f);
                              }
                              at += n;
                              position_.store(at, std::memory_order_release);
                              if (at >= frames_)
                                  playing_.store(false, std::memory_order_release);
                              return 0;
                          });
}

// Playing, an empty file, an equal rate or a device rate outside 8000 to 192000 Hz leaves the
// audio as it is, without an error.
void FilePlayer::matchDeviceRate() {
    if (isPlaying())
        return;
    const double device = engine_->outputFormat().sampleRate;
    const auto target = std::llround(device);
    if (!std::isfinite(device) || target < 8000 || target > 192000 || target == rate_ || frames_ == 0)
        return;
    // Room for the converted frames plus 16 spare: 44,100 frames from 44.1 to 48 kHz reserve
    // 48,016. The count soxr reports in done then cuts the vector to its real length.
    const auto out = static_cast<std::size_t>(
        std::ceil(static_cast<double>(frames_) * static_cast<double>(target) / rate_) + 16);
    std::vector<float> converted(out * static_cast<std::size_t>(channels_));
    std::size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_error_t error = soxr_oneshot(
        rate_, static_cast<double>(target), static_cast<unsigned>(channels_), samples_.data(),
        static_cast<std::size_t>(frames_), nullptr, converted.data(), out, &done, &io, &quality, nullptr);
    // Thrown before the source is detached, so after a failed conversion the player still holds
    // and plays the audio at its old rate.
    if (error != nullptr)
        throw PodcastError(std::string("Audiodatei kann nicht umgerechnet werden: ") + error);
    converted.resize(done * static_cast<std::size_t>(channels_));
    // Detached before the swap, since the callback indexes samples_ directly. It is attached again
    // afterwards because the source's format carries the new rate.
    engine_->detachSource();
    samples_ = std::move(converted);
    frames_ = static_cast<std::int64_t>(done);
    rate_ = static_cast<int>(target);
    // The old position counted frames at the old rate, so playback starts over at the beginning.
    position_.store(0, std::memory_order_release);
    attach();
}

FilePlayer::~FilePlayer() {
    stop();
    engine_->detachSource();
}

double FilePlayer::duration() const {
    return static_cast<double>(frames_) / rate_;
}

double FilePlayer::currentTime() const {
    return static_cast<double>(position_.load(std::memory_order_acquire)) / rate_;
}

// NaN and infinity go to the start. The clamp to 9e18 comes before the cast because converting an
// out-of-range double to an integer is undefined; the outer clamp then limits it to the file. At
// 48 kHz, 1.5 s becomes frame 72,000.
void FilePlayer::setCurrentTime(double seconds) {
    const double frame = std::isfinite(seconds) ? std::round(seconds * rate_) : 0.0;
    position_.store(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(std::clamp(frame, 0.0, 9e18)), 0, frames_),
        std::memory_order_release);
}

bool FilePlayer::play() {
    if (position_.load() >= frames_)
        return false;
    // Set before the engine starts so that its first callback already finds audio to play. An
    // engine still running after the end of the file needs only this flag.
    playing_.store(true, std::memory_order_release);
    if (engine_->isRunning())
        return true;
    try {
        engine_->start();
    } catch (const std::exception&) {
        playing_.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

// Keeps the position, so a later play() goes on from there. The flag falls first, so callbacks
// that still arrive while the engine stops deliver silence.
void FilePlayer::stop() {
    playing_.store(false, std::memory_order_release);
    if (engine_->isRunning())
        engine_->stop();
}

bool FilePlayer::isPlaying() const {
    return playing_.load(std::memory_order_acquire);
}

} // namespace KorvelPodcast
