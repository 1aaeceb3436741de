#pragma once

// The inspector column: the selection (chapter, camera cuts, video clip, range or clip, else a hint),
// the chapter list and the workspace actions. It is rebuilt from its snapshot only when that changes and
// edits nothing itself: every field hands its value to a store command. Main thread only.
//
// Number entries are Widgets/NumericFields; the inspector sends their refusals to the status line. RangeInspector
// and VideoClipInspector read the store's session and the range's SelectionRangeState. The side
// column takes the width its shown panel needs within its bounds and keeps a dragged width (studio.sideColumnWidth).

#include "PodcastCore/Session/Session.hpp"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace KorvelPodcast {

class ClipColorButton;
class NumericField;
class RangeInspector;
class StudioStore;
class VideoClipInspector;

struct StudioInspectorDisplay {
    bool canEdit = false;
    std::vector<PodcastCore::Chapter> chapters;
    std::optional<PodcastCore::Chapter> selectedChapter;
    std::int64_t cameraCutCount = 0;
    std::optional<PodcastCore::VideoClip> selectedVideo;
    std::optional<Base::UUID> rangeTrack;
    std::int64_t rangeTrackCount = 0;
    std::optional<PodcastCore::Clip> selectedClip;
    std::optional<Base::UUID> selectedClipTrack;
    // The clip's track as the colour button shows it (clip colour, else the track's).
    std::optional<PodcastCore::Track> selectedClipTrackValue;
    std::optional<std::string> recoveryURL;
    std::int64_t pendingRecordingCount = 0;
    bool hasRecordingIssues = false;

    static StudioInspectorDisplay of(const StudioStore& store);
    bool operator==(const StudioInspectorDisplay&) const = default;
};

class StudioInspector final : public QWidget {
    Q_OBJECT

  public:
    enum class Case { chapter, cameraCuts, videoClip, range, clip, hint };

    explicit StudioInspector(StudioStore& store, QWidget* parent = nullptr);

    const StudioInspectorDisplay& display() const { return display_; }
    Case shownCase() const { return case_; }
    int applyCount() const { return applies_; }

  private:
    void refresh();
    void apply();
    void buildRecovery(QVBoxLayout* column);
    void buildSelection(QVBoxLayout* column);
    void buildChapters(QVBoxLayout* column);
    void buildWorkspace(QVBoxLayout* column);
    void rebuildChapterRows();

    QPointer<StudioStore> store_;
    StudioInspectorDisplay display_;
    Case case_ = Case::hint;
    int applies_ = 0;
    QWidget* content_ = nullptr;

    QWidget* chapterSection_ = nullptr;
    QLabel* chapterName_ = nullptr;
    NumericField* chapterPosition_ = nullptr;
    QPushButton* chapterRename_ = nullptr;
    QPushButton* chapterRemove_ = nullptr;
    QWidget* cameraSection_ = nullptr;
    QLabel* cameraCount_ = nullptr;
    QWidget* videoSection_ = nullptr;
    VideoClipInspector* videoClip_ = nullptr;
    RangeInspector* range_ = nullptr;
    QWidget* clipSection_ = nullptr;
    QLineEdit* clipName_ = nullptr;
    ClipColorButton* clipColor_ = nullptr;
    NumericField* position_ = nullptr;
    NumericField* offset_ = nullptr;
    NumericField* length_ = nullptr;
    NumericField* gain_ = nullptr;
    NumericField* fadeIn_ = nullptr;
    NumericField* fadeOut_ = nullptr;
    QWidget* hintSection_ = nullptr;

    QVBoxLayout* chapterRows_ = nullptr;
    std::vector<PodcastCore::Chapter> shownChapters_;
    QLabel* noChapters_ = nullptr;
    QPushButton* exportChapters_ = nullptr;
    QWidget* recoverySection_ = nullptr;
    QPushButton* recovery_ = nullptr;
    QPushButton* pending_ = nullptr;
    QPushButton* issues_ = nullptr;
};

} // namespace KorvelPodcast
