/*
 * Builds the settings window: a fixed-size view with five tabs, and a controller that creates it
 * on demand and lets it go when it is closed. The controls call StudioSettings or the store, and
 * the change signals of the store and of its display queue a refresh that brings the view in line
 * with them. That refresh discards and rebuilds the audio page, but only if the text audioState()
 * makes of the underlying values differs from the last one. The workflow and system pages are
 * built once, in the constructor. While refresh runs, refreshing_ keeps its own tab switch from
 * being taken for the user's.
 */
#include "KorvelPodcast/Settings/StudioSettingsWindow.hpp"

#include "AudioCore/AudioCore.h"
#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/Engine/NativeAudio.hpp"
#include "KorvelPodcast/Engine/RenderState.hpp"
#include "KorvelPodcast/Settings/SettingsLabels.hpp"
#include "KorvelPodcast/Settings/ShortcutSettings.hpp"
#include "KorvelPodcast/Settings/SpeechModelSettings.hpp"
#include "KorvelPodcast/Settings/StudioSettings.hpp"
#include "KorvelPodcast/Store/ShortcutHints.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/NumberText.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSysInfo>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

#include <string>
#include <type_traits>

namespace KorvelPodcast {

using PodcastCore::AudioHardwareSnapshot;
namespace Settings = StudioSettings;

namespace {

using SettingsLabels::caption;
using SettingsLabels::caption2;
using SettingsLabels::divider;
using SettingsLabels::headline;
using SettingsLabels::label;
using SettingsLabels::secondary;

QString qtext(const std::string& s) {
    return QString::fromStdString(s);
}

// A page: a leading stack with its spacing and padding in a scroll view.
QWidget* page(QWidget* content, int spacing, int padding) {
    // The content must already have a QVBoxLayout; the cast gives null for any other layout, and
    // the next line uses it unchecked.
    auto* layout = qobject_cast<QVBoxLayout*>(content->layout());
    layout->setSpacing(spacing);
    layout->setContentsMargins(padding, padding, padding, padding);
    auto* scroll = new QScrollArea;
    // Lets the content take the width of the view, so that word-wrapped captions break there
    // instead of being laid out at their own preferred width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the text width constant while the content grows or shrinks,
    // as the audio page does on a rebuild.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    return scroll;
}

// No snapshot, no latency for this direction and a latency without a total all give the same text,
// so that a missing figure never reads as 0 ms.
QString latencyText(const std::optional<AudioHardwareSnapshot>& snapshot, bool input) {
    if (!snapshot)
        return QStringLiteral("Nicht vollständig gemeldet");
    const auto& latency = input ? snapshot->inputLatency : snapshot->outputLatency;
    if (!latency || !latency->milliseconds())
        return QStringLiteral("Nicht vollständig gemeldet");
    return qtext(Settings::milliseconds(*latency->milliseconds()));
}

// The number behind latencyText, empty in exactly the cases where that shows its substitute text.
// The sum of both directions is built from it.
std::optional<double> latencyValue(const std::optional<AudioHardwareSnapshot>& snapshot, bool input) {
    if (!snapshot)
        return std::nullopt;
    const auto& latency = input ? snapshot->inputLatency : snapshot->outputLatency;
    return latency ? latency->milliseconds() : std::nullopt;
}

// The row has no parent of its own, so the caller has to add it to a layout; its labels belong to
// `parent`. The stretch pushes the value to the right edge.
QHBoxLayout* valueRow(const QString& name, const QString& value, QWidget* parent) {
    auto* row = new QHBoxLayout;
    QLabel* title = label(name, parent, -2);
    title->setWordWrap(false);
    row->addWidget(title);
    row->addStretch(1);
    QLabel* shown = label(value, parent, -2);
    shown->setWordWrap(false);
    row->addWidget(shown);
    return row;
}

} // namespace

// ---- view ----

StudioSettingsView::StudioSettingsView(StudioStore& store,
                                       const std::function<QWidget*(StudioStore&)>& aiPage, QWidget* parent)
    : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("studioSettingsView"));
    setFixedSize(width, height);
    // A child widget does not paint its window colour by itself; without this the dark background
    // set below would not show.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgbF(0.055f, 0.055f, 0.055f));
    setPalette(p);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("settingsTabs"));
    // Starts with an empty layout. page() needs it for spacing and margins, and refresh() later
    // puts the built audio page into it.
    audio_ = new QWidget;
    new QVBoxLayout(audio_);
    // The tab index is cast to StudioSettingsTab and back, so the pages have to be added in the
    // order of its values.
    tabs_->addTab(page(audio_, 13, 14), QStringLiteral("Audio-Engine"));
    tabs_->addTab(workflowPage(), QStringLiteral("Workflow"));
    tabs_->addTab(systemPage(), QStringLiteral("System"));
    // The page is supplied from outside and wrapped here directly, not by page(), so it may use
    // any layout and keeps its own margins.
    if (aiPage) {
        QWidget* ai = aiPage(store);
        auto* aiScroll = new QScrollArea;
        aiScroll->setObjectName(QStringLiteral("aiPage"));
        aiScroll->setWidgetResizable(true);
        aiScroll->setFrameShape(QFrame::NoFrame);
        aiScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        aiScroll->setFocusPolicy(Qt::NoFocus);
        aiScroll->setWidget(ai);
        tabs_->addTab(aiScroll, QStringLiteral("KI && Integrationen"));
    } else {
        // An empty, disabled page holds index 3. Without it the shortcuts would move from index 4
        // to 3 and the index would no longer match the tab value.
        tabs_->addTab(new QWidget, QStringLiteral("KI && Integrationen"));
        tabs_->setTabEnabled(3, false);
    }
    shortcuts_ = new ShortcutSettingsView(store);
    auto* shortcutScroll = new QScrollArea;
    shortcutScroll->setWidgetResizable(true);
    shortcutScroll->setFrameShape(QFrame::NoFrame);
    shortcutScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    shortcutScroll->setFocusPolicy(Qt::NoFocus);
    shortcutScroll->setWidget(shortcuts_);
    tabs_->addTab(shortcutScroll, QStringLiteral("Shortcuts"));
    // Connected only after the pages are added: QTabWidget reports the first added page as a
    // change, which would overwrite the tab showSettings has already chosen.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // The signal also comes when refresh() sets the index; written back, it would pass for a
        // choice of the user.
        if (!store_ || refreshing_)
            return;
        studioSettings(*store_).setTab(static_cast<StudioSettingsTab>(index));
    });
    column->addWidget(tabs_, 1);

    error_ = label({}, this, -2, "#ff9500");
    error_->setObjectName(QStringLiteral("settingsError"));
    // Lets the user select a driver's error text and copy it.
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(error_);
    message_ = label({}, this, -2, secondary);
    message_->setObjectName(QStringLiteral("settingsMessage"));
    column->addWidget(message_);

    auto* bar = new QHBoxLayout;
    spinner_ = label(QStringLiteral("⟳"), this);
    bar->addWidget(spinner_);
    // Two button groups share this bar, and refresh() shows the one that belongs to the current
    // page. Both have the same stretch, so the bar stays filled either way.
    audioButtons_ = new QWidget(this);
    auto* audioBar = new QHBoxLayout(audioButtons_);
    audioBar->setContentsMargins(0, 0, 0, 0);
    reload_ = new QPushButton(QStringLiteral("Werte aktualisieren"), audioButtons_);
    connect(reload_, &QPushButton::clicked, this, [this] {
        if (!store_)
            return;
        // The device list is renewed first, so that an interface plugged in since then can appear
        // in the pickers; the driver values are read after that.
        store_->refreshDevices();
        Settings::reloadAudioSettings(*store_, true);
    });
    audioBar->addWidget(reload_);
    auto* setup = new QPushButton(QStringLiteral("Audio-MIDI-Setup öffnen"), audioButtons_);
    connect(setup, &QPushButton::clicked, this, [this] {
        if (store_)
            Settings::openAudioMIDISetup(*store_);
    });
    audioBar->addWidget(setup);
    audioBar->addStretch(1);
    apply_ = new QPushButton(QStringLiteral("Ü&bernehmen · Transport stoppt"), audioButtons_);
    apply_->setObjectName(QStringLiteral("applyAudio"));
    connect(apply_, &QPushButton::clicked, this, [this] {
        if (store_)
            Settings::applyAudioSettings(*store_);
    });
    audioBar->addWidget(apply_);
    bar->addWidget(audioButtons_, 1);
    otherButtons_ = new QWidget(this);
    auto* otherBar = new QHBoxLayout(otherButtons_);
    otherBar->setContentsMargins(0, 0, 0, 0);
    otherBar->addStretch(1);
    QLabel* saved = caption(QStringLiteral("Änderungen werden sofort gespeichert."), otherButtons_);
    saved->setWordWrap(false);
    otherBar->addWidget(saved);
    bar->addWidget(otherButtons_, 1);
    column->addLayout(bar);

    // Puts the refresh off to the next turn of the event loop. By then the announced change has
    // been made, and the picker whose signal started it has returned before the page holding it is
    // replaced.
    auto schedule = [self = QPointer<StudioSettingsView>(this)] {
        // The view is the timer's context, so a pending refresh is dropped when the window is
        // closed first.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->refresh();
        });
    };
    connect(&studioSettings(store), &StudioSettingsDisplay::changed, this, schedule);
    connect(&store, &StudioStore::aboutToChange, this, schedule);
    // The first fill runs directly, so the window never appears with an empty audio page.
    refresh();
}

