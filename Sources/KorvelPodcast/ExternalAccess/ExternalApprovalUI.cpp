/*
 * Puts a plan from an external client before the user in a floating panel, passes the decision to
 * the command host and then shows the outcome. Signals of the host's work object rebuild the
 * content, while a one-second tick refreshes the countdown, the blocked line and the button
 * states. View and window share one guard: the window's application-wide event filter reports
 * input to it, the view reports new content, and confirming needs it armed. The window builds the
 * panel on demand, places it before showing it and drops it after closing.
 */
#include "KorvelPodcast/ExternalAccess/ExternalApprovalUI.hpp"

#include "Base/Date.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalAccess.hpp"
#include "KorvelPodcast/Store/ShortcutHints.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace KorvelPodcast {

using CommandAPI::PlanRisk;
using CommandAPI::PlanState;
using CommandAPI::Commands::SequenceStep;

namespace {

constexpr const char* secondaryColor = "#98989d";
constexpr const char* orangeColor = "#ff9f0a";

// Hands over the length as well, so text with a zero byte inside is not cut short there.
QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal, bool monospaced = false) {
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Third title, headline, caption: the sizes that stand for the platform's text styles here.
QFont titleFont() {
    return pixelFont(20, QFont::DemiBold);
}
QFont headlineFont() {
    return pixelFont(13, QFont::DemiBold);
}
QFont captionFont() {
    return pixelFont(11);
}

QLabel* plainLabel(QWidget* parent, const QFont& font, const char* color = nullptr, bool wrap = false) {
    auto* label = new QLabel(parent);
    // Texts that come from a plan are shown literally: markup in a client's title or summary
    // appears as characters and is not rendered.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wrap);
    // Without a colour the label gets no style sheet and takes its text colour from the palette
    // inherited from the view.
    if (color)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(color)));
    return label;
}

// Replaces the label's whole style sheet, so it suits only labels that carry nothing but a colour
// there.
void setColor(QLabel* label, const QColor& color) {
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexRgb)));
}

// The symbols of the panel, drawn from embedded SVG.
enum class Symbol { checkmarkCircleFill, xmarkCircleFill, minusCircle, numberCircleFill };

QPixmap symbol(Symbol kind, const QColor& color, int pixels, int number = 0) {
    QString c = color.name(QColor::HexRgb);
    QString body;
    switch (kind) {
    case Symbol::checkmarkCircleFill:
        body = QStringLiteral("<circle cx='12' cy='12' r='11' fill='%1'/>"
                              "<path d='M6.5 12.5 L10.5 16.5 L17.5 8' fill='none' stroke='#141414' "
                              "stroke-width='2.4' stroke-linecap='round' stroke-linejoin='round'/>")
                   .arg(c);
        break;
    case Symbol::xmarkCircleFill:
        body = QStringLiteral("<circle cx='12' cy='12' r='11' fill='%1'/>"
                              "<path d='M8 8 L16 16 M16 8 L8 16' fill='none' stroke='#141414' "
                              "stroke-width='2.4' stroke-linecap='round'/>")
                   .arg(c);
        break;
    case Symbol::minusCircle:
        body =
            QStringLiteral("<circle cx='12' cy='12' r='10' fill='none' stroke='%1' stroke-width='2'/>"
                           "<path d='M7.5 12 L16.5 12' stroke='%1' stroke-width='2' stroke-linecap='round'/>")
                .arg(c);
        break;
    case Symbol::numberCircleFill:
        // Chained arg() calls fill the lowest marker number first, wherever it stands in the text:
        // colour, number, then font size, although %3 comes before %2. Two digits need the smaller
        // size: 9 is drawn at 13, 10 at 10.
        body =
            QStringLiteral("<circle cx='12' cy='12' r='11' fill='%1'/>"
                           "<text x='12' y='16.5' font-family='sans-serif' font-size='%3' font-weight='bold' "
                           "text-anchor='middle' fill='#141414'>%2</text>")
                .arg(c)
                .arg(number)
                .arg(number > 9 ? 10 : 13);
        break;
    }
    QByteArray svg =
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>" + body.toUtf8() + "</svg>";
    QSvgRenderer renderer(svg);
    // Draws twice the pixels and then declares them as ratio 2: asked for 11, the pixmap holds 22
    // by 22 pixels but takes up 11 by 11 in the layout, which keeps it sharp on dense screens.
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(pixels, pixels) * ratio);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed again and returned.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// The platform's blue accent (the studio palette's own accent is a light grey).
QColor accentColor() {
    return QColor(10, 132, 255);
}

// Removes the items from `keep` on, with the widgets of nested rows.
void clearLayout(QLayout* layout, int keep) {
    // The index stays at keep because the items behind move up after each takeAt(). With 4 items
    // and keep 1, three rounds leave just the first.
    while (layout->count() > keep) {
        QLayoutItem* item = layout->takeAt(keep);
        // A taken item no longer belongs to the layout, and deleting the item alone would leave
        // its widget on screen as a child of the parent widget. So both are deleted.
        if (QWidget* w = item->widget()) {
            delete w;
            delete item;
        } else if (QLayout* nested = item->layout()) {
            clearLayout(nested, 0);
            delete nested; // the item is the layout itself
        } else {
            delete item;
        }
    }
}

// Zero takes the plural form: "0 Änderungen", "1 Änderung", "2 Änderungen".
QString plural(std::int64_t n, const char* one, const char* many) {
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(n == 1 ? one : many);
}

bool isExport(const ExternalPlan&) {
    // The host executes no export plans yet.
    return false;
}

} // namespace

// ---- rows ----

void ExternalChangeModel::setPlan(std::shared_ptr<const ExternalPlan> plan) {
    // The swap stands between the reset calls so that attached views drop what they know of the
    // old rows. A null plan is allowed and gives an empty table.
    beginResetModel();
    plan_ = std::move(plan);
    endResetModel();
}

// The pointer leads into the plan the model holds, so it must not be kept beyond the next
// setPlan(). Rows past the display limit give null, even if the plan has them.
const CommandAPI::Commands::PlanChange* ExternalChangeModel::change(int row) const {
    if (!plan_ || row < 0 || row >= rowCount())
        return nullptr;
    return &plan_->changes[static_cast<std::size_t>(row)];
}

int ExternalChangeModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent has no rows. The count stops at the display limit, and
    // moreLine() words the number of changes left out.
    if (parent.isValid() || !plan_)
        return 0;
    return static_cast<int>(std::min<std::size_t>(plan_->changes.size(), shown));
}

int ExternalChangeModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

QVariant ExternalChangeModel::data(const QModelIndex& index, int role) const {
    // An invalid index has row -1, for which change() returns null, so this one test covers it
    // too.
    const auto* c = change(index.row());
    if (!c)
        return {};
    switch (index.column()) {
    case timeColumn:
        // A change without a start frame leaves the cell empty in each role, and clickedRow()
        // ignores a click on it for the same reason.
        if (!c->startFrames)
            return {};
        if (role == Qt::DisplayRole)
            return qs(PodcastCore::AssistantInterpreter::time(static_cast<double>(*c->startFrames) /
                                                              ExternalApprovalView::frameRate));
        if (role == Qt::ToolTipRole)
            return QStringLiteral("In der Timeline zeigen");
        if (role == Qt::ForegroundRole)
            return QColor(100, 210, 255);
        if (role == Qt::FontRole)
            return pixelFont(11, QFont::Normal, true);
        return {};
    case stepColumn:
        if (!c->step)
            return {};
        if (role == Qt::DisplayRole)
            return QString::number(*c->step) + QLatin1Char('.');
        if (role == Qt::ForegroundRole)
            return QColor(QLatin1String(secondaryColor));
        if (role == Qt::FontRole)
            return pixelFont(11, QFont::Normal, true);
        return {};
    case descriptionColumn:
        if (role == Qt::DisplayRole)
            return qs(c->description);
        // The table cuts long text with an ellipsis, so the tooltip carries the whole description.
        if (role == Qt::ToolTipRole)
            return literalToolTip(qs(c->description));
        if (role == Qt::FontRole)
            return captionFont();
        return {};
    default:
        return {};
    }
}

// ---- texts ----

std::string ExternalApprovalView::facts(const ExternalPlan& plan) {
    // Three changes on five tracks at medium risk read "3 Änderungen · 5 Spuren (A, B, C, D, …) ·
    // Risiko mittel": at most four names, and the ellipsis only when there are more. Without named
    // tracks the brackets are left out.
    QString text = plural(static_cast<std::int64_t>(plan.changes.size()), "Änderung", "Änderungen");
    text += QStringLiteral(" · ") + plural(static_cast<std::int64_t>(plan.tracks.size()), "Spur", "Spuren");
    QString names;
    for (std::size_t i = 0; i < plan.tracks.size() && i < 4; ++i)
        names += (i > 0 ? QStringLiteral(", ") : QString()) + qs(plan.tracks[i].name);
    if (!names.isEmpty())
        text += QStringLiteral(" (") + names + (plan.tracks.size() > 4 ? QStringLiteral(", …") : QString()) +
                QLatin1Char(')');
    // Whatever is neither low nor medium reads as high, so a value not handled here shows as the
    // highest risk and not as a lower one.
    const char* risk = plan.risk == PlanRisk::low      ? "gering"
                       : plan.risk == PlanRisk::medium ? "mittel"
                                                       : "hoch";
    text += QStringLiteral(" · Risiko ") + QLatin1String(risk);
    return text.toStdString();
}

// The kind of work is tested first, since opening, exporting and saving leave no undo step. Only
// the remaining work is told apart by its steps: none means a single change, otherwise all steps
// are undone together.
std::string ExternalApprovalView::undoNote(const ExternalPlan& plan, const std::string& undoKeys) {
    if (std::holds_alternative<ExternalPlan::Open>(plan.work))
        return "Kein Rückgängig-Schritt: Öffnen ersetzt die Session im Fenster. Die bisherige ist gesichert "
               "und "
               "bleibt unverändert.";
    if (std::holds_alternative<ExternalPlan::ExportAudio>(plan.work) ||
        std::holds_alternative<ExternalPlan::ExportVideo>(plan.work))
        return "Schreibt eine neue Datei nach „Bounced Files“; vorhandene Dateien bleiben. Kein "
               "Rückgängig-Schritt: "
               "Das Projekt ändert sich höchstens um den Exportbericht.";
    if (std::holds_alternative<ExternalPlan::Save>(plan.work))
        return "Sichert wie Ablage › Sichern. Kein Rückgängig-Schritt nötig: Das Projekt bleibt, wie es ist.";
    if (plan.steps.empty())
        return "Ein normaler Rückgängig-Schritt: " + undoKeys +
               " nimmt ihn zurück. Die App prüft das Ergebnis danach gegen den Plan.";
    return "Alle Schritte zusammen sind ein Rückgängig-Schritt: " + undoKeys +
           " nimmt sie zurück. Die App prüft jeden Schritt gegen den Plan; scheitert einer, nimmt sie den ganzen "
           "Auftrag zurück.";
}

std::string ExternalApprovalView::heading(const ExternalPlan&) {
    return "Externe KI möchte das Projekt ändern";
}

// Cuts are mentioned only when there are some: 4 changes with 1 cut read "4 Änderungen · 1
// Schnitt", without cuts just "4 Änderungen".
std::string ExternalApprovalView::counts(const SequenceStep& step) {
    QString text = plural(step.changeCount, "Änderung", "Änderungen");
    if (step.cutCount > 0)
        text += QStringLiteral(" · ") + plural(step.cutCount, "Schnitt", "Schnitte");
    return text.toStdString();
}

std::optional<std::string> ExternalApprovalView::blocked(const StudioStore& store) {
    // Recording is tested first, so its message wins when both reasons apply. An empty result
    // means nothing holds the plan up; tick() keeps the confirming button off otherwise.
    if (store.isRecording())
        return "Während der Aufnahme gesperrt. Die Anfrage wartet.";
    if (!store.canEdit() || assistant(store).running())
        return "Gerade läuft ein anderer Vorgang. Die Anfrage wartet.";
    return std::nullopt;
}

ExternalApprovalView::Expiry ExternalApprovalView::expiry(Base::Date expires, Base::Date now) {
    // Rounds down to whole seconds: 125.7 left shows as 2:05, 59.9 becomes 59 and counts as
    // urgent, and 0.4 becomes 0 and already reads as expired.
    double left = std::floor(expires.secondsSinceReference - now.secondsSinceReference);
    // Written as a negation so that a value that is not a number also counts as expired.
    if (!(left > 0))
        return {"Abgelaufen.", true};
    // The cap comes before the conversion, because turning a double too large for the integer type
    // into one is undefined.
    auto s = static_cast<std::int64_t>(std::min(left, 1e12));
    return {
        QStringLiteral("Gilt noch %1:%2 min.").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0')).toStdString(),
        s <= 59};
}

