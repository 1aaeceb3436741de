/*
 * Checks a raw float work file once at construction, then serves its frames by offset from one
 * descriptor, either to the local scans or to the engine's block-wise export functions. The engine
 * fetches blocks through a callback that can only answer 1 or 0, so a failed read also leaves a
 * flag on the object. The wrappers look at that flag before they translate the engine's status,
 * and a cancelled job is reported as cancelled in preference to either. The MP3 stream class
 * shares only the status translation: it holds its own engine handle and is used as construct,
 * append, finish.
 */
#include "AudioFileSupport/ExportPCM.hpp"

#include "AudioCodec/ExportAudio.h"
#include "AudioCodec/LameShim.hpp"
#include "Base/FileIO.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastDSP/Loudness.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace AudioFileSupport {

namespace {

using PodcastCore::PodcastError;

// A constructor that throws never reaches ~ExportPCM, so this owner closes the file on every
// failing check until fd_ takes it over.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// -1 stands for no frame limit, so the file's full size counts. 0 would be a real limit and end as
// an empty file.
ExportPCM::ExportPCM(const std::string& path, int channels, int sampleRate)
    : ExportPCM(path, channels, sampleRate, -1) {}

ExportPCM::ExportPCM(const std::string& path, int channels, int sampleRate, std::int64_t wholeFrames)
    : path_(path), channels_(channels), sampleRate_(sampleRate) {
    if ((channels != 1 && channels != 2) || sampleRate < 1)
        throw PodcastError("Ungültiges Export-PCM.");
    // Non-blocking, so that a FIFO at the path cannot hang the open; only a regular file is read.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0)
        Base::FileIO::throwErrno(errno, "Öffnen fehlgeschlagen:", path);
    struct stat st;
    if (::fstat(file.fd, &st) != 0)
        Base::FileIO::throwErrno(errno, "Lesen fehlgeschlagen:", path);
    const std::int64_t frameBytes = 4 * static_cast<std::int64_t>(channels);
    std::int64_t size = st.st_size;
    if (wholeFrames >= 0) {
        // Dividing the size keeps a huge wholeFrames from overflowing the product below. A stereo
        // file of 8003 bytes holds 8003 / 8 = 1000 whole frames: a limit of 1000 passes and trims
        // the size to 8000, 1001 is refused.
        if (wholeFrames > size / frameBytes)
            throw PodcastError("Export-PCM ist leer oder beschädigt.");
        size = wholeFrames * frameBytes;
    }
    // Runs after the trimming, so the 8003 bytes above fail here only when no limit was given.
    if (!S_ISREG(st.st_mode) || size <= 0 || size % frameBytes != 0)
        throw PodcastError("Export-PCM ist leer oder beschädigt.");
    bytes_ = static_cast<std::size_t>(size);
    // Leaves -1 behind, so the local owner closes nothing once the object holds the descriptor.
    fd_ = std::exchange(file.fd, -1);
}

// storage_ stays null unless samples() mapped the file. Pointers handed out by samples() end with
// this object.
ExportPCM::~ExportPCM() {
    if (storage_ != nullptr)
        ::munmap(const_cast<void*>(storage_), bytes_);
    if (fd_ >= 0)
        ::close(fd_);
}

// A failed mapping throws out of call_once, which leaves the flag unset, so a later call tries
// again.
const float* ExportPCM::samples() const {
    std::call_once(mapped_, [this] {
        void* mapping = ::mmap(nullptr, bytes_, PROT_READ, MAP_SHARED, fd_, 0);
        if (mapping == MAP_FAILED)
            Base::FileIO::throwErrno(errno, "Abbilden fehlgeschlagen:", path_);
        storage_ = mapping;
    });
    return static_cast<const float*>(storage_);
}

bool ExportPCM::readFrames(std::uint64_t first, std::uint64_t count, float* into) const {
    const auto frameBytes = 4 * static_cast<std::uint64_t>(channels_);
    const auto total = static_cast<std::uint64_t>(frames());
    // The subtraction runs only when first <= total and so cannot wrap, whereas first + count
    // could. With 1000 stereo frames, first 990 and count 10 read 80 bytes at offset 7920; count
    // 11 is refused.
    return first <= total && count <= total - first &&
           Base::FileIO::readAt(fd_, into, count * frameBytes, static_cast<std::int64_t>(first * frameBytes));
}

void ExportPCM::read(std::int64_t first, std::int64_t count, float* into) const {
    // The file was checked to hold every frame: one that no longer does was cut short under the export.
    if (first < 0 || count < 0 ||
        !readFrames(static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(count), into))
        throw PodcastError("Export-PCM ist leer oder beschädigt.");
}

std::int32_t ExportPCM::frameReader(void* self, std::uint64_t first, std::uint64_t frames, float* into) {
    const auto* pcm = static_cast<const ExportPCM*>(self);
    if (pcm->readFrames(first, frames, into))
        return 1;
    // The engine learns only that the read failed; the flag keeps the cause for throwIfUnread().
    // It is atomic and mutable because this runs on a const object and on whichever thread the
    // engine reads from.
    pcm->unread_ = true;
    return 0;
}

void ExportPCM::throwIfUnread(const ZBCancellation* cancel) const {
    // The exchange clears the flag even for a cancelled job, so an old failure cannot be blamed on
    // the next export from this object.
    if (unread_.exchange(false) && !ZBCancellationIsCancelled(cancel))
        throw PodcastError("Export-PCM ist leer oder beschädigt.");
}

void ExportPCM::checkRead(std::int32_t status, const ZBCancellation* cancel) const {
    // Must come first: check() would turn a file cut short into the general message with a status
    // number.
    throwIfUnread(cancel);
    check(status, cancel);
}

void ExportPCM::check(std::int32_t status, const ZBCancellation* cancel) {
    // Tested before cancellation, so a job that completed counts as done even if the cancel
    // arrived just afterwards.
    if (status == ZBAudioExportDone)
        return;
    // A stopped job is a cancellation, whatever code the engine returned on its way out.
    if (ZBCancellationIsCancelled(cancel))
        throw Base::CancellationError();
    if (status == ZBAudioExportBadSample)
        throw PodcastError("Export enthält Übersteuerungen oder ungültige Samples. Pegel reduzieren oder "
                           "Normalisierung aktivieren.");
    throw PodcastError("Audioexport fehlgeschlagen (" + std::to_string(status) +
                       "). Ziel, Format und freien Speicher prüfen.");
}

void ExportPCM::prepare(const std::string& to, FrameRange range, int rate, std::uint32_t mode, double gain,
                        const ZBCancellation* cancel) const {
    // The upper bound is exclusive and may equal frames(): [48000, 96000) is the second second of
    // the file.
    if (sampleRate_ != 48000 || range.lowerBound < 0 || rate < 8000 || rate > 192000 ||
        range.lowerBound >= range.upperBound || range.upperBound > frames())
        throw PodcastError("Ungültiger Exportbereich oder Samplerate.");
    checkRead(ZBPrepareAudioFromReader(const_cast<ExportPCM*>(this), frameReader,
                                       static_cast<std::uint64_t>(frames()),
                                       static_cast<std::uint32_t>(channels_),
                                       static_cast<std::uint64_t>(range.lowerBound),
                                       static_cast<std::uint64_t>(range.upperBound),
                                       static_cast<std::uint32_t>(rate), gain, mode, to.c_str(), cancel),
              cancel);
}

// Callers pass a frame count that is not negative, since it sizes the buffer. The one buffer is
// refilled for each piece, so `body` must not keep its pointer; the count it receives is samples,
// not frames. 600,000 frames arrive as 262,144, 262,144 and 75,712, and 0 frames never call it.
void ExportPCM::eachPiece(std::int64_t frames, const ZBCancellation* cancel,
                          const std::function<void(const float*, std::size_t)>& body) const {
    constexpr std::int64_t piece = std::int64_t{1} << 18;
    std::vector<float> x(static_cast<std::size_t>(std::min(piece, frames) * channels_));
    for (std::int64_t start = 0; start < frames; start += piece) {
        if (ZBCancellationIsCancelled(cancel))
            throw Base::CancellationError();
        const std::int64_t n = std::min(frames - start, piece);
        read(start, n, x.data());
        body(x.data(), static_cast<std::size_t>(n * channels_));
    }
}

void ExportPCM::ensureFinite(std::int64_t frames, const ZBCancellation* cancel) const {
    if (frames < 0 || frames > this->frames())
        throw PodcastError("Ungültiger Exportbereich oder Samplerate.");
    eachPiece(frames, cancel, [&](const float* x, std::size_t count) {
        // Branch-free, so that the loop vectorises; a float is finite when its exponent is not all ones.
        std::uint32_t bad = 0;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, x + i, 4);
            // Infinity (0x7F800000) and a NaN such as 0x7FC00000 both leave 0x7F800000 under the
            // mask; 1.0 (0x3F800000) does not.
            bad |= static_cast<std::uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
        }
        // Raised through check(), so a job cancelled during the piece still ends as a
        // cancellation.
        if (bad != 0)
            check(ZBAudioExportBadSample, cancel);
    });
}

