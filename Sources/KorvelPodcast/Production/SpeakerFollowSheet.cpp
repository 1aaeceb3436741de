/*
 * Builds the dialog around a settings area that is thrown away and recreated from the member
 * values whenever the session or a choice changes which rows are needed. load() copies the stored
 * settings into the members once, the controls write to the members as they are moved, and
 * settings() turns the members back into the planner's form when the generation is started.
 * Progress, message and button state take a second path: refresh() reads them from the display on
 * every changed(). All sliders share one integer scale from 0 to steps, mapped linearly onto the
 * range of each value.
 */
#include "KorvelPodcast/Production/SpeakerFollowSheet.hpp"

#include "Base/GermanNumber.hpp"
#include "KorvelPodcast/Production/SpeakerFollowCommands.hpp"
#include "KorvelPodcast/Production/SpeakerFollowDisplay.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/NameText.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace KorvelPodcast {

namespace SpeakerFollowText {

std::string fixed(double value, int precision) {
    return Base::GermanNumber::fixed(value, precision);
}

// Infinite and NaN values give "0". The clamp bounds the text to 19 digits however large the value
// is.
std::string truncated(double value) {
    if (!std::isfinite(value))
        return "0";
    return Base::GermanNumber::fixed(std::clamp(std::trunc(value), -9e18, 9e18), 0);
}

// Cutting instead of rounding keeps 100 % for a fraction that has really reached 1: 0.996 gives
// "99 %". The fraction is not clamped, so 1.5 would read "150 %".
std::string percent(double fraction) {
    return truncated(fraction * 100) + " %";
}

} // namespace SpeakerFollowText

namespace {

using PodcastCore::Session;
using PodcastCore::Track;
using PodcastCore::SpeakerFollowSettings;
using PodcastCore::VideoTrack;
using namespace SpeakerFollowText;

const char* const secondary = "color: rgba(235, 235, 245, 0.6);";
// Fine enough to act as continuous: over a range of 60 dB one step is 0.0006 dB. The progress bar
// uses the same scale.
constexpr int steps = 100000;

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // QLabel would otherwise guess from the content whether to render rich text, and the message
    // label made here receives its text at run time.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setStyleSheet(QString::fromLatin1(secondary));
    return label;
}

// A microphone's name as the track lists show it, numbered by its place in the session where nothing of it
// is visible; isolated, since a figure follows it.
QString microphone(const Session& session, const Track& track) {
    // Looked up by id because the caller's list holds visible tracks only, while the number counts
    // every track of the session: with the second of three tracks hidden, the last one is still
    // number 3, not 2.
    const auto at = std::find_if(session.tracks.begin(), session.tracks.end(),
                                 [&](const Track& t) { return t.id == track.id; });
    return NameText::isolated(NameText::track(track.name, static_cast<int>(at - session.tracks.begin()) + 1));
}

// A label over a continuous slider; the slider writes the value on every move and the label follows.
void sliderRow(QVBoxLayout* layout, QWidget* parent, const QString& name, double lower, double upper,
               double value, std::function<QString(double)> text, std::function<void(double)> write) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(text(value), parent);
    label->setObjectName(name + QStringLiteral("Label"));
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(220);
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(0, steps);
    // Maps the value onto the scale: -38 in -72 to -12 gives 34 / 60 and so position 56667. A
    // value outside the range puts the handle at the end, while the label shows the value itself.
    // Set before the signal is connected, so building a row neither rounds nor overwrites the
    // member behind it.
    slider->setValue(
        static_cast<int>(std::lround(std::clamp((value - lower) / (upper - lower), 0.0, 1.0) * steps)));
    // The captures are copies, so text and write live as long as the connection, well past the end
    // of this function.
    QObject::connect(slider, &QSlider::valueChanged, parent, [=](int position) {
        // The product is a double before the division, so no integer division cuts it: position
        // 50000 in -72 to -12 gives -72 + 60 * 0.5 = -42.
        const double v = lower + (upper - lower) * position / steps;
        write(v);
        label->setText(text(v));
    });
    row->addWidget(label);
    row->addWidget(slider, 1);
    layout->addLayout(row);
}