std::string ExternalApprovalView::stateWord(PlanState state) {
    return planStateWord(state);
}

std::string ExternalApprovalView::outcomeHeading(const ExternalPlan& plan) {
    // The committed state has a heading of its own. The others reuse the state word with its first
    // letter raised, and an empty word is left alone because it has no first character to change.
    if (plan.state == PlanState::committed)
        return "Ausgeführt und geprüft";
    QString word = qs(stateWord(plan.state));
    if (!word.isEmpty())
        word[0] = word[0].toUpper();
    return word.toStdString();
}

std::string ExternalApprovalView::moreLine(std::size_t changes) {
    // An empty text tells rebuild() to hide the line. A plan with 7 changes above the display
    // limit gives "… und 7 weitere".
    if (changes <= static_cast<std::size_t>(ExternalChangeModel::shown))
        return {};
    return "… und " + std::to_string(changes - ExternalChangeModel::shown) + " weitere";
}

// ---- the content ----

ExternalApprovalView::ExternalApprovalView(StudioStore& store, ApprovalGuard& guard, Clock clock,
                                           std::function<void()> close, QWidget* parent)
    : QWidget(parent), store_(&store), close_(std::move(close)), guard_(guard), clock_(std::move(clock)) {
    setObjectName(QStringLiteral("externalApprovalView"));
    setMinimumSize(460, 360);
    // Holds the focus itself when a plan comes in, so no button has it: Return, keypad Enter and Space then
    // press nothing, and activating the panel does not hand the focus to its first button.
    setFocusPolicy(Qt::ClickFocus);
    // Runs once per start. scheduleArming() starts it for the moment the guard should arm, and a
    // new start replaces a pending one.
    armTimer_.setSingleShot(true);
    armTimer_.setTimerType(Qt::PreciseTimer);
    connect(&armTimer_, &QTimer::timeout, this, [this] {
        // A button still held from before keeps the guard waiting.
        if (QGuiApplication::mouseButtons() != Qt::NoButton)
            guard_.input(clock_());
        // If the guard still waits, another run is planned for its new time. Otherwise tick()
        // switches the confirming button on right away, without waiting for the next full second.
        if (!confirmArmed()) {
            scheduleArming();
            return;
        }
        tick();
    });
    setAutoFillBackground(true);
    QPalette palette = StudioColors::darkPalette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.08f, 0.08f, 0.08f));
    setPalette(palette);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The order in which the pages are added gives the indexes that rebuild() selects: 0 for
    // nothing to show, 1 for the waiting plan, 2 for the decided one.
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);

    // Nothing to show.
    auto* empty = new QWidget(pages_);
    {
        auto* column = new QVBoxLayout(empty);
        column->setContentsMargins(18, 18, 18, 18);
        column->setSpacing(10);
        auto* text = plainLabel(empty, headlineFont());
        text->setText(QStringLiteral("Keine Änderung wartet auf Bestätigung."));
        column->addWidget(text);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* closeButton = new QPushButton(QStringLiteral("Schließen"), empty);
        closeButton->setObjectName(QStringLiteral("closeEmpty"));
        closeButton->setAutoDefault(false);
        connect(closeButton, &QPushButton::clicked, this, &ExternalApprovalView::closeNow);
        row->addWidget(closeButton);
        column->addLayout(row);
        column->addStretch(1);
    }
    pages_->addWidget(empty);

    // The waiting plan.
    auto* waiting = new QWidget(pages_);
    {
        auto* column = new QVBoxLayout(waiting);
        column->setContentsMargins(18, 18, 18, 18);
        column->setSpacing(10);
        heading_ = plainLabel(waiting, titleFont(), nullptr, true);
        clientLine_ = plainLabel(waiting, captionFont(), secondaryColor, true);
        summary_ = plainLabel(waiting, headlineFont(), nullptr, true);
        summary_->setObjectName(QStringLiteral("planSummary"));
        facts_ = plainLabel(waiting, captionFont(), secondaryColor, true);
        facts_->setObjectName(QStringLiteral("planFacts"));
        notice_ = plainLabel(waiting, captionFont(), orangeColor, true);
        notice_->setObjectName(QStringLiteral("planNotice"));
        for (QLabel* l : {heading_, clientLine_, summary_, facts_, notice_})
            column->addWidget(l);
        clientLine_->setObjectName(QStringLiteral("planClient"));

        steps_ = new QWidget(waiting);
        steps_->setObjectName(QStringLiteral("planSteps"));
        // The selector by object name keeps the background on the box itself; a bare rule would
        // pass it on to the labels inside.
        steps_->setStyleSheet(
            QStringLiteral("#planSteps { background: rgba(255,255,255,13); border-radius: 6px; }"));
        stepsLayout_ = new QVBoxLayout(steps_);
        stepsLayout_->setContentsMargins(8, 8, 8, 8);
        stepsLayout_->setSpacing(5);
        auto* stepsHeader = plainLabel(steps_, pixelFont(9, QFont::DemiBold), secondaryColor);
        stepsHeader->setText(QStringLiteral("SCHRITTE IN DIESER REIHENFOLGE"));
        // The heading is item 0 of this layout. fillSteps() clears from item 1 on, so nothing may
        // be put in front of it.
        stepsLayout_->addWidget(stepsHeader);
        column->addWidget(steps_);

        listBox_ = new QWidget(waiting);
        listBox_->setObjectName(QStringLiteral("planChanges"));
        listBox_->setStyleSheet(
            QStringLiteral("#planChanges { background: rgba(255,255,255,13); border-radius: 6px; }"));
        auto* listColumn = new QVBoxLayout(listBox_);
        listColumn->setContentsMargins(6, 6, 6, 6);
        listColumn->setSpacing(4);
        list_ = new QTableView(listBox_);
        list_->setObjectName(QStringLiteral("changeList"));
        // The model must be attached before the column modes are set below, since the header has
        // no columns until then.
        list_->setModel(&model_);
        list_->horizontalHeader()->hide();
        list_->verticalHeader()->hide();
        list_->setShowGrid(false);
        list_->setSelectionMode(QAbstractItemView::NoSelection);
        // The list takes no focus, so a click on a row does not draw key presses away from the
        // view, which handles Return, Escape and Ctrl+W.
        list_->setFocusPolicy(Qt::NoFocus);
        list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list_->setWordWrap(false);
        list_->setTextElideMode(Qt::ElideRight);
        list_->setFrameShape(QFrame::NoFrame);
        // The bar stays even when all rows fit, so the stretching description column does not
        // change its width with the number of rows.
        list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_->setStyleSheet(QStringLiteral("QTableView { background: transparent; }"));
        list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // rebuild() multiplies this fixed row height by the row count to get the height of the
        // list.
        list_->verticalHeader()->setDefaultSectionSize(QFontMetrics(captionFont()).height() + 6);
        list_->horizontalHeader()->setSectionResizeMode(ExternalChangeModel::timeColumn, QHeaderView::Fixed);
        list_->horizontalHeader()->setSectionResizeMode(ExternalChangeModel::stepColumn, QHeaderView::Fixed);
        list_->horizontalHeader()->setSectionResizeMode(ExternalChangeModel::descriptionColumn,
                                                        QHeaderView::Stretch);
        list_->setMouseTracking(true);
        connect(list_, &QTableView::clicked, this, &ExternalApprovalView::clickedRow);
        listColumn->addWidget(list_);
        more_ = plainLabel(listBox_, captionFont(), secondaryColor);
        more_->setObjectName(QStringLiteral("moreChanges"));
        listColumn->addWidget(more_);
        column->addWidget(listBox_);

        notes_ = new QWidget(waiting);
        notesLayout_ = new QVBoxLayout(notes_);
        notesLayout_->setContentsMargins(0, 0, 0, 0);
        notesLayout_->setSpacing(10);
        column->addWidget(notes_);
        undo_ = plainLabel(waiting, pixelFont(10), secondaryColor, true);
        undo_->setObjectName(QStringLiteral("undoNote"));
        column->addWidget(undo_);
        expiry_ = plainLabel(waiting, pixelFont(11, QFont::Normal, true));
        expiry_->setObjectName(QStringLiteral("expiryLine"));
        column->addWidget(expiry_);
        blocked_ = plainLabel(waiting, captionFont(), orangeColor, true);
        blocked_->setObjectName(QStringLiteral("blockedLine"));
        column->addWidget(blocked_);
        column->addStretch(1);

        auto* row = new QHBoxLayout;
        reject_ = new QPushButton(QStringLiteral("Abbrechen"), waiting);
        reject_->setObjectName(QStringLiteral("rejectButton"));
        connect(reject_, &QPushButton::clicked, this, &ExternalApprovalView::rejectPlan);
        row->addWidget(reject_);
        row->addStretch(1);
        progress_ = new QProgressBar(waiting);
        progress_->setFixedWidth(120);
        progress_->setTextVisible(false);
        row->addWidget(progress_);
        stopExport_ = new QPushButton(QStringLiteral("Export abbrechen"), waiting);
        connect(stopExport_, &QPushButton::clicked, this, [this] {
            if (store_ && shown_)
                store_->commandAPI().stopExecution(shown_->id);
        });
        row->addWidget(stopExport_);
        confirm_ = new QPushButton(QStringLiteral("Ausführen"), waiting);
        // placeClear() looks the button up by this name to keep it away from the pointer; the two
        // must match.
        confirm_->setObjectName(QStringLiteral("confirmButton"));
        confirm_->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; "
                           "padding: 4px 14px; } QPushButton:disabled { background: #3a3a3c; "
                           "color: #8e8e93; }")
                .arg(accentColor().name()));
        // The click goes through confirm(), which asks the guard again, and not straight to the
        // host.
        connect(confirm_, &QPushButton::clicked, this, &ExternalApprovalView::confirm);
        row->addWidget(confirm_);
        column->addLayout(row);
        // With auto-default off the buttons leave Return to the view, where held keys are filtered
        // out and pressFocused() picks the action.
        for (QPushButton* b : {reject_, stopExport_, confirm_})
            b->setAutoDefault(false);
    }
    pages_->addWidget(waiting);

    // The decided plan.
    auto* decided = new QWidget(pages_);
    {
        auto* column = new QVBoxLayout(decided);
        column->setContentsMargins(18, 18, 18, 18);
        column->setSpacing(10);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        outcomeSymbol_ = plainLabel(decided, captionFont());
        outcome_ = plainLabel(decided, titleFont(), nullptr, true);
        outcome_->setObjectName(QStringLiteral("outcomeHeading"));
        top->addWidget(outcomeSymbol_, 0, Qt::AlignVCenter);
        top->addWidget(outcome_, 1, Qt::AlignVCenter);
        column->addLayout(top);
        decidedClient_ = plainLabel(decided, captionFont(), secondaryColor, true);
        decidedSummary_ = plainLabel(decided, headlineFont(), nullptr, true);
        decidedSummary_->setObjectName(QStringLiteral("outcomeSummary"));
        jobMessage_ = plainLabel(decided, captionFont(), nullptr, true);
        jobMessage_->setObjectName(QStringLiteral("jobMessage"));
        column->addWidget(decidedClient_);
        column->addWidget(decidedSummary_);
        column->addWidget(jobMessage_);
        column->addStretch(1);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        closeDecided_ = new QPushButton(QStringLiteral("Schließen"), decided);
        closeDecided_->setObjectName(QStringLiteral("closeDecided"));
        closeDecided_->setAutoDefault(false);
        connect(closeDecided_, &QPushButton::clicked, this, &ExternalApprovalView::closeNow);
        row->addWidget(closeDecided_);
        column->addLayout(row);
    }
    pages_->addWidget(decided);

    // Keys reach the view only while the panel is the active window, which it never becomes by itself; a
    // focused button passes Return, Escape and Ctrl+W on to it (keyPressEvent).

    ExternalWork& work = store.commandAPI().work();
    // All three signals lead to the same method. It reads the current state afresh, so their order
    // does not matter, and a repeat with the same content does not restart the guard.
    connect(&work, &ExternalWork::awaitingChanged, this, &ExternalApprovalView::rebuild);
    connect(&work, &ExternalWork::lastChanged, this, &ExternalApprovalView::rebuild);
    connect(&work, &ExternalWork::revisionChanged, this, &ExternalApprovalView::rebuild);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &ExternalApprovalView::tick);
    timer_.start();
    // Comes last because it fills the widgets created above. The view therefore has its content
    // before the window places and shows it.
    rebuild();
}

