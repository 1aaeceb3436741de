#pragma once

// The display objects the store owns for the feature sheets: observable states that the views read.
// Those whose features are not built yet hold exactly their initial state (and the stored settings they
// load), nothing more. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "AutopilotCore/Pipeline/Pipeline.hpp"
#include "Base/Date.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Displays/MediaSyncDisplay.hpp"
#include "KorvelPodcast/Displays/SessionXMLDisplay.hpp"
#include "KorvelPodcast/Displays/SpeakerFollowDisplay.hpp"
#include "KorvelPodcast/Engine/CutAudition.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/Mixer/AudioHardware.hpp"
#include "PodcastCore/Mixer/Diagnostics.hpp"
#include "PodcastCore/Review/CustomerRevision.hpp"
#include "PodcastCore/Review/DeliveryReport.hpp"
#include "PodcastCore/Storage/ProjectVersions.hpp"
#endif

#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QTimer;
namespace PodcastCore {
struct Session;
}
namespace Platform::Audio {
class AudioEngine;
}

namespace KorvelPodcast {

class FilePlayer;

// The observers of a display that is not a QObject: each hears every notify(); observe() returns the
// number that unregisters it.
class DisplayObservers {
  public:
    int observe(std::function<void()> observer);
    void unobserve(int id);
    void notify();

  private:
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 1;
};

class ApplicationStartupDisplay final : public QObject {
    Q_OBJECT

  public:
    bool finished() const { return finished_; }
    bool sessionReady() const { return sessionReady_; }
    // The start-up plug-in scan runs; editing is refused meanwhile.
    bool isRunning() const { return isRunning_; }
    double progress() const { return progress_; }
    const std::string& message() const { return message_; }
    const std::optional<std::string>& error() const { return error_; }

    void setFinished(bool on);
    void setSessionReady(bool on);
    void setIsRunning(bool on);
    void setProgress(double fraction);
    void setMessage(std::string text);
    void setError(std::optional<std::string> text);

    // Bookkeeping, not announced: the start-up work was started and has not failed; the document to open
    // once start-up has finished (the latest wins).
    bool didBegin = false;
    std::optional<std::string> pendingProject;

  signals:
    void changed();

  private:
    bool finished_ = false;
    bool sessionReady_ = false;
    bool isRunning_ = false;
    double progress_ = 0;
    std::string message_ = "Komponenten laden …";
    std::optional<std::string> error_;
};

class MediaImportDisplay final : public QObject {
    Q_OBJECT

  public:
    const std::optional<Base::UUID>& token() const { return token_; }
    double fraction() const { return fraction_; }
    const std::string& filename() const { return filename_; }
    const std::string& phase() const { return phase_; }
    std::int64_t current() const { return current_; }
    std::int64_t total() const { return total_; }
    Base::Date started;
    const AutopilotCore::PipelineCancellation* cancellation() const { return cancellation_.get(); }
    // Shared with the import's worker, which may still check it after the display let it go.
    std::shared_ptr<const AutopilotCore::PipelineCancellation> sharedCancellation() const {
        return cancellation_;
    }

    bool running() const { return token_.has_value(); }
    // "Noch etwa … s/min" once 3 s passed and the fraction lies inside (0.02, 1); else the estimating text.
    std::string remaining(Base::Date now) const;

    // A new import shown from its first file; returns its token.
    Base::UUID begin(std::int64_t total);
    // A report of file `index` (from 0) of the import with this token: shown only while that import is
    // on display and only when the overall fraction does not fall. A fraction that is not a number
    // counts as done.
    void progress(const Base::UUID& token, std::int64_t index, double fraction, std::string filename,
                  std::string phase);
    // Ends the import with this token; another token leaves the display alone.
    void finish(const Base::UUID& token);

  signals:
    void changed();

  private:
    std::optional<Base::UUID> token_;
    double fraction_ = 0;
    std::string filename_;
    std::string phase_;
    std::int64_t current_ = 0;
    std::int64_t total_ = 0;
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation_;
};

// The production window's state and the app's diagnostic data, one per store for its life: closing the
// window only clears `isPresented`. Every published setter emits changed(), also for an equal value.
class ProductionDisplay final : public QObject {
    Q_OBJECT

