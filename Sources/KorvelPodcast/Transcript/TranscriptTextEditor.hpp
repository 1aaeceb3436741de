#pragma once

// The transcript editor: one track's words as running text, turned into word commands. `TranscriptTextEditor`
// is a value that the embedding widget makes anew on every change (the document, the playhead, the follow
// switch, whether editing is allowed, and the callbacks); its `Coordinator` keeps what the text view shows,
// rebuilds the text only when a document of another revision arrives, marks the playing word and turns the
// gestures the view refuses into `remove`, `correct`, `select` and `review`. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#endif
#include "KorvelPodcast/Transcript/TranscriptTextView.hpp"

#include <QColor>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

struct TranscriptTextEditor {
    // The hint for typing anywhere but inside one word.
    static constexpr const char* correctionHint =
        "Zum Korrigieren ein einzelnes Wort wählen. Zum Audioentfernen Wörter markieren und löschen.";
    static constexpr int fontPixels = 13;
    static constexpr int lineSpacing = 4;
    static QColor textColor() { return QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f); }
    static QColor uncertainColor() { return QColor(255, 69, 58); }
    static QColor playingColor() { return QColor::fromRgbF(0.34f, 0.34f, 0.34f, 1.0f); }

    // Shared and never changed, so a new editor value per playhead tick copies no words.
    std::shared_ptr<const PodcastCore::TranscriptDocument> document;
    std::int64_t position = 0;
    bool follow = false;
    bool editable = false;
    // Words below this are coloured as uncertain: the review's threshold for the document's transcript
    // (PodcastCore::UncertainWords).
    double uncertainBelow = 0.65;
    std::function<void(const std::vector<PodcastCore::TranscriptToken>&)> remove;
    std::function<void(const PodcastCore::TranscriptToken&, const std::string&)> correct;
    std::function<void(const std::vector<PodcastCore::TranscriptToken>&, bool caret)> select;
    std::function<void(const PodcastCore::TranscriptToken&)> review;
    std::function<void(bool redo)> undo;
    std::function<void(const std::string&)> message;

    class Coordinator;

    std::unique_ptr<Coordinator> makeCoordinator() const;
    // The text view, with the coordinator as its delegate and the text built once.
    TranscriptTextView* makeView(Coordinator& coordinator, QWidget* parent) const;
    void updateView(TranscriptTextView& view, Coordinator& coordinator) const;
    static void dismantleView(TranscriptTextView& view);
};

// The text view's delegate: keeps the shown document and does the work of the editor.
class TranscriptTextEditor::Coordinator final : public TranscriptTextViewDelegate {
  public:
    explicit Coordinator(TranscriptTextEditor parent);

    TranscriptTextEditor parent;
    std::shared_ptr<const PodcastCore::TranscriptDocument> document;
    bool updating = false;
    bool initialized = false;
    std::optional<PodcastCore::TextRange> pendingSelection;
    std::optional<std::size_t> activeIndex;
    // How often the text was built, for tests and benchmarks.
    int rebuilds = 0;

    void apply(TranscriptTextView& view);
    void selectionFinished(TranscriptTextView& view);

    bool shouldChangeText(TranscriptTextView& view, PodcastCore::TextRange range,
                          const QString& replacement) override;
    void didChangeSelection(TranscriptTextView& view) override;
    QString toolTipAt(TranscriptTextView& view, int position) override;

  private:
    void rebuild(TranscriptTextView& view);
};

// `start – end` of a word, as its tooltip shows it.
QString transcriptWordTimes(const PodcastCore::TranscriptToken& token);

} // namespace KorvelPodcast
