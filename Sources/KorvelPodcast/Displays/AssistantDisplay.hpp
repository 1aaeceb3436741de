#pragma once

// The command assistant's state, one per store for its life: the switch and the panel, the order field,
// what is shown (plan, question or failure, notice, reply), the busy line of a run, the run report, the
// conversation and the history of finished orders, with the sub-displays it owns (the four edit previews,
// the command microphone, the voice output and the run progress). Every published write assigns and
// emits changed(). Main thread only, but for the progress reporter.
//
// The switch "assistant.enabled" is written "true"/"false" and read typed, so a stored false survives a restart. The
// progress reporter posts one queued call per report; a report counts only for its own token and never goes back.
// previewCommands and storeHooks are the slots the higher floors fill.
//
// NarrelleDisplay (here too) holds the typed command-microphone settings (an answer time off its list and locales
// other than de_DE/en_US load as defaults), the published phase, purpose, notices and reading state, and the plain
// turn state; its clock is the store's uptimeNow(), its listInputs the store's device list, and makeListener makes a
// LocalCommandListener when AssistantSpeechListeners::isSupported(). Every callback of a listener carries the
// listener's identity and is dropped when that is no longer NarrelleDisplay::listener.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/UUID.hpp"
#include "Platform/Speech/AssistantLanguageModel.hpp"
#include "PodcastCore/Assistant/AssistantDialogue.hpp"
#endif

#include "KorvelPodcast/Displays/AssistantPreviewDisplay.hpp"
#include "KorvelPodcast/Displays/FillerPreviewDisplay.hpp"
#include "KorvelPodcast/Displays/PausePreviewDisplay.hpp"
#include "KorvelPodcast/Displays/SilencePreviewDisplay.hpp"
#include "KorvelPodcast/Displays/SpeakerFollowPreviewDisplay.hpp"
#include "KorvelPodcast/Voice/AssistantSpeech.hpp"
#include "KorvelPodcast/Voice/AssistantSpeechListeners.hpp"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {
class SettingsStore;
}