void StudioSettingsView::refresh() {
    if (!store_)
        return;
    // Set before the tab index is touched. Both ways out below have to clear it, or later tab
    // changes by the user would be ignored.
    refreshing_ = true;
    const StudioStore& s = *store_;
    const StudioSettingsDisplay& d = studioSettings(*store_);
    tabs_->setCurrentIndex(int(d.tab()));
    error_->setVisible(d.error().has_value());
    error_->setText(d.error() ? qtext(*d.error()) : QString());
    message_->setVisible(!d.message().empty());
    message_->setText(qtext(d.message()));
    spinner_->setVisible(d.loading() || d.applying());
    const bool onAudio = d.tab() == StudioSettingsTab::audio;
    audioButtons_->setVisible(onAudio);
    otherButtons_->setVisible(!onAudio);
    reload_->setEnabled(!d.applying() && !s.isRecording());
    // An apply needs an output, and changeList refuses one without it, so the button stays off
    // until the output's values have been read.
    apply_->setEnabled(store_->canEdit() && !d.loading() && !d.applying() &&
                       d.output().has_value());

    // The audio page follows the display as a whole, but only when what it shows changed (the store
    // announces every playhead step); the old content goes later, since one of its pickers may be what
    // changed it.
    const std::string shown = audioState();
    if (shown == audioShown_) {
        refreshing_ = false;
        return;
    }
    audioShown_ = shown;
    QLayout* layout = audio_->layout();
    // Keyboard users keep their place: the control with the focus is found again by its name.
    QString focused;
    // Asked before the old page is hidden, because hiding a widget takes the focus away from it.
    if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && audio_->isAncestorOf(focus))
        focused = focus->objectName();
    // takeAt() hands over the layout item but not its widget, so the two are released separately.
    // The widget is hidden at once, since deleteLater() leaves it in place until control returns
    // to the event loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    QWidget* rebuilt = audioPage();
    layout->addWidget(rebuilt);
    // The object names must therefore stay the same from one build to the next. A control the new
    // page does not have, such as a rate picker while no driver values are there, does not get the
    // focus back.
    if (!focused.isEmpty())
        if (auto* again = rebuilt->findChild<QWidget*>(focused))
            again->setFocus();
    refreshing_ = false;
}

