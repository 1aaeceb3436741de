/*
 * Draws an assistant run as a card with a title, one row per plan line, message labels and the
 * buttons that fit the phase. The constructor lays out all widgets once and records the report's
 * shape; a later report with the same shape goes through refill to fill, which changes texts,
 * colours and visibility but creates nothing. Progress and the stop state are read from the
 * store's displays, not from the report, so the list also has to be refilled when those displays
 * change. Button clicks go back to the store through a guarded pointer.
 */
#include "KorvelPodcast/Assistant/AssistantRun.hpp"
#include "KorvelPodcast/Assistant/AssistantViewParts.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Production/StudioMediaSync.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace KorvelPodcast {

using namespace AssistantViewParts;
using Phase = AssistantRunReport::Phase;
using State = AssistantRunReport::State;

namespace {

// The bar counts in thousandths, because QProgressBar holds integers. The fraction is clamped
// before scaling and then rounded: 0.4375 gives 438, and 1.2 stays at 1000. fill repeats the same
// scaling, so the two have to change together.
QProgressBar* bar(double fraction, QWidget* parent) {
    auto* result = new QProgressBar(parent);
    result->setObjectName(QStringLiteral("runFraction"));
    result->setRange(0, 1000);
    result->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
    result->setTextVisible(false);
    result->setMaximumHeight(6);
    return result;
}

QPushButton* small(const QString& title, const char* name, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(QString::fromLatin1(name));
    QFont font = button->font();
    font.setPixelSize(11);
    button->setFont(font);
    return button;
}

} // namespace

// The return after the switch covers a value outside the enumeration and yields an empty title.
QString AssistantRunList::title(Phase phase) {
    switch (phase) {
    case Phase::running:
        return QString::fromUtf8("ABLAUF LÄUFT");
    case Phase::finished:
        return QStringLiteral("ABLAUF ERLEDIGT");
    case Phase::halted:
        return QStringLiteral("ABLAUF ANGEHALTEN");
    case Phase::stopped:
        return QStringLiteral("ABLAUF GESTOPPT");
    }
    return {};
}

// An empty result from the run's own progress means that no bar is drawn; fill then shows just the
// spinner.
std::optional<double> AssistantRunList::runningFraction(StudioStore& store) {
    if (audioExport(store).isRunning())
        return audioExport(store).fraction();
    auto& run = transcription(store);
    if (run.isRunning())
        return run.fraction();
    return assistant(store).progress.fraction();
}

std::optional<std::string> AssistantRunList::footer(const AssistantRunReport& report) {
    switch (report.phase) {
    case Phase::running:
        return "Bearbeiten und Wiedergabe warten, bis der Ablauf fertig ist.";
    case Phase::finished:
        return std::nullopt;
    case Phase::halted:
    case Phase::stopped:
        // One finished step is enough for the undo note. Entries that ended as nothingToDo do not
        // count: a run with one such entry and one failed entry gets no footer, while done plus
        // failed does.
        if (std::any_of(report.entries.begin(), report.entries.end(),
                        [](const AssistantRunReport::Entry& e) { return e.state == State::done; }))
            return "Fertige Schritte bleiben. Ein Rückgängig nimmt sie zusammen zurück.";
        return std::nullopt;
    }
    return std::nullopt;
}

// Holds what decides which widgets exist: the phase and halt pick the buttons, the entry count the
// rows. The last member is true when the rest is empty, which for a stopped run drops the resume
// button. Message, question and result texts are left out because their labels are created in any
// case and merely hidden.
AssistantRunList::Shape AssistantRunList::shapeOf(const AssistantRunReport& report) {
    return {report.phase, report.entries.size(), report.halt, report.rest.empty()};
}

