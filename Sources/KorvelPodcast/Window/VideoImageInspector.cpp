/*
 * Shows a popover for one video track's geometry and colour, and a small button that opens it. The
 * session in the store holds the values: sliders, handles and buttons send their edits there, and
 * refresh() reads the track back into the controls, the outline and the still. Loading runs
 * separately: reload() has one camera frame fetched on a worker thread, and loaded() keeps its
 * data, so later edits render that data again without a new fetch. A generation number and the
 * work root decide whether a late result still counts.
 */
#include "KorvelPodcast/Window/VideoImageInspector.hpp"

#include "Base/GermanNumber.hpp"
#include "KorvelPodcast/Editing/VideoCanvasControls.hpp"
#include "KorvelPodcast/Editing/VideoPictureTools.hpp"
#include "KorvelPodcast/Store/FollowEditable.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Video/NativeImageInspector.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "KorvelPodcast/Window/WhiteBalanceControl.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::VideoCanvasFormat;
using PodcastCore::VideoColorCorrection;
using PodcastCore::VideoTrack;
using PodcastCore::VideoTransform;

namespace {

// The widest picture, 560, plus the column's margin of 16 on both sides.
constexpr int popoverWidth = 592;

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(9);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

// One decode of the frame off the main thread; the view decides on its return whether it still wants it.
MainTask loadStill(QPointer<VideoImageInspector> store, std::uint64_t generation, Editing::CameraFrame frame,
                   std::string root) {
    // The lambda runs on another thread, so it owns its inputs. frame is moved in because nothing
    // here needs it again; root is copied because it goes back to loaded() after the wait. The
    // coroutine's parameters are values too, since it can outlive the call that started it.
    auto work = [frame = std::move(frame), root] {
        return NativeImageInspector::frame(frame.asset, frame.offset, root);
    };
    // Awaiters are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    auto awaiter = settledOnWorker(*QThreadPool::globalInstance(), std::move(work));
    WorkerOutcome<std::string> ended = co_await awaiter;
    // The popover may have been closed and deleted during the decode; the QPointer is then null
    // and the result is dropped.
    if (VideoImageInspector* self = store.data()) {
        const bool ok = ended.value.has_value();
        self->loaded(generation, root, ok, ok ? std::move(*ended.value) : std::string(), ended.failure);
    }
}

} // namespace

// factor is for display only: a stored crop of 0.25 with factor 100 is formatted as 25 with two
// decimals, while the session keeps 0.25.
std::string VideoImageText::value(double value, double factor, const std::string& suffix) {
    return Base::GermanNumber::fixed(value * factor, 2) + suffix;
}

// ---- the picture area ----

VideoImagePicture::VideoImagePicture(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("videoImagePicture"));
}

void VideoImagePicture::setImage(QImage image) {
    image_ = std::move(image);
    update();
}

void VideoImagePicture::setFailure(QString text) {
    failure_ = std::move(text);
    update();
}

QRectF VideoImagePicture::canvasRect(QSizeF canvas) const {
    if (canvas.width() <= 0 || canvas.height() <= 0)
        return QRectF(rect());
    // The smaller ratio makes the whole canvas fit, centred. A square canvas in a 560 x 315 area
    // becomes 315 x 315 and starts at x = 122.5. Painting and placeHandles() both use this rule,
    // which keeps still and handles aligned as long as their aspect ratios agree.
    const double s = std::min(width() / canvas.width(), height() / canvas.height());
    const QSizeF fitted = canvas * s;
    return {(width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
            fitted.height()};
}

void VideoImagePicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // A still has priority over the texts, so an earlier picture stays on screen if a later load
    // fails.
    if (!image_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(canvasRect(image_.size()), image_);
        return;
    }
    painter.setPen(QColor(200, 200, 200));
    QFont font = painter.font();
    font.setPointSize(9);
    painter.setFont(font);
    painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                     failure_.isEmpty() ? QStringLiteral("Bild wird geladen …") : failure_);
}

// ---- the popover ----

