#include "KorvelPodcast/Export/AudioExportJob.hpp"

#include "AudioFileSupport/DeliveryAnalysis.hpp"
#include "AudioFileSupport/ExportPCM.hpp"
#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "Base/FileIO.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Engine/NativeAudioEncoder.hpp"
#include "KorvelPodcast/Export/NativeDeliveryVerifier.hpp"
#include "KorvelPodcast/Export/OverlappedEncoding.hpp"
#include "KorvelPodcast/Export/StudioOfflineMixer.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace KorvelPodcast::AudioExportJob {

namespace {

using AudioFileSupport::AudioExportFormat;
using AudioFileSupport::ExportChannels;
using AudioFileSupport::ExportNormalization;
using AudioFileSupport::ExportPCM;
using PodcastCore::PodcastError;
using PodcastCore::Session;
namespace fs = std::filesystem;

constexpr const char* misplaced = "Export bitte in Bounced Files oder außerhalb der Session ablegen.";

struct WorkFolder {
    std::string path;
    ~WorkFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::string lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string resolvedPath(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    return (error ? path.lexically_normal() : resolved.lexically_normal()).string();
}

void checkDestination(const std::string& destination, const std::string& root) {
    const fs::path file(resolvedPath(destination));
    const std::string realRoot = resolvedPath(root);
    for (fs::path folder = file.parent_path(); !folder.empty() && folder != folder.root_path();
         folder = folder.parent_path()) {
        const bool package = lowered(folder.extension().string()) == ".zbpod";
        if (package || folder.string() == realRoot) {
            if (package || !PodcastCore::SessionPaths::permitsBounce(file.string(), root))
                throw PodcastError(misplaced);
            return;
        }
    }
}

std::int64_t atRate(std::int64_t frames, int rate) {
    // Half away from zero for the non-negative counts used here.
    return (frames * rate + 24000) / 48000;
}

double linear(double db) {
    return std::pow(10.0, db / 20.0);
}

// The encoded file reaches the disk before it is renamed into place, readable by its owner only, like
// every file of a session: the producer decides whom an episode is delivered to.
void syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        Base::FileIO::throwErrno(errno, "Lesen fehlgeschlagen:", path);
    // Some file systems (FAT on a memory stick) have no modes: the file is delivered anyway.
    (void)::fchmod(fd, 0600);
    const int status = ::fsync(fd);
    const int saved = errno;
    ::close(fd);
    if (status != 0)
        Base::FileIO::throwErrno(saved, "Sichern fehlgeschlagen:", path);
}

// Replacing follows no link and overwrites no FIFO, device or folder planted at the name.
void refuseIrregular(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw PodcastError("Exportziel ist keine reguläre Datei: " + Base::FileIO::lastComponent(path));
}

struct Target {
    std::optional<Base::UUID> track;
};

} // namespace

std::string outputName(const std::string& base, const std::optional<std::string>& trackName, int mode,
                       AudioExportFormat format) {
    std::string name = base;
    if (trackName) {
        std::string track = *trackName;
        std::replace(track.begin(), track.end(), '/', '-');
        std::replace(track.begin(), track.end(), ':', '-');
        name += "-" + track;
    }
    if (mode == 2)
        name += ".L";
    else if (mode == 3)
        name += ".R";
    return name + "." + std::string(AudioFileSupport::fileExtension(format));
}

