/*
 * Builds the assistant's settings block and keeps it in step with the store's assistant and voice
 * displays. A user's change is written straight to a display or store function, and the displays'
 * changed signals lead back to refresh, which redraws all controls from the stored values. The
 * controls hold no settings of their own. While refresh writes to them, blocked signals and the
 * refreshing_ flag keep those writes from being taken for user input. Showing the widget also
 * renews the speech status and the microphone list, which refresh itself just reads from the voice
 * display.
 */
#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Assistant/AssistantPanel.hpp"
#include "KorvelPodcast/Assistant/AssistantViewParts.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Voice/AssistantSpeechListeners.hpp"
#include "KorvelPodcast/Voice/AssistantSpeechViews.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace KorvelPodcast {

using namespace AssistantViewParts;

namespace {

QLabel* explanation(const QString& value, QWidget* parent) {
    return label(value, Style::caption, parent, secondary());
}

// The checkbox and its explanation both take the phrase from the core's constant, so the words
// shown cannot drift apart when that constant changes.
QString wake() {
    return text(std::string(PodcastCore::AssistantWakeWord::phrase));
}

// Appends a captioned row to the given column and returns the combo box, still empty, for the
// caller to fill. The title doubles as the accessible name, so a screen reader announces the same
// words that are visible.
QComboBox* picker(const QString& title, const char* name, int maxWidth, QWidget* parent,
                  QVBoxLayout* column) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* caption = new QLabel(title, parent);
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setAccessibleName(title);
    combo->setMaximumWidth(maxWidth);
    caption->setBuddy(combo);
    row->addWidget(caption);
    row->addWidget(combo, 1);
    row->addStretch();
    column->addLayout(row);
    return combo;
}

} // namespace

