#pragma once

// The transcript's text widget: plain text that the user can select but never edit in place. Every
// gesture that would change the text (keys, input-method commits, paste, cut, the context menu) is caught
// before Qt applies it and handed to the delegate as a range and its replacement; the document changes
// only when the owner rebuilds it. A mouse selection is reported once, at the release; Ctrl+Z and
// Ctrl+Shift+Z go to `onUndo`, never to the widget's own undo, which is off. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#endif

#include <QTextEdit>

#include <functional>

namespace KorvelPodcast {

class TranscriptTextView;

// What the view asks of its owner.
class TranscriptTextViewDelegate {
  public:
    virtual ~TranscriptTextViewDelegate() = default;
    // An attempted change of `range` (UTF-16 units) to `replacement`; the text changes only on true.
    virtual bool shouldChangeText(TranscriptTextView& view, PodcastCore::TextRange range,
                                  const QString& replacement) = 0;
    // The selection moved by anything but a held mouse button.
    virtual void didChangeSelection(TranscriptTextView& view) = 0;
    // The tooltip of the character at `position`, empty for none.
    virtual QString toolTipAt(TranscriptTextView& view, int position) = 0;
};

class TranscriptTextView final : public QTextEdit {
    Q_OBJECT

  public:
    explicit TranscriptTextView(QWidget* parent = nullptr);

    std::function<void(bool redo)> onUndo;
    std::function<void()> onSelectionFinished;
    void setDelegate(TranscriptTextViewDelegate* delegate) { delegate_ = delegate; }
    TranscriptTextViewDelegate* delegate() const { return delegate_; }

    bool isSelectingWithMouse() const { return selectingWithMouse_; }
    // The selection in UTF-16 units of the text.
    PodcastCore::TextRange selectedRange() const;
    // The character under a point of the viewport, or -1.
    int characterAt(const QPoint& viewportPoint) const;
    // Scrolls the text so that the range is visible, leaving the caret where it is.
    void scrollRangeToVisible(PodcastCore::TextRange range);

  protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

  private:
    void attempt(PodcastCore::TextRange range, const QString& replacement);
    // The selection, or from the caret to where `move` takes a cursor; empty at a text edge.
    PodcastCore::TextRange deletion(QTextCursor::MoveOperation move) const;
    void cutSelection();
    void pasteClipboard();
    void selectionMoved();
    void finishMouseSelection();

    TranscriptTextViewDelegate* delegate_ = nullptr;
    bool selectingWithMouse_ = false;
    // The last selection seen, so a caret move that Qt reports twice is reported once.
    int seenAnchor_ = -1;
    int seenPosition_ = -1;
};

} // namespace KorvelPodcast
