/*
 * Builds the edited session in stages, each working on the result of the one before, with the
 * input only read. The ripple ranges serve twice: they close the gaps, and they tell where the
 * closed gaps ended up. At those junctions the clips on both sides are extended into their assets'
 * unused audio until they overlap, and fades are laid over the overlap.
 */
#include "PodcastCore/Cleanup/FillerRemoval.hpp"

#include "PodcastCore/Cleanup/PauseShortening.hpp"
#include "PodcastCore/Cleanup/SilenceStripping.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>
#include <utility>

namespace PodcastCore::FillerRemoval {

Session apply(const FillerPlan& plan, const std::set<std::int64_t>& excluding, const Session& session) {
    std::vector<EditRange> ripple = plan.ripple(excluding);
    // A locked group matters only while a gap-closing cut is still chosen; in-place cuts alone go
    // through.
    if (plan.lockedGroup && !ripple.empty())
        throw PodcastError("Schnittgruppe gesperrt: " + *plan.lockedGroup);

    // In-place cuts leave their gaps, so the gap-closing positions stay valid.
    Session stripped =
        SilenceStripping::apply(plan.inPlace(excluding), frames(plan.settings.fadeSeconds), session);
    // The running sum for the junctions below needs ascending cuts.
    std::stable_sort(ripple.begin(), ripple.end(),
                     [](const EditRange& a, const EditRange& b) { return a.lower < b.lower; });
    if (ripple.empty())
        return stripped;
    Session closed = PauseShortening::apply(ripple, stripped);

    const std::int64_t crossfade = frames(plan.settings.crossfadeSeconds);
    // Half of less than two frames is zero, so there is nothing to overlap.
    if (crossfade < 2)
        return closed;
    const std::int64_t half = crossfade / 2;

    std::vector<std::int64_t> junctions;
    std::int64_t removed = 0;
    for (const auto& r : ripple) {
        // Each junction moves left by what was removed before it: cuts 1000–1500 and 3000–3200
        // meet at 1000 and 2500.
        junctions.push_back(r.lower - removed);
        removed += r.length();
    }

    for (auto& track : closed.tracks.mutableItems()) {
        if (track.videoTrackID)
            continue; // a video's sound keeps its cut without a crossfade
        for (const std::int64_t junction : junctions) {
            const auto& clips = std::as_const(track.clips);
            std::size_t left = clips.size();
            for (std::size_t i = 0; i < clips.size(); ++i)
                if (clips[i].start + clips[i].length == junction) {
                    left = i;
                    break;
                }
            if (left == clips.size())
                continue;
            std::size_t right = clips.size();
            // The id check keeps an empty clip lying on the junction from being paired with
            // itself.
            for (std::size_t i = 0; i < clips.size(); ++i)
                if (clips[i].start == junction && clips[i].id != clips[left].id) {
                    right = i;
                    break;
                }
            if (right == clips.size())
                continue;
            if (clips[left].linkedVideoClipID || clips[right].linkedVideoClipID)
                continue;
            const AudioAsset* asset = closed.findAsset(clips[left].assetID);
            if (asset == nullptr)
                continue;
            // Each side can grow only by audio its asset still holds: after the left clip's end,
            // before the right clip's offset. With half at 480 and 300 spare frames on the left, h
            // is 300, the overlap 600 and each fade 599.
            const std::int64_t h =
                std::min({half, clips[left].length, clips[right].length,
                          asset->frames - clips[left].offset - clips[left].length, clips[right].offset});
            if (h < 1)
                continue;
            auto& items = track.clips.mutableItems();
            Clip& l = items[left];
            l.length += h;
            l.fadeOut = 2 * h - 1;
            // The older fade gives way so that both fades fit in the clip; as h is at most the old
            // length, at least one frame remains for it.
            l.fadeIn = std::min(l.fadeIn, l.length - (2 * h - 1));
            Clip& r = items[right];
            // Start and offset move together, so the audio keeps its place in time. The clip's end
            // does not move either, and the next junction still finds it.
            r.start -= h;
            r.offset -= h;
            r.length += h;
            r.fadeIn = 2 * h - 1;
            r.fadeOut = std::min(r.fadeOut, r.length - (2 * h - 1));
        }
    }
    closed.validate();
    return closed;
}

} // namespace PodcastCore::FillerRemoval