VideoImageInspector::VideoImageInspector(StudioStore& store, std::int64_t id, QWidget* parent)
    : QFrame(parent, Qt::Popup), store_(&store), trackID_(id) {
    setObjectName(QStringLiteral("videoImageInspector"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(popoverWidth);
    QFont small = font();
    small.setPointSize(11);
    setFont(small);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("videoImageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(800);
    outer->addWidget(scroll);
    content_ = new QWidget(scroll);
    scroll->setWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    title_ = new QLabel(content_);
    title_->setTextFormat(Qt::PlainText);
    QFont headline = small;
    headline.setBold(true);
    title_->setFont(headline);
    column->addWidget(title_);

    picture_ = new VideoImagePicture(content_);
    // A child of the picture, so it is drawn above it and shares its coordinates once
    // placeHandles() has given it the same rectangle.
    handles_ = new VideoGeometryHandles(picture_);
    handles_->changed = [this](const VideoTransform& next) { writeTransform(next); };
    column->addWidget(picture_, 0, Qt::AlignHCenter);

    // The button handlers copy this pointer, which turns null if the store is destroyed first;
    // they then do nothing.
    QPointer<StudioStore> guard = store_;
    auto* fit = new QHBoxLayout;
    auto* fitIn = new QPushButton(QStringLiteral("Einpassen"), content_);
    connect(fitIn, &QPushButton::clicked, this, [guard, id] {
        if (guard)
            Editing::fitVideoPicture(*guard, id, false);
    });
    auto* fill = new QPushButton(QStringLiteral("Bild füllen"), content_);
    connect(fill, &QPushButton::clicked, this, [guard, id] {
        if (guard)
            Editing::fitVideoPicture(*guard, id, true);
    });
    fit->addWidget(fitIn);
    fit->addWidget(fill);
    fit->addStretch(1);
    column->addLayout(fit);

    auto* still = new QHBoxLayout;
    still->addWidget(
        caption(QStringLiteral("Standbild für präzise Griffe · Vorschau und Export übernehmen die Werte."),
                content_),
        1);
    auto* atCursor = new QPushButton(QStringLiteral("Bild am Cursor"), content_);
    atCursor->setObjectName(QStringLiteral("videoImageAtCursor"));
    connect(atCursor, &QPushButton::clicked, this, &VideoImageInspector::reload);
    still->addWidget(atCursor);
    column->addLayout(still);

    auto* picker = new QHBoxLayout;
    picker->setSpacing(0);
    picker->addWidget(new QLabel(QStringLiteral("Werkzeug"), content_));
    picker->addSpacing(8);
    modes_ = new QButtonGroup(this);
    modes_->setExclusive(true);
    for (VideoImageMode mode : VideoImageModes::all) {
        // Segments: the chosen tool shows as pressed.
        auto* b = new QToolButton(content_);
        b->setText(QString::fromUtf8(VideoImageModes::title(mode)));
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setObjectName(QStringLiteral("videoImageMode-") +
                         QString::fromUtf8(VideoImageModes::rawValue(mode)));
        // The enum value is the button id here and the page index in setMode(), so one cast serves
        // both.
        modes_->addButton(b, int(mode));
        picker->addWidget(b);
    }
    picker->addStretch(1);
    // idClicked comes from clicks, not from setChecked(), so setMode() can check the button
    // without calling itself again.
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) { setMode(VideoImageMode(id)); });
    column->addLayout(picker);

    // Pages must be added in the order of the VideoImageMode values (transform, crop, distort,
    // color), because setMode() uses the value as the index. A page inserted out of order would
    // appear under the wrong tool.
    pages_ = new QStackedWidget(content_);
    column->addWidget(pages_);
    // Transform.
    auto* transform = new QWidget(pages_);
    auto* transformColumn = new QVBoxLayout(transform);
    transformColumn->setContentsMargins(0, 0, 0, 0);
    coupling_ = new QCheckBox(QStringLiteral("Skalierung koppeln"), transform);
    // Coupling alone leaves the geometry as it is: scales of 1.0 and 1.5 remain until X is moved
    // or a corner is dragged.
    connect(coupling_, &QCheckBox::clicked, this, [this](bool on) {
        uniform_ = on;
        refresh();
    });
    transformColumn->addWidget(coupling_);
    // Builds the write callback for one member. It starts from the geometry at the time of the
    // move, not from a copy taken when the row was built, so changes made to other members in
    // between survive.
    auto field = [this](double VideoTransform::*member) {
        return [this, member](double v) {
            VideoTransform next = geometry();
            next.*member = v;
            writeTransform(next);
        };
    };
    auto read = [this](double VideoTransform::*member) {
        return [this, member] { return geometry().*member; };
    };
    // X has its own write callback because it sets both scales while they are coupled and Y's row
    // is hidden. uniform_ is read at each move, so the checkbox takes effect at once. Without a
    // stored transform the row reads 1.0, shown as 100 %.
    addRow(
        transform, QStringLiteral("Skalierung X"), 0.05, 8, 100, " %",
        [this] {
            const VideoTrack t = track();
            return t.transform ? t.transform->scaleX : 1.0;
        },
        [this](double v) {
            VideoTransform next = geometry();
            next.scaleX = v;
            if (uniform_)
                next.scaleY = v;
            writeTransform(next);
        });
    addRow(transform, QStringLiteral("Skalierung Y"), 0.05, 8, 100, " %", read(&VideoTransform::scaleY),
           field(&VideoTransform::scaleY));
    addRow(transform, QStringLiteral("Position X"), -2, 2, 100, " %", read(&VideoTransform::positionX),
           field(&VideoTransform::positionX));
    addRow(transform, QStringLiteral("Position Y"), -2, 2, 100, " %", read(&VideoTransform::positionY),
           field(&VideoTransform::positionY));
    addRow(transform, QStringLiteral("Rotation"), -180, 180, 1, "°", read(&VideoTransform::rotation),
           field(&VideoTransform::rotation));
    pages_->addWidget(transform);
    // Crop.
    auto* crop = new QWidget(pages_);
    (new QVBoxLayout(crop))->setContentsMargins(0, 0, 0, 0);
    // The crop ranges match the limits in VideoGeometry::dragged(), so sliders and handles reach
    // the same values.
    addRow(crop, QStringLiteral("Links"), 0, 0.49, 100, " %", read(&VideoTransform::cropLeft),
           field(&VideoTransform::cropLeft));
    addRow(crop, QStringLiteral("Rechts"), 0, 0.49, 100, " %", read(&VideoTransform::cropRight),
           field(&VideoTransform::cropRight));
    addRow(crop, QStringLiteral("Oben"), 0, 0.49, 100, " %", read(&VideoTransform::cropTop),
           field(&VideoTransform::cropTop));
    addRow(crop, QStringLiteral("Unten"), 0, 0.49, 100, " %", read(&VideoTransform::cropBottom),
           field(&VideoTransform::cropBottom));
    pages_->addWidget(crop);
    // Distort.
    auto* distort = new QWidget(pages_);
    auto* distortColumn = new QVBoxLayout(distort);
    distortColumn->setContentsMargins(0, 0, 0, 0);
    // No slider rows here: the corners are set by dragging the handles on the still.
    distortColumn->addWidget(caption(
        QStringLiteral(
            "Die vier blauen Eckpunkte ziehen. Gekreuzte oder zusammenfallende Ecken werden abgewiesen."),
        distort));
    distortColumn->addStretch(1);
    pages_->addWidget(distort);
    // Colour.
    auto* colour = new QWidget(pages_);
    auto* colourColumn = new QVBoxLayout(colour);
    colourColumn->setContentsMargins(0, 0, 0, 0);
    auto* automatic = new QHBoxLayout;
    auto* improve = new QPushButton(QStringLiteral("Licht und Farben automatisch"), colour);
    improve->setObjectName(QStringLiteral("videoImageImprove"));
    connect(improve, &QPushButton::clicked, this, [guard, id] {
        if (guard)
            Editing::improveVideoImage(*guard, id);
    });
    automatic->addWidget(improve);
    automatic->addWidget(new WhiteBalanceControl(store, id, colour));
    automatic->addStretch(1);
    colourColumn->addLayout(automatic);
    // Same pattern as field, for the colour correction. store_ is checked here because the edit
    // goes straight to Editing, without a helper such as writeTransform() that does it.
    auto colourField = [this](double VideoColorCorrection::*member) {
        return [this, member](double v) {
            if (!store_)
                return;
            VideoColorCorrection next = correction();
            next.*member = v;
            Editing::setVideoColor(*store_, trackID_, next);
        };
    };
    auto colourRead = [this](double VideoColorCorrection::*member) {
        return [this, member] { return correction().*member; };
    };
    addRow(colour, QStringLiteral("Belichtung"), -4, 4, 1, " EV", colourRead(&VideoColorCorrection::exposure),
           colourField(&VideoColorCorrection::exposure));
    addRow(colour, QStringLiteral("Helligkeit"), -0.5, 0.5, 1, "",
           colourRead(&VideoColorCorrection::brightness), colourField(&VideoColorCorrection::brightness));
    addRow(colour, QStringLiteral("Kontrast"), 0.25, 2, 1, "", colourRead(&VideoColorCorrection::contrast),
           colourField(&VideoColorCorrection::contrast));
    addRow(colour, QStringLiteral("Sättigung"), 0, 2, 1, "", colourRead(&VideoColorCorrection::saturation),
           colourField(&VideoColorCorrection::saturation));
    addRow(colour, QStringLiteral("Schatten"), 0, 1, 1, "", colourRead(&VideoColorCorrection::shadows),
           colourField(&VideoColorCorrection::shadows));
    addRow(colour, QStringLiteral("Lichter"), 0, 1, 1, "", colourRead(&VideoColorCorrection::highlights),
           colourField(&VideoColorCorrection::highlights));
    pages_->addWidget(colour);

    auto* resets = new QHBoxLayout;
    auto* resetGeometry = new QPushButton(QStringLiteral("Geometrie zurücksetzen"), content_);
    // Passes nullopt instead of default values; geometry() reads an absent transform as a default
    // VideoTransform.
    connect(resetGeometry, &QPushButton::clicked, this, [guard, id] {
        if (guard)
            Editing::setVideoTransform(*guard, id, std::nullopt);
    });
    auto* resetColour = new QPushButton(QStringLiteral("Farbe zurücksetzen"), content_);
    connect(resetColour, &QPushButton::clicked, this, [guard, id] {
        if (guard)
            Editing::setVideoColor(*guard, id, std::nullopt);
    });
    resets->addWidget(resetGeometry);
    resets->addWidget(resetColour);
    resets->addStretch(1);
    column->addLayout(resets);
    column->addWidget(
        caption(QStringLiteral("Spurbezogene, verlustfreie Einstellungen. Originalmedien bleiben erhalten."),
                content_));

    connect(&store, &StudioStore::sessionChanged, this, &VideoImageInspector::refresh);
    followEditable(store, this, [this] { refresh(); });
    // Has to wait until rows, pages and handles exist, because setMode() runs refresh(), which
    // touches them all. The picture has no data at that point; reload() then requests it.
    setMode(VideoImageMode::transform);
    reload();
    WindowParts::clicksKeepTheKeyboard(this);
}

// The label doubles as the row's key: slider(), valueText() and rowVisible() take the first match,
// and refresh() finds the Y row by it. Labels must therefore be unique across pages, and a renamed
// one needs the same change wherever it is compared. The page needs a layout before the call. The
// bounds apply to the slider, not to the text.
void VideoImageInspector::addRow(QWidget* page, const QString& label, double minimum, double maximum,
                                 double factor, const std::string& suffix, std::function<double()> read,
                                 std::function<void(double)> write) {
    Row row;
    row.label = label;
    row.widget = new QWidget(page);
    auto* line = new QHBoxLayout(row.widget);
    line->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, row.widget);
    name->setFixedWidth(110);
    line->addWidget(name);
    row.slider = new DoubleSlider(minimum, maximum, row.widget);
    row.slider->setObjectName(QStringLiteral("videoImageSlider-") + label);
    row.slider->moved = std::move(write);
    line->addWidget(row.slider, 1);
    row.value = new QLabel(row.widget);
    row.value->setFixedWidth(76);
    row.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row.value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    line->addWidget(row.value);
    row.read = std::move(read);
    row.factor = factor;
    row.suffix = suffix;
    page->layout()->addWidget(row.widget);
    rows_.push_back(std::move(row));
}

