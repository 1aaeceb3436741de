/*
 * Turns keys, input-method commits, pastes and menu actions into a range and a replacement, which
 * `attempt` passes to the delegate without touching the document itself. Selection changes take a
 * second path: Qt's two cursor signals both reach `selectionMoved`, which drops repeats and tells
 * the delegate, except while a mouse selection is running. That phase starts at a left press or
 * double click and ends in `finishMouseSelection`, which calls `onSelectionFinished` instead.
 * Input with no editing effect, such as arrow keys, goes on to QTextEdit.
 */
#include "KorvelPodcast/Transcript/TranscriptTextView.hpp"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QToolTip>

#include <algorithm>

namespace KorvelPodcast {

namespace {

using PodcastCore::TextRange;

// Shift is left out of the test on purpose: Ctrl+Shift+Z matches too, and `keyPressEvent` reads
// Shift as redo. Alt is excluded because AltGr can arrive as Ctrl+Alt.
bool isUndoKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Z && (key->modifiers() & Qt::ControlModifier) &&
           !(key->modifiers() & (Qt::AltModifier | Qt::MetaModifier));
}

// Keys that would edit the text in Qt's own handling.
bool isEditingKey(const QKeyEvent* key) {
    for (auto sequence :
         {QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Redo,
          QKeySequence::Delete, QKeySequence::Backspace, QKeySequence::DeleteStartOfWord,
          QKeySequence::DeleteEndOfWord, QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine,
          QKeySequence::InsertParagraphSeparator, QKeySequence::InsertLineSeparator})
        if (key->matches(sequence))
            return true;
    // Catches both keys whatever the modifiers, so a combination that is no standard sequence
    // still cannot reach Qt's editing.
    return key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
}

} // namespace

TranscriptTextView::TranscriptTextView(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    // The text is the session's own: the editor dispatcher sends its undo and redo to the store.
    setProperty("sessionTranscriptText", true);
    setAcceptDrops(false);
    // Without this a Tab would pass through `keyPressEvent`, where it does not count as printable,
    // and QTextEdit would insert it into an editable view.
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setFrameShape(QFrame::NoFrame);
    // No background of its own: the panel's shows through.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    viewport()->setAutoFillBackground(false);
    // 8 pt horizontally and 10 pt vertically around the text (a point is a pixel in this app's sizes).
    document()->setDocumentMargin(0);
    setViewportMargins(8, 10, 8, 10);
    // Both signals are needed: a plain caret move emits only the first, while a selection can
    // change through its anchor alone. When both fire for one change, `selectionMoved` reports it
    // once.
    connect(this, &QTextEdit::cursorPositionChanged, this, &TranscriptTextView::selectionMoved);
    connect(this, &QTextEdit::selectionChanged, this, &TranscriptTextView::selectionMoved);
}

// The start is the smaller end whichever way the user dragged: anchor 9 and position 4 give
// location 4, length 5.
TextRange TranscriptTextView::selectedRange() const {
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

// Layout coordinates do not scroll, so the bar values are added: with the vertical bar at 300, a
// point at y 20 is tested at y 320. The exact hit test yields -1 beside the text instead of the
// nearest character.
int TranscriptTextView::characterAt(const QPoint& viewportPoint) const {
    const QPointF inDocument(viewportPoint.x() + horizontalScrollBar()->value(),
                             viewportPoint.y() + verticalScrollBar()->value());
    return document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
}

void TranscriptTextView::scrollRangeToVisible(TextRange range) {
    QTextCursor start(document());
    QTextCursor end(document());
    // The character count includes the final paragraph separator, so the last valid cursor
    // position is one less; an empty document gives 0.
    const int last = std::max(0, document()->characterCount() - 1);
    start.setPosition(std::clamp(static_cast<int>(range.location), 0, last));
    end.setPosition(std::clamp(static_cast<int>(range.location + range.length), 0, last));
    const QRect rect = cursorRect(start).united(cursorRect(end));
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    // The rectangle is relative to the viewport. With height 400, a range from 450 to 470 scrolls
    // by min(450, 70) = 70, just into view at the bottom. One from 100 to 600 scrolls by min(100,
    // 200) = 100, so a range too tall to fit shows its beginning.
    if (rect.top() < 0)
        bar->setValue(bar->value() + rect.top());
    else if (rect.bottom() > height)
        bar->setValue(bar->value() + std::min(rect.top(), rect.bottom() - height));
}

bool TranscriptTextView::event(QEvent* event) {
    // Taken before the menu's Undo sees them, so a press undoes once, also while the text is read-only.
    if (event->type() == QEvent::ShortcutOverride && isUndoKey(static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the press as an ordinary key event, which
        // `keyPressEvent` hands to `onUndo`.
        event->accept();
        return true;
    }
    return QTextEdit::event(event);
}

bool TranscriptTextView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int at = characterAt(help->pos());
        const QString tip = delegate_ && at >= 0 ? delegate_->toolTipAt(*this, at) : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, viewport());
        }
        return true;
    }
    return QTextEdit::viewportEvent(event);
}

