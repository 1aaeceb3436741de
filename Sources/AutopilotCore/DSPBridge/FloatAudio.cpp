/*
 * Gives the autopilot 32-bit float PCM work files (one or two interleaved channels, no header) and
 * hands them to the PodcastDSP C functions for loudness, gain plans, resampling, WAV export,
 * waveforms and alignment. Most operations come twice: a member works on samples in memory, mapped
 * or owned, and a static counterpart reads the file piece by piece through FileFrames, so that it
 * is never mapped. Every path to a file goes through openChecked, so all of them refuse the same
 * formats, sizes and file kinds. Results come back from the engine in plain C structs, which small
 * helpers turn into PodcastCore types with gains in dB. Engine failures become exceptions here, a
 * cancelled run being told apart from a real error.
 */
#include "AutopilotCore/DSPBridge/FloatAudio.hpp"

#include "Base/FileIO.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastDSP/GainPlan.h"
#include "PodcastDSP/Loudness.h"
#include "PodcastDSP/SideBySide.hpp"
#include "PodcastDSP/Sync.h"
#include "PodcastDSP/WAV.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace AutopilotCore {

using PodcastCore::GainPoint;
using PodcastCore::PodcastError;

namespace {

// Call this after an engine function has reported failure. The engine gets the cancel handle and
// returns the same failure value whether it was stopped or could not finish, so only the flag
// tells the two apart.
[[noreturn]] void fail(const PipelineCancellation& cancel, const char* message) {
    // Tested first: otherwise a run the user cancelled would surface as an analysis error.
    if (cancel.isCancelled())
        throw Base::CancellationError();
    throw PodcastError(message);
}

std::vector<GainPoint> gainPoints(const std::vector<ZBGainPoint>& points, int32_t count) {
    std::vector<GainPoint> result;
    result.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // The floor keeps the logarithm finite: a gain of 0 gives -120 dB instead of minus
        // infinity.
        const double gain = std::max(static_cast<double>(points[i].gain), 0.000001);
        result.push_back(GainPoint{points[i].frame, 20.0 * std::log10(gain)});
    }
    return result;
}

// Opens a work file for reading and checks it as the mapping constructor does; the caller closes it.
int openChecked(const std::filesystem::path& url, int channels, size_t& size) {
    // Checked before the open, so that a wrong channel count leaves no descriptor to close, and
    // before the modulo below, which would divide by zero for 0 channels.
    if (channels != 1 && channels != 2)
        throw PodcastError("Ungültiges Analyseformat.");
    // Non-blocking, so that a FIFO at the path cannot hang the open; fstat then refuses it.
    const int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw Base::FileIO::SystemError(errno, url.string());
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // close may overwrite errno, so the cause is kept before it.
        const int error = errno;
        ::close(fd);
        throw Base::FileIO::SystemError(error, url.string());
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw Base::FileIO::SystemError(EINVAL, url.string());
    }
    size = static_cast<size_t>(info.st_size);
    // A whole frame takes 4 bytes per channel, so a stereo file of 12 bytes (one and a half
    // frames) is refused while the same file passes as mono with three frames. Refusing empty
    // files also spares the mapping constructor a zero-length mmap, which fails, and lets later
    // code count on at least one frame.
    if (size == 0 || size % (4 * static_cast<size_t>(channels)) != 0) {
        ::close(fd);
        throw PodcastError("Float-Cache beschädigt.");
    }
    return fd;
}

// Frames of an open work file read with pread, from any thread.
struct FileFrames {
    // Borrowed: this struct never closes it, so the owner of the descriptor must outlive every
    // read.
    int fd;
    uint64_t frameBytes;