// Searches the session on each call and returns a copy, so callers hold no reference into the
// track list. For an unknown id or a missing store it returns a track made from the id, so readers
// need no special case for a deleted track.
VideoTrack VideoImageInspector::track() const {
    if (store_)
        for (const auto& t : store_->session().video.tracks)
            if (t.id == trackID_)
                return t;
    return VideoTrack::make(trackID_);
}

VideoTransform VideoImageInspector::geometry() const {
    return track().transform.value_or(VideoTransform{});
}

VideoColorCorrection VideoImageInspector::correction() const {
    return track().colorCorrection.value_or(VideoColorCorrection{});
}

// Replaces the whole transform, so next must carry the members that are to stay, as geometry()
// supplies them.
void VideoImageInspector::writeTransform(const VideoTransform& next) {
    if (store_)
        Editing::setVideoTransform(*store_, trackID_, next);
}

void VideoImageInspector::setMode(VideoImageMode mode) {
    mode_ = mode;
    if (QAbstractButton* b = modes_->button(int(mode)))
        b->setChecked(true);
    pages_->setCurrentIndex(int(mode));
    refresh();
}

DoubleSlider* VideoImageInspector::slider(const QString& label) const {
    for (const Row& row : rows_)
        if (row.label == label)
            return row.slider;
    return nullptr;
}

