#pragma once

// The state of the transcription runs and of the transcript panel's settings: which track the panel
// shows, what its transcribe button covers, bleed suppression, the recognition locale, following the
// playhead, and the running run's progress, error, token and task. The settings live as long as the
// store and are stored nowhere. Every setter emits changed() when the value differs. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#endif
#include "KorvelPodcast/Widgets/PublishedDisplay.hpp"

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

class TranscriptionDisplay final : public PublishedDisplay {
  public:
    const std::optional<Base::UUID>& trackID() const { return trackID_; }
    TranscriptScope scope() const { return scope_; }
    bool suppressBleed() const { return suppressBleed_; }
    const std::string& locale() const { return locale_; }
    bool followsPlayback() const { return followsPlayback_; }
    bool isRunning() const { return isRunning_; }
    double fraction() const { return fraction_; }
    const std::string& message() const { return message_; }
    const std::optional<std::string>& error() const { return error_; }

    void setTrackID(std::optional<Base::UUID> value) { publish(trackID_, std::move(value)); }
    void setScope(TranscriptScope value) { publish(scope_, value); }
    void setSuppressBleed(bool value) { publish(suppressBleed_, value); }
    void setLocale(std::string value) { publish(locale_, std::move(value)); }
    void setFollowsPlayback(bool value) { publish(followsPlayback_, value); }
    void setIsRunning(bool value) { publish(isRunning_, value); }
    void setFraction(double value) { publish(fraction_, value); }
    void setMessage(std::string value) { publish(message_, std::move(value)); }
    void setError(std::optional<std::string> value) { publish(error_, std::move(value)); }

    // Not published: the running run's token and task.
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;
    std::shared_ptr<TranscriptionTask> task;
    // When set, runs use this engine instead of the on-device one and skip its preparation.
    std::shared_ptr<AutopilotCore::TranscriptionEngine> engine;

  private:
    std::optional<Base::UUID> trackID_;
    TranscriptScope scope_ = TranscriptScope::selected;
    bool suppressBleed_ = true;
    std::string locale_ = "de-DE";
    bool followsPlayback_ = true;
    bool isRunning_ = false;
    double fraction_ = 0;
    std::string message_;
    std::optional<std::string> error_;
};

class StudioStore;

// The store's one, attached by attachTranscription.
TranscriptionDisplay& transcription(StudioStore& store);
const TranscriptionDisplay& transcription(const StudioStore& store);
void attachTranscription(StudioStore& store);

} // namespace KorvelPodcast
