/*
 * Mixes each linked audio track in windows of 100 ms and turns every window into one level per
 * track, from which the camera cuts are planned. The audio files are opened and checked up front;
 * then a single pass runs forward through the session, window by window and track by track. Clip
 * gain, polarity and fades are applied, so the levels follow the edited tracks and not the raw
 * recordings. The pass depends on clips sorted by start and on windows visited in rising order.
 */
#include "AutopilotCore/Analysis/SpeakerAnalysis.hpp"

#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace AutopilotCore {

using PodcastCore::Clip;
using PodcastCore::PodcastError;
using PodcastCore::SpeakerLevelWindow;

namespace {

// A tenth of a second at 48 kHz.
constexpr std::int64_t windowFrames = 4800;

// One track's reading state. clips and audio run in parallel, so entry i of one belongs to entry i
// of the other and both must be filled in the same order.
struct Lane {
    Base::UUID id;
    int channels = 1;
    std::vector<Clip> clips; // by start
    // Borrowed from the map of opened files, which has to outlive the lanes.
    std::vector<const FloatAudio*> audio;
    // First clip that may still reach into the current window. It never moves back.
    size_t cursor = 0;
};

} // namespace

std::vector<SpeakerLevelWindow> SpeakerAnalysis::levels(const PodcastCore::Session& session,
                                                        const PodcastCore::SpeakerFollowSettings& settings,
                                                        const std::filesystem::path& root,
                                                        const PipelineCancellation& cancel,
                                                        const std::function<void(double)>& progress) {
    cancel.check();
    session.validate();
    settings.validate(session);
    const std::int64_t duration = session.duration();
    if (duration > PodcastCore::frames(21600))
        throw PodcastError("Sprecheranalyse unterstützt bis zu sechs Stunden pro Projekt.");

    // Each file is opened once, however many clips use it. The map owns the files through
    // pointers, so the addresses held by the lanes stay valid while it grows.
    std::map<Base::UUID, std::unique_ptr<FloatAudio>> mapped;
    std::vector<Lane> lanes;
    for (const auto& track : session.visibleAudioTracks()) {
        // Tracks without a link to a speaker setting are left out and get no entry in the windows.
        if (std::none_of(settings.links.begin(), settings.links.end(),
                         [&](const auto& link) { return link.audioTrack == track.id; }))
            continue;
        Lane lane;
        lane.id = track.id;
        lane.channels = track.channels == 2 ? 2 : 1;
        lane.clips = track.clips.items();
        // Sorted on a copy, so the session keeps its own order. Both the cursor and the early end
        // of the clip loop rely on rising starts.
        std::stable_sort(lane.clips.begin(), lane.clips.end(),
                         [](const Clip& a, const Clip& b) { return a.start < b.start; });
        for (const auto& clip : lane.clips) {
            auto found = mapped.find(clip.assetID);
            if (found == mapped.end()) {
                const PodcastCore::AudioAsset* asset = session.findAsset(clip.assetID);
                std::unique_ptr<FloatAudio> audio;
                try {
                    audio = std::make_unique<FloatAudio>(root / "Media" / asset->filename, 1, true);
                } catch (const PodcastError&) {
                    throw PodcastError("Ungültige Audiodateigröße für Sprecheranalyse.");
                }
                // Four bytes per float sample: 48000 stereo frames must be exactly 384000 bytes.
                // The mixing loop reads through a raw pointer with no check of its own, so a file
                // of another length is refused here.
                if (static_cast<std::int64_t>(audio->data().size()) != asset->frames * asset->channels * 4)
                    throw PodcastError("Ungültige Audiodateigröße für Sprecheranalyse.");
                found = mapped.emplace(clip.assetID, std::move(audio)).first;
            }
            lane.audio.push_back(found->second.get());
        }
        lanes.push_back(std::move(lane));
    }

    // Rounded up, so a started window counts: 10000 frames give 3 windows, the last with 400
    // frames. An empty session gives none.
    const std::int64_t count = (duration + windowFrames - 1) / windowFrames;
    std::vector<SpeakerLevelWindow> windows;
    windows.reserve(static_cast<size_t>(std::max<std::int64_t>(count, 0)));
    std::vector<float> left(windowFrames), right(windowFrames);
    for (std::int64_t i = 0; i < count; ++i) {
        cancel.check();
        const std::int64_t ws = i * windowFrames;
        const std::int64_t we = std::min(ws + windowFrames, duration);
        // The real length of the window, so a short last one is not averaged over frames it does
        // not have and read too low.
        const std::int64_t n = std::max<std::int64_t>(we - ws, 1);
        std::map<Base::UUID, double> levelsDB;
        for (auto& lane : lanes) {
            // Stops at the first clip that is still running. A shorter clip behind it may already
            // have ended.
            while (lane.cursor < lane.clips.size() && lane.clips[lane.cursor].end() <= ws)
                ++lane.cursor;
            // The two buffers are shared by all lanes, so the previous lane's sound has to be
            // cleared first.
            std::fill(left.begin(), left.end(), 0.0F);
            std::fill(right.begin(), right.end(), 0.0F);
            for (size_t c = lane.cursor; c < lane.clips.size() && lane.clips[c].start < we; ++c) {
                const Clip& clip = lane.clips[c];
                const std::int64_t a = std::max(ws, clip.start);
                const std::int64_t b = std::min(we, clip.end());
                // Catches clips that ended before this window but sit behind a longer one that
                // holds the cursor.
                if (a >= b)
                    continue;
                float gain = static_cast<float>(std::pow(10.0, clip.gainDB / 20.0));
                // The sign matters because clips are summed before the level is taken: overlapping
                // clips of opposite polarity cancel.
                if (clip.phaseInverted.value_or(false))
                    gain = -gain;
                const float* samples = lane.audio[c]->samples();
                const int ch = lane.channels;
                for (std::int64_t f = a; f < b; ++f) {
                    const std::int64_t d = f - clip.start;
                    float factor = gain;
                    // The ramp starts at zero: with a fade of 480 frames, frame 0 is silent, frame
                    // 240 has half the gain and frame 480 all of it.
                    if (clip.fadeIn > 0)
                        factor *= std::min(static_cast<float>(d) / static_cast<float>(clip.fadeIn), 1.0F);
                    // Counted from the last frame, which is silent. Where both fades overlap,
                    // their factors multiply.
                    if (clip.fadeOut > 0)
                        factor *= std::min(
                            static_cast<float>(clip.length - 1 - d) / static_cast<float>(clip.fadeOut), 1.0F);
                    const float* s = samples + (clip.offset + d) * ch;
                    const float l = s[0];
                    // Mono is used for both sides, so it reads the same level as a stereo track
                    // with two equal channels.
                    const float r = ch == 2 ? s[1] : l;
                    // One NaN or infinite sample would spoil the level of the whole window, so the
                    // frame is dropped on both sides.
                    if (!std::isfinite(l) || !std::isfinite(r))
                        continue;
                    left[static_cast<size_t>(f - ws)] += factor * l;
                    right[static_cast<size_t>(f - ws)] += factor * r;
                }
            }
            double sum = 0;
            for (std::int64_t f = 0; f < we - ws; ++f) {
                const double l = left[static_cast<size_t>(f)];
                const double r = right[static_cast<size_t>(f)];
                sum += (l * l + r * r) * 0.5;
            }
            // The lower bound equals -160 dB and avoids the logarithm of zero. A track with no
            // clip in the window gets this value too, so every window has an entry for each lane.
            // A steady 0.1 on both sides gives -20 dB.
            levelsDB[lane.id] =
                20.0 * std::log10(std::max(std::sqrt(sum / static_cast<double>(n)), 0.00000001));
        }
        windows.emplace_back(ws, std::move(levelsDB));
        // Every tenth window, which is once per second of session time.
        if (i % 10 == 0 && progress)
            progress(static_cast<double>(i) / static_cast<double>(count));
    }
    cancel.check();
    if (progress)
        progress(1.0);
    return windows;
}

// The progress callback belongs to the level pass alone, so it has already received 1.0 when the
// planning starts.
std::vector<PodcastCore::CameraCut> SpeakerAnalysis::run(const PodcastCore::Session& session,
                                                         const PodcastCore::SpeakerFollowSettings& settings,
                                                         const std::filesystem::path& root,
                                                         const PipelineCancellation& cancel,
                                                         const std::function<void(double)>& progress) {
    const auto windows = levels(session, settings, root, cancel, progress);
    return PodcastCore::SpeakerFollowing::plan(windows, settings, session.video.frameRate).cuts;
}

} // namespace AutopilotCore
