#pragma once

// The transcript panel of the side column: choose the tracks, bleed suppression and language, start,
// follow and cancel a transcription on this computer, see its error with the way to the model folder and
// how many passages of the stored source transcripts are uncertain, export the transcript as Word or
// text, and read and edit the transcript of the shown tracks in the transcript text. It keeps no
// transcription logic: it reads the store and its transcription display and calls their commands; its
// settings live in the display, so they survive closing and reopening. Main thread only.
//
// The shell hands the panel's factory to the autopilot sidebar (AutopilotPanels::transcriptPanel), which makes it
// when it first shows it and shows it instead of the inspector while the autopilot display's showTranscript
// is set.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#endif

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace KorvelPodcast {

class StudioStore;
class TranscriptPlaybackText;

class TranscriptPanel final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int minimumWidth = 250;
    static constexpr int idealWidth = 310;
    static constexpr int maximumWidth = 390;

    explicit TranscriptPanel(StudioStore& store, QWidget* parent = nullptr);

    // The session's visible audio tracks that hold clips, in their order.
    std::vector<PodcastCore::Track> tracks() const;
    // The display's track, else the store's selected track, else the first listed one; only listed ones.
    std::optional<Base::UUID> currentID() const;
    // Issues of the source transcripts of the assets on the tracks in scope, made for those tracks or
    // for no particular track.
    std::int64_t storedIssueCount() const;
    const PodcastCore::TranscriptDocument& document() const { return *document_; }
    // How often the text was rebuilt.
    int refreshCount() const { return refreshes_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    bool listed(const std::optional<Base::UUID>& id) const;
    std::optional<Base::UUID> scopeTrack() const;
    void refresh();
    void displayChanged();
    void selectedTrackChanged();
    void revisionChanged();
    void schedule();
    void update();
    void transcribe();
    void cancel();

    QPointer<StudioStore> store_;
    std::shared_ptr<const PodcastCore::TranscriptDocument> document_;
    int refreshes_ = 0;
    bool scheduled_ = false;
    // What the display held when last seen: a change of either rebuilds the text.
    std::optional<Base::UUID> seenTrack_;
    int seenScope_ = 0;
    // The track picker's rows as last filled.
    QStringList trackRows_;

    QToolButton* close_ = nullptr;
    QComboBox* scope_ = nullptr;
    QComboBox* track_ = nullptr;
    QCheckBox* bleed_ = nullptr;
    QComboBox* language_ = nullptr;
    QWidget* running_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* percent_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* start_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* settings_ = nullptr;
    QLabel* issues_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* wordImport_ = nullptr;
    QPushButton* history_ = nullptr;
    QCheckBox* follows_ = nullptr;
    QLabel* legacy_ = nullptr;
    TranscriptPlaybackText* text_ = nullptr;
    QLabel* help_ = nullptr;
    QLabel* empty_ = nullptr;
};

} // namespace KorvelPodcast
