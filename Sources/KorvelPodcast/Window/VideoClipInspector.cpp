/*
 * Shows one video clip and turns typed values and button clicks into editing commands on the
 * store. setClip() stores a copy of the clip and calls refresh(), which fills the fields; session
 * changes and changes in editability call refresh() again. The position, length and detach
 * handlers read the held clip when they fire, so they address whichever clip was set last. Names
 * and times come from that copy, while the asset, the tracks and the permission to edit are read
 * from the store each time.
 */
#include "KorvelPodcast/Window/VideoClipInspector.hpp"

#include "KorvelPodcast/Editing/VideoEditing.hpp"
#include "KorvelPodcast/Editing/VideoPictureTools.hpp"
#include "KorvelPodcast/Store/FollowEditable.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/NumericField.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "KorvelPodcast/Window/WhiteBalanceControl.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace KorvelPodcast {

namespace {

// The cast comes before the division so that fractions survive: 24,000 frames give 0.5, where
// integer division would give 0.
double seconds(std::int64_t frames) {
    return static_cast<double>(frames) / 48'000;
}

} // namespace

// With an asset of 336,000 frames, an offset of 24,000 and a length of 48,000, the reserve is
// 264,000 frames, or 5.5 seconds.
QString VideoClipText::sourceLine(const PodcastCore::VideoClip& clip,
                                  const std::optional<PodcastCore::VideoAsset>& asset) {
    const std::int64_t duration = asset ? asset->duration : 0;
    return QStringLiteral("Quelle ab ") + QString::fromStdString(PodcastCore::clock(clip.offset)) +
           QStringLiteral(" · Reserve bis ") +
           QString::fromStdString(PodcastCore::clock(duration - clip.offset - clip.length));
}

// Builds the widgets once and leaves them without clip values; refresh() does nothing until
// setClip() has supplied a clip.
VideoClipInspector::VideoClipInspector(StudioStore& store, QWidget* parent)
    : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("videoClipInspector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("videoClipTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(WindowParts::font(this, 15, QFont::Medium));
    column->addWidget(title_);
    position_ = new NumericField(
        QStringLiteral("Position"), 0, QStringLiteral("s"), NumberText::Range::nonNegative,
        [this](double v) {
            if (store_ && clip_)
                Editing::moveVideo(*store_, clip_->id, PodcastCore::frames(v), std::nullopt, false);
        },
        this);
    position_->setObjectName(QStringLiteral("videoClipPosition"));
    position_->setExactDecimals(3);
    column->addWidget(position_);
    // The start stays; the end edge goes to the start plus the typed length.
    length_ = new NumericField(
        QStringLiteral("Dauer"), 0, QStringLiteral("s"), NumberText::Range::positive,
        [this](double v) {
            // The command takes an end position, not a length. A clip starting at frame 96,000
            // with 2.5 typed seconds ends at 96,000 + 120,000 = 216,000.
            if (store_ && clip_)
                Editing::trimVideo(*store_, clip_->id, clip_->start + PodcastCore::frames(v),
                                   false);
        },
        this);
    length_->setObjectName(QStringLiteral("videoClipLength"));
    length_->setExactDecimals(3);
    column->addWidget(length_);
    source_ = new QLabel(this);
    source_->setObjectName(QStringLiteral("videoClipSource"));
    source_->setFont(WindowParts::font(this, 10));
    source_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(source_);
    detach_ = new QPushButton(QStringLiteral("Audio trennen"), this);
    detach_->setObjectName(QStringLiteral("videoClipDetach"));
    // Stays off until refresh() has asked whether this clip's sound can be detached.
    detach_->setEnabled(false);
    connect(detach_, &QPushButton::clicked, this, [this] {
        if (store_ && clip_)
            Editing::detachVideoAudio(*store_, clip_->id);
    });
    column->addWidget(detach_, 0, Qt::AlignLeft);
    balance_ = new QWidget(this);
    auto* balanceRow = new QHBoxLayout(balance_);
    balanceRow->setContentsMargins(0, 0, 0, 0);
    balanceRow->addWidget(new QLabel(QStringLiteral("Weißabgleich"), balance_));
    // The control of the clip's track, made anew when the clip moves to another track.
    balanceRow->addWidget(new QWidget(balance_));
    // The row is now label, control, stretch. refresh() swaps the control by its index 1, so
    // nothing may be inserted ahead of it.
    balanceRow->addStretch(1);
    column->addWidget(balance_);
    auto* split = new QPushButton(QStringLiteral("Am Cursor schneiden"), this);
    split->setObjectName(QStringLiteral("videoClipSplit"));
    // Split, duplicate and delete pass no clip id, unlike the handlers above; the store's state
    // determines what they act on.
    connect(split, &QPushButton::clicked, this, [this] {
        if (store_)
            Editing::splitVideo(*store_);
    });
    column->addWidget(split, 0, Qt::AlignLeft);
    auto* row = new QHBoxLayout;
    auto* duplicate = new QPushButton(QStringLiteral("Duplizieren"), this);
    duplicate->setObjectName(QStringLiteral("videoClipDuplicate"));
    connect(duplicate, &QPushButton::clicked, this, [this] {
        if (store_)
            Editing::duplicateVideo(*store_);
    });
    auto* remove = new QPushButton(QStringLiteral("Löschen"), this);
    remove->setObjectName(QStringLiteral("videoClipDelete"));
    connect(remove, &QPushButton::clicked, this, [this] {
        if (store_)
            Editing::deleteVideo(*store_, false);
    });
    followEditable(store, this, [this] { refresh(); });
    row->addWidget(duplicate);
    row->addWidget(remove);
    row->addStretch(1);
    column->addLayout(row);
    connect(&store, &StudioStore::sessionChanged, this, &VideoClipInspector::refresh);
}

