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
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace AutopilotCore {

using PodcastCore::GainPoint;
using PodcastCore::PodcastError;

namespace {

[[noreturn]] void fail(const PipelineCancellation& cancel, const char* message) {
    if (cancel.isCancelled())
        throw Base::CancellationError();
    throw PodcastError(message);
}

std::vector<GainPoint> gainPoints(const std::vector<ZBGainPoint>& points, int32_t count) {
    std::vector<GainPoint> result;
    result.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const double gain = std::max(static_cast<double>(points[i].gain), 0.000001);
        result.push_back(GainPoint{points[i].frame, 20.0 * std::log10(gain)});
    }
    return result;
}

} // namespace

FloatAudio::FloatAudio(const std::filesystem::path& url, int channels, bool populate) : channels_(channels) {
    if (channels != 1 && channels != 2)
        throw PodcastError("Ungültiges Analyseformat.");
    // Non-blocking, so that a FIFO at the path cannot hang the open; fstat then refuses it.
    const int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw Base::FileIO::SystemError(errno, url.string());
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw Base::FileIO::SystemError(error, url.string());
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw Base::FileIO::SystemError(EINVAL, url.string());
    }
    const auto size = static_cast<size_t>(info.st_size);
    if (size == 0 || size % (4 * static_cast<size_t>(channels)) != 0) {
        ::close(fd);
        throw PodcastError("Float-Cache beschädigt.");
    }
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
    const int error = errno;
    ::close(fd);
    if (mapping == MAP_FAILED)
        throw Base::FileIO::SystemError(error, url.string());
    bytes_ = mapping;
    size_ = size;
    mapped_ = true;
}

FloatAudio::FloatAudio(const std::vector<float>& samples, int channels) : channels_(channels) {
    if ((channels != 1 && channels != 2) || samples.empty() ||
        samples.size() % static_cast<size_t>(channels) != 0)
        throw PodcastError("Ungültiges PCM-Format.");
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
    return PodcastCore::LoudnessMeasurement{r.integratedLUFS, r.truePeakDBTP, r.samplePeakDBFS,
                                            r.noiseFloorDBFS, r.valid == 1,   r.invalidSamples};
}

std::vector<GainPoint> FloatAudio::voiceGain(const PodcastCore::ShowPreset& preset,
                                             const PipelineCancellation& cancel,
                                             std::span<const std::uint8_t> bleed) const {
    if (channels_ != 1)
        throw PodcastError("Sprecheranalyse erwartet Mono.");
    const uint64_t capacity = static_cast<uint64_t>(frames()) / 48000 + 3;
    if (capacity > UINT32_MAX)
        fail(cancel, "Pegelangleichung fehlgeschlagen.");
    std::vector<ZBGainPoint> points(capacity, ZBGainPoint{0, 0});
    const int32_t n = ZBVoiceGainPlanOwn(samples(), static_cast<uint64_t>(frames()), bleed.data(),
                                         bleed.size(), points.data(), static_cast<uint32_t>(capacity),
                                         cancel.handle(), preset.voiceLUFS, preset.maxVoiceGainDB);
    if (n < 1)
        fail(cancel, "Pegelangleichung fehlgeschlagen.");
    return gainPoints(points, n);
}

std::vector<GainPoint> FloatAudio::peakGain(double gainDB, double ceiling,
                                            const PipelineCancellation& cancel) const {
    if (frames() > 479999999)
        throw PodcastError("Diese Alpha unterstützt bis zu 2 Stunden 46 Minuten pro Autopilot-Lauf.");
    const uint64_t capacity = (static_cast<uint64_t>(frames()) + 479) / 480 + 2;
    std::vector<ZBGainPoint> points(capacity, ZBGainPoint{0, 0});
    const int32_t n =
        ZBPeakGainPlan(samples(), static_cast<uint64_t>(frames()), static_cast<uint32_t>(channels_),
                       points.data(), static_cast<uint32_t>(capacity), cancel.handle(), gainDB, ceiling);
    if (n < 1)
        fail(cancel, "True-Peak-Begrenzung fehlgeschlagen.");
    const auto all = gainPoints(points, n);
    std::vector<GainPoint> thinned;
    for (size_t i = 0; i < all.size(); ++i) {
        const bool first = i == 0, last = i + 1 == all.size();
        const bool changes = (!first && std::fabs(all[i].gainDB - all[i - 1].gainDB) > 0.0001) ||
                             (!last && std::fabs(all[i].gainDB - all[i + 1].gainDB) > 0.0001);
        if (first || last || changes)
            thinned.push_back(all[i]);
    }
    return thinned;
}

void FloatAudio::resample(const std::filesystem::path& url, std::int64_t frames, double offset, double ratio,
                          const PipelineCancellation& cancel) const {
    if (frames < 0 || !ZBResampleMonoFile(samples(), static_cast<uint64_t>(this->frames()), url.c_str(),
                                          static_cast<uint64_t>(frames), cancel.handle(), offset, ratio))
        fail(cancel, "Sync-Cache konnte nicht erstellt werden.");
}

void FloatAudio::writeWAV(const std::filesystem::path& url, const PipelineCancellation& cancel) const {
    const int32_t code = ZBWriteFloatWAV(samples(), static_cast<uint64_t>(frames()),
                                         static_cast<uint32_t>(channels_), url.c_str(), cancel.handle());
    if (code != ZBFloatWAVDone) {
        if (cancel.isCancelled())
            throw Base::CancellationError();
        throw PodcastError("WAV-Export fehlgeschlagen (" + std::to_string(code) + ").");
    }
}

std::vector<float> FloatAudio::waveform() const {
    const uint64_t total = static_cast<uint64_t>(frames());
    const uint64_t bucket = std::max<uint64_t>(1, (total + 2047) / 2048);
    const uint64_t buckets = (total + bucket - 1) / bucket;
    std::vector<float> peaks(static_cast<size_t>(buckets));
    const float* s = samples();
    const uint64_t channels = static_cast<uint64_t>(channels_);
    // Runs of buckets side by side, each of at least a million samples.
    PodcastDSP::sideBySide(buckets, std::max<uint64_t>(1, 1000000 / (bucket * channels)),
                           [&](uint64_t first, uint64_t last) {
                               for (uint64_t b = first; b < last; ++b) {
                                   const uint64_t end = std::min(total, (b + 1) * bucket);
                                   float peak = 0;
                                   for (uint64_t i = b * bucket * channels; i < end * channels; ++i) {
                                       const float v = std::fabs(s[i]);
                                       if (v > peak)
                                           peak = v;
                                   }
                                   peaks[static_cast<size_t>(b)] = peak;
                               }
                           });
    return peaks;
}

Alignment Alignment::estimate(const FloatAudio& reference, const FloatAudio& target,
                              const PodcastCore::ShowPreset& preset, const PipelineCancellation& cancel) {
    ZBAlignment r{};
    if (!ZBAlignMono(reference.samples(), static_cast<uint64_t>(reference.frames()), target.samples(),
                     static_cast<uint64_t>(target.frames()), &r, cancel.handle(), preset.maxSyncLagSeconds,
                     preset.minSyncConfidence, preset.maxDriftPPM))
        fail(cancel, "Sync-Analyse fehlgeschlagen.");
    return Alignment{r.offset, r.ratio, r.confidence, r.residual, r.accepted == 1};
}

} // namespace AutopilotCore
