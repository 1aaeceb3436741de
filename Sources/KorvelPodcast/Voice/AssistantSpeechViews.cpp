/*
 * Builds two Qt widgets over an AssistantSpeechDisplay: the settings page for the assistant's
 * voice and the small line seen while it speaks. A changed control calls a setter of speech_, and
 * refresh() repaints the widgets from speech_ whenever its changed signal arrives. The settings
 * page also listens to the shared NarrelleHelper for the state of the neural voice model.
 * refreshing_ keeps the two directions apart, so that filling the controls is not taken for a
 * choice by the user. The display is held by reference and must outlive both widgets.
 */
#include "KorvelPodcast/Voice/AssistantSpeechViews.hpp"

#include "KorvelPodcast/Engine/AudioDevices.hpp"
#include "KorvelPodcast/Voice/AssistantNeuralVoice.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace KorvelPodcast {

namespace Routing = PodcastCore::AssistantSpeechRouting;

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The parent owns the label. Several callers pass empty text and fill it in later from refresh();
// warning only selects the orange colour.
QLabel* explanation(const QString& text, QWidget* parent, bool warning = false) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Some of these labels show messages made at run time. Qt's automatic mode would render text
    // that looks like markup as rich text, so it is fixed to plain.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    label->setStyleSheet(warning ? QStringLiteral("color: #f0a020;") : QStringLiteral("color: #9a9a9a;"));
    return label;
}

// A section title inside a picker: shown, never chosen.
void addSection(QComboBox* box, const QString& title) {
    // The title is added without item data. The voice handler relies on that to tell a title from
    // the automatic voice, whose data is a valid but empty string.
    box->addItem(title);
    // A disabled item cannot be picked with mouse or keyboard. The cast holds for the model a
    // QComboBox creates itself; with another model the title would stay selectable.
    if (auto* model = qobject_cast<QStandardItemModel*>(box->model()))
        model->item(box->count() - 1)->setEnabled(false);
}

constexpr const char* speechExplanation =
    "Ein: Nach einem Sprachbefehl liest der Assistent Rückfragen, den geplanten Ablauf („… Ausführen?“) und "
    "das Ergebnis vor. Getippte Aufträge bleiben still. Esc, Alt+Leertaste, das Mikro, „Stopp“ oder Stopp im "
    "Panel beenden die Stimme sofort; offene Fragen bleiben dabei offen. Die Stimme läuft über eine eigene "
    "kleine Audio-Engine, nie in Mix, Master, Export, Aufnahme oder Eingangsmonitor.";
constexpr const char* statusExplanation =
    "Ein: Meldet auch nach getippten Aufträgen das Ende längerer Abläufe (Audio Sync, Pausen, Stille, "
    "Füllwörter, Kameraschnitt, Export, Transkription). Keine Fortschrittsansagen.";
constexpr const char* neuralNote =
    "Lokale KI-Stimme (Sprachhelfer Narrelle), läuft auf diesem Computer ohne Netz. Bei einem Fehler spricht "
    "die Systemstimme. Das Tempo dehnt die Stimme, ohne die Tonhöhe zu ändern.";
constexpr const char* echoWarning =
    "Das Befehlsmikro hat die Ansage gehört: Dieser Ausgang ist im Raum zu hören. Bis du Ausgang oder "
    "Markierung änderst, gilt er als Lautsprecher (Mikro zu während der Ansage, keine Ansage während der "
    "Aufnahme).";
constexpr const char* sharesWarning =
    "Über dieses Gerät läuft auch die Wiedergabe der Produktion. Einen Ausgang wählen, der nur in deinem "
    "Kopfhörer landet, nicht im Cue des Gasts.";
constexpr const char* outputRest =
    "Während einer Aufnahme spricht der Assistent nur auf einem Ausgang, der als Kopfhörer markiert ist; "
    "sonst "
    "steht die Antwort nur als Text im Panel. Nur auf diesem Ausgang bleibt das Befehlsmikro während der "
    "Ansage offen, sodass man hineinsprechen kann (Barge-in); über Lautsprecher schließt es, damit der "
    "Assistent sich nicht selbst hört. Fehlt das Gerät, schweigt er und meldet es. Er weicht nie auf andere "
    "Lautsprecher aus. Die Standardgeräte und Geräteeinstellungen auf diesem Computer bleiben unverändert.";

} // namespace

