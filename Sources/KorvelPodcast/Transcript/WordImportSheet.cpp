/*
 * Builds the customer review dialog and redraws its middle part from the store at each change. The
 * constructor lays out the frame once: header, busy row, error line and buttons. refresh() then
 * empties body_, fills it with either the round under review or the stored rounds, and sets what
 * the frame shows and allows. Controls write to the display or call the CustomerRevisions and
 * Editing commands, whose changes come back as signals that lead to refresh() again. Rows are thus
 * short-lived, and their handlers capture ids or copies, never references to row data.
 */
#include "KorvelPodcast/Transcript/WordImportSheet.hpp"

#include "Base/GermanNumber.hpp"
#include "KorvelPodcast/Store/FollowEditable.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/CustomerRevisionCommands.hpp"
#include "KorvelPodcast/Transcript/WordCutReview.hpp"
#include "KorvelPodcast/Transcript/WordImportDisplay.hpp"
#include "KorvelPodcast/Widgets/NameText.hpp"
#include "KorvelPodcast/Widgets/NumberText.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace KorvelPodcast {

namespace {

using PodcastCore::CustomerReviewState;
using PodcastCore::CustomerRevision;
using PodcastCore::CustomerTaskState;
using PodcastCore::WordCutProposal;

// Style sheet colour values; the palette() ones are resolved against the widget's palette and so
// follow a light or dark theme.
constexpr const char* secondary = "palette(mid)";
constexpr const char* orange = "orange";
constexpr const char* plain = "palette(text)";
// The typographic minus sign, as a hyphen would look too short beside the plus in the boundary
// label.
const char* const minus = "\u2212";

// The scale multiplies the label's default size, so captions follow the system font: 0.85 makes
// 11.05 points of 13. Wrapping makes a caption's height depend on the width, which is why
// refresh() measures the dialog for its width.
QLabel* caption(const std::string& text, const char* colour, double scale = 0.85) {
    auto* label = new QLabel(QString::fromStdString(text));
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    return label;
}

QLabel* caption2(const std::string& text, const char* colour) {
    return caption(text, colour, 0.78);
}

// Hands its argument back so that it can be wrapped around a caption() call inside addWidget().
QLabel* selectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton* button(const char* text, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(text));
    b->setObjectName(QString::fromLatin1(name));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would press whichever
    // has the focus. Only the apply button gets this back in the constructor.
    b->setAutoDefault(false);
    return b;
}

// A card with the sheet's faint background.
QWidget* card(const char* name, int padding, int spacing, int alpha, QVBoxLayout*& layout) {
    auto* w = new QWidget;
    w->setObjectName(QString::fromLatin1(name));
    w->setAttribute(Qt::WA_StyledBackground);
    // The #name selector ties the background to the card itself; without it the child widgets
    // would take the translucent colour too and the layers would add up. Alpha counts to 255, so
    // 10 is about 4 percent.
    w->setStyleSheet(
        QStringLiteral("#%1 { background: rgba(255, 255, 255, %2); }").arg(QLatin1String(name)).arg(alpha));
    // The layout belongs to the card; the caller only gets the pointer through the out parameter
    // to fill it.
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    return w;
}

std::string fixed(double value) {
    return Base::GermanNumber::fixed(value, 2);
}

// The round comes first because it holds the wishes of all its documents, while the plan covers
// only the first one. Neither being set gives an empty list, which also hides the analyze button.
std::vector<WordCutProposal> shownProposals(const WordImportDisplay& display) {
    if (display.revision())
        return display.revision()->proposals();
    if (display.plan())
        return display.plan()->proposals;
    return {};
}

std::string joined(const CustomerRevision& revision) {
    std::string out;
    for (const auto& d : revision.documents)
        out += (out.empty() ? "" : ", ") + d.filename;
    return out;
}

