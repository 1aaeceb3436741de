/*
 * Builds the production sheet, its presenters and the side column, and shows an exported file in
 * the file manager. In the sheet, input handlers alter local settings and call refresh(), which
 * rewrites the widgets from those settings, the session and the AutopilotDisplay; signals of the
 * display and the store lead there too. Starting hands the settings to StudioAutopilot, and
 * progress comes back through the display. The side column follows two displays in follow(), makes
 * its panels when first needed and then fits its width to the one shown.
 */
#include "KorvelPodcast/Autopilot/AutopilotViews.hpp"

#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Settings/SpeechModelSettings.hpp"
#include "KorvelPodcast/Store/FollowEditable.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/NameText.hpp"
#include "KorvelPodcast/Widgets/NumberText.hpp"
#include "KorvelPodcast/Widgets/SheetPresentation.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"
#include "KorvelPodcast/Autopilot/StudioAutopilot.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace KorvelPodcast {

using PodcastCore::AutopilotStageKind;
using PodcastCore::ShowPreset;

namespace AutopilotText {

std::string fixed(double value, int decimals) {
    return NumberText::shown(value, decimals).toStdString();
}

// The two hex bytes are the UTF-8 form of the middle dot; the space after them ends the escape, so
// the text that follows is not read as further hex digits.
std::string target(double lufs) {
    return " \xC2\xB7 Ziel " + fixed(lufs, 1) + " LUFS";
}

} // namespace AutopilotText

// Decides what the file manager is asked to show. A plain file without execute bits is named
// itself (item true); a missing path, a folder, a link or an executable gives the folder above it.
// So "/a/mix.wav" yields the file's URI when it exists and "/a" when it does not. A relative or
// empty path gives an empty URI, which callers take as nothing to show.
RevealTarget revealTarget(const std::string& path) {
    // Only an absolute path from the document names a place at all.
    if (path.empty() || path.front() != '/')
        return {};
    // lstat does not follow links, so a symbolic link fails the regular-file test whatever it
    // points to.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) == 0)
        return {QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString(), true};
    // Cuts the last component. For "/mix.wav" the last slash is at 0 and the result is empty,
    // hence the root put in below.
    std::string folder = path.substr(0, path.rfind('/'));
    if (folder.empty())
        folder = "/";
    return {QUrl::fromLocalFile(QString::fromStdString(folder)).toString().toStdString(), false};
}

// Asks the desktop's file manager over the session bus, and falls back to opening the folder when
// the call answers with an error.
void revealInFileManager(const std::string& path) {
    const RevealTarget target = revealTarget(path);
    if (target.uri.empty())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"),
        target.item ? QStringLiteral("ShowItems") : QStringLiteral("ShowFolders"));
    // ShowItems and ShowFolders take the same two arguments: a list of URIs and a startup id, left
    // empty here.
    call << QStringList{QString::fromStdString(target.uri)} << QString();
    // Blocks the calling thread for at most 3 seconds, without running an event loop, so no widget
    // can be deleted under the caller meanwhile.
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    // Without a file manager on the bus the folder opens the desktop's way; a folder runs nothing.
    if (answer.type() == QDBusMessage::ErrorMessage) {
        // For an item the URI names the file itself, and opening that would start its application.
        // The folder is therefore cut from the path again; for a folder target the URI already
        // fits.
        const std::string folder = target.item ? path.substr(0, path.rfind('/')) : std::string();
        QDesktopServices::openUrl(
            target.item ? QUrl::fromLocalFile(QString::fromStdString(folder.empty() ? "/" : folder))
                        : QUrl(QString::fromStdString(target.uri)));
    }
}

namespace {

// One slider row: the preset field it edits as a member pointer, the slider's two ends, and how
// the value is written. The range limits what the slider can set, not what a loaded preset may
// hold.
struct Threshold {
    const char* label;
    double ShowPreset::*field;
    double low, high;
    int decimals;
    const char* unit;
};

// buildThresholds() makes one row per entry in this order, and refresh() pairs row i with entry i.
// A new threshold needs just an entry here, as long as both keep walking the same table.
const Threshold thresholds[] = {
    {"Sync-Konfidenz", &ShowPreset::minSyncConfidence, 0.3, 0.99, 2, ""},
    {"Max. Versatz", &ShowPreset::maxSyncLagSeconds, 0.05, 5.0, 1, " s"},
    {"Gain-Spielraum", &ShowPreset::maxVoiceGainDB, 0, 18, 0, " dB"},
    {"True-Peak-Grenze", &ShowPreset::ceilingDBTP, -6.0, -0.5, 1, ""},
};
// The sliders are continuous in effect: this many steps over each range.
constexpr int sliderSteps = 10000;

// Small grey wrapping text. The colour goes into the label's own palette for every colour group,
// so it stays when the label is disabled; the error and stage-note labels start from this and
// replace the colour.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor(160, 160, 160));
    label->setPalette(p);
    label->setWordWrap(true);
    return label;
}

QLabel* headline(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The name shown for a folder path. Trailing slashes go first, so "/home/export/" gives "export";
// the root keeps its one slash and gives an empty name.
std::string lastComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    // Without a slash rfind returns npos, and npos + 1 wraps to 0: the whole string is the name.
    return trimmed.substr(trimmed.rfind('/') + 1);
}

} // namespace

// ---- the sheet ----

