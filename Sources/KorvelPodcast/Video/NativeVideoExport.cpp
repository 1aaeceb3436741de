#include "KorvelPodcast/Video/NativeVideoExport.hpp"

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AudioFileSupport/ExportPCM.hpp"
#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "Base/Tasks.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Video/NativeVideo.hpp"
#include "KorvelPodcast/Video/NativeVideoEncoding.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "Platform/Media/MovieFrameReader.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

#include <sndfile.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelPodcast::NativeVideoExport {

namespace {

using PodcastCore::PodcastError;
using PodcastCore::Session;
using PodcastCore::VideoExportSettings;

constexpr std::int64_t second = 48000;
constexpr const char* guardText = "Video bitte in Bounced Files oder außerhalb der Session exportieren.";

// Runs one stage: a cancellation passes on as a new cancellation, anything else under the stage's text.
template <typename Work> auto stage(const char* action, Work&& work) {
    try {
        return work();
    } catch (const Base::CancellationError&) {
        throw Base::CancellationError();
    } catch (const std::exception& error) {
        throw NativeVideo::failure(action, error);
    }
}

double linear(double db) {
    return std::pow(10.0, db / 20.0);
}

std::string decibels(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f", db);
    std::string out = text;
    for (char& c : out)
        if (c == '.')
            c = ',';
    return out;
}

// The cut mix at the level the settings ask for, measured and corrected as the audio export does; the
// path of the file to encode. A mix kept as it is must fit a 24-bit file, else the refusal names the
// sheet's own remedy.
std::string levelled(const std::string& bounded, const VideoExportSettings& settings,
                     const std::string& folder, const AutopilotCore::PipelineCancellation& cancel) {
    using AudioFileSupport::ExportPCM;
    using PodcastCore::VideoSoundNormalization;
    const ExportPCM mix(bounded, 2, 48000);
    if (settings.normalization == VideoSoundNormalization::off) {
        const double peak = mix.samplePeak(cancel.handle());
        if (peak > 0)
            throw PodcastError("Der DAW-Mix übersteuert (Spitze " + decibels(peak) +
                               " dBFS). Unter „Normalisierung“ Sample-Peak oder EBU R128 / LUFS wählen "
                               "oder den Master absenken.");
        return bounded;
    }
    double gain = 0;
    if (settings.normalization == VideoSoundNormalization::peak) {
        const double peak = mix.samplePeak(cancel.handle());
        gain = peak > -150 ? std::min(settings.peakDBFS - peak, AudioFileSupport::maximumPeakGainDB) : 0;
    } else {
        const PodcastCore::LoudnessMeasurement loudness =
            AutopilotCore::FloatAudio(bounded, 2).loudness(cancel);
        if (loudness.invalidSamples != 0 || !loudness.valid)
            throw PodcastError("Zu wenig gültiges Audio für R128. Unter „Normalisierung“ Sample-Peak oder "
                               "Aus wählen.");
        const double toTarget = settings.loudnessLUFS - loudness.integratedLUFS;
        const double toCeiling = settings.truePeakDBTP - loudness.truePeakDBTP;
        gain = std::isnan(toTarget) || std::isnan(toCeiling) ? toTarget : std::min(toTarget, toCeiling);
    }
    const std::string gained = folder + "/levelled.f32";
    mix.prepare(gained, {0, mix.frames()}, 48000, 0, linear(gain), cancel.handle());
    const ExportPCM prepared(gained, 2, 48000);
    // The gain moved the peaks with the rounding of float samples; what still lies over the ceiling comes
    // down once more.
    const double correction =
        settings.normalization == VideoSoundNormalization::peak
            ? std::min(settings.peakDBFS - prepared.samplePeak(cancel.handle()), 0.0)
            : std::min(settings.truePeakDBTP - prepared.peaks(cancel.handle()).truePeak, 0.0);
    if (correction == 0)
        return gained;
    const std::string corrected = folder + "/corrected.f32";
    prepared.remap(corrected, 0, linear(correction), cancel.handle());
    return corrected;
}

std::string realFolder(const std::string& path) {
    char resolved[PATH_MAX] = {};
    if (::realpath(path.c_str(), resolved) == nullptr)
        return {};
    return resolved;
}

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The destination with its folder resolved, or a refusal.
std::string resolvedDestination(const std::string& destination) {
    const std::string name = nameOf(destination);
    if (name.empty() || name == "." || name == "..")
        throw PodcastError("Videodatei kann nicht geschrieben werden.");
    const std::string folder = realFolder(parentOf(destination));
    if (folder.empty())
        throw Platform::Media::MediaError::file(errno, "Zielordner öffnen", parentOf(destination));
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

void removeTree(const std::string& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

struct WorkFolder {
    std::string path;
    ~WorkFolder() {
        if (!path.empty())
            removeTree(path);
    }
};

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Synchronises the finished movie without truncating it.
void syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw Platform::Media::MediaError::file(errno, "Videodatei öffnen", path);
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0)
        throw Platform::Media::MediaError::file(error, "Videodatei synchronisieren", path);
}

void verify(const std::string& movie, const VideoExportSettings& settings, PodcastCore::EditRange bounds,
            Platform::Media::MediaTime frameDuration) {
    Platform::Media::MovieAsset asset = Platform::Media::MovieAsset::open(movie);
    int videos = 0, sounds = 0;
    AVFormatContext* format = asset.context();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            ++videos;
        else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            ++sounds;
    }
    const double length = double(bounds.upper - bounds.lower) / second;
    const double frame = double(PodcastCore::denominator(settings.frameRate)) /
                         double(PodcastCore::numerator(settings.frameRate));
    const double duration = asset.duration().seconds();
    if (videos != 1 || sounds != (settings.includeAudio ? 1 : 0) || !asset.videoTrack() ||
        !std::isfinite(duration) || std::abs(duration - length) > 2 * frame)
        throw PodcastError("Videoexport hat eine unerwartete Dauer oder fehlende Bild-/Tonspuren.");
    const auto& track = *asset.videoTrack();
    const PodcastCore::VideoSize size = settings.canvasSize();
    if (track.width != size.width || track.height != size.height)
        throw PodcastError("Videoexport entspricht nicht der gewählten Auflösung.");
    const double step = frameDuration.seconds();
    const double start = track.timeRange.start.seconds();
    const double end = track.timeRange.end().seconds();
    if (!track.timeRange.start.numeric() || !std::isfinite(start) || !std::isfinite(end) || start > step ||
        end < length - step)
        throw PodcastError("Die Bildspur des Exports endet vor dem vollständigen Programm.");
    // The last picture must decode.
    try {
        Platform::Media::MovieFrameReader reader(asset);
        reader.setOutputSize(16, 16);
        double at = length - step / 2;
        if (!(at > 0))
            at = 0;
        const auto picture = reader.frame({static_cast<std::int64_t>(std::llround(at * 240000)), 240000});
        if (picture.empty())
            throw PodcastError("Das letzte Videobild ist nicht dekodierbar.");
    } catch (const Platform::Media::MediaError&) {
        throw PodcastError("Das letzte Videobild ist nicht dekodierbar.");
    }
}

} // namespace

