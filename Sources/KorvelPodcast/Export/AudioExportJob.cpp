#include "KorvelPodcast/Export/AudioExportJob.hpp"

#include "AudioFileSupport/DeliveryAnalysis.hpp"
#include "AudioFileSupport/ExportPCM.hpp"
#include "AudioFileSupport/ExportWorkFolder.hpp"
#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "Base/FileIO.hpp"
#include "Base/GermanNumber.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Engine/NativeAudioEncoder.hpp"
#include "KorvelPodcast/Export/NativeDeliveryVerifier.hpp"
#include "KorvelPodcast/Export/OverlappedEncoding.hpp"
#include "KorvelPodcast/Export/StudioOfflineMixer.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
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

// What every part of one run reads.
struct RunContext {
    const Session& project;
    const std::string& root;
    const AudioFileSupport::AudioExportSettings& settings;
    const std::optional<PodcastCore::EditRange>& range;
    const AutopilotCore::PipelineCancellation& cancel;
    const Progress& progress;
    std::string workPath;

    void say(double fraction, const std::string& text) const {
        if (progress)
            progress(fraction, text);
    }
    std::string workFile(const std::string& extension) const {
        return PodcastCore::SessionPaths::join(workPath, Base::UUID::random().text() + extension);
    }
};

std::vector<Target> exportTargets(const Session& project, const AudioFileSupport::AudioExportSettings& settings,
                                  const std::set<Base::UUID>& selected) {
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
    return targets;
}

std::vector<std::uint32_t> channelModes(ExportChannels channels) {
    switch (channels) {
    case ExportChannels::stereo:
        return {0};
    case ExportChannels::mono:
        return {1};
    case ExportChannels::split:
        return {2, 3};
    }
    return {};
}

// One target's mix in the work folder, with the stereo MP3, AAC or ALAC encoded while it rendered, if it
// was. An AAC or ALAC so encoded has no mix on disk (rawPath empty): nothing reads it again.
struct RenderedMix {
    Session mix;
    std::optional<std::string> trackName;
    std::string rawPath;
    std::string streamedPath;
    std::optional<OverlappedEncoding> encoding;
    std::int64_t renderedFrames = 0;
};

void renderMix(const RunContext& c, const Target& target, double i, double n, RenderedMix& out) {
    const auto& settings = c.settings;
    out.mix = c.project;
    if (target.track) {
        for (auto& track : out.mix.tracks) {
            track.solo = false;
            if (track.id != *target.track)
                track.clips.clear();
            else
                out.trackName = track.name;
        }
    }
    std::int64_t minimumFrames = c.project.duration();
    if (settings.selectionOnly)
        minimumFrames = std::max(minimumFrames, c.range->upper);
    // A stereo MP3, AAC or ALAC of the whole mix as it stands is encoded while the mix renders.
    const auto format = settings.format;
    if (OverlappedEncoding::encodes(format) && settings.normalization == ExportNormalization::off &&
        settings.sampleRate == 48000 && settings.channels == ExportChannels::stereo && !settings.selectionOnly) {
        out.streamedPath = c.workFile("." + std::string(AudioFileSupport::fileExtension(format)));
        try {
            out.encoding.emplace(out.streamedPath, settings, 2,
                                 settings.includeTail ? -1 : c.project.duration(), c.cancel);
        } catch (const std::system_error&) {
            out.streamedPath.clear(); // no thread to be had: encoded after the mix
        }
    }
    // The MP3 keeps its mix: should its segments fail to join, one encoder takes the whole mix after it.
    if (!out.encoding || format == AudioExportFormat::mp3)
        out.rawPath = c.workFile(".f32");
    StudioOfflineMixer::Written written;
    if (out.encoding)
        written = [&out](const float* samples, std::int64_t count) {
            out.renderedFrames += count;
            return out.encoding->push(samples, count);
        };
    try {
        StudioOfflineMixer().render(
            out.mix, c.root, out.rawPath, 2, minimumFrames, c.cancel,
            [&](double f, const std::string& text) { c.say((i + 0.55 * f) / n, text); }, written);
    } catch (...) {
        // An encoder that failed stopped the render: its error is the one to report.
        if (out.encoding)
            out.encoding->abandon();
        throw;
    }
}

// The export's frames of the mix; throws when the mix does not reach them.
AudioFileSupport::FrameRange exportFrames(const RunContext& c, std::int64_t mixFrames) {
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    if (c.settings.selectionOnly) {
        lower = c.range->lower;
        upper = c.range->upper;
    } else {
        upper = c.settings.includeTail ? mixFrames : c.project.duration();
    }
    if (!(lower < upper) || upper > mixFrames)
        throw PodcastError("Exportbereich liegt nach dem verfügbaren Audio einschließlich Effektnachklang. "
                           "Bereich verkürzen.");
    return {lower, upper};
}