// Controls are created first, then connected, then filled by the closing refresh. No initial value
// is set during construction. The output id is not used here but handed on to the speech settings.
AssistantSettingToggle::AssistantSettingToggle(StudioStore& store, std::uint32_t productionOutput,
                                               QWidget* parent)
    : QWidget(parent), store_(store), alive_(&store) {
    setObjectName(QStringLiteral("assistantSettings"));
    AssistantDisplay& display = assistant(store);
    NarrelleDisplay& voice = display.voice;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    enabled_ = new QCheckBox(QStringLiteral("Assistent (Textbefehle)"), this);
    enabled_->setObjectName(QStringLiteral("assistantEnabled"));
    column->addWidget(enabled_);
    column->addWidget(explanation(
        QString::fromUtf8(
            "Ein: In der Seitenleiste erscheint „Assistent“. Befehle wie „Fade 500 ms“ oder „Spur 1 in "
            "Moderator umbenennen“ werden erst nach „Ausführen“ angewendet; jeder Auftrag ist ein "
            "Rückgängig-Schritt. Aus: Knopf und Panel sind ausgeblendet."),
        this));

    // The spoken commands.
    auto* spoken = new QWidget(this);
    spoken->setObjectName(QStringLiteral("narrelleSettings"));
    auto* block = new QVBoxLayout(spoken);
    block->setContentsMargins(0, 4, 0, 0);
    block->setSpacing(6);
    speech_ = new QCheckBox(QStringLiteral("Sprachbefehle (Mikrofon im Assistenten)"), spoken);
    speech_->setObjectName(QStringLiteral("speechEnabled"));
    block->addWidget(speech_);
    locale_ = picker(QStringLiteral("Sprache"), "speechLocale", 280, spoken, block);
    // The item's data carries the locale code that is stored and looked up again in refresh; the
    // visible name is free to change. German comes first and is therefore also the fallback for an
    // unknown code.
    locale_->addItem(QStringLiteral("Deutsch"), QStringLiteral("de_DE"));
    locale_->addItem(QStringLiteral("English"), QStringLiteral("en_US"));
    // Stays empty here, because refresh rebuilds the microphone entries each time from the devices
    // the voice display knows.
    input_ = picker(QStringLiteral("Mikrofon"), "speechInput", 360, spoken, block);
    speechText_ = explanation({}, spoken);
    speechText_->setObjectName(QStringLiteral("speechText"));
    block->addWidget(speechText_);
    handsFree_ =
        new QCheckBox(QString::fromUtf8("Freihändig mit „") + wake() + QString::fromUtf8("“"), spoken);
    handsFree_->setObjectName(QStringLiteral("handsFree"));
    block->addWidget(handsFree_);
    block->addWidget(explanation(
        QString::fromUtf8(
            "Aus ab Werk. Ein: Solange das Assistenten-Panel offen ist, hört das Befehlsmikro dauerhaft "
            "mit und reagiert nur auf „") +
            wake() + QString::fromUtf8(" …“, z. B. „") + wake() +
            QString::fromUtf8(
                ", kürze die Pausen“. Was davor gesagt wird, liest es nicht. Während einer Aufnahme "
                "pausiert es."),
        spoken));
    answer_ = picker(QStringLiteral("Antwortzeit nach Rückfragen"), "answerSeconds", 360, spoken, block);
    // The seconds themselves are the item's data, and refresh finds the entry by that exact value.
    // The label drops any fraction and is for reading only: 0 reads "Aus", 8 would read "8 s".
    for (double seconds : PodcastCore::AssistantTurnTaking::answerChoices)
        answer_->addItem(seconds == 0 ? QStringLiteral("Aus")
                                      : QString::number(static_cast<long long>(std::floor(seconds))) +
                                            QStringLiteral(" s"),
                         seconds);
    block->addWidget(explanation(
        QString::fromUtf8(
            "Fragt der Assistent nach einem Sprachbefehl zurück („Welche Kamera …?“, „… Ausführen?“), "
            "hört das Mikro so lange auf die Antwort, ohne Taste und ohne Aktivierungswort. Nach "
            "getippten Aufträgen nie, während Wiedergabe oder Aufnahme nie. Danach bleibt die Frage im "
            "Panel offen."),
        spoken));
    block->addWidget(explanation(
        QString::fromUtf8(
            "Unterbrechen: „Stopp“ beendet nur die Ansage, „Abbrechen“ verwirft die offene Frage oder den "
            "Plan, „Bearbeitung abbrechen“ stoppt einen laufenden Auftrag (fertige Schritte bleiben). "
            "Mitten in die Ansage hineinsprechen geht nur, wenn der Ausgang der Stimme als Kopfhörer "
            "markiert ist; über Lautsprecher ist das Mikro während der Ansage zu, dann unterbrechen "
            "Alt+Leertaste, Mikro-Knopf oder Esc."),
        spoken));
    model_ = new QCheckBox(QStringLiteral("Freie Formulierung (llama.cpp)"), spoken);
    model_->setObjectName(QStringLiteral("modelEnabled"));
    block->addWidget(model_);
    modelText_ = explanation({}, spoken);
    modelText_->setObjectName(QStringLiteral("modelText"));
    block->addWidget(modelText_);
    column->addWidget(spoken);

    column->addSpacing(4);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addSpacing(4);
    // The hooks reach the store through a QPointer, since they are kept by the speech settings and
    // may be called later. Without a store the assistant counts as disabled, and the other two do
    // nothing. All fields have to be set before the hooks are moved into the settings widget.
    AssistantSpeechHooks hooks;
    QPointer<StudioStore> owner(&store);
    hooks.assistantEnabled = [owner] { return owner && assistant(*owner).enabled(); };
    hooks.probe = [owner](const std::string& line) {
        if (owner)
            speakAssistant(*owner, line, AssistantSpeechKind::reply, false, true);
    };
    hooks.ended = [owner] {
        if (owner)
            narrelleEnded(*owner, true);
    };
    hooks.productionOutput = productionOutput;
    speechSettings_ = new AssistantSpeechSettings(display.speech, std::move(hooks), this);
    column->addWidget(speechSettings_);

    // QCheckBox emits toggled for changes made in code as well as for clicks, so the handlers test
    // refreshing_ before they store anything. alive_ is tested before the store_ reference is
    // used.
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
        if (alive_ && !refreshing_)
            assistant(store_).setEnabled(on);
    });
    connect(speech_, &QCheckBox::toggled, this, [this](bool on) {
        if (alive_ && !refreshing_)
            assistant(store_).voice.setSpeechEnabled(on);
    });
    // activated is emitted for a user's choice and not for setCurrentIndex, which suits boxes that
    // refresh refills. The locale is stored before the status is renewed, so that the query comes
    // after the new language is in place.
    connect(locale_, &QComboBox::activated, this, [this](int index) {
        if (alive_ && !refreshing_) {
            assistant(store_).voice.setLocale(locale_->itemData(index).toString().toStdString());
            assistant(store_).voice.refreshSpeechStatus();
        }
    });
    connect(input_, &QComboBox::activated, this, [this](int index) {
        if (alive_ && !refreshing_)
            assistant(store_).voice.chooseInput(input_->itemData(index).toString().toStdString());
    });
    // Unlike its neighbours, this switch goes through a function on the store rather than a setter
    // of the voice display.
    connect(handsFree_, &QCheckBox::toggled, this, [this](bool on) {
        if (alive_ && !refreshing_)
            setAssistantHandsFree(store_, on);
    });
    connect(answer_, &QComboBox::activated, this, [this](int index) {
        if (alive_ && !refreshing_)
            assistant(store_).voice.setAnswerSeconds(answer_->itemData(index).toDouble());
    });
    connect(model_, &QCheckBox::toggled, this, [this](bool on) {
        if (alive_ && !refreshing_)
            assistant(store_).voice.setModelEnabled(on);
    });
    // Both signals are needed: the main switch lives in the assistant display, the speech and
    // model values in the voice display, and which controls are usable depends on both. Each
    // signal redraws everything, so the order in which they arrive does not matter.
    connect(&display, &AssistantDisplay::changed, this, &AssistantSettingToggle::refresh);
    connect(&voice, &NarrelleDisplay::changed, this, &AssistantSettingToggle::refresh);
    refresh();
}