AudioExportOutcome run(const Session& project, const std::string& root, const std::string& destination,
                       const AudioFileSupport::AudioExportSettings& settings,
                       const std::optional<PodcastCore::EditRange>& range,
                       const std::set<Base::UUID>& selected,
                       const AutopilotCore::PipelineCancellation& cancel, bool verify,
                       const Progress& progress) {
    auto say = [&](double fraction, const std::string& text) {
        if (progress)
            progress(fraction, text);
    };
    settings.validate();
    project.validate();
    if (settings.selectionOnly && (!range || range->lower == range->upper))
        throw PodcastError("Exportbereich fehlt.");
    const std::string folder = Base::FileIO::parentFolder(destination);
    checkDestination(destination, root);

    WorkFolder work;
    {
        const std::string path =
            PodcastCore::SessionPaths::join(folder, workFolderPrefix + Base::UUID::random().text());
        if (::mkdir(path.c_str(), 0700) != 0)
            Base::FileIO::throwErrno(errno, "Ordner konnte nicht angelegt werden:", path);
        work.path = path;
    }
    auto workFile = [&](const std::string& extension) {
        return PodcastCore::SessionPaths::join(work.path, Base::UUID::random().text() + extension);
    };

    std::vector<Target> targets;
    if (!settings.separateTracks) {
        targets.push_back({});
    } else {
        for (const auto& track : project.tracks)
            if (selected.count(track.id))
                targets.push_back({track.id});
        if (targets.empty())
            throw PodcastError("Keine Exportspuren ausgewählt.");
    }
    const Base::Bytes fingerprint = PodcastCore::AudioVerificationReference::capture(project);

    std::vector<std::uint32_t> modes;
    switch (settings.channels) {
    case ExportChannels::stereo:
        modes = {0};
        break;
    case ExportChannels::mono:
        modes = {1};
        break;
    case ExportChannels::split:
        modes = {2, 3};
        break;
    }
    const bool mono = settings.channels == ExportChannels::mono;
    const int layoutChannels = mono ? 1 : 2;
    const bool single = !settings.separateTracks && settings.channels != ExportChannels::split;
    const std::string base = fs::path(destination).stem().string();
    const auto format = settings.format;

    AudioExportOutcome outcome;
    std::vector<std::pair<std::string, std::string>> staging;
    std::set<std::string> occupied;
    const auto n = static_cast<double>(targets.size());

    for (std::size_t index = 0; index < targets.size(); ++index) {
        const auto i = static_cast<double>(index);
        const Target& target = targets[index];
        cancel.check();
        say(i / n, "Mischung " + std::to_string(index + 1) + " / " + std::to_string(targets.size()) +
                       " · Inserts und Latenzausgleich …");
        Session mix = project;
        std::optional<std::string> trackName;
        if (target.track) {
            for (auto& track : mix.tracks) {
                track.solo = false;
                if (track.id != *target.track)
                    track.clips.clear();
                else
                    trackName = track.name;
            }
        }
        const std::string rawPath = workFile(".f32");
        std::int64_t minimumFrames = project.duration();
        if (settings.selectionOnly)
            minimumFrames = std::max(minimumFrames, range->upper);
        // A stereo MP3 or AAC of the whole mix as it stands is encoded while the mix renders.
        std::string streamedPath;
        std::optional<OverlappedEncoding> encoding;
        if (OverlappedEncoding::encodes(format) && settings.normalization == ExportNormalization::off &&
            settings.sampleRate == 48000 && settings.channels == ExportChannels::stereo &&
            !settings.selectionOnly) {
            streamedPath = workFile("." + std::string(AudioFileSupport::fileExtension(format)));
            try {
                encoding.emplace(streamedPath, settings, 2, settings.includeTail ? -1 : project.duration(),
                                 cancel);
            } catch (const std::system_error&) {
                streamedPath.clear(); // no thread to be had: encoded after the mix
            }
        }
        StudioOfflineMixer::Written written;
        if (encoding)
            written = [&](const float* samples, std::int64_t count) {
                return encoding->push(samples, count);
            };
        try {
            StudioOfflineMixer().render(
                mix, root, rawPath, 2, minimumFrames, cancel,
                [&](double f, const std::string& text) { say((i + 0.55 * f) / n, text); }, written);
        } catch (...) {
            // An encoder that failed stopped the render: its error is the one to report.
            if (encoding)
                encoding->abandon();
            throw;
        }
        std::vector<std::string> intermediates{rawPath};
        struct Cleanup {
            std::vector<std::string>& files;
            ~Cleanup() {
                for (const auto& file : files)
                    Base::FileIO::removeIgnoringErrors(file);
            }
        } cleanup{intermediates};

        auto raw = std::make_unique<ExportPCM>(rawPath, 2, 48000);
        std::int64_t lower = 0;
        std::int64_t upper = 0;
        if (settings.selectionOnly) {
            lower = range->lower;
            upper = range->upper;
        } else {
            upper = settings.includeTail ? raw->frames() : project.duration();
        }
        if (!(lower < upper) || upper > raw->frames())
            throw PodcastError(
                "Exportbereich liegt nach dem verfügbaren Audio einschließlich Effektnachklang. "
                "Bereich verkürzen.");
        const AudioFileSupport::FrameRange frames{lower, upper};
        const std::uint32_t layoutMode = mono ? 1 : 0;

        double gain = 0;
        if (settings.normalization != ExportNormalization::off) {
            say((i + 0.56) / n, "Normalisierung messen …");
            // Measured on the mix itself where the measured copy would be its first frames unchanged (and
            // for loudness all of them), checked as the copy would be.
            std::string measurePath = workFile(".f32");
            const bool copyFree =
                layoutMode == 0 && lower == 0 &&
                (settings.normalization == ExportNormalization::peak || upper == raw->frames());
            if (copyFree) {
                raw->ensureFinite(upper, cancel.handle());
                measurePath = rawPath;
            } else {
                intermediates.push_back(measurePath);
                raw->prepare(measurePath, frames, 48000, layoutMode, 1.0, cancel.handle());
            }
            if (settings.normalization == ExportNormalization::peak) {
                const double peak = (copyFree ? ExportPCM(measurePath, 2, 48000, upper)
                                              : ExportPCM(measurePath, layoutChannels, 48000))
                                        .samplePeak(cancel.handle());
                gain = peak > -150 ? std::min(settings.peakDBFS - peak, maximumPeakGainDB) : 0;
            } else {
                const PodcastCore::LoudnessMeasurement loudness =
                    AutopilotCore::FloatAudio(measurePath, layoutChannels).loudness(cancel);
                if (loudness.invalidSamples != 0 || !loudness.valid)
                    throw PodcastError(
                        "Zu wenig gültiges Audio für R128. Peak-Normalisierung oder Aus wählen.");
                const double toTarget = settings.loudnessLUFS - loudness.integratedLUFS;
                const double toCeiling = settings.truePeakDBTP - loudness.truePeakDBTP;
                gain =
                    std::isnan(toTarget) || std::isnan(toCeiling) ? toTarget : std::min(toTarget, toCeiling);
            }
            if (!copyFree)
                Base::FileIO::removeIgnoringErrors(measurePath);
        }

        say((i + 0.6) / n, std::string(AudioFileSupport::title(format)) + " · " +
                               std::to_string(settings.sampleRate) + " Hz · Codec wird geschrieben …");
        std::unique_ptr<ExportPCM> preparedPCM;
        if (gain == 0 && settings.sampleRate == 48000 && layoutMode == 0 && lower == 0) {
            // The prepared PCM would be a copy of the mix's first frames: the mix itself serves, checked
            // as the preparation would check it (the overlapped encoder has checked every sample it took).
            if (!encoding)
                raw->ensureFinite(upper, cancel.handle());
            raw.reset();
            preparedPCM = std::make_unique<ExportPCM>(rawPath, 2, 48000, upper);
        } else {
            const std::string preparedPath = workFile(".f32");
            intermediates.push_back(preparedPath);
            raw->prepare(preparedPath, frames, settings.sampleRate, layoutMode, linear(gain),
                         cancel.handle());
            raw.reset();
            Base::FileIO::removeIgnoringErrors(rawPath);
            preparedPCM = std::make_unique<ExportPCM>(preparedPath, layoutChannels, settings.sampleRate);
        }
        const ExportPCM& prepared = *preparedPCM;

        double correction = 0;
        if (settings.normalization == ExportNormalization::peak)
            correction = std::min(settings.peakDBFS - prepared.samplePeak(cancel.handle()), 0.0);
        else if (settings.normalization == ExportNormalization::loudness)
            correction = std::min(settings.truePeakDBTP - prepared.peaks(cancel.handle()).truePeak, 0.0);

        for (const std::uint32_t mode : modes) {
            std::unique_ptr<ExportPCM> remapped;
            std::string remappedPath;
            if (settings.channels == ExportChannels::split || correction != 0) {
                remappedPath = workFile(".f32");
                intermediates.push_back(remappedPath);
                prepared.remap(remappedPath, mode, linear(correction), cancel.handle());
                remapped = std::make_unique<ExportPCM>(remappedPath, mode == 0 ? 2 : 1, settings.sampleRate);
            }
            const ExportPCM& output = remapped ? *remapped : prepared;
            const std::string encoded =
                encoding ? streamedPath
                         : workFile("." + std::string(AudioFileSupport::fileExtension(format)));
            if (encoding)
                encoding->finish();
            else if (format == AudioExportFormat::wav || format == AudioExportFormat::bwf ||
                     format == AudioExportFormat::mp3)
                output.write(encoded, settings,
                             static_cast<std::uint64_t>(atRate(lower, settings.sampleRate)), cancel.handle());
            else
                NativeAudioEncoder::write(output, encoded, settings, cancel);

            std::string finalPath = destination;
            if (!single)
                finalPath = AudioFileSupport::AudioExportSettings::uniqueDestination(
                    PodcastCore::SessionPaths::join(
                        folder, outputName(base, trackName, static_cast<int>(mode), format)),
                    occupied);

            if (verify) {
                say((i + 0.85) / n, "Fertige Datei wird erneut decodiert und geprüft …");
                std::vector<std::int64_t> edges;
                for (const auto& track : mix.tracks) {
                    if (!mix.audible(track))
                        continue;
                    for (const auto& clip : track.clips)
                        for (const std::int64_t e : {clip.start, clip.start + clip.length})
                            if (lower < e && e < upper)
                                edges.push_back(atRate(e - lower, settings.sampleRate));
                }
                std::sort(edges.begin(), edges.end());
                edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
                AudioFileSupport::DeliveryExpectations expected;
                expected.frames = output.frames();
                expected.rate = settings.sampleRate;
                expected.channels = output.channels();
                if (settings.normalization == ExportNormalization::loudness)
                    expected.targetLUFS = settings.loudnessLUFS;
                expected.ceilingDBTP = settings.truePeakDBTP;
                expected.durationTolerance = AudioFileSupport::lossy(format) ? settings.sampleRate / 20 : 0;
                expected.editEdges = std::move(edges);
                PodcastCore::DeliveryReport report = NativeDeliveryVerifier::verify(
                    encoded, expected, fingerprint, cancel, std::string(AudioFileSupport::title(format)));
                report.filePath = finalPath;
                outcome.reports.push_back(std::move(report));
            }
            staging.emplace_back(encoded, finalPath);
            remapped.reset();
            if (!remappedPath.empty())
                Base::FileIO::removeIgnoringErrors(remappedPath);
        }
    }

    if (!outcome.reports.empty()) {
        Session withReports = project;
        for (const auto& report : outcome.reports)
            withReports.deliveryReports.push_back(report);
        (void)PodcastCore::ProjectFiles::sessionData(withReports);
    }
    cancel.check();

    for (const auto& [encoded, finalPath] : staging)
        syncFile(encoded);
    std::vector<std::string> moved;
    try {
        for (const auto& [encoded, finalPath] : staging) {
            if (single) {
                refuseIrregular(finalPath);
                Base::FileIO::renameReplacing(encoded, finalPath);
            } else {
                Base::FileIO::renameNoReplace(encoded, finalPath);
            }
            moved.push_back(finalPath);
        }
        // A move that may not survive a power cut is a failed export: its files go again.
        Base::FileIO::syncFolder(folder);
    } catch (...) {
        for (const auto& file : moved)
            Base::FileIO::removeIgnoringErrors(file);
        throw;
    }
    for (const auto& [encoded, finalPath] : staging)
        outcome.files.push_back(finalPath);
    return outcome;
}

} // namespace KorvelPodcast::AudioExportJob
