#pragma once

// The Audio Sync sheet's state, one per store for its life: the sources and settings of the next analysis,
// the running analysis' progress and token, and the last plan with the rows the commit moves. Every field
// but the token is published: its setter emits changed(), after a signal of its own for the fields a view
// or a test follows alone. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Sync/MediaSync.hpp"
#endif

#include <QObject>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KorvelPodcast {

// Set once by the worker of a run when it has ended; the display waits for it before it goes.
struct MediaSyncWorkerEnd {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    void finish();
    // False when the time ran out first.
    bool wait(int milliseconds);
};

class MediaSyncDisplay final : public QObject {
    Q_OBJECT

  public:
    MediaSyncDisplay();
    // Cancels a running analysis and waits for its worker (which holds value copies and the token only).
    ~MediaSyncDisplay() override;
    // Cancels a running analysis and waits (a minute at most) for its worker; the store calls it first
    // when it goes.
    void endRun();
    MediaSyncDisplay(const MediaSyncDisplay&) = delete;
    MediaSyncDisplay& operator=(const MediaSyncDisplay&) = delete;

    bool isPresented() const { return isPresented_; }
    const std::vector<PodcastCore::MediaSyncSource>& sources() const { return sources_; }
    const std::set<Base::UUID>& included() const { return included_; }
    const std::optional<Base::UUID>& reference() const { return reference_; }
    bool clapMode() const { return clapMode_; }
    double clapSeconds() const { return clapSeconds_; }
    bool useHostSelection() const { return useHostSelection_; }
    bool groupMicrophones() const { return groupMicrophones_; }
    bool createEditGroup() const { return createEditGroup_; }
    bool resyncDrift() const { return resyncDrift_; }
    const std::optional<PodcastCore::MediaSyncPlan>& plan() const { return plan_; }
    const std::set<Base::UUID>& selected() const { return selected_; }
    bool running() const { return running_; }
    double progress() const { return progress_; }
    const std::string& message() const { return message_; }
    const std::optional<std::string>& error() const { return error_; }

    void setIsPresented(bool value);
    void setSources(std::vector<PodcastCore::MediaSyncSource> value);
    void setIncluded(std::set<Base::UUID> value);
    void setReference(std::optional<Base::UUID> value);
    void setClapMode(bool value);
    void setClapSeconds(double value);
    void setUseHostSelection(bool value);
    void setGroupMicrophones(bool value);
    void setCreateEditGroup(bool value);
    void setResyncDrift(bool value);
    void setPlan(std::optional<PodcastCore::MediaSyncPlan> value);
    void setSelected(std::set<Base::UUID> value);
    void setRunning(bool value);
    void setProgress(double value);
    void setMessage(std::string value);
    void setError(std::optional<std::string> value);

    // The running analysis' token (not published).
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;
    // The running analysis' worker end; kept until the next run starts.
    std::shared_ptr<MediaSyncWorkerEnd> worker;

  signals:
    void isPresentedChanged();
    void sourcesChanged();
    void resyncDriftChanged();
    void planChanged();
    void progressChanged();
    // After every field's own signal.
    void changed();

  private:
    bool isPresented_ = false;
    std::vector<PodcastCore::MediaSyncSource> sources_;
    std::set<Base::UUID> included_;
    std::optional<Base::UUID> reference_;
    bool clapMode_ = true;
    double clapSeconds_ = 60;
    bool useHostSelection_ = false;
    bool groupMicrophones_ = false;
    bool createEditGroup_ = true;
    bool resyncDrift_ = true;
    std::optional<PodcastCore::MediaSyncPlan> plan_;
    std::set<Base::UUID> selected_;
    bool running_ = false;
    double progress_ = 0;
    std::string message_;
    std::optional<std::string> error_;
};

class StudioStore;

// The store's one, attached by attachMediaSync (its running analysis ends first when the store goes).
MediaSyncDisplay& mediaSync(StudioStore& store);
void attachMediaSync(StudioStore& store);

} // namespace KorvelPodcast
