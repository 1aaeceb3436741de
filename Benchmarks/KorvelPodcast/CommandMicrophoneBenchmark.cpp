// One update of a 2,000-word live transcript on the store, against its budget of 1 % of the 100 ms voice
// tick (1 ms): a push-to-talk turn, which shows it in the order field, and the hands-free monitor with
// the assistant speaking on headphones, which splits it against the spoken line and looks for the wake
// phrase.

#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcastTests/Voice/ListenerRig.hpp"

#include <benchmark/benchmark.h>

using namespace KorvelPodcast;

namespace {

// Two texts of 2,000 words that differ in their last word, so that every update is a change.
std::pair<std::string, std::string> transcripts() {
    std::string text;
    const char* words[] = {"Spur", "eins", "die", "Pausen", "kürzen", "und", "dann", "exportieren"};
    for (int i = 0; i < 1'999; ++i)
        text += std::string(words[i % 8]) + " ";
    return {text + "jetzt", text + "gleich"};
}

struct Rig : BenchmarkStore::StoreRig {
    std::shared_ptr<VoiceTest::ScriptedListener> listener;
    Rig() : StoreRig("command-microphone-bench", BenchmarkStore::sessionWithClips()) {
        startup(*store).setSessionReady(true);
        NarrelleDisplay& voice = assistant(*store).voice;
        voice.makeListener = [this]() -> std::shared_ptr<AssistantSpeechListening> {
            listener = std::make_shared<VoiceTest::ScriptedListener>();
            return listener;
        };
        assistant(*store).setVisible(true);
        assistantPanelShown(*store, true);
    }
};

void PushToTalkUpdate(benchmark::State& state) {
    Rig rig;
    assistantTalkPressed(*rig.store);
    rig.listener->run();
    const auto [a, b] = transcripts();
    bool flip = false;
    for (auto _ : state) {
        rig.listener->hear((flip = !flip) ? a : b);
        benchmark::DoNotOptimize(assistant(*rig.store).input().size());
    }
    state.counters["budget_us"] = 1'000;
    cancelAssistantTalk(*rig.store, std::nullopt);
}
BENCHMARK(PushToTalkUpdate)->Unit(benchmark::kMicrosecond);

void HandsFreeUpdateWhileSpeaking(benchmark::State& state) {
    Rig rig;
    AssistantSpeechDisplay& speech = assistant(*rig.store).speech;
    speech.listOutputs = [](bool) {
        return std::vector<AssistantSpeechDevice>{{"kopf", 7, "Kopfhörer", 2, {}}};
    };
    speech.setOutput({"kopf", "Kopfhörer", 0});
    speech.setHeadphones({"kopf"});
    speech.setEnabled(true);
    setAssistantHandsFree(*rig.store, true);
    rig.listener->run();
    speech.voiceTurn = true;
    speakAssistant(*rig.store, "Ich habe die Pausen auf zwei Spuren gekürzt und exportiere jetzt",
                   AssistantSpeechKind::reply, false, false);
    const auto [a, b] = transcripts();
    bool flip = false;
    for (auto _ : state) {
        rig.listener->hear((flip = !flip) ? a : b);
        benchmark::DoNotOptimize(assistant(*rig.store).voice.monitorText.size());
    }
    state.counters["budget_us"] = 1'000;
    setAssistantHandsFree(*rig.store, false);
    speech.stop();
}
BENCHMARK(HandsFreeUpdateWhileSpeaking)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkStore::runWithQt(argc, argv);
}
