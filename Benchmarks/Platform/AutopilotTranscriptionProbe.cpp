// One whole autopilot run with on-device transcription by whisper.cpp (the helper process with the
// generated tiny model) on mono microphone files: headerless float32 at 48 kHz in FOLDER/Media, the first
// the sync reference. Every request line sent to a helper is appended to FOLDER/requests.txt, so that the
// script can count the helper round trips. Prints the words and review markers per track, then the run's
// wall time, its CPU time and that of its helpers.
// Usage: autopilot-transcription-probe FOLDER MEDIA_FILE...
//        autopilot-transcription-probe --model FILE   (writes the generated model)

#include "../AutopilotCore/ProbeSession.hpp"
#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "AutopilotCore/Pipeline/AutopilotRunner.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Support/TinyWhisperModel.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;

double processCPU() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double childrenCPU() {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

int run(const fs::path& root, int count, char** names) {
    auto probe = AutopilotProbe::probeSession(root, count, names);
    if (!probe) {
        std::fprintf(stderr, "too many files\n");
        return 2;
    }
    PodcastCore::Session& s = probe->session;
    const std::vector<Base::UUID>& selected = probe->tracks;
    PodcastCore::ShowPreset preset;
    preset.exportTranscript = false;
    Platform::LocalSpeechEngine::Options options =
        Platform::LocalSpeechEngine::optionsFor(preset.locale, nullptr);
    options.whisperModel = root / "tiny.bin";
    options.temporaryFolder = root / "tmp";
    options.deadline = 600;
    const auto helper = Platform::LocalSpeechEngine::defaultHelper();
    // The helper's answers pass through cat: Node.js makes its standard output non-blocking, which would
    // also make tee's reads of the shared socket fail.
    options.helper = {
        "sh",      "-c",     "tee -a \"$0\" | \"$1\" \"$2\" | cat", (root / "requests.txt").string(),
        helper[0], helper[1]};
    auto speech = std::make_shared<Platform::LocalSpeechEngine>(options);
    auto cancel = std::make_shared<AutopilotCore::PipelineCancellation>();
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = processCPU();
    // Where each stage starts, on standard error.
    std::string last;
    auto progress = [&](const AutopilotCore::PipelineProgress& p) {
        const std::string text = p.message.substr(0, p.message.find(" \xC2\xB7"));
        if (text == last)
            return;
        last = text;
        std::fprintf(stderr, "%8.3f s  %s\n",
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
                     text.c_str());
    };
    const PodcastCore::Session result = AutopilotCore::AutopilotRunner::run(
        s, selected, root, root / "Export", preset, speech, std::make_shared<AutopilotCore::PortableMixer>(),
        cancel, false, progress);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    for (size_t i = 0; i < selected.size(); ++i) {
        std::string words;
        for (const auto& t : result.transcripts)
            if (t.trackID == selected[i])
                for (const auto& w : t.words)
                    words += " " + w.text + "@" + std::to_string(w.start) + "-" + std::to_string(w.end);
        std::printf("words %zu%s\n", i, words.c_str());
    }
    for (const auto& m : result.reviewMarkers)
        if (m.stage == PodcastCore::AutopilotStageKind::transcription)
            for (size_t i = 0; i < selected.size(); ++i)
                if (m.trackID == selected[i])
                    std::printf("marker %zu %lld %s\n", i, static_cast<long long>(m.start),
                                m.message.c_str());
    std::printf("run %.3f s wall %.3f s cpu %.3f s helpers\n", seconds, processCPU() - cpu, childrenCPU());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--model") {
        TestSupport::TinyWhisperModel().write(argv[2]);
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: autopilot-transcription-probe FOLDER MEDIA_FILE...\n");
        return 2;
    }
    try {
        return run(argv[1], argc - 2, argv + 2);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