void ExportPCM::remap(const std::string& to, std::uint32_t mode, double gain,
                      const ZBCancellation* cancel) const {
    // The constructor refuses empty files, so 0 to `all` is a valid range without the tests
    // prepare() makes.
    const auto all = static_cast<std::uint64_t>(frames());
    checkRead(ZBPrepareAudioFromReader(const_cast<ExportPCM*>(this), frameReader, all,
                                       static_cast<std::uint32_t>(channels_), 0, all, 48000, gain, mode,
                                       to.c_str(), cancel),
              cancel);
}

double ExportPCM::samplePeak(const ZBCancellation* cancel) const {
    float peak = 0;
    bool invalid = false;
    eachPiece(frames(), cancel, [&](const float* x, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            invalid |= !std::isfinite(x[i]);
            // Non-finite samples are kept out of the maximum and only noted; the error follows
            // after the last piece.
            peak = std::isfinite(x[i]) ? std::max(peak, std::fabs(x[i])) : peak;
        }
    });
    if (invalid)
        throw PodcastError("Export enthält ungültige Samples.");
    // A peak of 0.5 gives about -6.02. Silence would make the logarithm infinite, so it is taken
    // as 1e-15, which is -300, and then raised to -150.
    return std::max(20.0 * std::log10(std::max(double(peak), 1e-15)), -150.0);
}