void TranscriptTextView::keyPressEvent(QKeyEvent* event) {
    // Must come before the editing keys: the standard undo sequence is among them and would be
    // swallowed there without calling `onUndo`.
    if (isUndoKey(event)) {
        if (onUndo)
            onUndo((event->modifiers() & Qt::ShiftModifier) != 0);
        event->accept();
        return;
    }
    if (isEditingKey(event)) {
        event->accept();
        // The order matters. Shift+Delete is Cut on some platforms, and Ctrl+Backspace also has
        // the key Backspace, so the sequences are tried before the bare keys; otherwise a word
        // deletion would shrink to one character. A matched key without a branch here is
        // swallowed.
        if (event->matches(QKeySequence::Cut))
            cutSelection();
        else if (event->matches(QKeySequence::Paste))
            pasteClipboard();
        else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
                 event->matches(QKeySequence::InsertLineSeparator))
            attempt(selectedRange(), QStringLiteral("\n"));
        else if (event->matches(QKeySequence::DeleteStartOfWord))
            attempt(deletion(QTextCursor::PreviousWord), {});
        else if (event->matches(QKeySequence::DeleteEndOfWord))
            attempt(deletion(QTextCursor::NextWord), {});
        else if (event->matches(QKeySequence::DeleteEndOfLine))
            attempt(deletion(QTextCursor::EndOfLine), {});
        else if (event->key() == Qt::Key_Backspace)
            attempt(deletion(QTextCursor::PreviousCharacter), {});
        else if (event->key() == Qt::Key_Delete)
            attempt(deletion(QTextCursor::NextCharacter), {});
        return;
    }
    const QString text = event->text();
    // Surrogates are let through because each half of a pair, as in an emoji, is not printable
    // alone. The empty test is needed since `all_of` is true for no characters.
    const bool typed =
        !text.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) &&
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint() || c.isSurrogate(); });
    if (typed) {
        event->accept();
        attempt(selectedRange(), text);
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void TranscriptTextView::inputMethodEvent(QInputMethodEvent* event) {
    // A composition counts only once committed; its preedit never enters the document.
    event->accept();
    if (event->commitString().isEmpty())
        return;
    TextRange range = selectedRange();
    // The input method may replace text around the caret, counted from it: caret 20, start -3 and
    // length 3 give location 17, length 3. An existing selection takes precedence.
    if (event->replacementLength() > 0 && range.length == 0) {
        const std::int64_t from = std::max<std::int64_t>(0, range.location + event->replacementStart());
        range = {from, event->replacementLength()};
    }
    attempt(range, event->commitString());
}

void TranscriptTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Set before Qt moves the cursor, so `selectionMoved` already holds back the changes of
        // this press.
        selectingWithMouse_ = true;
        // A press in marked text would start dragging it; a new selection begins instead.
        if (textCursor().hasSelection() && !(event->modifiers() & Qt::ShiftModifier))
            setTextCursor(cursorForPosition(event->position().toPoint()));
    }
    QTextEdit::mousePressEvent(event);
}

// Qt sends this in place of the second press, so the flag has to be raised here as well.
void TranscriptTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        selectingWithMouse_ = true;
    QTextEdit::mouseDoubleClickEvent(event);
}

void TranscriptTextView::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the selection clipboard through insertFromMimeData.
    QTextEdit::mouseReleaseEvent(event);
    // `buttons()` holds what is still down after this release, so the selection ends only with the
    // last button. Qt has handled the release by then, and the callback sees the final selection.
    if (selectingWithMouse_ && event->buttons() == Qt::NoButton)
        finishMouseSelection();
}

