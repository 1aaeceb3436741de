/*
 * Turns presses of the button, the keyboard and accessibility tools into talk turns, and shows the
 * voice state as status lines. The button and the key filter each hold an AssistantTalk whose two
 * callbacks lead to assistantTalkPressed and assistantTalkReleased, so the decision between
 * holding and latching is not made here. State comes back by reading: the status view and the
 * button look at the store's NarrelleDisplay when they refresh or paint. Mouse and key releases
 * carry the time of assistantUptime, because the turn logic measures how long the press lasted. A
 * missing language model replaces the invitation to speak with its reason and disables the button.
 */
#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Assistant/AssistantPanel.hpp"
#include "KorvelPodcast/Assistant/AssistantViewParts.hpp"
#include "KorvelPodcast/Editing/KeyChords.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Voice/AssistantSpeechListeners.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"
#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace KorvelPodcast {

using namespace AssistantViewParts;

AssistantTalk AssistantTalk::of(StudioStore& store) {
    // The callbacks hold a guarded pointer, so a button or filter that outlives the store calls
    // into nothing.
    QPointer<StudioStore> owner(&store);
    AssistantTalk talk;
    talk.pressed = [owner] {
        if (owner)
            assistantTalkPressed(*owner);
    };
    talk.released = [owner](std::optional<double> at) {
        if (owner)
            assistantTalkReleased(*owner, at);
    };
    return talk;
}

std::function<bool()>& assistantSpeechSupported() {
    // One function for the whole process, returned by reference: assigning to it changes the
    // answer for every later caller.
    static std::function<bool()> supported = [] { return AssistantSpeechListeners::isSupported(); };
    return supported;
}

bool assistantSpeechAvailable(const StudioStore& store) {
    // The setting is asked first; with speech switched off the support check is not run.
    return assistant(store).voice.speechEnabled() && assistantSpeechSupported()();
}

bool assistantVoiceWaiting(const NarrelleDisplay& voice) {
    return voice.isWaiting();
}

namespace {

// Why a turn cannot start while no model hears the chosen language: the words the turn itself would fail
// with, where the recogniser says them, else the status line's.
std::optional<QString> talkMissing(StudioStore& store) {
    const NarrelleDisplay& voice = assistant(store).voice;
    // Only a missing language counts as a reason; any other status returns none, which the callers
    // read as being able to speak. With no words from either source the result is an empty text,
    // which still counts as missing.
    if (voice.speechStatus() != AssistantSpeechStatus::languageMissing)
        return std::nullopt;
    if (auto reason = AssistantSpeechListeners::missingReason(voice.locale(), &store.settingsStore()))
        return QString::fromStdString(*reason);
    return QString::fromStdString(speechStatusMessage(voice.speechStatus(), voice.language()).value_or(""));
}

} // namespace

// ---- status lines ----

std::optional<NarrelleStatus::Main> NarrelleStatus::mainLine(const StudioStore& store) {
    using Phase = NarrelleDisplay::Phase;
    using Purpose = NarrelleDisplay::Purpose;
    const NarrelleDisplay& voice = assistant(store).voice;
    // Progress outranks the phase, so its text shows in every phase, with the active dot. The
    // second value of Main picks the look: true a red dot, false a dot in the highlight colour,
    // none a plain line without a dot.
    if (voice.progress())
        return Main{text(*voice.progress()), true};
    const Purpose purpose = voice.purpose();
    switch (voice.phase()) {
    case Phase::starting:
        // Only a turn the user started by hand shows as active while the microphone opens; the
        // hands-free starts stay in the quieter colour.
        switch (purpose) {
        case Purpose::talk:
            return Main{QString::fromUtf8("Mikrofon startet …"), true};
        case Purpose::wake:
            return Main{QString::fromUtf8("Freihändig startet …"), false};
        case Purpose::answer:
            return Main{QString::fromUtf8("Mikrofon öffnet für die Antwort …"), false};
        }
        break;
    case Phase::holding:
        return Main{QString::fromUtf8("Hört zu … Loslassen beendet."), true};
    case Phase::latched:
        // Only the talk turn's line mentions a second tap; the other purposes name the pause
        // alone.
        if (purpose == Purpose::talk)
            return Main{QString::fromUtf8("Hört zu … Sprechpause oder erneutes Tippen beendet."), true};
        return Main{QString::fromUtf8("Hört zu … Sprechpause beendet."), true};
    case Phase::finishing:
        return Main{QString::fromUtf8("Wird erkannt …"), true};
    case Phase::monitoring:
        // Monitoring serves two waits, for an answer and for the wake phrase, and the purpose
        // tells them apart.
        if (purpose == Purpose::answer)
            return Main{QString::fromUtf8("Wartet auf deine Antwort … ohne Taste antworten"), false};
        return Main{QString::fromUtf8("Freihändig · „") +
                        text(std::string(PodcastCore::AssistantWakeWord::phrase)) +
                        QString::fromUtf8(" …“ startet einen Auftrag"),
                    false};
    case Phase::idle:
        // No invitation to speak that no model here can hear: the reason instead.
        if (assistantSpeechAvailable(store) && voice.speechStatus() == AssistantSpeechStatus::languageMissing)
            return Main{text(speechStatusMessage(voice.speechStatus(), voice.language()).value_or("")),
                        std::nullopt};
        if (assistantSpeechAvailable(store))
            return Main{
                QString::fromUtf8("Mikro oder Alt+Leertaste halten: sprechen · kurz tippen: hört bis zur "
                                  "Sprechpause"),
                std::nullopt};
        return std::nullopt;
    }
    return std::nullopt;
}