AutopilotSheet::AutopilotSheet(StudioStore& store, const AutopilotPanels& panels, QWidget* parent)
    : QDialog(parent), store_(store), panels_(panels) {
    setObjectName(QStringLiteral("autopilotSheet"));
    setWindowTitle(QStringLiteral("Auto-Produktion"));
    setFixedSize(760, 720);
    setPalette(StudioColors::darkPalette());
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // A bar that is permanently there keeps the content's width constant as the report comes and
    // goes, and lets buildButtons() count on its width for the footer's margin.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(true);
    QPalette dark = StudioColors::darkPalette();
    dark.setColor(QPalette::Window, QColor::fromRgbF(0.065f, 0.065f, 0.065f));
    content->setPalette(dark);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(25, 25, 25, 25);
    column->setSpacing(18);

    // The build steps create the widgets and connect them but leave their state alone. refresh()
    // touches widgets from each of these steps, so it may first run when the last one is done.
    buildTitle(column, content);
    buildPresetRow(column, content);
    // The tracks beside the stages.
    auto* columns = new QHBoxLayout;
    columns->setSpacing(26);
    columns->addWidget(buildVoices(content), 0, Qt::AlignTop);
    columns->addLayout(buildStages(content), 1);
    column->addLayout(columns);
    buildThresholds(column, content);
    buildFolderRow(column, content);
    buildRunState(column, content);
    buildButtons(outer, scroll, dark);

    // On appearance: every mono speech track, and the last run's settings when there was one.
    for (const auto& id : voices())
        selected_.insert(id);
    if (store_.session().autopilot)
        preset_ = store_.session().autopilot->preset;
    // Recorded before the first refresh(), which would otherwise take the voices for new ones and
    // choose them again.
    shownVoices_ = voices();

    // The run's state comes from the display, the tracks and the last report from the store. Both
    // lead to the same full refresh, so it does not matter which of them announces first when a
    // run ends.
    connect(&autopilotDisplay(store_), &AutopilotDisplay::changed, this, &AutopilotSheet::refresh);
    connect(&store_, &StudioStore::sessionChanged, this, &AutopilotSheet::refresh);
    followEditable(store_, this, [this] { refresh(); });
    // Nothing has been announced yet, so the first state is filled in by hand.
    refresh();
}

// The title and its badge.
void AutopilotSheet::buildTitle(QVBoxLayout* column, QWidget* content) {
    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Auto-Produktion"), content);
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    auto* badge = new QLabel(QStringLiteral("LOKAL"), content);
    QFont badgeFont = badge->font();
    badgeFont.setPixelSize(10);
    badgeFont.setWeight(QFont::DemiBold);
    badge->setFont(badgeFont);
    badge->setStyleSheet(
        QStringLiteral("padding: 7px; border-radius: 12px; background: rgba(255,255,255,15);"));
    titleRow->addWidget(badge);
    column->addLayout(titleRow);
    column->addWidget(caption(
        QStringLiteral("Mono-Sprachspuren synchronisieren, transkribieren und auf Podcast-Lautheit bringen."),
        content));
}

// The preset row and its summary.
void AutopilotSheet::buildPresetRow(QVBoxLayout* column, QWidget* content) {
    auto* presetRow = new QHBoxLayout;
    presetPicker_ = new QComboBox(content);
    presetPicker_->setObjectName(QStringLiteral("preset"));
    presetPicker_->setFixedWidth(270);
    // The item data is the channel count choosePreset() reads. The positions count as well:
    // refresh() selects index 1 for a mono preset and index 0 for others, so the order of the two
    // entries must stay.
    presetPicker_->addItem(QStringLiteral("Stereo · \u221216 LUFS"), 2);
    presetPicker_->addItem(QStringLiteral("Mono · \u221219 LUFS"), 1);
    presetPicker_->setAccessibleName(QStringLiteral("Preset"));
    // Choosing an entry, the shown one too, replaces the whole preset; a refresh does not.
    connect(presetPicker_, &QComboBox::activated, this, &AutopilotSheet::choosePreset);
    presetRow->addWidget(new QLabel(QStringLiteral("Preset"), content));
    presetRow->addWidget(presetPicker_);
    presetRow->addStretch(1);
    load_ = new QPushButton(QStringLiteral("Preset laden …"), content);
    save_ = new QPushButton(QStringLiteral("Preset sichern …"), content);
    // Push buttons in a dialog are auto-default, and a focused one would then answer Enter. It is
    // switched off on the others so that Enter stays with the start button.
    load_->setAutoDefault(false);
    save_->setAutoDefault(false);
    connect(load_, &QPushButton::clicked, this, [this] {
        QPointer<AutopilotSheet> self(this);
        auto loaded = StudioAutopilot::loadShowPreset(store_);
        // The panel ran a nested event loop, in which the sheet may have gone.
        if (!self)
            return;
        // An empty result leaves the current settings untouched. A loaded preset replaces them
        // whole, including stages, language and thresholds.
        if (loaded)
            preset_ = *loaded;
        refresh();
    });
    // A copy: the sheet may go during the save panel's nested event loop.
    connect(save_, &QPushButton::clicked, this, [this] {
        const ShowPreset preset = preset_;
        StudioAutopilot::saveShowPreset(store_, preset);
    });
    presetRow->addWidget(load_);
    presetRow->addWidget(save_);
    column->addLayout(presetRow);
    summary_ = caption(QString(), content);
    summary_->setObjectName(QStringLiteral("presetSummary"));
    column->addWidget(summary_);
}