// The clip is held by value and is not looked up again on session changes. After an edit the owner
// has to call this once more for a new name, start or length to appear.
void VideoClipInspector::setClip(std::optional<PodcastCore::VideoClip> clip) {
    clip_ = std::move(clip);
    refresh();
}

void VideoClipInspector::refresh() {
    // Without a clip the widgets keep their last contents.
    if (!store_ || !clip_)
        return;
    const auto& video = store_->session().video;
    title_->setText(QStringLiteral("VIDEO · ") + QString::fromStdString(clip_->name));
    position_->setValue(seconds(clip_->start));
    length_->setValue(seconds(clip_->length));
    source_->setText(VideoClipText::sourceLine(*clip_, video.asset(clip_->assetID)));
    // The clip's track may no longer be in the session. The white balance row is then hidden, and
    // no control is built for a missing track.
    bool track = false;
    for (const auto& t : video.tracks)
        track = track || t.id == clip_->trackID;
    balance_->setVisible(track);
    // refresh() runs on every session change, so the control is rebuilt only for a different
    // track. Building it each time would destroy it while the user is working with it.
    if (track && (!balanceControl_ || balanceTrack_ != clip_->trackID)) {
        auto* row = static_cast<QHBoxLayout*>(balance_->layout());
        // takeAt() hands over the layout item, and deleting that does not delete its widget, so
        // both go, the widget first because it is reached through the item. The stretch moves up
        // to index 1 meanwhile, and inserting there puts the new control back between label and
        // stretch. On the first run the widget removed is the empty one from the constructor.
        QLayoutItem* old = row->takeAt(1);
        delete old->widget();
        delete old;
        balanceControl_ = new WhiteBalanceControl(*store_, clip_->trackID, balance_);
        balanceControl_->setObjectName(QStringLiteral("videoClipWhiteBalance"));
        row->insertWidget(1, balanceControl_);
        // Remembered for the comparison above; without it the next refresh would build the control
        // again.
        balanceTrack_ = clip_->trackID;
    }
    detach_->setEnabled(store_->canEdit() && Editing::canDetachVideoAudio(*store_, clip_->id));
}

} // namespace KorvelPodcast