// Turns the state behind the audio page into one text for comparison. A value added to audioPage()
// has to be added here as well, or its change alone would not lead to a rebuild. A device with id
// 3, one input and no output gives "3|Mikrofon|1|0|".
std::string StudioSettingsView::audioState() const {
    const StudioStore& s = *store_;
    const StudioSettingsDisplay& d = studioSettings(*store_);
    std::string state;
    // Decides at compile time between appending text and converting a number. The closing bar
    // keeps neighbours apart: 1 and 23 would otherwise look the same as 12 and 3.
    auto add = [&state](const auto& value) {
        if constexpr (std::is_convertible_v<decltype(value), std::string>)
            state += value;
        else
            state += std::to_string(value);
        state += '|';
    };
    for (const auto& device : s.audioDevices().devices()) {
        add(device.id);
        add(device.name);
        add(device.inputs);
        add(device.outputs);
    }
    // The loop goes over the addresses of the two optionals, so that the comparison with
    // &d.input() further down can tell which direction's latency is meant.
    for (const auto* snapshot : {&d.input(), &d.output()}) {
        add(snapshot->has_value());
        if (*snapshot) {
            const AudioHardwareSnapshot& h = **snapshot;
            add(h.id);
            add(h.name);
            add(h.sampleRate);
            add(h.bufferFrames);
            add(h.rateSettable);
            add(h.bufferSettable);
            add(h.rateChoices().size());
            add(h.bufferChoices().size());
            add(latencyText(*snapshot, snapshot == &d.input()).toStdString());
        }
    }
    add(d.inputDevice());
    add(d.outputDevice());
    add(d.inputRate());
    add(d.outputRate());
    add(d.inputBuffer());
    add(d.outputBuffer());
    add(d.loading());
    add(d.applying());
    // A finished readout sets a new time, so the page is rebuilt after it even if the driver
    // reports the same values; -1 stands for no readout yet.
    add(d.readAt() ? d.readAt()->secondsSinceReference : -1.0);
    // Recording disables the device blocks, and playing decides whether the plug-in latency is
    // shown, so both belong to the state.
    add(s.isRecording());
    add(s.isPlaying());
    return state;
}