void ExternalApprovalView::fillSteps(const ExternalPlan& plan) {
    // Item 0 is the heading, which stays.
    clearLayout(stepsLayout_, 1);
    for (const SequenceStep& step : plan.steps) {
        // Only steps in this state run. The others are still listed, in grey and with a minus
        // sign, so the user sees what was asked for without effect.
        bool changes = step.state == "changes";
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* icon = plainLabel(steps_, captionFont());
        // The circle shows the step's own number, not its position among those that run: if step 2
        // of 3 only measures, the list reads 1, minus, 3.
        icon->setPixmap(changes
                            ? symbol(Symbol::numberCircleFill, accentColor(), 11, static_cast<int>(step.step))
                            : symbol(Symbol::minusCircle, QColor(QLatin1String(secondaryColor)), 11));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* title =
            plainLabel(steps_, pixelFont(11, QFont::DemiBold), changes ? nullptr : secondaryColor, true);
        title->setText(qs(step.title));
        auto* summary = plainLabel(steps_, captionFont(), secondaryColor, true);
        summary->setText(qs(step.summary));
        auto* third = plainLabel(steps_, pixelFont(9), secondaryColor);
        third->setText(changes                  ? qs(counts(step))
                       : step.state == "report" ? QStringLiteral("Misst nur · läuft nicht mit")
                                                : QStringLiteral("Nichts zu ändern · läuft nicht mit"));
        texts->addWidget(title);
        texts->addWidget(summary);
        texts->addWidget(third);
        row->addLayout(texts, 1);
        stepsLayout_->addLayout(row);
    }
}