QString speechPercent(double value) {
    // Rounded, not cut off: 0.29 × 100 lands just below 29 in binary floating point and would
    // otherwise read "28 %".
    return QString::number(static_cast<long long>(std::round(value * 100))) + QStringLiteral(" %");
}

// Creates the widgets first, then connects them, then fills them. refresh() touches all the
// controls without null checks, so a new control it uses must exist before the call at the end.
AssistantSpeechSettings::AssistantSpeechSettings(AssistantSpeechDisplay& speech, AssistantSpeechHooks hooks,
                                                 QWidget* parent)
    : QWidget(parent), speech_(speech), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("assistantSpeechSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(6);

    enabled_ = new QCheckBox(QStringLiteral("S&prachausgabe (Assistent spricht)"), this);
    enabled_->setObjectName(QStringLiteral("speechEnabled"));
    column->addWidget(enabled_);
    column->addWidget(explanation(speechExplanation, this));
    status_ = new QCheckBox(QStringLiteral("Akustische S&tatusmeldungen"), this);
    status_->setObjectName(QStringLiteral("speechStatus"));
    column->addWidget(status_);
    column->addWidget(explanation(statusExplanation, this));

    auto* voiceRow = new QHBoxLayout;
    auto* voiceLabel = new QLabel(QStringLiteral("Sti&mme"), this);
    voice_ = new QComboBox(this);
    voice_->setObjectName(QStringLiteral("voicePicker"));
    voice_->setMaximumWidth(420);
    voiceLabel->setBuddy(voice_);
    voiceRow->addWidget(voiceLabel);
    voiceRow->addWidget(voice_, 1);
    column->addLayout(voiceRow);
    voiceText_ = explanation({}, this);
    voiceText_->setObjectName(QStringLiteral("voiceText"));
    column->addWidget(voiceText_);

    // A sibling of the neural_ block, not a child: refreshNeural() shows this warning exactly when
    // that block is hidden.
    neuralMissing_ = explanation(NarrelleRouter::noHelper, this, true);
    neuralMissing_->setObjectName(QStringLiteral("neuralMissing"));
    column->addWidget(neuralMissing_);
    neural_ = new QWidget(this);
    neural_->setObjectName(QStringLiteral("neuralVoice"));
    auto* neuralColumn = new QVBoxLayout(neural_);
    neuralColumn->setContentsMargins(0, 0, 0, 0);
    neuralColumn->setSpacing(4);
    auto* neuralRow = new QHBoxLayout;
    neuralStatus_ = explanation({}, neural_);
    neuralStatus_->setObjectName(QStringLiteral("neuralStatus"));
    neuralProgress_ = new QProgressBar(neural_);
    neuralProgress_->setFixedWidth(120);
    // The bar counts thousandths, so refreshNeural() multiplies the fraction by 1000: 0.25 becomes
    // 250.
    neuralProgress_->setRange(0, 1000);
    neuralProgress_->setTextVisible(false);
    neuralDownload_ = new QPushButton(neural_);
    neuralDownload_->setObjectName(QStringLiteral("neuralDownload"));
    neuralRow->addWidget(neuralStatus_);
    neuralRow->addWidget(neuralProgress_);
    neuralRow->addWidget(neuralDownload_);
    neuralRow->addStretch();
    neuralColumn->addLayout(neuralRow);
    neuralNote_ = explanation(neuralNote, neural_);
    neuralColumn->addWidget(neuralNote_);
    neuralNotice_ = explanation({}, neural_, true);
    neuralNotice_->setObjectName(QStringLiteral("neuralNotice"));
    neuralColumn->addWidget(neuralNotice_);
    column->addWidget(neural_);

    // slider and percent are references to the member pointers, so each call creates the widgets
    // and stores them in the fields refresh() uses. The object name of the label is the slider's
    // with "Percent" appended, such as "ratePercent".
    auto sliderRow = [&](const QString& title, QSlider*& slider, QLabel*& percent, int from, int to,
                         const char* name) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* label = new QLabel(title, this);
        label->setFixedWidth(80);
        slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(QString::fromLatin1(name));
        slider->setRange(from, to);
        slider->setMaximumWidth(220);
        percent = new QLabel(this);
        percent->setObjectName(QString::fromLatin1(name) + QStringLiteral("Percent"));
        percent->setFixedWidth(44);
        percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(slider);
        row->addWidget(label);
        row->addWidget(slider);
        row->addWidget(percent);
        row->addStretch();
        column->addLayout(row);
    };
    // Steps of 0.05: tempo 0.6…1.6, volume 0…1.
    sliderRow(QStringLiteral("Tempo"), rate_, ratePercent_, 12, 32, "rate");
    sliderRow(QStringLiteral("Lautstärke"), volume_, volumePercent_, 0, 20, "volume");

    auto* outputRow = new QHBoxLayout;
    auto* outputLabel = new QLabel(QStringLiteral("Ausgabegerät"), this);
    output_ = new QComboBox(this);
    output_->setObjectName(QStringLiteral("outputPicker"));
    output_->setMaximumWidth(420);
    outputLabel->setBuddy(output_);
    outputRow->addWidget(outputLabel);
    outputRow->addWidget(output_, 1);
    column->addLayout(outputRow);
    auto* channelRow = new QHBoxLayout;
    channelLabel_ = new QLabel(QStringLiteral("Ausgang"), this);
    channel_ = new QComboBox(this);
    channel_->setObjectName(QStringLiteral("channelPicker"));
    channel_->setMaximumWidth(420);
    channelRow->addWidget(channelLabel_);
    channelRow->addWidget(channel_, 1);
    column->addLayout(channelRow);
    headphones_ = new QCheckBox(
        QStringLiteral("Kopfhörer: spricht auch während der Aufnahme, Hineinsprechen möglich"), this);
    headphones_->setObjectName(QStringLiteral("headphones"));
    column->addWidget(headphones_);
    echo_ = explanation(echoWarning, this, true);
    echo_->setObjectName(QStringLiteral("echoWarning"));
    column->addWidget(echo_);
    outputText_ = explanation({}, this);
    outputText_->setObjectName(QStringLiteral("outputText"));
    column->addWidget(outputText_);
    shares_ = explanation(sharesWarning, this, true);
    shares_->setObjectName(QStringLiteral("sharesWarning"));
    column->addWidget(shares_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    probe_ = new QPushButton(QStringLiteral("Probe an&hören"), this);
    probe_->setObjectName(QStringLiteral("probe"));
    stop_ = new QPushButton(QStringLiteral("Stopp"), this);
    stop_->setObjectName(QStringLiteral("stop"));
    buttons->addWidget(probe_);
    buttons->addWidget(stop_);
    buttons->addStretch();
    column->addLayout(buttons);
    notice_ = explanation({}, this, true);
    notice_->setObjectName(QStringLiteral("speechNotice"));
    column->addWidget(notice_);

    // toggled also fires when refresh() calls setChecked, hence the test of refreshing_ here and
    // in the other handlers that write to speech_.
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_)
            speech_.setEnabled(on);
    });
    connect(status_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_)
            speech_.setStatusEnabled(on);
    });
    connect(voice_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when nothing is selected, as after clear().
        if (refreshing_ || index < 0)
            return;
        const QVariant value = voice_->itemData(index);
        // An invalid value marks a section title and is ignored. The automatic row holds an empty
        // string, which is valid and sets the voice id to "".
        if (value.isValid())
            speech_.setVoiceID(value.toString().toStdString());
    });
    // The slider holds whole steps: position 20 sends 20 × 0.05 = 1.0. refresh() does the reverse
    // division, so both places must keep the same step.
    connect(rate_, &QSlider::valueChanged, this, [this](int v) {
        if (!refreshing_)
            speech_.setRate(v * 0.05);
    });
    connect(volume_, &QSlider::valueChanged, this, [this](int v) {
        if (!refreshing_)
            speech_.setVolume(v * 0.05);
    });
    // The first row carries an empty uid, which stands for the system's default output.
    connect(output_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!refreshing_ && index >= 0)
            speech_.chooseOutput(output_->itemData(index).toString().toStdString());
    });
    // The item data is the first channel of the pair, counted from 0, not the row number: the
    // second row sends 2.
    connect(channel_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!refreshing_ && index >= 0)
            speech_.chooseChannel(channel_->itemData(index).toLongLong());
    });
    connect(headphones_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_)
            speech_.markHeadphones(on);
    });
    connect(probe_, &QPushButton::clicked, this, [this] {
        // The hooks are optional, and calling an empty std::function would throw.
        if (hooks_.probe)
            hooks_.probe("So klingt der Assistent.");
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        // Read before stop(), which may change the answer. The ended hook is meant for an
        // utterance that was cut short, so a click with nothing running does not call it.
        const bool was = speech_.isSpeaking();
        speech_.stop();
        if (was && hooks_.ended)
            hooks_.ended();
    });
    connect(neuralDownload_, &QPushButton::clicked, this, [this] {
        // The voice is looked up at the click, so the download fits the voice chosen now. An id
        // that has no neural spec does nothing.
        if (auto voice = AssistantNeuralVoices::spec(speech_.voiceID()))
            NarrelleHelper::shared().download(voice->model);
    });
    connect(&speech_, &AssistantSpeechDisplay::changed, this, &AssistantSpeechSettings::refresh);
    // The helper is shared and can outlive this page. With this as the receiver, Qt drops the
    // connection when the page is destroyed.
    connect(&NarrelleHelper::shared(), &NarrelleHelper::changed, this, &AssistantSpeechSettings::refresh);
    refresh();
}

