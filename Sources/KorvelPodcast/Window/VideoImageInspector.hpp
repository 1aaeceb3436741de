#pragma once

// The image inspector of a video track: its button in the track header and the 592-point popover with a
// still of the camera frame under the playhead rendered with the track's settings, geometry handles on it,
// the tool picker and the sliders of the chosen tool. It keeps no settings of its own: every control shows
// the stored value and calls the picture commands, only on the user's actions. Main thread.
//
// VideoImageControls is the header's crop button; each press makes a new popover, so every opening starts in
// "Transformieren", coupled and without a still. refresh (on sessionChanged and isBusyChanged) reads the track (a
// missing one reads as VideoTrack::make(id)), fills the DoubleSlider rows under blockers with texts from
// VideoImageText::value and renders the still again through NativeImageInspector::render; a row's user move writes
// the complete record through setVideoTransform or setVideoColor. reload (at opening and on "Bild am Cursor")
// decodes NativeImageInspector::frame of currentCameraFrame on a worker; the answer is shown only while it answers
// the newest request (a generation number) of the same work root.

#include "KorvelPodcast/Window/VideoGeometryHandles.hpp"

#include "PodcastCore/Video/VideoTimeline.hpp"

#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QToolButton>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace KorvelPodcast {

class DoubleSlider;
class StudioStore;

namespace VideoImageText {
// "%.2f" of value × factor in the C locale, then the suffix: 1 × 100 → "100.00 %", −0.5 → "-0.50 EV".
std::string value(double value, double factor, const std::string& suffix);
} // namespace VideoImageText

// The picture area: black, the rendered still fitted at its own aspect, or the failure text or a
// loading note while there is none.
class VideoImagePicture final : public QWidget {
  public:
    explicit VideoImagePicture(QWidget* parent);
    void setImage(QImage image);
    void setFailure(QString text);
    const QImage& image() const { return image_; }
    const QString& failure() const { return failure_; }
    // Where the canvas of the given aspect lies in the area, fitted and centred.
    QRectF canvasRect(QSizeF canvas) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
    QString failure_;
};

class VideoImageInspector final : public QFrame {
  public:
    VideoImageInspector(StudioStore& store, std::int64_t track, QWidget* parent);
    void refresh();
    // "Bild am Cursor": loads the still again at the playhead; a load still running is dropped.
    void reload();

    VideoImageMode mode() const { return mode_; }
    void setMode(VideoImageMode mode);
    bool uniform() const { return uniform_; }
    bool hasStill() const { return !data_.empty(); }
    // The PNG of the still shown, empty before the first load ends.
    const std::string& still() const { return data_; }
    // How many loads this view has shown: each request shows at most one, the newest.
    int stillsShown() const { return shown_; }
    bool loading() const { return loading_; }
    VideoImagePicture* picture() const { return picture_; }
    VideoGeometryHandles* handles() const { return handles_; }
    QWidget* content() const { return content_; }
    QCheckBox* couplingSwitch() const { return coupling_; }
    // The slider row of that label ("Skalierung X", "Links", "Belichtung", …), or null.
    DoubleSlider* slider(const QString& label) const;
    QString valueText(const QString& label) const;
    bool rowVisible(const QString& label) const;

  private:
    struct Row {
        QString label;
        QWidget* widget = nullptr;
        DoubleSlider* slider = nullptr;
        QLabel* value = nullptr;
        std::function<double()> read;
        double factor = 1;
        std::string suffix;
    };
    PodcastCore::VideoTrack track() const;
    PodcastCore::VideoTransform geometry() const;
    PodcastCore::VideoColorCorrection correction() const;
    void writeTransform(const PodcastCore::VideoTransform& next);
    void addRow(QWidget* page, const QString& label, double minimum, double maximum, double factor,
                const std::string& suffix, std::function<double()> read, std::function<void(double)> write);
    void renderStill();
    void placeHandles();

  public:
    // The end of a load: dropped unless it answers the newest request of this view in the same project.
    void loaded(std::uint64_t generation, const std::string& root, bool ok, std::string data,
                const std::string& failure);

  private:
    QPointer<StudioStore> store_;
    std::int64_t trackID_;
    VideoImageMode mode_ = VideoImageMode::transform;
    std::string data_;
    bool uniform_ = true;
    bool loading_ = false;
    std::uint64_t generation_ = 0;
    int shown_ = 0;

    QWidget* content_ = nullptr;
    QLabel* title_ = nullptr;
    VideoImagePicture* picture_ = nullptr;
    VideoGeometryHandles* handles_ = nullptr;
    QButtonGroup* modes_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QCheckBox* coupling_ = nullptr;
    std::vector<Row> rows_;
};

class VideoImageControls final : public QToolButton {
  public:
    VideoImageControls(StudioStore& store, std::int64_t track, QWidget* parent);
    bool open() const { return popover_ && popover_->isVisible(); }
    VideoImageInspector* popover() const { return popover_; }
    void toggle();

  private:
    QPointer<StudioStore> store_;
    std::int64_t track_;
    QPointer<VideoImageInspector> popover_;
};

} // namespace KorvelPodcast