void ExternalApprovalView::fillNotes(const ExternalPlan& plan) {
    clearLayout(notesLayout_, 0);
    for (const std::string& note : plan.notes) {
        auto* label = plainLabel(notes_, pixelFont(10), secondaryColor, true);
        label->setText(qs(note));
        notesLayout_->addWidget(label);
    }
    // Hiding the empty container also removes the gap the column would keep for it.
    notes_->setVisible(!plan.notes.empty());
}

void ExternalApprovalView::rebuild() {
    // After release() there is no store to read.
    if (!store_)
        return;
    ExternalWork& work = store_->commandAPI().work();
    // A waiting plan goes before a decided one: as long as one waits, the last outcome is not
    // shown.
    if (const auto& plan = work.awaiting()) {
        page_ = Page::waiting;
        const ExternalPlan& p = *plan;
        heading_->setText(qs(heading(p)));
        clientLine_->setText(qs(p.client + " · " + p.title));
        summary_->setText(qs(p.summary));
        facts_->setText(qs(facts(p)));
        notice_->setVisible(p.notice.has_value());
        notice_->setText(p.notice ? qs(*p.notice) : QString());
        steps_->setVisible(!p.steps.empty());
        fillSteps(p);
        listBox_->setVisible(!p.changes.empty());
        // The model gets the plan first, because the column widths and the list height below are
        // measured from its rows.
        model_.setPlan(plan);
        // The time column as wide as its widest shown text.
        QFontMetrics mono(pixelFont(11, QFont::Normal, true));
        // A width of 0 after the loop means no shown row has a time, and the column is hidden.
        int timeWidth = 0;
        bool anyStep = false;
        for (int row = 0; row < model_.rowCount(); ++row) {
            const auto* c = model_.change(row);
            // Not null here, since the loop stays below rowCount().
            if (c->startFrames)
                timeWidth = std::max(
                    timeWidth, mono.horizontalAdvance(
                                   model_.index(row, ExternalChangeModel::timeColumn).data().toString()));
            anyStep = anyStep || c->step.has_value();
        }
        list_->setColumnHidden(ExternalChangeModel::timeColumn, timeWidth == 0);
        list_->setColumnHidden(ExternalChangeModel::stepColumn, !anyStep);
        if (timeWidth > 0)
            list_->setColumnWidth(ExternalChangeModel::timeColumn, timeWidth + 10);
        if (anyStep)
            list_->setColumnWidth(ExternalChangeModel::stepColumn,
                                  mono.horizontalAdvance(QStringLiteral("00.")) + 8);
        int rows = model_.rowCount();
        // With rows 20 high, 3 rows want 62 and get the minimum of 68; 30 rows want 602 and get
        // 208, or 128 when the plan also lists steps. The 12 taken off equals the top and bottom
        // margins of the box around the list.
        int wanted = rows * list_->verticalHeader()->defaultSectionSize() + 2;
        list_->setFixedHeight(std::clamp(wanted, 80 - 12, (p.steps.empty() ? 220 : 140) - 12));
        std::string more = moreLine(p.changes.size());
        more_->setVisible(!more.empty());
        more_->setText(qs(more));
        fillNotes(p);
        undo_->setText(qs(undoNote(p, store_ ? store_->shortcutHints().undoKeys : ShortcutHints().undoKeys)));
        // Must be set before tick() below, which reads it. Confirming and rejecting use the id
        // kept here, so they act on the plan that is on screen.
        shown_ = plan;
        pages_->setCurrentIndex(1);
        // Anything the user can read changed (another plan, or this one rebuilt): the guard starts again.
        std::string seen = "w" + p.id.text() + '\n' + p.summary + '\n' + facts_->text().toStdString() + '\n' +
                           (p.notice ? *p.notice : std::string()) + '\n' + p.title + '\n' + p.client;
        for (const auto& step : p.steps)
            seen += '\n' + step.title + '|' + step.summary + '|' + step.state;
        for (int row = 0; row < model_.rowCount(); ++row)
            seen += '\n' + model_.change(row)->description;
        // Equal text leaves the guard running, so repeated signals for the same plan do not push
        // the moment of arming further away.
        if (seen != seen_) {
            seen_ = std::move(seen);
            restartGuard();
        }
        // Runs after the guard's restart, so the button states follow it in the same pass as the
        // new text.
        tick();
        return;
    }
    // Lets go of the plan in the model and in the view. With nothing in shown_, confirm() and
    // rejectPlan() do nothing from here on.
    model_.setPlan(nullptr);
    shown_.reset();
    if (const auto& plan = work.last()) {
        page_ = Page::decided;
        const ExternalPlan& p = *plan;
        bool committed = p.state == PlanState::committed;
        outcomeSymbol_->setPixmap(committed ? symbol(Symbol::checkmarkCircleFill, QColor(48, 209, 88), 20)
                                            : symbol(Symbol::xmarkCircleFill, error(), 20));
        outcome_->setText(qs(outcomeHeading(p)));
        decidedClient_->setText(qs(p.client + " · " + p.title));
        // A committed plan tells what was done; any other outcome repeats what had been asked for.
        decidedSummary_->setText(qs(committed ? p.done : p.summary));
        // There may be no job for the confirmation, and then the message line is hidden.
        auto job = work.job(p.confirmation);
        jobMessage_->setVisible(job != nullptr);
        jobMessage_->setText(job ? qs(job->message) : QString());
        setColor(jobMessage_, committed ? QColor(QLatin1String(secondaryColor)) : error());
        pages_->setCurrentIndex(2);
        // The prefix differs from that of a waiting plan, so the same plan restarts the guard once
        // when it passes from waiting to decided. Further signals for this outcome change nothing.
        if (std::string seen = "d" + p.id.text(); seen != seen_) {
            seen_ = std::move(seen);
            restartGuard();
        }
        return;
    }
    page_ = Page::none;
    pages_->setCurrentIndex(0);
    // Restarts the guard only on entering the empty page, not on each signal that arrives while it
    // is shown.
    if (seen_ != "n") {
        seen_ = "n";
        restartGuard();
    }
}

