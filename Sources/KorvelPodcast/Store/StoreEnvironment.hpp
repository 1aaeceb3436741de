#pragma once

// What a store is built with. The store creates its own displays and bridges; the services above it
// (command host, external access, start-up windows, the assistant, the video preview and settings
// windows) and the widget defaults (prompts, editing dialogs) come from here, filled
// by the shell's composition root (Shell/StoreComposition.hpp) in the app, the tests and the benchmarks.
// Main thread only.
//
// An empty environment gives the app's own parts. Each service is a Factory<T> called once, on first use, and owned
// by the store.

#ifndef Q_MOC_RUN
#include "KorvelPodcast/Engine/NativeAudio.hpp"
#include "KorvelPodcast/Engine/NativeRecorder.hpp"
#include "KorvelPodcast/Store/EngineBridge.hpp"
#include "KorvelPodcast/Store/UndoHistory.hpp"
#include "KorvelPodcast/Voice/AssistantSpeechEngine.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/Storage/RecoveryQueue.hpp"
#endif

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QThreadPool;

namespace AutopilotCore {
class OfflineMixer;
}

namespace PodcastCore {
class AudioHardwareBackend;
}

namespace KorvelPodcast {

class CommandAPIHost;
class EditingDialogs;
class ExternalAccessService;
class InAppAIService;
class MicrophonePermission;
class Prompts;
class StartupWindows;
class StudioSettingsWindow;
class StudioStore;
class VideoPreviewWindow;

// Every member left empty gets the app's own where the store can make it: the INI settings file, the
// recovery writer's worker thread, the steady clock, PortAudio's device list and engines. The services
// and widget defaults below have no such fallback in the store (it does not know the folders above it);
// the composition root fills them.
struct StoreEnvironment {
    std::shared_ptr<Platform::SettingsStore> settings;
    std::shared_ptr<PodcastCore::RecoveryQueue> recoveryQueue;
    std::function<UndoHistory::TimePoint()> steadyNow;
    std::function<double()> uptime; // seconds, monotonic
    // The engine's playhead; the player's when empty (tests script it).
    std::function<std::int64_t()> playhead;
    std::shared_ptr<AudioDeviceList> devices;
    std::shared_ptr<Prompts> prompts;
    // Makes the engine of each playback; PortAudio's when empty (tests give null devices).
    NativeAudio::EngineFactory playbackEngines;
    // Makes the engine of each assistant speech playback (its own, never the production's); PortAudio's,
    // or null devices under BRISOLETTE_AUDIO=null, when empty.
    SpeechEngineFactory speechEngines;
    // The recorder's devices, main queue and clock; PortAudio's and the application's when empty.
    RecorderEnvironment recorder;
    // The one microphone gate of recording, input monitoring and spoken orders; always authorized when
    // empty (this platform asks no permission).
    std::shared_ptr<MicrophonePermission> microphone;
    // The hardware settings backend of the recording rate and the settings window; the platform's, made on
    // first use, when empty.
    std::shared_ptr<PodcastCore::AudioHardwareBackend> hardware;
    // Worker threads of the file jobs; the application's global pool when none.
    QThreadPool* workers = nullptr;
    // The plug-in scanner and the VST3 folders it searches; the one beside the executable and the usual
    // folders when empty.
    std::string pluginScanner;
    std::optional<std::vector<std::string>> pluginRoots;
    // How long a recording's stop waits for the recorder's completion before the takes are left to their
    // journal.
    int stopCompletionTimeoutMs = 30'000;

    // The small modal dialogs of the editing commands.
    std::shared_ptr<EditingDialogs> editingDialogs;

    // The services, each created once by the store on first use and owned by it.
    template <class T> using Factory = std::function<std::shared_ptr<T>(StudioStore&)>;
    Factory<CommandAPIHost> commandAPI;
    Factory<ExternalAccessService> externalAccess;
    Factory<StartupWindows> startupWindows;
    Factory<InAppAIService> inAppAI;
    Factory<VideoPreviewWindow> videoPreviewWindow;
    Factory<StudioSettingsWindow> settingsWindow;
    // Runs once at the end of the store's construction: features above the store connect their hooks.
    std::function<void(StudioStore&)> attach;
    // The whole-session mixer of the autopilot runs (the export's offline mixer, above the store).
    std::function<std::shared_ptr<AutopilotCore::OfflineMixer>()> autopilotMixer;
};

} // namespace KorvelPodcast