// The speech tracks to produce and the sync reference.
QWidget* AutopilotSheet::buildVoices(QWidget* content) {
    // The tracks, the import button and the reference picker share this parent, so refresh() locks
    // them together during a run by disabling this one widget.
    voicesColumn_ = new QWidget(content);
    voicesColumn_->setFixedWidth(255);
    auto* left = new QVBoxLayout(voicesColumn_);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(10);
    auto* voicesHeader = new QHBoxLayout;
    voicesHeader->addWidget(headline(QStringLiteral("Sprachspuren"), voicesColumn_));
    voicesHeader->addStretch(1);
    import_ = new QPushButton(QStringLiteral("Importieren …"), voicesColumn_);
    import_->setAutoDefault(false);
    connect(import_, &QPushButton::clicked, this,
            [this] { StudioAutopilot::importAutopilotFiles(store_); });
    voicesHeader->addWidget(import_);
    left->addLayout(voicesHeader);
    voiceList_ = new QVBoxLayout;
    voiceList_->setSpacing(6);
    left->addLayout(voiceList_);
    noVoices_ = caption(QStringLiteral("Zuerst Mono-Dateien importieren."), voicesColumn_);
    left->addWidget(noVoices_);
    left->addWidget(new QLabel(QStringLiteral("Sync-Referenz"), voicesColumn_));
    referencePicker_ = new QComboBox(voicesColumn_);
    referencePicker_->setObjectName(QStringLiteral("syncReference"));
    // activated comes from the user's choice, not from setCurrentIndex(), so refilling the picker
    // in refresh() does not change the reference.
    connect(referencePicker_, &QComboBox::activated, this, [this](int index) {
        const QVariant id = referencePicker_->itemData(index);
        // The first entry carries no data. Its invalid variant clears the reference, and
        // trackOrder() then leaves the first chosen track in front.
        reference_ =
            id.isValid() ? Base::UUID::parse(id.toString().toStdString()) : std::optional<Base::UUID>();
        refresh();
    });
    left->addWidget(referencePicker_);
    left->addWidget(
        caption(QStringLiteral("Unklare Synchronisation wird markiert. Der Aufnahmeanfang bleibt erhalten."),
                voicesColumn_));
    left->addStretch(1);
    return voicesColumn_;
}

// The stages to run, each with its spinner and mark, and the language.
QVBoxLayout* AutopilotSheet::buildStages(QWidget* content) {
    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    right->addWidget(headline(QStringLiteral("Schritte"), content));
    for (AutopilotStageKind stage : PodcastCore::allAutopilotStages) {
        auto* row = new QHBoxLayout;
        // The title's length is passed along with its data, so the conversion does not look for a
        // terminating zero.
        auto* toggle = new QCheckBox(QString::fromUtf8(PodcastCore::title(stage).data(),
                                                       static_cast<int>(PodcastCore::title(stage).size())),
                                     content);
        toggle->setObjectName(QStringLiteral("stage-%1").arg(static_cast<int>(stage)));
        // toggled also fires on setChecked(), which is why refresh() blocks the box's signals
        // while it sets the state; without that this handler would call refresh() from inside
        // refresh().
        connect(toggle, &QCheckBox::toggled, this, [this, stage](bool on) {
            if (on)
                preset_.stages.insert(stage);
            else
                preset_.stages.erase(stage);
            refresh();
        });
        row->addWidget(toggle);
        row->addStretch(1);
        auto* spinner = new QProgressBar(content);
        // Equal ends turn the bar into a busy indicator. It shows that a stage is at work, while
        // the run's fraction is on the progress bar further down.
        spinner->setRange(0, 0);
        spinner->setFixedSize(40, 8);
        spinner->setTextVisible(false);
        auto* mark = caption(QStringLiteral("✓"), content);
        row->addWidget(spinner);
        row->addWidget(mark);
        right->addLayout(row);
        // refresh() finds the three widgets by their stage, so each stage that allAutopilotStages
        // lists needs an entry in all three maps.
        stageSwitches_[stage] = toggle;
        stageSpinners_[stage] = spinner;
        stageMarks_[stage] = mark;
    }
    right->addWidget(new QLabel(QStringLiteral("Sprache"), content));
    language_ = new QComboBox(content);
    language_->setObjectName(QStringLiteral("language"));
    // The data is the locale string kept in the preset. A loaded preset with another locale
    // matches neither entry: the picker then shows no choice, and the preset keeps its locale
    // until the user picks one.
    language_->addItem(QStringLiteral("Deutsch"), QStringLiteral("de-DE"));
    language_->addItem(QStringLiteral("Englisch"), QStringLiteral("en-US"));
    connect(language_, &QComboBox::activated, this, [this](int index) {
        preset_.locale = language_->itemData(index).toString().toStdString();
        refresh();
    });
    right->addWidget(language_);
    right->addWidget(
        caption(QStringLiteral("On-Device-Spracherkennung. Kein automatischer Cloud-Fallback."), content));
    right->addStretch(1);
    return right;
}

// The thresholds, collapsed.
void AutopilotSheet::buildThresholds(QVBoxLayout* column, QWidget* content) {
    thresholds_ = new QWidget(content);
    auto* thresholdColumn = new QVBoxLayout(thresholds_);
    thresholdColumn->setContentsMargins(0, 0, 0, 0);
    auto* disclosure = new QToolButton(thresholds_);
    disclosure->setText(QStringLiteral("Schwellenwerte"));
    disclosure->setCheckable(true);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setArrowType(Qt::RightArrow);
    disclosure->setAutoRaise(true);
    thresholdColumn->addWidget(disclosure);
    thresholdBox_ = new QWidget(thresholds_);
    auto* rows = new QVBoxLayout(thresholdBox_);
    for (const Threshold& t : thresholds) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(QString::fromUtf8(t.label), thresholdBox_);
        label->setFixedWidth(150);
        auto* slider = new QSlider(Qt::Horizontal, thresholdBox_);
        // The slider counts whole steps from 0 to 10000 whatever the threshold's unit is; the
        // range of the entry is applied when a step is read or set.
        slider->setRange(0, sliderSteps);
        auto* value = new QLabel(thresholdBox_);
        value->setFixedWidth(40);
        connect(slider, &QSlider::valueChanged, this, [this, t](int step) {
            // Maps the step onto the range: for the gain entry, 0 to 18 dB, step 5000 gives 9. The
            // product is already a double when it is divided, so no integer division loses the
            // fraction. refresh() computes the same step back from this value, so the handle stays
            // put while it is dragged.
            preset_.*t.field = t.low + (t.high - t.low) * step / sliderSteps;
            refresh();
        });
        row->addWidget(label);
        row->addWidget(slider, 1);
        row->addWidget(value);
        rows->addLayout(row);
        // The position in this list is the row's link to its table entry.
        thresholdRows_.emplace_back(slider, value);
    }
    thresholdBox_->hide();
    // Opening and closing affects just the view; the thresholds apply to the run whether the box
    // is open or not.
    connect(disclosure, &QToolButton::toggled, this, [this, disclosure](bool open) {
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        thresholdBox_->setVisible(open);
    });
    thresholdColumn->addWidget(thresholdBox_);
    column->addWidget(thresholds_);
}