void ExternalApprovalView::restartGuard() {
    // While the view is hidden nobody can read the new content, so the wait does not begin here;
    // showEvent() starts it.
    if (isVisible()) {
        guard_.shown(clock_());
        scheduleArming();
    }
    // Takes the focus away from a button the user may have reached with Tab for the previous
    // content, so that the next Return does not press it for the new one.
    setFocus(Qt::OtherFocusReason);
}

void ExternalApprovalView::scheduleArming() {
    // No time means there is nothing to wait for, and the timer is left as it is.
    auto at = guard_.armsAt();
    if (!at)
        return;
    // Can be zero or negative when the moment has already passed. The clamp below turns that into
    // 1 ms, and its upper end keeps the value small enough for the timer's int.
    std::int64_t left = *at - clock_();
    // A timer may fire a little early: the slot checks again.
    armTimer_.start(static_cast<int>(std::clamp<std::int64_t>(left, 1, ApprovalGuard::delayMs * 10)));
}

void ExternalApprovalView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each appearance starts the wait again, even with the same plan: rebuild() would not do so,
    // because the text it compares has not changed.
    guard_.shown(clock_());
    // A button held down from before the panel came keeps it waiting.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        guard_.input(clock_());
    scheduleArming();
    tick();
}

void ExternalApprovalView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    guard_.hidden();
    // Nothing is to arm while the panel cannot be seen; showEvent() plans the timer anew.
    armTimer_.stop();
    tick();
}

// Return arrives here when the focused button has not handled it itself, so the button is pressed
// by hand. On the waiting page without a focused button nothing happens: Return alone never
// confirms there.
void ExternalApprovalView::pressFocused() {
    QWidget* focused = QApplication::focusWidget();
    auto* button = qobject_cast<QPushButton*>(focused);
    // The focused widget can belong to another window of the app, so only a visible, enabled
    // button of this panel counts.
    if (button && button->window() == window() && button->isVisible() && button->isEnabled()) {
        if (button == confirm_)
            confirm(); // asks the guard
        else
            button->click();
        return;
    }
    if (page_ == Page::decided)
        closeNow(); // "Schließen" is the outcome's default
}

