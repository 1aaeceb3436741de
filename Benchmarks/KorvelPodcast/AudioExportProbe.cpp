// One whole audio export of the eight-track session in FOLDER (made there on the first call: eight mono
// one-hour float files of pink noise and a sine, as AudioExportBenchmark makes them) to OUT in FORMAT
// (mp3, aac or alac; stereo, 128 kbit/s; no normalisation unless "loudness" follows), timed from outside by
// audio_export_benchmark.sh. AUDIO_EXPORT_HOURS and AUDIO_EXPORT_TRACKS make a longer or smaller session
// (in a folder of its own) for the export's memory at other lengths.
// Usage: audio-export-probe FOLDER wav|mp3|aac|alac OUT [loudness]

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Export/AudioExportJob.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "loudness")) {
        std::cerr << "Usage: audio-export-probe FOLDER wav|mp3|aac|alac OUT [loudness]\n";
        return 2;
    }
    try {
        const auto setting = [](const char* name, int fallback) {
            const char* value = std::getenv(name);
            return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
        };
        const int trackCount = std::min(setting("AUDIO_EXPORT_TRACKS", 8), 8); // the template's tracks
        const int hours = setting("AUDIO_EXPORT_HOURS", 1);
        const std::int64_t hour = 48000LL * 3600 * hours;
        const fs::path root = fs::path(argv[1]) / (trackCount == 8 && hours == 1
                                                       ? std::string("Stunde")
                                                       : std::to_string(hours) + "h-" + std::to_string(trackCount));
        PodcastCore::Session s = PodcastCore::Session::podcast();
        if (!fs::exists(root / "Media"))
            PodcastCore::ProjectFiles::createFolderSession(s, root.string());
        for (int i = 0; i < trackCount; ++i) {
            PodcastCore::AudioAsset a;
            a.id = Base::UUID::random();
            a.filename = "track-" + std::to_string(i + 1) + ".f32";
            a.name = "Spur " + std::to_string(i + 1);
            a.frames = hour;
            a.channels = 1;
            a.waveform.assign(64, 0.25f);
            const fs::path file = root / "Media" / a.filename;
            if (!fs::exists(file) && std::system(("sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw '" +
                                                  file.string() + "' synth " + std::to_string(3600 * hours) + " pinknoise sine " +
                                                  std::to_string(150 + 40 * i) + " vol 0.1 2>/dev/null")
                                                     .c_str()) != 0)
                return 1;
            s.assets.push_back(a);
            auto& track = s.tracks[static_cast<std::size_t>(i)];
            track.channels = 1;
            track.clips.push_back(
                PodcastCore::Clip::make(Base::UUID::random(), a.id, a.name, 0, 0, hour, 0, 0, 0));
        }
        s.validate();
        AudioFileSupport::AudioExportSettings settings;
        const std::string format = argv[2];
        settings.format = format == "aac"    ? AudioFileSupport::AudioExportFormat::aac
                          : format == "alac" ? AudioFileSupport::AudioExportFormat::alac
                          : format == "wav"  ? AudioFileSupport::AudioExportFormat::wav
                                             : AudioFileSupport::AudioExportFormat::mp3;
        settings.bitrate = 128;
        settings.encoderQuality = 2;
        if (settings.format == AudioFileSupport::AudioExportFormat::alac)
            settings.bits = 16;
        if (argc == 5)
            settings.normalization = AudioFileSupport::ExportNormalization::loudness;
        const fs::path out = fs::absolute(argv[3]);
        fs::remove(out);
        AutopilotCore::PipelineCancellation cancel;
        KorvelPodcast::AudioExportJob::run(s, root.string(), out.string(), settings, std::nullopt, {}, cancel,
                                           false, {});
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
