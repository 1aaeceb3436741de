/*
 * Gathers what the search for filler words needs: levels, voice features, protected words and clip
 * coverage of the microphone tracks. measure() fixes one block-aligned span, measures levels
 * there, then takes the selected, unlocked tracks one by one: render() writes a mono work file at
 * a third of the session rate, features() reads it back, and the recognizer, if available, hears
 * the same file. Word protection has one source for the whole result, so losing the recognizer
 * midway rewrites the tracks already done. The work files live in a private folder that is removed
 * on success, error and cancellation alike.
 */
#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"

#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "Base/FileIO.hpp"
#include "Base/Tasks.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Cleanup/FillerWords.hpp"
#include "PodcastCore/Cleanup/PauseShortening.hpp"
#include "PodcastCore/Cleanup/SilenceStripping.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastDSP/VoiceFrames.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace AutopilotCore {

using PodcastCore::FillerMeasurement;
using PodcastCore::PodcastError;
using PodcastCore::Session;
using PodcastCore::Track;

namespace {

// One analysis block, 10 ms at 48 kHz. Levels and voice features are both indexed by it.
constexpr std::int64_t blockFrames = 480;
// Audio mixed per pass, 30 s. It must stay divisible by 3, so that every pass yields a whole
// number of output samples and the passes join without a gap.
constexpr std::int64_t chunkFrames = 1440000;
// Extra input on both sides of a pass, so that the rate conversion sees real neighbours at the
// seams. These 48 frames become the 16 output samples that render() skips, so the two numbers must
// change together.
constexpr std::int64_t context = 48;
// Blocks analysed per DSP call, one minute of audio, after which cancellation is checked and
// progress reported.
constexpr int featureBatch = 6000;

// Removes the work folder on every way out of the measurement; errors are ignored.
struct WorkFolder {
    // Stays empty until the folder has really been created, so the destructor cannot remove a
    // folder that this run did not make.
    std::filesystem::path path;
    ~WorkFolder() {
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

// Closes the work file on every way out of a render; errors of the closing are ignored.
struct FileHandle {
    int fd = -1;
    ~FileHandle() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A write may accept only part of the data or be interrupted by a signal, so the loop goes on from
// where the last call stopped until all bytes are out.
void writeAll(int fd, const float* data, size_t count) {
    const char* p = reinterpret_cast<const char*>(data);
    size_t left = count * sizeof(float);
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Base::FileIO::SystemError(errno, "write");
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Checks for a cancellation first, so that a DSP call stopped on request does not show up as a
// failed analysis.
void failEngine(const PipelineCancellation& cancel, const char* message) {
    if (cancel.isCancelled())
        throw Base::CancellationError();
    throw PodcastError(message);
}

} // namespace

// Extra audio measured before and after the requested range: 3 seconds, 144000 frames.
std::int64_t FillerAnalyzer::margin() {
    static const std::int64_t value = PodcastCore::frames(3);
    return value;
}

// Mixes the track's clips pass by pass, converts each pass to a third of the rate and appends it
// to a new file. Returns the number of samples written, which features() and the recognizer rely
// on. The file is closed on return, before anyone reads it.
std::int64_t FillerAnalyzer::render(const Track& track, std::int64_t origin, std::int64_t end,
                                    TrackLevelMeter::Sources& sources, const std::filesystem::path& to,
                                    const PipelineCancellation& cancel,
                                    const std::function<void(double)>& progress) {
    if (end - origin < 3)
        throw PodcastError("Der Bereich für „Füllwörter entfernen“ ist zu kurz.");
    // Up to two frames at the end are dropped, so that the span is a multiple of 3: 1000 frames
    // give 333 samples and last lies 999 frames after origin.
    const std::int64_t samples = (end - origin) / 3;
    const std::int64_t last = origin + 3 * samples;
    FileHandle file;
    // Speech audio in a shared directory: only its owner may read it, and nothing is written through
    // a name someone else placed there.
    file.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.fd < 0)
        throw PodcastError("Die Füllwort-Analyse kann keine Arbeitsdatei anlegen.");

    std::vector<float> mix;
    std::vector<float> decimated;
    for (std::int64_t c = origin; c < last; c += chunkFrames) {
        cancel.check();
        const std::int64_t d = std::min(c + chunkFrames, last);
        // May be negative for the first pass. The part before the timeline's start simply stays
        // silent in the mix.
        const std::int64_t lo = c - context;
        const std::int64_t hi = d + context;
        mix.assign(static_cast<size_t>(hi - lo), 0.0F);
        for (const auto& clip : track.clips) {
            if (clip.start >= hi || clip.end() <= lo)
                continue;
            const FloatAudio& audio = sources.audio(clip.assetID);
            const std::int64_t a = std::max(lo, clip.start);
            const std::int64_t b = std::min(hi, clip.end());
            // Timeline positions become positions in the media file: the clip's offset plus the
            // distance from the clip's start.
            const std::int64_t firstSource = clip.offset + (a - clip.start);
            const std::int64_t endSource = clip.offset + (b - clip.start);
            // A clip reaching past its media gives nothing where the media is missing.
            if (firstSource < 0 || audio.frames() < endSource)
                continue;
            // Only the clip's own gain is applied; the track's volume plays no part in this mix. A
            // gain of -6 dB multiplies by about 0.5.
            const auto gain = static_cast<float>(std::pow(10.0, clip.gainDB / 20.0));
            const float* s = audio.samples();
            float* out = mix.data() + (a - lo);
            const std::int64_t n = b - a;
            if (audio.channels() == 1) {
                const float* in = s + firstSource;
                // Samples are added, so overlapping clips of the track sum up. Infinite or NaN
                // input is left out, because a single such value would spoil the converted audio
                // around it.
                for (std::int64_t i = 0; i < n; ++i)
                    if (std::isfinite(in[i]))
                        out[i] += in[i] * gain;
            } else {
                const float* in = s + 2 * firstSource;
                for (std::int64_t i = 0; i < n; ++i) {
                    // Stereo becomes the mean of both channels. If one channel is not finite, the
                    // mean is not either, and the frame contributes nothing.
                    const float v = (in[2 * i] + in[2 * i + 1]) * 0.5F;
                    if (std::isfinite(v))
                        out[i] += v * gain;
                }
            }
        }
        const std::uint64_t outputs = mix.size() / 3;
        decimated.assign(static_cast<size_t>(outputs), 0.0F);
        if (ZBDecimateToSpeechRate(mix.data(), mix.size(), decimated.data(), outputs, cancel.handle()) == 0)
            failEngine(cancel, "Die Füllwort-Analyse konnte das Audio nicht umrechnen.");
        // Drops the 16 context samples at each end. A full pass mixes 1440096 frames, converts
        // them to 480032 samples and writes the middle 480000.
        writeAll(file.fd, decimated.data() + 16, static_cast<size_t>((d - c) / 3));
        if (progress)
            progress(static_cast<double>(d - origin) / static_cast<double>(3 * samples));
    }
    return samples;
}

// Returns three parallel lists with one value per block. The caller passes the number of level
// blocks, so an index means the same moment in the levels and in the voice features.
FillerMeasurement::Voice FillerAnalyzer::features(const std::filesystem::path& file, std::int64_t samples,
                                                  int blocks, const PipelineCancellation& cancel,
                                                  const std::function<void(double)>& progress) {
    const FloatAudio audio(file, 1);
    // A length that differs from what render() reported would shift or cut off the blocks, so the
    // measurement stops here.
    if (audio.frames() != samples)
        throw PodcastError("Die Arbeitsdatei der Füllwort-Analyse hat eine unerwartete Länge.");
    FillerMeasurement::Voice voice;
    if (blocks <= 0)
        return voice;
    std::vector<ZBVoiceFrame> records(static_cast<size_t>(blocks), ZBVoiceFrame{});
    for (int first = 0; first < blocks; first += featureBatch) {
        cancel.check();
        // The last batch is shorter: 13000 blocks run as 6000, 6000 and 1000.
        const int count = std::min(featureBatch, blocks - first);
        if (ZBAnalyzeVoiceFrames(audio.samples(), samples, static_cast<std::uint64_t>(first),
                                 static_cast<std::uint64_t>(count), records.data() + first,
                                 cancel.handle()) == 0)
            failEngine(cancel, "Die Füllwort-Analyse konnte Tonhöhe und Klang nicht messen.");
        if (progress)
            progress(static_cast<double>(first + count) / static_cast<double>(blocks));
    }
    voice.f0.reserve(records.size());
    voice.aperiodicity.reserve(records.size());
    voice.flux.reserve(records.size());
    for (const auto& r : records) {
        voice.f0.push_back(r.f0);
        voice.aperiodicity.push_back(r.aperiodicity);
        voice.flux.push_back(r.flux);
    }
    return voice;
}

FillerMeasurement FillerAnalyzer::measure(const Session& session, const PodcastCore::FillerSettings& settings,
                                          const std::filesystem::path& root, const std::string& locale,
                                          FillerWordRecognizing* recognizer,
                                          const PipelineCancellation& cancel,
                                          const std::function<void(double)>& progress) {
    auto report = [&](double fraction) {
        if (progress)
            progress(fraction);
    };
    cancel.check();
    const std::vector<Track> microphones = PodcastCore::PauseShortening::microphoneTracks(session);
    // Without a list of track ids, all microphone tracks are selected. Ids in the list that match
    // no microphone track have no effect.
    std::vector<bool> selected(microphones.size(), !settings.trackIDs);
    if (settings.trackIDs)
        for (size_t i = 0; i < microphones.size(); ++i)
            selected[i] = std::find(settings.trackIDs->begin(), settings.trackIDs->end(),
                                    microphones[i].id) != settings.trackIDs->end();
    if (std::find(selected.begin(), selected.end(), true) == selected.end())
        throw PodcastError(
            "Keine hörbare Mikrofonspur mit Clips. Füllwörter werden auf den Mikrofonspuren gesucht.");
    const std::int64_t duration = session.duration();
    if (duration > PodcastCore::frames(21600))
        throw PodcastError("Füllwörter entfernen unterstützt bis zu sechs Stunden pro Projekt.");

    FillerMeasurement result;
    // Selected tracks in a locked edit group are reported in the result instead of analysed. The
    // index runs parallel to microphones here and in levels further down.
    std::vector<bool> analysed(microphones.size(), false);
    for (size_t i = 0; i < microphones.size(); ++i) {
        if (!selected[i])
            continue;
        if (auto group = PodcastCore::SilenceStripping::lockedGroup(microphones[i].id, session))
            result.locked.push_back({microphones[i].id, microphones[i].name, group->name});
        else
            analysed[i] = true;
    }

    const std::int64_t requestedStart = settings.range ? settings.range->lower : 0;
    const std::int64_t requestedEnd =
        settings.range ? settings.range->upper : std::max<std::int64_t>(duration, 0);
    // Rounded down to a block boundary after the margin is taken off, and not below 0. A range
    // starting at 200100 gives 56100 after the margin and 55680 as origin, which is block 116.
    const std::int64_t origin =
        std::max<std::int64_t>(requestedStart - margin(), 0) / blockFrames * blockFrames;
    // The end is limited by the session but not rounded, so the last block may be incomplete.
    const std::int64_t end = std::min(requestedEnd + margin(), duration);
    if (origin >= end)
        throw PodcastError("Der Bereich für „Füllwörter entfernen“ ist leer.");
    result.origin = origin;
    result.end = end;
    result.blockFrames = blockFrames;
    result.range =
        settings.range ? *settings.range : PodcastCore::EditRange::bounds(requestedStart, requestedEnd);

    TrackLevelMeter::Sources sources(session, root);
    // Levels are measured for all microphone tracks, including the unselected and locked ones, and
    // take the first tenth of the progress.
    const auto levels = TrackLevelMeter::measure(microphones, origin, end, blockFrames, sources, cancel,
                                                 "Die Füllwort-Analyse konnte das Audio nicht messen.",
                                                 [&](double f) { report(f * 0.1); }, true);
    cancel.check();

    using Words = FillerMeasurement::Words;
    std::optional<std::string> fallback;
    // A text in fallback means that there is no recognizer to use and says why; an empty optional
    // means that it is ready.
    if (recognizer != nullptr)
        fallback = recognizer->unavailable(locale);
    else
        fallback = "Ohne Wortschutz: Keine Spracherkennung angeschlossen.";
    // The transcript serves as protection as soon as one analysed track has tokens. The reason is
    // passed on only when there is no transcript to fall back on.
    const auto withoutRecognizer = [&](const std::string& reason) {
        for (size_t i = 0; i < microphones.size(); ++i)
            if (analysed[i] && !PodcastCore::TranscriptEdits::tokens(session, microphones[i].id).empty())
                return Words::transcript();
        return Words::none(reason);
    };
    // Adds the protected core of each transcript word that touches the measured span. Filler words
    // are left out, since protecting them would keep them from being found. Token positions are
    // frames and are converted to seconds for core().
    const auto transcriptWords = [&](const Track& track, std::vector<PodcastCore::EditRange>& into) {
        for (const auto& token : PodcastCore::TranscriptEdits::tokens(session, track.id))
            if (token.end > origin && token.start < end &&
                !PodcastCore::FillerDetection::isFillerWord(token.text, locale))
                if (auto core = PodcastCore::FillerDetection::core(static_cast<double>(token.start) / 48000.0,
                                                                   static_cast<double>(token.end) / 48000.0,
                                                                   token.text))
                    into.push_back(*core);
    };
    result.words = fallback ? withoutRecognizer(*fallback) : Words::recognized();

    WorkFolder folder;
    {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::filesystem::create_directories(base);
        const std::filesystem::path path = base / ("korvel-fillers-" + Base::UUID::random().text());
        // mkdir fails if the name already exists, so the folder is new and open to its owner only.
        // Its path is handed to the guard only after that.
        if (::mkdir(path.c_str(), 0700) != 0)
            throw std::filesystem::filesystem_error("mkdir", path,
                                                    std::error_code(errno, std::generic_category()));
        folder.path = path;
    }

    bool recognized = result.words.kind == Words::Kind::recognized;
    // Share of a track's progress given to rendering. With recognition the steps end at 0.1, 0.3
    // and 1.0 of the track's span, without it at 0.3 and 1.0.
    const double share = recognized ? 0.1 : 0.3;
    const double n = static_cast<double>(
        std::max<size_t>(static_cast<size_t>(std::count(analysed.begin(), analysed.end(), true)), 1));
    int k = 0;
    for (size_t i = 0; i < microphones.size(); ++i) {
        cancel.check();
        const Track& track = microphones[i];
        FillerMeasurement::Track entry{track.id, track.name, levels[i], std::nullopt, {}, {}};
        if (analysed[i]) {
            // Each analysed track gets an equal part of the remaining 0.9. With two tracks and
            // recognition, the second starts at 0.55, has rendered at 0.595, has its features at
            // 0.685 and ends at 1.0.
            const double base = 0.1 + 0.9 * k / n;
            const double span = 0.9 / n;
            const std::filesystem::path file = folder.path / (track.id.text() + ".f32");
            const std::int64_t samples = render(track, origin, end, sources, file, cancel,
                                                [&](double r) { report(base + span * share * r); });
            entry.voice = features(file, samples, static_cast<int>(levels[i].size()), cancel, [&](double q) {
                report(base + span * (share + (recognized ? 0.2 : 0.7) * q));
            });
            if (recognized) {
                // The recognizer counts seconds from the start of the work file, which begins at
                // origin. Adding this offset turns its times into session times.
                const double offset = static_cast<double>(origin) / 48000.0;
                try {
                    const auto heard = recognizer->words(file, samples, locale, cancel, [&](double p) {
                        // NaN and negative fractions count as 0.
                        const double clamped = p > 0 ? std::min(p, 1.0) : 0.0;
                        report(base + span * (0.3 + 0.7 * clamped));
                    });
                    for (const auto& word : heard) {
                        const double from = offset + word.start;
                        const double to = offset + word.end;
                        // Words with unusable times are skipped, because they can neither protect
                        // a range nor mark one.
                        if (!std::isfinite(from) || !std::isfinite(to) || !(to > from) || !(to >= 0))
                            continue;
                        // Only the recognizer's own spelling makes a heard word a filler: its confidence
                        // says little (pocketsphinx is unsure of most words it gets right).
                        if (PodcastCore::FillerDetection::isFillerWord(word.text, locale))
                            entry.doubts.push_back(
                                {PodcastCore::EditRange(PodcastCore::frames(from), PodcastCore::frames(to)),
                                 std::nullopt});
                        else if (auto core = PodcastCore::FillerDetection::core(from, to, word.text)) {
                            entry.words.push_back(*core);
                            // An estimated end is less certain than a heard one, so the stretch
                            // after the core is kept separately as a tail.
                            if (word.endEstimated)
                                if (auto tail = PodcastCore::FillerDetection::tail(from, *core, word.text))
                                    entry.tails.push_back(*tail);
                        }
                    }
                } catch (const FillerRecognizerUnavailable& lost) {
                    // Nothing was heard: no track may claim the recognizer's protection, earlier ones
                    // included.
                    recognized = false;
                    result.words = withoutRecognizer(lost.what());
                    // Earlier entries are emptied and, where the transcript takes over, filled
                    // again from it. A set voice marks the tracks that were analysed; the others
                    // had no words and stay without.
                    for (auto& earlier : result.tracks) {
                        earlier.words.clear();
                        earlier.doubts.clear();
                        earlier.tails.clear();
                        if (result.words.kind == Words::Kind::transcript && earlier.voice)
                            for (const auto& t : microphones)
                                if (t.id == earlier.id)
                                    transcriptWords(t, earlier.words);
                    }
                }
            }
            // Covers a run that had no recognizer from the start as well as the track on which it
            // was lost. In the latter case the lists are still empty, since the recognizer failed
            // before delivering words.
            if (!recognized && result.words.kind == Words::Kind::transcript)
                transcriptWords(track, entry.words);
            // Removed right away rather than with the folder, so that only one track's audio takes
            // up disk space at a time. Six hours at 16 kHz are about 1.4 GB.
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
            ++k;
        }
        // Filled in for every microphone track, so an entry without voice and words still tells
        // where the track has clips.
        entry.coverage = PodcastCore::SilenceStripping::coverage(track, origin, end);
        result.tracks.push_back(std::move(entry));
    }
    cancel.check();

    for (const auto& group : session.editGroups) {
        if (!group.locked)
            continue;
        // Latest end of any clip on the group's audio and video tracks; a locked group without
        // clips is reported with 0.
        std::int64_t groupEnd = 0;
        for (const auto& track : session.tracks.items())
            if (std::find(group.audioTracks.begin(), group.audioTracks.end(), track.id) !=
                group.audioTracks.end())
                for (const auto& clip : track.clips)
                    groupEnd = std::max(groupEnd, clip.start + clip.length);
        for (const auto& clip : session.video.clips)
            if (std::find(group.videoTracks.begin(), group.videoTracks.end(), clip.trackID) !=
                group.videoTracks.end())
                groupEnd = std::max(groupEnd, clip.start + clip.length);
        result.lockedGroups.push_back({group.name, groupEnd});
    }
    report(1.0);
    // The frame rate is set only if there are video clips, so its absence tells that no picture
    // has to be considered.
    if (!session.video.clips.empty())
        result.video = session.video.frameRate;
    return result;
}

} // namespace AutopilotCore