// Builds the whole page anew from the store and the display, and returns it without a parent;
// refresh() takes it into the layout.
QWidget* StudioSettingsView::audioPage() {
    const StudioStore& s = *store_;
    const StudioSettingsDisplay& d = studioSettings(*store_);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(13);
    column->addWidget(headline(QStringLiteral("Audiosystem · native Audio-Engine"), content));

    // Builds the block for one direction. Without a snapshot it ends after the device picker and a
    // caption, since there are no driver values to offer choices from.
    auto device = [&](bool input) {
        auto* block = new QWidget(content);
        // Disabling the block disables every picker inside it, so an apply or a recording cannot
        // have its device or requests changed underneath it.
        block->setEnabled(!d.applying() && !s.isRecording());
        auto* b = new QVBoxLayout(block);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(7);
        auto* pickerRow = new QHBoxLayout;
        pickerRow->addWidget(label(input ? QStringLiteral("Eingang") : QStringLiteral("Ausgang"), block));
        auto* picker = new QComboBox(block);
        picker->setObjectName(input ? QStringLiteral("inputPicker") : QStringLiteral("outputPicker"));
        picker->addItem(QStringLiteral("Systemstandard"), 0u);
        // An input needs one channel but an output two, so a mono output is not offered. The item
        // data carries the id, with 0 for the system default.
        for (const auto& dev : s.audioDevices().devices())
            if (input ? dev.inputs >= 1 : dev.outputs >= 2)
                picker->addItem(qtext(dev.name), dev.id);
        const std::uint32_t chosen = input ? d.inputDevice() : d.outputDevice();
        // findData() returns -1 for a device that is no longer listed; max turns that into entry
        // 0.
        picker->setCurrentIndex(std::max(picker->findData(chosen), 0));
        // `activated` comes only from the user's choice, unlike a change of the current index, so
        // filling the picker above starts no readout.
        connect(picker, &QComboBox::activated, this, [this, picker, input](int index) {
            if (store_)
                Settings::chooseDevice(*store_, picker->itemData(index).toUInt(), input);
        });
        pickerRow->addWidget(picker, 1);
        b->addLayout(pickerRow);
        const auto& snapshot = input ? d.input() : d.output();
        if (!snapshot) {
            b->addWidget(caption(d.loading() ? QStringLiteral("Treiberwerte werden gelesen …")
                                           : QStringLiteral("Keine Treiberwerte verfügbar."),
                                 block));
            return block;
        }
        b->addWidget(caption(qtext(Settings::readoutLine(*snapshot)), block));
        auto* choices = new QHBoxLayout;
        choices->setSpacing(16);
        QLabel* rateLabel = label(QStringLiteral("&Samplerate"), block, -1);
        rateLabel->setTextFormat(Qt::AutoText);
        choices->addWidget(rateLabel);
        auto* rate = new QComboBox(block);
        rateLabel->setBuddy(rate);
        rate->setObjectName(input ? QStringLiteral("inputRate") : QStringLiteral("outputRate"));
        rate->addItem(QStringLiteral("Beibehalten"), 0.0);
        for (double r : snapshot->rateChoices())
            rate->addItem(qtext(Settings::rateOption(r)), r);
        // A request that is not among the driver's choices falls back to entry 0, "Beibehalten",
        // in the same way.
        rate->setCurrentIndex(std::max(rate->findData(input ? d.inputRate() : d.outputRate()), 0));
        rate->setEnabled(snapshot->rateSettable);
        // Only notes the request in the display; the hardware is not touched before "Übernehmen".
        connect(rate, &QComboBox::activated, this, [this, rate, input](int index) {
            if (store_)
                Settings::requestHardwareRate(*store_, rate->itemData(index).toDouble(), input);
        });
        choices->addWidget(rate);
        choices->addWidget(label(QStringLiteral("H/W-Puffer"), block, -1));
        auto* buffer = new QComboBox(block);
        buffer->setObjectName(input ? QStringLiteral("inputBuffer") : QStringLiteral("outputBuffer"));
        // The entries, the lookup and the handler all use qlonglong, so findData() compares values
        // of the same type.
        buffer->addItem(QStringLiteral("Beibehalten"), qlonglong(0));
        for (std::int64_t frames : snapshot->bufferChoices())
            buffer->addItem(QStringLiteral("%1 Samples").arg(frames), qlonglong(frames));
        buffer->setCurrentIndex(
            std::max(buffer->findData(qlonglong(input ? d.inputBuffer() : d.outputBuffer())), 0));
        buffer->setEnabled(snapshot->bufferSettable);
        connect(buffer, &QComboBox::activated, this, [this, buffer, input](int index) {
            if (store_)
                Settings::requestHardwareBuffer(*store_, buffer->itemData(index).toLongLong(), input);
        });
        choices->addWidget(buffer);
        choices->addStretch(1);
        b->addLayout(choices);
        // One locked value is enough for the note; the other picker can still be used.
        if (!snapshot->rateSettable || !snapshot->bufferSettable)
            b->addWidget(caption2(QStringLiteral("Gesperrte Werte werden vom Treiber verwaltet."), block));
        return block;
    };
    column->addWidget(device(true));
    column->addWidget(divider(content));
    column->addWidget(device(false));
    // The same comparison of ids makes requestHardwareRate and requestHardwareBuffer set both
    // sides, which is what this note tells the user.
    if (d.input() && d.output() && d.input()->id == d.output()->id)
        column->addWidget(
            caption2(QStringLiteral("Ein- und Ausgang gehören zum selben Interface: Samplerate und "
                                    "Puffer werden gemeinsam eingestellt."),
                     content));
    column->addWidget(divider(content));

    auto* latency = new QVBoxLayout;
    latency->setSpacing(5);
    latency->addLayout(
        valueRow(QStringLiteral("Gemeldete Eingangslatenz"), latencyText(d.input(), true), content));
    latency->addLayout(
        valueRow(QStringLiteral("Gemeldete Ausgangslatenz"), latencyText(d.output(), false), content));
    const auto in = latencyValue(d.input(), true);
    const auto out = latencyValue(d.output(), false);
    // With one direction unknown the row is left out, since a sum of one part would look like the
    // total. 5.25 ms and 6.75 ms give 12 ms.
    if (in && out)
        latency->addLayout(valueRow(QStringLiteral("Rechnerische I/O-Summe"),
                                    qtext(Settings::milliseconds(*in + *out)), content));
    QString plugins = QStringLiteral("Wird beim Wiedergabestart ermittelt");
    // Without playback the row says the figure is still to be determined; playing without a render
    // state it shows 0 samples.
    if (s.isPlaying()) {
        RenderState* state = store_->player().state();
        plugins =
            qtext(Settings::pluginLatency(state != nullptr ? ZBRendererTotalLatency(state->handle()) : 0));
    }
    latency->addLayout(valueRow(QStringLiteral("Plug-in-Latenzausgleich"), plugins, content));
    latency->addWidget(
        caption2(QStringLiteral("Puffer + Geräte-Latenz + Safety Offset + maximal gemeldete "
                                "Stream-Latenz. Keine Loopback-Messung; zusätzliche Engine-/Plug-in-"
                                "Latenz ist nicht enthalten. Fehlende Angaben werden nicht als null "
                                "ausgegeben."),
                 content));
    column->addLayout(latency);
    // The time is cut to whole seconds and shown in the computer's local time zone.
    if (const auto& readAt = d.readAt())
        column->addWidget(caption2(
            QStringLiteral("Treiberwerte gelesen: ") +
                NumberText::timeOfDay(QDateTime::fromSecsSinceEpoch(qint64(readAt->unixSeconds())).time()),
            content));
    column->addWidget(
        caption(QStringLiteral("Projekt: 48 kHz. Gerätesamplerate und Exportformat sind unabhängig. "
                               "Änderungen betreffen das Interface auch in anderen Apps. Ein kleinerer "
                               "Puffer verkürzt den I/O-Weg und erhöht die benötigte Rechenleistung."),
                content));
    column->addWidget(
        caption(QStringLiteral("Mithören: extern am Interface. Die App verbindet Eingänge nicht mit dem "
                               "Lautsprecherausgang. Plug-in-Latenzausgleich bleibt für Wiedergabe und "
                               "Export aktiv."),
                content));
    column->addStretch(1);
    return content;
}

