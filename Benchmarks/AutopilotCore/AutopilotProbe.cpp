// One autopilot run without transcription (sync, levelling, loudness, verified 24-bit WAV and report) on
// mono microphone files, for the episode benchmark and its check. The files are headerless float32 at
// 48 kHz in FOLDER/Media; the first is the sync reference. Prints each track's sync shift and rate ratio
// and the WAV written into FOLDER/Export, then the run's wall and CPU seconds; each stage's start on
// standard error.
// Usage: autopilot-probe FOLDER MEDIA_FILE...

#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "AutopilotCore/Pipeline/AutopilotRunner.hpp"
#include "ProbeSession.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

double processCPU() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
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
    preset.stages.erase(PodcastCore::AutopilotStageKind::transcription);
    preset.exportTranscript = false;
    auto cancel = std::make_shared<AutopilotCore::PipelineCancellation>();
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = processCPU();
    // Where each stage starts, wall and process CPU seconds since the run began, on standard error: the
    // runner's own stage times go to the system log, which a machine without a log daemon drops.
    std::string last;
    auto progress = [&](const AutopilotCore::PipelineProgress& p) {
        const std::string text = p.message.substr(0, p.message.find(" \xC2\xB7"));
        if (text == last)
            return;
        last = text;
        std::fprintf(stderr, "%8.3f s %8.3f s CPU  %s\n",
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
                     processCPU() - cpu, text.c_str());
    };
    const PodcastCore::Session result = AutopilotCore::AutopilotRunner::run(
        s, selected, root, root / "Export", preset, nullptr, std::make_shared<AutopilotCore::PortableMixer>(),
        cancel, false, progress);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    for (const auto& edit : result.autopilot->syncEdits)
        for (size_t i = 0; i < selected.size(); ++i)
            if (edit.trackID == selected[i])
                std::printf("sync %zu %.3f %.9f %d\n", i, edit.offsetSamples, edit.rateRatio,
                            edit.accepted ? 1 : 0);
    for (const auto& entry : fs::directory_iterator(root / "Export"))
        if (entry.path().extension() == ".wav")
            std::printf("wav %s\n", entry.path().c_str());
    std::printf("verified %d\n", result.autopilot->report.verified ? 1 : 0);
    std::printf("run %.3f s wall %.3f s cpu\n", seconds, processCPU() - cpu);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: autopilot-probe FOLDER MEDIA_FILE...\n");
        return 2;
    }
    try {
        const fs::path root = argv[1];
        return run(root, argc - 2, argv + 2);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