    // Fills `into` with exactly `frames` frames or returns false; `into` must have room for all of
    // them. pread takes its position as an argument and leaves the descriptor's shared offset
    // alone, which is why several threads can read through one descriptor.
    bool read(uint64_t first, uint64_t frames, float* into) const {
        auto* bytes = reinterpret_cast<char*>(into);
        const size_t size = static_cast<size_t>(frames * frameBytes);
        // One pread may return fewer bytes than asked, so the loop goes on from where the last one
        // stopped.
        for (size_t done = 0; done < size;) {
            const auto at = static_cast<off_t>(first * frameBytes + done);
            const ssize_t n = ::pread(fd, bytes + done, size - done, at);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means the end of the file, reached when the range runs past it or the file was
            // shortened after the size check; without this exit the loop would never end.
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // The C callback form of read for the engine's FromReader functions: `self` must point to a
    // FileFrames that lives until the engine call returns, and the result is 1 for success, 0 for
    // failure.
    static int32_t reader(void* self, uint64_t first, uint64_t frames, float* into) {
        return static_cast<const FileFrames*>(self)->read(first, frames, into) ? 1 : 0;
    }
};

} // namespace

FloatFile::FloatFile(const std::filesystem::path& url, int channels) : channels_(channels) {
    size_t size = 0;
    // If this throws, the object was never constructed and the destructor does not run, so it
    // never closes an unset descriptor.
    fd_ = openChecked(url, channels, size);
    frames_ = static_cast<std::int64_t>(size / (4 * static_cast<size_t>(channels)));
}

FloatFile::~FloatFile() { ::close(fd_); }

// Same callback form as FileFrames::reader, but `self` must be a FloatFile. It changes nothing in
// the object, so windows on different threads may share one file.
std::int32_t FloatFile::read(void* self, std::uint64_t first, std::uint64_t frames, float* into) {
    const auto* file = static_cast<const FloatFile*>(self);
    const FileFrames source{file->fd_, 4 * static_cast<uint64_t>(file->channels_)};
    return source.read(first, frames, into) ? 1 : 0;
}

FloatWindow::FloatWindow(std::shared_ptr<const FloatFile> file, std::int64_t length, std::int64_t behind)
    : file_(std::move(file)), length_(length), behind_(behind) {}

// Returns the samples of frame `first`, with all frames up to `end` following it. The range must
// lie within the file: 0 <= first <= end <= frames(). The pointer holds only until the next call,
// which may refill or move the buffer; for that reason a window belongs to one thread.
const float* FloatWindow::at(std::int64_t first, std::int64_t end) {
    if (first < first_ || end > end_) {
        // Loads a stretch around the request, so that steps forward, or up to behind_ frames back,
        // need no new read. With a length of 48000 and 4800 behind, a request for 100000 to 100960
        // loads 95200 to 148000; a later one ending at 148460 loads again. A request longer than
        // length_ still gets all its frames.
        const std::int64_t from = std::max<std::int64_t>(0, first - behind_);
        const std::int64_t last = std::min(frames(), std::max(end, first + length_));
        buffer_.resize(static_cast<size_t>(last - from) * static_cast<size_t>(channels()));
        // The window counts as empty while the buffer is being overwritten. If the read fails and
        // throws, the next call loads again instead of returning half-filled samples for the old
        // range.
        first_ = end_ = 0;
        if (FloatFile::read(const_cast<FloatFile*>(file_.get()), static_cast<uint64_t>(from),
                            static_cast<uint64_t>(last - from), buffer_.data()) == 0)
            throw PodcastError("Float-Cache beschädigt.");
        first_ = from;
        end_ = last;
    }
    return buffer_.data() + static_cast<size_t>(first - first_) * static_cast<size_t>(channels());
}

namespace {

// The points of a peak plan thinned to where the gain changes.
std::vector<GainPoint> thinned(const std::vector<ZBGainPoint>& points, int32_t count) {
    const auto all = gainPoints(points, count);
    std::vector<GainPoint> kept;
    for (size_t i = 0; i < all.size(); ++i) {
        const bool first = i == 0, last = i + 1 == all.size();
        // Each point is compared with its direct neighbours in the full plan, not with the last
        // one kept, so a flat stretch keeps both its ends and straight lines between the points
        // still follow the curve. Gains of 0, 0, 0, -3, -3, 0 dB lose only the second point.
        const bool changes = (!first && std::fabs(all[i].gainDB - all[i - 1].gainDB) > 0.0001) ||
                             (!last && std::fabs(all[i].gainDB - all[i + 1].gainDB) > 0.0001);
        if (first || last || changes)
            kept.push_back(all[i]);
    }
    return kept;
}

// Both peakGain variants refuse more than 479,999,999 frames with it; at 48,000 frames a second
// that is just under 10,000 seconds, or 2:46:40.
constexpr const char* tooLong = "Diese Alpha unterstützt bis zu 2 Stunden 46 Minuten pro Autopilot-Lauf.";

// At most 2,048 bucket peaks of `total` frames, runs of buckets side by side (each of at least a million
// samples); read(first, end, scratch) gives the samples of frames [first, end), at most `window` frames at a
// time, where it reads them into `scratch` (room for 8,192 stereo frames on the run's stack: buffers on the
// heap would have each run's thread reserve an arena of its own).
constexpr uint64_t scratchFrames = 8192;
template <typename Read>
std::vector<float> bucketPeaks(uint64_t total, uint64_t channels, uint64_t window, const Read& read) {
    // Rounded up, so that there are never more than 2,048 buckets: 100,000 frames give buckets of
    // 49 frames and 2,041 of them, the last holding 40. Up to 2,048 frames each bucket is a single
    // frame, and the result is as long as the audio.
    const uint64_t bucket = std::max<uint64_t>(1, (total + 2047) / 2048);
    const uint64_t buckets = (total + bucket - 1) / bucket;
    std::vector<float> peaks(static_cast<size_t>(buckets));
    // The smallest run in buckets: an hour of mono at 48,000 frames a second has buckets of 84,375
    // frames, so a run takes at least 11. When one bucket alone exceeds a million samples the
    // division gives 0, hence the lower bound of 1.
    PodcastDSP::sideBySide(buckets, std::max<uint64_t>(1, 1000000 / (bucket * channels)),
                           [&](uint64_t first, uint64_t last) {
                               float scratch[scratchFrames * 2];
                               for (uint64_t b = first; b < last; ++b) {
                                   const uint64_t end = std::min(total, (b + 1) * bucket);
                                   float peak = 0;
                                   for (uint64_t at = b * bucket; at < end;) {
                                       // Compares the remainder with the window instead of adding
                                       // first: `at + window` would overflow for the in-memory
                                       // caller, whose window is UINT64_MAX.
                                       const uint64_t stop = end - at > window ? at + window : end;
                                       const float* s = read(at, stop, scratch);
                                       for (uint64_t i = 0; i < (stop - at) * channels; ++i) {
                                           const float v = std::fabs(s[i]);
                                           // A comparison with NaN is false, so NaN samples leave
                                           // the peak as it is.
                                           if (v > peak)
                                               peak = v;
                                       }
                                       at = stop;
                                   }
                                   // Each run writes only the slots of its own buckets, so the
                                   // shared vector needs no lock.
                                   peaks[static_cast<size_t>(b)] = peak;
                               }
                           });
    return peaks;
}

PodcastCore::LoudnessMeasurement measurement(const ZBLoudnessResult& r) {
    return PodcastCore::LoudnessMeasurement{r.integratedLUFS, r.truePeakDBTP, r.samplePeakDBFS,
                                            r.noiseFloorDBFS, r.valid == 1,   r.invalidSamples};
}

} // namespace

FloatAudio::FloatAudio(const std::filesystem::path& url, int channels, bool populate) : channels_(channels) {
    const int fd = openChecked(url, channels, size_);
    // The mapping stays valid after the descriptor is closed. With `populate` the pages are read
    // in up front, which pays off when the whole file will be read.
    void* mapping = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
    const int error = errno;
    ::close(fd);
    if (mapping == MAP_FAILED)
        throw Base::FileIO::SystemError(error, url.string());
    bytes_ = mapping;
    // Tells the destructor to unmap; it stays unset for owned samples, which the vector frees
    // itself.
    mapped_ = true;
}

FloatAudio::FloatAudio(const std::vector<float>& samples, int channels) : channels_(channels) {
    if ((channels != 1 && channels != 2) || samples.empty() ||
        samples.size() % static_cast<size_t>(channels) != 0)
        throw PodcastError("Ungültiges PCM-Format.");
    // bytes_ points into this copy, so owned_ must not be resized or reassigned while the object
    // lives.
    owned_ = samples;
    bytes_ = owned_.data();
    size_ = owned_.size() * sizeof(float);
}

FloatAudio::~FloatAudio() {
    if (mapped_)
        ::munmap(const_cast<void*>(bytes_), size_);
}

PodcastCore::LoudnessMeasurement FloatAudio::loudness(const PipelineCancellation& cancel) const {
    ZBLoudnessResult r{};
    if (!ZBAnalyzeLoudness(samples(), static_cast<uint64_t>(frames()), static_cast<uint32_t>(channels_), &r,
                           cancel.handle()))
        fail(cancel, "Lautheitsanalyse fehlgeschlagen.");
    return measurement(r);
}

PodcastCore::LoudnessMeasurement FloatAudio::loudness(const std::filesystem::path& url, int channels,
                                                     const PipelineCancellation& cancel) {
    size_t size = 0;
    // The descriptor's owner closes it on every way out, also when the analysis throws.
    // openChecked fills `size` as a side effect, so it is valid only from the next line on.
    const Base::FileIO::FileDescriptor file(openChecked(url, channels, size), url.string());
    FileFrames source{file.get(), 4 * static_cast<uint64_t>(channels)};
    ZBLoudnessResult r{};
    if (!ZBAnalyzeLoudnessFromReader(&source, &FileFrames::reader, size / source.frameBytes,
                                     static_cast<uint32_t>(channels), &r, cancel.handle()))
        fail(cancel, "Lautheitsanalyse fehlgeschlagen.");
    return measurement(r);
}

// `bleed` has the form of SpeechTrackIsolation::bleedSeconds, one entry per started second of this
// file; an empty span passes a length of 0.
std::vector<GainPoint> FloatAudio::voiceGain(const PodcastCore::ShowPreset& preset,
                                             const PipelineCancellation& cancel,
                                             std::span<const std::uint8_t> bleed) const {
    if (channels_ != 1)
        throw PodcastError("Sprecheranalyse erwartet Mono.");
    // Room for one point per full second and three more: 480,001 frames give 13. The engine takes
    // the capacity as 32 bits, so a larger one is refused before the cast could cut it.
    const uint64_t capacity = static_cast<uint64_t>(frames()) / 48000 + 3;
    if (capacity > UINT32_MAX)
        fail(cancel, "Pegelangleichung fehlgeschlagen.");
    std::vector<ZBGainPoint> points(capacity, ZBGainPoint{0, 0});
    const int32_t n = ZBVoiceGainPlanOwn(samples(), static_cast<uint64_t>(frames()), bleed.data(),
                                         bleed.size(), points.data(), static_cast<uint32_t>(capacity),
                                         cancel.handle(), preset.voiceLUFS, preset.maxVoiceGainDB);
    // A plan without a single point counts as a failure too, so callers always get at least one.
    if (n < 1)
        fail(cancel, "Pegelangleichung fehlgeschlagen.");
    return gainPoints(points, n);
}

// The same plan for a file that is not mapped. It opens the file as mono, which stands in for the
// channel check of the member; a stereo file's size would pass, so the caller must know the
// layout.
std::vector<GainPoint> FloatAudio::voiceGain(const std::filesystem::path& url,
                                             const PodcastCore::ShowPreset& preset,
                                             const PipelineCancellation& cancel,
                                             std::span<const std::uint8_t> bleed) {
    size_t size = 0;
    const Base::FileIO::FileDescriptor file(openChecked(url, 1, size), url.string());
    const uint64_t frames = size / 4;
    const uint64_t capacity = frames / 48000 + 3;
    if (capacity > UINT32_MAX)
        fail(cancel, "Pegelangleichung fehlgeschlagen.");
    std::vector<ZBGainPoint> points(capacity, ZBGainPoint{0, 0});
    FileFrames source{file.get(), 4};
    const int32_t n = ZBVoiceGainPlanOwnFromReader(
        &source, &FileFrames::reader, frames, bleed.data(), bleed.size(), points.data(),
        static_cast<uint32_t>(capacity), cancel.handle(), preset.voiceLUFS, preset.maxVoiceGainDB);
    if (n < 1)
        fail(cancel, "Pegelangleichung fehlgeschlagen.");
    return gainPoints(points, n);
}

std::vector<GainPoint> FloatAudio::peakGain(double gainDB, double ceiling,
                                            const PipelineCancellation& cancel) const {
    // Checked before anything is allocated; it also bounds the capacity below to 1,000,002 points,
    // which fits the 32-bit parameter.
    if (frames() > 479999999)
        throw PodcastError(tooLong);
    // One point per started 480 frames and two more: 48,000 frames give 102.
    const uint64_t capacity = (static_cast<uint64_t>(frames()) + 479) / 480 + 2;
    std::vector<ZBGainPoint> points(capacity, ZBGainPoint{0, 0});
    const int32_t n =
        ZBPeakGainPlan(samples(), static_cast<uint64_t>(frames()), static_cast<uint32_t>(channels_),
                       points.data(), static_cast<uint32_t>(capacity), cancel.handle(), gainDB, ceiling);
    if (n < 1)
        fail(cancel, "True-Peak-Begrenzung fehlgeschlagen.");
    // The plan is dense, up to a point every 480 frames, so it is thinned here, unlike the voice
    // plan with its roughly one point a second.
    return thinned(points, n);
}

std::vector<GainPoint> FloatAudio::peakGain(const std::filesystem::path& url, int channels, double gainDB,
                                            double ceiling, const PipelineCancellation& cancel) {
    size_t size = 0;
    const Base::FileIO::FileDescriptor file(openChecked(url, channels, size), url.string());
    const auto frameBytes = 4 * static_cast<uint64_t>(channels);
    const uint64_t frames = size / frameBytes;
    if (frames > 479999999)
        throw PodcastError(tooLong);
    const uint64_t capacity = (frames + 479) / 480 + 2;
    std::vector<ZBGainPoint> points(capacity, ZBGainPoint{0, 0});
    FileFrames source{file.get(), frameBytes};
    const int32_t n = ZBPeakGainPlanFromReader(&source, &FileFrames::reader, frames,
                                               static_cast<uint32_t>(channels), points.data(),
                                               static_cast<uint32_t>(capacity), cancel.handle(), gainDB,
                                               ceiling);
    if (n < 1)
        fail(cancel, "True-Peak-Begrenzung fehlgeschlagen.");
    return thinned(points, n);
}

void FloatAudio::resample(const std::filesystem::path& url, std::int64_t frames, double offset, double ratio,
                          const PipelineCancellation& cancel) const {
    // A negative length is refused before the cast, which would turn it into a huge unsigned
    // count. `this->frames()` is the source's length, while the parameter of the same name is the
    // length of the file to write.
    if (frames < 0 || !ZBResampleMonoFile(samples(), static_cast<uint64_t>(this->frames()), url.c_str(),
                                          static_cast<uint64_t>(frames), cancel.handle(), offset, ratio))
        fail(cancel, "Sync-Cache konnte nicht erstellt werden.");
}

void FloatAudio::resample(const std::filesystem::path& from, const std::filesystem::path& url,
                          std::int64_t frames, double offset, double ratio,
                          const PipelineCancellation& cancel) {
    size_t size = 0;
    const Base::FileIO::FileDescriptor file(openChecked(from, 1, size), from.string());
    FileFrames source{file.get(), 4};
    if (frames < 0 || !ZBResampleMonoFileFromReader(&source, &FileFrames::reader, size / 4, url.c_str(),
                                                    static_cast<uint64_t>(frames), cancel.handle(), offset,
                                                    ratio))
        fail(cancel, "Sync-Cache konnte nicht erstellt werden.");
}

// The length follows from the file size alone; no sample is read, yet damaged or empty files throw
// as they do elsewhere.
std::int64_t FloatAudio::framesOf(const std::filesystem::path& url, int channels) {
    size_t size = 0;
    const Base::FileIO::FileDescriptor file(openChecked(url, channels, size), url.string());
    return static_cast<std::int64_t>(size / (4 * static_cast<size_t>(channels)));
}

void FloatAudio::writeWAV(const std::filesystem::path& url, const PipelineCancellation& cancel) const {
    wavWritten(ZBWriteFloatWAV(samples(), static_cast<uint64_t>(frames()), static_cast<uint32_t>(channels_),
                               url.c_str(), cancel.handle()),
               cancel);
}

void FloatAudio::writeWAV(const std::filesystem::path& from, int channels, const std::filesystem::path& url,
                          const PipelineCancellation& cancel) {
    size_t size = 0;
    const Base::FileIO::FileDescriptor file(openChecked(from, channels, size), from.string());
    FileFrames source{file.get(), 4 * static_cast<uint64_t>(channels)};
    wavWritten(ZBWriteFloatWAVFromReader(&source, &FileFrames::reader, size / source.frameBytes,
                                         static_cast<uint32_t>(channels), url.c_str(), cancel.handle()),
               cancel);
}

// Shared by both writeWAV variants. Unlike the other engine calls the writer returns a code, which
// goes into the message so that the kinds of failure can be told apart.
void FloatAudio::wavWritten(int32_t code, const PipelineCancellation& cancel) {
    if (code != ZBFloatWAVDone) {
        if (cancel.isCancelled())
            throw Base::CancellationError();
        throw PodcastError("WAV-Export fehlgeschlagen (" + std::to_string(code) + ").");
    }
}

std::vector<float> FloatAudio::waveform() const {
    const float* s = samples();
    const auto channels = static_cast<uint64_t>(channels_);
    // The samples are already in memory, so the window is unlimited: each bucket is scanned in one
    // piece, and the scratch buffer stays unused.
    return bucketPeaks(static_cast<uint64_t>(frames()), channels, UINT64_MAX,
                       [&](uint64_t first, uint64_t, float*) { return s + first * channels; });
}

std::vector<float> FloatAudio::waveform(const std::filesystem::path& url, int channels) {
    size_t size = 0;
    const Base::FileIO::FileDescriptor file(openChecked(url, channels, size), url.string());
    const auto width = static_cast<uint64_t>(channels);
    // The file is never mapped or held whole. A failed read is noted and thrown here, since the runs go on
    // threads of their own.
    const FileFrames source{file.get(), 4 * width};
    // Atomic because runs on several threads set and test it.
    std::atomic<bool> failed{false};
    auto peaks = bucketPeaks(size / source.frameBytes, width, scratchFrames,
                             [&](uint64_t first, uint64_t end, float* buffer) {
                                 // Once one read has failed, the other runs skip theirs, since the
                                 // peaks will be thrown away anyway. The buffer is zeroed because
                                 // bucketPeaks scans it regardless and would otherwise read
                                 // uninitialised stack memory.
                                 if (failed || !source.read(first, end - first, buffer)) {
                                     failed = true;
                                     const uint64_t bytes = (end - first) * source.frameBytes;
                                     std::memset(buffer, 0, static_cast<size_t>(bytes));
                                 }
                                 return static_cast<const float*>(buffer);
                             });
    if (failed)
        throw Base::FileIO::SystemError(EIO, url.string());
    return peaks;
}

// Throws only when the engine cannot finish or is cancelled. A finished estimate that the engine
// does not accept comes back normally with the last field false, so callers must test it before
// they use offset and ratio.
Alignment Alignment::estimate(const FloatAudio& reference, const FloatAudio& target,
                              const PodcastCore::ShowPreset& preset, const PipelineCancellation& cancel) {
    ZBAlignment r{};
    if (!ZBAlignMono(reference.samples(), static_cast<uint64_t>(reference.frames()), target.samples(),
                     static_cast<uint64_t>(target.frames()), &r, cancel.handle(), preset.maxSyncLagSeconds,
                     preset.minSyncConfidence, preset.maxDriftPPM))
        fail(cancel, "Sync-Analyse fehlgeschlagen.");
    return Alignment{r.offset, r.ratio, r.confidence, r.residual, r.accepted == 1};
}

Alignment Alignment::estimate(const std::filesystem::path& reference, const std::filesystem::path& target,
                              const PodcastCore::ShowPreset& preset, const PipelineCancellation& cancel) {
    size_t referenceSize = 0, targetSize = 0;
    const Base::FileIO::FileDescriptor referenceFile(openChecked(reference, 1, referenceSize),
                                                     reference.string());
    // If the second file cannot be opened, the first is closed by its owner as the exception
    // leaves.
    const Base::FileIO::FileDescriptor targetFile(openChecked(target, 1, targetSize), target.string());
    FileFrames referenceFrames{referenceFile.get(), 4}, targetFrames{targetFile.get(), 4};
    ZBAlignment r{};
    // One callback serves both files; the two FileFrames passed as its `self` tell it which one to
    // read.
    if (!ZBAlignMonoFromReaders(&referenceFrames, referenceSize / 4, &targetFrames, targetSize / 4,
                                &FileFrames::reader, &r, cancel.handle(), preset.maxSyncLagSeconds,
                                preset.minSyncConfidence, preset.maxDriftPPM))
        fail(cancel, "Sync-Analyse fehlgeschlagen.");
    return Alignment{r.offset, r.ratio, r.confidence, r.residual, r.accepted == 1};
}

} // namespace AutopilotCore