QWidget* StudioSettingsView::workflowPage() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* follows = new QCheckBox(QStringLiteral("Einfügemarke folgt Wiedergabe"), content);
    follows->setObjectName(QStringLiteral("insertionFollows"));
    // Set before the connection below, because setChecked() also emits `toggled` and would write
    // the value just read back to the store.
    follows->setChecked(store_->workflow().insertionFollowsPlayback);
    connect(follows, &QCheckBox::toggled, this, [this](bool on) {
        if (!store_)
            return;
        // Takes a fresh copy, changes one field and hands back the whole, so that preferences set
        // elsewhere since the page was built are kept.
        PodcastCore::WorkflowPreferences w = store_->workflow();
        w.insertionFollowsPlayback = on;
        store_->setWorkflow(w);
    });
    column->addWidget(follows);
    QLabel* followsHint = caption(QString(), content);
    followsHint->setObjectName(QStringLiteral("insertionFollowsHint"));
    // The keys are the ones the user's shortcut set gives the switch, read again when the set changes; a screen
    // reader hears the hint as the switch's description.
    const auto hint = [this, follows, followsHint] {
        if (!store_)
            return;
        followsHint->setText(
            QStringLiteral(
                "Ein: Nach Stopp bleibt die Einfügemarke an der erreichten Position; eine Bereichsauswahl wird "
                "aufgehoben. Aus: Nächster Start wieder ab der bisherigen Startposition, Bereichsauswahl "
                "bleibt bestehen. ") +
            QString::fromStdString(store_->shortcutHints().keysInWords.at(
                PodcastCore::ShortcutCommand::toggleInsertionFollowsPlayback)) +
            QLatin1Char('.'));
        follows->setAccessibleDescription(followsHint->text());
    };
    // The signal reports only later changes, so the first text is set by hand. With the label as
    // context, the connection ends when the label goes.
    hint();
    connect(store_, &StudioStore::shortcutsChanged, followsHint, hint);
    column->addWidget(followsHint);
    auto* scrollRow = new QHBoxLayout;
    scrollRow->addWidget(label(QStringLiteral("Timeline-Scrollen"), content));
    auto* scroll = new QComboBox(content);
    scroll->setObjectName(QStringLiteral("scrollMode"));
    // The handler below uses the picker's position as an index into this same array, so no entry
    // may be left out or inserted. The preselection also needs each mode's number to equal its
    // position.
    for (auto mode : PodcastCore::allTimelineScrollModes)
        scroll->addItem(QString::fromUtf8(PodcastCore::title(mode).data()), int(mode));
    scroll->setCurrentIndex(int(store_->workflow().scrollMode));
    connect(scroll, &QComboBox::activated, this, [this](int index) {
        if (!store_)
            return;
        PodcastCore::WorkflowPreferences w = store_->workflow();
        w.scrollMode = PodcastCore::allTimelineScrollModes[std::size_t(index)];
        store_->setWorkflow(w);
    });
    scrollRow->addWidget(scroll);
    scrollRow->addStretch(1);
    column->addLayout(scrollRow);
    column->addWidget(
        caption(QStringLiteral(
                    "Manuelles Scrollen pausiert die automatische Folge bis zum nächsten Transportstart. "
                    "„Abspielposition zeigen“ nimmt die Folge wieder auf. Diese Einstellung ist unabhängig "
                    "von der Einfügemarke und der Textfolge im Transkript."),
                content));
    // The assistant's switch takes this place once the assistant exists.
    auto* assistant = new QWidget(content);
    assistant->setObjectName(QStringLiteral("assistantSettingPlace"));
    column->addWidget(assistant);
    column->addStretch(1);
    return page(content, 16, 20);
}