// The export folder.
void AutopilotSheet::buildFolderRow(QVBoxLayout* column, QWidget* content) {
    auto* folderRow = new QHBoxLayout;
    // Shows the last component of the folder alone; the full path goes to the run through
    // exportFolder().
    folder_ = caption(QString(), content);
    folder_->setObjectName(QStringLiteral("exportFolder"));
    folderRow->addWidget(folder_, 1);
    chooseFolder_ = new QPushButton(QStringLiteral("Ordner wählen …"), content);
    chooseFolder_->setAutoDefault(false);
    connect(chooseFolder_, &QPushButton::clicked, this, &AutopilotSheet::chooseFolder);
    folderRow->addWidget(chooseFolder_);
    column->addLayout(folderRow);
}

// Progress, error, the last run's report.
void AutopilotSheet::buildRunState(QVBoxLayout* column, QWidget* content) {
    progress_ = new QProgressBar(content);
    // Thousandths of the run, as the bar takes whole numbers: a fraction of 0.375 becomes 375.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    column->addWidget(progress_);
    message_ = caption(QString(), content);
    message_->setObjectName(QStringLiteral("progressMessage"));
    column->addWidget(message_);
    error_ = caption(QString(), content);
    error_->setObjectName(QStringLiteral("error"));
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, QColor(255, 69, 58));
    error_->setPalette(red);
    column->addWidget(error_);
    // The stages the last run was asked for and could not do, and why: "abgeschlossen" alone would hide them.
    stageNotes_ = caption(QString(), content);
    stageNotes_->setObjectName(QStringLiteral("stageNotes"));
    QPalette amber = stageNotes_->palette();
    amber.setColor(QPalette::WindowText, QColor(255, 159, 10));
    stageNotes_->setPalette(amber);
    // Lets the user select a reason with the mouse and copy it.
    stageNotes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(stageNotes_);
    speechSettings_ = new QPushButton(QStringLiteral("Spracherkennung öffnen …"), content);
    speechSettings_->setObjectName(QStringLiteral("speechSettings"));
    speechSettings_->setAutoDefault(false);
    // The way leads away from the sheet: it closes (deleted later), then the settings open at their place.
    connect(speechSettings_, &QPushButton::clicked, this, [this] {
        // The store is taken out of the sheet first, since closing gives the sheet up. The button
        // is hidden during a run, because refresh() collects no notes then, so closeOrCancel()
        // closes here and does not cancel.
        StudioStore& store = store_;
        closeOrCancel();
        SpeechModelSettings::show(store);
    });
    column->addWidget(speechSettings_, 0, Qt::AlignLeft);
    // Holds the report panel above the reveal button. The panel itself is made in refresh() once
    // there is a finished run to show.
    reportSlot_ = new QWidget(content);
    reportSlot_->setObjectName(QStringLiteral("qualityReportSlot"));
    auto* reportColumn = new QVBoxLayout(reportSlot_);
    reportColumn->setContentsMargins(0, 0, 0, 0);
    reveal_ = new QPushButton(QStringLiteral("Export anzeigen"), reportSlot_);
    reveal_->setAutoDefault(false);
    connect(reveal_, &QPushButton::clicked, this, [this] {
        // Read at the click and not captured, since the session's run can have been replaced or
        // removed since the button was connected. Without a run or an exported file the click does
        // nothing.
        const auto& run = store_.session().autopilot;
        if (run && run->report.exportFile)
            revealInFileManager(*run->report.exportFile);
    });
    reportColumn->addWidget(reveal_);
    column->addWidget(reportSlot_);
    column->addStretch(1);
}

// The buttons, below the scrolled content: after a run the report makes it taller than the sheet.
void AutopilotSheet::buildButtons(QVBoxLayout* outer, QScrollArea* scroll, const QPalette& dark) {
    // Added to the outer layout and not to the scrolled column, so the two buttons stay in reach
    // at any scroll position.
    auto* footer = new QWidget(this);
    footer->setAutoFillBackground(true);
    footer->setPalette(dark);
    auto* buttons = new QHBoxLayout(footer);
    // Right edge under the content's, left of the scroll bar.
    buttons->setContentsMargins(25, 12, 25 + scroll->verticalScrollBar()->sizeHint().width(), 18);
    outer->addWidget(footer);
    close_ = new QPushButton(QStringLiteral("Schließen"), footer);
    close_->setAutoDefault(false);
    // One button with two roles: closeOrCancel() looks at the run when clicked, and refresh() sets
    // the matching label.
    connect(close_, &QPushButton::clicked, this, &AutopilotSheet::closeOrCancel);
    buttons->addWidget(close_);
    buttons->addStretch(1);
    start_ = new QPushButton(QStringLiteral("Auto-Produktion starten"), footer);
    start_->setDefault(true);
    connect(start_, &QPushButton::clicked, this, &AutopilotSheet::start);
    buttons->addWidget(start_);
}

// Mono tracks with at least one clip, in session order. rebuildVoices() and the reference picker
// repeat this test and must agree with it: if the boxes' ids differed from this list, each
// refresh() would delete and rebuild the boxes, even the one whose click is being handled.
std::vector<Base::UUID> AutopilotSheet::voices() const {
    std::vector<Base::UUID> ids;
    for (const auto& track : store_.session().tracks)
        if (track.channels == 1 && !track.clips.empty())
            ids.push_back(track.id);
    return ids;
}

// The chosen voices in session order, with the sync reference moved to the front. With A, B and C
// chosen and C as the reference the result is C, A, B. A reference that is not chosen changes
// nothing, so the first chosen track leads.
std::vector<Base::UUID> AutopilotSheet::trackOrder() const {
    std::vector<Base::UUID> ids;
    for (const auto& id : voices())
        if (selected_.count(id))
            ids.push_back(id);
    if (reference_) {
        auto at = std::find(ids.begin(), ids.end(), *reference_);
        // Rotating the span that ends just after the reference puts it first and shifts those
        // before it by one, keeping their order; a swap would not.
        if (at != ids.end())
            std::rotate(ids.begin(), at, at + 1);
    }
    return ids;
}

