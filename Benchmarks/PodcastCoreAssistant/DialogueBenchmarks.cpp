// A 50-line conversation through the dialogue's turn handling (meta questions, answers, corrections,
// narrowing, confirmations, with the shown outcome kept as the panel keeps it), beside the interpreter
// reading the same 50 lines as fresh orders, its peer.

#include "PodcastCore/Assistant/AssistantDialogue.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace PodcastCore;

// Both benchmarks build the same studio and the same lines ahead of their timed loops and differ
// in what reads them. The dialogue run is stateful: each line is answered against the outcome kept
// from earlier lines, so their order matters, while the interpreter run reads each line alone.
// Track IDs are fixed by appending n to eleven zeros, which makes a full last group of twelve only
// for a single digit.
Base::UUID trackID(int n) {
    return *Base::UUID::parse("00000000-0000-0000-0000-00000000000" + std::to_string(n));
}

AssistantContext studio() {
    AssistantContext c;
    const char* names[] = {"Moderator", "Gast", "Musik", "Atmo"};
    // Index 2, Musik, is the one track given 2 where the others get 1, matching stereoCount 1 and
    // monoCount 3 below.
    for (int i = 0; i < 4; ++i)
        c.tracks.push_back({trackID(i + 1), names[i], i == 2 ? 2 : 1, i < 3, false});
    c.selectedTracks = {trackID(2)};
    c.hasSelection = true;
    c.clipSelected = true;
    // 600 s × 48,000 samples, ten minutes at 48 kHz.
    c.duration = 28'800'000;
    c.monoCount = 3;
    c.stereoCount = 1;
    c.trackCount = 4;
    c.hasAudio = true;
    c.hasVideo = true;
    c.canSynchronize = true;
    c.cameras = {{1, "Video 1", true}, {2, "Totale", true}, {3, "Kamera 3", false}};
    return c;
}

std::vector<std::string> script() {
    const std::vector<std::string> conversation{"Fade",
                                                "Wie bitte?",
                                                "200 ms",
                                                "Nein, 300 ms",
                                                "Was hast du vor?",
                                                "Ja, und kürze danach die Pausen",
                                                "über 2 s auf 0,5 s",
                                                "Welche Spuren gibt es?",
                                                "Füllwörter entfernen auf Spur 1, dann Spur 1 stumm",
                                                "Abbrechen"};
    std::vector<std::string> lines;
    // Five passes of ten lines give the fifty. Each pass ends with "Abbrechen" before the next
    // opens with "Fade".
    for (int i = 0; i < 5; ++i)
        lines.insert(lines.end(), conversation.begin(), conversation.end());
    return lines;
}

void DialogueFiftyLines(benchmark::State& state) {
    const auto context = studio();
    const auto lines = script();
    for (auto _ : state) {
        // A new dialogue and an empty outcome per iteration, so no pass inherits the turns of the
        // one before.
        AssistantDialogue dialogue;
        std::optional<AssistantOutcome> shown;
        for (const auto& line : lines) {
            auto move = dialogue.respond(line, AssistantDialogue::Channel::typed, shown, context);
            using Kind = AssistantDialogue::Move::Kind;
            // An outcome or an order replaces what is shown, an info leaves it standing, and every
            // other kind clears it. The next respond call depends on this.
            if (move.kind == Kind::outcome || move.kind == Kind::order)
                shown = std::move(move.result);
            else if (move.kind != Kind::info)
                shown.reset();
        }
        benchmark::DoNotOptimize(dialogue);
    }
}
BENCHMARK(DialogueFiftyLines)->Unit(benchmark::kMillisecond);

void DialogueFiftyLinesPeerInterpret(benchmark::State& state) {
    const auto context = studio();
    const auto lines = script();
    for (auto _ : state)
        for (const auto& line : lines)
            benchmark::DoNotOptimize(AssistantInterpreter::interpret(line, context));
}
BENCHMARK(DialogueFiftyLinesPeerInterpret)->Unit(benchmark::kMillisecond);

} // namespace