QWidget* StudioSettingsView::systemPage() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addWidget(headline(QSysInfo::prettyProductName(), content));
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // Pages times page size, each widened before the multiplication so the product does not
    // overflow where long has 32 bits: 4,194,304 pages of 4096 bytes are 2^34 bytes, shown as 16
    // GB.
    const unsigned long long memory = static_cast<unsigned long long>(sysconf(_SC_PHYS_PAGES)) *
                                      static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    column->addWidget(label(qtext(Settings::systemLine(processors, memory)), content, 0, secondary));
    column->addWidget(divider(content));
    column->addWidget(new SpeechModelSection(*store_, content));
    column->addWidget(divider(content));
    auto* fpsRow = new QHBoxLayout;
    fpsRow->addWidget(label(QStringLiteral("Anzeige und Meter"), content));
    auto* fps = new QComboBox(content);
    fps->setObjectName(QStringLiteral("displayFPS"));
    fps->addItem(QStringLiteral("30 Bilder/s · weniger UI-Last"), 30);
    fps->addItem(QStringLiteral("60 Bilder/s · flüssigere Anzeige"), 60);
    // Any stored value but 30 shows as 60, the same rule by which setDisplayFPS stores it.
    fps->setCurrentIndex(store_->workflow().displayFPS == 30 ? 0 : 1);
    // Passes on the entry's number, 30 or 60, and not its position.
    connect(fps, &QComboBox::activated, this, [this, fps](int index) {
        if (store_)
            Settings::setDisplayFPS(*store_, fps->itemData(index).toInt());
    });
    fpsRow->addWidget(fps);
    fpsRow->addStretch(1);
    column->addLayout(fpsRow);
    column->addWidget(
        caption(QStringLiteral("Betrifft nur Anzeige, Meter und Abspielposition. Audio wird weiterhin im "
                               "Echtzeitpfad verarbeitet."),
                content));
    column->addWidget(divider(content));
    column->addWidget(headline(QStringLiteral("Wiederherstellung"), content));
    column->addWidget(caption(
        QStringLiteral(
            "Regleränderungen werden im Hintergrund zusammengefasst: 200 ms nach der letzten Änderung, "
            "bei laufenden Änderungen spätestens nach einer Sekunde. Aufnahmejournal und bestätigte Takes "
            "werden weiterhin synchron gesichert. Beim Sichern, Schließen und Projektwechsel werden "
            "ausstehende Änderungen vollständig geschrieben."),
        content));
    auto* buttons = new QHBoxLayout;
    auto* flush = new QPushButton(QStringLiteral("Wiederherstellung jetzt schreiben"), content);
    flush->setObjectName(QStringLiteral("flushRecovery"));
    connect(flush, &QPushButton::clicked, this, [this] {
        if (store_)
            Settings::flushRecoveryFromSettings(*store_);
    });
    // Looks at canEdit() one turn of the event loop later, once the announced change has taken
    // effect. Before the first announcement the button is enabled, and flushRecoveryFromSettings
    // checks canEdit() itself.
    connect(store_, &StudioStore::aboutToChange, flush, [this, flush] {
        QTimer::singleShot(0, flush,
                           [this, flush] { flush->setEnabled(store_ && store_->canEdit()); });
    });
    buttons->addWidget(flush);
    auto* folder = new QPushButton(QStringLiteral("Arbeitsordner öffnen"), content);
    connect(folder, &QPushButton::clicked, this, [this] {
        if (store_)
            QDesktopServices::openUrl(
                QUrl::fromLocalFile(QString::fromStdString(store_->workRoot())));
    });
    buttons->addWidget(folder);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addWidget(divider(content));
    column->addWidget(caption(
        QStringLiteral("Externe KI, MCP und die KI in der App stehen unter „KI & Integrationen“."), content));
    column->addStretch(1);
    return page(content, 14, 20);
}