// The default is asked for at each call until the user has picked a folder, so it can follow the
// store.
std::string AutopilotSheet::exportFolder() const {
    return outputDirectory_ ? *outputDirectory_ : StudioAutopilot::defaultExportDirectory(store_);
}

// Starts from a fresh preset, so changed stages, thresholds and language are dropped. The chosen
// voices, the reference and the export folder live outside the preset and stay.
void AutopilotSheet::choosePreset(int index) {
    preset_ = presetPicker_->itemData(index).toInt() == 1 ? ShowPreset::mono() : ShowPreset();
    refresh();
}

namespace {
// The voices column is 255 pixels at its narrowest; the box's indicator takes the rest.
constexpr int voiceNameWidth = 220;
} // namespace

// Makes the check boxes anew, unticked; refresh() sets their state right afterwards with signals
// blocked, so the rebuild leaves the selection as it is.
void AutopilotSheet::rebuildVoices() {
    for (auto& [id, box] : voiceSwitches_)
        delete box;
    // The map still holds the deleted boxes' pointers, so it is emptied before anything looks at
    // it. Deleting a box also takes it out of the layout.
    voiceSwitches_.clear();
    const auto& tracks = store_.session().tracks;
    for (std::size_t index = 0; index < tracks.size(); ++index) {
        const auto& track = tracks[index];
        if (track.channels != 1 || track.clips.empty())
            continue;
        // A long name is elided to the column's narrowest width, whole in the tooltip.
        const QString name = NameText::track(track.name, static_cast<int>(index) + 1);
        // The number passed for the name counts the session's whole track list, skipped tracks
        // included, so a voice is called the same here and in the reference picker.
        auto* box = new QCheckBox(voicesColumn_);
        const QString shown = box->fontMetrics().elidedText(name, Qt::ElideRight, voiceNameWidth);
        box->setText(WindowParts::buttonText(shown));
        if (shown != name)
            box->setToolTip(name);
        // The handler keeps the id by value: the track reference points into the session's list,
        // which can change while the box lives.
        const Base::UUID id = track.id;
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on)
                selected_.insert(id);
            else
                selected_.erase(id);
            refresh();
        });
        voiceList_->addWidget(box);
        voiceSwitches_[id] = box;
    }
}