  public:
    using Event = PodcastCore::DiagnosticEvent;
    static constexpr std::size_t eventLimit = 200;

    bool isPresented() const { return isPresented_; }
    void setIsPresented(bool on);
    // 0 versions, 1 edit groups, 2 camera cuts, 3 (and any other value) diagnostics.
    int tab() const { return tab_; }
    void setTab(int tab);
    const std::vector<PodcastCore::ProjectVersionInfo>& versions() const { return versions_; }
    void setVersions(std::vector<PodcastCore::ProjectVersionInfo> versions);
    // The production window's last failure text.
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> text);
    bool busy() const { return busy_; }
    void setBusy(bool on);
    const std::optional<PodcastCore::DiagnosticSample>& sample() const { return sample_; }
    void setSample(std::optional<PodcastCore::DiagnosticSample> sample);
    // Process CPU load in percent of one core between the last two samples.
    const std::optional<double>& cpu() const { return cpu_; }
    void setCPU(std::optional<double> percent);
    const std::string& notes() const { return notes_; }
    void setNotes(std::string text);

    // Appends a dated diagnostic event, keeping the newest 200.
    void event(const std::string& code);
    const std::deque<Event>& events() const { return events_; }
    std::int64_t captureFailures() const { return captureFailures_; }
    void countCaptureFailure();

    // Not published: a sample is being taken, and the uptime before which none starts. A sample counts
    // only for the generation it started with; one older than five seconds is given up.
    bool sampling = false;
    double nextSample = 0;
    double samplingSince = 0;
    std::uint64_t sampleGeneration = 0;
    // Version list loads and commands still running; `busy` while any runs.
    int versionWork = 0;

  signals:
    void changed();

  private:
    bool isPresented_ = false;
    int tab_ = 0;
    std::vector<PodcastCore::ProjectVersionInfo> versions_;
    std::optional<std::string> error_;
    bool busy_ = false;
    std::optional<PodcastCore::DiagnosticSample> sample_;
    std::optional<double> cpu_;
    std::string notes_;
    std::deque<Event> events_;
    std::int64_t captureFailures_ = 0;
};

// A feature sheet whose feature comes later: idle, with the stored settings it loads at creation (none
// when the key holds nothing).
class StoredSettingsDisplay {
  public:
    StoredSettingsDisplay() = default;
    StoredSettingsDisplay(const Platform::SettingsStore& settings, const char* key)
        : key_(key), stored_(settings.text(key)) {}

    const std::string& key() const { return key_; }
    const std::optional<std::string>& storedSettings() const { return stored_; }

  private:
    std::string key_;
    std::optional<std::string> stored_;
};

// The settings window's pages, in their order.
enum class StudioSettingsTab { audio, workflow, system, ai, shortcuts };

// The settings window's audio state, one per store for its life (it outlives the window): the chosen
// devices and requests (0 = system default or no change), the driver values last read, the busy flags and
// the texts. A readout's result is taken over only while `generation` still has its start value. Whoever
// changes it calls notify().
struct StudioSettingsDisplay : DisplayObservers {
    StudioSettingsTab tab = StudioSettingsTab::audio;
    std::uint32_t inputDevice = 0;
    std::uint32_t outputDevice = 0;
    double inputRate = 0;
    double outputRate = 0;
    std::int64_t inputBuffer = 0;
    std::int64_t outputBuffer = 0;
    std::optional<PodcastCore::AudioHardwareSnapshot> input;
    std::optional<PodcastCore::AudioHardwareSnapshot> output;
    bool loading = false;
    bool applying = false;
    std::optional<std::string> error;
    std::string message;
    std::optional<Base::Date> readAt;
    // Not observed.
    Base::UUID generation = Base::UUID::random();
};
// The handle of an autopilot run's task. Cancelling it only marks it: the detached pipeline hears its
// token alone, so a run whose token was left alone still installs its result.
struct AutopilotRunTask {
    bool cancelled = false;
    void cancel() { cancelled = true; }
};