void clearLayout(QVBoxLayout* layout) {
    // takeAt() passes the item to the caller, and deleting a layout item does not delete its
    // widget: the two are disposed of separately. Only direct widget items are handled, which is
    // all refresh() puts into body_.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // A row's own control may be what called: it leaves the sheet now and goes later.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Detaching takes the old content out of the dialog at once, so it does not count in
            // the height measured later in the same refresh.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

// Positions are sample counts, with 48 to the millisecond. A wish from 48000 to 96000 with
// suggestions 47520 and 96240 gives 480 / 48 = 10 ms earlier and 240 / 48 = 5 ms later: minus 10
// at the start, plus 5 at the end.
std::string WordImportSheet::boundaryLabel(std::int64_t proposalStart, std::int64_t proposalEnd,
                                           std::int64_t suggestedStart, std::int64_t suggestedEnd) {
    // Earlier start and later end are the widening the label names; the other way round shows its own sign.
    const double start = static_cast<double>(proposalStart - suggestedStart) / 48.0;
    const double end = static_cast<double>(suggestedEnd - proposalEnd) / 48.0;
    // The sign is written by hand and the number passed as its absolute value. A start moved from
    // 48000 to 48096 gives -2 and is shown as plus 2 ms, since the cut then begins later. A
    // boundary that does not move shows 0 with its usual sign.
    return std::string("Leisere Grenzen verwenden · Anfang ") + (start < 0 ? "+" : minus) +
           fixed(std::abs(start)) + " ms / Ende " + (end < 0 ? minus : "+") + fixed(std::abs(end)) + " ms";
}

// The dialog keeps a reference to the store, which therefore has to outlive it.
WordImportSheet::WordImportSheet(StudioStore& view, QWidget* parent) : QDialog(parent), view_(view) {
    setWindowTitle(QStringLiteral("Kundenkorrekturen prüfen"));
    setObjectName(QStringLiteral("wordImportSheet"));
    // The fixed width gives refresh() a definite value to compute the height of the wrapped texts
    // from; only the height varies.
    setFixedWidth(780);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("wordImportTitle"));
    QFont big = title_->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title_->setFont(big);
    header->addWidget(title_);
    header->addStretch();
    toggle_ = button("Historie", "wordImportHistoryToggle");
    header->addWidget(toggle_);
    layout->addLayout(header);

    // Left empty here: its content belongs to refresh(), which removes whatever it finds in it.
    body_ = new QVBoxLayout;
    layout->addLayout(body_);

    busyRow_ = new QWidget;
    auto* busy = new QHBoxLayout(busyRow_);
    busy->setContentsMargins(0, 0, 0, 0);
    auto* progress = new QProgressBar;
    // An empty range makes Qt show a moving bar without a percentage, as the jobs report no
    // progress here.
    progress->setRange(0, 0);
    progress->setMaximumWidth(120);
    busy->addWidget(progress);
    busy->addWidget(caption("Korrekturen werden vorbereitet …", secondary));
    cancel_ = button("Abbrechen", "wordImportCancel");
    busy->addWidget(cancel_);
    busy->addStretch();
    layout->addWidget(busyRow_);

    error_ = selectable(caption("", orange));
    error_->setObjectName(QStringLiteral("wordImportError"));
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    files_ = button("Word-Dateien …", "wordImportFiles");
    analyze_ = button("Schnittgrenzen analysieren", "wordImportAnalyze");
    close_ = button("Schließen", "wordImportClose");
    save_ = button("Zur Freigabe speichern", "wordImportSave");
    apply_ = button("Auswahl übernehmen", "wordImportApply");
    apply_->setAutoDefault(true);
    apply_->setDefault(true);
    buttons->addWidget(files_);
    buttons->addWidget(analyze_);
    buttons->addStretch();
    buttons->addWidget(close_);
    buttons->addWidget(save_);
    buttons->addWidget(apply_);
    layout->addLayout(buttons);

    // The handlers capture the store pointer, and `this` as the connection's context disconnects
    // them when the dialog is destroyed.
    StudioStore* s = &view_;
    connect(toggle_, &QPushButton::clicked, this, [s] {
        wordImport(*s).setShowHistory(!wordImport(*s).showHistory());
    });
    connect(cancel_, &QPushButton::clicked, this, [s] {
        // Cancelling only sets the token. The job notices it, writes its message to the error line
        // and frees the store; until then the sheet stays busy. The token is tested because it is
        // null when no such job runs.
        if (wordImport(*s).analysisCancellation())
            wordImport(*s).analysisCancellation()->cancel();
    });
    connect(files_, &QPushButton::clicked, this, [s] { CustomerRevisions::importWordEdits(*s); });
    connect(analyze_, &QPushButton::clicked, this, [s] { Editing::analyzeWordCuts(*s); });
    // Goes through reject(), like the Escape key, so the busy check there holds for both.
    connect(close_, &QPushButton::clicked, this, [this] { reject(); });
    connect(save_, &QPushButton::clicked, this, [s] { CustomerRevisions::saveCustomerRevision(*s); });
    connect(apply_, &QPushButton::clicked, this, [s] { CustomerRevisions::applyWordEdits(*s); });

    // The display, the session and the store's editability all feed the same full redraw, so no
    // handler has to update single widgets.
    connect(&wordImport(view_), &WordImportDisplay::changed, this, &WordImportSheet::refresh);
    connect(&view_, &StudioStore::sessionChanged, this, &WordImportSheet::refresh);
    followEditable(view_, this, [this] { refresh(); });
    // The signals tell of changes only, so the first content has to be drawn by hand.
    refresh();
}