namespace KorvelPodcast {

class MicrophonePermission;
class StudioStore;

// A step that found nothing to change; its entry ends as nothing to do and the run goes on.
struct AssistantNothingToDo : std::runtime_error {
    explicit AssistantNothingToDo(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// The record of one run of two or more steps: one entry per plan line, the phase, the closing message and,
// after an early end, the steps still to do.
struct AssistantRunReport {
    enum class State { pending, running, done, nothingToDo, failed, notRun };
    enum class Phase { running, finished, halted, stopped };
    enum class Halt { sync, fillers };

    struct Entry {
        std::int64_t id = 0;
        std::string line;
        State state = State::pending;
        std::optional<std::string> result;
        bool operator==(const Entry&) const = default;
    };

    std::string text;
    std::vector<Entry> entries;
    Phase phase = Phase::running;
    std::optional<std::string> message;
    std::vector<PodcastCore::AssistantStep> rest;
    std::optional<Halt> halt;
    std::optional<std::string> question;
    bool agreed = false;

    AssistantRunReport() = default;
    explicit AssistantRunReport(const PodcastCore::AssistantPlan& plan);
    bool operator==(const AssistantRunReport&) const = default;

    // A position outside the entries is ignored.
    void set(std::int64_t index, State state, std::optional<std::string> result);
    // Every entry from index on becomes notRun; rest = the plan's steps from index (at most steps.size()).
    void endEarly(std::int64_t index, Phase phase, std::string message,
                  const std::vector<PodcastCore::AssistantStep>& steps);
};

struct AssistantHistoryEntry {
    Base::UUID id;
    std::string text;
    bool succeeded = false;
    std::string message;
    bool operator==(const AssistantHistoryEntry&) const = default;
};

// A run's progress and stop. The reporter may be called from any thread; its reports reach the main
// thread one queued call each and count only for the token they were made for, never going back.
class AssistantProgressDisplay final : public QObject {
    Q_OBJECT

  public:
    bool active() const { return active_; }
    void setActive(bool value);
    const std::optional<double>& fraction() const { return fraction_; }
    void setFraction(std::optional<double> value);
    bool stopRequested() const { return stopRequested_; }
    void setStopRequested(bool value);
    // The token of the long step now running; plain.
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;

    std::function<void(double)> reporter(const std::shared_ptr<AutopilotCore::PipelineCancellation>& token);

  signals:
    void changed();

  private:
    void take(const AutopilotCore::PipelineCancellation* token, double value);
    bool active_ = false;
    std::optional<double> fraction_;
    bool stopRequested_ = false;
};

// A microphone the command listener can open.
struct AssistantInputDevice {
    std::string uid; // "" when the sound layer gives none
    std::uint32_t id = 0;
    std::string name;
    bool operator==(const AssistantInputDevice&) const = default;
};

// The microphone a listener opens: the chosen connected one, the system default when none is chosen, or
// the system default because the chosen one is gone.
struct AssistantInputChoice {
    enum class Kind { device, standard, missing };
    Kind kind = Kind::standard;
    std::uint32_t id = 0;
    bool operator==(const AssistantInputChoice&) const = default;
};

// The command microphone with its settings (keys "assistant.speech.…" and "assistant.model.enabled",
// written on every change), the push-to-talk and hands-free turn state, and the free-form reading with the
// on-device model. Times are seconds of the steady clock (`now`). Every published write emits
// changed(). Main thread only.
class NarrelleDisplay final : public QObject {
    Q_OBJECT

  public:
    enum class Phase { idle, starting, holding, latched, finishing, monitoring };
    enum class Purpose { talk, wake, answer };

    static constexpr const char* speechEnabledKey = "assistant.speech.enabled";
    static constexpr const char* localeKey = "assistant.speech.locale";
    static constexpr const char* modelEnabledKey = "assistant.model.enabled";
    static constexpr const char* handsFreeKey = "assistant.speech.handsFree";
    static constexpr const char* answerSecondsKey = "assistant.speech.answerSeconds";
    static constexpr const char* inputKey = "assistant.speech.input";
    static constexpr const char* inputNameKey = "assistant.speech.inputName";

    // Settings stored as text and read back by type; a value of another type reads as the default. The
    // command microphone asks `microphone` (the store's gate; always authorized when none).
    explicit NarrelleDisplay(Platform::SettingsStore& settings,
                             std::shared_ptr<const MicrophonePermission> microphone = nullptr);
    ~NarrelleDisplay() override;
    NarrelleDisplay(const NarrelleDisplay&) = delete;
    NarrelleDisplay& operator=(const NarrelleDisplay&) = delete;

    // "de_DE" when the first preferred language (LANGUAGE, LC_MESSAGES, LANG) is German or none is set,
    // else "en_US".
    static std::string defaultLocale();

    bool speechEnabled() const { return speechEnabled_; }
    void setSpeechEnabled(bool value);
    const std::string& locale() const { return locale_; }
    // Stored; the status goes back to unknown and is asked again.
    void setLocale(std::string value);
    bool modelEnabled() const { return modelEnabled_; }
    void setModelEnabled(bool value);
    bool handsFree() const { return handsFree_; }
    void setHandsFree(bool value);
    double answerSeconds() const { return answerSeconds_; }
    // Stores any value; only reading checks it against the choices.
    void setAnswerSeconds(double value);
    const std::string& inputUID() const { return inputUID_; }
    void setInputUID(std::string value);
    const std::string& inputName() const { return inputName_; }
    void setInputName(std::string value);
    const std::vector<AssistantInputDevice>& inputs() const { return inputs_; }
    void setInputs(std::vector<AssistantInputDevice> value);
    Phase phase() const { return phase_; }
    void setPhase(Phase value);
    Purpose purpose() const { return purpose_; }
    void setPurpose(Purpose value);
    const std::optional<double>& answerUntil() const { return answerUntil_; }
    void setAnswerUntil(std::optional<double> value);
    const std::optional<std::string>& monitorNote() const { return monitorNote_; }
    void setMonitorNote(std::optional<std::string> value);
    const std::optional<std::string>& notice() const { return notice_; }
    void setNotice(std::optional<std::string> value);
    const std::optional<std::string>& progress() const { return progress_; }
    void setProgress(std::optional<std::string> value);
    const std::optional<std::string>& reading() const { return reading_; }
    void setReading(std::optional<std::string> value);
    const std::optional<std::string>& modelHint() const { return modelHint_; }
    void setModelHint(std::optional<std::string> value);
    AssistantSpeechStatus speechStatus() const { return speechStatus_; }
    void setSpeechStatus(AssistantSpeechStatus value);
    bool isReading() const { return isReading_; }
    void setIsReading(bool value);

    bool isListening() const { return phase_ == Phase::holding || phase_ == Phase::latched; }
    bool isUserTurn() const;
    bool isWaiting() const;
    // The language name of the status and error texts.
    std::string language() const { return speechLanguageName(locale_); }
    // Sets the chosen microphone and its name from `inputs` ("" for the system default; an unknown uid
    // keeps the name).
    void chooseInput(const std::string& uid);
    static AssistantInputChoice choose(const std::string& uid,
                                       const std::vector<AssistantInputDevice>& among);
    // Asks the recogniser's status for the current locale; a late answer for another locale is dropped.
    void refreshSpeechStatus();
    Platform::AssistantModelAvailability modelAvailability() const;

    // ---- plain state ----
    // Lists the connected microphones (the store's device list; none until the store fills it).
    std::function<std::vector<AssistantInputDevice>()> listInputs;
    // Makes the listener of a turn; none when no recogniser can run.
    std::function<std::shared_ptr<AssistantSpeechListening>()> makeListener;
    // Seconds of the steady clock; tests move their own.
    std::function<double()> now;
    // The status asker; tests give their own.
    std::function<AssistantSpeechStatus(const std::string& locale)> askStatus;

    // The free-form reader (the llama.cpp helper's client unless a test gives its own).
    std::shared_ptr<Platform::AssistantLanguageModel> model; // the local helper's client, made by the constructor
    // How long a reading may take before the parser's failure is shown.
    std::chrono::milliseconds readingLimit{20'000};
    Base::UUID readingID = Base::UUID::random();
    // Set to stop the running reading's model call.
    std::shared_ptr<std::atomic<bool>> readingCancel;

    // The listener of the running turn (push-to-talk or the hands-free monitor); the turn is this object.
    std::shared_ptr<AssistantSpeechListening> listener;
    double pressedAt = 0;
    double startedAt = 0;
    double lastChange = 0;
    std::string heard;
    bool latchWhenStarted = false;
    bool ignoreRelease = false;
    // The voice tick, running only while needed.
    std::unique_ptr<QTimer> timer;
    bool answerPending = false;
    bool panelShown = false;
    std::string monitorText;
    std::int64_t consumed = 0;
    std::int64_t captureFrom = 0;
    double monitorSince = 0;
    double notBefore = 0;
    struct Echo {
        std::string line;
        double until = 0;
        bool operator==(const Echo&) const = default;
    };
    std::optional<Echo> echo;
    std::optional<std::string> turnEcho;
    bool bargedIn = false;
    // Monitor restarts: when the monitor began last, how often it failed in a row.
    double monitorRenewAt = 0;
    std::int64_t monitorFailures = 0;

  signals:
    void changed();

  private:
    template <class T> void publish(T& field, T value);
    void store(const char* key, std::string_view value);

    Platform::SettingsStore& settings_;
    bool speechEnabled_ = true;
    std::string locale_;
    bool modelEnabled_ = true;
    bool handsFree_ = false;
    double answerSeconds_ = 8;
    std::string inputUID_;
    std::string inputName_;
    std::vector<AssistantInputDevice> inputs_;
    Phase phase_ = Phase::idle;
    Purpose purpose_ = Purpose::talk;
    std::optional<double> answerUntil_;
    std::optional<std::string> monitorNote_;
    std::optional<std::string> notice_;
    std::optional<std::string> progress_;
    std::optional<std::string> reading_;
    std::optional<std::string> modelHint_;
    AssistantSpeechStatus speechStatus_ = AssistantSpeechStatus::unknown;
    bool isReading_ = false;
};

// The previews' commands the assistant calls, filled by the previews' folder above it (empty: nothing to
// follow): refresh after every change of what is shown, stop on "Abbrechen", and the notice that holds
// back a plan whose preview step is the given one.
struct AssistantPreviewCommands {
    std::function<void(StudioStore&)> refresh;
    std::function<void(StudioStore&)> stop;
    std::function<std::optional<std::string>(StudioStore&, const PodcastCore::AssistantStep&)> notice;
};

// The assistant's answers to the store's own moments, filled by Assistant/ above it (empty: nothing to
// end): another session opens, a recording starts.
struct AssistantStoreHooks {
    std::function<void(StudioStore&)> sessionOpens;
    std::function<void(StudioStore&)> recordingStarts;
};

class AssistantDisplay final : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* enabledKey = "assistant.enabled";
    static constexpr std::size_t historyLimit = 20;

    // enabled from the stored "true"/"false" ("1"/"0" read too); anything else, or nothing: on.
    explicit AssistantDisplay(Platform::SettingsStore& settings, SpeechEngineFactory speechEngines = {},
                              std::shared_ptr<const MicrophonePermission> microphone = nullptr);
    ~AssistantDisplay() override;
    AssistantDisplay(const AssistantDisplay&) = delete;
    AssistantDisplay& operator=(const AssistantDisplay&) = delete;

    bool enabled() const { return enabled_; }
    // Stored at once; off hides the panel.
    void setEnabled(bool value);
    bool isVisible() const { return isVisible_; }
    // Every write sets the previews' panel flags and refreshes their markers; hiding stops the speech.
    void setVisible(bool value);
    const std::string& input() const { return input_; }
    void setInput(std::string value);
    const std::optional<PodcastCore::AssistantOutcome>& outcome() const { return outcome_; }
    void setOutcome(std::optional<PodcastCore::AssistantOutcome> value);
    const std::optional<std::string>& notice() const { return notice_; }
    void setNotice(std::optional<std::string> value);
    // Present while a plan runs or the on-device model reads: the assistant is busy.
    const std::optional<std::string>& running() const { return running_; }
    void setRunning(std::optional<std::string> value);
    const std::optional<AssistantRunReport>& report() const { return report_; }
    void setReport(std::optional<AssistantRunReport> value);
    // Changes the report in place, announced; nothing without a report.
    void changeReport(const std::function<void(AssistantRunReport&)>& change);
    const PodcastCore::AssistantDialogue& dialogue() const { return dialogue_; }
    void setDialogue(PodcastCore::AssistantDialogue value);
    void changeDialogue(const std::function<void(PodcastCore::AssistantDialogue&)>& change);
    const std::optional<PodcastCore::AssistantDialogue::Reply>& reply() const { return reply_; }
    void setReply(std::optional<PodcastCore::AssistantDialogue::Reply> value);
    const std::vector<AssistantHistoryEntry>& history() const { return history_; }
    // Newest first, at most historyLimit.
    void record(std::string text, bool succeeded, std::string message);

    PausePreviewDisplay pauses;
    SilencePreviewDisplay silence;
    FillerPreviewDisplay fillers;
    SpeakerFollowPreviewDisplay speakerFollow;
    AssistantPreviewCommands previewCommands;
    AssistantStoreHooks storeHooks;
    NarrelleDisplay voice;
    AssistantSpeechDisplay speech;
    AssistantProgressDisplay progress;
    std::vector<std::string> syncReview;

    // While a run goes (not a model reading), opening, creating or closing a session is refused with
    // this line: the run's rollback would land in the other session.
    std::optional<std::string> sessionChangeRefusal() const;

    // ---- the run's plain state (Assistant/AssistantRun.cpp) ----
    // While a run's undo group is open, only its grant edits, held store or not.
    bool groupOpen = false;
    // The import token the run's own import step recorded; the only import a stop cancels.
    std::shared_ptr<const AutopilotCore::PipelineCancellation> runImport;
    // The running run's frame, destroyed when the store goes before the run ended.
    std::function<void()> abandonRun;

  signals:
    void changed();

  private:
    template <class T> void publish(T& field, T value);
    Platform::SettingsStore& settings_;
    bool enabled_ = true;
    bool isVisible_ = false;
    std::string input_;
    std::optional<PodcastCore::AssistantOutcome> outcome_;
    std::optional<std::string> notice_;
    std::optional<std::string> running_;
    std::optional<AssistantRunReport> report_;
    PodcastCore::AssistantDialogue dialogue_;
    std::optional<PodcastCore::AssistantDialogue::Reply> reply_;
    std::vector<AssistantHistoryEntry> history_;
};

// The store's one, attached by the store itself after the markers its previews fill.
AssistantDisplay& assistant(StudioStore& store);
const AssistantDisplay& assistant(const StudioStore& store);

} // namespace KorvelPodcast
