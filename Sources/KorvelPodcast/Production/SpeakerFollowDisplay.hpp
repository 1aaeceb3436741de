#pragma once

// The speaker-follow sheet's state, one per store for its life: whether the sheet is shown, the running
// generation's progress and token, and the feature's last status or error text. Every field but the token
// is published: its setter emits the field's own signal, then changed(). Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Production/MediaSyncDisplay.hpp"
#endif

#include <QObject>

#include <functional>
#include <memory>
#include <string>

namespace KorvelPodcast {

class SpeakerFollowDisplay final : public QObject {
    Q_OBJECT

  public:
    SpeakerFollowDisplay() = default;
    // Cancels a running generation and waits (a minute at most) for its worker, which holds value copies
    // and the token only.
    ~SpeakerFollowDisplay() override;
    SpeakerFollowDisplay(const SpeakerFollowDisplay&) = delete;
    SpeakerFollowDisplay& operator=(const SpeakerFollowDisplay&) = delete;

    bool isPresented() const { return isPresented_; }
    bool busy() const { return busy_; }
    double progress() const { return progress_; }
    const std::string& message() const { return message_; }

    void setIsPresented(bool value);
    void setBusy(bool value);
    void setProgress(double value);
    void setMessage(std::string value);

    // The running generation's token (not published).
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;
    // The running generation's worker end; kept until the next run starts.
    std::shared_ptr<MediaSyncWorkerEnd> worker;
    // Tests only: runs on the main thread once the analysis returned, before the result is checked.
    std::function<void()> analysed;

  signals:
    void isPresentedChanged();
    void busyChanged();
    void progressChanged();
    // After every field's own signal.
    void changed();

  private:
    bool isPresented_ = false;
    bool busy_ = false;
    double progress_ = 0;
    std::string message_;
};

class StudioStore;

// The store's one, attached by attachSpeakerFollow (the editor reset closes its sheet).
SpeakerFollowDisplay& speakerFollowDisplay(StudioStore& store);
void attachSpeakerFollow(StudioStore& store);

} // namespace KorvelPodcast