// Writes the whole state into the widgets and can be called at any time, any number of times.
// Check boxes and sliders signal programmatic changes too, so their signals are blocked around
// each write; otherwise writing a state would look like the user's input and call back in here.
void AutopilotSheet::refresh() {
    const AutopilotDisplay& display = autopilotDisplay(store_);
    const bool running = display.isRunning();
    // New or removed voices while idle choose every voice again.
    const std::vector<Base::UUID> now = voices();
    // During a run the old list is kept, so the difference survives and is acted on by the first
    // refresh after it. A voice imported meanwhile does not disturb the run's selection but is
    // chosen once the run is over.
    if (now != shownVoices_ && !running) {
        selected_ = {now.begin(), now.end()};
        shownVoices_ = now;
    }
    std::set<Base::UUID> listed;
    for (const auto& [id, box] : voiceSwitches_)
        listed.insert(id);
    // The boxes are rebuilt just when the set of voices differs. A click on a box changes the
    // selection and not the voices, so the box that is sending the signal is not deleted under it.
    if (listed != std::set<Base::UUID>(now.begin(), now.end()))
        rebuildVoices();
    const auto& tracks = store_.session().tracks;

    presetPicker_->blockSignals(true);
    presetPicker_->setCurrentIndex(preset_.outputChannels == 1 ? 1 : 0);
    presetPicker_->blockSignals(false);
    summary_->setText(QString::fromStdString(preset_.name + AutopilotText::target(preset_.targetLUFS)));
    // The settings are locked while a run is in progress, so the sheet goes on showing what it was
    // started with. The stage boxes are locked one by one further down.
    for (QWidget* w : std::initializer_list<QWidget*>{presetPicker_, load_, save_, voicesColumn_, language_,
                                                      thresholds_, chooseFolder_})
        w->setEnabled(!running);
    // The button sits inside voicesColumn_. While that is disabled for a run the button is
    // disabled too, whatever is set here.
    import_->setEnabled(store_.canEdit());

    for (const auto& [id, box] : voiceSwitches_) {
        box->blockSignals(true);
        box->setChecked(selected_.count(id) != 0);
        box->blockSignals(false);
    }
    noVoices_->setVisible(now.empty());
    referencePicker_->blockSignals(true);
    // Filled again each time, since the entries depend on the chosen voices and on track names.
    // The first entry has no data and stands for no explicit reference.
    referencePicker_->clear();
    referencePicker_->addItem(QStringLiteral("Erste gewählte Spur"));
    // With a reference set, the picker starts at no choice and finds its entry in the loop. If
    // that track is not chosen now, the picker stays blank and trackOrder() passes over the
    // reference; it is kept, so choosing the track again brings it back.
    int current = reference_ ? -1 : 0;
    for (std::size_t index = 0; index < tracks.size(); ++index)
        if (const auto& track = tracks[index];
            track.channels == 1 && !track.clips.empty() && selected_.count(track.id)) {
            referencePicker_->addItem(NameText::track(track.name, static_cast<int>(index) + 1),
                                      QString::fromStdString(track.id.text()));
            if (reference_ && *reference_ == track.id)
                current = referencePicker_->count() - 1;
        }
    referencePicker_->setCurrentIndex(current);
    referencePicker_->blockSignals(false);

    for (AutopilotStageKind stage : PodcastCore::allAutopilotStages) {
        QCheckBox* toggle = stageSwitches_[stage];
        toggle->blockSignals(true);
        toggle->setChecked(preset_.stages.count(stage) != 0);
        toggle->blockSignals(false);
        toggle->setEnabled(!running);
        // The spinner belongs to the stage reported last. The mark is hidden meanwhile, so a stage
        // shows one of the two even if it is already among the completed ones.
        const bool spinning = running && display.progress() && display.progress()->stage == stage;
        stageSpinners_[stage]->setVisible(spinning);
        // The notes further down may have replaced the tick by a word. It is put back here, which
        // is why this loop has to come before theirs.
        stageMarks_[stage]->setText(QStringLiteral("✓"));
        stageMarks_[stage]->setVisible(!spinning && display.completed().count(stage) != 0);
    }
    language_->blockSignals(true);
    // findData() gives -1 for a locale without an entry, which leaves the picker blank.
    language_->setCurrentIndex(language_->findData(QString::fromStdString(preset_.locale)));
    language_->blockSignals(false);

    for (std::size_t i = 0; i < thresholdRows_.size(); ++i) {
        const Threshold& t = thresholds[i];
        const double value = preset_.*t.field;
        auto [slider, label] = thresholdRows_[i];
        // Whole steps cannot hold every value. A ceiling of -1 lies at 5 / 5.5 of its range, which
        // rounds to step 9091, and that step reads back as -0.99995. With signals on, merely
        // showing a preset would write the rounded number into it.
        slider->blockSignals(true);
        // A value outside the range rests at the slider's end, while the label and the preset keep
        // it: a loaded gain of 20 dB puts the handle at 18 and still reads 20.
        const double position = std::clamp((value - t.low) / (t.high - t.low), 0.0, 1.0);
        slider->setValue(static_cast<int>(std::lround(position * sliderSteps)));
        slider->blockSignals(false);
        label->setText(QString::fromStdString(AutopilotText::fixed(value, t.decimals) + t.unit));
    }
    folder_->setText(QStringLiteral("Export: ") + QString::fromStdString(lastComponent(exportFolder())));

    progress_->setVisible(display.progress().has_value());
    message_->setVisible(display.progress().has_value());
    if (display.progress()) {
        const double reported = display.progress()->fraction;
        // A fraction that is not finite counts as full. NaN would pass through clamp, and lround
        // has no defined result for it.
        const double fraction = std::isfinite(reported) ? reported : 1.0;
        progress_->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
        message_->setText(QString::fromStdString(display.progress()->message));
    }
    error_->setVisible(display.error().has_value());
    error_->setText(display.error() ? QString::fromStdString(*display.error()) : QString());

    const PodcastCore::Session& session = store_.session();
    const auto& run = session.autopilot;
    // The session can still hold the previous run while a new one is going; its report and notes
    // are hidden until the new run has ended.
    const bool showReport = !running && run.has_value();
    const std::vector<StudioAutopilot::StageNote> notes = showReport
                                                              ? StudioAutopilot::stageNotes(session)
                                                              : std::vector<StudioAutopilot::StageNote>{};
    QStringList lines;
    bool speech = false;
    for (const auto& note : notes) {
        const std::string state = StudioAutopilot::stageState(note);
        // A note without a reason ends with a full stop after its state; otherwise the reason
        // follows a colon.
        lines << QString::fromStdString(note.reason.empty() ? state + "." : state + ": " + note.reason);
        QLabel* mark = stageMarks_[note.stage];
        // Takes the place of the tick, so that a stage which was skipped or stayed incomplete does
        // not look finished. The mark is made visible even if the stage is not in the completed
        // set.
        mark->setText(note.skipped ? QStringLiteral("übersprungen") : QStringLiteral("unvollständig"));
        mark->setVisible(true);
        // One note about the transcription stage is enough to offer the way to the speech
        // settings.
        speech = speech || note.stage == AutopilotStageKind::transcription;
    }
    stageNotes_->setText(lines.join(QLatin1Char('\n')));
    stageNotes_->setVisible(!lines.isEmpty());
    speechSettings_->setVisible(speech);
    reportSlot_->setVisible(showReport);
    if (showReport && !report_ && panels_.qualityReport) {
        // Made once per finished run and kept over later refreshes. Without a maker for the panel
        // the slot shows the reveal button alone.
        report_ = panels_.qualityReport(store_, reportSlot_);
        // Index 0 puts the report above the button. The cast holds because buildRunState() gave
        // the slot a QVBoxLayout.
        static_cast<QVBoxLayout*>(reportSlot_->layout())->insertWidget(0, report_);
    } else if (!showReport && report_) {
        // The panel goes as soon as a run starts or the session has no run any more, so the next
        // result gets a new panel. The pointer is cleared because it also tells whether a panel
        // has to be made.
        delete report_;
        report_ = nullptr;
    }
    // showReport is tested first since it implies that there is a run; without one the dereference
    // would be invalid.
    reveal_->setVisible(showReport && run->report.exportFile.has_value());

    close_->setText(running ? QStringLiteral("Abbrechen") : QStringLiteral("Schließen"));
    // The one place where the conditions for a start are gathered: idle, editable, at least one
    // voice and at least one stage. start() relies on this state and does not test them again.
    start_->setEnabled(!running && store_.canEdit() && !selected_.empty() &&
                       !preset_.stages.empty());
}

void AutopilotSheet::start() {
    // Covers calls that do not come from a click, which a disabled button would not send.
    if (!start_->isEnabled())
        return;
    // The reference is not passed by itself: trackOrder() has put it first in the list.
    StudioAutopilot::runAutopilot(store_, preset_, trackOrder(), exportFolder());
}

// During a run this asks for the cancellation and leaves the sheet open, so the user sees how it
// ends; a second call closes it once the run is over. Idle, it clears the flag that shows the
// sheet and leaves the removal to the presenter.
void AutopilotSheet::closeOrCancel() {
    AutopilotDisplay& display = autopilotDisplay(store_);
    if (display.isRunning()) {
        StudioAutopilot::cancelAutopilot(store_);
        return;
    }
    display.setIsPresented(false);
}

