/*
 * Builds one column per programme camera, a picture over a name button, and keeps both in step
 * with the session and the playhead. A session change runs rebuild(), which recreates the columns
 * when the list of camera tracks differs from shownCameras_ and otherwise just rewrites the names.
 * A transport change runs updateLabels(), which just recolours. Both rely on labels_ and
 * shownCameras_ having the same length and order, so they must change together.
 */
#include "KorvelPodcast/Production/MulticamAngles.hpp"

#include "KorvelPodcast/Displays/MulticamDisplay.hpp"
#include "KorvelPodcast/Production/StudioMulticam.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Video/VideoEditorViews.hpp"
#include "KorvelPodcast/Widgets/NameText.hpp"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace KorvelPodcast {

namespace {

// Keeps its picture at 16:9, fitted and centred; the whole rectangle takes the click.
class AngleTile final : public QWidget {
  public:
    // The preview ignores the mouse so that presses on the picture reach this widget, which also
    // covers the bars around it.
    AngleTile(NativeVideoDisplay& player, std::function<void()> clicked, QWidget* parent)
        : QWidget(parent), clicked_(std::move(clicked)) {
        preview_ = new VideoPreview(player, false, this);
        preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
        setMinimumSize(96, 54);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {320, 180}; }

  protected:
    // Takes the full width unless the height is the tighter limit, then centres the rest. At 400 ×
    // 180 the width becomes min(400, 320) = 320, the height 180, and the picture sits at x 40, y
    // 0.
    void resizeEvent(QResizeEvent*) override {
        const double w = std::min<double>(width(), height() * 16.0 / 9.0);
        const double h = w * 9.0 / 16.0;
        preview_->setGeometry(static_cast<int>((width() - w) / 2), static_cast<int>((height() - h) / 2),
                              static_cast<int>(w), static_cast<int>(h));
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && clicked_)
            clicked_();
    }

  private:
    VideoPreview* preview_ = nullptr;
    std::function<void()> clicked_;
};

} // namespace

MulticamAngles::MulticamAngles(StudioStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("multicamAngles"));
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor::fromRgbF(0.045f, 0.045f, 0.045f));
    setPalette(dark);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(8, 8, 8, 8);
    row_->setSpacing(8);
    // The strip is the context object of both connections, so they end with it. No signal has
    // arrived yet at this point, hence the direct call to rebuild() that follows.
    connect(&store, &StudioStore::sessionChanged, this, [this] { rebuild(); });
    connect(&store.transport(), &TransportState::displayChanged, this, [this] { updateLabels(); });
    rebuild();
}

// Cameras count from 1 and the vector from 0, so 0, negative numbers and numbers beyond the last
// tile give nullptr.
QPushButton* MulticamAngles::label(int camera) const {
    if (camera < 1 || camera > tiles())
        return nullptr;
    return labels_[static_cast<std::size_t>(camera - 1)];
}

void MulticamAngles::rebuild() {
    if (!store_)
        return;
    const auto& video = store_->session().video;
    std::vector<std::int64_t> cameras = video.multicam.cameraTracks;
    // Each tile takes the display's angle of the same index, so cameras beyond the available slots
    // get no tile.
    if (cameras.size() > MulticamDisplay::slotCount)
        cameras.resize(MulticamDisplay::slotCount);
    // Track names may change with the session; the cheap labels are rewritten below.
    if (cameras != shownCameras_) {
        shownCameras_ = cameras;
        // takeAt() releases just the layout item, while the widget stays a child of the strip.
        // Both are deleted here, and the column widget takes its tile and label along, which
        // leaves labels_ dangling until it is cleared.
        while (QLayoutItem* item = row_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        labels_.clear();
        for (std::size_t i = 0; i < cameras.size(); ++i) {
            const int n = static_cast<int>(i) + 1;
            auto* item = new QWidget(this);
            auto* stack = new QVBoxLayout(item);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(3);
            // The closure holds a guarded pointer and its own copy of the number, as it lives in
            // the tile and in the connection and may be called after the store is gone.
            QPointer<StudioStore> store = store_;
            const auto choose = [store, n] {
                if (store)
                    StudioMulticam::chooseCamera(*store, n);
            };
            auto* tile = new AngleTile(multicam(*store_).angle(i), choose, item);
            tile->setObjectName(QStringLiteral("angleTile%1").arg(n));
            stack->addWidget(tile, 1);
            // A long camera name is elided below its picture, whole in the tooltip.
            auto* label = new WindowParts::ElidingButton<QPushButton>(QString(), item);
            label->setObjectName(QStringLiteral("angleLabel%1").arg(n));
            label->setFlat(true);
            label->setFocusPolicy(Qt::NoFocus);
            QFont small = label->font();
            small.setPixelSize(11);
            label->setFont(small);
            connect(label, &QPushButton::clicked, this, choose);
            stack->addWidget(label, 0, Qt::AlignHCenter);
            row_->addWidget(item, 1);
            labels_.push_back(label);
        }
    }
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        // Indexing cameras by label is sound: the list was either just used to build the labels or
        // equals the one that was. A track id missing from the session falls back to a generic
        // name.
        const auto track = std::find_if(video.tracks.begin(), video.tracks.end(),
                                        [&](const auto& t) { return t.id == cameras[i]; });
        const QString name = track != video.tracks.end() ? NameText::videoTrack(track->name, track->id)
                                                         : QStringLiteral("Kamera");
        labels_[i]->setName(QStringLiteral("%1 · %2").arg(i + 1).arg(NameText::isolated(name)));
    }
    updateLabels();
}

void MulticamAngles::updateLabels() {
    if (!store_)
        return;
    const auto& program = store_->session().video.multicam;
    const auto onScreen = program.camera(store_->transport().display().position);
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const bool red = onScreen && *onScreen == shownCameras_[i];
        const char* colour = red ? "color: rgb(255, 59, 48);" : "color: white;";
        // Setting a style sheet makes Qt restyle the widget, and this runs on every transport
        // display change, so it happens just when the state flips. The empty check catches new
        // labels: their unset property reads as false and would otherwise never get the white
        // text.
        if (labels_[i]->property("onScreen").toBool() != red || labels_[i]->styleSheet().isEmpty()) {
            labels_[i]->setProperty("onScreen", red);
            labels_[i]->setStyleSheet(QString::fromLatin1(colour));
        }
    }
}

} // namespace KorvelPodcast