// The list sources are optional; without one, the list already held by speech_ stays. The base
// class is called last, after both lists have been handed over.
void AssistantSpeechSettings::showEvent(QShowEvent* event) {
    // The lists are read each time the settings show; a device plugged in meanwhile shows next time.
    if (speech_.listVoices)
        speech_.setVoices(speech_.listVoices());
    if (speech_.listOutputs)
        speech_.setOutputs(speech_.listOutputs(true));
    QWidget::showEvent(event);
}

// Null when no listed device has the stored uid, as with a device that is unplugged. The pointer
// leads into the device list, so use it at once and do not keep it past a change of that list.
const AssistantSpeechDevice* AssistantSpeechSettings::chosenDevice() const {
    for (const auto& device : speech_.outputs())
        if (device.uid == speech_.output().uid)
            return &device;
    return nullptr;
}

QString AssistantSpeechSettings::voiceText() const {
    QString text = QStringLiteral("Weitere Stimmen bringt espeak-ng mit (Paket „espeak-ng-data“); danach die "
                                  "Einstellungen neu öffnen. Die Meldungen des Assistenten sind deutsch.");
    const auto& voices = speech_.voices();
    // Quality 1 is a standard voice. One German voice of quality 2 or more is enough to leave out
    // the hint below, and an empty list leaves it out too.
    const bool better = std::any_of(voices.begin(), voices.end(), [](const AssistantSpeechVoice& v) {
        return v.language.starts_with("de") && v.quality >= 2;
    });
    if (!voices.empty() && !better)
        text.prepend(QStringLiteral("Installiert sind nur deutsche Standard-Stimmen. "));
    return text;
}

