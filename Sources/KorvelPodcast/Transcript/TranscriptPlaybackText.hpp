#pragma once

// The transcript text bound to the store and the transport: it makes a new editor value whenever the
// playhead, the store's editability or the shown document changes, with the store's word commands, undo
// and redo, and the status line as its callbacks. The transcript panel embeds it with the chosen track's
// document and its own follow switch. Main thread only.
//
// The editor value (a shared immutable TranscriptDocument, the playhead, the follow switch, canEdit and the
// callbacks) is made at every transport display update; the coordinator rebuilds the QTextEdit only for a document
// of another revision, in one edit block with the view's caret taken out, so Qt lays the text out lazily as for
// setPlainText. The playing word is an extra selection.

#include "KorvelPodcast/Transcript/TranscriptTextEditor.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace KorvelPodcast {

class StudioStore;
class TransportState;

class TranscriptPlaybackText final : public QWidget {
    Q_OBJECT

  public:
    TranscriptPlaybackText(StudioStore& store, TransportState& transport, QWidget* parent = nullptr);
    ~TranscriptPlaybackText() override;

    // A document of the same revision as the shown one leaves the text as it is.
    void setDocument(std::shared_ptr<const PodcastCore::TranscriptDocument> document);
    void setFollow(bool follow);

    TranscriptTextEditor editor() const;
    TranscriptTextEditor::Coordinator& coordinator() const { return *coordinator_; }

  private:
    void evaluate();

    QPointer<StudioStore> store_;
    QPointer<TransportState> transport_;
    std::shared_ptr<const PodcastCore::TranscriptDocument> document_;
    double uncertainBelow_ = TranscriptTextEditor().uncertainBelow;
    bool follow_ = false;
    std::unique_ptr<TranscriptTextEditor::Coordinator> coordinator_;
    TranscriptTextView* view_ = nullptr;
};

} // namespace KorvelPodcast