void AutopilotSheet::chooseFolder() {
    OpenPanel panel;
    panel.message = "Exportordner wählen";
    panel.chooseFiles = false;
    panel.chooseFolders = true;
    panel.createFolders = true;
    // The folder dialog can run a nested event loop in which the sheet is deleted, so the guard is
    // taken before the call and tested before any member is touched again.
    QPointer<AutopilotSheet> self(this);
    const std::vector<std::string> chosen = store_.prompts().open(panel);
    if (!self)
        return;
    // Nothing chosen means the dialog was dismissed: an earlier choice, or the default, stays in
    // force.
    if (!chosen.empty() && !chosen.front().empty())
        outputDirectory_ = chosen.front();
    refresh();
}

// Escape arrives here. It is ignored during a run, so a stray key neither cancels it nor hides its
// progress. Otherwise the display's flag is cleared instead of calling QDialog::reject(), which
// would hide the dialog while the flag still said it was shown.
void AutopilotSheet::reject() {
    if (autopilotDisplay(store_).isRunning())
        return;
    closeOrCancel();
}

// ---- presentation ----

AutopilotPresenters presentAutopilotSheets(StudioStore& store, const AutopilotPanels& panels, QWidget* parent) {
    AutopilotDisplay& display = autopilotDisplay(store);
    AutopilotPresenters presenters;
    // The panels are captured by value because the presenter makes a sheet later, after this
    // function's argument may be gone. The store is held by reference and has to outlive the
    // presenters.
    presenters.sheet = present(parent, display, &AutopilotDisplay::changed,
                               [&store, panels](QWidget* window) { return new AutopilotSheet(store, panels, window); });
    if (panels.reviewSheet)
        presenters.review = presentWhile(
            parent, display, &AutopilotDisplay::changed, [](const AutopilotDisplay& d) { return d.showReview(); },
            [&store, make = panels.reviewSheet, parent](QWidget* window) {
                // The dialog reports its end through finished, whichever way it was closed.
                // Without the connection the flag would stay set, and setting it again from the
                // "Review" button would be no change and open nothing.
                QDialog* review = make(store, window);
                // Escape closes the review sheet by itself: the flag follows.
                QObject::connect(review, &QDialog::finished, parent,
                                 [&store] { autopilotDisplay(store).setShowReview(false); });
                return review;
            });
    return presenters;
}

// ---- sidebar ----

AutopilotSidebar::Content AutopilotSidebar::choose(bool assistantEnabled, bool assistantVisible,
                                                   bool showTranscript) {
    // The assistant wins over the transcript while it is both enabled and visible. Enabled but
    // hidden, with the transcript switched on, gives the transcript; with neither, the inspector
    // is left.
    if (assistantEnabled && assistantVisible)
        return Content::assistant;
    return showTranscript ? Content::transcript : Content::inspector;
}