AssistantSettingToggle::~AssistantSettingToggle() = default;

QString AssistantSettingToggle::speechText() const {
    const NarrelleDisplay& voice = assistant(store_).voice;
    // The first call returns the check, the second runs it. Without a speech engine the text ends
    // here, and neither the instructions nor a status message is shown.
    if (!assistantSpeechSupported()())
        return QString::fromUtf8("Sprachbefehle brauchen pocketsphinx oder whisper.cpp auf diesem Computer.");
    QString out = QString::fromUtf8(
        "Mikro im Assistenten oder Alt+Leertaste halten: sprechen. Kurz tippen: hört bis zur Sprechpause. "
        "Der "
        "erkannte Text wird gelesen wie getippt, angewendet wird erst mit „Ausführen“. Während einer "
        "Aufnahme ist das "
        "Befehlsmikro gesperrt. Das Mikrofon gilt nur für Sprachbefehle; Aufnahme-Eingänge und das System "
        "bleiben "
        "unverändert. Fehlt das gewählte Mikrofon, hört auf Tastendruck der Standard-Eingang; Freihändig und "
        "Antwortfenster warten dagegen, bis es wieder da ist.");
    // The status message is optional and is appended to the instructions in the voice display's
    // current language.
    if (auto message = speechStatusMessage(voice.speechStatus(), voice.language()))
        out += QLatin1Char(' ') + text(*message);
    return out;
}

