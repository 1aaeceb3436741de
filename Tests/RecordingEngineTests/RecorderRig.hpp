/*
 * Runs a NativeRecorder without audio hardware or an event loop, driven by the test itself. Rig
 * hands the recorder closures over its queue, clock and devices, and keeps a shared hold on the
 * devices and preview so tests can steer and inspect them during a run. Work the recorder posts
 * waits in the queue until the test drains it, which stop does while it waits for its completion.
 * A start comes first, since device() refers to an engine made on demand.
 */
#pragma once

// The recorder's test rig: null input devices made on demand, a main queue the test drains, an uptime
// clock the test can move ahead, and a live preview built on the recording lanes' waveform state.

#include "KorvelPodcast/Engine/NativeRecorder.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/RecordingWaveform.hpp"
#include "Support/FixedUUID.hpp"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace RecordingTestSupport {

using namespace KorvelPodcast;

class MainQueue {
  public:
    void post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    // Runs until the queue is empty, including work that the running work posts. Each item is
    // called outside the lock, because a post from inside it would otherwise block on the same
    // non-recursive mutex.
    void drain() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (work_.empty())
                    return;
                work = std::move(work_.front());
                work_.pop_front();
            }
            work();
        }
    }
    // Runs posted work until the condition holds; false after the deadline.
    template <class P> bool runUntil(P condition, double seconds = 10) {
        // The condition is tested before the first drain, so one that already holds runs no posted
        // work. The deadline is only looked at between drains; a long work item can overrun it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
};

// Steady time scaled by `speed`, plus whatever the test adds.
struct TestClock {
    // Atomic so a test can move time while another thread reads the clock; speed is a plain double
    // and has to be set before that. The offset is added after scaling, so 1.5 means 1.5 seconds
    // at any speed.
    std::atomic<double> offset{0};
    double speed = 1;
    double operator()() const { return Base_now() * speed + offset.load(); }
    static double Base_now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

class NullDevices final : public RecorderDevices {
  public:
    // Copied into each engine as it is made: a change reaches the next engine, not one already
    // running.
    Platform::Audio::NullDeviceSettings input{48'000, 0, 2, 1024, false};
    std::optional<std::uint32_t> knownBuffer;
    // Non-owning: the caller of makeInputEngine owns the engine, and an entry dangles once that
    // engine is destroyed. Engines from customEngine are not listed, so device() cannot be used
    // with them.
    std::vector<Platform::Audio::NullAudioDevice*> made; // every input engine, newest last
    std::function<std::unique_ptr<Platform::Audio::AudioEngine>()> customEngine;

    std::uint32_t resolveInput(std::uint32_t device) override {
        // Id 99 plays the missing device, and 0, the default, resolves to 1.
        if (device == 99)
            throw PodcastCore::PodcastError("Audiogerät nicht gefunden.");
        return device == 0 ? 1 : device;
    }
    std::unique_ptr<Platform::Audio::AudioEngine> makeInputEngine(std::uint32_t) override {
        if (customEngine)
            return customEngine();
        auto engine = std::make_unique<Platform::Audio::NullAudioDevice>(input);
        made.push_back(engine.get());
        return engine;
    }
    std::unique_ptr<Platform::Audio::AudioEngine> makeOutputEngine(std::uint32_t) override {
        return std::make_unique<Platform::Audio::NullAudioDevice>(
            Platform::Audio::NullDeviceSettings{input.sampleRate, 2, 0, 256, false});
    }
    std::optional<std::uint32_t> bufferFrameSize(std::uint32_t) override { return knownBuffer; }
    Platform::Audio::NullAudioDevice& device() { return *made.back(); }
};

// The store's recording lanes as far as the recorder sees them.
class PreviewLanes final : public RecordingPreviewSink {
  public:
    Base::UUID run;
    std::int64_t start = -1;
    double rate = 0;
    std::map<Base::UUID, PodcastCore::RecordingWaveformState> lanes;
    int ignored = 0;

    void begin(const Base::UUID& id, const std::vector<PodcastCore::Track>& tracks, std::int64_t at,
               double sampleRate) override {
        run = id;
        start = at;
        rate = sampleRate;
        lanes.clear();
        // Indexing creates an empty lane, so a track that never gets an update is still found.
        for (const auto& t : tracks)
            lanes[t.id];
    }
    void apply(const std::vector<PodcastCore::RecordingWaveformUpdate>& updates,
               const Base::UUID& id) override {
        // Updates carrying another run's id are counted and leave the lanes untouched.
        if (id != run) {
            ++ignored;
            return;
        }
        for (const auto& u : updates)
            lanes[u.trackID].apply(u);
    }
};

// The input is the zero-based first device channel: mono on 2 records the third, stereo on 0 the
// first two. Equal n gives equal track ids.
inline PodcastCore::Track armedTrack(int n, const std::string& name, std::int64_t channels,
                                     std::int64_t input) {
    return PodcastCore::Track::make(TestSupport::fixedID(n), name, 0, channels, 0, 0, 0, false, false, true,
                                    input);
}

struct Rig {
    // Declared before the recorder, and so destroyed after it, because its post closure refers to
    // this queue.
    MainQueue main;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<NullDevices> devices = std::make_shared<NullDevices>();
    std::shared_ptr<PreviewLanes> preview = std::make_shared<PreviewLanes>();
    NativeRecorder recorder;

    Rig()
        : recorder(RecorderEnvironment{devices, [this](std::function<void()> w) { main.post(std::move(w)); },
                                       [clock = clock] { return (*clock)(); }}) {}

    // With a playback clock the position gives way to the clock less the frames already delivered,
    // not below 0: 96000 with a 4800-frame preroll starts at 91200, 1000 at 0.
    void start(const std::vector<PodcastCore::Track>& tracks, const std::string& root,
               std::function<std::int64_t()> playbackClock = {}, std::int64_t position = 0) {
        recorder.start(tracks, root, 0, position, preview, nullptr, 0, std::move(playbackClock), 1024);
    }

    struct Result {
        std::vector<PodcastCore::RecordedTakeSource> takes;
        std::optional<std::string> failure;
    };
    Result stop() {
        std::optional<Result> result;
        recorder.stop([&](auto takes, auto failure) {
            result = Result{std::move(takes), std::move(failure)};
        });
        main.runUntil([&] { return result.has_value(); });
        // A completion that misses runUntil's ten seconds shows up as a failure text with no
        // takes, so the test fails instead of hanging.
        return result.value_or(Result{{}, std::string("no completion")});
    }
};

} // namespace RecordingTestSupport
