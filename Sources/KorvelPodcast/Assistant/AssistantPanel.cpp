/*
 * Builds the assistant's side panel once and then keeps it in step with the store's assistant
 * display. Signals from the order, progress, speech, voice, export and transcription displays end
 * in one deferred rebuild, which refreshes the fixed rows and replaces the work area when the
 * state it is drawn from has changed. The work area shows a run report, a running step, or the
 * plan, question or error of the last order. Typed orders leave through submit and Esc through
 * escape, while buttons call the assistant functions with the store. The panel also remembers
 * whether it had the keyboard focus when a run began, so that the order field can get it back
 * afterwards.
 */
#include "KorvelPodcast/Assistant/AssistantPanel.hpp"
#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Assistant/AssistantViewParts.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Settings/SpeechModelSettings.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"
#include "KorvelPodcast/Voice/AssistantSpeechViews.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace KorvelPodcast {

using namespace AssistantViewParts;
using PodcastCore::AssistantCommandID;
using PodcastCore::AssistantOutcome;
using PodcastCore::AssistantPlan;
using PodcastCore::AssistantQuestion;
using Plain = AssistantQuestion::Slot::Plain;

namespace {

// Auto-default is switched off so that, inside a dialog, Return does not press whichever small
// button happens to have the focus. Callers that want a default button mark it themselves with
// setDefault.
QPushButton* smallButton(const QString& title, const char* name, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(QString::fromLatin1(name));
    QFont font = button->font();
    font.setPixelSize(11);
    button->setFont(font);
    button->setAutoDefault(false);
    return button;
}

QVBoxLayout* columnOf(QWidget* widget, int spacing, int margin = 0) {
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    return column;
}

// The detour over QString strips Unicode white space as well, not just ASCII blanks.
std::string orderTrimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

QProgressBar* smallBar(double fraction, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("runningFraction"));
    bar->setRange(0, 1000);
    // The bar counts in thousandths, so 0.4567 becomes 457. A fraction outside 0 to 1 is pulled to
    // the nearer end first, so 1.3 fills the bar instead of being refused as out of range.
    bar->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    return bar;
}

// A history row: a flat button as tall as its wrapped order and message at the width it gets (a push
// button alone asks for one line of its own text).
class HistoryRowButton final : public QPushButton {
  public:
    // The Minimum policy makes the size hint the least height: a row may grow but is not pressed
    // below its wrapped text.
    explicit HistoryRowButton(QWidget* parent) : QPushButton(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return layout() != nullptr; }
    // The layout is installed after construction, so each of these overrides falls back to the
    // plain button while there is none. With a layout, the height for a given width includes the
    // layout's margins.
    int heightForWidth(int width) const override {
        return layout() != nullptr ? layout()->totalHeightForWidth(width) : QPushButton::heightForWidth(width);
    }
    QSize sizeHint() const override {
        return layout() != nullptr ? layout()->totalSizeHint() : QPushButton::sizeHint();
    }
    QSize minimumSizeHint() const override {
        return layout() != nullptr ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint();
    }
};

} // namespace

// Everything the work area is drawn from: a rebuild with an equal state keeps the area (and a preview
// list in it) as it is.
struct AssistantPanel::WorkState {
    std::optional<AssistantRunReport> report;
    std::optional<std::string> running;
    std::optional<AssistantOutcome> outcome;
    // Only the line of a decision is kept, since the decisions row draws nothing else of it.
    std::vector<std::string> decisions;
    std::optional<std::string> reading;
    std::optional<std::string> modelHint;
    bool isReading = false;
    bool progressActive = false;
    std::optional<double> fraction;
    bool stopRequested = false;
    // Export and transcription belong to the state because the running view draws their bar and
    // message. Without them their progress would not reach the screen.
    bool exportRunning = false;
    double exportFraction = 0;
    std::string exportMessage;
    bool transcriptionRunning = false;
    double transcriptionFraction = 0;
    std::string transcriptionMessage;
    // Equality goes over every field. Whatever the work area starts to draw must therefore become
    // a field here and be filled in of(), or a change to it leaves the old area standing.
    bool operator==(const WorkState&) const = default;

    // Takes copies, so the snapshot kept in shown_ stays as it was while the displays move on, and
    // the next rebuild can compare against it.
    static WorkState of(StudioStore& store) {
        const AssistantDisplay& d = assistant(store);
        WorkState s;
        s.report = d.report();
        s.running = d.running();
        s.outcome = d.outcome();
        for (const auto& decision : d.dialogue().decisions)
            s.decisions.push_back(decision.line);
        s.reading = d.voice.reading();
        s.modelHint = d.voice.modelHint();
        s.isReading = d.voice.isReading();
        s.progressActive = d.progress.active();
        s.fraction = d.progress.fraction();
        s.stopRequested = d.progress.stopRequested();
        const AudioExportDisplay& e = audioExport(store);
        s.exportRunning = e.isRunning();
        s.exportFraction = e.fraction();
        s.exportMessage = e.message();
        TranscriptionDisplay& t = transcription(store);
        s.transcriptionRunning = t.isRunning();
        s.transcriptionFraction = t.fraction();
        s.transcriptionMessage = t.message();
        return s;
    }
};

