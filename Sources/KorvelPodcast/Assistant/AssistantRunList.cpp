#include "KorvelPodcast/Assistant/AssistantRun.hpp"
#include "KorvelPodcast/Assistant/AssistantViewParts.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Displays/TranscriptionDisplay.hpp"
#include "KorvelPodcast/Production/StudioMediaSync.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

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

QWidget* stateIcon(State state, QWidget* parent) {
    switch (state) {
    case State::pending:
        return symbol(Symbol::circle, 9, secondary(), parent);
    case State::running: {
        auto* spinner = new QProgressBar(parent);
        spinner->setObjectName(QStringLiteral("runSpinner"));
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(12, 6);
        return spinner;
    }
    case State::done:
        return symbol(Symbol::checkmarkCircleFill, 10, green(), parent);
    case State::nothingToDo:
        return symbol(Symbol::checkmarkCircle, 10, secondary(), parent);
    case State::failed:
        return symbol(Symbol::xmarkCircleFill, 10, errorColour(), parent);
    case State::notRun:
        return symbol(Symbol::circleDashed, 9, secondary(), parent);
    }
    return nullptr;
}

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

std::optional<double> AssistantRunList::runningFraction(StudioStore& store) {
    if (store.audioExport().isRunning)
        return store.audioExport().fraction;
    auto& transcription = store.transcription();
    if (transcription.isRunning)
        return transcription.fraction;
    return store.assistant().progress.fraction();
}

std::optional<std::string> AssistantRunList::footer(const AssistantRunReport& report) {
    switch (report.phase) {
    case Phase::running:
        return "Bearbeiten und Wiedergabe warten, bis der Ablauf fertig ist.";
    case Phase::finished:
        return std::nullopt;
    case Phase::halted:
    case Phase::stopped:
        if (std::any_of(report.entries.begin(), report.entries.end(),
                        [](const AssistantRunReport::Entry& e) { return e.state == State::done; }))
            return "Fertige Schritte bleiben. Ein Rückgängig nimmt sie zusammen zurück.";
        return std::nullopt;
    }
    return std::nullopt;
}

AssistantRunList::AssistantRunList(StudioStore& store, AssistantRunReport report, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("assistantRunList"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QFrame* frame = card(this, "runCard");
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    column->addWidget(label(title(report.phase), Style::smallBold, frame, secondary()));
    const std::optional<double> fraction = runningFraction(store);
    for (const AssistantRunReport::Entry& entry : report.entries) {
        auto* row = new QWidget(frame);
        row->setObjectName(QStringLiteral("runRow"));
        auto* parts = new QVBoxLayout(row);
        parts->setContentsMargins(0, 0, 0, 0);
        parts->setSpacing(3);
        auto* line = new QHBoxLayout;
        line->setSpacing(5);
        QWidget* icon = stateIcon(entry.state, row);
        line->addWidget(icon, 0, Qt::AlignTop);
        QLabel* number =
            label(QString::number(entry.id + 1) + QLatin1Char('.'), Style::caption, row, secondary(), false);
        number->setObjectName(QStringLiteral("runNumber"));
        line->addWidget(number, 0, Qt::AlignTop);
        const bool quiet = entry.state == State::pending || entry.state == State::notRun;
        QLabel* text =
            label(AssistantViewParts::text(entry.line), Style::caption, row, quiet ? secondary() : QColor());
        text->setObjectName(QStringLiteral("runLine"));
        line->addWidget(text, 1);
        parts->addLayout(line);
        if (entry.result) {
            QLabel* result = label(AssistantViewParts::text(*entry.result), Style::small, row,
                                   entry.state == State::failed ? errorColour() : secondary());
            result->setObjectName(QStringLiteral("runResult"));
            result->setContentsMargins(17, 0, 0, 0);
            parts->addWidget(result);
        }
        if (entry.state == State::running && fraction) {
            auto* indent = new QHBoxLayout;
            indent->setContentsMargins(17, 0, 0, 0);
            indent->addWidget(bar(*fraction, row));
            parts->addLayout(indent);
        }
        column->addWidget(row);
    }
    if (report.message) {
        QColor colour = report.phase == Phase::halted    ? orange()
                        : report.phase == Phase::stopped ? errorColour()
                                                         : secondary();
        QLabel* message = label(text(*report.message), Style::caption, frame, colour);
        message->setObjectName(QStringLiteral("runMessage"));
        column->addWidget(message);
    }
    if (report.phase == Phase::halted && report.question) {
        QLabel* question = label(text(*report.question), Style::captionBold, frame);
        question->setObjectName(QStringLiteral("runQuestion"));
        column->addWidget(question);
        column->addWidget(label(QString::fromUtf8("„Ja“ öffnet Audio Sync, „Nein“ setzt den Rest fort."),
                                Style::small, frame, secondary()));
    }
    if (auto line = footer(report)) {
        QLabel* footerLabel = label(text(*line), Style::small, frame, secondary());
        footerLabel->setObjectName(QStringLiteral("runFooter"));
        column->addWidget(footerLabel);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 2, 0, 0);
    QPointer<StudioStore> owner(&store);
    auto call = [owner](void (*operation)(StudioStore&)) {
        return [owner, operation] {
            if (owner)
                operation(*owner);
        };
    };
    const AssistantProgressDisplay& progress = store.assistant().progress;
    switch (report.phase) {
    case Phase::running: {
        QPushButton* stop = small(progress.stopRequested() ? QString::fromUtf8("Wird abgebrochen …")
                                                           : QStringLiteral("Bearbeitung abbrechen"),
                                  "runStop", frame);
        stop->setEnabled(!progress.stopRequested());
        stop->setToolTip(
            QString::fromUtf8("Stoppt den laufenden Auftrag. Fertige Schritte bleiben. Gesprochen: "
                              "„Bearbeitung abbrechen“."));
        connect(stop, &QPushButton::clicked, this, call(&stopAssistantRun));
        buttons->addWidget(stop);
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
}

} // namespace KorvelPodcast