void checkDestination(const std::string& destination, const std::string& root) {
    const std::string target = resolvedDestination(destination);
    const std::string realRoot = realFolder(root);
    std::string folder = parentOf(target);
    while (!folder.empty() && folder != "/") {
        const std::string name = nameOf(folder);
        const auto dot = name.find_last_of('.');
        const bool package = dot != std::string::npos && dot > 0 && lower(name.substr(dot + 1)) == "zbpod";
        if ((package || (!realRoot.empty() && folder == realRoot)) &&
            !PodcastCore::SessionPaths::permitsBounce(target, root))
            throw PodcastError(guardText);
        folder = parentOf(folder);
    }
}

std::string proposedName(const std::string& title, const std::string& extension) {
    std::string name;
    for (unsigned char c : title)
        name.push_back(c == '/' || c < 0x20 || c == 0x7f ? '-' : char(c));
    const auto first = name.find_first_not_of(" \t");
    const auto last = name.find_last_not_of(" \t");
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    if (name.size() > 200) {
        std::size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    if (name.find_first_not_of('.') == std::string::npos)
        name = "Video";
    return name + "." + extension;
}

void removeLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> old;
    const std::time_t dayAgo = std::time(nullptr) - 24 * 60 * 60;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        struct stat info {};
        if (name.rfind(workFolderPrefix, 0) != 0 ||
            ::fstatat(::dirfd(dir), e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode) && info.st_mtime < dayAgo)
            old.push_back(PodcastCore::SessionPaths::join(folder, name));
    }
    ::closedir(dir);
    for (const auto& path : old)
        removeTree(path);
}

