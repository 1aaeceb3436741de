#include "WaveformSupport/TakeWaveform.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <cmath>

namespace WaveformSupport {

TakeWaveform::TakeWaveform(std::uint32_t channels, double sampleRate) {
    double perPeak = std::isfinite(sampleRate) ? std::floor(sampleRate / 100.0) : 0.0;
    // Out-of-range rates give 1 frame per peak or are refused by the preview, never an undefined cast.
    std::uint32_t framesPerPeak =
        perPeak >= 1.0 && perPeak <= 4294967295.0 ? static_cast<std::uint32_t>(perPeak) : 1;
    handle_ = ZBWaveformPreviewCreate(channels, framesPerPeak, capacity);
    if (handle_ == nullptr)
        throw PodcastCore::PodcastError("Aufnahme-Wellenform kann nicht vorbereitet werden.");
}

TakeWaveform::~TakeWaveform() {
    ZBWaveformPreviewDestroy(handle_);
}

std::optional<RecordingWaveformUpdate> TakeWaveform::update(const Base::UUID& trackID) {
    std::uint64_t frames = ZBWaveformPreviewFrames(handle_);
    if (frames <= publishedFrames_)
        return std::nullopt;
    std::uint64_t perPeak = ZBWaveformPreviewFramesPerPeak(handle_);
    std::uint32_t count = ZBWaveformPreviewCount(handle_);
    // The last peak sent may have widened since, so it is sent again; after a halving every peak changed.
    std::uint32_t first = perPeak == publishedBinFrames_ && publishedCount_ > 0 ? publishedCount_ - 1 : 0;

    std::vector<ZBWaveformPeak> raw(count - first);
    std::uint32_t copied =
        ZBWaveformPreviewCopy(handle_, first, raw.data(), static_cast<std::uint32_t>(raw.size()));
    raw.resize(copied);

    RecordingWaveformUpdate result;
    result.trackID = trackID;
    result.frames = frames;
    result.framesPerPeak = perPeak;
    result.first = first;
    result.peaks.reserve(raw.size());
    for (const auto& p : raw)
        result.peaks.push_back(WaveformPeak{p.leftMin, p.leftMax, p.rightMin, p.rightMax});

    publishedCount_ = count;
    publishedBinFrames_ = perPeak;
    publishedFrames_ = frames;
    return result;
}

} // namespace WaveformSupport
