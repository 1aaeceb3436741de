#pragma once

// The player the store owns for the life of the app: builds a RenderState for a session, starts an audio
// engine on the chosen output, decides between the stereo output and a multichannel output with hardware
// direct outs, keeps the playback limit, and serves the display tick with the playhead, the correlation and
// spectrum samples. Main thread only, apart from the render blocks, which run on the device's I/O thread
// and touch only the renderer.
//
// The engine comes from a factory (PortAudio by default, the null device in tests). The multichannel source hands
// the device's own pointer array on, so no block allocates. Gain curves are read on a fixed timeline grid, so
// playback at any buffer size equals the export sample for sample. configurationChanged() is also true once a
// running device's clock has stood still for a few seconds (a dead audio server reports nothing), so the store
// pauses and names it.

#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "KorvelPodcast/Engine/RenderState.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KorvelPodcast {

class NativeAudio final {
  public:
    using EngineFactory = std::function<std::unique_ptr<Platform::Audio::AudioEngine>()>;

    // Plays through PortAudio; configuration changes are noted on the device's thread.
    NativeAudio();
    // `engines` makes the engine of each playback (the null device in tests); `executor` runs the
    // configuration-change notice on the main thread.
    explicit NativeAudio(EngineFactory engines, Platform::Audio::Executor executor = {});
    ~NativeAudio();

    NativeAudio(const NativeAudio&) = delete;
    NativeAudio& operator=(const NativeAudio&) = delete;

    // Stops, then plays the session from `from` on output `device` (0 = system default) up to `until` or
    // the end. Throws PodcastError; a failed play leaves the player idle.
    void play(const PodcastCore::Session& session, const std::filesystem::path& root, std::int64_t from,
              std::uint32_t device, std::optional<std::int64_t> until, PluginBank& bank);
    // Stops the engine before the render state goes. Keeps playbackOrigin and hardwareOutputNotice.
    void stop();

    // The audible playhead frame.
    std::int64_t position() const;
    // The mean correlation product (-1 ... +1) over the frames rendered since the last call.
    std::optional<double> correlationProduct();
    // The spectrum capture's new samples, at most `limit` per side.
    std::optional<std::pair<std::vector<float>, std::vector<float>>> spectrumSamples(bool enabled,
                                                                                     std::uint32_t limit);

    // Hand edits to the running renderer and keep the limit. Throw PodcastError.
    void queueInserts(const PodcastCore::Session& session, PluginBank& bank);
    // `checked` as RenderState::replaceArrangement.
    void replaceArrangement(const PodcastCore::Session& session, const std::filesystem::path& root,
                            bool checked = false);

    RenderState* state() const { return state_.get(); }
    Platform::Audio::AudioEngine* engine() const { return engine_.get(); }
    std::int64_t playbackOrigin() const { return playbackOrigin_; }
    // The device reported a change, or its callbacks have stopped for three seconds (a killed audio
    // server or a pulled interface that the host API does not report).
    bool configurationChanged() const;
    bool playsHardwareOutputs() const { return playsHardwareOutputs_; }
    const std::optional<std::string>& hardwareOutputNotice() const { return hardwareOutputNotice_; }
    std::int64_t playbackLimit() const { return playbackLimit_; }
    std::optional<std::int64_t> rangeEnd() const { return rangeEnd_; }
    // Sets a new limit while playing (the store does so when the video timeline changes).
    void setPlaybackLimit(std::int64_t limit);

  private:
    std::int64_t editLimit(const PodcastCore::Session& session) const;

    EngineFactory engines_;
    Platform::Audio::Executor executor_;

    std::int64_t playbackOrigin_ = 0;
    std::unique_ptr<Platform::Audio::AudioEngine> engine_;
    std::unique_ptr<RenderState> state_;
    // Shared with the engine's change handler, which holds it weakly.
    std::shared_ptr<std::atomic<bool>> configurationChanged_;
    std::uint64_t startedAt_ = 0; // host time of the last start
    bool playsHardwareOutputs_ = false;
    std::optional<std::string> hardwareOutputNotice_;
    std::int64_t playbackLimit_ = 0;
    std::optional<std::int64_t> rangeEnd_;
    // Each render state gets a serial so that a read cursor notices a new one.
    std::uint64_t stateSerial_ = 0;
    std::uint64_t correlationState_ = 0;
    double correlationProducts_ = 0;
    std::uint64_t correlationFrames_ = 0;
    std::uint64_t spectrumState_ = 0;
    std::uint64_t spectrumCursor_ = 0;
};

// The render blocks of the two outputs; -50 for a buffer layout other than the expected one.
Platform::Audio::RenderBlock makePlaybackSource(ZBRenderer* renderer);
Platform::Audio::RenderBlock makeMultichannelPlaybackSource(ZBRenderer* renderer, std::uint32_t count);

} // namespace KorvelPodcast
