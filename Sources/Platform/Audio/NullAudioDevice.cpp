/*
 * Simulates an audio device by running tap and source callbacks over memory buffers. startDevice
 * checks the format, sizes the buffers and resets the counters; then either threadMain or pump
 * calls renderBlock, which feeds scripted input to the tap, lets the source fill the output,
 * records it and advances the time. The format changes and the unplug first join the thread,
 * because it reads the settings without further protection. The override counts and the stall
 * switch are atomics, so they can be changed while blocks are running.
 */
#include "Platform/Audio/NullAudioDevice.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sndfile.h>

namespace Platform::Audio {

NullAudioDevice::NullAudioDevice(NullDeviceSettings settings) : settings_(settings) {}

NullAudioDevice::~NullAudioDevice() {
    stop();
}

StreamFormat NullAudioDevice::inputFormat() const {
    return unplugged_ ? StreamFormat{} : StreamFormat{settings_.sampleRate, settings_.inputChannels};
}

StreamFormat NullAudioDevice::outputFormat() const {
    return unplugged_ ? StreamFormat{} : StreamFormat{settings_.sampleRate, settings_.outputChannels};
}

void NullAudioDevice::setScriptedInput(std::vector<std::vector<float>> channels) {
    script_ = std::move(channels);
    scriptPosition_ = 0;
}

bool NullAudioDevice::playInputFile(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return false;
    const auto channels = static_cast<std::size_t>(std::max(1, info.channels));
    // A negative frame count or a channel count below 1 is clamped, so the buffer size cannot wrap
    // around.
    std::vector<float> interleaved(static_cast<std::size_t>(std::max<sf_count_t>(info.frames, 0)) * channels);
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    if (read < 0)
        return false;
    // Sized by the frames really read, which may be fewer than the file header announces.
    std::vector<std::vector<float>> script(settings_.inputChannels,
                                           std::vector<float>(static_cast<std::size_t>(read)));
    for (std::size_t c = 0; c < script.size(); ++c)
        for (std::size_t i = 0; i < static_cast<std::size_t>(read); ++i)
            script[c][i] = interleaved[i * channels + std::min(c, channels - 1)];
    setScriptedInput(std::move(script));
    return true;
}

std::optional<std::string> NullAudioDevice::inputFileFromEnvironment() {
    const char* path = std::getenv("BRISOLETTE_NULL_INPUT");
    if (path == nullptr || *path == '\0')
        return std::nullopt;
    return std::string(path);
}

void NullAudioDevice::reserveRecording(std::uint32_t frames) {
    recordCapacity_ = frames;
    recorded_.assign(settings_.outputChannels, {});
    for (auto& channel : recorded_)
        channel.reserve(frames);
}

// Like a real engine, a lost or reconfigured device stops the engine.
void NullAudioDevice::unplug() {
    // The thread is joined before the state changes, and the change is posted last, so a handler
    // asking for the format already sees the empty one.
    stopDevice();
    markStopped();
    unplugged_ = true;
    postConfigurationChange();
}

void NullAudioDevice::changeFormat(double rate, std::uint32_t outputChannels) {
    stopDevice();
    markStopped();
    settings_.sampleRate = rate;
    settings_.outputChannels = outputChannels;
    postConfigurationChange();
}

void NullAudioDevice::setBufferCountOverride(std::uint32_t count) {
    bufferCountOverride_.store(count);
}

void NullAudioDevice::setInputBufferCountOverride(std::uint32_t count) {
    inputCountOverride_.store(count);
}

void NullAudioDevice::setStalled(bool stalled) {
    stalled_.store(stalled);
}

void NullAudioDevice::setBufferFrames(std::uint32_t frames) {
    // At least 1, since pump takes blocks of this size and would never finish with 0.
    settings_.bufferFrames = std::max(1u, frames);
}

void NullAudioDevice::startDevice() {
    if (unplugged_)
        throw AudioEngineError("Audiogerät nicht verfügbar.");
    // A 48000 Hz source on a 44100 Hz device is refused unless convertsRate is set; more source
    // channels than outputs are refused either way.
    if (hasSource() && ((sourceFormat().sampleRate != settings_.sampleRate && !settings_.convertsRate) ||
                        sourceFormat().channels > settings_.outputChannels))
        throw AudioEngineError("Das Audiogerät unterstützt das Format nicht.");
    // Buffers are sized here so rendering never allocates.
    const std::uint32_t buffers = std::max(settings_.outputChannels, bufferCountOverride_.load());
    output_.assign(buffers, std::vector<float>(settings_.bufferFrames));
    outputPointers_.resize(buffers);
    for (std::uint32_t i = 0; i < buffers; ++i)
        outputPointers_[i] = output_[i].data();
    inputBlock_.assign(settings_.inputChannels, std::vector<float>(settings_.bufferFrames));
    inputPointers_.resize(settings_.inputChannels);
    for (std::uint32_t i = 0; i < settings_.inputChannels; ++i)
        inputPointers_[i] = inputBlock_[i].data();
    // Rebuilt only when the channel count differs; otherwise a restart appends to what is already
    // recorded.
    if (recorded_.size() != settings_.outputChannels)
        reserveRecording(static_cast<std::uint32_t>(recordCapacity_));
    scriptPosition_ = 0;
    sampleTime_.store(0);
    blocks_.store(0);
    // The start time and counters are set before the thread exists, because its first block reads
    // them.
    startHostTime_ = hostTime();
    if (settings_.ownThread) {
        quit_ = false;
        thread_ = std::thread([this] { threadMain(); });
    }
}

void NullAudioDevice::stopDevice() {
    if (thread_.joinable()) {
        {
            // quit_ changes under the mutex so that the wait in threadMain cannot miss it. That
            // thread holds the mutex while rendering, so this waits for the current block and must
            // not be called from inside one.
            std::lock_guard lock(threadMutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
}

void NullAudioDevice::pump(std::uint32_t frames) {
    if (!isRunning() || unplugged_)
        return;
    while (frames > 0) {
        // With 256-frame buffers, 600 frames become blocks of 256, 256 and 88.
        const std::uint32_t n = std::min(frames, settings_.bufferFrames);
        renderBlock(n);
        frames -= n;
    }
}

void NullAudioDevice::renderBlock(std::uint32_t frames) {
    const std::int64_t position = sampleTime_.load(std::memory_order_relaxed);
    // Derived from the frame position and not from the clock, so the steps are exact however fast
    // blocks are pumped: position 24000 at 48000 Hz is 500,000,000 ns after the start.
    const RenderTime time{startHostTime_ + static_cast<std::uint64_t>(static_cast<double>(position) /
                                                                      settings_.sampleRate * 1e9),
                          position};
    if (hasTap()) {
        for (std::uint32_t c = 0; c < inputBlock_.size(); ++c) {
            float* block = inputBlock_[c].data();
            for (std::uint32_t i = 0; i < frames; ++i) {
                const std::size_t at = scriptPosition_ + i;
                // Script channels may be missing or differ in length; each falls silent at its own
                // end.
                block[i] = c < script_.size() && at < script_[c].size() ? script_[c][at] : 0.0f;
            }
        }
        scriptPosition_ += frames;
        // Only fewer buffers than the device has can be offered: the list is sized at start.
        const std::uint32_t inputOverride = inputCountOverride_.load(std::memory_order_relaxed);
        const auto inputs = static_cast<std::uint32_t>(inputPointers_.size());
        deliverInput(inputPointers_.data(), inputOverride != 0 ? std::min(inputOverride, inputs) : inputs,
                     frames, time);
    }
    if (hasSource()) {
        // Stale contents on purpose: a block that leaves its buffers alone must be caught.
        for (auto& buffer : output_)
            std::fill_n(buffer.begin(), frames, std::nanf(""));
        const std::uint32_t override = bufferCountOverride_.load(std::memory_order_relaxed);
        const std::uint32_t count =
            override != 0
                ? std::min<std::uint32_t>(override, static_cast<std::uint32_t>(outputPointers_.size()))
                : sourceFormat().channels;
        renderOutput(outputPointers_.data(), count, frames, time);
        // Buffers not offered to the source still hold NaN from the fill above and must become
        // silence before they are recorded.
        for (std::size_t c = count; c < output_.size(); ++c)
            std::fill_n(output_[c].begin(), frames, 0.0f);
        for (std::size_t c = 0; c < recorded_.size() && c < output_.size(); ++c) {
            auto& record = recorded_[c];
            // The inner min keeps the unsigned subtraction from wrapping when more is recorded
            // than the capacity. With capacity 1000 and 900 frames held, a 256-frame block adds
            // 100.
            const std::size_t room = recordCapacity_ - std::min(recordCapacity_, record.size());
            record.insert(record.end(), output_[c].begin(),
                          output_[c].begin() + std::min<std::size_t>(room, frames));
        }
    }
    // Advanced after the callbacks, so the time they get is that of the block's first frame.
    sampleTime_.fetch_add(frames, std::memory_order_relaxed);
    blocks_.fetch_add(1, std::memory_order_relaxed);
}

void NullAudioDevice::threadMain() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(settings_.bufferFrames / settings_.sampleRate));
    auto next = Clock::now();
    std::unique_lock lock(threadMutex_);
    while (!quit_) {
        if (!stalled_.load())
            renderBlock(settings_.bufferFrames);
        // The deadline moves on from the previous one and not from now, so rendering time does not
        // add up as drift: 256 frames at 48000 Hz stay about 5.33 ms apart. It also moves while
        // stalled, so no burst of missed blocks follows.
        next += period;
        wake_.wait_until(lock, next, [this] { return quit_; });
    }
}

} // namespace Platform::Audio