// The widgets come first, then the signals, then a forced rebuild, because rebuild touches nearly
// every member set up here. alive_ is set from the same store and is what rebuild, submit and
// escape test before they use store_.
AssistantPanel::AssistantPanel(StudioStore& store, AssistantPreviewLists lists, QWidget* parent)
    : QWidget(parent), store_(store), alive_(&store), lists_(std::move(lists)) {
    setObjectName(QStringLiteral("assistantPanel"));
    AssistantDisplay& display = assistant(store);
    // The column fills the panel; only a plan or run list too tall for it scrolls the whole column, so
    // that no line is ever squeezed.
    auto* outer = columnOf(this, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("assistantScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("assistantContent"));
    scroll_->setWidget(content);
    QVBoxLayout* column = columnOf(content, 10);
    column->setContentsMargins(14, 0, 14, 12);

    // 1. header
    auto* header = new QHBoxLayout;
    header->addWidget(label(QStringLiteral("Assistent"), Style::title, content, QColor(), false));
    header->addStretch(1);
    auto* hide = new QToolButton(content);
    hide->setObjectName(QStringLiteral("assistantHide"));
    hide->setAutoRaise(true);
    hide->setIcon(symbolIcon(Symbol::xmark, secondary()));
    hide->setIconSize(QSize(10, 10));
    hide->setToolTip(QStringLiteral("Assistent ausblenden"));
    hide->setAccessibleName(QStringLiteral("Assistent ausblenden"));
    // Without a focus policy the button also stays out of the Tab order, so hiding the panel by
    // mouse does not first pull the focus from the field.
    hide->setFocusPolicy(Qt::NoFocus);
    connect(hide, &QToolButton::clicked, this, [this] {
        if (alive_)
            assistant(store_).setVisible(false);
    });
    header->addWidget(hide);
    column->addLayout(header);

    // 2. order row
    auto* order = new QHBoxLayout;
    order->setSpacing(6);
    field_ = new QLineEdit(content);
    field_->setObjectName(QStringLiteral("assistantOrder"));
    field_->setAccessibleName(QStringLiteral("Auftrag"));
    field_->setPlaceholderText(QString::fromUtf8("z. B. „Fade 500 ms“"));
    field_->setText(text(display.input()));
    // The filter lets the panel see Esc before the line edit handles the key.
    field_->installEventFilter(this);
    // textEdited fires for the user's typing but not for setText. The text that rebuild writes
    // into the field therefore does not come back here as a new input.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& value) {
        if (alive_)
            assistant(store_).setInput(value.toStdString());
    });
    connect(field_, &QLineEdit::returnPressed, this, &AssistantPanel::submit);
    order->addWidget(field_, 1);
    talk_ = new AssistantTalkButton(store, content);
    order->addWidget(talk_);
    column->addLayout(order);

    // 3. key hint
    column->addWidget(
        label(QString::fromUtf8("Eingabe: erkennen · erneut Eingabe: ausführen · Esc: abbrechen bzw. zurück zur Timeline"),
              Style::small, content, secondary()));
    // 4. and 5. the microphone and the voice
    status_ = new NarrelleStatus(store, content);
    column->addWidget(status_);
    // A guarded pointer turns null when the store is destroyed, so the callback then does nothing.
    QPointer<StudioStore> owner(&store);
    speaking_ = new AssistantSpeakingLine(
        display.speech,
        [owner] {
            if (owner)
                narrelleEnded(*owner, true);
        },
        this);
    // The line was created with the panel as its parent. Adding it to this column hands it to the
    // content widget, so it scrolls with the rest.
    column->addWidget(speaking_);
    // 6. notice
    notice_ = label({}, Style::caption, content, orange());
    notice_->setObjectName(QStringLiteral("assistantNotice"));
    column->addWidget(notice_);
    // 7. reply
    reply_ = new QWidget(content);
    auto* replyRow = new QHBoxLayout(reply_);
    replyRow->setContentsMargins(0, 0, 0, 0);
    replyRow->setSpacing(5);
    replyRow->addWidget(symbol(Symbol::textBubble, 9, secondary(), reply_), 0, Qt::AlignTop);
    replyText_ = label({}, Style::caption, reply_, secondary());
    replyText_->setObjectName(QStringLiteral("assistantReply"));
    replyRow->addWidget(replyText_, 1);
    column->addWidget(reply_);
    // 8. work area
    auto* workHolder = new QWidget(content);
    // The work area sits alone in this slot, so it can be exchanged without counting positions in
    // the main column. The slot's parent widget is also the parent that rebuild passes to
    // buildWork.
    workSlot_ = columnOf(workHolder, 0);
    column->addWidget(workHolder);
    // 9.–12. history
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    column->addWidget(label(QStringLiteral("VERLAUF"), Style::smallBold, content, secondary()));
    noHistory_ = label(QStringLiteral("Noch keine Aufträge."), Style::caption, content, secondary());
    column->addWidget(noHistory_);
    historyScroll_ = new QScrollArea(content);
    historyScroll_->setObjectName(QStringLiteral("assistantHistory"));
    historyScroll_->setFrameShape(QFrame::NoFrame);
    historyScroll_->setWidgetResizable(true);
    historyScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the width for the rows constant, so their text does not
    // wrap anew at the moment the history grows past the visible height.
    historyScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    historyScroll_->setMinimumHeight(90);
    historyColumn_ = new QWidget;
    historyColumn_->setObjectName(QStringLiteral("assistantHistoryRows"));
    auto* rows = columnOf(historyColumn_, 7);
    // The stretch stays the last item. Rows are inserted before it by their index, which keeps a
    // short history at the top.
    rows->addStretch(1);
    historyScroll_->setWidget(historyColumn_);
    // The history has the stretch factor in this column, so spare height goes to it rather than
    // between the rows above.
    column->addWidget(historyScroll_, 1);

    keys_ = new AssistantTalkKeys(store, this, field_);
    // Needs both the talk button and the key handler, so it follows the creation of keys_.
    setTalk(AssistantTalk::of(store));

    connect(&display, &AssistantDisplay::changed, this, &AssistantPanel::schedule);
    connect(&display.progress, &AssistantProgressDisplay::changed, this, &AssistantPanel::schedule);
    connect(&display.speech, &AssistantSpeechDisplay::changed, this, &AssistantPanel::schedule);
    connect(&display.voice, &NarrelleDisplay::changed, this, &AssistantPanel::schedule);
    connect(&audioExport(store), &AudioExportDisplay::changed, this, &AssistantPanel::schedule);
    connect(&transcription(store), &TranscriptionDisplay::changed, this, &AssistantPanel::schedule);
    // Forced, because there is no earlier state to compare with. It fills the work area and the
    // history for the first time.
    rebuild(true);
    WindowParts::clicksKeepTheKeyboard(this);
}