AssistantRunList::AssistantRunList(StudioStore& store, AssistantRunReport report, QWidget* parent)
    : QWidget(parent), store_(store), shape_(shapeOf(report)) {
    setObjectName(QStringLiteral("assistantRunList"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QFrame* frame = card(this, "runCard");
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    title_ = label(title(report.phase), Style::smallBold, frame, secondary());
    column->addWidget(title_);
    // Each row gets its symbol, spinner, result and bar whatever its state is now, so a step can
    // move from pending to running to done without a new layout.
    for (const AssistantRunReport::Entry& entry : report.entries) {
        auto* row = new QWidget(frame);
        row->setObjectName(QStringLiteral("runRow"));
        auto* parts = new QVBoxLayout(row);
        parts->setContentsMargins(0, 0, 0, 0);
        parts->setSpacing(3);
        auto* line = new QHBoxLayout;
        line->setSpacing(5);
        Row r;
        r.symbol = new QLabel(row);
        r.symbol->setFixedWidth(12);
        r.symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        line->addWidget(r.symbol, 0, Qt::AlignTop);
        auto* spinner = new QProgressBar(row);
        spinner->setObjectName(QStringLiteral("runSpinner"));
        // A range of 0 to 0 makes Qt show a busy indicator without a value. It has the same width
        // of 12 as the symbol, and fill shows one of the two at a time, so the text beside them
        // stays in place.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(12, 6);
        r.spinner = spinner;
        line->addWidget(spinner, 0, Qt::AlignTop);
        // Entry ids count from zero and the display from one, so id 0 is shown as "1.".
        QLabel* number =
            label(QString::number(entry.id + 1) + QLatin1Char('.'), Style::caption, row, secondary(), false);
        number->setObjectName(QStringLiteral("runNumber"));
        line->addWidget(number, 0, Qt::AlignTop);
        r.line = label({}, Style::caption, row);
        r.line->setObjectName(QStringLiteral("runLine"));
        line->addWidget(r.line, 1);
        parts->addLayout(line);
        r.result = label({}, Style::small, row, secondary());
        r.result->setObjectName(QStringLiteral("runResult"));
        // The indent of 17 is the symbol's width of 12 plus the line's spacing of 5, which puts
        // the result under the number. The bar's layout below uses the same sum; changing either
        // part means changing both indents.
        r.result->setContentsMargins(17, 0, 0, 0);
        parts->addWidget(r.result);
        auto* indent = new QHBoxLayout;
        indent->setContentsMargins(17, 0, 0, 0);
        r.bar = bar(0, row);
        indent->addWidget(r.bar);
        parts->addLayout(indent);
        column->addWidget(row);
        rows_.push_back(r);
    }
    message_ = label({}, Style::caption, frame);
    message_->setObjectName(QStringLiteral("runMessage"));
    column->addWidget(message_);
    question_ = label({}, Style::captionBold, frame);
    question_->setObjectName(QStringLiteral("runQuestion"));
    column->addWidget(question_);
    hint_ = label(QString::fromUtf8("„Ja“ öffnet Audio Sync, „Nein“ setzt den Rest fort."), Style::small,
                  frame, secondary());
    column->addWidget(hint_);
    footer_ = label({}, Style::small, frame, secondary());
    footer_->setObjectName(QStringLiteral("runFooter"));
    column->addWidget(footer_);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 2, 0, 0);
    // The click handlers hold a QPointer and test it, so a click after the store has been
    // destroyed does nothing. The helper takes plain functions with the store as sole parameter;
    // resumeAssistant needs a second argument and therefore has its own lambda below.
    QPointer<StudioStore> owner(&store);
    auto call = [owner](void (*operation)(StudioStore&)) {
        return [owner, operation] {
            if (owner)
                operation(*owner);
        };
    };
    // The cases fall through on purpose, so buttons add up from halted to stopped to finished. A
    // halt that is not about fillers gets Audio Sync, resume and close; a filler halt gets resume
    // and close; a stopped run with nothing left gets close alone.
    switch (report.phase) {
    case Phase::running: {
        stop_ = small(QStringLiteral("Bearbeitung abbrechen"), "runStop", frame);
        stop_->setToolTip(
            QString::fromUtf8("Stoppt den laufenden Auftrag. Fertige Schritte bleiben. Gesprochen: "
                              "„Bearbeitung abbrechen“."));
        connect(stop_, &QPushButton::clicked, this, call(&stopAssistantRun));
        buttons->addWidget(stop_);
        break;
    }
    case Phase::halted: {
        if (report.halt != AssistantRunReport::Halt::fillers) {
            QPushButton* sync = small(QString::fromUtf8("Audio Sync öffnen"), "runAudioSync", frame);
            connect(sync, &QPushButton::clicked, this, call(&StudioMediaSync::showMediaSync));
            buttons->addWidget(sync);
        }
        [[fallthrough]];
    }
    case Phase::stopped: {
        // This block is also reached from the halted case, where resuming is offered even if the
        // rest is empty. A stopped run needs remaining steps for it.
        if (report.phase == Phase::halted || !report.rest.empty()) {
            QPushButton* resume = small(QStringLiteral("Rest fortsetzen"), "runResume", frame);
            resume->setDefault(true);
            connect(resume, &QPushButton::clicked, this, [owner] {
                if (owner)
                    resumeAssistant(*owner, true);
            });
            buttons->addWidget(resume);
        }
        [[fallthrough]];
    }
    case Phase::finished: {
        QPushButton* close = small(QString::fromUtf8("Schließen"), "runClose", frame);
        connect(close, &QPushButton::clicked, this, call(&closeAssistantReport));
        buttons->addWidget(close);
        break;
    }
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    // Has to come last, since fill writes to the rows, the labels and, in a running phase, the
    // stop button created above.
    fill(report);
}

// The shape is compared before anything is drawn, because fill walks the existing rows and reads
// the entry at the same index. With five rows and a report of four entries, it would read past the
// end. On false the widgets keep their former content.
bool AssistantRunList::refill(const AssistantRunReport& report) {
    if (shapeOf(report) != shape_)
        return false;
    fill(report);
    return true;
}

void AssistantRunList::fill(const AssistantRunReport& report) {
    // Read once for the whole pass; the value belongs to whichever row is in the running state,
    // and the other rows ignore it.
    const std::optional<double> fraction = runningFraction(store_);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const AssistantRunReport::Entry& entry = report.entries[i];
        Row& r = rows_[i];
        const bool running = entry.state == State::running;
        r.spinner->setVisible(running);
        r.symbol->setVisible(!running);
        switch (entry.state) {
        case State::pending:
            r.symbol->setPixmap(symbolPixmap(Symbol::circle, 9, secondary()));
            break;
        // The symbol is hidden while the step runs, so its old pixmap may stay; the next state
        // sets a new one.
        case State::running:
            break;
        case State::done:
            r.symbol->setPixmap(symbolPixmap(Symbol::checkmarkCircleFill, 10, green()));
            break;
        case State::nothingToDo:
            r.symbol->setPixmap(symbolPixmap(Symbol::checkmarkCircle, 10, secondary()));
            break;
        case State::failed:
            r.symbol->setPixmap(symbolPixmap(Symbol::xmarkCircleFill, 10, errorColour()));
            break;
        case State::notRun:
            r.symbol->setPixmap(symbolPixmap(Symbol::circleDashed, 9, secondary()));
            break;
        }
        r.line->setText(text(entry.line));
        const bool quiet = entry.state == State::pending || entry.state == State::notRun;
        setColour(r.line, quiet ? secondary() : palette().color(QPalette::WindowText));
        r.result->setVisible(entry.result.has_value());
        r.result->setText(text(entry.result.value_or("")));
        setColour(r.result, entry.state == State::failed ? errorColour() : secondary());
        const bool barShown = running && fraction;
        r.bar->setVisible(barShown);
        // The object name moves with visibility, so a lookup for runFraction finds the bar that is
        // shown and not the hidden bars of other rows.
        r.bar->setObjectName(barShown ? QStringLiteral("runFraction") : QString());
        if (barShown)
            static_cast<QProgressBar*>(r.bar)->setValue(
                static_cast<int>(std::lround(std::clamp(*fraction, 0.0, 1.0) * 1000)));
    }
    message_->setVisible(report.message.has_value());
    message_->setText(text(report.message.value_or("")));
    setColour(message_, report.phase == Phase::halted    ? orange()
                        : report.phase == Phase::stopped ? errorColour()
                                                         : secondary());
    // A question is shown just for a halted run, and the yes/no hint goes with it. A question left
    // in a report of another phase stays hidden.
    const bool asks = report.phase == Phase::halted && report.question;
    question_->setVisible(asks);
    hint_->setVisible(asks);
    question_->setText(text(report.question.value_or("")));
    const auto line = footer(report);
    footer_->setVisible(line.has_value());
    footer_->setText(text(line.value_or("")));
    // The stop button exists only in a list built for the running phase and is null otherwise.
    // Once a stop is requested it is disabled and relabelled, which tells the user that the
    // request was taken while the step is still winding down.
    if (stop_) {
        const AssistantProgressDisplay& progress = assistant(store_).progress;
        stop_->setText(progress.stopRequested() ? QString::fromUtf8("Wird abgebrochen …")
                                                : QStringLiteral("Bearbeitung abbrechen"));
        stop_->setEnabled(!progress.stopRequested());
    }
}

} // namespace KorvelPodcast
