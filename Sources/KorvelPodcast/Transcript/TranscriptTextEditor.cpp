/*
 * Shows a transcript document in a text view and turns what the user does there into callbacks.
 * updateView() hands the coordinator a new editor value, and apply() brings the view in line with
 * it: text first, then editability, then the playing word. Typing does not alter the view's text
 * directly: shouldChangeText() refuses the change, calls a command and remembers where the caret
 * belongs until the next document is built in. While rebuild() runs, the updating flag keeps its
 * own cursor moves from being reported as the user's selections.
 */
#include "KorvelPodcast/Transcript/TranscriptTextEditor.hpp"

#include "PodcastCore/Session/TimeBase.hpp"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace KorvelPodcast {

namespace {

using PodcastCore::TextRange;
using PodcastCore::TranscriptDocument;
using PodcastCore::TranscriptToken;

// One shared instance, so the coordinator's document is never null and repeated calls without a
// document see the same revision and cause no rebuild.
const std::shared_ptr<const TranscriptDocument>& emptyDocument() {
    static const auto empty = std::make_shared<const TranscriptDocument>(std::vector<TranscriptToken>{},
                                                                         std::map<Base::UUID, std::string>{});
    return empty;
}

std::vector<TranscriptToken> tokensOf(const std::vector<PodcastCore::TranscriptTextEntry>& entries) {
    std::vector<TranscriptToken> tokens;
    tokens.reserve(entries.size());
    for (const auto& entry : entries)
        tokens.push_back(entry.token);
    return tokens;
}

QTextCursor spanning(QTextDocument* document, TextRange range) {
    QTextCursor cursor(document);
    // Qt counts the closing paragraph separator as a character. A text of 5 has a count of 6, so
    // positions run from 0 to 5, and a range at 3 of length 4 is cut to 3 to 5.
    const int last = std::max(0, document->characterCount() - 1);
    cursor.setPosition(std::clamp(static_cast<int>(range.location), 0, last));
    cursor.setPosition(std::clamp(static_cast<int>(range.location + range.length), 0, last),
                       QTextCursor::KeepAnchor);
    return cursor;
}

} // namespace

QString transcriptWordTimes(const TranscriptToken& token) {
    return QString::fromStdString(PodcastCore::clock(token.start)) + QStringLiteral(" – ") +
           QString::fromStdString(PodcastCore::clock(token.end));
}

TranscriptTextEditor::Coordinator::Coordinator(TranscriptTextEditor parent)
    : parent(std::move(parent)), document(emptyDocument()) {}

