// The free-form reading's time to its first generated token with the tiny random GGUF model behind the real
// helper: a cold reading (the helper started, the model loaded, instructions and order evaluated) against a
// reading on the prepared context (only the order evaluated). One generated token per reading, so each
// time is the time to the first token.

#include "Platform/Speech/LocalAssistantModel.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "Support/TinyLanguageModel.hpp"

#include <benchmark/benchmark.h>

#include <thread>

namespace {

Platform::LocalAssistantModel::Options options(const std::string& folder) {
    const std::filesystem::path helper =
        std::filesystem::path(TestSupport::sourceDir()) / "Helpers/LanguageModel";
    Platform::LocalAssistantModel::Options o;
    o.helper = {"node", (helper / "language-model.mjs").string()};
    o.binding = helper / "node_modules/@node-llama-cpp/linux-x64/bins/linux-x64/llama-addon.node";
    o.folder = folder;
    o.tokens = 1;
    return o;
}

PodcastCore::AssistantContext studio() {
    PodcastCore::AssistantContext context;
    for (int i = 1; i <= 4; ++i)
        context.tracks.push_back({Base::UUID::random(), "Sprecher " + std::to_string(i), 1, true, false});
    return context;
}

double timedRead(Platform::LocalAssistantModel& model) {
    const std::atomic<bool> never{false};
    const auto start = std::chrono::steady_clock::now();
    try {
        (void)model.read("Bitte die Pausen kürzen und danach alles exportieren", studio(),
                         start + std::chrono::seconds(60), never);
    } catch (const std::exception&) {
        // One token is no reply; the time is what counts.
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void waitForPreparation(const Platform::LocalAssistantModel& model) {
    while (model.preparing())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void BM_ColdReadingFirstToken(benchmark::State& state) {
    TestSupport::TempFolder folder("assistant-bench");
    TestSupport::TinyLanguageModel{}.write(folder.path + "/tiny.gguf");
    for (auto _ : state) {
        auto model = Platform::LocalAssistantModel::make(options(folder.path));
        state.SetIterationTime(timedRead(*model));
        waitForPreparation(*model);
    }
}
BENCHMARK(BM_ColdReadingFirstToken)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PreparedReadingFirstToken(benchmark::State& state) {
    TestSupport::TempFolder folder("assistant-bench");
    TestSupport::TinyLanguageModel{}.write(folder.path + "/tiny.gguf");
    auto model = Platform::LocalAssistantModel::make(options(folder.path));
    model->prepare();
    waitForPreparation(*model);
    for (auto _ : state) {
        state.SetIterationTime(timedRead(*model));
        if (!model->lastReadingWasPrepared())
            state.SkipWithError("the reading did not find the instructions evaluated");
        waitForPreparation(*model);
    }
}
BENCHMARK(BM_PreparedReadingFirstToken)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