// Fills a box with the offered cameras behind one entry for no camera, each item carrying its
// track id as data. The box only displays the current choice; storing a new one is up to the
// caller's connection.
QComboBox* picker(QWidget* parent, const QString& name, const QString& none,
                  const std::vector<VideoTrack>& cameras, std::int64_t current) {
    // A long camera name is drawn elided, whole in the tooltip and the list: the row stays within the sheet.
    auto* box = new WindowParts::ElidingComboBox(parent);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(12);
    box->setObjectName(name);
    // Id 0 stands for no camera here, in mapping_ and in total_. The type is spelled out for every
    // item and for the lookup below, since std::int64_t and qint64 can be different types and a
    // QVariant remembers which one it holds.
    box->addItem(none, QVariant::fromValue<qint64>(0));
    for (const auto& camera : cameras) {
        const QString name = NameText::isolated(NameText::videoTrack(camera.name, camera.id));
        box->addItem(name, QVariant::fromValue<qint64>(camera.id));
        box->setItemData(box->count() - 1, name, Qt::ToolTipRole);
    }
    // A camera that is no longer offered, for instance because its track was hidden, is not found
    // and shows as the first entry.
    const int index = box->findData(QVariant::fromValue<qint64>(current));
    box->setCurrentIndex(index >= 0 ? index : 0);
    return box;
}

} // namespace

// The fixed parts are built here once; later only the content of groupBox_ is replaced. Both
// callbacks capture the parameter and not this, because the base class is constructed before view_
// is set.
SpeakerFollowSheet::SpeakerFollowSheet(StudioStore& view, QWidget* parent)
    : DisplaySheet(
          parent, [&view] { return speakerFollowDisplay(view).busy(); },
          [&view] { speakerFollowDisplay(view).setIsPresented(false); }),
      view_(view) {
    setObjectName(QStringLiteral("speakerFollowSheet"));
    setWindowTitle(QStringLiteral("Video folgt Audio"));
    setFixedSize(620, 700);
    setStyleSheet(QStringLiteral("QDialog#speakerFollowSheet { background-color: rgb(17, 17, 17); }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignTop);
    scroll->setWidget(content);

    auto* title = new QLabel(QStringLiteral("Video folgt Audio"), content);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.45);
    big.setBold(true);
    title->setFont(big);
    column->addWidget(title);
    auto* intro =
        new QLabel(QStringLiteral("Sprecher-Mikrofone ihren Kameras zuordnen. Vorher Audio und Video "
                                  "synchronisieren. Die Analyse arbeitet vor den Kanal-Inserts und "
                                  "erzeugt eine bearbeitbare Multicam-Schnittliste."),
                   content);
    intro->setWordWrap(true);
    column->addWidget(intro);

    groupBox_ = new QWidget(content);
    groupBox_->setObjectName(QStringLiteral("speakerFollowSettings"));
    group_ = new QVBoxLayout(groupBox_);
    group_->setContentsMargins(0, 0, 0, 0);
    group_->setSpacing(10);
    column->addWidget(groupBox_);

    column->addWidget(caption(QStringLiteral("Stille und Übersprechen halten die aktuelle Kamera. Bestehende "
                                             "Programmschnitte werden beim Erzeugen ersetzt; Undo stellt sie "
                                             "wieder her."),
                              content));
    progress_ = new QProgressBar(content);
    progress_->setObjectName(QStringLiteral("speakerFollowProgress"));
    progress_->setRange(0, steps);
    progress_->setTextVisible(false);
    column->addWidget(progress_);
    percent_ = new QLabel(content);
    percent_->setObjectName(QStringLiteral("speakerFollowPercent"));
    percent_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    column->addWidget(percent_);
    message_ = caption({}, content);
    message_->setObjectName(QStringLiteral("speakerFollowMessage"));
    column->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    close_ = new QPushButton(QStringLiteral("Schließen"), content);
    close_->setObjectName(QStringLiteral("speakerFollowClose"));
    // Push buttons in a QDialog are auto-default, so a focused one would take the Enter key.
    // Switched off here and for the cancel button, which leaves Enter to the generate button.
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this,
            [this] { speakerFollowDisplay(view_).setIsPresented(false); });
    cancel_ = new QPushButton(QStringLiteral("Analyse abbrechen"), content);
    cancel_->setObjectName(QStringLiteral("speakerFollowCancel"));
    cancel_->setAutoDefault(false);
    // Only asks the run to stop. The sheet stays locked until the display's busy flag falls, and
    // without a token the click does nothing.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (const auto& token = speakerFollowDisplay(view_).cancellation)
            token->cancel();
    });
    generate_ = new QPushButton(QStringLiteral("Schnittliste erzeugen"), content);
    generate_->setObjectName(QStringLiteral("speakerFollowGenerate"));
    generate_->setDefault(true);
    connect(generate_, &QPushButton::clicked, this,
            [this] { StudioSpeakerFollow::generateSpeakerCuts(view_, settings()); });
    buttons->addWidget(close_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(generate_);
    column->addLayout(buttons);

    // The order matters: rebuild() fills its rows from the members that load() sets, and the
    // search for the first camera box needs those rows to exist.
    load();
    rebuild();
    // The first microphone's camera comes first, for the keyboard too.
    if (auto* first = groupBox_->findChild<QComboBox*>(QStringLiteral("speakerFollowCamera0")))
        first->setFocus();
    connect(&speakerFollowDisplay(view_), &SpeakerFollowDisplay::changed, this,
            &SpeakerFollowSheet::refresh);
    // A changed session renews the rows but does not call load() again, so choices not yet handed
    // over survive it.
    connect(&view_, &StudioStore::sessionChanged, this, &SpeakerFollowSheet::scheduleRebuild);
    // The signal reports later changes only; this call shows what the display holds already, such
    // as the message of the last run.
    refresh();
}