ExportPeaks ExportPCM::peaks(const ZBCancellation* cancel) const {
    ZBLoudnessResult result{};
    if (!ZBAnalyzeLoudnessFromReader(const_cast<ExportPCM*>(this), frameReader,
                                     static_cast<std::uint64_t>(frames()),
                                     static_cast<std::uint32_t>(channels_), &result, cancel)) {
        // From the most specific cause to the least: file cut short, cancellation, then the
        // general failure.
        throwIfUnread(cancel);
        if (ZBCancellationIsCancelled(cancel))
            throw Base::CancellationError();
        throw PodcastError("Export-Peakmessung fehlgeschlagen.");
    }
    // The analysis can succeed and still have counted invalid samples, so its peaks are not
    // returned unchecked.
    if (result.invalidSamples > 0)
        throw PodcastError("Export enthält ungültige Samples.");
    return {result.samplePeakDBFS, result.truePeakDBTP};
}

namespace {

// An MP3 that failed because LAME could not be opened names that cause, not the target or the space.
void checkMP3(std::int32_t status, const ZBCancellation* cancel) {
    if (status != ZBAudioExportDone && !ZBCancellationIsCancelled(cancel) &&
        AudioCodec::LameLibrary::failedToLoad())
        throw PodcastError(std::string("Audioexport fehlgeschlagen: ") +
                           AudioCodec::LameLibrary::unavailableText + ".");
    ExportPCM::check(status, cancel);
}

} // namespace