// The normalisation's gain in dB (0 without one), with what decided a loudness gain.
struct Normalization {
    double gain = 0;
    bool loudness = false;
    double integratedLUFS = 0;   // of the mix as rendered
    double truePeakDBTP = 0;     // of the mix as rendered
    bool ceilingDecided = false; // the true-peak ceiling allowed less than the target asked
    std::int64_t loudest = 0;    // session frame of the loudest sample, when the ceiling decided
};

std::int64_t loudestFrame(const std::string& path, int channels, std::int64_t frames) {
    const AutopilotCore::FloatAudio audio(path, channels);
    const float* s = audio.samples();
    const std::int64_t count = std::min(frames, audio.frames()) * channels;
    std::int64_t found = 0;
    float loudest = -1;
    for (std::int64_t i = 0; i < count; ++i)
        if (std::abs(s[i]) > loudest) {
            loudest = std::abs(s[i]);
            found = i / channels;
        }
    return found;
}

Normalization normalizationGain(const RunContext& c, ExportPCM& raw, const std::string& rawPath,
                                AudioFileSupport::FrameRange frames, std::uint32_t layoutMode,
                                int layoutChannels, std::vector<std::string>& intermediates, double i,
                                double n) {
    const auto& settings = c.settings;
    Normalization out;
    if (settings.normalization == ExportNormalization::off)
        return out;
    const std::int64_t lower = frames.lowerBound, upper = frames.upperBound;
    c.say((i + 0.56) / n, "Normalisierung messen …");
    // Measured on the mix itself where the measured copy would be its first frames unchanged (and for
    // loudness all of them), checked as the copy would be.
    std::string measurePath = c.workFile(".f32");
    const bool copyFree = layoutMode == 0 && lower == 0 &&
                          (settings.normalization == ExportNormalization::peak || upper == raw.frames());
    if (copyFree) {
        raw.ensureFinite(upper, c.cancel.handle());
        measurePath = rawPath;
    } else {
        intermediates.push_back(measurePath);
        raw.prepare(measurePath, frames, 48000, layoutMode, 1.0, c.cancel.handle());
    }
    if (settings.normalization == ExportNormalization::peak) {
        const double peak = (copyFree ? ExportPCM(measurePath, 2, 48000, upper)
                                      : ExportPCM(measurePath, layoutChannels, 48000))
                                .samplePeak(c.cancel.handle());
        out.gain = peak > -150 ? std::min(settings.peakDBFS - peak, maximumPeakGainDB) : 0;
    } else {
        const PodcastCore::LoudnessMeasurement loudness =
            AutopilotCore::FloatAudio::loudness(measurePath, layoutChannels, c.cancel);
        if (loudness.invalidSamples != 0 || !loudness.valid)
            throw PodcastError("Zu wenig gültiges Audio für R128. Peak-Normalisierung oder Aus wählen.");
        const double toTarget = settings.loudnessLUFS - loudness.integratedLUFS;
        const double toCeiling = settings.truePeakDBTP - loudness.truePeakDBTP;
        out.gain = std::isnan(toTarget) || std::isnan(toCeiling) ? toTarget : std::min(toTarget, toCeiling);
        out.loudness = true;
        out.integratedLUFS = loudness.integratedLUFS;
        out.truePeakDBTP = loudness.truePeakDBTP;
        out.ceilingDecided = toCeiling < toTarget;
        // Where the peak lies is said only when it held the level down.
        if (out.ceilingDecided)
            out.loudest = lower + loudestFrame(measurePath, layoutChannels, upper - lower);
    }
    if (!copyFree)
        Base::FileIO::removeIgnoringErrors(measurePath);
    return out;
}

