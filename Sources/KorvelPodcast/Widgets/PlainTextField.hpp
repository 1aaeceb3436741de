#pragma once

// A plain-text field that pastes the clipboard's text and nothing else. Qt 6.4's QPlainTextEdit reads the
// first of the clipboard's formats without asking whether there is one, so Ctrl+V with an empty clipboard
// (none owned since login) crashed the studio; the notes and the chat take plain text only anyway.

#include <QMimeData>
#include <QPlainTextEdit>

namespace KorvelPodcast {

class PlainTextField : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;

  protected:
    bool canInsertFromMimeData(const QMimeData* source) const override { return source && source->hasText(); }
    void insertFromMimeData(const QMimeData* source) override {
        if (source && source->hasText())
            insertPlainText(source->text());
    }
};

} // namespace KorvelPodcast
