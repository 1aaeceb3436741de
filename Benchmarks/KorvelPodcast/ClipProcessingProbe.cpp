// Clip processing over the stereo float files clip-0.f32 … clip-N.f32 in FOLDER/Media (48 kHz), for runs
// under a paired whole-process timer by clip_processing_benchmark.sh:
//     clip-processing-probe consolidate FOLDER   the files 1 s apart on one stereo track, glued into one
//                                                 (render, peaks, move into Media); the result is removed
//     clip-processing-probe normalize FOLDER N    N clips, each a whole file (round robin), normalised
// Prints the frames glued or the number of gains, and the peak disk use of the glued run's work folder.

#include "KorvelPodcast/Editing/StudioClipProcessing.hpp"
#include "KorvelPodcast/Media/NativeClipConsolidation.hpp"
#include "PodcastCore/Editing/ClipConsolidation.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace {

PodcastCore::Session sessionOf(const std::string& folder, std::size_t clips, std::int64_t gap) {
    PodcastCore::Session session = PodcastCore::Session::podcast();
    std::vector<PodcastCore::AudioAsset> assets;
    for (int i = 0;; ++i) {
        const std::string name = "clip-" + std::to_string(i) + ".f32";
        const std::filesystem::path file = std::filesystem::path(folder) / "Media" / name;
        if (!std::filesystem::exists(file))
            break;
        PodcastCore::AudioAsset a;
        a.id = Base::UUID::random();
        a.filename = name;
        a.name = name;
        a.channels = 2;
        a.frames = static_cast<std::int64_t>(std::filesystem::file_size(file) / 8);
        assets.push_back(a);
        session.assets.push_back(a);
    }
    if (assets.empty())
        throw std::runtime_error("no clip-0.f32 in " + folder + "/Media");
    auto& tracks = session.tracks.mutableItems();
    auto track = std::find_if(tracks.begin(), tracks.end(), [](const auto& t) { return t.channels == 2; });
    std::int64_t at = 0;
    for (std::size_t i = 0; i < clips; ++i) {
        const auto& a = assets[i % assets.size()];
        track->clips.push_back(
            PodcastCore::Clip::make(Base::UUID::random(), a.id, a.name, at, 0, a.frames, 4800, 4800, -3));
        at += a.frames + gap;
    }
    session.validate();
    return session;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: clip-processing-probe consolidate|normalize FOLDER [CLIPS]\n");
        return 2;
    }
    try {
        const std::string mode = argv[1], folder = argv[2];
        AutopilotCore::PipelineCancellation cancel;
        if (mode == "normalize") {
            const auto session = sessionOf(folder, argc > 3 ? std::stoul(argv[3]) : 50, 0);
            std::set<Base::UUID> ids;
            for (const auto& track : session.tracks)
                for (const auto& clip : track.clips)
                    ids.insert(clip.id);
            const auto gains =
                KorvelPodcast::StudioClipProcessing::normalizedGains(ids, session, folder, -1, &cancel, {});
            std::printf("%zu gains\n", gains.size());
            return 0;
        }
        std::size_t files = 0;
        while (std::filesystem::exists(std::filesystem::path(folder) / "Media" /
                                       ("clip-" + std::to_string(files) + ".f32")))
            ++files;
        const auto session = sessionOf(folder, files, 48000);
        std::set<Base::UUID> ids;
        for (const auto& track : session.tracks)
            for (const auto& clip : track.clips)
                ids.insert(clip.id);
        const auto plans = PodcastCore::ClipConsolidation::plans(session, ids);
        // The work folder's largest size: the render before it moves.
        std::uintmax_t peak = 0;
        const auto result = KorvelPodcast::NativeClipConsolidation::run(
            session, folder, plans, cancel, [&](double, const std::string& t) {
                if (t != "Wellenform vorbereiten …")
                    return;
                for (const auto& entry : std::filesystem::directory_iterator(folder))
                    if (entry.path().filename().string().rfind(".zb-consolidate-", 0) == 0)
                        for (const auto& file : std::filesystem::directory_iterator(entry.path()))
                            peak = std::max(peak, file.file_size());
            });
        const auto frames = plans[0].range.length();
        for (const auto& file : result.created)
            std::filesystem::remove(file);
        std::printf("%lld frames glued, work folder peak %.1f MB\n", static_cast<long long>(frames),
                    static_cast<double>(peak) / 1e6);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
