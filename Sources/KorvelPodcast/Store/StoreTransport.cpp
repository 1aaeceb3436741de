// The store's clock and transport: the display timer and its tick, which carries the engine's playhead,
// meters, spectrum, recording length and plug-in changes into the observable state, and the play, pause,
// seek, scrub and device commands. Everything runs on the GUI thread; the engine's values are read, never
// waited for.
//
// The display timer is a precise QTimer, a child of the store, reaching it through a QPointer; Qt timers also fire
// inside modal exec() loops, so every command the tick calls re-reads the flags first. The player is a real
// NativeAudio on StoreEnvironment::playbackEngines (PortAudio in the app, null devices in tests) with
// PortAudioDeviceList (an identifier is host API and name; the base AudioDeviceList has no devices, for store
// tests). Tests set StoreEnvironment::playhead and call tick().
//
// Edits while playing go live through replaceArrangement when LiveEditCompatibility accepts the change from the
// renderer's renderedSession, else playback pauses. The plug-in preparation before the first play runs the bank's
// synchronous preload as one queued call after the busy status has shown, then starts once: an insert still without
// an instance ends in the bank's error, never a second preparation; an empty edit range is none.

#include "KorvelPodcast/Displays/MulticamDisplay.hpp"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "KorvelPodcast/Engine/ChannelLevel.hpp"
#include "KorvelPodcast/Engine/NativeAudio.hpp"
#include "KorvelPodcast/Engine/NativeRecorder.hpp"
#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "KorvelPodcast/Engine/RenderState.hpp"
#include "KorvelPodcast/Store/ShortcutHints.hpp"
#include "KorvelPodcast/Store/StoreAttachments.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "KorvelPodcast/Video/VideoPreviewWindow.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"
#include "PodcastCore/Metering/MeterBallistics.hpp"
#include "PodcastCore/Session/Session.hpp"

#include "AudioCore/AudioCore.h"
#include "AudioCore/CaptureRing.h"
#include "Platform/Audio/AudioDevices.hpp"
#include "Platform/Audio/PortAudioEngine.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::Session;