QString AssistantSpeechSettings::outputText() const {
    const QString rest = QString::fromUtf8(outputRest);
    if (speech_.output().uid.empty())
        return QStringLiteral("Der Standard-Ausgang des Systems gilt nie als Kopfhörer. ") + rest;
    return rest;
}

// Tells whether the assistant and the production end up on the same device. Both sides must be
// resolved to a real id first, because either may be set to the system default.
bool AssistantSpeechSettings::sharesProductionOutput() const {
    // This value stays in use if resolving throws, so the comparison then runs on the id as
    // configured.
    std::uint32_t production = hooks_.productionOutput;
    try {
        production = AudioDevices::resolveOutput(hooks_.productionOutput);
    } catch (const std::exception&) {
    }
    if (!speech_.output().uid.empty()) {
        const auto* device = chosenDevice();
        // A chosen device that is not in the list shares nothing, so no warning appears for it.
        return device != nullptr && device->id == production;
    }
    try {
        const std::uint32_t system = AudioDevices::resolveOutput(0);
        // The test for 0 keeps two unresolved outputs from counting as the same device.
        return system != 0 && system == production;
    } catch (const std::exception&) {
        // If the default output cannot be resolved, the page shows no warning instead of letting
        // the exception out of refresh().
        return false;
    }
}

