/*
 * Holds the device-independent half of the engine: the source and tap blocks, the running flag and
 * the change notice. Control goes down from start() and stop() to the subclass's startDevice() and
 * stopDevice(); audio comes back up from its callbacks through renderOutput() and deliverInput(),
 * which call the blocks only while running_ is set. The blocks are plain members without a lock,
 * so they are replaced only while isRunning() is false: attaching throws on a running engine,
 * detaching stops it first.
 */
#include "Platform/Audio/AudioEngine.hpp"

#include <cmath>
#include <cstring>
#include <ctime>

namespace Platform::Audio {

bool StreamFormat::valid() const {
    return std::isfinite(sampleRate) && sampleRate > 0 && sampleRate <= 768'000 && channels >= 1 &&
           channels <= 64;
}

StreamFormat standardFormat(double rate, std::uint32_t channels) {
    return StreamFormat{rate, channels};
}

std::uint64_t hostTime() {
    // Seconds are widened to 64 bits before the multiplication: 2 s and 5 ns give 2,000,000,005.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL +
           static_cast<std::uint64_t>(now.tv_nsec);
}

AudioEngine::~AudioEngine() {
    // Notices still queued share this flag and skip the handler once it is false. The subclass
    // part is already destroyed here, so stopDevice() can no longer be reached from this
    // destructor.
    alive_->store(false);
}

void AudioEngine::selectOutputDevice(std::uint32_t device) {
    outputDevice_ = device;
}
void AudioEngine::selectInputDevice(std::uint32_t device) {
    inputDevice_ = device;
}

// All checks come before the assignments, so a refused call leaves the earlier source and format
// in place.
void AudioEngine::attachSource(const StreamFormat& format, RenderBlock block) {
    if (!format.valid() || !block)
        throw AudioEngineError("Audioformat nicht verfügbar.");
    if (isRunning())
        throw AudioEngineError("Die Audioausgabe läuft bereits.");
    sourceFormat_ = format;
    source_ = std::move(block);
}

void AudioEngine::detachSource() {
    if (isRunning())
        stop();
    source_ = nullptr;
    sourceFormat_ = {};
}

void AudioEngine::installTap(std::uint32_t bufferFrames, TapBlock block) {
    if (!block || bufferFrames == 0 || bufferFrames > 65'536)
        throw AudioEngineError("Audioeingang kann nicht abgehört werden.");
    if (isRunning())
        throw AudioEngineError("Die Audioausgabe läuft bereits.");
    tapFrames_ = bufferFrames;
    tap_ = std::move(block);
}

void AudioEngine::removeTap() {
    if (isRunning())
        stop();
    tap_ = nullptr;
    tapFrames_ = 0;
}

void AudioEngine::prepare() {}

void AudioEngine::start() {
    if (isRunning())
        return;
    if (!source_ && !tap_)
        throw AudioEngineError("Keine Audioquelle angeschlossen.");
    // Re-arms the once-per-run notice. It must happen before the device starts, or a change
    // reported by an early callback could be wiped out.
    configurationPosted_.store(false);
    // Running before the device starts: its first callback may come before startDevice returns.
    running_.store(true, std::memory_order_release);
    try {
        startDevice();
    } catch (...) {
        // Without this rollback a later start() would return at once, and stop() would call
        // stopDevice() for a start that failed.
        running_.store(false, std::memory_order_release);
        throw;
    }
}

// Source and tap stay attached, so start() can resume; it goes through startDevice() again.
void AudioEngine::pause() {
    stop();
}

void AudioEngine::stop() {
    // The exchange lets just one of several callers reach stopDevice(). After markStopped() the
    // flag is already false, and this returns without calling it.
    if (!running_.exchange(false, std::memory_order_acq_rel))
        return;
    stopDevice();
}

void AudioEngine::setConfigurationChangeHandler(Executor executor, std::function<void()> handler) {
    std::lock_guard lock(handlerMutex_);
    executor_ = std::move(executor);
    handler_ = std::move(handler);
}

void AudioEngine::renderOutput(float* const* buffers, std::uint32_t bufferCount, std::uint32_t frames,
                               const RenderTime& time) {
    bool silence = false;
    // Starting from a non-zero status sends the case of no source, or an engine that is not
    // running, into the zeroing below.
    std::int32_t status = -50;
    if (source_ && running_.load(std::memory_order_acquire))
        status = source_(silence, time, frames, buffers, bufferCount);
    if (status != 0 || silence) {
        for (std::uint32_t i = 0; i < bufferCount; ++i)
            if (buffers[i] != nullptr)
                std::memset(buffers[i], 0, sizeof(float) * frames);
    }
}

void AudioEngine::deliverInput(const float* const* channels, std::uint32_t channelCount, std::uint32_t frames,
                               const RenderTime& time) {
    if (tap_ && running_.load(std::memory_order_acquire))
        tap_(channels, channelCount, frames, time);
}

void AudioEngine::postConfigurationChange() {
    // Once per run: a lost device keeps failing every callback.
    if (configurationPosted_.exchange(true))
        return;
    // Copies are taken under the lock and used after it is released, so an executor that runs in
    // place can let the handler call setConfigurationChangeHandler() without a deadlock.
    Executor executor;
    std::function<void()> handler;
    {
        std::lock_guard lock(handlerMutex_);
        executor = executor_;
        handler = handler_;
    }
    if (!executor || !handler)
        return;
    // The work captures the flag and the handler, not the engine itself. The flag is read when the
    // work runs, not when it is queued, so an engine destroyed in between is noticed.
    executor([alive = alive_, handler = std::move(handler)] {
        if (alive->load())
            handler();
    });
}

} // namespace Platform::Audio