// Throws the old content away and builds it anew. Whatever is held only in a row's widget is lost
// with it, so lasting state has to live in the display or the session.
void WordImportSheet::refresh() {
    const WordImportDisplay& display = wordImport(view_);
    const bool history = display.showHistory();
    const bool editable = view_.canEdit();
    const bool busy = view_.isBusy();
    title_->setText(history ? QStringLiteral("Kundenfreigaben und Aufgaben")
                            : QStringLiteral("Kundenkorrekturen prüfen"));
    toggle_->setText(history ? QStringLiteral("Aktueller Import") : QStringLiteral("Historie"));
    clearLayout(body_);
    QWidget* content = history ? historyContent() : previewContent();
    body_->addWidget(content);
    content->show(); // now, not on the layout's later call: the height below counts it
    busyRow_->setVisible(busy);
    // The store can also be busy with work that has no token here; then the bar shows without a
    // cancel button.
    cancel_->setVisible(display.analysisCancellation() != nullptr);
    error_->setText(QString::fromStdString(display.error().value_or("")));
    error_->setVisible(display.error().has_value());
    files_->setEnabled(editable);
    analyze_->setVisible(!history && !shownProposals(display).empty());
    analyze_->setEnabled(editable);
    close_->setEnabled(!busy);
    // Saving needs the round, applying needs the plan. The history offers neither, as its cards
    // have their own buttons.
    save_->setVisible(!history && display.revision().has_value());
    save_->setEnabled(editable);
    apply_->setVisible(!history && display.plan().has_value());
    apply_->setEnabled(editable);
    // A window's layout does not grow it for wrapped texts: switched content, from the history to a resumed
    // round, would otherwise be laid over the selection line.
    layout()->activate();
    // activate() has just laid out the new content, so this is the height that it needs at the
    // dialog's present width.
    const int needed = layout()->totalHeightForWidth(width());
    // Capped at the screen's usable height: if 900 is needed and 800 available, the minimum
    // becomes 800 and the dialog stays on the screen.
    setMinimumHeight(std::min(needed, screen()->availableGeometry().height()));
    // The dialog grows but does not shrink here: at 800 high, content that needs 500 lowers the
    // minimum to 500 and leaves the window at 800, so it does not jump between views.
    if (height() < minimumHeight())
        resize(width(), minimumHeight());
}