// Defined here, below WorkState, because destroying shown_ needs the complete type.
AssistantPanel::~AssistantPanel() = default;

// The button gets its copy first. The second line moves the value away, so the two must not be
// swapped.
void AssistantPanel::setTalk(AssistantTalk talk) {
    talk_->setTalk(talk);
    keys_->setTalk(std::move(talk));
}

// Gathers changes: the first signal starts a zero timer, and further ones are dropped until it has
// run. Three signals in one turn of the event loop thus give one rebuild. The timer is bound to
// the panel and does not fire once the panel is destroyed.
void AssistantPanel::schedule() {
    if (pending_)
        return;
    pending_ = true;
    // pending_ is asked again because a direct call of rebuild in between clears it. The timer
    // then has nothing left to do.
    QTimer::singleShot(0, this, [this] {
        if (pending_)
            rebuild();
    });
}

// Brings the panel in line with the store. The plain rows are set on each call, while the work
// area and the history are touched only if forced or if what they show has changed.
void AssistantPanel::rebuild(bool force) {
    // Cleared before any work, so a change signalled during the rebuild can schedule the next one
    // instead of being lost.
    pending_ = false;
    if (!alive_)
        return;
    ++rebuilds_;
    AssistantDisplay& display = assistant(store_);
    const QString input = text(display.input());
    // Setting the text moves the cursor to the end and drops the undo steps, so an equal text is
    // left alone and typing in the middle of an order goes on undisturbed.
    if (field_->text() != input)
        field_->setText(input);
    const bool running = display.running().has_value();
    // The window's own focus: a prompt of the run may be the active window meanwhile.
    if (running && !runSeen_)
        refocus_ = holdsFocus(window()->focusWidget());
    // Disabling a focused field makes Qt move the focus elsewhere. The focus therefore has to be
    // looked at before this line, while it still shows where the user was.
    field_->setEnabled(!running);
    talk_->refresh();
    status_->refresh();
    // The line also stays up for a notice from the speech display after the voice itself has
    // stopped.
    speaking_->setVisible(display.speech.isSpeaking() || display.speech.notice().has_value());
    notice_->setVisible(display.notice().has_value());
    notice_->setText(breakableText(text(display.notice().value_or(""))));
    reply_->setVisible(display.reply().has_value());
    replyText_->setText(display.reply() ? breakableText(text(display.reply()->text)) : QString());

    // There are three ways from here. An equal state leaves the area alone, a changed one may be
    // taken over by the present run list, and otherwise the area is built anew. refill stands last
    // in its condition because it acts on the list, so the cheaper tests must have passed first.
    WorkState state = WorkState::of(store_);
    // The cast gives null when there is no work area or when it is of another kind, which leads to
    // a new build.
    auto* list = qobject_cast<AssistantRunList*>(work_);
    // A run list of the same shape takes the changed report and progress into the rows it has.
    if (!force && shown_ && !(*shown_ == state) && list && display.report() &&
        list->refill(*display.report()))
        shown_ = std::make_unique<WorkState>(std::move(state));
    else if (force || !shown_ || !(*shown_ == state)) {
        // hide takes the old area out of sight at once, so old and new are not seen together.
        // deleteLater keeps the object until control is back in the event loop, so a signal one of
        // its buttons is still sending can finish.
        if (work_) {
            work_->hide();
            work_->deleteLater();
            work_ = nullptr;
        }
        // Null means there is nothing to show, and the slot stays empty. The state is stored even
        // so, which spares the next equal rebuild this branch.
        work_ = buildWork(workSlot_->parentWidget());
        if (work_)
            workSlot_->addWidget(work_);
        shown_ = std::make_unique<WorkState>(std::move(state));
    }
    // The running flag counts here as well as the entries, because the rows are disabled while an
    // order runs.
    if (force || !shownHistory_ || *shownHistory_ != display.history() ||
        shownRunning_ != display.running().has_value())
        rebuildHistory();
    // Comes last: at the end of a run the field must be enabled again before it can take the
    // focus, and the old work area must be gone from view.
    followRun(running);
}

