#pragma once

// The state of the transcription runs and of the transcript panel's settings: which track the panel
// shows, what its transcribe button covers, bleed suppression, the recognition locale, following the
// playhead, and the running run's progress, error, token and task. The settings live as long as the
// store and are stored nowhere. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#endif
#include "KorvelPodcast/Widgets/DisplayObservers.hpp"

namespace AutopilotCore {
class PipelineCancellation;
class TranscriptionEngine;
} // namespace AutopilotCore

namespace KorvelPodcast {

// What the panel's transcribe button covers: the current track, or all tracks of the panel.
enum class TranscriptScope { selected, all };

inline constexpr TranscriptScope transcriptScopes[] = {TranscriptScope::selected, TranscriptScope::all};
std::string_view wireName(TranscriptScope scope);

// A run's task as callers hold it: cancelling it makes the run's final check fail, and waiters hear its
// end (the assistant's transcription step waits for it).
class TranscriptionTask {
  public:
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    bool finished() const { return finished_; }
    void onFinished(std::function<void()> waiter);
    void finish();

  private:
    bool cancelled_ = false;
    bool finished_ = false;
    std::vector<std::function<void()>> waiters_;
};

class TranscriptionDisplay : public DisplayObservers {
  public:
    // Announced through notify().
    std::optional<Base::UUID> trackID;
    TranscriptScope scope = TranscriptScope::selected;
    bool suppressBleed = true;
    std::string locale = "de-DE";
    bool followsPlayback = true;
    bool isRunning = false;
    double fraction = 0;
    std::string message;
    std::optional<std::string> error;
    // Plain: the running run's token and task.
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;
    std::shared_ptr<TranscriptionTask> task;
    // When set, runs use this engine instead of the on-device one and skip its preparation.
    std::shared_ptr<AutopilotCore::TranscriptionEngine> engine;
};

class StudioStore;

// The store's one, attached by attachTranscription.
TranscriptionDisplay& transcription(StudioStore& store);
const TranscriptionDisplay& transcription(const StudioStore& store);
void attachTranscription(StudioStore& store);

} // namespace KorvelPodcast
