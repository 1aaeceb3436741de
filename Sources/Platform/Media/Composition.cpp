/*
 * Builds timelines out of stretches of source files and turns a time on such a timeline into one
 * finished picture. Tracks grow by appending at their end, which keeps the segments sorted and
 * gapless, and the binary search for a time relies on that. FrameRenderer picks the instruction
 * for the time, finds the segment of each required track, converts the time to source time and
 * reads the frame there. Standard instructions are drawn on the spot; others go to the compositor
 * as a CompositionRequest, and the rendering thread blocks until it is settled. Validation is a
 * separate step that render does not run.
 */
#include "Platform/Media/Composition.hpp"

#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "Platform/Media/MovieFrameReader.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

namespace Platform::Media {

// An empty track ends at 0/1, so the first segment appended to it starts at zero.
MediaTime CompositionTrack::end() const {
    return segments.empty() ? MediaTime{0, 1} : segments.back().range.end();
}

// The search finds the first segment starting after t, which makes the one before it the
// candidate. Ranges are half open: with segments over 0–2 s and 2–5 s, t = 2 gives the second one
// and t = 5 gives null.
const CompositionSegment* CompositionTrack::segment(MediaTime t) const {
    auto it =
        std::upper_bound(segments.begin(), segments.end(), t,
                         [](const MediaTime& at, const CompositionSegment& s) { return at < s.range.start; });
    // Either the track is empty or t lies before its first start; there is no earlier segment to
    // step back to.
    if (it == segments.begin())
        return nullptr;
    --it;
    return t < it->range.end() ? &*it : nullptr;
}

// Ids are the index plus one, so looking a track up needs no search. The reference points into a
// vector: another addTrack may move the tracks, so hold on to the id across such calls, not the
// reference.
CompositionTrack& Composition::addTrack() {
    CompositionTrack track;
    track.id = static_cast<std::int32_t>(tracks_.size() + 1);
    tracks_.push_back(track);
    return tracks_.back();
}

CompositionTrack* Composition::track(std::int32_t id) {
    return id >= 1 && id <= static_cast<std::int32_t>(tracks_.size()) ? &tracks_[id - 1] : nullptr;
}

const CompositionTrack* Composition::track(std::int32_t id) const {
    return id >= 1 && id <= static_cast<std::int32_t>(tracks_.size()) ? &tracks_[id - 1] : nullptr;
}

// Paths are compared as plain strings, so two spellings of one file count as two sources. Entries
// are added at the back and not removed, which keeps indexes stored in segments valid.
std::size_t Composition::source(const std::string& path) {
    const auto it = std::find(sources_.begin(), sources_.end(), path);
    if (it != sources_.end())
        return static_cast<std::size_t>(it - sources_.begin());
    sources_.push_back(path);
    return sources_.size() - 1;
}

// Zero and negative durations are dropped, so no segment without length gets into the track. The
// end is read before the push, which makes the new range begin where the last one stopped.
void Composition::appendEmpty(CompositionTrack& track, MediaTime duration) {
    if (duration.value > 0)
        track.segments.push_back({{track.end(), duration}, std::nullopt, {0, 1}, 1});
}

// The duration counts composition time, not source time: 4 s at scale 0.5 run through 2 s of the
// source.
void Composition::append(CompositionTrack& track, std::size_t source, MediaTime sourceStart,
                         MediaTime duration, double scale) {
    if (duration.value > 0)
        track.segments.push_back({{track.end(), duration}, source, sourceStart, scale});
}

MediaTime Composition::duration() const {
    MediaTime longest{0, 1};
    for (const auto& t : tracks_)
        if (longest < t.end())
            longest = t.end();
    return longest;
}

namespace {

std::string seconds(const MediaTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", t.seconds());
    return text;
}

} // namespace

// `at` is the end of the part covered so far. With instructions over 0–2 s and 3–5 s, the second
// one finds at = 2 before its start of 3 and a gap is reported. The first problem found ends the
// check.
std::optional<std::string> VideoComposition::validate(const Composition& composition,
                                                      MediaTimeRange range) const {
    if (renderWidth <= 0 || renderHeight <= 0 || !frameDuration.numeric() || frameDuration.value <= 0)
        return "Bildgröße und Bilddauer müssen positiv sein.";
    if (instructions.empty())
        return "Keine Anweisungen.";
    MediaTime at = range.start;
    for (const auto& instruction : instructions) {
        const MediaTimeRange r = instruction->timeRange();
        // An instruction without length would leave `at` where it is and pass both the gap and the
        // overlap test.
        if (r.duration.value <= 0)
            return "Leere Anweisung bei " + seconds(r.start) + " s.";
        if (at < r.start)
            return "Lücke zwischen " + seconds(at) + " s und " + seconds(r.start) + " s.";
        if (r.start < at)
            return "Überlappung bei " + seconds(r.start) + " s.";
        for (const std::int32_t id : instruction->requiredSourceTrackIDs())
            if (!composition.track(id))
                return "Unbekannte Spur " + std::to_string(id) + " bei " + seconds(r.start) + " s.";
        at = r.end();
    }
    if (!(at == range.end()))
        return "Anweisungen enden bei " + seconds(at) + " s statt " + seconds(range.end()) + " s.";
    return std::nullopt;
}

// The outcome is guarded by the mutex; the condition variable wakes a thread blocked in wait().
struct CompositionRequest::Sync {
    std::mutex mutex;
    std::condition_variable settled;
    Outcome outcome = Outcome::pending;
};

CompositionRequest::CompositionRequest(std::shared_ptr<const CompositionInstruction> instruction,
                                       MediaTime time, int width, int height,
                                       std::vector<std::pair<std::int32_t, VideoFrame>> sources)
    : instruction_(std::move(instruction)), time_(time), width_(width), height_(height),
      sources_(std::move(sources)), sync_(std::make_shared<Sync>()) {}

const VideoFrame* CompositionRequest::sourceFrame(std::int32_t trackID) const {
    for (const auto& [id, frame] : sources_)
        if (id == trackID && !frame.empty())
            return &frame;
    return nullptr;
}

// The first answer decides the outcome; a later one finds it no longer pending and leaves it
// alone. The lock is released before notifying, so a woken waiter can take the mutex at once.
void CompositionRequest::settle(Outcome outcome) {
    {
        std::lock_guard lock(sync_->mutex);
        if (sync_->outcome != Outcome::pending)
            return;
        sync_->outcome = outcome;
    }
    sync_->settled.notify_all();
}

// The picture is stored before settle takes the lock, so a thread coming back from wait() sees it
// complete. finishWithError keeps the same order for its text.
void CompositionRequest::finish(VideoFrame frame) {
    result_ = std::move(frame);
    settle(Outcome::finished);
}

void CompositionRequest::finishCancelled() {
    settle(Outcome::cancelled);
}

void CompositionRequest::finishWithError(std::string description) {
    error_ = std::move(description);
    settle(Outcome::failed);
}

// The predicate covers spurious wakeups and also an answer given before the wait began, in which
// case this returns without sleeping.
CompositionRequest::Outcome CompositionRequest::wait() {
    std::unique_lock lock(sync_->mutex);
    sync_->settled.wait(lock, [&] { return sync_->outcome != Outcome::pending; });
    return sync_->outcome;
}

struct FrameRenderer::Sources {
    // The reader is built from the asset. Members are destroyed in reverse order, so the asset has
    // to stay declared first to outlive its reader.
    struct Open {
        std::unique_ptr<MovieAsset> asset;
        std::unique_ptr<MovieFrameReader> reader;
    };
    std::map<std::pair<std::size_t, std::int32_t>, Open> open; // by source and track: a reader each
};

FrameRenderer::FrameRenderer(std::shared_ptr<const Composition> composition, VideoComposition video,
                             std::shared_ptr<Compositor> compositor)
    : composition_(std::move(composition)), video_(std::move(video)), compositor_(std::move(compositor)),
      sources_(std::make_unique<Sources>()) {}

// Defined here because deleting through the unique_ptr needs the complete Sources type, which the
// header only declares.
FrameRenderer::~FrameRenderer() = default;

VideoFrame FrameRenderer::render(MediaTime t) {
    const auto& list = video_.instructions;
    if (list.empty() || video_.renderWidth <= 0 || video_.renderHeight <= 0)
        throw std::runtime_error("Videokomposition ohne Anweisungen.");
    // Selects the last instruction starting at or before t. A time before all of them keeps the
    // first one, and t is raised to its start further down.
    auto it = std::upper_bound(list.begin(), list.end(), t,
                               [](const MediaTime& at, const auto& i) { return at < i->timeRange().start; });
    if (it != list.begin())
        --it;
    const auto& instruction = *it;
    // A time at or past the end is moved half a tick before it, since the end itself belongs to no
    // segment of the range: an end of 100/25 (4 s) becomes 199/50 (3.98 s).
    const MediaTimeRange range = instruction->timeRange();
    // Past the end the last picture stays.
    if (!(t < range.end()))
        t = MediaTime{range.end().value * 2 - 1, range.end().timescale * 2};
    if (t < range.start)
        t = range.start;

    std::vector<std::pair<std::int32_t, VideoFrame>> frames;
    for (const std::int32_t id : instruction->requiredSourceTrackIDs()) {
        const CompositionTrack* track = composition_->track(id);
        const CompositionSegment* segment = track ? track->segment(t) : nullptr;
        // An unknown track, a time outside its segments or an empty stretch contributes no frame;
        // a standard instruction then leaves the canvas black.
        if (!segment || !segment->source)
            continue;
        // The entry is created before the file is opened. If opening throws, the reader is still
        // null and the next call for this source and track tries again.
        auto& open = sources_->open[{*segment->source, id}];
        if (!open.reader) {
            open.asset =
                std::make_unique<MovieAsset>(MovieAsset::open(composition_->sources()[*segment->source]));
            open.reader = std::make_unique<MovieFrameReader>(*open.asset);
        }
        const MediaTime into = t - segment->range.start;
        MediaTime at = segment->sourceStart + into;
        // Unscaled material keeps exact MediaTime arithmetic. Otherwise the time goes through
        // seconds and is floored to microseconds: start 1 s, 2 s into the segment and scale 0.5
        // give 2,000,000/1,000,000.
        if (segment->scale != 1) {
            const double s = segment->sourceStart.seconds() + into.seconds() * segment->scale;
            at = MediaTime{static_cast<std::int64_t>(std::floor(s * 1'000'000)), 1'000'000};
        }
        frames.emplace_back(id, open.reader->frame(at));
    }

    if (const auto* standard = dynamic_cast<const StandardInstruction*>(instruction.get())) {
        // An opaque picture of the canvas size placed as it is: the picture is the frame.
        for (const auto& [id, frame] : frames)
            if (id == standard->trackID() && frame.opaque && standard->transform() == Affine{} &&
                frame.width == video_.renderWidth && frame.height == video_.renderHeight) {
                VideoFrame same = frame;
                same.time = t.seconds();
                return same;
            }
        VideoFrame canvas = VideoFrame::make(video_.renderWidth, video_.renderHeight, false);
        canvas.fill(0, 0, 0, 255);
        for (const auto& [id, frame] : frames)
            if (id == standard->trackID()) {
                PictureLayer layer;
                layer.source = &frame;
                layer.placement = layerPlacement(standard->transform(), frame.height, canvas.height);
                drawOver(canvas, layer);
            }
        canvas.time = t.seconds();
        return canvas;
    }
    if (!compositor_)
        throw std::runtime_error("Videokomposition verlangt einen Kompositor.");
    // Shared ownership lets the compositor keep the request for as long as it needs it, while this
    // thread still reads the answer.
    auto request = std::make_shared<CompositionRequest>(instruction, t, video_.renderWidth,
                                                        video_.renderHeight, std::move(frames));
    compositor_->startRequest(request);
    switch (request->wait()) {
    case CompositionRequest::Outcome::finished: {
        VideoFrame out = request->result();
        // The requested time replaces whatever time the compositor left on its picture.
        out.time = t.seconds();
        return out;
    }
    case CompositionRequest::Outcome::cancelled:
        throw std::runtime_error("Videobild abgebrochen.");
    default:
        throw std::runtime_error(request->error());
    }
}

} // namespace Platform::Media
