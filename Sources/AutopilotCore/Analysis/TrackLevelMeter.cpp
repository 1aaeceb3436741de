#include "AutopilotCore/Analysis/TrackLevelMeter.hpp"

#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastDSP/CutAnalysis.h"

#include <algorithm>

namespace AutopilotCore {

using PodcastCore::PodcastError;

namespace {

// The session check's rule for media names, applied here too because analyses may get unchecked sessions.
bool safeMediaName(const std::string& name) {
    constexpr std::string_view suffix = ".f32";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    return std::all_of(name.begin(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

} // namespace

const FloatAudio& TrackLevelMeter::Sources::audio(const Base::UUID& assetID) {
    auto found = mapped_.find(assetID);
    if (found != mapped_.end())
        return *found->second;
    const PodcastCore::AudioAsset* asset = session_.findAsset(assetID);
    if (asset == nullptr || !safeMediaName(asset->filename))
        throw PodcastError("Analysequelle fehlt.");
    auto audio =
        std::make_unique<FloatAudio>(root_ / "Media" / asset->filename, static_cast<int>(asset->channels));
    if (audio->frames() != asset->frames)
        throw PodcastError("Analysequelle hat eine unerwartete Länge.");
    return *mapped_.emplace(assetID, std::move(audio)).first->second;
}

std::vector<std::vector<float>>
TrackLevelMeter::measure(const std::vector<PodcastCore::Track>& tracks, std::int64_t origin, std::int64_t end,
                         std::int64_t block, Sources& sources, const PipelineCancellation& cancel,
                         const std::string& failure, const std::function<void(double)>& progress) {
    const std::int64_t blocks = std::max<std::int64_t>(end - origin + block - 1, 0) / block;
    std::int64_t total = 0;
    for (const auto& track : tracks)
        for (const auto& clip : track.clips)
            total += std::max<std::int64_t>(std::min(clip.end(), end) - std::max(clip.start, origin), 0);
    const double denominator = static_cast<double>(std::max<std::int64_t>(total, 1));
    if (tracks.empty())
        return {};

    auto fail = [&]() {
        if (cancel.isCancelled())
            throw Base::CancellationError();
        throw PodcastError(failure);
    };

    std::vector<std::vector<float>> rows(tracks.size(),
                                         std::vector<float>(static_cast<size_t>(blocks), -200.0F));
    std::int64_t measured = 0;
    double reported = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        auto& row = rows[i];
        for (const auto& clip : tracks[i].clips) {
            const std::int64_t clipStart = clip.start;
            const std::int64_t clipEnd = clip.end();
            if (clipEnd <= origin || clipStart >= end)
                continue;
            const FloatAudio& audio = sources.audio(clip.assetID);
            const auto fileFrames =
                static_cast<uint64_t>(audio.data().size() / (4 * static_cast<size_t>(audio.channels())));
            const std::int64_t lo = std::max(clipStart, origin);
            const std::int64_t hi = std::min(end, clipEnd);
            const std::int64_t first = (lo - origin) / block;
            const std::int64_t last = (hi - origin - 1) / block;
            for (std::int64_t j = first; j <= last; ++j) {
                const std::int64_t blockStart = origin + j * block;
                const std::int64_t a = std::max(clipStart, blockStart);
                const std::int64_t b = std::min(blockStart + block, hi);
                if (a >= b)
                    continue;
                const std::int64_t sourceFirst = clip.offset + (a - clipStart);
                if (sourceFirst < 0)
                    fail();
                ZBCutRegion region{};
                if (ZBMeasureCutRegion(audio.samples(), fileFrames, static_cast<uint32_t>(audio.channels()),
                                       static_cast<uint64_t>(sourceFirst),
                                       static_cast<uint64_t>(clip.offset + (b - clipStart)), &region,
                                       cancel.handle()) == 0)
                    fail();
                const float level =
                    region.invalidSamples > 0 ? 0.0F : static_cast<float>(region.rmsDB + clip.gainDB);
                auto& slot = row[static_cast<size_t>(j)];
                slot = std::max(slot, level);
                measured += b - a;
                const double fraction = static_cast<double>(measured) / denominator;
                if (fraction - reported >= 0.02) {
                    reported = fraction;
                    if (progress)
                        progress(fraction);
                }
            }
        }
    }
    return rows;
}

} // namespace AutopilotCore