QString VideoImageInspector::valueText(const QString& label) const {
    for (const Row& row : rows_)
        if (row.label == label)
            return row.value->text();
    return {};
}

// The row must lie on the current page and not be hidden itself. isVisibleTo(this) leaves out the
// popover's own state, so the answer does not depend on whether it is on screen.
bool VideoImageInspector::rowVisible(const QString& label) const {
    for (const Row& row : rows_)
        if (row.label == label)
            return row.widget->isVisibleTo(this) && pages_->currentWidget()->isAncestorOf(row.widget);
    return false;
}

// Runs on session changes, tool changes and coupling. The order matters: the picture's size is set
// first because placeHandles() reads its rectangle, and rows and pages are settled before the
// heights are measured.
void VideoImageInspector::refresh() {
    if (!store_)
        return;
    const VideoTrack t = track();
    title_->setText(QStringLiteral("Bild · ") + QString::fromStdString(t.name));
    const bool vertical = store_->session().video.canvasFormat == VideoCanvasFormat::vertical;
    picture_->setFixedSize(vertical ? QSize(315, 560) : QSize(560, 315));
    {
        const QSignalBlocker quiet(coupling_);
        coupling_->setChecked(uniform_);
    }
    for (Row& row : rows_) {
        const double v = row.read();
        row.slider->setValue(v);
        // The stored value, also outside the slider's range.
        row.value->setText(QString::fromStdString(VideoImageText::value(v, row.factor, row.suffix)));
        if (row.label == QStringLiteral("Skalierung Y"))
            row.widget->setVisible(!uniform_);
    }
    // The page keeps its height to the rows it shows.
    for (int i = 0; i < pages_->count(); ++i)
        pages_->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == pages_->currentIndex()
                                                                     ? QSizePolicy::Preferred
                                                                     : QSizePolicy::Ignored);
    // An Ignored page adds nothing to the stack's size hint, so a short page does not keep the
    // height of a taller one.
    pages_->adjustSize();
    content_->setEnabled(store_->canEdit());
    handles_->setVisible(mode_ != VideoImageMode::color);
    // During a drag this brings the session's value back to the handles, which then repaint.
    handles_->setState(geometry(), mode_, uniform_);
    placeHandles();
    renderStill();
    content_->adjustSize();
    // The content's parent is the scroll area's viewport, and the viewport's parent is the scroll
    // area. Its height follows the content up to a limit: a content height of 950 gives 800 and
    // scrolling.
    if (auto* scroll = qobject_cast<QScrollArea*>(
            content_->parentWidget() ? content_->parentWidget()->parentWidget() : nullptr))
        scroll->setFixedHeight(std::min(content_->sizeHint().height(), 800));
    // Last, because the popover's own size depends on the height just fixed.
    adjustSize();
}

