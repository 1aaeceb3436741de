#pragma once

// The command microphone's recogniser: a listener turns one microphone turn into a growing transcript
// (pocketsphinx in the process for English, whisper.cpp through the speech helper for German), and the
// status of the recogniser model for a language with its German status line. Listeners are used from the
// GUI thread; their callbacks arrive there.
//
// isSupported() (pocketsphinx's English model or a whisper.cpp model for German can run) is decided once per
// process; status(locale) comes from LocalSpeechEngine::unavailable (installed or languageMissing; needsDownload
// only through the listener's download seam: nothing is fetched). The listener interface has update, progress and
// started callbacks, stop with the final text, cancel, and the interruption and fell-behind handlers.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Platform {
class SettingsStore;
}

namespace KorvelPodcast {

enum class AssistantSpeechStatus {
    unknown,
    unsupportedSystem,
    unavailable,
    languageMissing,
    needsDownload,
    installed
};

// The status line with the language name filled in; none for unknown.
std::optional<std::string> speechStatusMessage(AssistantSpeechStatus status, const std::string& language);

// "Deutsch" for de_DE, "English" for en_US, otherwise the identifier itself.
std::string speechLanguageName(const std::string& locale);

// Why no recogniser hears the language here, in the words a turn that tries fails with.
std::string recognizerMissingText(const std::string& locale, const std::string& reason);

// One turn of listening: started once, then stopped (which yields the text) or cancelled.
class AssistantSpeechListening {
  public:
    virtual ~AssistantSpeechListening() = default;

    using Update = std::function<void(const std::string& transcript)>;
    using Progress = std::function<void(std::optional<std::string> text)>;
    // error: none when the microphone runs, else the German reason.
    using Started = std::function<void(std::optional<std::string> error)>;
    using Stopped = std::function<void(std::string transcript)>;

    // Opens the microphone (device 0: the system default input) and starts recognising; started comes once
    // on the GUI thread. update gets the whole transcript so far each time it changes.
    virtual void start(const std::string& locale, std::uint32_t device, Update update, Progress progress,
                       Started started) = 0;
    // Ends the input, lets the recogniser finish the audio already heard and hands over the final text
    // ("" when nothing was started).
    virtual void stop(Stopped stopped) = 0;
    // Releases everything at once; no further callback, the interruption handler included.
    virtual void cancel() = 0;
    // Called with a German message when the microphone goes away or changes.
    virtual void onInterrupted(std::function<void(std::string message)> handler) = 0;
    // Called when the recogniser fell behind and the oldest audio was dropped.
    virtual void onFellBehind(std::function<void()> /*handler*/) {}
};

namespace AssistantSpeechListeners {
// Some recogniser can run on this computer; decided once per process.
bool isSupported();
// The state of the recogniser model for a locale (the whisper.cpp model chosen in settings, if given);
// never throws.
AssistantSpeechStatus status(const std::string& locale, const Platform::SettingsStore* settings = nullptr);
// The reason a turn in the language fails to start, known before one tries; none when a model hears it.
std::optional<std::string> missingReason(const std::string& locale, const Platform::SettingsStore* settings);
} // namespace AssistantSpeechListeners

// joined(a, b): both trimmed of spaces and tabs, joined by one space; an empty part is left out.
std::string joinedTranscript(const std::string& first, const std::string& second);

} // namespace KorvelPodcast
