#pragma once

// The settings window's store commands: reading the chosen devices' driver values off the main thread,
// recording rate and buffer requests, applying them as one confirmed hardware transaction with roll-back,
// remembering the devices across starts, the display rate, the system's audio setup, the working folder and
// the recovery state. Errors reach the user through the store's StudioSettingsDisplay. Main thread only;
// the hardware work runs on the store's worker pool.

#include "KorvelPodcast/Displays/StudioSettingsTab.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace PodcastCore {
struct AudioHardwareSnapshot;
} // namespace PodcastCore

namespace KorvelPodcast {

class StudioSettingsView;
class StudioStore;

namespace StudioSettings {

// The store remembers the devices under these keys (persistAudioDevicePreferences).
inline constexpr const char* inputDeviceKey = "inputDeviceUID";
inline constexpr const char* outputDeviceKey = "outputDeviceUID";

inline constexpr const char* configuring = "Audiotreiber wird konfiguriert …";
inline constexpr const char* confirmed =
    "Treiberwerte bestätigt. Transport gestoppt; Aufnahme und Wiedergabe können neu gestartet werden.";
inline constexpr const char* appliedStatus =
    "Audio-Engine eingestellt · tatsächliche Treiberwerte übernommen.";
inline constexpr const char* failed =
    "Audioeinstellungen fehlgeschlagen; tatsächliche Werte werden neu gelesen.";
inline constexpr const char* sharedRate = "Dasselbe Interface benötigt eine gemeinsame Samplerate.";
inline constexpr const char* sharedBuffer = "Dasselbe Interface benötigt eine gemeinsame Puffergröße.";
inline constexpr const char* inputMissing = "Gewählter Audioeingang ist nicht verfügbar.";
inline constexpr const char* noDefaultOutput = "Kein Standard-Audioausgang verfügbar.";
inline constexpr const char* noDefaultInput = "Kein Standard-Audioeingang verfügbar.";
inline constexpr const char* noAudioSetup =
    "Audio-MIDI-Setup konnte nicht gefunden werden: weder pavucontrol noch qpwgraph ist installiert.";
inline constexpr const char* recoveryWritten = "Lokale Wiederherstellung vollständig geschrieben.";

// Starts a readout of the window's two devices (nothing while an apply runs); the newest readout wins.
void reloadAudioSettings(StudioStore& store, bool clearError);
// Records a request for one side, for both when one interface serves both.
void requestHardwareRate(StudioStore& store, double rate, bool input);
void requestHardwareBuffer(StudioStore& store, std::int64_t frames, bool input);
// A device picked in the window: that side's requests and driver values go, and a readout starts.
void chooseDevice(StudioStore& store, std::uint32_t device, bool input);
// Stops the transport and applies devices and requests as one transaction; ends with a readout.
void applyAudioSettings(StudioStore& store);
// 30 or 60 (anything else is 60), stored, and the display timer restarted.
void setDisplayFPS(StudioStore& store, int fps);
// The desktop's audio setup (pavucontrol, else qpwgraph).
void openAudioMIDISetup(StudioStore& store);
void flushRecoveryFromSettings(StudioStore& store);
// Opens the settings window on a page and hands back its view; a window that was closed starts from the
// store's devices.
StudioSettingsView* showSettings(StudioStore& store, StudioSettingsTab tab);

// The programs "Audio-MIDI-Setup öffnen" tries, in order; tests replace them.
std::vector<std::string>& audioSetupPrograms();

// The readout formats, without the user's locale: "%.0f Hz · %d Samples", "%.1f kHz", "%.2f ms".
std::string readoutLine(const PodcastCore::AudioHardwareSnapshot& snapshot);
std::string rateOption(double rate);
std::string milliseconds(double value);
std::string pluginLatency(std::uint32_t frames);
// "%lld aktive logische Prozessoren · %lld GB RAM"
std::string systemLine(long long processors, unsigned long long memoryBytes);

} // namespace StudioSettings

} // namespace KorvelPodcast