void TranscriptTextEditor::Coordinator::apply(TranscriptTextView& view) {
    // The rebuild comes before the lookup of the playing word, whose index and range are only
    // valid for the document then shown.
    const auto& wanted = parent.document ? parent.document : emptyDocument();
    // Keyed on the revision alone: comparing 18,000 words at every playhead tick would cost a frame.
    const bool rebuilt = !initialized || document->revision() != wanted->revision();
    if (rebuilt)
        rebuild(view);
    // Equal values mean a mismatch: read-only though editable, or writable though not editable.
    // Otherwise the view is left alone.
    if (view.isReadOnly() == parent.editable) {
        view.setReadOnly(!parent.editable);
        // Read-only still lets the keyboard move and mark, so selections keep reporting.
        view.setTextInteractionFlags(parent.editable
                                         ? Qt::TextEditorInteraction
                                         : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }

    const auto next = document->activeIndex(parent.position);
    if (!next && !activeIndex)
        return;
    // Within one word the ticks end here. Follow switched on in the middle of a word therefore
    // scrolls from the next word on.
    if (next == activeIndex && !rebuilt)
        return;
    const auto& entries = document->entries();
    if (activeIndex && *activeIndex < entries.size())
        view.setExtraSelections({});
    if (!next) {
        activeIndex.reset();
        return;
    }
    const TextRange range = entries[*next].range;
    QTextEdit::ExtraSelection playing;
    playing.cursor = spanning(view.document(), range);
    playing.format.setBackground(playingColor());
    view.setExtraSelections({playing});
    // Scrolling would move the text under a drag or a marked passage, so both hold it back; the
    // highlight still advances.
    if (parent.follow && !view.isSelectingWithMouse() && view.selectedRange().length == 0)
        view.scrollRangeToVisible(range);
    activeIndex = next;
}

void TranscriptTextEditor::Coordinator::rebuild(TranscriptTextView& view) {
    updating = true;
    view.setExtraSelections({});
    // Read before the text is cleared. The caret left by an edit takes precedence over the view's
    // selection, of which only the start is used below.
    const TextRange target = pendingSelection.value_or(view.selectedRange());
    pendingSelection.reset();
    document = parent.document ? parent.document : emptyDocument();
    // The index belongs to the old entries; without it apply() marks the playing word again in the
    // new text.
    activeIndex.reset();

    const QString text = QString::fromStdString(document->text());
    QFont font = view.font();
    font.setPixelSize(fontPixels);
    QTextCharFormat base;
    base.setFont(font);
    base.setForeground(textColor());
    QTextBlockFormat paragraph;
    paragraph.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);

    QTextDocument* shown = view.document();
    if (shown->defaultFont() != font)
        shown->setDefaultFont(font);
    // Without the view's caret in the document and with the clearing inside the edit block, Qt lays the
    // new text out lazily, as it does for setPlainText; a caret there would drag the layout along.
    view.setTextCursor(QTextCursor());
    QTextCursor block(shown);
    block.beginEditBlock();
    shown->clear();
    QTextCursor cursor(shown);
    cursor.setBlockFormat(paragraph);
    cursor.setBlockCharFormat(base);
    // Only marked words break the run of plain text; everything between goes in as one piece.
    qsizetype written = 0;
    // In "Ja also gut" with only "also" uncertain, from is 3 and to is 7: "Ja " goes in plain,
    // "also" marked, and " gut" follows after the loop.
    for (const auto& entry : document->entries()) {
        const TranscriptToken& token = entry.token;
        const bool uncertain = token.confidence < parent.uncertainBelow;
        if (!uncertain && !token.partial)
            continue;
        const qsizetype from = static_cast<qsizetype>(entry.range.location);
        const qsizetype to = from + static_cast<qsizetype>(entry.range.length);
        // A range that overlaps a marked word or runs past the text gets no mark; its characters
        // stay in the plain run, so nothing is lost or doubled.
        if (from < written || to > text.size())
            continue;
        QTextCharFormat marked = base;
        if (uncertain)
            marked.setForeground(uncertainColor());
        if (token.partial)
            marked.setUnderlineStyle(QTextCharFormat::DotLine);
        if (from > written)
            cursor.insertText(text.mid(written, from - written), base);
        cursor.insertText(text.mid(from, to - from), marked);
        written = to;
    }
    if (written < text.size())
        cursor.insertText(text.mid(written), base);
    block.endEditBlock();

    QTextCursor caret(shown);
    // The new text may be shorter than the old one: a target of 40 in a text of 25 becomes 25.
    caret.setPosition(static_cast<int>(std::clamp<std::int64_t>(target.location, 0, text.size())));
    view.setTextCursor(caret);
    initialized = true;
    ++rebuilds;
    updating = false;
}

void TranscriptTextEditor::Coordinator::selectionFinished(TranscriptTextView& view) {
    if (updating)
        return;
    const TextRange range = view.selectedRange();
    const auto entries = document->selected(range);
    // Where the range yields no words, nothing is reported.
    if (entries.empty() || !parent.select)
        return;
    parent.select(tokensOf(entries), range.length == 0);
}

void TranscriptTextEditor::Coordinator::didChangeSelection(TranscriptTextView& view) {
    // During a mouse drag the steps in between are not reported; the finished selection arrives
    // through onSelectionFinished.
    if (updating || view.isSelectingWithMouse())
        return;
    selectionFinished(view);
}