void ExternalApprovalView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The keypad flag is removed so that Enter on the keypad counts as a key without modifiers,
    // like Return.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
        // A held key repeats: what it began before does not go on into what is shown now.
        if (!event->isAutoRepeat())
            pressFocused();
        // The event stays accepted without going to the base class, so a repeat that was ignored
        // does not travel on to the parent either.
        return;
    }
    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        if (!event->isAutoRepeat()) {
            // Escape decides against a waiting plan, while closing the panel decides nothing.
            // During execution the button is off and Escape has no effect; on the other pages it
            // just closes.
            if (page_ == Page::waiting) {
                if (reject_->isEnabled())
                    rejectPlan();
            } else {
                closeNow();
            }
        }
        return;
    }
    if (key == Qt::Key_W && mods == Qt::ControlModifier) {
        // Closes the panel like its close button; a waiting plan keeps waiting.
        if (!event->isAutoRepeat())
            closeNow();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ExternalApprovalView::tick() {
    if (!store_ || page_ != Page::waiting || !shown_)
        return;
    CommandAPIHost& host = store_->commandAPI();
    // The countdown uses the host's time because the expiry is a date. The guard's clock only
    // counts milliseconds and cannot be compared with it.
    Expiry e = expiry(shown_->expires, host.now());
    expiry_->setText(qs(e.text));
    setColor(expiry_, QColor(QLatin1String(e.urgent ? orangeColor : secondaryColor)));
    auto reason = blocked(*store_);
    blocked_->setVisible(reason.has_value());
    blocked_->setText(reason ? qs(*reason) : QString());
    bool executing = shown_->state == PlanState::executing;
    reject_->setEnabled(!executing);
    // "Ausführen" coming on is a change of its own: the guard waits again.
    if (reason.has_value() != blockedSeen_) {
        blockedSeen_ = reason.has_value();
        // Only the change from blocked to free starts the wait again. Becoming blocked needs no
        // wait, since the line below switches the button off.
        if (!blockedSeen_ && isVisible()) {
            guard_.shown(clock_());
            scheduleArming();
        }
    }
    // Evaluated after the possible restart above, so a plan that has just become free does not
    // light the button on the strength of the earlier wait.
    confirm_->setEnabled(!executing && !reason && confirmArmed());
    progress_->setVisible(executing);
    stopExport_->setVisible(executing && isExport(*shown_));
    if (executing) {
        auto job = host.work().job(shown_->confirmation);
        // Progress from 0 to 1 is spread over 1000 parts and limited to that range: 0.4567 becomes
        // 457.
        if (job && job->progress) {
            progress_->setRange(0, 1000);
            progress_->setValue(static_cast<int>(std::lround(std::clamp(*job->progress, 0.0, 1.0) * 1000)));
        } else {
            // An empty range makes the bar show a moving busy sign, for a job that gives no
            // figure.
            progress_->setRange(0, 0);
        }
    }
}

void ExternalApprovalView::clickedRow(const QModelIndex& index) {
    // Only the time column leads to the timeline; clicks on the step or the description do
    // nothing.
    if (!store_ || index.column() != ExternalChangeModel::timeColumn)
        return;
    const auto* c = model_.change(index.row());
    if (!c || !c->startFrames)
        return;
    std::int64_t frame = *c->startFrames;
    store_->seek(frame, false);
    store_->focusTimeline(frame);
}

void ExternalApprovalView::release() {
    // Clearing the pointer turns the rebuild, the tick and the button actions into no-ops, so the
    // widgets can still be hidden and deleted while the store is going away.
    store_ = nullptr;
    timer_.stop();
    armTimer_.stop();
}

bool ExternalApprovalView::confirmArmed() const {
    return guard_.armed(clock_());
}

void ExternalApprovalView::confirm() {
    // The button's state dates from the last tick() and the guard may have changed since, so the
    // guard is asked again at the moment of the click.
    if (!store_ || !shown_ || page_ != Page::waiting || !confirmArmed() || !confirm_->isEnabled())
        return;
    // The click returns at once; the host re-checks the plan when the confirmation runs.
    Base::UUID id = shown_->id;
    // The queued call works on copies: shown_ may hold another plan by then, and the tracked
    // pointer turns null if the store is gone. The id stays that of the plan on screen at the
    // click.
    QPointer<StudioStore> store = store_;
    QTimer::singleShot(0, this, [store, id] {
        if (store)
            store->commandAPI().confirm(id, false);
    });
}

// Rejects directly, without asking the guard: the wait protects only the step that changes the
// project.
void ExternalApprovalView::rejectPlan() {
    if (store_ && shown_)
        store_->commandAPI().reject(shown_->id);
}

// Only asks the owner to close the window. A waiting plan is neither confirmed nor rejected by
// this.
void ExternalApprovalView::closeNow() {
    if (close_)
        close_();
}

// ---- the panel ----

ExternalApprovalWindow::ExternalApprovalWindow(StudioStore* store) : store_(store) {
    steady_.start();
    // The guard's times are milliseconds since the start above, so they mean something only in
    // relation to each other.
    clock_ = [this] { return static_cast<std::int64_t>(steady_.elapsed()); };
    // Every press, release and key repeat anywhere in the app, also while no panel is shown: the guard
    // needs them, and the placement the last click's place.
    qApp->installEventFilter(this);
}

ExternalApprovalWindow::~ExternalApprovalWindow() {
    // At shutdown the application object may already be gone.
    if (qApp)
        qApp->removeEventFilter(this);
    // The store destroys this controller among its members: closing the panel must not read them.
    if (view_)
        view_->release();
    // Deleted in the destructor's body, while the guard and the clock still exist: hiding a
    // visible panel calls the view's hideEvent(), which uses the guard.
    delete panel_.data();
}

void ExternalApprovalWindow::present() {
    if (!store_)
        return;
    // An open panel is reused and only placed and raised again; a new one is built at the first
    // call and after each close.
    if (!panel_) {
        // Without a parent no other widget deletes the panel. That is done by windowWillClose() or
        // by the destructor.
        auto* panel = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
        // Never handed the keyboard by the window system either; a click still makes it active.
        panel->setObjectName(QStringLiteral("externalApprovalPanel"));
        panel->setWindowTitle(QString::fromUtf8(title));
        panel->setAttribute(Qt::WA_ShowWithoutActivating);
        panel->setPalette(StudioColors::darkPalette());
        panel->resize(width, height);
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        // The callbacks hold a tracked pointer, so a call after this object is gone does nothing,
        // or reads time 0.
        QPointer<ExternalApprovalWindow> self(this);
        view_ = new ExternalApprovalView(
            *store_, guard_, [self] { return self ? self->clock_() : std::int64_t(0); },
            [self] {
                if (self && self->panel_)
                    self->panel_->close();
            },
            panel);
        layout->addWidget(view_);
        // Queued: the view's own rebuild ends before its panel closes.
        connect(&store_->commandAPI().work(), &ExternalWork::lastChanged, this,
                &ExternalApprovalWindow::closeAfterChatChange, Qt::QueuedConnection);
        panel->installEventFilter(this);
        // The middle of the primary screen is the starting point, kept when no chat window is open
        // and nothing has to be avoided.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect area = screen->availableGeometry();
            panel->move(area.center() - QPoint(width / 2, height / 2));
        }
        panel_ = panel;
    }
    // The order matters: the place beside the chat comes first and placeClear() then corrects it,
    // so the confirming button has the last word. Both run before show(), so the panel does not
    // jump after it appears.
    placeBesideChat();
    placeClear();
    panel_->show();
    panel_->raise();
    // Asks for attention, for example in the taskbar, without making the panel the active window.
    QApplication::alert(panel_);
}

// Returns the top left corner nearest to the present one at which the panel fits. The button's
// rectangle is relative to the panel's corner; the points, the area and the rectangles to keep
// clear are in screen coordinates. An empty area sets no limit.
QPoint ExternalApprovalWindow::placement(QRect panel, QRect confirm, const QList<QPoint>& avoid, QRect area,
                                         const QList<QRect>& keepClear) {
    const QRect guarded = confirm.adjusted(-clearance, -clearance, clearance, clearance);
    auto fits = [&](QPoint at) {
        QRect moved(at, panel.size());
        if (!area.isEmpty() && !area.contains(moved))
            return false;
        for (const QRect& k : keepClear)
            if (moved.intersects(k))
                return false;
        // The points concern only the button, widened by the clearance: the panel itself may well
        // open under the pointer. The rectangles tested above must stay free of the whole panel.
        QRect button = guarded.translated(at);
        return std::none_of(avoid.begin(), avoid.end(), [&](QPoint p) { return button.contains(p); });
    };
    const QPoint start = panel.topLeft();
    if (fits(start))
        return start;
    // The shifts that just clear one point or one menu bar, alone and combined.
    QList<int> dx{0}, dy{0};
    for (QPoint p : avoid) {
        // The added 1 is there because a QRect includes its right and bottom edges. Say the
        // widened button spans 390 to 509 across and 490 to 539 down, with a point at (400, 500).
        // The shifts are then -40 or 11 down and -110 or 11 across, and 11 down puts the top at
        // 501, just below the point.
        QRect button = guarded.translated(start);
        dy << p.y() - 1 - button.bottom() << p.y() + 1 - button.top();
        dx << p.x() - 1 - button.right() << p.x() + 1 - button.left();
    }
    for (const QRect& k : keepClear) {
        // These put the panel directly below or above the bar, and the next line directly right or
        // left of it.
        dy << k.bottom() + 1 - panel.top() << k.top() - 1 - panel.bottom();
        dx << k.right() + 1 - panel.left() << k.left() - 1 - panel.right();
    }
    // Combined shifts cover a point cleared one way and a menu bar cleared the other.
    const QList<int> ys = dy, xs = dx;
    // The loops run over the copies, because appending to a list while iterating over it would
    // invalidate the iteration.
    for (int y : ys)
        for (int y2 : ys)
            dy << y + y2;
    for (int x : xs)
        for (int x2 : xs)
            dx << x + x2;
    // The shortest total way wins. On a tie the first candidate found stays, and as 0 is the first
    // horizontal shift, a purely vertical move is preferred. If no candidate fits, the panel keeps
    // its place.
    std::optional<QPoint> best;
    for (int x : dx)
        for (int y : dy) {
            QPoint at = start + QPoint(x, y);
            if (fits(at) && (!best || (at - start).manhattanLength() < (*best - start).manhattanLength()))
                best = at;
        }
    return best.value_or(start);
}