AutopilotSidebar::AutopilotSidebar(StudioStore& store, QWidget* inspector, AutopilotPanels panels,
                                   QWidget* parent)
    : QWidget(parent), store_(store), panels_(std::move(panels)), inspector_(inspector) {
    setObjectName(QStringLiteral("autopilotSidebar"));
    setMinimumWidth(narrowest);
    setMaximumWidth(widest);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(14, 12, 14, 0);
    transcriptButton_ = new QPushButton(QStringLiteral("Transkript"), this);
    reviewButton_ = new QPushButton(QStringLiteral("Review"), this);
    assistantButton_ = new QPushButton(QStringLiteral("Assistent"), this);
    for (QPushButton* button : {transcriptButton_, reviewButton_, assistantButton_}) {
        QFont small = button->font();
        small.setPixelSize(11);
        button->setFont(small);
        // The buttons take no focus, so a click on one leaves the keyboard where it was.
        button->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    // The review sheet comes with the delivery review; until then "Review" has nothing to open.
    reviewButton_->setEnabled(panels_.reviewSheet != nullptr);
    if (!panels_.reviewSheet)
        reviewButton_->setToolTip(panels_.reviewUnavailable);
    connect(transcriptButton_, &QPushButton::clicked, this, [this] {
        // Works on the display's flag and not on the panels; follow() then makes and shows what
        // the flag asks for.
        AutopilotDisplay& d = autopilotDisplay(store_);
        // The transcript takes the assistant's place.
        if (KorvelPodcast::assistant(store_).isVisible()) {
            KorvelPodcast::assistant(store_).setVisible(false);
            // Set and not toggled: the flag may already be on behind the assistant, and toggling
            // would then bring up the inspector instead of the transcript.
            d.setShowTranscript(true);
        } else {
            d.setShowTranscript(!d.showTranscript());
        }
    });
    connect(assistantButton_, &QPushButton::clicked, this, [this] {
        AssistantDisplay& a = KorvelPodcast::assistant(store_);
        if (a.enabled())
            a.setVisible(!a.isVisible());
    });
    connect(reviewButton_, &QPushButton::clicked, this,
            [this] { autopilotDisplay(store_).setShowReview(true); });

    auto* area = new QWidget(this);
    area_ = new QVBoxLayout(area);
    area_->setContentsMargins(0, 0, 0, 0);
    // The inspector is made by the caller and from here on belongs to the area's widget tree.
    // Giving it a new parent hides it; follow() shows it again if it is the chosen content.
    inspector_->setParent(area);
    area_->addWidget(inspector_);
    column->addWidget(area, 1);

    // What is shown depends on the transcript flag here and on the assistant's state there, so
    // both displays lead to follow().
    connect(&autopilotDisplay(store_), &AutopilotDisplay::changed, this, &AutopilotSidebar::follow);
    connect(&KorvelPodcast::assistant(store_), &AssistantDisplay::changed, this, &AutopilotSidebar::follow);
    follow();
    WindowParts::clicksKeepTheKeyboard(this);
}

// Brings the column in line with the two displays: chooses the content, makes its panel if needed,
// swaps visibility, settles the keyboard and then the width. The order matters, as focus must be
// noted before hiding and the width is measured on the panel that is visible.
void AutopilotSidebar::follow() {
    const AssistantDisplay& assistant = KorvelPodcast::assistant(store_);
    assistantButton_->setVisible(assistant.enabled());
    // A visible assistant without a panel maker counts as hidden, so the creation below has a
    // maker to call whenever the assistant is chosen.
    content_ = choose(assistant.enabled(), assistant.isVisible() && panels_.assistantPanel != nullptr,
                      autopilotDisplay(store_).showTranscript());
    if (content_ == Content::assistant && assistant_ == nullptr) {
        assistant_ = panels_.assistantPanel(store_, area_->parentWidget());
        assistant_->setObjectName(QStringLiteral("assistantSlot"));
        // Hidden until the visibility is set for all panels together, so that two of them do not
        // share the area for a moment.
        assistant_->hide();
        area_->addWidget(assistant_);
    }
    // Made when first shown, like the assistant's: the studio window opens with the inspector.
    if (content_ == Content::transcript && transcript_ == nullptr) {
        // The panel itself once it is handed in, else a placeholder.
        if (panels_.transcriptPanel) {
            transcript_ = panels_.transcriptPanel(store_, area_->parentWidget());
        } else {
            // Kept in the same member as a real panel, so showing, hiding and focus below need no
            // separate case for it.
            auto* placeholder = new QLabel(panels_.transcriptUnavailable, area_->parentWidget());
            placeholder->setWordWrap(true);
            placeholder->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            placeholder->setMargin(14);
            transcript_ = placeholder;
        }
        transcript_->setObjectName(QStringLiteral("transcriptSlot"));
        transcript_->hide();
        area_->addWidget(transcript_);
    }
    // Noted before anything is hidden, because hiding a focused widget makes Qt move the focus on.
    // The guarded pointer turns null if the widget is deleted meanwhile.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    // False on the first call, when nothing was shown before: setting up the column does not take
    // the keyboard.
    const bool swapped = shownContent_ && *shownContent_ != content_;
    shownContent_ = content_;
    inspector_->setVisible(content_ == Content::inspector);
    if (transcript_)
        transcript_->setVisible(content_ == Content::transcript);
    if (assistant_)
        assistant_->setVisible(content_ == Content::assistant);
    // The panel swapped in takes the keys (the assistant's takes them itself when it shows); else the
    // hidden panel's field would leave them nowhere.
    if (swapped && isVisible() && content_ != Content::assistant) {
        QWidget* panel = content_ == Content::transcript ? transcript_ : inspector_;
        // If the new panel does not take the keys, the focus is cleared just when the widget that
        // had it was hidden by the swap and the focus has landed elsewhere in this window. A field
        // that is still visible keeps the keyboard.
        const bool taken = panel != nullptr && panelTakesKeys(panel);
        // Hiding the field moved the keys on to whatever came next (the timeline, perhaps): nowhere instead.
        if (!taken && focus && !focus->isVisible())
            if (QWidget* now = QApplication::focusWidget(); now != nullptr && now->window() == window())
                now->clearFocus();
    }
    // A panel's content reports its new needs by a layout request to itself, not to the column.
    for (QScrollArea* area : findChildren<QScrollArea*>())
        if (area->widget() != nullptr)
            area->widget()->installEventFilter(this);
    // After the swap, since neededWidth() leaves hidden panels out of its measure.
    fitContent();
}

namespace {

// The scroll areas that carry a panel, not the lists inside one.
bool outermost(const QScrollArea* area, const QWidget* column) {
    // Walks up from the area to the column. A list's scroll area within a scrolled panel meets the
    // panel's on the way and is left out; the panel's own area meets none.
    for (const QWidget* up = area->parentWidget(); up != nullptr && up != column; up = up->parentWidget())
        if (qobject_cast<const QScrollArea*>(up) != nullptr)
            return false;
    return true;
}

} // namespace

int AutopilotSidebar::neededWidth() const {
    // The column's own buttons, then the shown panel's content.
    int needed = std::max(narrowest, layout()->minimumSize().width());
    for (QScrollArea* area : findChildren<QScrollArea*>()) {
        // Visibility is asked relative to the column, so the answer is already right while the
        // window itself has not been shown.
        QWidget* content = area->widget();
        if (content == nullptr || !area->isVisibleTo(this) || !outermost(area, this))
            continue;
        // The bar's width is added whether it is showing or not, so the column does not jump when
        // the content grows long enough to scroll.
        const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
        // What lies between the column's edge and the content: the margins beside the area and its
        // frame on both sides. With a column of 300, an area of 290 and a frame of 1 that is 12;
        // content of 280 and a bar of 14 then need 306.
        const int around = width() - area->width() + 2 * area->frameWidth();
        needed = std::max(needed, content->minimumSizeHint().width() + bar + around);
    }
    // Capped so that the minimum width does not pass the maximum set in the constructor; wider
    // content has to do with that.
    return std::min(needed, widest);
}

// Watches the contents of the scroll areas, on which follow() installs this filter. Installing it
// again on the same object does not make it run twice.
bool AutopilotSidebar::eventFilter(QObject* watched, QEvent* event) {
    // Queued, so the measuring happens after the content has dealt with the request itself and its
    // size hints are up to date.
    if (event->type() == QEvent::LayoutRequest && qobject_cast<QWidget*>(watched) != nullptr)
        QMetaObject::invokeMethod(this, &AutopilotSidebar::fitContent, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// Grows the column (through its minimum, which the splitter keeps) until the shown panel fits; the user's
// wider choice stays.
void AutopilotSidebar::fitContent() {
    // The minimum also goes down again when a narrower panel is shown. It is set just on a
    // difference, since a new minimum causes layout work that can lead back here; an unchanged
    // result ends that round.
    const int needed = neededWidth();
    if (minimumWidth() != needed)
        setMinimumWidth(needed);
}

} // namespace KorvelPodcast