// The programme at the export's rate, layout and gain; the mix itself where that would be a copy of it.
std::unique_ptr<ExportPCM> preparedProgramme(const RunContext& c, std::unique_ptr<ExportPCM>& raw,
                                             const std::string& rawPath, AudioFileSupport::FrameRange frames,
                                             double gain, std::uint32_t layoutMode, int layoutChannels,
                                             bool encodedWhileMixing, std::vector<std::string>& intermediates) {
    const auto& settings = c.settings;
    if (gain == 0 && settings.sampleRate == 48000 && layoutMode == 0 && frames.lowerBound == 0) {
        // The prepared PCM would be a copy of the mix's first frames: the mix itself serves, checked as the
        // preparation would check it (the overlapped encoder has checked every sample it took).
        if (!encodedWhileMixing)
            raw->ensureFinite(frames.upperBound, c.cancel.handle());
        raw.reset();
        return std::make_unique<ExportPCM>(rawPath, 2, 48000, frames.upperBound);
    }
    const std::string preparedPath = c.workFile(".f32");
    intermediates.push_back(preparedPath);
    raw->prepare(preparedPath, frames, settings.sampleRate, layoutMode, linear(gain), c.cancel.handle());
    raw.reset();
    Base::FileIO::removeIgnoringErrors(rawPath);
    return std::make_unique<ExportPCM>(preparedPath, layoutChannels, settings.sampleRate);
}

// The gain in dB that keeps the prepared programme under its peak or true-peak ceiling (0 or below).
double ceilingCorrection(const RunContext& c, const ExportPCM& prepared) {
    if (c.settings.normalization == ExportNormalization::peak)
        return std::min(c.settings.peakDBFS - prepared.samplePeak(c.cancel.handle()), 0.0);
    if (c.settings.normalization == ExportNormalization::loudness)
        return std::min(c.settings.truePeakDBTP - prepared.peaks(c.cancel.handle()).truePeak, 0.0);
    return 0;
}

// A loudness target the file did not reach, with the figures that held it down: the reached level (the
// decoded file's where it was decoded again), the ceiling's share and the lossy encoder's, as the video
// export says it.
struct Shortfall {
    std::string headline; // "LUFS-Ziel nicht erreicht: −19,0 statt −16,0 LUFS"
    std::string note;     // the sheet's sentences
    std::string reason;   // the status line's short form
};

std::optional<Shortfall> shortfall(const AudioFileSupport::AudioExportSettings& settings,
                                   const Normalization& n, double correction,
                                   std::optional<double> decodedLUFS) {
    if (!n.loudness)
        return std::nullopt;
    const auto figure = [](double value, bool sign = false) {
        return Base::GermanNumber::fixed(value, 1, {.plus = sign});
    };
    const double allowed = n.gain + correction;
    const double prepared = n.integratedLUFS + allowed;
    const double reached = decodedLUFS && std::isfinite(*decodedLUFS) ? *decodedLUFS : prepared;
    if (!(reached < settings.loudnessLUFS - 0.05))
        return std::nullopt;
    Shortfall out;
    out.headline =
        "LUFS-Ziel nicht erreicht: " + figure(reached) + " statt " + figure(settings.loudnessLUFS) + " LUFS";
    out.note = out.headline + ".";
    std::vector<std::string> reasons;
    const std::string ceiling = "True-Peak-Obergrenze " + figure(settings.truePeakDBTP) + " dBTP";
    if (n.ceilingDecided) {
        out.note += " LUFS-Gain wird am True Peak begrenzt: Die Spitze des Mixes (" + figure(n.truePeakDBTP) +
                    " dBTP bei " + PodcastCore::clock(n.loudest) + ") ließ bis zur Obergrenze " +
                    figure(settings.truePeakDBTP) + " dBTP nur " + figure(allowed, true) + " dB zu.";
        reasons.push_back(ceiling);
    } else if (correction <= -0.05) {
        out.note += " Nach der Umrechnung lagen Spitzen über der Obergrenze " +
                    figure(settings.truePeakDBTP) + " dBTP: weitere " + figure(correction, true) + " dB.";
        reasons.push_back(ceiling);
    }
    const double encoded = reached - prepared;
    if (AudioFileSupport::lossy(settings.format) && encoded <= -0.05) {
        const std::string codec = settings.format == AudioExportFormat::mp3 ? "MP3" : "AAC";
        out.note += " Die " + codec + "-Kodierung senkt die Lautheit um weitere " + figure(-encoded) + " dB.";
        reasons.push_back(codec + "-Kodierung");
    }
    for (const std::string& reason : reasons)
        out.reason += (out.reason.empty() ? "" : ", ") + reason;
    return out;
}