// Returns false on each path, so the view never edits its own text. A replacement with text is a
// correction, an empty one a deletion or a boundary review.
bool TranscriptTextEditor::Coordinator::shouldChangeText(TranscriptTextView&, TextRange range,
                                                         const QString& replacement) {
    if (updating || !parent.editable)
        return false;
    // Drops a caret left by an earlier edit that led to no rebuild.
    pendingSelection.reset();
    // The callbacks may hand over the next document at once; keep ours alive until we return.
    const auto shown = document;
    if (!replacement.isEmpty()) {
        const auto answer = shown->correction(range, replacement.toStdString());
        if (!answer) {
            if (parent.message)
                parent.message(correctionHint);
            return false;
        }
        // An answer of "also " for the word "also" differs only in outer spaces and triggers no
        // command.
        if (QString::fromStdString(answer->text).trimmed() == QString::fromStdString(answer->token.text))
            return false;
        // Set before the callback, which may rebuild at once. Typing 2 characters at 12 puts the
        // caret at 14.
        pendingSelection = TextRange{range.location + replacement.size(), 0};
        if (parent.correct)
            parent.correct(answer->token, answer->text);
        return false;
    }
    const auto entries = shown->selected(range);
    if (entries.empty())
        return false;
    // Asked before deleting, so a range that counts as a boundary review removes no words.
    if (const auto token = shown->boundaryReview(range)) {
        if (parent.review)
            parent.review(*token);
        return false;
    }
    // Whole words go, so the caret moves to the start of the first: for a range from 10 inside a
    // word starting at 8, that is 8.
    pendingSelection = TextRange{entries.front().range.location, 0};
    if (parent.remove)
        parent.remove(tokensOf(entries));
    return false;
}

QString TranscriptTextEditor::Coordinator::toolTipAt(TranscriptTextView&, int position) {
    const auto& entries = document->entries();
    // Entries stand in the text in their order.
    auto after = std::upper_bound(entries.begin(), entries.end(), static_cast<std::int64_t>(position),
                                  [](std::int64_t at, const PodcastCore::TranscriptTextEntry& entry) {
                                      return at < entry.range.location;
                                  });
    if (after == entries.begin())
        return {};
    const auto& entry = *std::prev(after);
    if (position >= entry.range.location + entry.range.length)
        return {};
    return transcriptWordTimes(entry.token);
}

std::unique_ptr<TranscriptTextEditor::Coordinator> TranscriptTextEditor::makeCoordinator() const {
    return std::make_unique<Coordinator>(*this);
}

TranscriptTextView* TranscriptTextEditor::makeView(Coordinator& coordinator, QWidget* parent) const {
    auto* view = new TranscriptTextView(parent);
    // The view keeps a plain pointer, so dismantleView() must run before the coordinator is
    // destroyed.
    view->setDelegate(&coordinator);
    view->onUndo = undo;
    QPointer<TranscriptTextView> weakView(view);
    Coordinator* weakCoordinator = &coordinator;
    view->onSelectionFinished = [weakView, weakCoordinator] {
        // Cleared with the delegate when the view is dismantled.
        if (weakView && weakView->delegate() == weakCoordinator)
            weakCoordinator->selectionFinished(*weakView);
    };
    coordinator.apply(*view);
    return view;
}

void TranscriptTextEditor::updateView(TranscriptTextView& view, Coordinator& coordinator) const {
    // Replaced before apply(), which reads its wishes from parent; the undo callback is held by
    // the view and needs its own renewal.
    coordinator.parent = *this;
    view.onUndo = undo;
    coordinator.apply(view);
}

void TranscriptTextEditor::dismantleView(TranscriptTextView& view) {
    view.setDelegate(nullptr);
    view.onUndo = {};
    view.onSelectionFinished = {};
}

} // namespace KorvelPodcast