QString AssistantSpeechSettings::pairTitle(std::int64_t firstChannel,
                                           const AssistantSpeechDevice& device) const {
    // The basic title comes from the routing rules; channel names are only appended. With the
    // names "", "", "L" and "R", first channel 2 adds " · L / R", and first channel 0 adds
    // nothing.
    QString title = q(Routing::pairTitle(firstChannel, device.channels));
    QStringList names;
    // The name list may be shorter than the channel count, and the last pair of an odd count has
    // one channel, so the loop stops at the end of the list. The test for i >= 0 comes before the
    // cast, which would turn a negative index into a huge one.
    for (std::int64_t i = firstChannel; i < firstChannel + 2 && i < std::ssize(device.channelNames); ++i)
        if (i >= 0 && !device.channelNames[static_cast<std::size_t>(i)].empty())
            names << q(device.channelNames[static_cast<std::size_t>(i)]);
    if (!names.isEmpty())
        title += QStringLiteral(" · ") + names.join(QStringLiteral(" / "));
    return title;
}

void AssistantSpeechSettings::refresh() {
    // Stays set until the last line, because clear(), addItem(), setChecked() and setValue() below
    // emit the signals the handlers listen to. An early return in between would leave the user's
    // later changes ignored.
    refreshing_ = true;
    // Without the hook the assistant counts as enabled.
    const bool assistantOn = !hooks_.assistantEnabled || hooks_.assistantEnabled();
    // The speech switch itself depends on assistantOn alone. If it depended on this value, it
    // could not be switched on again after being switched off.
    const bool on = assistantOn && speech_.enabled();

    enabled_->setChecked(speech_.enabled());
    enabled_->setEnabled(assistantOn);
    status_->setChecked(speech_.statusEnabled());
    status_->setEnabled(on);

    voice_->clear();
    voice_->addItem(QStringLiteral("Automatisch · beste deutsche Stimme"), QString());
    const auto& voices = speech_.voices();
    // An empty id is the automatic row, which is already in the box.
    bool found = speech_.voiceID().empty();
    // Two passes over the same list put the German voices first and keep the given order within
    // each group. A language that does not start with "de" lands under "English".
    for (bool german : {true, false}) {
        bool any = false;
        for (const auto& v : voices) {
            if (v.language.starts_with("de") != german)
                continue;
            // The title is added with the first voice of its group, so an empty group leaves no
            // bare heading.
            if (!any)
                addSection(voice_, german ? QStringLiteral("Deutsch") : QStringLiteral("English"));
            any = true;
            voice_->addItem(q(v.title()), q(v.id));
            found = found || v.id == speech_.voiceID();
        }
    }
    // A stored voice that is not in the list gets a row of its own. Without it findData() would
    // return -1 and the picker would look empty, although the setting still holds.
    if (!found)
        voice_->addItem(QStringLiteral("Gewählte Stimme (nicht installiert)"), q(speech_.voiceID()));
    voice_->setCurrentIndex(voice_->findData(q(speech_.voiceID())));
    voice_->setEnabled(on);
    voiceText_->setText(voiceText());

    // lround matters because the quotient can fall just under a whole number: 0.6 / 0.05 comes out
    // slightly below 12, and a plain cast would give 11.
    rate_->setValue(static_cast<int>(std::lround(speech_.rate() / 0.05)));
    rate_->setEnabled(on);
    // The percentage comes from the stored value, not the slider: a rate of 1.02 puts the slider
    // at 20 and still reads "102 %".
    ratePercent_->setText(speechPercent(speech_.rate()));
    volume_->setValue(static_cast<int>(std::lround(speech_.volume() / 0.05)));
    volume_->setEnabled(on);
    volumePercent_->setText(speechPercent(speech_.volume()));

    output_->clear();
    output_->addItem(QStringLiteral("Standard-Ausgang des Systems"), QString());
    for (const auto& device : speech_.outputs())
        output_->addItem(q(device.name), q(device.uid));
    const AssistantSpeechDevice* chosen = chosenDevice();
    // As with the voices, a device that is not connected stays visible and selected under its
    // stored name.
    if (!speech_.output().uid.empty() && chosen == nullptr)
        output_->addItem(q(speech_.output().shownName()) + QStringLiteral(" (nicht angeschlossen)"),
                         q(speech_.output().uid));
    output_->setCurrentIndex(output_->findData(q(speech_.output().uid)));
    output_->setEnabled(on);

    channel_->clear();
    // One or two channels form a single pair, which leaves nothing to choose. The picker is then
    // empty and hidden.
    const bool pairs = chosen != nullptr && chosen->channels >= 3;
    if (pairs) {
        // Pairs start at even channels: 6 channels give rows for 0, 2 and 4. With 5 channels the
        // row for 4 covers one channel.
        for (std::int64_t first = 0; first < chosen->channels; first += 2)
            channel_->addItem(pairTitle(first, *chosen), QVariant::fromValue<qlonglong>(first));
        const std::int64_t stored = speech_.output().firstChannel;
        // A stored pair beyond the device gets its own row: with 4 channels and a stored 6, the
        // rows are 0, 2 and 6. stored + 2 is passed as the count so that the title is built as for
        // a device large enough to have that pair.
        if (stored >= chosen->channels)
            channel_->addItem(q(Routing::pairTitle(stored, stored + 2)) + QStringLiteral(" (fehlt)"),
                              QVariant::fromValue<qlonglong>(stored));
        channel_->setCurrentIndex(channel_->findData(QVariant::fromValue<qlonglong>(stored)));
    }
    channel_->setVisible(pairs);
    channelLabel_->setVisible(pairs);
    channel_->setEnabled(on);

    const Routing::HeadphoneKeys marks(speech_.headphones().begin(), speech_.headphones().end());
    // The tick shows what the routing rule decides for the current output and the marks, so the
    // page and the rule cannot disagree.
    headphones_->setChecked(Routing::mayKeepSpeaking(speech_.output(), marks));
    // The system default has no uid and cannot be marked as headphones.
    headphones_->setEnabled(on && !speech_.output().uid.empty());
    echo_->setVisible(speech_.echoHeard());
    outputText_->setText(outputText());
    shares_->setVisible(sharesProductionOutput());
    probe_->setEnabled(on && !speech_.isSpeaking());
    // Depends on speaking alone, not on the switches, so a running utterance can be stopped even
    // when the rest of the page is disabled.
    stop_->setVisible(speech_.isSpeaking());
    notice_->setVisible(speech_.notice().has_value());
    notice_->setText(q(speech_.notice().value_or("")));
    // Must run before refreshing_ is cleared, as part of the same fill.
    refreshNeural();
    refreshing_ = false;
}