void run(const Session& project, const std::string& root, const std::string& destination,
         const VideoExportSettings& settings, const std::optional<PodcastCore::EditRange>& selection,
         const AutopilotCore::PipelineCancellation& cancel, const Progress& progress,
         const MixRenderer& mixer) {
    auto report = [&](double fraction, const std::string& text) {
        if (progress)
            progress(fraction, text);
    };
    const std::int64_t duration = project.duration();
    WorkFolder work;
    Descriptor parent;
    std::string target;
    const PodcastCore::EditRange bounds = stage("Export vorbereiten", [&] {
        const PodcastCore::EditRange range = settings.bounds(duration, selection);
        checkDestination(destination, root);
        target = resolvedDestination(destination);
        parent.fd = ::open(parentOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent.fd < 0)
            throw Platform::Media::MediaError::file(errno, "Zielordner öffnen", parentOf(target));
        removeLeftovers(parentOf(target));
        const std::string folder =
            PodcastCore::SessionPaths::join(parentOf(target), workFolderPrefix + Base::UUID::random().text());
        if (::mkdir(folder.c_str(), 0700) != 0)
            throw Platform::Media::MediaError::file(errno, "Arbeitsordner anlegen", folder);
        work.path = folder;
        cancel.check();
        report(0.01, "Videoschnitt vorbereiten …");
        return range;
    });

    // The export copy: the settings' picture format, everything else as it is.
    Session copy = project;
    copy.video.resolution = settings.resolution;
    copy.video.frameRate = settings.frameRate;
    if (settings.canvasFormat)
        copy.video.canvasFormat = *settings.canvasFormat;
    VideoExportSettings encoderSettings = settings;
    if (!encoderSettings.canvasFormat)
        encoderSettings.canvasFormat = project.video.canvasFormat;

    NativeVideoPlan plan = stage("Bildplan für Export aufbauen", [&] {
        std::optional<PodcastCore::VideoSize> canvas;
        if (settings.pixelSizeOverride)
            canvas =
                PodcastCore::VideoSize{settings.pixelSizeOverride->width, settings.pixelSizeOverride->height};
        return NativeVideo::build(copy, root, canvas);
    });

    const std::string mixPath = work.path + "/mix.f32";
    const std::string boundedPath = work.path + "/bounded.f32";
    const std::string wavPath = work.path + "/mix.wav";
    if (settings.includeAudio) {
        stage("DAW-Mix rendern", [&] {
            mixer(project, root, mixPath, duration, cancel, [&](double f, const std::string& text) {
                if (std::isfinite(f))
                    report(0.04 + 0.25 * std::clamp(f, 0.0, 1.0), text);
            });
            AudioFileSupport::ExportPCM mix(mixPath, 2, 48000);
            (void)mix;
        });
        stage("DAW-Mix für Video kodieren", [&] {
            report(0.3, "DAW-Mix für Videodatei vorbereiten …");
            {
                AudioFileSupport::ExportPCM mix(mixPath, 2, 48000);
                mix.prepare(boundedPath, {0, duration}, 48000, 0, 1.0, cancel.handle());
            }
            AudioFileSupport::ExportPCM bounded(levelled(boundedPath, settings, work.path, cancel), 2, 48000);
            AudioFileSupport::AudioExportSettings wav;
            wav.format = AudioFileSupport::AudioExportFormat::wav;
            wav.bits = 24;
            wav.dither = true;
            wav.sampleRate = 48000;
            bounded.write(wavPath, wav, 0, cancel.handle());
            SF_INFO info{};
            SNDFILE* file = sf_open(wavPath.c_str(), SFM_READ, &info);
            if (file == nullptr)
                throw PodcastError("Gerenderter DAW-Mix ist nicht lesbar.");
            sf_close(file);
            if (info.channels != 2 || info.samplerate != 48000 || info.frames <= 0)
                throw PodcastError("Gerenderter DAW-Mix ist nicht lesbar.");
        });
        stage("DAW-Audiospur in Bildplan einsetzen", [&] { plan.soundFile = wavPath; });
    }

    const char* action = settings.includeAudio ? "Bild und DAW-Mix kodieren" : "Bild kodieren";
    stage(action, [&] {
        cancel.check();
        report(0.35, "Bild und DAW-Mix kodieren …");
        const std::string movie =
            work.path + "/movie." +
            (settings.container == PodcastCore::VideoExportContainer::mov ? "mov" : "mp4");
        {
            NativeVideoEncoding encoder(plan, movie, encoderSettings, bounds, cancel, progress);
            encoder.run();
        }
        cancel.check();
        report(0.97, "Fertigen Videoexport erneut öffnen und prüfen …");
        syncFile(movie);
        verify(movie, encoderSettings, bounds, plan.instructions.frameDuration);
        cancel.check();
        // The folder may have changed since the first check.
        checkDestination(destination, root);
        const std::string name = nameOf(target);
        const int workFD = ::open(work.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (workFD < 0)
            throw Platform::Media::MediaError::file(errno, "Arbeitsordner öffnen", work.path);
        const int renamed = ::renameat(workFD, nameOf(movie).c_str(), parent.fd, name.c_str());
        const int error = errno;
        ::close(workFD);
        if (renamed != 0)
            throw Platform::Media::MediaError::file(error, "Videodatei ablegen", target);
        ::fsync(parent.fd);
        report(1.0, "Video exportiert.");
    });
}

} // namespace KorvelPodcast::NativeVideoExport
