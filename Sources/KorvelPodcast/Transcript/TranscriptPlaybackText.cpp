/*
 * Turns the current state of store, transport and document into a fresh editor value and applies
 * it to one text view through one coordinator. The constructor makes both once; from then on each
 * signal and setter ends in evaluate(), which builds the value anew and leaves it to the
 * coordinator to find out what differs. Edits run the other way: the value's callbacks call the
 * store's word commands, and the result comes back as a new document through setDocument().
 */
#include "KorvelPodcast/Transcript/TranscriptPlaybackText.hpp"

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Transcript/TranscriptTokenCommands.hpp"
#include "PodcastCore/Review/UncertainWords.hpp"

#include <QVBoxLayout>

namespace KorvelPodcast {

TranscriptPlaybackText::TranscriptPlaybackText(StudioStore& store, TransportState& transport, QWidget* parent)
    : QWidget(parent), store_(&store), transport_(&transport) {
    // No document is set yet, so this first value shows an empty text.
    const TranscriptTextEditor first = editor();
    coordinator_ = first.makeCoordinator();
    view_ = first.makeView(*coordinator_, this);
    view_->setObjectName(QStringLiteral("transcriptText"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // The playhead re-evaluates the editor at display rate; the rest only when editing may have changed.
    connect(&transport, &TransportState::displayChanged, this, &TranscriptPlaybackText::evaluate);
    // The loop deduces one pointer type for the list, so a signal added here must share the
    // signature of the others.
    for (auto signal : {&StudioStore::isBusyChanged, &StudioStore::isRecordingChanged,
                        &StudioStore::heldByAssistantChanged})
        connect(&store, signal, this, &TranscriptPlaybackText::evaluate);
    connect(&startup(store), &ApplicationStartupDisplay::changed, this, &TranscriptPlaybackText::evaluate);
}

TranscriptPlaybackText::~TranscriptPlaybackText() {
    // This body runs before the members and child widgets are destroyed, so the view lets go of
    // the coordinator while both still exist.
    TranscriptTextEditor::dismantleView(*view_);
}

void TranscriptPlaybackText::setDocument(std::shared_ptr<const PodcastCore::TranscriptDocument> document) {
    document_ = std::move(document);
    // One track's words, from one recognition as a rule: the threshold of its first word's transcript.
    uncertainBelow_ = TranscriptTextEditor().uncertainBelow;
    // front() needs at least one entry; a null or empty document keeps the editor's default
    // threshold set above.
    if (document_ && !document_->entries().empty() && store_)
        uncertainBelow_ = PodcastCore::UncertainWords::below(store_->session(), document_->entries().front().token);
    evaluate();
}

void TranscriptPlaybackText::setFollow(bool follow) {
    if (follow_ == follow)
        return;
    follow_ = follow;
    evaluate();
}

TranscriptTextEditor TranscriptPlaybackText::editor() const {
    TranscriptTextEditor value;
    value.document = document_;
    value.follow = follow_;
    value.uncertainBelow = uncertainBelow_;
    value.position = transport_ ? transport_->display().position : 0;
    value.editable = store_ && store_->canEdit();
    // The callbacks capture this guarded copy rather than the widget: it turns null when the store
    // is destroyed, and they then do nothing.
    QPointer<StudioStore> store = store_;
    value.remove = [store](const std::vector<PodcastCore::TranscriptToken>& tokens) {
        if (store)
            TranscriptTokenCommands::deleteTranscriptTokens(*store, tokens);
    };
    value.correct = [store](const PodcastCore::TranscriptToken& token, const std::string& text) {
        if (store)
            TranscriptTokenCommands::correctTranscriptToken(*store, token, text);
    };
    value.select = [store](const std::vector<PodcastCore::TranscriptToken>& tokens, bool caret) {
        if (store)
            TranscriptTokenCommands::selectTranscriptTokens(*store, tokens, caret);
    };
    value.review = [store](const PodcastCore::TranscriptToken& token) {
        if (store)
            TranscriptTokenCommands::reviewTranscriptBoundary(*store, token);
    };
    value.undo = [store](bool redo) {
        if (!store)
            return;
        if (redo)
            store->redo();
        else
            store->undo();
    };
    value.message = [store](const std::string& text) {
        if (store)
            studioStatus(*store).setStatus(text);
    };
    return value;
}

void TranscriptPlaybackText::evaluate() {
    if (coordinator_ && view_)
        editor().updateView(*view_, *coordinator_);
}

} // namespace KorvelPodcast