// True for the panel itself and for any widget inside it, false when nothing has the focus.
bool AssistantPanel::holdsFocus(QWidget* focus) const {
    return focus != nullptr && (focus == this || isAncestorOf(focus));
}

// Acts on the two edges of a run. On the first call with running true it notes where the focus
// landed, and on the first call with running false it decides whether the field gets the focus
// back. Calls in between, or with nothing running, change nothing.
void AssistantPanel::followRun(bool running) {
    const bool started = running && !runSeen_;
    const bool ended = runSeen_ && !running;
    // Updated after both edges are worked out. rebuild reads the old value too, before it calls
    // this method, to tell whether a run has just begun.
    runSeen_ = running;
    // Where Qt put the focus of the disabled field or of a dropped button.
    if (started)
        parked_ = window()->focusWidget();
    // The exchange happens only at the end of a run, since the left side decides first. It reads
    // the wish for the focus and clears it in one go, so one run cannot move the focus twice.
    if (!ended || !std::exchange(refocus_, false))
        return;
    // Only a focus the run moved comes back: one the user put elsewhere meanwhile stays there.
    QWidget* focus = window()->focusWidget();
    // The focus counts as moved by the run if it is nowhere, still where it was parked, on the
    // window itself, or inside the panel. If the user has since clicked into an editor elsewhere
    // in the window, none of these holds and the focus stays there.
    const bool moved = focus == nullptr || focus == parked_ || focus == window() || holdsFocus(focus);
    parked_ = nullptr;
    // A hidden panel must not claim the keyboard.
    if (!moved || !isVisible())
        return;
    field_->setFocus(Qt::OtherFocusReason);
    // A tall run list, or the focus's stay further down the column, may have scrolled the field away.
    scroll_->ensureWidgetVisible(field_);
}

// The order of the tests is the order of precedence: a report wins over a running step, and a
// running step over the outcome of reading the order. Each result is a child of the given parent,
// and null stands for an empty area.
QWidget* AssistantPanel::buildWork(QWidget* parent) {
    AssistantDisplay& display = assistant(store_);
    if (display.report())
        return new AssistantRunList(store_, *display.report(), parent);
    if (display.running())
        return new AssistantRunning(store_, *display.running(), parent);
    if (display.outcome())
        return result(*display.outcome(), parent);
    return nullptr;
}

// The outcome is a plan, a question or an error. std::get throws if none of the branches matched
// and the value is no error, so a further kind of outcome needs its own branch above it.
QWidget* AssistantPanel::result(const AssistantOutcome& outcome, QWidget* parent) {
    if (const auto* p = std::get_if<AssistantPlan>(&outcome.value))
        return plan(*p, parent);
    if (const auto* q = std::get_if<AssistantQuestion>(&outcome.value))
        return question(*q, parent);
    const auto& error = std::get<PodcastCore::AssistantError>(outcome.value);
    auto* failure = new QWidget(parent);
    failure->setObjectName(QStringLiteral("assistantFailure"));
    QVBoxLayout* column = columnOf(failure, 4);
    QLabel* message = label(breakableText(text(error.errorDescription())), Style::caption, failure, errorColour());
    message->setObjectName(QStringLiteral("failureText"));
    column->addWidget(message);
    if (const auto& hint = assistant(store_).voice.modelHint()) {
        // The hint names the models folder, whose path has no space to wrap at.
        QLabel* line = label(breakablePath(text(*hint)), Style::small, failure, secondary());
        line->setObjectName(QStringLiteral("modelHint"));
        // Screen readers get the hint as it came, not the text prepared for wrapping.
        line->setAccessibleName(text(*hint));
        column->addWidget(line);
        // Without a model the way to one is offered here, not only named.
        NarrelleDisplay& voice = assistant(store_).voice;
        if (voice.modelAvailability() == Platform::AssistantModelAvailability::notEligible) {
            auto* settings =
                new QPushButton(QString::fromUtf8("Spracherkennung in den Einstellungen prüfen …"), failure);
            settings->setObjectName(QStringLiteral("modelSettings"));
            connect(settings, &QPushButton::clicked, this, [this] { SpeechModelSettings::show(store_); });
            column->addWidget(settings, 0, Qt::AlignLeft);
        }
    }
    return failure;
}

