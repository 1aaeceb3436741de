/*
 * Decodes a camera movie's sound track into a float file aligned with the picture and turns that
 * file into an audio asset. importSound makes its cheap refusals first, creates a locked work file
 * and hands the reader to writeStereo, which takes buffers in order, fills gaps with silence and
 * builds the waveform from the very samples it writes. The file gets its final name only once it
 * is complete and synchronised. Until the asset is stored, a guard removes the file under its
 * current name if a later step throws, and cancellation takes the same path.
 */
#include "KorvelPodcast/Media/NativeOriginalAudio.hpp"

#include "Base/UUID.hpp"
#include "KorvelPodcast/Engine/SessionRecordingFiles.hpp"
#include "KorvelPodcast/Media/NativePCMReadWindow.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sys/statvfs.h>

namespace KorvelPodcast::NativeOriginalAudio {

using AutopilotCore::PipelineCancellation;
using Platform::Media::MediaTime;
using Platform::Media::MediaTimeRange;
using PodcastCore::PodcastError;
namespace Paths = PodcastCore::SessionPaths;

namespace {

// Block size for written silence: a gap of 100,000 frames goes out as three blocks of 32,768 and
// one of 1,696, with a cancellation check before each.
constexpr std::int64_t silenceFrames = 32768;
constexpr double reportInterval = 0.08;
// Decoding reports stop below the fixed steps that follow, so progress never goes back.
constexpr double decodingCap = 0.97;

const char* const decodingText =
    "Kamera-Originalton dekodieren \xC2\xB7 Stereo-Waveform erstellen \xE2\x80\xA6";

// Deletes the path at scope exit unless disarmed, so every throw between creating a file and
// handing it over cleans up without a catch block.
struct RemoveOnExit {
    std::string path;
    bool armed = true;
    ~RemoveOnExit() {
        if (armed)
            Base::FileIO::removeIgnoringErrors(path);
    }
};

} // namespace

// Output is strictly sequential: `written` is both the count of frames in the file and the
// position of the next one. Samples reach the file through account alone, which keeps the file,
// the peaks and the progress in step. `source` must already be started.
std::vector<float> writeStereo(Platform::Media::SoundBufferSource& source, const MediaTime& origin,
                               std::int64_t expected, Base::FileIO::FileDescriptor& file,
                               const PipelineCancellation& cancel, const Progress& progress) {
    const CameraMovie::StopReading stop{source};
    // Rounded up so that there are at most 2048 peaks: 2,880,000 frames give 1407 frames per peak,
    // hence 2046 full bins and a partial one.
    const std::int64_t framesPerPeak = std::max<std::int64_t>(1, (expected + 2047) / 2048);
    std::vector<float> peaks;
    float peak = 0;
    std::int64_t binCount = 0;
    std::int64_t written = 0;
    auto lastReport = std::chrono::steady_clock::time_point::min();
    const std::vector<float> silence(static_cast<std::size_t>(silenceFrames) * 2, 0.0f);
    std::vector<float> kept;

    // Waveform, write, count and report for whole stereo frames; non-finite samples become 0 in place.
    const auto account = [&](float* samples, std::int64_t frames) {
        for (std::int64_t f = 0; f < frames; ++f) {
            float& left = samples[2 * f];
            float& right = samples[2 * f + 1];
            // Must precede the peak and the write: a NaN would upset the comparisons in std::max
            // and would land in the file.
            if (!std::isfinite(left))
                left = 0;
            if (!std::isfinite(right))
                right = 0;
            peak = std::max({peak, std::abs(left), std::abs(right)});
            if (++binCount == framesPerPeak) {
                peaks.push_back(peak);
                peak = 0;
                binCount = 0;
            }
        }
        file.writeAll(samples, static_cast<std::size_t>(frames) * 8);
        written += frames;
        const auto now = std::chrono::steady_clock::now();
        // The first report is tested by equality because subtracting time_point::min() from now
        // would overflow.
        if (lastReport == std::chrono::steady_clock::time_point::min() ||
            std::chrono::duration<double>(now - lastReport).count() > reportInterval) {
            lastReport = now;
            progress(std::min(static_cast<double>(written) / static_cast<double>(expected), decodingCap),
                     decodingText);
        }
    };
    std::vector<float> piece;
    const auto pad = [&](std::int64_t target) {
        // A target at or before `written` adds nothing, and one past the end stops at `expected`.
        target = std::clamp<std::int64_t>(target, 0, expected);
        while (written < target) {
            const std::int64_t n = std::min(target - written, silenceFrames);
            // A fresh copy each time, since account takes writable samples and may change them.
            piece.assign(silence.begin(), silence.begin() + n * 2);
            cancel.check();
            account(piece.data(), n);
        }
    };
    while (auto buffer = source.next()) {
        cancel.check();
        if (!buffer->valid)
            throw PodcastError("Ungültiger Originalton-Samplepuffer.");
        // Skipped before the format test, so an empty buffer need not carry valid format fields.
        if (buffer->frames == 0)
            continue;
        // The negated comparison also refuses a NaN rate. Two channels of 32 bits make the 8 bytes
        // per frame used in the offsets below.
        if (!buffer->hasData || !(std::abs(buffer->sampleRate - 48000.0) < 0.01) || buffer->channels != 2 ||
            buffer->bitsPerChannel != 32 || !buffer->isFloat)
            throw PodcastError("Originalton liefert kein 48-kHz-Stereo-Float32-PCM.");
        const auto window = NativePCMReadWindow::read(*buffer, 48000, origin, written, expected, 8);
        if (window.count < 1)
            continue;
        // Fills the gap between the last written frame and this buffer's first kept one: with
        // 48,000 written and a start of 48,480, 480 silent frames go in first.
        pad(window.outputStart);
        kept.resize(static_cast<std::size_t>(window.count) * 2);
        if (buffer->copyBytes(static_cast<std::size_t>(window.sourceOffset) * 8, kept.size() * 4,
                              reinterpret_cast<std::byte*>(kept.data())) != 0)
            throw PodcastError("Originalton-PCM konnte nicht gelesen werden.");
        cancel.check();
        account(kept.data(), window.count);
    }
    // The loop ends the same way at the end of the sound and on a failure; only the status tells
    // them apart. Without this test a broken decode would be padded with silence and pass as
    // complete.
    if (source.status() != Platform::Media::ReaderStatus::completed) {
        // A cancelled job reports the cancellation, not the reader's state.
        cancel.check();
        if (const auto error = source.error())
            throw *error;
        throw PodcastError("Originalton-Dekodierung unterbrochen.");
    }
    // Sound that ends before the picture is filled up, which gives the file exactly `expected`
    // frames.
    pad(expected);
    if (binCount > 0)
        peaks.push_back(peak);
    cancel.check();
    file.sync();
    return peaks;
}

// The order of steps matters: everything that can refuse without a file comes before createLocked,
// and everything after it runs under a guard.
std::optional<PodcastCore::AudioAsset> importSound(const PodcastCore::VideoAsset& video,
                                                   const std::string& root,
                                                   const PipelineCancellation& cancel,
                                                   const Progress& reporter) {
    // Calling an empty std::function throws, so a missing reporter becomes one that does nothing.
    const Progress progress = reporter ? reporter : Progress([](double, const std::string&) {});
    if (video.isStillImage())
        return std::nullopt;
    // An empty or absurd length is refused before any file exists (an empty float cache is unreadable).
    if (video.duration <= 0 || video.duration > 124'416'000'000)
        throw PodcastError("Ungültige Videodauer.");
    Platform::Media::MovieAsset movie = CameraMovie::open(root, video.filename, cancel);
    cancel.check();
    if (!movie.audioTrack())
        return std::nullopt;
    if (!movie.videoTrack())
        throw PodcastError("Bildspur fehlt beim Originalton-Import.");
    const std::int64_t expected = video.duration;
    // Time stamps are measured from the picture's start, not from zero. With the picture at 0.5 s
    // and the sound at 0.7 s, the first sound frame lands at output frame 9,600 and silence
    // precedes it.
    const MediaTime origin = movie.videoTrack()->timeRange.start;
    const auto range = MediaTimeRange{origin, MediaTime::frames(expected, 48000)}.intersection(
        movie.audioTrack()->timeRange);
    // Pure silence would pass for the camera's sound.
    if (!range)
        throw PodcastError("Im gewählten Bildbereich liegt kein Kamera-O-Ton.");

    // The float file and, in a session folder, its BWF copy of the same size must fit; a movie claiming
    // days of picture is refused here rather than by a full disk.
    struct statvfs space {};
    // One hour is 172,800,000 frames, so 1,382,400,000 bytes, and twice that in a session folder;
    // 64 MiB must remain on top. If statvfs itself fails, the import goes on without this check.
    if (::statvfs(root.c_str(), &space) == 0) {
        const long double needed =
            static_cast<long double>(expected) * 8 * (Paths::isFolderSession(root) ? 2 : 1);
        const long double free = static_cast<long double>(space.f_bavail) * space.f_frsize;
        if (needed + 64 * 1024 * 1024 > free)
            throw PodcastError("Nicht genug Speicherplatz für den Kamera-Originalton.");
    }
    const std::string media = Paths::media(root);
    std::error_code made;
    std::filesystem::create_directories(media, made);
    if (made)
        throw std::filesystem::filesystem_error("Medienordner konnte nicht angelegt werden", media, made);
    Base::UUID id;
    std::string work, sound;
    Base::FileIO::FileDescriptor file;
    // Locked while it is written, so that a sweep (here or in another studio) takes only a dead job's file.
    try {
        // Each call of the lambda sets id, sound and work together, so the three match whichever
        // name is finally taken.
        file = PodcastCore::WorkFiles::createLocked([&] {
            id = Base::UUID::random();
            sound = Paths::join(media, id.text() + ".f32");
            return work = Paths::join(media, "import-" + id.text() + ".f32");
        });
    } catch (const std::system_error&) {
        throw PodcastError("Originalton-Datei konnte nicht angelegt werden.");
    }
    RemoveOnExit workGuard{work};
    if (!movie.audioTrack()->decodable)
        throw PodcastError("Kamera-Originalton kann nicht als Stereo-PCM gelesen werden.");
    Platform::Media::MovieSoundReader reader(movie, 48000, 2, *range);
    if (!reader.start()) {
        if (const auto error = reader.error())
            throw *error;
        throw PodcastError("Originalton-Dekodierung konnte nicht starten.");
    }
    std::vector<float> waveform = writeStereo(reader, origin, expected, file, cancel, progress);
    file.close();
    // writeStereo has already synchronised the contents, so the final name never stands for a
    // half-written file. The guard then moves from the old name to the new one.
    Base::FileIO::renameNoReplace(work, sound);
    workGuard.armed = false;
    RemoveOnExit soundGuard{sound};
    Base::FileIO::syncFolder(media);
    progress(0.98, "Originalton vollständig dekodiert.");
    PodcastCore::AudioAsset asset;
    asset.id = id;
    asset.filename = id.text() + ".f32";
    asset.name = video.name + " \xC2\xB7 O-Ton";
    asset.frames = expected;
    asset.channels = 2;
    asset.waveform = std::move(waveform);
    progress(0.99, "Kamera-Originalton als BWF/WAV ablegen \xE2\x80\xA6");
    // soundGuard stays armed across this call: if storing fails or is cancelled, the finished
    // float file goes too, because no asset would refer to it.
    PodcastCore::AudioAsset stored = SessionMediaOriginals::cameraSound(std::move(asset), root, cancel);
    soundGuard.armed = false;
    progress(1.0, "Bildbezogener Originalton vollständig importiert.");
    return stored;
}

} // namespace KorvelPodcast::NativeOriginalAudio