// Records the final anchor and position, so a later signal for the same selection is not reported
// again through `didChangeSelection` once the flag is down.
void TranscriptTextView::finishMouseSelection() {
    selectingWithMouse_ = false;
    const QTextCursor cursor = textCursor();
    seenAnchor_ = cursor.anchor();
    seenPosition_ = cursor.position();
    if (onSelectionFinished)
        onSelectionFinished();
}

void TranscriptTextView::contextMenuEvent(QContextMenuEvent* event) {
    // The menu takes the release of a button held meanwhile.
    if (selectingWithMouse_)
        finishMouseSelection();
    // Our own menu: Qt's would edit the document itself.
    QMenu menu(this);
    // A read-only view still offers copying and selecting all.
    const bool marked = textCursor().hasSelection();
    const bool editable = !isReadOnly();
    QAction* cut = menu.addAction(QStringLiteral("Ausschneiden"), this, [this] { cutSelection(); });
    cut->setEnabled(marked && editable);
    QAction* copy = menu.addAction(QStringLiteral("Kopieren"), this, [this] { QTextEdit::copy(); });
    copy->setEnabled(marked);
    QAction* paste = menu.addAction(QStringLiteral("Einfügen"), this, [this] { pasteClipboard(); });
    paste->setEnabled(editable && !QGuiApplication::clipboard()->text().isEmpty());
    QAction* remove =
        menu.addAction(QStringLiteral("Löschen"), this, [this] { attempt(selectedRange(), {}); });
    remove->setEnabled(marked && editable);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Alles auswählen"), this, [this] { selectAll(); });
    menu.exec(event->globalPos());
}

// Nothing is dropped into the text: a drop would move words without their audio.
void TranscriptTextView::dragEnterEvent(QDragEnterEvent* event) {
    event->ignore();
}

void TranscriptTextView::dragMoveEvent(QDragMoveEvent* event) {
    event->ignore();
}

void TranscriptTextView::dropEvent(QDropEvent* event) {
    event->ignore();
}

bool TranscriptTextView::canInsertFromMimeData(const QMimeData* source) const {
    return source && source->hasText();
}

// Shared by `pasteClipboard` and Qt's own paste paths; a marked range is replaced, otherwise the
// text is offered at the caret.
void TranscriptTextView::insertFromMimeData(const QMimeData* source) {
    if (source && source->hasText() && !source->text().isEmpty())
        attempt(selectedRange(), source->text());
}

// Copies plain text only, so the colours of the words stay behind. Qt takes ownership of the
// returned object.
QMimeData* TranscriptTextView::createMimeDataFromSelection() const {
    auto* data = new QMimeData();
    data->setText(textCursor().selection().toPlainText());
    return data;
}

// An empty range with no replacement changes nothing, as with Backspace at position 0, so the
// delegate is not asked.
void TranscriptTextView::attempt(TextRange range, const QString& replacement) {
    if (range.length == 0 && replacement.isEmpty())
        return;
    // Refused or not, the document is never edited here: an accepted change arrives as a rebuild.
    if (delegate_)
        delegate_->shouldChangeText(*this, range, replacement);
}

// Moves a copy of the cursor, so the visible caret stays put. From caret 12, a previous word
// starting at 8 gives location 8, length 4; the next character gives location 12, length 1.
TextRange TranscriptTextView::deletion(QTextCursor::MoveOperation move) const {
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return selectedRange();
    const int from = cursor.position();
    cursor.movePosition(move, QTextCursor::MoveAnchor);
    const int to = cursor.position();
    return {std::min(from, to), std::abs(to - from)};
}

void TranscriptTextView::cutSelection() {
    if (!textCursor().hasSelection())
        return;
    // Copied first, because the delegate may rebuild the text during the attempt and the selection
    // would be gone.
    QTextEdit::copy();
    attempt(selectedRange(), {});
}

void TranscriptTextView::pasteClipboard() {
    insertFromMimeData(QGuiApplication::clipboard()->mimeData());
}

void TranscriptTextView::selectionMoved() {
    const QTextCursor cursor = textCursor();
    if (cursor.anchor() == seenAnchor_ && cursor.position() == seenPosition_)
        return;
    // Stored during a mouse selection too, although the delegate hears nothing then.
    seenAnchor_ = cursor.anchor();
    seenPosition_ = cursor.position();
    if (!selectingWithMouse_ && delegate_)
        delegate_->didChangeSelection(*this);
}

} // namespace KorvelPodcast