void AssistantSpeechSettings::refreshNeural() {
    const auto voice = AssistantNeuralVoices::spec(speech_.voiceID());
    // An id with the "ki." prefix but no spec is a neural voice that cannot be offered here. A
    // system voice shows neither this warning nor the block below.
    neuralMissing_->setVisible(!voice && speech_.voiceID().starts_with("ki."));
    neural_->setVisible(voice.has_value());
    if (!voice)
        return;
    NarrelleHelper& helper = NarrelleHelper::shared();
    const auto state = helper.state(voice->model);
    // Asked separately from the helper's state: idle can mean a model that is present but not
    // started, or one that is still to be fetched.
    const bool downloaded = NeuralVoiceSpec::isDownloaded(voice->model);
    using Kind = NarrelleHelper::ModelState::Kind;
    QString status;
    switch (state.kind) {
    case Kind::ready:
        status = q(voice->name) + QStringLiteral(" ist bereit.");
        break;
    case Kind::failed:
        status = q(state.message);
        break;
    case Kind::loading:
        status = q(voice->name) + QStringLiteral(" wird vorbereitet …");
        break;
    case Kind::idle:
        status = downloaded ? q(voice->name) + QStringLiteral(" startet mit der nächsten Ansage.")
                            : QStringLiteral("Das Stimmmodell fehlt noch.");
        break;
    case Kind::downloading:
        // Rounded down, so 0.999 reads "99 %" and 100 does not appear before the download is
        // complete.
        status = QStringLiteral("Stimmmodell wird geladen … ") +
                 QString::number(static_cast<long long>(std::floor(state.value * 100))) +
                 QStringLiteral(" %");
        break;
    }
    neuralStatus_->setText(status);
    neuralProgress_->setVisible(!downloaded && state.kind == Kind::downloading);
    neuralProgress_->setValue(static_cast<int>(state.value * 1000));
    // Also shown after a failure while the model is absent, so the same button serves for another
    // try. It is hidden during a download, which keeps a second click from starting one.
    neuralDownload_->setVisible(!downloaded && state.kind != Kind::downloading);
    neuralDownload_->setText(QStringLiteral("Stimmmodell laden (") + q(NeuralVoiceSpec::size(voice->model)) +
                             QStringLiteral(")"));
    neuralNotice_->setVisible(helper.fallbackNotice().has_value());
    neuralNotice_->setText(q(helper.fallbackNotice().value_or("")));
}