// ---- controller ----

StudioSettingsWindow::StudioSettingsWindow(StudioStore* store)
    : store_(store) {}

// The window has no parent that would delete it. If it was closed earlier, the guarded pointer is
// already null and the delete does nothing.
StudioSettingsWindow::~StudioSettingsWindow() {
    delete window_.data();
}

StudioStore* StudioSettingsWindow::store() const {
    return store_;
}

// Also false between closing and the actual deletion, when the window still exists but is hidden.
bool StudioSettingsWindow::isVisible() const {
    return window_ && window_->isVisible();
}

// Looks the view up among the window's children, so no second pointer has to be kept valid; null
// while there is no window.
StudioSettingsView* StudioSettingsWindow::view() const {
    return window_ ? window_->findChild<StudioSettingsView*>() : nullptr;
}

// Builds the window on the first call and again after it was closed; otherwise the existing one
// comes to the front with its pages as they are.
void StudioSettingsWindow::present() {
    if (!store_)
        return;
    if (!window_) {
        // No maximise button is asked for, in keeping with the fixed size set below.
        auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                Qt::WindowMinimizeButtonHint);
        window->setObjectName(QStringLiteral("studioSettingsWindow"));
        window->setWindowTitle(QString::fromUtf8(title));
        // Closing drops the window; the controller and the display stay.
        window->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The view's constructor already refreshes from the display, so the tab and devices have
        // to be set before present(). An empty aiPage gives the disabled tab.
        layout->addWidget(new StudioSettingsView(*store_, aiPage, window));
        window->setFixedSize(StudioSettingsView::width, StudioSettingsView::height);
        auto* close = new QShortcut(QKeySequence::Close, window);
        QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
        // The pages are reached with the arrow keys from the start.
        window->findChild<StudioSettingsView*>()->tabs()->tabBar()->setFocus();
        // Uses the area free of panels, and needs the fixed size from above for the window's own
        // centre. An area of 1920 × 1040 at the origin and a window of 800 × 600 give the position
        // 560, 220. Without a screen the placement is left to the system.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
        // The guarded pointer becomes null by itself when closing deletes the window, which is
        // what makes the next call build a new one.
        window_ = window;
    }
    // show() alone would leave a window that is already open behind others, so it is also raised
    // and given the keyboard.
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace KorvelPodcast