void ExportPCM::write(const std::string& to, const AudioExportSettings& settings, std::uint64_t timeReference,
                      const ZBCancellation* cancel) const {
    settings.validate();
    // Nothing is resampled here: a 44,100 Hz file with settings for 48,000 is refused and has to
    // go through prepare() first.
    if (settings.sampleRate != sampleRate_ ||
        (settings.format != AudioExportFormat::wav && settings.format != AudioExportFormat::bwf &&
         settings.format != AudioExportFormat::mp3))
        throw PodcastError("Codec oder PCM-Format stimmt nicht überein.");
    const auto frameCount = static_cast<std::uint64_t>(frames());
    const auto channelCount = static_cast<std::uint32_t>(channels_);
    const auto rate = static_cast<std::uint32_t>(sampleRate_);
    void* self = const_cast<ExportPCM*>(this);
    if (settings.format == AudioExportFormat::mp3) {
        const std::int32_t status = ZBWriteMP3FromReader(
            self, frameReader, frameCount, channelCount, rate, settings.bitrate,
            settings.vbr ? settings.vbrQuality : -1, settings.encoderQuality, settings.title.c_str(),
            settings.artist.c_str(), settings.album.c_str(), settings.comment.c_str(), to.c_str(), cancel);
        // The order of checkRead(), spelled out because MP3 needs checkMP3() as its second step.
        throwIfUnread(cancel);
        checkMP3(status, cancel);
        return;
    }
    checkRead(ZBWriteAudioWAVFromReader(self, frameReader, frameCount, channelCount, rate,
                                        static_cast<std::uint32_t>(settings.bits), settings.dither ? 1 : 0,
                                        settings.format == AudioExportFormat::bwf ? 1 : 0, timeReference,
                                        settings.title.c_str(), settings.artist.c_str(),
                                        settings.comment.c_str(), to.c_str(), cancel),
              cancel);
}

// The cancellation object is borrowed and must outlive the stream.
ExportMP3Stream::ExportMP3Stream(const std::string& to, const AudioExportSettings& settings, int channels,
                                 const ZBCancellation* cancel)
    : cancel_(cancel) {
    settings.validate();
    if (settings.format != AudioExportFormat::mp3 || (channels != 1 && channels != 2))
        throw PodcastError("Codec oder PCM-Format stimmt nicht überein.");
    if (ZBCancellationIsCancelled(cancel))
        throw Base::CancellationError();
    checkMP3(ZBMP3StreamOpen(&stream_, static_cast<std::uint32_t>(channels),
                             static_cast<std::uint32_t>(settings.sampleRate), settings.bitrate,
                             settings.vbr ? settings.vbrQuality : -1, settings.encoderQuality,
                             settings.title.c_str(), settings.artist.c_str(), settings.album.c_str(),
                             settings.comment.c_str(), to.c_str()),
             cancel);
}

ExportMP3Stream::~ExportMP3Stream() {
    ZBMP3StreamClose(stream_);
}

// `frames` counts frames, not floats, and must not be negative because it is cast to unsigned.
void ExportMP3Stream::append(const float* samples, std::int64_t frames) {
    if (ZBCancellationIsCancelled(cancel_))
        throw Base::CancellationError();
    checkMP3(ZBMP3StreamAppend(stream_, samples, static_cast<std::uint64_t>(frames)), cancel_);
}

// Unlike append(), this does not stop for a cancellation up front; it matters only if the engine
// reports a failure.
void ExportMP3Stream::finish() {
    checkMP3(ZBMP3StreamFinish(stream_), cancel_);
}

// Ask before the stream is destroyed, as the answer comes from its handle.
bool ExportMP3Stream::segmentsFailed() const {
    return ZBMP3StreamSegmentsFailed(stream_) != 0;
}

} // namespace AudioFileSupport