// The labels are built once and then only filled, shown or hidden. refresh() touches all of them,
// so it must come after the last one is made.
NarrelleStatus::NarrelleStatus(StudioStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("narrelleStatus"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    dotLine_ = new QWidget(this);
    auto* row = new QHBoxLayout(dotLine_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    dot_ = new QLabel(dotLine_);
    dot_->setObjectName(QStringLiteral("statusDot"));
    dot_->setFixedSize(6, 6);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    main_ = label({}, Style::small, dotLine_, secondary());
    main_->setObjectName(QStringLiteral("statusMain"));
    row->addWidget(main_, 1);
    column->addWidget(dotLine_);
    plain_ = label({}, Style::small, this, secondary());
    plain_->setObjectName(QStringLiteral("statusHint"));
    column->addWidget(plain_);
    stopWords_ =
        label(QString::fromUtf8("„Stopp“ beendet die Ansage · „Abbrechen“ verwirft · „Bearbeitung abbrechen“ "
                                "stoppt den laufenden Auftrag"),
              Style::small, this, secondary());
    stopWords_->setObjectName(QStringLiteral("statusStopWords"));
    column->addWidget(stopWords_);
    monitorNote_ = label({}, Style::caption, this, secondary());
    monitorNote_->setObjectName(QStringLiteral("statusMonitorNote"));
    column->addWidget(monitorNote_);
    notice_ = label({}, Style::caption, this, orange());
    notice_->setObjectName(QStringLiteral("statusNotice"));
    column->addWidget(notice_);
    refresh();
}

void NarrelleStatus::refresh() {
    const NarrelleDisplay& voice = assistant(store_).voice;
    const std::optional<Main> line = mainLine(store_);
    // The dotted and the plain line exclude each other; with no line at all both are hidden.
    const bool dotted = line && line->active.has_value();
    dotLine_->setVisible(dotted);
    plain_->setVisible(line && !dotted);
    if (dotted) {
        main_->setText(line->text);
        const QColor colour = *line->active ? QColor(0xff, 0x45, 0x3a) : palette().color(QPalette::Highlight);
        dot_->setProperty("active", *line->active);
        dot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(colour.name()));
    } else if (line) {
        // While idle, the reason from talkMissing goes before the line's own text, so the
        // recogniser's more exact words win over the general status message.
        const auto missing = voice.phase() == NarrelleDisplay::Phase::idle ? talkMissing(store_) : std::nullopt;
        plain_->setText(breakableText(missing.value_or(line->text)));
    }
    // The stop words need a listener that can hear them, so they go away without speech support or
    // a model. The view's own visibility below asks isHidden() and not isVisible(): a child of a
    // hidden parent is never visible, and the view could then not show itself again for the stop
    // words alone.
    stopWords_->setVisible(!voice.progress() && assistantSpeechAvailable(store_) && !talkMissing(store_));
    monitorNote_->setVisible(voice.monitorNote().has_value());
    monitorNote_->setText(text(voice.monitorNote().value_or("")));
    notice_->setVisible(voice.notice().has_value());
    notice_->setText(text(voice.notice().value_or("")));
    // Nothing to say takes no room in the panel's column.
    setVisible(line || !stopWords_->isHidden() || voice.monitorNote() || voice.notice());
}

// Seconds on the steady clock, which a change of the system time does not move. Only differences
// between two values mean anything.
double assistantUptime() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace KorvelPodcast

namespace KorvelPodcast {

// ---- talk button ----

namespace {

// One element "Sprechen" with the button role; its press presses and at once releases without a time.
class TalkButtonAccessible final : public QAccessibleWidget {
  public:
    explicit TalkButtonAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override {
        // The button paints a symbol and has no text, so its name has to be given here.
        if (t == QAccessible::Name)
            return QStringLiteral("Sprechen");
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // Other action names are ignored. A press goes through activate(), because an
        // accessibility action has no duration that could be measured as holding.
        if (name == pressAction())
            if (auto* button = qobject_cast<AssistantTalkButton*>(widget()))
                button->activate();
    }
};

QAccessibleInterface* talkButtonAccessible(const QString& className, QObject* object) {
    // Qt asks the factory with class names from the meta object, so the namespace belongs to the
    // comparison. A null result leaves the object to the other factories.
    if (className == QLatin1String("KorvelPodcast::AssistantTalkButton") && object && object->isWidgetType())
        return new TalkButtonAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

AssistantTalkButton::AssistantTalkButton(StudioStore& store, QWidget* parent)
    : QWidget(parent), store_(store), talk_(AssistantTalk::of(store)) {
    // The static's initialiser runs once in the process, so further buttons do not install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&talkButtonAccessible);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("assistantTalk"));
    setFixedSize(26, 22);
    setCursor(Qt::PointingHandCursor);
    refresh();
}

void AssistantTalkButton::refresh() {
    // Without speech support the button disappears; with only the language model missing it stays,
    // disabled, so that its tooltip can give the reason.
    setVisible(assistantSpeechAvailable(store_));
    // It does not invite speech that no model here can hear; the reason says where a model comes from.
    const std::optional<QString> missing = talkMissing(store_);
    setEnabled(!missing);
    setToolTip(missing.value_or(
        QString::fromUtf8("Halten: sprechen · kurz tippen: hört bis zur Sprechpause · Alt+Leertaste")));
    // Gives the same reason to screen readers. The empty text clears an old reason once a model is
    // there.
    setAccessibleDescription(missing.value_or(QString()));
    update();
}

// Press and release follow at once, so the turn latches: either the release arrives during the
// start and is remembered, or the hold is shorter than 0.35 seconds. A second activation ends the
// latched turn, and its release is swallowed by ignoreRelease.
void AssistantTalkButton::activate() {
    if (talk_.pressed)
        talk_.pressed();
    if (talk_.released)
        talk_.released(std::nullopt);
}

void AssistantTalkButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    event->accept();
    // A second press before the release must not reach the turn logic, where it could count as a
    // tap of its own.
    if (!pressing_) {
        pressing_ = true;
        if (talk_.pressed)
            talk_.pressed();
    }
}

void AssistantTalkButton::mouseMoveEvent(QMouseEvent* event) {
    // Moves end here and do not pass on to the parent widgets while the button is held. Leaving
    // the button does not end the turn, since Qt keeps sending the mouse events here until the
    // release.
    event->accept();
}

void AssistantTalkButton::mouseReleaseEvent(QMouseEvent* event) {
    // A release whose press did not begin on this button has no turn to end.
    if (event->button() != Qt::LeftButton || !pressing_)
        return QWidget::mouseReleaseEvent(event);
    event->accept();
    // The time the release arrived, not the time a slower handler might reach it.
    const double at = assistantUptime();
    // Cleared before the callback, so a press that arrives while it runs is accepted.
    pressing_ = false;
    if (talk_.released)
        talk_.released(at);
}

void AssistantTalkButton::paintEvent(QPaintEvent*) {
    const NarrelleDisplay& voice = assistant(store_).voice;
    const bool turn = voice.isUserTurn();
    const bool waiting = assistantVoiceWaiting(voice);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel of inset keeps the smoothed edge inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.fillPath(shape, QColor(255, 255, 255, turn ? 36 : 15));
    // The first match wins: disabled, then the user's turn in red, then waiting in the highlight
    // colour, then the resting colour. The symbol below follows the same order but does not look
    // at the disabled state.
    const QColor tint = !isEnabled() ? palette().color(QPalette::Disabled, QPalette::WindowText)
                        : turn      ? QColor(0xff, 0x45, 0x3a)
                        : waiting ? palette().color(QPalette::Highlight)
                                  : secondary();
    const Symbol which = turn ? Symbol::micFill : waiting ? Symbol::ear : Symbol::mic;
    // Centred in the fixed 26 by 22 pixels, the 12 pixel symbol starts at 7, 5.
    symbolIcon(which, tint).paint(&painter, QRect((width() - 12) / 2, (height() - 12) / 2, 12, 12));
}

// ---- key monitor and field release ----

AssistantTalkKeys::AssistantTalkKeys(StudioStore& store, QWidget* panel, QLineEdit* field)
    : QObject(panel), store_(store), alive_(&store), panel_(panel), field_(field),
      talk_(AssistantTalk::of(store)) {
    // On the application the filter sees the events of all widgets, not just the panel's. The
    // handlers below therefore have to sort out by themselves what concerns them.
    qApp->installEventFilter(this);
}

// The application object may already be gone when the panel is destroyed at shutdown.
AssistantTalkKeys::~AssistantTalkKeys() {
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

bool AssistantTalkKeys::inFront() const {
    if (!panel_ || !panel_->isVisible())
        return false;
    QWidget* window = panel_->window();
    // An open dialog or menu keeps its keys, even when the panel's window is still the active one.
    return window != nullptr && QApplication::activeWindow() == window &&
           QApplication::activeModalWidget() == nullptr && QApplication::activePopupWidget() == nullptr;
}

bool AssistantTalkKeys::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return handleKey(watched, *static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Clicks are only watched: returning false lets each one go on to the widget it was meant
        // for.
        release(watched, *static_cast<QMouseEvent*>(event));
        return false;
    default:
        return false;
    }
}

bool AssistantTalkKeys::handleKey(QObject* watched, QKeyEvent& event) {
    if (!alive_)
        return false;
    // Each key once, at its first delivery: to the focus widget, or to the window without one.
    QWidget* focus = QApplication::focusWidget();
    // A key that a widget ignores is passed on to its parents and crosses this filter again each
    // time. Without this check one press would be handled several times.
    if (focus != nullptr ? watched != focus : !(panel_ && watched == panel_->window()))
        return false;
    // The keypad flag says where a key sits, not what is held with it. Without it the comparison
    // means Alt alone, so Alt+Shift+Space does not match.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const bool exactlyAlt = modifiers == Qt::AltModifier;
    const bool press = event.type() == QEvent::KeyPress;
    AssistantDisplay& display = assistant(store_);
    const bool front = inFront();
    auto stopSpeaking = [&] {
        // Has to be read before stop(), since narrelleEnded is called only for speech that was
        // really cut off.
        const bool was = display.speech.isSpeaking();
        display.speech.stop();
        if (was)
            narrelleEnded(store_, true);
    };
    if (press && display.speech.isSpeaking() && front) {
        // Escape is used up only while speech is playing in front; at other times it keeps its
        // usual meaning.
        if (event.key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
            stopSpeaking();
            return true;
        }
        // This covers only the case without speech input. Otherwise the same keys reach
        // assistantTalkPressed below, which stops the speech itself and then opens the microphone.
        if (event.key() == Qt::Key_Space && exactlyAlt && !assistantSpeechAvailable(store_)) {
            stopSpeaking();
            return true;
        }
    }
    if (event.key() != Qt::Key_Space)
        return false;
    if (!press) {
        // X11 sends a release before every repeated press while the key is held.
        if (event.isAutoRepeat())
            return false;
        // Neither Alt nor the front window is asked here: Alt may be let go before Space, and a
        // held turn must still end. held_ alone tells whether the press was ours, and the release
        // goes on to the widget.
        if (held_) {
            held_ = false;
            if (talk_.released)
                talk_.released(assistantUptime());
        }
        return false;
    }
    // A shortcut the store finds for Alt+Space in the current command focus goes before talking;
    // the key then passes through unchanged.
    if (exactlyAlt && front && assistantSpeechAvailable(store_) &&
        !store_.shortcuts().action(" ", PodcastCore::ShortcutModifiers::option, store_.commandFocus(),
                                   false)) {
        // Repeats of a held key start nothing, but they are used up like the first press, so that
        // they do not reach the focused widget.
        if (!event.isAutoRepeat()) {
            held_ = true;
            if (talk_.pressed)
                talk_.pressed();
        }
        return true;
    }
    return false;
}

void AssistantTalkKeys::release(QObject* watched, QMouseEvent& event) {
    // The filter also sees mouse events sent to objects that are not widgets, such as native
    // window objects; the cast below needs a real widget.
    if (!panel_ || !field_ || !field_->hasFocus() || !watched->isWidgetType())
        return;
    auto* widget = static_cast<QWidget*>(watched);
    // A button of a bar or panel takes no keyboard: the order typed so far keeps it.
    if (widget->window() != field_->window() || qobject_cast<QAbstractButton*>(widget) != nullptr)
        return;
    // Compared by position and not by widget, so a click on a child inside the field also leaves
    // it the focus.
    const QPoint inField = field_->mapFromGlobal(event.globalPosition().toPoint());
    if (!field_->rect().contains(inField))
        field_->clearFocus();
}

} // namespace KorvelPodcast