std::vector<VideoTrack> SpeakerFollowSheet::cameras(const Session& session) {
    std::vector<VideoTrack> out;
    for (const auto& track : session.video.tracks) {
        if (!track.isVisible)
            continue;
        // An empty track has no clip to match and is not offered. A single movie among stills is
        // enough to offer the track.
        const auto clips = session.video.clipsOn(track.id);
        // A clip whose asset is missing counts as a movie.
        const bool movie = std::any_of(clips.begin(), clips.end(), [&](const PodcastCore::VideoClip& clip) {
            const auto asset = session.video.asset(clip.assetID);
            return !asset || !asset->isStillImage();
        });
        if (movie)
            out.push_back(track);
    }
    return out;
}

// Without stored settings the defaults of the members stand. Otherwise each optional time is split
// into a switch and a value, and an absent time leaves the switch off with the default ready for
// when it is turned on.
void SpeakerFollowSheet::load() {
    const auto& stored = view_.session().speakerFollow;
    if (!stored)
        return;
    mapping_.clear();
    // The map holds one camera per microphone, so if a microphone were linked twice, the last link
    // would count.
    for (const auto& link : stored->links)
        mapping_[link.audioTrack] = link.cameraTrack;
    total_ = stored->manualCamera.value_or(0);
    threshold_ = stored->thresholdDB;
    dominance_ = stored->dominanceDB;
    hold_ = stored->holdSeconds;
    // No row edits this time; it passes unchanged from the stored settings to settings().
    attack_ = stored->attackSeconds;
    overlap_ = stored->overlap.value_or(PodcastCore::SpeakerOverlapSettings{});
    silenceWide_ = stored->silenceWideSeconds.has_value();
    silence_ = stored->silenceWideSeconds.value_or(SpeakerFollowSettings::defaultSilenceWideSeconds);
    interjections_ = stored->interjectionSeconds.has_value();
    interjection_ = stored->interjectionSeconds.value_or(SpeakerFollowSettings::defaultInterjectionSeconds);
}

// Translates the members into the planner's form without changing them. What is switched off is
// handed over as absent, while its value stays in the member for the next time it is turned on.
SpeakerFollowSettings SpeakerFollowSheet::settings() const {
    SpeakerFollowSettings out;
    // Walks the visible tracks and not the map, so links come in track order and entries of other
    // microphones stay behind. With A on 2, B on 0 and C on 3 but C not visible, only A's link is
    // handed over.
    for (const auto& track : view_.session().visibleAudioTracks()) {
        auto found = mapping_.find(track.id);
        if (found != mapping_.end() && found->second >= 1)
            out.links.push_back({track.id, found->second});
    }
    out.manualCamera = total_ >= 1 ? std::optional(total_) : std::nullopt;
    out.thresholdDB = threshold_;
    out.dominanceDB = dominance_;
    out.holdSeconds = hold_;
    out.attackSeconds = attack_;
    out.overlap = overlap_.enabled ? std::optional(overlap_) : std::nullopt;
    out.silenceWideSeconds = silenceWide_ ? std::optional(silence_) : std::nullopt;
    out.interjectionSeconds = interjections_ ? std::optional(interjection_) : std::nullopt;
    return out;
}