namespace {

// Returns null when the order was not read from free wording, so callers test the result before
// adding it.
QLabel* readingLine(const AssistantDisplay& display, QWidget* parent) {
    if (!display.voice.reading())
        return nullptr;
    QLabel* line = label(breakableText(QString::fromUtf8("Frei formuliert gelesen als „") +
                                                text(*display.voice.reading()) + QString::fromUtf8("“")),
                         Style::small, parent, secondary());
    line->setObjectName(QStringLiteral("readingLine"));
    return line;
}

} // namespace

// Draws the numbered lines, then the remarks that apply to this plan, then either a preview list
// or the buttons to execute and cancel.
QWidget* AssistantPanel::plan(const AssistantPlan& p, QWidget* parent) {
    AssistantDisplay& display = assistant(store_);
    QFrame* frame = card(parent, "assistantPlan");
    QVBoxLayout* column = columnOf(frame, 6, 10);
    column->addWidget(label(QStringLiteral("GEPLANTER ABLAUF"), Style::smallBold, frame, secondary()));
    if (QLabel* reading = readingLine(display, frame))
        column->addWidget(reading);
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(5);
        row->addWidget(
            label(QString::number(i + 1) + QLatin1Char('.'), Style::caption, frame, secondary(), false), 0,
            Qt::AlignTop);
        QLabel* line = label(WindowParts::breakable(text(p.lines[i])), Style::caption, frame);
        line->setObjectName(QStringLiteral("planLine"));
        row->addWidget(line, 1);
        column->addLayout(row);
    }
    if (!p.context.empty())
        column->addWidget(label(text(p.context), Style::small, frame, secondary()));
    if (QWidget* settled = decisions(frame))
        column->addWidget(settled);
    if (p.changesProject())
        column->addWidget(label(QString::fromUtf8("Der ganze Auftrag ist ein Rückgängig-Schritt."),
                                Style::small, frame, secondary()));
    // The remark concerns a sequence, so a single step does not get it even if it takes time.
    if (p.steps.size() >= 2 && p.takesTime())
        column->addWidget(
            label(QString::fromUtf8("Läuft Schritt für Schritt. Bearbeiten und Wiedergabe warten so lange."),
                  Style::small, frame, secondary()));
    // One remark covers every later preview, hence the break. With previews at steps 1 and 2 and
    // previewIndex 1, the loop passes over 1 and adds the remark at 2. An empty previewIndex is
    // unequal to any i, so the first step with a preview is then enough.
    const std::optional<std::size_t> previewIndex = p.previewIndex();
    for (std::size_t i = 0; i < p.steps.size(); ++i)
        if (p.steps[i].spec().hasPreview() && previewIndex != i) {
            column->addWidget(
                label(QString::fromUtf8("Pausen, Füllwörter und Kameraschnitte weiter hinten werden "
                                        "berechnet, wenn der Ablauf dort ankommt."),
                      Style::small, frame, secondary()));
            break;
        }

    QWidget* list = nullptr;
    // The index is checked against the steps before it is used. A list maker that was not supplied
    // leaves list null, and the plan then gets the ordinary buttons.
    if (previewIndex && *previewIndex < p.steps.size()) {
        // Tells a list maker whether its step is the entire plan or one of several. The one for
        // speakerFollow is not given this.
        const bool alone = p.steps.size() == 1;
        switch (p.steps[*previewIndex].id()) {
        case AssistantCommandID::shortenPauses:
            if (lists_.pauses)
                list = lists_.pauses(store_, alone, frame);
            break;
        case AssistantCommandID::stripSilence:
            if (lists_.silence)
                list = lists_.silence(store_, alone, frame);
            break;
        case AssistantCommandID::removeFillers:
            if (lists_.fillers)
                list = lists_.fillers(store_, alone, frame);
            break;
        case AssistantCommandID::speakerFollow:
            if (lists_.speakerFollow)
                list = lists_.speakerFollow(store_, frame);
            break;
        default:
            break;
        }
    }
    if (list) {
        // Its controls' width counts: the side column grows for them (within its limits).
        column->addWidget(list);
        // A plan with a preview list ends here and gets no execute and cancel buttons of its own
        // below the list.
        return frame;
    }
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 2, 0, 0);
    QPushButton* run = smallButton(QString::fromUtf8("Ausführen"), "assistantExecute", frame);
    run->setDefault(true);
    QPushButton* cancel = smallButton(QStringLiteral("Abbrechen"), "assistantCancel", frame);
    // The handlers are bound to the frame, so they go when the work area is replaced, and the
    // guarded pointer covers the case that the store goes first.
    QPointer<StudioStore> owner(&store_);
    connect(run, &QPushButton::clicked, frame, [owner] {
        if (owner)
            executeAssistant(*owner);
    });
    connect(cancel, &QPushButton::clicked, frame, [owner] {
        if (owner)
            cancelAssistant(*owner);
    });
    buttons->addWidget(run);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return frame;
}