void VideoImageInspector::placeHandles() {
    handles_->setGeometry(picture_->rect());
    const QSize canvas =
        store_ ? NativeImageInspector::canvasSize(store_->session().video.canvasFormat) : QSize(16, 9);
    // The square canvas sits in the middle of the wider area: the handles follow the still.
    handles_->setCanvasRect(picture_->canvasRect(QSizeF(canvas)));
}

void VideoImageInspector::renderStill() {
    // data_ is empty until the first successful load. After that each call combines it with the
    // current track values, so a slider move costs a render but no new decode.
    if (data_.empty() || !store_)
        return;
    picture_->setImage(NativeImageInspector::render(data_, track(), store_->session().video.canvasFormat));
}

void VideoImageInspector::reload() {
    if (!store_)
        return;
    // Counted up before the frame lookup, so even a reload that finds no clip makes an older
    // pending result stale. With requests 4 and 5 running, the result of 4 is dropped however late
    // it arrives.
    const std::uint64_t generation = ++generation_;
    auto frame = Editing::currentCameraFrame(*store_, trackID_);
    if (!frame) {
        loading_ = false;
        picture_->setFailure(QStringLiteral("Kein Videoclip auf dieser Spur."));
        return;
    }
    loading_ = true;
    // The work root travels with the request, so loaded() can compare it with the store's root at
    // that time.
    loadStill(QPointer<VideoImageInspector>(this), generation, std::move(*frame), store_->workRoot());
}