// Defers the rebuild to the event loop, because it is requested from signals of the very controls
// that rebuild() removes. Several requests before the timer fires end in one rebuild.
void SpeakerFollowSheet::scheduleRebuild() {
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so a request made during the rebuild is queued and not swallowed. The
        // timer has the sheet as its context and does not fire once the sheet is gone.
        rebuildPending_ = false;
        rebuild();
    });
}

void SpeakerFollowSheet::rebuild() {
    QWidget* focused = focusWidget();
    const QString focusName =
        focused != nullptr && groupBox_->isAncestorOf(focused) ? focused->objectName() : QString();
    // Taking an item out hands it to this loop but leaves its widget alone, as the widgets belong
    // to groupBox_. Rows are layouts inside the layout and are emptied one level deep, which is
    // enough because they hold widgets only. The widgets themselves go when control returns to the
    // event loop.
    while (QLayoutItem* item = group_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        else if (QLayout* layout = item->layout()) {
            while (QLayoutItem* inner = layout->takeAt(0)) {
                if (inner->widget() != nullptr)
                    inner->widget()->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
    // Emptied together with the rows it points to; the overlap part below fills it again.
    overlapRows_.clear();
    QWidget* box = groupBox_;
    const Session& session = view_.session();
    const auto offered = cameras(session);
    const auto microphones = session.visibleAudioTracks();

    for (std::size_t i = 0; i < microphones.size(); ++i) {
        const auto& track = microphones[i];
        auto* row = new QHBoxLayout;
        auto* name = new QLabel(box);
        name->setObjectName(QStringLiteral("speakerFollowMicrophone%1").arg(i));
        name->setFixedWidth(140);
        const QString whole = microphone(session, track);
        // Measured against the same 140 pixels as the fixed width above, while the tooltip and the
        // accessible name carry the whole name.
        const QString shown = QFontMetrics(name->font()).elidedText(whole, Qt::ElideRight, 140);
        name->setTextFormat(Qt::PlainText);
        name->setText(shown);
        if (shown != whole)
            name->setToolTip(whole);
        name->setAccessibleName(whole);
        name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row->addWidget(name);
        row->addWidget(new QLabel(QStringLiteral("Kamera"), box));
        auto found = mapping_.find(track.id);
        auto* choice =
            picker(box, QStringLiteral("speakerFollowCamera%1").arg(i), QStringLiteral("Nicht zugeordnet"),
                   offered, found != mapping_.end() ? found->second : 0);
        // Copied for the lambda, because track refers into a list that is gone when the slot runs.
        const Base::UUID id = track.id;
        // activated is emitted for the user's choice only, not for an index set by code, so
        // filling the box writes nothing.
        connect(choice, &QComboBox::activated, this, [this, choice, id](int index) {
            // Choosing no camera stores 0, and settings() skips it. With the overlap switch on,
            // the choice also decides whether this microphone has a threshold slider of its own,
            // hence the rebuild.
            mapping_[id] = choice->itemData(index).value<qint64>();
            if (overlap_.enabled)
                scheduleRebuild();
        });
        row->addWidget(choice, 1);
        group_->addLayout(row);
    }
    {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Totale"), box));
        auto* choice =
            picker(box, QStringLiteral("speakerFollowTotal"), QStringLiteral("Keine"), offered, total_);
        connect(choice, &QComboBox::activated, this,
                [this, choice](int index) { total_ = choice->itemData(index).value<qint64>(); });
        row->addWidget(choice, 1);
        group_->addLayout(row);
    }
    // The returned functions keep the pointers and not the texts, so both arguments have to
    // outlive the slider, as string literals do.
    const auto integer = [](const char* before, const char* after) {
        return [before, after](double v) {
            return QString::fromUtf8(before) + QString::fromStdString(truncated(v)) +
                   QString::fromUtf8(after);
        };
    };
    const auto decimals = [](const char* before, int precision, const char* after) {
        return [=](double v) {
            return QString::fromUtf8(before) + QString::fromStdString(fixed(v, precision)) +
                   QString::fromUtf8(after);
        };
    };
    // overlapRows_ is still empty when this slider is made. The lambda looks at it on each move,
    // by which time the rows below have been added.
    sliderRow(group_, box, QStringLiteral("speakerFollowThreshold"), -72, -12, threshold_,
              integer("Sprachschwelle ", " dBFS"), [this](double v) {
                  threshold_ = v;
                  // The per-microphone sliders that were never moved follow the speech threshold.
                  for (const auto& row : overlapRows_)
                      if (!overlap_.thresholds.contains(row.microphone) && row.slider) {
                          // Without the blocker, the slider's own slot would store v as this
                          // microphone's threshold, and from then on it would count as moved and
                          // stop following. Since that slot stays silent, the label is written
                          // here by hand.
                          QSignalBlocker quiet(row.slider);
                          // Needs no clamp, because v comes from a slider with the same range: -42
                          // gives 30 / 60 and position 50000.
                          row.slider->setValue(static_cast<int>(std::lround((v + 72) / 60 * steps)));
                          row.label->setText(row.prefix + QString::fromStdString(truncated(v)) +
                                             QStringLiteral(" dBFS"));
                      }
              });
    sliderRow(group_, box, QStringLiteral("speakerFollowDominance"), 0, 18, dominance_,
              integer("Pegelabstand ", " dB"), [this](double v) { dominance_ = v; });
    sliderRow(group_, box, QStringLiteral("speakerFollowHold"), 0.5, 10, hold_,
              decimals("Mindestbilddauer ", 1, " s"), [this](double v) { hold_ = v; });

    // A check box that shows or hides further rows. It is connected after its state is set, so
    // building it triggers neither the write nor another rebuild.
    const auto toggle = [&](const QString& name, const QString& text, bool on,
                            std::function<void(bool)> write) {
        auto* box2 = new QCheckBox(text, box);
        box2->setObjectName(name);
        box2->setChecked(on);
        connect(box2, &QCheckBox::toggled, this, [this, write](bool value) {
            write(value);
            scheduleRebuild();
        });
        group_->addWidget(box2);
    };
    toggle(QStringLiteral("speakerFollowOverlap"), QStringLiteral("Totale bei gleichzeitiger Aktivität"),
           overlap_.enabled, [this](bool on) { overlap_.enabled = on; });
    if (overlap_.enabled) {
        for (const auto& track : microphones) {
            // Only microphones with a camera get a row; one without an entry or with camera 0 is
            // passed over.
            auto found = mapping_.find(track.id);
            if (found == mapping_.end() || found->second <= 0)
                continue;
            const Base::UUID id = track.id;
            auto stored = overlap_.thresholds.find(id);
            // A microphone's own threshold wins, otherwise the speech threshold is shown. With
            // speech at -38 and an own value of -30 the slider starts at -30 and stays there;
            // without an own value it starts at -38 and follows.
            const double value = stored != overlap_.thresholds.end() ? stored->second : threshold_;
            // The name gives way to the value: elided to the column beside the slider, whole in the tooltip.
            const QString whole = microphone(session, track);
            auto* row = new QHBoxLayout;
            auto* label = new QLabel(box);
            const QString prefix =
                label->fontMetrics().elidedText(whole, Qt::ElideRight, 140) + QStringLiteral(": ");
            label->setText(prefix + QString::fromStdString(truncated(value)) + QStringLiteral(" dBFS"));
            label->setObjectName(QStringLiteral("speakerFollowOverlapMicLabel"));
            label->setTextFormat(Qt::PlainText);
            label->setMinimumWidth(220);
            if (prefix != whole + QStringLiteral(": "))
                label->setToolTip(whole);
            auto* slider = new QSlider(Qt::Horizontal, box);
            slider->setObjectName(QStringLiteral("speakerFollowOverlapMic"));
            slider->setRange(0, steps);
            slider->setValue(static_cast<int>(std::lround(std::clamp((value + 72) / 60, 0.0, 1.0) * steps)));
            // Registered so that the speech threshold slider can move this row along. The pointers
            // are guarded and turn null when the widgets are deleted.
            overlapRows_.push_back({id, slider, label, prefix});
            // The first move gives the microphone an entry in thresholds and so ends its
            // following. Connected after the initial setValue, which would otherwise create that
            // entry on every rebuild.
            connect(slider, &QSlider::valueChanged, this, [this, id, label, prefix](int position) {
                const double v = -72 + 60.0 * position / steps;
                overlap_.thresholds[id] = v;
                label->setText(prefix + QString::fromStdString(truncated(v)) + QStringLiteral(" dBFS"));
            });
            row->addWidget(label);
            row->addWidget(slider, 1);
            group_->addLayout(row);
        }
        sliderRow(group_, box, QStringLiteral("speakerFollowOverlapAttack"), 0.1, 2, overlap_.attackSeconds,
                  decimals("Gemeinsam aktiv: ", 2, " s"), [this](double v) { overlap_.attackSeconds = v; });
        sliderRow(group_, box, QStringLiteral("speakerFollowOverlapMinimum"), 0.5, 10,
                  overlap_.minimumSeconds, decimals("Totale mindestens: ", 1, " s"),
                  [this](double v) { overlap_.minimumSeconds = v; });
        sliderRow(group_, box, QStringLiteral("speakerFollowOverlapRelease"), 0.1, 3, overlap_.releaseSeconds,
                  decimals("Rückkehr verzögern: ", 2, " s"),
                  [this](double v) { overlap_.releaseSeconds = v; });
        group_->addWidget(
            caption(QStringLiteral("Mindestens zwei zugeordnete Mikrofone müssen ihre Schwellen "
                                   "überschreiten. Schwellen oberhalb des Übersprechens wählen."),
                    box));
    }
    toggle(QStringLiteral("speakerFollowSilence"), QStringLiteral("Totale bei Stille"), silenceWide_,
           [this](bool on) { silenceWide_ = on; });
    // Only the row disappears when the switch is off. silence_ keeps its value, so 8 seconds are
    // still 8 seconds after switching off and on again; the interjection time below works alike.
    if (silenceWide_) {
        sliderRow(group_, box, QStringLiteral("speakerFollowSilenceSeconds"), 1, 30, silence_,
                  decimals("Stille länger als ", 1, " s"), [this](double v) { silence_ = v; });
        group_->addWidget(
            caption(QStringLiteral("Sind alle zugeordneten Mikrofone so lange unter der Sprachschwelle, "
                                   "zeigt die Totale den Raum. Mit dem nächsten Sprecher geht es "
                                   "zurück. Braucht eine Totale."),
                    box));
    }
    toggle(QStringLiteral("speakerFollowInterjections"), QStringLiteral("Zwischenrufe ohne Kamerawechsel"),
           interjections_, [this](bool on) { interjections_ = on; });
    if (interjections_) {
        sliderRow(group_, box, QStringLiteral("speakerFollowInterjectionSeconds"), 0.3, 5, interjection_,
                  decimals("Kürzer als ", 1, " s"), [this](double v) { interjection_ = v; });
        group_->addWidget(
            caption(QStringLiteral("Kurze Einwürfe eines anderen Sprechers lassen die Kamera beim "
                                   "aktuellen Bild."),
                    box));
    }
    if (!focusName.isEmpty())
        if (auto* again = groupBox_->findChild<QWidget*>(focusName, Qt::FindDirectChildrenOnly))
            again->setFocus();
}

// Derives every control's state from the display and keeps none of its own, so it can be called at
// any time and as often as progress is reported.
void SpeakerFollowSheet::refresh() {
    const SpeakerFollowDisplay& display = speakerFollowDisplay(view_);
    const bool busy = display.busy();
    // Disabling the box covers all its rows, including those a rebuild adds during a run, since a
    // child of a disabled widget is disabled too.
    groupBox_->setEnabled(!busy);
    progress_->setVisible(busy);
    percent_->setVisible(busy);
    // The bar is held to 0 to 1, so 0.5 is position 50000; the label beside it shows the fraction
    // as reported.
    progress_->setValue(static_cast<int>(std::lround(std::clamp(display.progress(), 0.0, 1.0) * steps)));
    percent_->setText(QString::fromStdString(percent(display.progress())));
    message_->setText(QString::fromStdString(display.message()));
    close_->setEnabled(!busy);
    // Cancel and generate swap: exactly one of them is shown, depending on whether a run is going
    // on.
    cancel_->setVisible(busy);
    generate_->setVisible(!busy);
}

// The factory makes a new sheet each time it is called, so its members start again from the
// session's stored settings.
SheetPresenter<SpeakerFollowSheet>* presentSpeakerFollow(StudioStore& view, QWidget* parent) {
    return present(parent, speakerFollowDisplay(view), &SpeakerFollowDisplay::isPresentedChanged,
                   [&view](QWidget* window) { return new SpeakerFollowSheet(view, window); });
}

} // namespace KorvelPodcast