// A proposal or a name to confirm with at least one option gets yes and no buttons. Any other
// question gets one button per option, or none if it can only be answered freely.
QWidget* AssistantPanel::question(const AssistantQuestion& q, QWidget* parent) {
    AssistantDisplay& display = assistant(store_);
    QFrame* frame = card(parent, "assistantQuestion");
    QVBoxLayout* column = columnOf(frame, 6, 10);
    if (QLabel* reading = readingLine(display, frame))
        column->addWidget(reading);
    QLabel* prompt = label(breakableText(text(q.prompt)), Style::captionBold, frame);
    prompt->setObjectName(QStringLiteral("questionPrompt"));
    column->addWidget(prompt);

    QPointer<StudioStore> owner(&store_);
    const auto* plain = std::get_if<Plain>(&q.slot.value);
    const bool proposal = std::holds_alternative<AssistantQuestion::Slot::Proposal>(q.slot.value);
    const bool confirmName = plain && *plain == Plain::confirmName;
    // This layout has no owner yet. The yes and no branch hands it to the column, and the other
    // branch has to delete it.
    auto* answers = new QHBoxLayout;
    if ((proposal || confirmName) && !q.options.empty()) {
        QPushButton* yes = smallButton(QStringLiteral("Ja"), "answerYes", frame);
        yes->setDefault(true);
        QPushButton* no = smallButton(QStringLiteral("Nein"), "answerNo", frame);
        // The option is copied into the handler, since the question is a reference into the
        // outcome, which may be replaced long before or during the click.
        const AssistantQuestion::Option first = q.options.front();
        connect(yes, &QPushButton::clicked, frame, [owner, first] {
            if (owner)
                chooseAssistantOption(*owner, first);
        });
        // No stands for none of the options, so it is sent as the word itself through the same
        // reading as a typed answer, marked as coming from a button.
        connect(no, &QPushButton::clicked, frame, [owner] {
            if (owner)
                interpretAssistant(*owner, "Nein", AssistantChannel::button);
        });
        answers->addWidget(yes);
        answers->addWidget(no);
        answers->addStretch(1);
        column->addLayout(answers);
        column->addWidget(
            label(proposal ? QString::fromUtf8("„Ja“ oder „Nein“ sagen oder tippen, auch „Ja, und mach "
                                               "danach …“.")
                           : QString::fromUtf8("„Ja“ oder „Nein“ sagen oder tippen."),
                  Style::small, frame, secondary()));
    } else {
        // The options wrap onto further rows where the column's width runs out.
        auto* row = new WindowParts::FlowLayout(4);
        for (std::size_t i = 0; i < q.options.size(); ++i) {
            // Copied for the handler for the same reason as the yes option above.
            const AssistantQuestion::Option option = q.options[i];
            // A track's name may be longer than the column: elided, the whole title in the tooltip.
            auto* button = new WindowParts::ElidingButton<QPushButton>(text(option.title), frame);
            QFont small = button->font();
            small.setPixelSize(11);
            button->setFont(small);
            button->setAutoDefault(false);
            button->setObjectName(QStringLiteral("answerOption"));
            connect(button, &QPushButton::clicked, frame, [owner, option] {
                if (owner)
                    chooseAssistantOption(*owner, option);
            });
            row->addWidget(button);
        }
        column->addLayout(row);
        delete answers;
        // A plain choice is left without the remark on typing. Otherwise the wording depends on
        // the options: with none the answer has to be typed or spoken, and with some that is
        // offered as an alternative.
        if (!(plain && *plain == Plain::choice))
            column->addWidget(
                label(q.options.empty()
                          ? QString::fromUtf8("Die Antwort eintippen und Eingabe drücken oder sagen.")
                          : QString::fromUtf8("Oder die Antwort eintippen bzw. sagen, z. B. „die zweite“."),
                      Style::small, frame, secondary()));
    }
    if (QWidget* settled = decisions(frame))
        column->addWidget(settled);
    auto* cancelRow = new QHBoxLayout;
    QPushButton* cancel = smallButton(QStringLiteral("Abbrechen"), "assistantCancel", frame);
    connect(cancel, &QPushButton::clicked, frame, [owner] {
        if (owner)
            cancelAssistant(*owner);
    });
    cancelRow->addWidget(cancel);
    cancelRow->addStretch(1);
    column->addLayout(cancelRow);
    return frame;
}

