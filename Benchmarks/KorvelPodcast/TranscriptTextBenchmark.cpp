// The transcript text editor offscreen on an 18,000-word document (two hours of speech, every 25th word
// uncertain, every 40th cut off by its clip), in a 320 × 800 text view with follow on.
//   EditorApplyPlaying: one editor update as playback makes it 60 times per second of playback: the
//   playhead moves 800 frames, the document stays; the mark changes twice in 24 calls (word, pause).
//   EditorRebuild: one update with a document of a new revision (the same words), so the text is built.
//   PlainTextFloor: the peer, QTextEdit::setPlainText of the same text in a text edit of the same size.
// Targets: EditorApplyPlaying well under one 60 Hz frame (16.7 ms); EditorRebuild at most three times
// PlainTextFloor. Each reports the one-minute load average.

#include "KorvelPodcast/Transcript/TranscriptTextEditor.hpp"

#include <QApplication>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace KorvelPodcast;
using PodcastCore::TranscriptDocument;
using PodcastCore::TranscriptToken;

namespace {

constexpr int wordCount = 18'000;
constexpr std::int64_t wordFrames = 19'200; // 0.4 s per word, 0.3 s spoken

Base::UUID numbered(std::uint8_t family, std::uint32_t n) {
    Base::UUID id;
    id.bytes.fill(0x22);
    id.bytes[0] = family;
    for (int i = 0; i < 4; ++i)
        id.bytes[12 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    return id;
}

std::vector<TranscriptToken> tokens() {
    const char* words[] = {"und",  "dann",     "haben",  "wir",   "überlegt", "ob",
                           "das",  "Gespräch", "heute",  "noch",  "länger",   "dauert",
                           "weil", "viele",    "Fragen", "offen", "sind"};
    std::vector<TranscriptToken> out;
    out.reserve(wordCount);
    const Base::UUID track = numbered(1, 1);
    for (std::uint32_t i = 0; i < wordCount; ++i) {
        TranscriptToken token;
        token.trackID = track;
        token.clipID = numbered(2, i / 200); // a new clip, and so a paragraph, every 200 words
        token.assetID = numbered(3, 1);
        token.wordID = numbered(4, i);
        token.text = words[i % std::size(words)];
        token.start = i * wordFrames;
        token.end = token.start + 14'400;
        token.confidence = i % 25 == 0 ? 0.4 : 0.93;
        token.partial = i % 40 == 0;
        out.push_back(std::move(token));
    }
    return out;
}

std::shared_ptr<const TranscriptDocument> document() {
    return std::make_shared<const TranscriptDocument>(tokens(), std::map<Base::UUID, std::string>{});
}

struct Rig {
    TranscriptTextEditor value;
    std::unique_ptr<TranscriptTextEditor::Coordinator> coordinator;
    std::unique_ptr<TranscriptTextView> view;

    Rig() {
        value.document = document();
        value.follow = true;
        value.editable = true;
        value.remove = [](const std::vector<TranscriptToken>&) {};
        value.correct = [](const TranscriptToken&, const std::string&) {};
        value.select = [](const std::vector<TranscriptToken>&, bool) {};
        value.review = [](const TranscriptToken&) {};
        value.undo = [](bool) {};
        value.message = [](const std::string&) {};
        coordinator = value.makeCoordinator();
        view.reset(value.makeView(*coordinator, nullptr));
        view->resize(320, 800);
        view->show();
        QApplication::processEvents();
    }
    ~Rig() { TranscriptTextEditor::dismantleView(*view); }
};

void loadCounter(benchmark::State& state) {
    double load[1] = {0};
    ::getloadavg(load, 1);
    state.counters["load1"] = load[0];
}

void EditorApplyPlaying(benchmark::State& state) {
    Rig rig;
    const std::int64_t end = wordCount * wordFrames;
    std::int64_t position = 0;
    const int rebuilds = rig.coordinator->rebuilds;
    for (auto _ : state) {
        position = (position + 800) % end;
        rig.value.position = position;
        rig.value.updateView(*rig.view, *rig.coordinator);
    }
    if (rig.coordinator->rebuilds != rebuilds)
        state.SkipWithError("the playhead rebuilt the text");
    state.counters["words"] = wordCount;
    loadCounter(state);
}

void EditorRebuild(benchmark::State& state) {
    Rig rig;
    const std::shared_ptr<const TranscriptDocument> documents[] = {document(), document()};
    std::size_t i = 0;
    for (auto _ : state) {
        rig.value.document = documents[i++ % 2];
        rig.value.updateView(*rig.view, *rig.coordinator);
    }
    state.counters["chars"] = static_cast<double>(rig.view->document()->characterCount());
    loadCounter(state);
}

void PlainTextFloor(benchmark::State& state) {
    const QString text = QString::fromStdString(document()->text());
    QTextEdit edit;
    edit.setUndoRedoEnabled(false);
    edit.resize(320, 800);
    edit.show();
    QApplication::processEvents();
    for (auto _ : state)
        edit.setPlainText(text);
    state.counters["chars"] = static_cast<double>(edit.document()->characterCount());
    loadCounter(state);
}

BENCHMARK(EditorApplyPlaying)->Unit(benchmark::kMicrosecond);
BENCHMARK(EditorRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainTextFloor)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