// ---- the speaking line ----

AssistantSpeakingLine::AssistantSpeakingLine(AssistantSpeechDisplay& speech, std::function<void()> ended,
                                             QWidget* parent)
    : QWidget(parent), speech_(speech), ended_(std::move(ended)) {
    setObjectName(QStringLiteral("assistantSpeakingLine"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    row_ = new QWidget(this);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* symbol = new QLabel(QStringLiteral("🔊"), row_);
    auto* text = new QLabel(QStringLiteral("Spricht … Esc oder Alt+Leertaste stoppt"), row_);
    text->setObjectName(QStringLiteral("speakingText"));
    for (QLabel* label : {symbol, text}) {
        QFont font = label->font();
        font.setPixelSize(9);
        label->setFont(font);
        label->setStyleSheet(QStringLiteral("color: #9a9a9a;"));
    }
    auto* stop = new QToolButton(row_);
    stop->setObjectName(QStringLiteral("stopSpeaking"));
    stop->setText(QStringLiteral("■"));
    stop->setAutoRaise(true);
    stop->setToolTip(QStringLiteral("Sprachausgabe stoppen (Esc)"));
    stop->setAccessibleName(QStringLiteral("Sprachausgabe stoppen"));
    row->addWidget(symbol);
    row->addWidget(text);
    row->addStretch();
    row->addWidget(stop);
    column->addWidget(row_);
    notice_ = explanation({}, this, true);
    column->addWidget(notice_);
    connect(stop, &QToolButton::clicked, this, [this] {
        // The same order as the stop button of the settings page: remember, stop, then report only
        // if something was speaking.
        const bool was = speech_.isSpeaking();
        speech_.stop();
        if (was && ended_)
            ended_();
    });
    connect(&speech_, &AssistantSpeechDisplay::changed, this, &AssistantSpeakingLine::refresh);
    refresh();
}

void AssistantSpeakingLine::refresh() {
    // Only the row with the stop button follows the speaking state. The notice is set on its own,
    // so a message can stay readable after the voice has ended.
    row_->setVisible(speech_.isSpeaking());
    notice_->setVisible(speech_.notice().has_value());
    notice_->setText(q(speech_.notice().value_or("")));
}

} // namespace KorvelPodcast