namespace {

constexpr double pluginQuietSeconds = 0.5;

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// ---- devices ----

std::vector<AudioDevice> PortAudioDeviceList::all() const {
    return AudioDevices::all();
}

std::uint32_t PortAudioDeviceList::defaultInput() const {
    const int index = Platform::Audio::AudioDevices::select(0, Platform::Audio::Scope::input);
    return index < 0 ? 0 : static_cast<std::uint32_t>(index) + 1;
}

std::uint32_t PortAudioDeviceList::defaultOutput() const {
    const int index = Platform::Audio::AudioDevices::select(0, Platform::Audio::Scope::output);
    return index < 0 ? 0 : static_cast<std::uint32_t>(index) + 1;
}

std::string PortAudioDeviceList::uid(std::uint32_t device) const {
    return AudioDevices::uid(device);
}

std::vector<std::string> PortAudioDeviceList::outputChannelNames(std::uint32_t device) const {
    // PortAudio names no channels: one empty name per channel.
    return std::vector<std::string>(
        Platform::Audio::AudioDevices::channelCount(device, Platform::Audio::Scope::output));
}

void StudioStore::refreshDevices() {
    if (isRecording_)
        return;
    audioDevices_->setDevices(env_->devices->all());
    audioDevices_->setDefaultInputDevice(env_->devices->defaultInput());
    audioDevices_->setDefaultOutputDevice(env_->devices->defaultOutput());
    refreshOutputChannelNames();
}

// ---- helpers ----

double StudioStore::uptimeNow() const {
    return env_->uptime ? env_->uptime() : steadySeconds();
}

std::int64_t StudioStore::playhead() const {
    return env_->playhead ? env_->playhead() : player_->position();
}

std::int64_t StudioStore::clampedFrame(std::int64_t frame) const {
    if (frame < 1)
        return 0;
    return std::min(frame, displayDuration());
}

std::int64_t StudioStore::displayDuration() const {
    const std::int64_t content = session_->duration() + PodcastCore::frames(15);
    return std::max({PodcastCore::frames(30), content, recordingTimelineEnd_});
}

// ---- display timer and tick ----

void StudioStore::restartDisplayTimer() {
    if (timer_ != nullptr) {
        timer_->stop();
        timer_->deleteLater();
    }
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    const int fps = workflow_->displayFPS == 30 ? 30 : 60;
    timer_->setInterval(static_cast<int>(std::lround(1000.0 / fps)));
    // Qt timers also fire inside modal loops and while menus are open. The guard keeps a callback that is
    // already queued from reaching a store being torn down.
    connect(timer_, &QTimer::timeout, timer_, [self = QPointer<StudioStore>(this)] {
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        if (self)
            self->tick();
    });
    timer_->start();
}

// Each step reads the flags afresh, so a stop in one step changes which later steps run.
void StudioStore::tick() {
    sampleDiagnostics();

    if (pluginBank_->consumeChanges()) {
        // The first change of a burst records the session as it was; later ones join that step.
        if (!pendingPluginSnapshot && !isBusy_ && !isRecording_)
            checkpoint("plugin-parameters");
        setDirty(true);
        pendingPluginSnapshot = true;
        pluginSnapshotTime = uptimeNow();
        if (session_->autopilot) {
            Session stale = *session_;
            stale.autopilot->report.stale = true;
            stale.autopilot->report.verified = false;
            setSession(std::move(stale));
        }
    }

    if (pendingPluginSnapshot && !isPlaying_ && !isRecording_ && !isBusy_ &&
        uptimeNow() - pluginSnapshotTime > pluginQuietSeconds) {
        try {
            Session captured = pluginBank_->capture(*session_);
            pendingPluginSnapshot = false;
            if (!(captured == *session_)) {
                setSession(std::move(captured));
                changed(false);
            }
        } catch (const std::exception& error) {
            pendingPluginSnapshot = false;
            studioStatus(*this).setStatus(error.what());
        }
    }

    if (isPlaying_) {
        if (std::optional<std::string> failure = pluginBank_->error(*session_)) {
            production(*this).event("plugin.processingFailure");
            pause();
            studioStatus(*this).setStatus(*failure);
        }
    }

    if (isPlaying_ && player_->configurationChanged()) {
        production(*this).event("audio.deviceChanged");
        pause();
        studioStatus(*this).setStatus(
            "Audiointerface wurde geändert oder getrennt. Wiedergabe erneut starten.");
    }

    if (isPlaying_)
        playbackDisplayStep();

    if (isRecording_)
        recordingDisplayStep();

    if (!isPlaying_ && !isRecording_)
        masterMeter(*this).update(StereoMeterInput{}, masterMeter(*this).source(), std::nullopt, uptimeNow());

    if (!isPlaying_)
        spectrum(*this).idle(uptimeNow());

    if (session_->video.enabled) {
        const std::int64_t frame = transport_->display().position;
        const bool running = isPlaying_ || isRecording_;
        video(*this).sync(frame, running);
        // The angle tiles show only in the open preview window.
        const bool visible = videoPreviewWindow_ && videoPreviewWindow_->isOpen();
        multicam(*this).sync(frame, running, visible && video(*this).showCameraAngles());
    }
}

void StudioStore::playbackDisplayStep() {
    const PlaybackDisplay current = transport_->display();
    const std::int64_t position = playhead();
    RenderState* state = player_->state();
    ZBRenderer* handle = state != nullptr ? state->handle() : nullptr;
    const float masterPeak = ZBPlaybackPeak(handle);
    std::vector<float> subgroupPeaks;
    for (std::uint32_t i = 0; i < 4; ++i)
        subgroupPeaks.push_back(ZBPlaybackSubgroupPeak(handle, i));
    if (state != nullptr)
        state->collectRetiredPlugins();

    spectrum(*this).pull(*player_);

    std::map<std::string, ChannelLevel> levels;
    if (state != nullptr)
        levels = state->levels();
    const float rmsLeft = ZBRendererReadMasterRMS(handle, 0);
    const float rmsRight = ZBRendererReadMasterRMS(handle, 1);
    ChannelLevel master;
    if (auto it = levels.find("master"); it != levels.end())
        master = it->second;
    masterMeter(*this).update(StereoMeterInput{master.left, master.right, rmsLeft, rmsRight,
                                               master.leftOverload, master.rightOverload},
                              "MASTER", player_->correlationProduct(), uptimeNow());

    auto channels = transport_->smooth(levels);
    transport_->setDisplay(
        PlaybackDisplay{std::move(channels), position, masterPeak, subgroupPeaks, current.recordingSeconds});

    // The limit itself, never the clock's overshoot.
    if (position >= playbackEnd)
        stopPlayback(playbackEnd);
}

void StudioStore::recordingDisplayStep() {
    const PlaybackDisplay current = transport_->display();
    CaptureWriter* writer = recorder_->writer();
    const ZBCaptureQueue* ring = writer != nullptr ? writer->storage().handle() : nullptr;
    double seconds = 0;
    if (ring != nullptr && recorder_->sampleRate() > 0)
        seconds = static_cast<double>(ZBCaptureWrittenFrames(ring)) / recorder_->sampleRate();
    const std::int64_t position = recordPosition + PodcastCore::frames(seconds);
    if (displayDuration() < position + PodcastCore::frames(10))
        setRecordingTimelineEnd(position + PodcastCore::frames(30));

    std::map<std::string, ChannelLevel> levels;
    std::pair<float, float> rms{0, 0};
    if (writer != nullptr) {
        levels = writer->levels();
        rms = writer->rms();
    }
    StereoMeterInput input{0, 0, rms.first, rms.second, false, false};
    for (const auto& [key, level] : levels) {
        input.peakLeft = std::max(input.peakLeft, level.left);
        input.peakRight = std::max(input.peakRight, level.right);
        input.clipLeft = input.clipLeft || level.leftOverload;
        input.clipRight = input.clipRight || level.rightOverload;
    }
    masterMeter(*this).update(input, "REC IN MAX", std::nullopt, uptimeNow());
    auto channels = transport_->smooth(levels);
    transport_->setDisplay(
        PlaybackDisplay{std::move(channels), position, current.masterPeak, current.subgroupPeaks, seconds});

    if (recorder_->failed()) {
        production(*this).countCaptureFailure();
        writer = recorder_->writer();
        const std::int32_t code = writer != nullptr ? ZBCaptureFailed(writer->storage().handle()) : 0;
        production(*this).event("capture.failed." + std::to_string(code));
        stopRecording();
    }
}

// ---- play and stop ----

void StudioStore::playPause() {
    play(true);
}

void StudioStore::stopAuditions() {
    // The attached features' (the Word import's cut audition, the delivery review's).
    for (const auto& stop : attachments_->auditionsStop)
        stop();
}

void StudioStore::play(bool mayPreload) {
    stopAuditions();
    if (isRecording_) {
        stopRecording();
        return;
    }
    if (!canEdit())
        return;
    if (isPlaying_) {
        stopPlayback(std::nullopt);
        return;
    }
    if (!hasAudio() && !hasVideo()) {
        studioStatus(*this).setStatus("Zuerst Audio oder Video importieren.");
        return;
    }

    if (pluginBank_->needsPreload(*session_)) {
        if (mayPreload) {
            setIsBusy(true);
            studioStatus(*this).setStatus("Plug-ins werden geprüft und vorbereitet …");
            // Instances are made on the GUI thread, after the status above had its chance to show.
            QMetaObject::invokeMethod(
                this,
                [self = QPointer<StudioStore>(this), copy = *session_] {
                    if (!self)
                        return;
                    try {
                        self->pluginBank_->preload(copy);
                    } catch (const std::exception& error) {
                        self->setIsBusy(false);
                        studioStatus(*self).setStatus(error.what());
                        return;
                    }
                    self->setIsBusy(false);
                    self->play(false);
                },
                Qt::QueuedConnection);
            return;
        }
        // One preload only: an insert it could not serve is reported, never prepared in a loop.
        try {
            (void)pluginBank_->liveInsertGraph(*session_);
        } catch (const std::exception& error) {
            studioStatus(*this).setStatus(error.what());
            return;
        }
    }

    // An empty range (an insertion point) is no range: it neither moves the start nor ends playback.
    const std::optional<PodcastCore::EditRange> selection = editRange();
    const bool ranged = selection && !selection->isEmpty();
    if (ranged)
        setCursor(selection->lower);
    if (transport_->display().position >= session_->duration() && !ranged)
        setCursor(0);
    playbackStart = transport_->display().position;

    try {
        player_->play(*session_, workRoot_, playbackStart, audioDevices_->outputDevice(),
                      ranged ? std::optional<std::int64_t>(selection->upper) : std::nullopt, *pluginBank_);
    } catch (const std::exception& error) {
        studioStatus(*this).setStatus(error.what());
        setIsPlaying(false);
        return;
    }
    playbackEnd = player_->playbackLimit();
    setIsPlaying(true);
    production(*this).event("playback.start");
    video(*this).sync(transport_->display().position, true);
    if (workflow_->scrollMode != PodcastCore::TimelineScrollMode::off)
        focusTimeline(transport_->display().position);
    // The keys that stop it are the ones the user's set gives "Wiedergabe / Stopp".
    const std::string& stopKeys = shortcutHints_->keysInWords.at(PodcastCore::ShortcutCommand::playStop);
    studioStatus(*this).setStatus(
        stopKeys == ShortcutHints::unassigned ? "Wiedergabe." : "Wiedergabe · " + stopKeys + " zum Stoppen.");
    if (const auto& notice = player_->hardwareOutputNotice())
        studioStatus(*this).setStatus("Wiedergabe · " + *notice);
}

bool StudioStore::pause() {
    rulerResumePlayback = false;
    if (isPlaying_) {
        setCursor(playhead());
        production(*this).event("playback.stop");
        // The playing hint would otherwise stay in the status bar after the stop.
        if (studioStatus(*this).status().rfind("Wiedergabe \xC2\xB7 ", 0) == 0)
            studioStatus(*this).setStatus("");
    }
    player_->stop();
    setIsPlaying(false);
    video(*this).sync(transport_->display().position, false);
    transport_->clearMeters();
    return capturePluginState();
}

void StudioStore::stopPlayback(std::optional<std::int64_t> frame) {
    if (!isPlaying_)
        return;
    const std::int64_t stopFrame = frame ? *frame : playhead();
    const bool follows = workflow_->insertionFollowsPlayback;
    const std::int64_t target = follows ? stopFrame : playbackStart;
    pause();
    setCursor(target < 1 ? 0 : target);
    if (follows)
        setEditRange(std::nullopt);
}

void StudioStore::seek(std::int64_t frame, bool clearSelection) {
    if (isRecording_ || isBusy_)
        return;
    const bool wasPlaying = isPlaying_;
    pause();
    if (clearSelection)
        setEditRange(std::nullopt);
    setCursor(clampedFrame(frame));
    if (wasPlaying)
        playPause();
}

// ---- ruler scrub ----

bool StudioStore::beginTimelineScrub() {
    if (isRecording_ || isBusy_)
        return false;
    const bool wasPlaying = isPlaying_;
    if (!pause())
        return false;
    rulerResumePlayback = wasPlaying;
    setEditRange(std::nullopt);
    suspendTimelineFollowing();
    return true;
}

void StudioStore::scrubTimeline(std::int64_t frame) {
    if (isRecording_ || isBusy_)
        return;
    setCursor(clampedFrame(frame));
}

void StudioStore::endTimelineScrub() {
    timelineInteraction_->end();
    const bool resume = std::exchange(rulerResumePlayback, false);
    if (resume && !isPlaying_ && !isBusy_ && !isRecording_)
        playPause();
}

// ---- limit, following, clip indicators ----

void StudioStore::updatePlaybackLimitForVideo() {
    if (!isPlaying_)
        return;
    const std::int64_t videoEnd = session_->video.enabled ? session_->video.end() : 0;
    if (RenderState* state = player_->state(); state != nullptr && !player_->rangeEnd())
        player_->setPlaybackLimit(std::max(ZBRendererEnd(state->handle()), videoEnd));
    playbackEnd = player_->playbackLimit();
}

void StudioStore::suspendTimelineFollowing() {
    TimelineState& timeline = timelineState(*this);
    if ((isPlaying_ || isRecording_) && !timeline.timelineFollowSuspended())
        timeline.setTimelineFollowSuspended(true);
}

void StudioStore::clearMeterOverloads() {
    if (RenderState* state = player_->state())
        ZBRendererClearOverloads(state->handle());
    if (CaptureWriter* writer = recorder_->writer())
        ZBCaptureClearOverloads(writer->storage().handle());
    masterMeter(*this).reset();
    PlaybackDisplay display = transport_->display();
    for (auto& [key, level] : display.channels) {
        level.leftOverload = false;
        level.rightOverload = false;
    }
    transport_->setDisplay(std::move(display));
}

} // namespace KorvelPodcast