// The encoded file decoded again and checked against what was asked for.
PodcastCore::DeliveryReport verifiedReport(const RunContext& c, const Session& mix, const std::string& encoded,
                                           std::int64_t outputFrames, int outputChannels,
                                           AudioFileSupport::FrameRange frames, const Base::Bytes& fingerprint) {
    const auto& settings = c.settings;
    const std::int64_t lower = frames.lowerBound, upper = frames.upperBound;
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
    expected.frames = outputFrames;
    expected.rate = settings.sampleRate;
    expected.channels = outputChannels;
    if (settings.normalization == ExportNormalization::loudness)
        expected.targetLUFS = settings.loudnessLUFS;
    expected.ceilingDBTP = settings.truePeakDBTP;
    expected.durationTolerance = AudioFileSupport::lossy(settings.format) ? settings.sampleRate / 20 : 0;
    expected.editEdges = std::move(edges);
    return NativeDeliveryVerifier::verify(encoded, expected, fingerprint, c.cancel,
                                          std::string(AudioFileSupport::title(settings.format)));
}

// The encoded files are synchronised, then moved into place; a failed move takes the moved ones back.
void deliver(const std::vector<std::pair<std::string, std::string>>& staging, const std::string& folder,
             bool single) {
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
}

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
    settings.validate();
    project.validate();
    if (settings.selectionOnly && (!range || range->lower == range->upper))
        throw PodcastError("Exportbereich fehlt.");
    const std::string folder = Base::FileIO::parentFolder(destination);
    checkDestination(destination, root);

    // Work folders of runs a crash ended go before this run and again after it, on every way out; the
    // ones other runs hold stay.
    struct Sweep {
        const std::string& folder;
        ~Sweep() { AudioFileSupport::ExportWorkFolder::removeLeftovers(folder); }
    } sweep{folder};
    AudioFileSupport::ExportWorkFolder::removeLeftovers(folder);
    const AudioFileSupport::ExportWorkFolder::Held work(folder);
    const RunContext c{project, root, settings, range, cancel, progress, work.path()};

    const std::vector<Target> targets = exportTargets(project, settings, selected);
    const Base::Bytes fingerprint = PodcastCore::AudioVerificationReference::capture(project);
    const std::vector<std::uint32_t> modes = channelModes(settings.channels);
    const bool mono = settings.channels == ExportChannels::mono;
    const int layoutChannels = mono ? 1 : 2;
    const std::uint32_t layoutMode = mono ? 1 : 0;
    const bool single = !settings.separateTracks && settings.channels != ExportChannels::split;
    const std::string base = fs::path(destination).stem().string();
    const auto format = settings.format;

    AudioExportOutcome outcome;
    std::vector<Shortfall> shortfalls;
    std::vector<std::pair<std::string, std::string>> staging;
    std::set<std::string> occupied;
    const auto n = static_cast<double>(targets.size());

    for (std::size_t index = 0; index < targets.size(); ++index) {
        const auto i = static_cast<double>(index);
        cancel.check();
        c.say(i / n, "Mischung " + std::to_string(index + 1) + " / " + std::to_string(targets.size()) +
                         " · Inserts und Latenzausgleich …");
        RenderedMix rendered;
        renderMix(c, targets[index], i, n, rendered);
        auto& encoding = rendered.encoding;
        std::vector<std::string> intermediates;
        if (!rendered.rawPath.empty())
            intermediates.push_back(rendered.rawPath);
        struct Cleanup {
            std::vector<std::string>& files;
            ~Cleanup() {
                for (const auto& file : files)
                    Base::FileIO::removeIgnoringErrors(file);
            }
        } cleanup{intermediates};

        std::unique_ptr<ExportPCM> raw;
        if (!rendered.rawPath.empty())
            raw = std::make_unique<ExportPCM>(rendered.rawPath, 2, 48000);
        const AudioFileSupport::FrameRange frames = exportFrames(c, raw ? raw->frames() : rendered.renderedFrames);
        const Normalization normalization =
            raw ? normalizationGain(c, *raw, rendered.rawPath, frames, layoutMode, layoutChannels,
                                    intermediates, i, n)
                : Normalization{};
        const double gain = normalization.gain;

        c.say((i + 0.6) / n, std::string(AudioFileSupport::title(format)) + " · " +
                                 std::to_string(settings.sampleRate) + " Hz · Codec wird geschrieben …");
        // Without a mix on disk the file is already written: there is nothing to prepare, correct or remap.
        const std::unique_ptr<ExportPCM> preparedPCM =
            raw ? preparedProgramme(c, raw, rendered.rawPath, frames, gain, layoutMode, layoutChannels,
                                    encoding.has_value(), intermediates)
                : nullptr;
        const double correction = preparedPCM ? ceilingCorrection(c, *preparedPCM) : 0;
        // What the file reached as decoded again. Split files each hold one side of the levelled programme:
        // the programme's figure moves by what the encoder took from the sides.
        std::optional<double> decodedLUFS;
        double encoderShare = 0;
        int measuredSides = 0;
        const bool sidesLossy = settings.channels == ExportChannels::split && verify &&
                                normalization.loudness && AudioFileSupport::lossy(format) &&
                                settings.sampleRate == 48000; // the meter reads 48 kHz

        for (const std::uint32_t mode : modes) {
            std::unique_ptr<ExportPCM> remapped;
            std::string remappedPath;
            if (settings.channels == ExportChannels::split || correction != 0) {
                remappedPath = c.workFile(".f32");
                intermediates.push_back(remappedPath);
                preparedPCM->remap(remappedPath, mode, linear(correction), cancel.handle());
                remapped = std::make_unique<ExportPCM>(remappedPath, mode == 0 ? 2 : 1, settings.sampleRate);
            }
            const ExportPCM* output = remapped ? remapped.get() : preparedPCM.get();
            const std::string encoded =
                encoding ? rendered.streamedPath
                         : c.workFile("." + std::string(AudioFileSupport::fileExtension(format)));
            // An MP3 whose segments failed to join is written from the kept mix by one encoder.
            const bool streamed = encoding && encoding->finish();
            if (!streamed && (format == AudioExportFormat::wav || format == AudioExportFormat::bwf ||
                              format == AudioExportFormat::mp3))
                output->write(encoded, settings,
                              static_cast<std::uint64_t>(atRate(frames.lowerBound, settings.sampleRate)),
                              cancel.handle());
            else if (!streamed)
                NativeAudioEncoder::write(*output, encoded, settings, cancel);

            std::string finalPath = destination;
            if (!single)
                finalPath = AudioFileSupport::AudioExportSettings::uniqueDestination(
                    PodcastCore::SessionPaths::join(
                        folder, outputName(base, rendered.trackName, static_cast<int>(mode), format)),
                    occupied);

            if (verify) {
                c.say((i + 0.85) / n, "Fertige Datei wird erneut decodiert und geprüft …");
                PodcastCore::DeliveryReport report = verifiedReport(
                    c, rendered.mix, encoded, output ? output->frames() : frames.upperBound - frames.lowerBound,
                    output ? output->channels() : 2, frames, fingerprint);
                report.filePath = finalPath;
                if (settings.channels != ExportChannels::split && report.measurement.valid) {
                    decodedLUFS = report.measurement.integratedLUFS;
                } else if (sidesLossy && report.measurement.valid && remapped) {
                    const PodcastCore::LoudnessMeasurement side =
                        AutopilotCore::FloatAudio::loudness(remappedPath, 1, cancel);
                    if (side.valid && std::isfinite(side.integratedLUFS)) {
                        encoderShare += report.measurement.integratedLUFS - side.integratedLUFS;
                        ++measuredSides;
                    }
                }
                outcome.reports.push_back(std::move(report));
            }
            staging.emplace_back(encoded, finalPath);
            remapped.reset();
            if (!remappedPath.empty())
                Base::FileIO::removeIgnoringErrors(remappedPath);
        }
        if (measuredSides > 0)
            decodedLUFS = normalization.integratedLUFS + gain + correction + encoderShare / measuredSides;
        if (auto missed = shortfall(settings, normalization, correction, decodedLUFS)) {
            if (targets.size() > 1)
                missed->note = rendered.trackName.value_or("Spur") + ": " + missed->note;
            shortfalls.push_back(std::move(*missed));
        }
    }
    if (!shortfalls.empty()) {
        for (const Shortfall& missed : shortfalls)
            outcome.loudnessNote += (outcome.loudnessNote.empty() ? "" : "\n") + missed.note;
        // The status line keeps one sentence: the first file's figures, or how many files fell short.
        const std::string& reason = shortfalls.front().reason;
        outcome.loudnessSummary =
            (targets.size() == 1 ? shortfalls.front().headline
                                 : "LUFS-Ziel in " + std::to_string(shortfalls.size()) + " von " +
                                       std::to_string(targets.size()) + " Spuren nicht erreicht") +
            (reason.empty() ? "" : " (" + reason + ")") + ".";
    }

    if (!outcome.reports.empty()) {
        Session withReports = project;
        for (const auto& report : outcome.reports)
            withReports.deliveryReports.push_back(report);
        (void)PodcastCore::ProjectFiles::sessionData(withReports);
    }
    cancel.check();

    deliver(staging, folder, single);
    for (const auto& [encoded, finalPath] : staging)
        outcome.files.push_back(finalPath);
    return outcome;
}

} // namespace KorvelPodcast::AudioExportJob