// Shows what has been settled so far in one line: two decisions A and B read as „Geklärt: A · B“.
// Returns null if nothing is settled, which both the plan and the question test for.
QWidget* AssistantPanel::decisions(QWidget* parent) {
    const auto& settled = assistant(store_).dialogue().decisions;
    if (settled.empty())
        return nullptr;
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("assistantDecisions"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    QStringList parts;
    for (const auto& decision : settled)
        parts << text(decision.line);
    line->addWidget(label(breakableText(QStringLiteral("Geklärt: ") + parts.join(QString::fromUtf8(" · "))),
                          Style::small, row, secondary()),
                    1);
    line->addSpacing(4);
    QPushButton* back = smallButton(QStringLiteral("Zurück"), "assistantBack", row);
    back->setToolTip(QStringLiteral("Die letzte Frage noch einmal stellen"));
    QPointer<StudioStore> owner(&store_);
    connect(back, &QPushButton::clicked, row, [owner] {
        if (owner)
            assistantBack(*owner);
    });
    line->addWidget(back, 0, Qt::AlignTop);
    return row;
}

// Stores the history and running flag it draws, which rebuild compares next time, then makes
// missing rows and fills them. With 3 rows and 5 entries it adds rows 3 and 4. If the history
// later shrinks to 2, the rows from index 2 on are hidden and kept for reuse.
void AssistantPanel::rebuildHistory() {
    AssistantDisplay& display = assistant(store_);
    shownHistory_ = display.history();
    shownRunning_ = display.running().has_value();
    noHistory_->setVisible(display.history().empty());
    // The cast holds because columnOf gave this widget a QVBoxLayout in the constructor.
    auto* rows = static_cast<QVBoxLayout*>(historyColumn_->layout());
    QPointer<StudioStore> owner(&store_);
    QPointer<AssistantPanel> self(this);
    // The rows are kept and filled again; only a longer history makes more.
    while (historyRows_.size() < display.history().size()) {
        HistoryRow r;
        r.button = new HistoryRowButton(historyColumn_);
        r.button->setObjectName(QStringLiteral("historyRow"));
        r.button->setFlat(true);
        r.button->setToolTip(QStringLiteral("Text wieder ins Eingabefeld übernehmen"));
        r.button->setCursor(Qt::PointingHandCursor);
        auto* line = new QHBoxLayout(r.button);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(6);
        r.icon = new QLabel(r.button);
        r.icon->setFixedWidth(12);
        r.icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        line->addWidget(r.icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        r.text = label({}, Style::caption, r.button);
        r.text->setObjectName(QStringLiteral("historyText"));
        r.message = label({}, Style::small, r.button, secondary());
        r.message->setObjectName(QStringLiteral("historyMessage"));
        // The labels cover most of the button, so they let the mouse through. Otherwise a click on
        // the text would not press the row.
        for (QLabel* part : {r.icon, r.text, r.message})
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(r.text);
        texts->addWidget(r.message);
        line->addLayout(texts, 1);
        // A row keeps its index for life, and entry i is always drawn in row i. The handler can
        // therefore look the entry up at the moment of the click rather than hold on to a text
        // that a refill has replaced.
        const std::size_t index = historyRows_.size();
        connect(r.button, &QPushButton::clicked, this, [owner, self, index] {
            // The running order and the range are checked again at the click, as the history may
            // have changed since the row was last drawn.
            if (!owner || !self || assistant(*owner).running() ||
                index >= assistant(*owner).history().size())
                return;
            assistant(*owner).setInput(assistant(*owner).history()[index].text);
            cancelAssistant(*owner);
            self->field_->setFocus(Qt::OtherFocusReason);
        });
        // The index equals the number of rows so far, so the new row lands after them and before
        // the closing stretch.
        rows->insertWidget(static_cast<int>(index), r.button);
        historyRows_.push_back(r);
    }
    for (std::size_t i = 0; i < historyRows_.size(); ++i) {
        HistoryRow& r = historyRows_[i];
        const bool used = i < display.history().size();
        r.button->setVisible(used);
        if (!used)
            continue;
        const AssistantHistoryEntry& entry = display.history()[i];
        r.button->setAccessibleName(text(entry.text));
        // The rows rest while an order runs: a click would drop the running order's state.
        r.button->setEnabled(!display.running());
        r.icon->setPixmap(entry.succeeded ? symbolPixmap(Symbol::checkmarkCircleFill, 10, green())
                                          : symbolPixmap(Symbol::xmarkCircleFill, 10, errorColour()));
        // Whole, wrapped: a name of one wide character repeated breaks inside too.
        r.text->setText(breakableText(text(entry.text)));
        r.message->setText(breakableText(text(entry.message)));
    }
}

// The first Return has the order interpreted and the second executes the plan. After „Fade 500 ms“
// has become a plan, Return with the same text, or with an emptied field, runs it. After an edit
// to „Fade 800 ms“ the texts differ, and the order is interpreted again.
void AssistantPanel::submit() {
    if (!alive_)
        return;
    AssistantDisplay& display = assistant(store_);
    if (display.running())
        return; // the field is disabled meanwhile; a Return already queued must not start it twice
    // This order came from the field, so the speech display's voiceTurn flag is lowered before
    // anything is started.
    display.speech.voiceTurn = false;
    // The field's own text counts: an edit not yet published is still the order.
    if (field_->text().toStdString() != display.input())
        display.setInput(field_->text().toStdString());
    // Compared without outer blanks, so a stray space at the end does not count as an edit of the
    // plan's order.
    const std::string text = orderTrimmed(display.input());
    if (display.outcome())
        if (const auto* p = std::get_if<AssistantPlan>(&display.outcome()->value))
            if (text.empty() || text == p->text) {
                executeAssistant(store_);
                return;
            }
    // Reached when the open outcome is no plan or the text has changed. An empty text without a
    // plan is passed on as well.
    interpretAssistant(store_, text, std::nullopt);
}

// Each press undoes one thing, the nearest first: speech in progress, then the user's turn to
// talk, then an open outcome, notice or report. With none of these the field gives up the
// keyboard.
void AssistantPanel::escape() {
    if (!alive_)
        return;
    AssistantDisplay& display = assistant(store_);
    if (display.speech.isSpeaking()) {
        // Stopping the voice and reporting its end belong together. The callback of the speaking
        // line makes the same report with the same argument.
        display.speech.stop();
        narrelleEnded(store_, true);
        return;
    }
    if (display.voice.isUserTurn()) {
        cancelAssistantTalk(store_, std::nullopt);
        return;
    }
    if (display.outcome() || display.notice() || display.report()) {
        cancelAssistant(store_);
        return;
    }
    // Nothing open: keys go to the timeline again.
    field_->clearFocus();
    if (QWidget* w = window())
        w->setFocus(Qt::OtherFocusReason);
}

bool AssistantPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Esc counts only without modifiers. The keypad flag is masked out first because it tells
        // where the key sits, not that another key is held. Ctrl with Esc goes on to the field.
        if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            escape();
            // True ends the event here, so neither the line edit nor a parent handles the same
            // press a second time.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AssistantPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from the task bar is no new appearance of the panel.
    if (!alive_ || event->spontaneous())
        return;
    // Each real appearance puts the cursor in the order field, ready for typing.
    field_->setFocus(Qt::OtherFocusReason);
    NarrelleDisplay& voice = assistant(store_).voice;
    // The pointer is tested first, as there may be no model. Preparing it at this point leaves the
    // waiting time before the first order rather than after it.
    if (voice.model && voice.modelAvailability() == Platform::AssistantModelAvailability::available)
        voice.model->prepare();
    // The talk button says why it cannot serve before anyone presses it: the recogniser is asked now.
    if (voice.speechStatus() == AssistantSpeechStatus::unknown)
        voice.refreshSpeechStatus();
    // The flag is raised before the call, so the listening is refreshed with the panel already
    // marked as shown.
    voice.panelShown = true;
    refreshAssistantListening(store_);
}

void AssistantPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous event comes from the window system, for example when the window is minimised,
    // and does not count as closing the panel. This mirrors showEvent, so the two stay paired.
    if (alive_ && !event->spontaneous())
        assistantPanelShown(store_, false);
}