void VideoImageInspector::loaded(std::uint64_t generation, const std::string& root, bool ok, std::string data,
                                 const std::string& failure) {
    // A newer request, or another project opened meanwhile: this result is not what the view shows.
    if (generation != generation_ || !store_ || store_->workRoot() != root)
        return;
    loading_ = false;
    // data_ is left alone on failure, so refresh() goes on rendering the previous still if there
    // is one.
    if (!ok) {
        picture_->setFailure(QString::fromStdString(failure));
        return;
    }
    data_ = std::move(data);
    // Counts accepted stills; stale results and failures leave it unchanged.
    ++shown_;
    picture_->setFailure({});
    renderStill();
}

// ---- the header button ----

VideoImageControls::VideoImageControls(StudioStore& store, std::int64_t track, QWidget* parent)
    : QToolButton(parent), store_(&store), track_(track) {
    setObjectName(QStringLiteral("videoImageControls"));
    setIcon(WindowParts::icon("crop-rotate"));
    setIconSize(QSize(12, 12));
    setAutoRaise(true);
    setFixedSize(18, 18);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Bild transformieren, zuschneiden, verzerren und Farben korrigieren"));
    setAccessibleName(QStringLiteral("Bild"));
    connect(this, &QToolButton::clicked, this, &VideoImageControls::toggle);
}

void VideoImageControls::toggle() {
    if (!store_)
        return;
    if (popover_ && popover_->isVisible()) {
        popover_->close();
        return;
    }
    // Each opening starts afresh: transform tool, coupled scale, the still loaded anew.
    popover_ = new VideoImageInspector(*store_, track_, this);
    // Closing deletes the popover, so the next opening builds a new one. As its parent, the button
    // also deletes it if the button goes first.
    popover_->setAttribute(Qt::WA_DeleteOnClose);
    // Size first: the clamping below needs the width and height.
    popover_->adjustSize();
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen* screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        // Moves the popover left or up to stay on the screen. With left 0, right 1919 and width
        // 592 the largest x is 1327, so a button at 1500 opens it at 1327. The inner max keeps the
        // upper bound from falling below the lower one, which std::clamp requires; a popover
        // larger than the screen starts at its left or top edge.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - popover_->width())));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - popover_->height())));
    }
    popover_->move(at);
    popover_->show();
}

} // namespace KorvelPodcast