QString AssistantSettingToggle::modelText() const {
    const NarrelleDisplay& voice = assistant(store_).voice;
    if (!voice.modelEnabled())
        return QString::fromUtf8("Aus: Es gilt nur der feste Befehlsparser.");
    QString out =
        QString::fromUtf8("Ein: Was der feste Befehlsparser nicht versteht, liest das llama.cpp-Sprachmodell "
                          "auf diesem Computer. Der Ablauf wird angezeigt und erst mit „Ausführen“ "
                          "angewendet.");
    // Reached only with the model switched on. The folder is passed along for the message, and an
    // empty path stands in when no model object exists.
    const auto message = Platform::availabilityMessage(
        voice.modelAvailability(), voice.model ? voice.model->modelFolder() : std::filesystem::path());
    if (message)
        out += QLatin1Char(' ') + text(*message);
    return out;
}

// Reads every value anew and can be called at any time, as it stores nothing. The flag spans the
// whole redraw, while the signal blockers cover the part that writes to the controls.
void AssistantSettingToggle::refresh() {
    if (!alive_)
        return;
    refreshing_ = true;
    const AssistantDisplay& display = assistant(store_);
    const NarrelleDisplay& voice = display.voice;
    // Three levels decide what is usable. With the assistant on and an engine present but speech
    // off, the speech box can be clicked while language, microphone, hands-free and answer time
    // are greyed out. Check marks still show the stored values when a control is disabled. The
    // model switch depends on the first level alone, because it also serves typed commands.
    const bool on = display.enabled();
    const bool possible = on && assistantSpeechSupported()();
    const bool speechOn = possible && voice.speechEnabled();
    {
        QSignalBlocker a(enabled_), b(speech_), c(locale_), d(input_), e(handsFree_), f(answer_), g(model_);
        enabled_->setChecked(on);
        speech_->setChecked(voice.speechEnabled());
        speech_->setEnabled(possible);
        // findData gives -1 for a code that is not in the list; the maximum turns that into index
        // 0, the first language.
        locale_->setCurrentIndex(std::max(0, locale_->findData(text(voice.locale()))));
        locale_->setEnabled(speechOn);
        input_->clear();
        input_->addItem(QStringLiteral("Standard-Eingang des Systems"), QString());
        // Starts as true when no particular microphone is chosen, because the system's default
        // input is then meant and nothing can be missing.
        bool found = voice.inputUID().empty();
        for (const AssistantInputDevice& device : voice.inputs()) {
            input_->addItem(text(device.name), text(device.uid));
            found = found || device.uid == voice.inputUID();
        }
        // A chosen microphone that is not connected gets an entry of its own, so the box keeps
        // showing the user's choice instead of slipping to the default. If "A" is chosen and just
        // "B" is connected, the list holds the default, "B" and "A" marked as not connected, and
        // index 2 is selected. The uid goes into the data, so the lookup below finds it.
        if (!found)
            input_->addItem((voice.inputName().empty() ? QString::fromUtf8("Gewähltes Mikrofon")
                                                       : text(voice.inputName())) +
                                QStringLiteral(" (nicht angeschlossen)"),
                            text(voice.inputUID()));
        input_->setCurrentIndex(std::max(0, input_->findData(text(voice.inputUID()))));
        input_->setEnabled(speechOn);
        handsFree_->setChecked(voice.handsFree());
        handsFree_->setEnabled(speechOn);
        answer_->setCurrentIndex(answer_->findData(voice.answerSeconds()));
        answer_->setEnabled(speechOn);
        model_->setChecked(voice.modelEnabled());
        model_->setEnabled(on);
    }
    speechText_->setText(speechText());
    modelText_->setText(modelText());
    refreshing_ = false;
}

// Devices may have come or gone while the widget was hidden, so the status and the inputs are
// fetched before the redraw. The listing function is optional; without it the inputs known so far
// remain. The closing refresh runs whether or not these calls emitted a change.
void AssistantSettingToggle::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!alive_)
        return;
    NarrelleDisplay& voice = assistant(store_).voice;
    voice.refreshSpeechStatus();
    if (voice.listInputs)
        voice.setInputs(voice.listInputs());
    refresh();
}

} // namespace KorvelPodcast