QWidget* WordImportSheet::previewContent() {
    const WordImportDisplay& display = wordImport(view_);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("wordImportPreview"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    if (!display.filename().empty()) {
        auto* names = caption(display.filename(), secondary);
        names->setObjectName(QStringLiteral("wordImportFilenames"));
        layout->addWidget(names);
    }
    layout->addWidget(
        caption("Nur gewählte Löschungen ändern das Audio. Kommentare und Textänderungen werden als "
                "Aufgaben gespeichert. Zeitlücken und Originaldateien bleiben erhalten. Ein "
                "gemeinsamer Undo-Schritt.",
                secondary));
    layout->addWidget(
        caption2("Vorher/Nachher: Schnittanfang und -ende ohne VST3, mit unveränderten Fades, Routing "
                 "und Automation. Beide Fassungen erhalten bei Bedarf dieselbe Pegelabsenkung.",
                 secondary));
    const std::optional<CustomerRevision>& revision = display.revision();
    // The assessments were made for a certain audio state. Once the session no longer matches it,
    // the suggested boundaries may not fit, and the user is told before applying them.
    if (revision && revision->acousticReview && !revision->acousticReview->matches(view_.session()))
        layout->addWidget(caption("Audiozustand seit der Schnittanalyse geändert. Erneut analysieren oder "
                                  "Grenzvorschläge ausschalten.",
                                  orange));
    if (revision) {
        const std::size_t conflicts = revision->conflictingProposalIDs().size();
        if (conflicts > 0)
            layout->addWidget(caption("Abweichende Fassungen: " + std::to_string(conflicts) +
                                          " Schnittwünsche bleiben in anderen Dokumenten erhalten. Diese "
                                          "Vorschläge sind zunächst abgewählt.",
                                      orange));
    }
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    // A bar that is always there keeps the width for the wrapped rows the same for short and long
    // lists.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setMinimumHeight(180);
    // The list scrolls within these limits, so a round with many wishes does not push the dialog's
    // buttons off the screen.
    scroll->setMaximumHeight(420);
    auto* inner = new QWidget;
    auto* list = new QVBoxLayout(inner);
    list->setSpacing(12);
    // Taken once, so the rows and the total in the selection line below come from the same list.
    const std::vector<WordCutProposal> proposals = shownProposals(display);
    for (const WordCutProposal& p : proposals)
        list->addWidget(proposalRow(p));
    if (proposals.empty())
        list->addWidget(caption("Keine vollständig gelöschte Passage gefunden.", plain));
    if (revision)
        for (const auto& task : revision->tasks)
            list->addWidget(taskRow(task));
    // Takes up the spare height, so a few rows stay at the top at their natural size.
    list->addStretch();
    scroll->setWidget(inner);
    layout->addWidget(scroll);
    auto* count =
        caption("Ausgewählt: " + std::to_string(display.selected().size()) + " von " +
                    std::to_string(proposals.size()) +
                    ". Kommentare werden nicht automatisch interpretiert. Eingefügte Wörter erzeugen "
                    "keine neue Sprache.",
                secondary);
    count->setObjectName(QStringLiteral("wordImportSelection"));
    layout->addWidget(count);
    return content;
}

// Builds one wish's card: tick, original playback, source document, text with warnings, the
// acoustic findings if a check has run, and the audition buttons. `proposal` belongs to a list
// that ends with previewContent(), so handlers must copy what they need.
QWidget* WordImportSheet::proposalRow(const WordCutProposal& proposal) {
    const WordImportDisplay& display = wordImport(view_);
    const bool editable = view_.canEdit();
    QVBoxLayout* layout = nullptr;
    QWidget* row = card("wordImportProposal", 10, 6, 10, layout);
    StudioStore* s = &view_;

    auto* head = new QHBoxLayout;
    // Stays as the label when the session no longer has the wish's track.
    QString track = QStringLiteral("Spur");
    const auto& tracks = view_.session().tracks;
    // A right-to-left name would turn the range after it around: it is isolated.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == proposal.trackID)
            track = NameText::isolated(NameText::track(tracks[i].name, static_cast<int>(i) + 1));
    auto* check = new QCheckBox(track + QString::fromStdString(" · " + PodcastCore::clock(proposal.start) +
                                                               " – " + PodcastCore::clock(proposal.end)));
    check->setObjectName(QStringLiteral("wordImportProposalCheck"));
    // Set before the signal is connected. The other way round, drawing a ticked row would call the
    // handler and change the selection in the middle of a refresh.
    check->setChecked(display.selected().contains(proposal.id));
    check->setEnabled(proposal.canApply() && !view_.isBusy());
    connect(check, &QCheckBox::toggled, this, [s, id = proposal.id](bool on) {
        // Reads the set at the time of the click, not the one the row was drawn from, and changes
        // just this id, so other ticks are kept.
        std::set<Base::UUID> selected = wordImport(*s).selected();
        if (on)
            selected.insert(id);
        else
            selected.erase(id);
        wordImport(*s).setSelected(std::move(selected));
    });
    head->addWidget(check);
    head->addStretch();
    auto* original = button("Original vorhören", "wordImportOriginal");
    original->setEnabled(editable);
    connect(original, &QPushButton::clicked, this, [s, proposal] {
        CustomerRevisions::previewWordCut(*s, proposal.trackID, proposal.start, proposal.end);
    });
    head->addWidget(original);
    layout->addLayout(head);

    const std::optional<CustomerRevision>& revision = display.revision();
    if (revision) {
        // The proposals are shown as one list, so the source document is found by the wish's id.
        // The search ends at the first match, and the row names one file.
        for (const auto& d : revision->documents)
            if (std::any_of(d.plan.proposals.begin(), d.plan.proposals.end(),
                            [&](const WordCutProposal& p) { return p.id == proposal.id; })) {
                layout->addWidget(caption2(d.filename, secondary));
                break;
            }
    }
    layout->addWidget(selectable(caption(proposal.text, plain)));
    if (proposal.warning)
        layout->addWidget(caption(*proposal.warning, orange));
    if (revision && revision->conflictingProposalIDs().contains(proposal.id))
        layout->addWidget(caption("Abweichender Änderungswunsch · ausdrücklich entscheiden", orange));
    if (revision && revision->acousticReview) {
        const auto& review = *revision->acousticReview;
        for (const auto& a : review.assessments) {
            if (!(a.id == proposal.id))
                continue;
            // The findings are shown either way: muted if the suggestion can be used, orange if
            // the user has to decide alone.
            for (const auto& message : a.messages)
                layout->addWidget(caption2(message, a.canUseSuggestion ? secondary : orange));
            // No box when the suggestion equals the wish's own boundaries, as ticking it would
            // change nothing.
            if (a.canUseSuggestion && a.changesBoundary()) {
                auto* use = new QCheckBox(QString::fromStdString(
                    boundaryLabel(proposal.start, proposal.end, a.suggestedStart, a.suggestedEnd)));
                use->setObjectName(QStringLiteral("wordImportBoundary"));
                QFont font = use->font();
                font.setPointSizeF(font.pointSizeF() * 0.85);
                use->setFont(font);
                // Also set before connecting, so that drawing the row does not write to the round.
                use->setChecked(review.useSuggestions.contains(proposal.id));
                use->setEnabled(editable);
                connect(use, &QCheckBox::toggled, this,
                        [s, id = proposal.id](bool on) { Editing::setWordBoundarySuggestion(*s, id, on); });
                layout->addWidget(use);
            }
            break;
        }
    }
    auto* auditions = new QHBoxLayout;
    auto* before = button("Vorher", "wordImportBefore");
    auto* after = button("Nachher", "wordImportAfter");
    auto* stop = button("Vorhören stoppen", "wordImportStop");
    for (QPushButton* b : {before, after, stop}) {
        b->setEnabled(editable && proposal.canApply());
        auditions->addWidget(b);
    }
    auditions->addStretch();
    // false asks for the version before the cut, true for the one after it. Each click renders
    // afresh, since auditionWordCut first clears the previous renders.
    connect(before, &QPushButton::clicked, this,
            [s, proposal] { Editing::auditionWordCut(*s, proposal, false); });
    connect(after, &QPushButton::clicked, this,
            [s, proposal] { Editing::auditionWordCut(*s, proposal, true); });
    // The renders stay until the next clean.
    connect(stop, &QPushButton::clicked, this, [s] {
        if (wordImport(*s).cutAudition)
            wordImport(*s).cutAudition->stop();
    });
    layout->addLayout(auditions);
    return row;
}

// Shows a task of the round under review without a state to set; that is offered in the history,
// once the round is stored.
QWidget* WordImportSheet::taskRow(const PodcastCore::CustomerReviewTask& task) {
    QVBoxLayout* layout = nullptr;
    QWidget* row = card("wordImportTask", 10, 5, 10, layout);
    // The acoustic check leaves the author of its tasks empty, and the general word stands in for
    // it.
    layout->addWidget(caption2((task.author.empty() ? std::string("Prüfaufgabe") : task.author) + " · " +
                                   task.document + " · " + PodcastCore::clock(task.start),
                               secondary));
    layout->addWidget(selectable(caption(task.message, plain)));
    // A task without a track has no spot to play. The handler dereferences the optional, which
    // holds because the button exists only inside this test.
    if (task.trackID) {
        auto* listen = button("Vorhören", "wordImportTaskListen");
        listen->setEnabled(view_.canEdit());
        StudioStore* s = &view_;
        connect(listen, &QPushButton::clicked, this,
                [s, task] { CustomerRevisions::previewWordCut(*s, *task.trackID, task.start, task.end); });
        layout->addWidget(listen, 0, Qt::AlignLeft);
    }
    return row;
}

QWidget* WordImportSheet::historyContent() {
    std::optional<Base::Bytes> current;
    try {
        // If the capture throws, `current` stays empty and each approval is shown as belonging to
        // an earlier audio state: an approval is not called current unless that was established.
        current = PodcastCore::AudioVerificationReference::capture(view_.session());
    } catch (const std::exception&) {
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("wordImportHistory"));
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setMinimumHeight(260);
    scroll->setMaximumHeight(460);
    // Disabling the scroll area disables the controls in it too, so the cards do not have to ask
    // for editability themselves.
    scroll->setEnabled(view_.canEdit());
    auto* inner = new QWidget;
    auto* list = new QVBoxLayout(inner);
    list->setSpacing(14);
    const auto& rounds = view_.session().customerRevisions;
    if (rounds.empty())
        list->addWidget(caption("Noch keine gespeicherte Korrekturrunde.", secondary, 1.0));
    // Walks backwards, so the round stored last is shown first. The decrement comes before the
    // access because end() itself cannot be read.
    for (auto it = rounds.end(); it != rounds.begin();) {
        --it;
        // Current means three things at once: the reference could be captured, the round has an
        // approval, and the two are equal.
        list->addWidget(revisionCard(*it, current && it->studioApproval &&
                                              it->studioApproval->audioReference == *current));
    }
    list->addStretch();
    scroll->setWidget(inner);
    return scroll;
}

// `currentAudio` only chooses the wording of an existing approval; without an approval it has no
// effect.
QWidget* WordImportSheet::revisionCard(const CustomerRevision& revision, bool currentAudio) {
    QVBoxLayout* layout = nullptr;
    QWidget* cardWidget = card("wordImportRevision", 12, 8, 10, layout);
    StudioStore* s = &view_;
    auto* head = new QHBoxLayout;
    // Seconds with fractions become whole milliseconds, 1.5 giving 1500. Rounding keeps a value
    // that floating point left just below a whole millisecond from dropping to the one before.
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround(revision.created.unixSeconds() * 1000)));
    head->addWidget(caption(NumberText::date(created.date()).toStdString(), plain));
    const bool pending = revision.state == CustomerReviewState::pending;
    auto* state =
        caption(pending ? std::string("Schnittauswahl offen")
                        : "Schnittauswahl übernommen · " + std::to_string(revision.appliedCuts) + " Wünsche",
                secondary);
    state->setObjectName(QStringLiteral("wordImportRevisionState"));
    head->addWidget(state);
    head->addStretch();
    // Only an open round can go back to the preview; one that was applied shows its number of cuts
    // and can be approved below.
    if (pending) {
        auto* resume = button("Zur Prüfung öffnen", "wordImportResume");
        connect(resume, &QPushButton::clicked, this,
                [s, revision] { CustomerRevisions::resumeCustomerRevision(*s, revision); });
        head->addWidget(resume);
    }
    auto* remove = button("Runde entfernen", "wordImportRemove");
    // Removing needs the id alone, while resuming and approving pass on a copy of the whole round
    // as the card shows it.
    connect(remove, &QPushButton::clicked, this,
            [s, id = revision.id] { CustomerRevisions::removeCustomerRevision(*s, id); });
    head->addWidget(remove);
    layout->addLayout(head);
    // An approval for older audio stays visible, in orange, so the user sees that there was one
    // and that it no longer covers the present state.
    if (revision.studioApproval) {
        auto* approval = currentAudio ? caption("Studiofreigabe für den aktuellen Audiostand", secondary)
                                      : caption("Studiofreigabe gilt für einen früheren Audiostand", orange);
        approval->setObjectName(QStringLiteral("wordImportApproval"));
        layout->addWidget(approval);
    }
    if (revision.state == CustomerReviewState::applied) {
        auto* approve = button("Studiofreigabe speichern", "wordImportApprove");
        // One pending task is enough to block the approval. A round without tasks passes at once,
        // since none_of is true for an empty list.
        approve->setEnabled(std::none_of(revision.tasks.begin(), revision.tasks.end(), [](const auto& t) {
            return t.state == CustomerTaskState::pending;
        }));
        connect(approve, &QPushButton::clicked, this,
                [s, revision] { CustomerRevisions::approveCustomerRevision(*s, revision); });
        layout->addWidget(approve, 0, Qt::AlignLeft);
    }
    layout->addWidget(caption2(joined(revision), secondary));
    for (const auto& task : revision.tasks) {
        QVBoxLayout* taskLayout = nullptr;
        QWidget* taskCard = card("wordImportHistoryTask", 8, 5, 9, taskLayout);
        taskLayout->addWidget(selectable(caption(task.author + " · " + task.message, plain)));
        auto* controls = new QHBoxLayout;
        if (task.trackID) {
            auto* listen = button("Vorhören", "wordImportHistoryListen");
            connect(listen, &QPushButton::clicked, this,
                    [s, task] { CustomerRevisions::previewCustomerTask(*s, task); });
            controls->addWidget(listen);
        }
        auto* status = new QComboBox;
        status->setObjectName(QStringLiteral("wordImportTaskState"));
        status->setAccessibleName(QStringLiteral("Status"));
        status->setFixedWidth(230);
        // The order has to agree with the numeric values of CustomerTaskState and with
        // allCustomerTaskStates: the index is cast from the state below and looked up in that list
        // on a choice. Moving an entry here alone would store a wrong state.
        status->addItems({QStringLiteral("Offen"), QStringLiteral("Erledigt"), QStringLiteral("Verworfen")});
        status->setCurrentIndex(static_cast<int>(task.state));
        // activated comes only from the user's choice, not from setCurrentIndex(), so drawing the
        // card writes nothing. Both ids are captured, as the task is found again by round and
        // task.
        connect(status, &QComboBox::activated, this, [s, rid = revision.id, tid = task.id](int index) {
            CustomerRevisions::setCustomerTask(*s, rid, tid, PodcastCore::allCustomerTaskStates.at(index));
        });
        controls->addWidget(status);
        controls->addStretch();
        taskLayout->addLayout(controls);
        layout->addWidget(taskCard);
    }
    return cardWidget;
}

// Refused while the store is busy, so a running job keeps the sheet it reports to; the user has to
// cancel or wait first.
void WordImportSheet::reject() {
    if (view_.isBusy())
        return;
    // A spot played from the sheet ends with it.
    view_.pause();
    // QDialog::reject() is not called: the flag in the display decides whether the sheet is shown,
    // and closing is left to the presenter that listens to it. Hiding the dialog here as well
    // would give it two owners.
    wordImport(view_).setIsPresented(false);
}

// Ties the sheet to the display's presented flag: the presenter hears changed(), makes the dialog
// through the first callback and runs the second when it has gone. The store is captured by
// reference and has to outlive the presenter.
SheetPresenter<WordImportSheet>* presentWordImport(StudioStore& view, QWidget* parent) {
    StudioStore& store = view;
    return present(
        parent, wordImport(store), &WordImportDisplay::changed,
        [&view](QWidget* window) { return new WordImportSheet(view, window); },
        // However the sheet goes, no audition and none of its renders outlive it.
        [&store] { CustomerRevisions::cleanCutAudition(store); });
}

} // namespace KorvelPodcast