// ---- running view ----

AssistantRunning::AssistantRunning(StudioStore& store, const std::string& step, QWidget* parent)
    : QWidget(parent) {
    // The view is drawn once from the present values and has no update of its own. Progress shows
    // because a changed WorkState makes rebuild put a new view in its place.
    setObjectName(QStringLiteral("assistantRunning"));
    const AssistantDisplay& display = assistant(store);
    const AssistantProgressDisplay& progress = display.progress;
    QVBoxLayout* column = columnOf(this, 6);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* spinner = new QProgressBar(this);
    // An empty range turns the bar into a busy indicator without a value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 6);
    row->addWidget(spinner, 0, Qt::AlignTop);
    QLabel* line = label(breakableText(text(step)), Style::caption, this);
    line->setObjectName(QStringLiteral("runningStep"));
    row->addWidget(line, 1);
    QPointer<StudioStore> owner(&store);
    // While the order is still being read, the button cancels it. Once steps are in progress, it
    // asks the run to stop instead. If neither holds, the step is shown without a button.
    if (display.voice.isReading()) {
        QPushButton* cancel = smallButton(QStringLiteral("Abbrechen"), "runningCancel", this);
        connect(cancel, &QPushButton::clicked, this, [owner] {
            if (owner)
                cancelAssistant(*owner);
        });
        row->addWidget(cancel, 0, Qt::AlignTop);
    } else if (progress.active()) {
        // After a stop request the button stays as a disabled sign that the run is ending, so the
        // request is not sent twice.
        QPushButton* stop = smallButton(progress.stopRequested() ? QString::fromUtf8("Wird abgebrochen …")
                                                                 : QStringLiteral("Bearbeitung abbrechen"),
                                        "runningStop", this);
        stop->setEnabled(!progress.stopRequested());
        stop->setToolTip(
            QString::fromUtf8("Stoppt den laufenden Auftrag. Fertige Schritte bleiben. Gesprochen: "
                              "„Bearbeitung abbrechen“."));
        connect(stop, &QPushButton::clicked, this, [owner] {
            if (owner)
                stopAssistantRun(*owner);
        });
        row->addWidget(stop, 0, Qt::AlignTop);
    }
    column->addLayout(row);
    auto withMessage = [&](double fraction, const std::string& message) {
        column->addWidget(smallBar(fraction, this));
        // The call needs its namespace because the new label is also called text and hides the
        // function of that name within its own initialiser.
        QLabel* text = label(AssistantViewParts::text(message), Style::small, this, secondary());
        text->setObjectName(QStringLiteral("runningMessage"));
        // Leaves room for two lines and two pixels: a line spacing of 14 gives 30. A longer
        // message is cut off rather than pushing the history down.
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2);
        column->addWidget(text);
    };
    // At most one bar is drawn. A running export comes before a running transcription, and the
    // assistant's own fraction is used when neither runs. With no fraction known, the busy
    // indicator is all there is.
    if (audioExport(store).isRunning())
        withMessage(audioExport(store).fraction(), audioExport(store).message());
    else if (transcription(store).isRunning())
        withMessage(transcription(store).fraction(), transcription(store).message());
    else if (progress.fraction())
        column->addWidget(smallBar(*progress.fraction(), this));
}

} // namespace KorvelPodcast
