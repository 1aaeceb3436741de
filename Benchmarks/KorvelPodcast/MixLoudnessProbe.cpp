// One loudness measurement of the command host's audio.analyze_loudness on a one-hour stereo session in
// FOLDER (made there on the first call: one stereo float file of pink noise with a sine, on one stereo
// track): the offline mix rendered into a "korvel-loudness-" folder and measured after EBU R128, timed
// from outside by mix_loudness_benchmark.sh against ffmpeg's ebur128 on the same file.
// Usage: mix-loudness-probe FOLDER

#include "KorvelPodcast/CommandHost/CommandAPIJobs.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: mix-loudness-probe FOLDER\n");
        return 2;
    }
    try {
        constexpr std::int64_t hour = 48000LL * 3600;
        const fs::path root = fs::path(argv[1]) / "Stunde";
        PodcastCore::Session s = PodcastCore::Session::podcast();
        if (!fs::exists(root / "Media"))
            PodcastCore::ProjectFiles::createFolderSession(s, root.string());
        PodcastCore::AudioAsset a;
        a.id = Base::UUID::random();
        a.filename = "mix.f32";
        a.name = "Mischung";
        a.frames = hour;
        a.channels = 2;
        a.waveform.assign(64, 0.25f);
        const fs::path file = root / "Media" / a.filename;
        if (!fs::exists(file) &&
            std::system(("sox -n -r 48000 -c 2 -e floating-point -b 32 -t raw '" + file.string() +
                         "' synth 3600 pinknoise sine 220 vol 0.1 2>/dev/null")
                            .c_str()) != 0)
            return 1;
        s.assets.push_back(a);
        auto& tracks = s.tracks.mutableItems();
        auto track =
            std::find_if(tracks.begin(), tracks.end(), [](const auto& t) { return t.channels == 2; });
        track->clips.push_back(
            PodcastCore::Clip::make(Base::UUID::random(), a.id, a.name, 0, 0, hour, 0, 0, 0));
        s.validate();
        AutopilotCore::PipelineCancellation cancel;
        const auto report = KorvelPodcast::MixLoudness::measure(s, root.string(), {-16, -1, std::nullopt},
                                                                cancel, [](double) {});
        std::printf("%s\n", KorvelPodcast::MixLoudness::sentence(report).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