// The confirming button never opens under the last click or the pointer, and the panel never over a menu
// bar: a click meant for what was there cannot land on "Ausführen".
void ExternalApprovalWindow::placeClear() {
    if (!panel_ || !view_)
        return;
    QWidget* confirm = view_->findChild<QPushButton*>(QStringLiteral("confirmButton"));
    if (!confirm)
        return;
    // The button's place as laid out, also before the panel was ever shown.
    QList<QWidget*> chain;
    // Collects the parents from the panel down to the one that holds the button, the outermost
    // first.
    for (QWidget* w = confirm->parentWidget(); w; w = w->parentWidget()) {
        chain.prepend(w);
        if (w == panel_)
            break;
    }
    // Outer layouts must run first, since each gives the next one the size it divides among its
    // widgets. Before the first show nothing else has done this.
    for (QWidget* w : chain)
        if (w->layout())
            w->layout()->activate();
    // Without a laid-out size there is no place to protect, and the panel stays where it is.
    if (confirm->size().isEmpty())
        return;
    // In the frame's coordinates: move() places the frame, a window manager's title bar included.
    const QRect frame = panel_->frameGeometry();
    // The offset of the content inside the frame. With a title bar 30 high and no side border it
    // is (0, 30), so a button 400 down in the panel lies 430 down in the frame.
    const QPoint inFrame = panel_->geometry().topLeft() - frame.topLeft();
    QRect button(inFrame + confirm->mapTo(panel_, QPoint(0, 0)), confirm->size());
    // Both places count: the pointer may have moved on since the last press, and a second click
    // could still follow at either.
    QList<QPoint> avoid{QCursor::pos()};
    if (lastPress_)
        avoid << *lastPress_;
    QList<QRect> bars;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // The panel itself and hidden windows have no menu bar that a click could be meant for.
        if (top == panel_ || !top->isVisible())
            continue;
        for (QMenuBar* bar : top->findChildren<QMenuBar*>())
            if (bar->isVisible())
                bars << QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    }
    QScreen* screen = panel_->screen() ? panel_->screen() : QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect();
    panel_->move(placement(frame, button, avoid, area, bars));
}

namespace {
QWidget* openChatWindow() {
    // The chat is recognised by its object name, and a hidden one counts as not open.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("aiChatWindow"))
            return w;
    return nullptr;
}
} // namespace

// The chat asks for the change and reports it: the panel goes beside it, the two side by side when
// neither side has room, and over it only on a screen narrower than both.
void ExternalApprovalWindow::placeBesideChat() {
    QWidget* chat = openChatWindow();
    // Without an open chat the panel keeps the place it has.
    if (chat == nullptr || !panel_)
        return;
    const QRect area = chat->screen()->availableGeometry();
    const int gap = 12;
    const QRect frame = chat->geometry();
    // Lines the top up with the chat but keeps the panel on the screen: with an area from 0 to
    // 1079 and a panel 600 high, a chat at 700 gives 479. The inner maximum keeps the limits in
    // order when the screen is lower than the panel.
    QRect placed(QPoint(0, std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - height))),
                 panel_->size());
    // The right side is tried first, then the left; in both cases the chat stays where it is.
    if (frame.right() + gap + placed.width() <= area.right()) {
        placed.moveLeft(frame.right() + gap);
    } else if (frame.left() - gap - placed.width() >= area.left()) {
        placed.moveRight(frame.left() - gap);
    } else if (frame.width() + gap + placed.width() <= area.width()) {
        // Centres the pair and moves the chat as well. In an area 1400 wide from 0, a chat of 800
        // and a panel of 500 leave 88, so the chat starts at 44 and the panel at 44 + 800 + 12 =
        // 856.
        const int left = area.left() + (area.width() - frame.width() - gap - placed.width()) / 2;
        chat->move(left, frame.top());
        placed.moveLeft(left + frame.width() + gap);
    } else {
        placed.moveRight(area.right());
    }
    panel_->move(placed.topLeft());
}

// A change the chat asked for has run: the chat shows its outcome, the panel goes.
void ExternalApprovalWindow::closeAfterChatChange() {
    // The call is queued, so the panel may be gone or show another plan by now. Without a visible
    // chat it stays open, as it is then the place where the outcome can be read.
    if (!panel_ || !view_ || view_->page() != ExternalApprovalView::Page::decided || openChatWindow() == nullptr)
        return;
    const auto& last = store_ ? store_->commandAPI().work().last() : nullptr;
    // Other outcomes keep the panel open with their heading and message until the user closes it.
    if (last && last->state == CommandAPI::PlanState::committed)
        panel_->close();
}

// Observes only: it takes no event away, so each one goes on to its receiver. Installed on the
// application, it sees input before the widgets do.
bool ExternalApprovalWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
        // A press reaches every widget up to the one that takes it; the first sighting stands for all.
        if (watched->isWidgetType())
            lastPress_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        guard_.input(clock_());
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::TouchBegin:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
        // Releases are reported as well as presses, so the end of a long press counts as fresh
        // input and not just its beginning.
        guard_.input(clock_());
        break;
    default:
        break;
    }
    // The filter sees the event before the panel has handled it, while the panel is still visible.
    // The check therefore waits for the event loop.
    if (watched == panel_ && event->type() == QEvent::Close)
        QTimer::singleShot(0, this, [this] { windowWillClose(); });
    return QObject::eventFilter(watched, event);
}

// The filter sits on the application and on the panel, so one close can lead here twice; the
// second call finds no panel. The panel is kept if it is visible again, as when present() ran in
// between.
void ExternalApprovalWindow::windowWillClose() {
    // Closing decides nothing; the next present() builds a new panel.
    if (panel_ && !panel_->isVisible()) {
        panel_->deleteLater();
        // Cleared at once, because the object lives on until the event loop deletes it. The view
        // is its child and goes with it, so both pointers must be reset together.
        panel_ = nullptr;
        view_ = nullptr;
    }
}

} // namespace KorvelPodcast