// The autopilot sheet's state, one per store for its life: the run's progress and finished stages, the
// side column's transcript switch and the review sheet's flag. Whoever changes it calls notify().
struct AutopilotDisplay : DisplayObservers {
    using Stage = PodcastCore::AutopilotStageKind;

    bool isPresented = false;
    bool isRunning = false;
    std::optional<AutopilotCore::PipelineProgress> progress;
    std::set<Stage> completed;
    bool showTranscript = false;
    bool showReview = false;
    // The review sheet's current marker: the word boundary sent to review, or where "Nächster" went.
    std::optional<Base::UUID> reviewFocus;
    std::optional<std::string> error;
    // Not observed; both set exactly while a run is in progress.
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;
    std::shared_ptr<AutopilotRunTask> task;

    // The run's services: the session mixer from the store's environment and, for tests, another speech
    // engine than the on-device one for the preset's language.
    std::function<std::shared_ptr<AutopilotCore::OfflineMixer>()> mixer;
    std::function<std::shared_ptr<AutopilotCore::TranscriptionEngine>(const std::string& locale)> speech;

    // A progress report of the running job: a change of stage completes the earlier one, and a fraction
    // of 1 or more completes its own. Notifies.
    void report(const AutopilotCore::PipelineProgress& next);
};
// The customer review sheet's round and the acoustic check and audition of its word cuts. Whoever changes
// it calls notify().
struct WordImportDisplay : DisplayObservers {
    bool isPresented = false;
    // The first document's plan of the round under review; none before an import and after a failed one.
    std::optional<PodcastCore::WordCutPlan> plan;
    std::optional<PodcastCore::CustomerRevision> revision;
    bool showHistory = false;
    // The ticked cut wishes.
    std::set<Base::UUID> selected;
    // The documents' file names, joined by ", ".
    std::string filename;
    std::optional<std::string> error;
    // The running check's or audition preparation's token; none while idle.
    std::shared_ptr<AutopilotCore::PipelineCancellation> analysisCancellation;
    // The engines and device check an audition plays with (the store's playback engines).
    CutAuditionPlayer::Engines engines;
    std::function<bool(std::uint32_t)> deviceAvailable;
    // The player of a cut audition while one exists.
    std::optional<CutAuditionPlayer> cutAudition;
};
// The delivery review sheet's state and the audition of a report's findings in the delivered file.
struct DeliveryReviewDisplay : DisplayObservers {
    DeliveryReviewDisplay();
    ~DeliveryReviewDisplay();
    DeliveryReviewDisplay(const DeliveryReviewDisplay&) = delete;
    DeliveryReviewDisplay& operator=(const DeliveryReviewDisplay&) = delete;

    // Whoever changes these calls notify().
    bool isPresented = false;
    std::string message;
    std::optional<std::string> error;
    bool playing = false;
    // The running file check's token; none while idle.
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;

    // The engine an audition plays on (the store's playback engines).
    std::function<std::unique_ptr<Platform::Audio::AudioEngine>()> engines;
    // Whether an output device other than 0 can be played on; PortAudio's devices unless a test says.
    std::function<bool(std::uint32_t)> deviceAvailable;

    std::unique_ptr<FilePlayer> player;
    std::unique_ptr<QTimer> timer;
    // (start, end) in seconds of the delivered file, still to play.
    std::vector<std::pair<double, double>> ranges;

    // Ends any audition; safe at any time. Notifies when one was playing.
    void stop();
    // Throws the player's text or "Ausgewählter Audioausgang ist nicht verfügbar.".
    void audition(const std::string& file, const PodcastCore::DeliveryReport& report,
                  const std::vector<PodcastCore::DeliveryFinding>& findings, std::uint32_t device);
    // The ranges a finding list plays, in order (an empty list: the first 8 s).
    static std::vector<std::pair<double, double>>
    auditionRanges(const std::vector<PodcastCore::DeliveryFinding>& findings, double rate, double duration);
    // One poll of the player (the 50-ms timer's).
    void tick();

  private:
    void advance();
};
} // namespace KorvelPodcast
