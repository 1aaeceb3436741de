/*
 * Plays a session by pairing a render state, which holds the renderer, with an audio engine whose
 * callbacks pull blocks from it. play() builds both as locals, starts the engine and only then
 * moves them into the members, while stop() takes them down engine first, because the render
 * blocks keep a raw renderer pointer. The display methods read the renderer's clock, position and
 * running totals, and compare a serial raised by each successful play to notice that their stored
 * baselines belong to an earlier state. Edits go to the running state, and the playback limit is
 * kept in step with them.
 */
#include "KorvelPodcast/Engine/NativeAudio.hpp"

#include "Platform/Audio/PortAudioEngine.hpp"
#include "PodcastCore/Metering/PlaybackPresentation.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <limits>

namespace KorvelPodcast {

using Platform::Audio::AudioEngine;
using Platform::Audio::RenderTime;
using PodcastCore::PodcastError;
using PodcastCore::Session;

namespace {

constexpr double playbackRate = 48'000;
constexpr std::uint32_t maximumHardwareChannels = 64;

// The count is compared before the loop, so no pointer beyond the device's array is read. A single
// null channel refuses the whole block.
bool buffersUsable(float* const* buffers, std::uint32_t count, std::uint32_t expected) {
    if (buffers == nullptr || count != expected)
        return false;
    for (std::uint32_t i = 0; i < count; ++i)
        if (buffers[i] == nullptr)
            return false;
    return true;
}

} // namespace

// The engine gives each buffer room for `frames` samples, so only the layout is checked here; the engine
// zeroes every buffer of a refused block.
Platform::Audio::RenderBlock makePlaybackSource(ZBRenderer* renderer) {
    // The block captures the bare pointer and owns nothing, so the render state must outlive the
    // engine that holds the block.
    return [renderer](bool&, const RenderTime& time, std::uint32_t frames, float* const* buffers,
                      std::uint32_t count) noexcept -> std::int32_t {
        if (!buffersUsable(buffers, count, 2))
            return -50;
        ZBPlaybackReportClock(renderer, time.hostTime);
        ZBPlaybackRenderBounded(renderer, frames, buffers[0], buffers[1]);
        return 0;
    };
}

// The device's own pointer array is handed on, so no channel count needs a temporary array.
Platform::Audio::RenderBlock makeMultichannelPlaybackSource(ZBRenderer* renderer, std::uint32_t count) {
    return [renderer, count](bool&, const RenderTime& time, std::uint32_t frames, float* const* buffers,
                             std::uint32_t bufferCount) noexcept -> std::int32_t {
        // The count is fixed when the source is made, so a device that later delivers another
        // number of channels gets a refused block instead of a render past its array.
        if (!buffersUsable(buffers, bufferCount, count))
            return -50;
        ZBPlaybackReportClock(renderer, time.hostTime);
        ZBPlaybackRenderBoundedOutputs(renderer, frames, buffers, count);
        return 0;
    };
}

NativeAudio::NativeAudio()
    : NativeAudio([] { return std::make_unique<Platform::Audio::PortAudioEngine>(); }) {}

NativeAudio::NativeAudio(EngineFactory engines, Platform::Audio::Executor executor)
    : engines_(std::move(engines)), executor_(std::move(executor)) {
    // With no executor the work runs at once on whichever thread reports the change. That is
    // enough here, since the handler only stores an atomic flag.
    if (!executor_)
        executor_ = [](std::function<void()> work) { work(); };
}

// Members are destroyed in reverse order of declaration, which would free state_ before engine_
// while blocks could still be pulled. stop() takes them down in the right order first.
NativeAudio::~NativeAudio() {
    stop();
}

void NativeAudio::play(const Session& session, const std::filesystem::path& root, std::int64_t from,
                       std::uint32_t device, std::optional<std::int64_t> until, PluginBank& bank) {
    stop();
    // Declared before the engine, so that any throw below destroys the engine first and the
    // renderer after it. Until the engine has started nothing is stored in engine_ or state_,
    // which stop() has just emptied.
    auto state = std::make_unique<RenderState>(session, root, bank);

    std::unique_ptr<AudioEngine> engine = engines_ ? engines_() : nullptr;
    if (!engine)
        throw PodcastError("Audiosystem nicht verfügbar.");
    engine->selectOutputDevice(device);

    const Platform::Audio::StreamFormat stereo = Platform::Audio::standardFormat(playbackRate, 2);
    if (!stereo.valid())
        throw PodcastError("Stereoformat nicht verfügbar.");

    ZBRenderer* handle = state->handle();
    ZBPlaybackStart(handle, from);
    if (std::optional<std::string> failure = bank.error(session))
        throw PodcastError(*failure);

    std::int64_t limit = 0;
    if (until)
        limit = *until;
    else
        limit = std::max(ZBRendererEnd(handle), session.video.enabled ? session.video.end() : 0);
    ZBPlaybackSetLimit(handle, limit);

    const Platform::Audio::StreamFormat output = engine->outputFormat();
    const std::uint32_t h = std::min(output.channels, maximumHardwareChannels);
    bool wantsOutputs = false;
    bool outputFits = false;
    for (const auto& track : session.tracks)
        if (track.hardwareOutput) {
            wantsOutputs = true;
            const std::int64_t o = *track.hardwareOutput;
            // An output is the first channel of a stereo pair, so o + 1 must exist too: with 8
            // channels, 0 to 6 fit. The cast to signed keeps h - 2 negative for a device with 0 or
            // 1 channels, where nothing fits. One fitting track is enough for the multichannel
            // source.
            outputFits = outputFits || (o >= 0 && o <= static_cast<std::int64_t>(h) - 2);
        }
    std::optional<std::string> notice;
    bool multichannel = false;
    if (wantsOutputs) {
        if (!outputFits)
            notice = "Die gewählten Hardware-Ausgänge gibt es an diesem Interface nicht.";
        else if (output.sampleRate != playbackRate)
            notice = "Hardware-Ausgänge brauchen das Interface auf 48 kHz.";
        else
            multichannel = true;
    }
    // Set before the engine starts, so the notice of this attempt replaces the last one even when
    // the start fails.
    hardwareOutputNotice_ = notice;

    // Each playback gets a flag of its own. A late notice from an earlier engine finds its weak
    // pointer expired and cannot mark the new playback as changed.
    auto changed = std::make_shared<std::atomic<bool>>(false);
    try {
        if (multichannel)
            engine->attachSource(Platform::Audio::standardFormat(playbackRate, h),
                                 makeMultichannelPlaybackSource(handle, h));
        else
            engine->attachSource(stereo, makePlaybackSource(handle));
        engine->setConfigurationChangeHandler(executor_, [weak = std::weak_ptr<std::atomic<bool>>(changed)] {
            if (auto flag = weak.lock())
                flag->store(true);
        });
        engine->prepare();
        engine->start();
    } catch (const Platform::Audio::AudioEngineError& e) {
        // The engine stops pulling before the state goes: both are locals here, the engine declared last.
        engine.reset();
        throw PodcastError(e.what());
    }

    playsHardwareOutputs_ = wantsOutputs && !notice;
    configurationChanged_ = std::move(changed);
    startedAt_ = Platform::Audio::hostTime();
    state_ = std::move(state);
    engine_ = std::move(engine);
    playbackLimit_ = limit;
    rangeEnd_ = until;
    playbackOrigin_ = from;
    // The first playback has serial 1, so cursors that start at 0 never match it by accident.
    ++stateSerial_;
}

void NativeAudio::stop() {
    if (engine_) {
        // The handler is detached before the engine stops, so that stopping is not reported as a
        // device change.
        engine_->setConfigurationChangeHandler({}, {});
        engine_->stop();
    }
    engine_.reset();
    state_.reset();
    configurationChanged_.reset();
    playbackLimit_ = 0;
    rangeEnd_.reset();
    playsHardwareOutputs_ = false;
}

bool NativeAudio::configurationChanged() const {
    if (configurationChanged_ && configurationChanged_->load())
        return true;
    if (!engine_ || !engine_->isRunning() || !state_)
        return false;
    constexpr std::uint64_t stallNanoseconds = 3'000'000'000;
    std::uint64_t clock[2] = {0, 0};
    // Until a block has reported a clock, the start time stands in for it, so a device that never
    // calls back is noticed as well.
    const std::uint64_t last = ZBPlaybackCopyClock(state_->handle(), clock) != 0 ? clock[0] : startedAt_;
    const std::uint64_t now = Platform::Audio::hostTime();
    // The first test guards the unsigned subtraction: a clock slightly ahead of now would
    // otherwise wrap to a huge age and count as a stall.
    return now > last && now - last > stallNanoseconds;
}

std::int64_t NativeAudio::position() const {
    if (!state_)
        return 0;
    ZBRenderer* handle = state_->handle();
    const std::int64_t rendered = ZBPlaybackPosition(handle);
    std::uint64_t clock[2] = {0, 0};
    // The estimate from the clock needs a running engine and a reported clock; otherwise the
    // renderer's own position is returned.
    if (engine_ && engine_->isRunning() && ZBPlaybackCopyClock(handle, clock) != 0) {
        // Negative when the clock lies in the future.
        const auto nanoseconds = static_cast<std::int64_t>(Platform::Audio::hostTime() - clock[0]);
        const double elapsed = static_cast<double>(nanoseconds) / 1e9;
        const double latency = engine_->outputPresentationLatency();
        return PodcastCore::PlaybackPresentation::position(
            static_cast<std::int64_t>(clock[1]), elapsed, latency, playbackOrigin_, rendered, playbackLimit_);
    }
    return rendered;
}

std::optional<double> NativeAudio::correlationProduct() {
    if (!state_)
        return std::nullopt;
    double products = 0;
    std::uint64_t frames = 0;
    if (ZBRendererReadCorrelationTotals(state_->handle(), &products, &frames) == 0)
        return std::nullopt;
    // A new state, or a frame total that went backwards, makes the old baseline meaningless. It
    // restarts from zero, so the next mean covers everything the totals hold.
    if (correlationState_ != stateSerial_ || frames < correlationFrames_) {
        correlationState_ = stateSerial_;
        correlationProducts_ = 0;
        correlationFrames_ = 0;
    }
    // No new frames means no mean, and the division below never sees zero.
    if (frames <= correlationFrames_) {
        correlationProducts_ = products;
        correlationFrames_ = frames;
        return std::nullopt;
    }
    // The totals are cumulative, so the mean comes from the differences: going from 30 over 100
    // frames to 75 over 150 gives 45 / 50 = 0.9.
    const double result =
        (products - correlationProducts_) / static_cast<double>(frames - correlationFrames_);
    correlationProducts_ = products;
    correlationFrames_ = frames;
    return result;
}

std::optional<std::pair<std::vector<float>, std::vector<float>>>
NativeAudio::spectrumSamples(bool enabled, std::uint32_t limit) {
    if (!state_)
        return std::nullopt;
    ZBRendererEnableSpectrum(state_->handle(), enabled ? 1 : 0);
    if (!enabled)
        return std::nullopt;
    // The cursor counts within one renderer's capture, so a new state starts it again at 0.
    if (spectrumState_ != stateSerial_) {
        spectrumState_ = stateSerial_;
        spectrumCursor_ = 0;
    }
    std::vector<float> left(limit);
    std::vector<float> right(limit);
    const std::uint32_t n =
        ZBRendererReadSpectrum(state_->handle(), &spectrumCursor_, left.data(), right.data(), limit);
    if (n == 0)
        return std::nullopt;
    left.resize(n);
    right.resize(n);
    return std::make_pair(std::move(left), std::move(right));
}

// Needs a live state_, which both callers check. A chosen range end stays fixed whatever the edit
// does. Otherwise the limit covers the session and its tail, saturates on overflow and never falls
// below the current one: with a limit of 480,000, an edit ending at 300,000 leaves it at 480,000.
std::int64_t NativeAudio::editLimit(const Session& session) const {
    if (rangeEnd_)
        return *rangeEnd_;
    std::int64_t end = 0;
    if (__builtin_add_overflow(session.duration(), state_->tailFrames(), &end))
        end = std::numeric_limits<std::int64_t>::max();
    return std::max(playbackLimit_, end);
}

void NativeAudio::queueInserts(const Session& session, PluginBank& bank) {
    if (!state_)
        throw PodcastError("Keine aktive Wiedergabe.");
    state_->queueInserts(session, bank);
    // Worked out after the queueing, so tailFrames() is read from the state that already has the
    // new inserts.
    playbackLimit_ = editLimit(session);
    ZBPlaybackSetLimit(state_->handle(), playbackLimit_);
}

void NativeAudio::replaceArrangement(const Session& session, const std::filesystem::path& root,
                                     bool checked) {
    if (!state_)
        throw PodcastError("Keine aktive Audiowiedergabe.");
    const std::int64_t limit = editLimit(session);
    state_->replaceArrangement(session, root, limit, checked);
    // Stored only once the state has taken the arrangement, so a throw leaves the old limit in
    // place. The state receives the limit with the call, hence no separate ZBPlaybackSetLimit.
    playbackLimit_ = limit;
}

void NativeAudio::setPlaybackLimit(std::int64_t limit) {
    if (!state_)
        return;
    playbackLimit_ = limit;
    ZBPlaybackSetLimit(state_->handle(), limit);
}

} // namespace KorvelPodcast
