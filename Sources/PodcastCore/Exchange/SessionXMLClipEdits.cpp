/*
 * Splits, deletes, trims and range-deletes clips while keeping a video clip and its detached audio
 * in step. The single-clip edits first ask `linked` which ids belong together and then change the
 * video clips and audio tracks that hold them; split and trim do the video before the audio. The
 * range delete cuts every track instead, closes the gap in automation, chapters and transcripts
 * when it ripples, and finally compares the result with a snapshot to renew the links between
 * audio and video pieces. Failures are thrown in the middle of an edit, with the earlier changes
 * still in the session.
 */
#include "PodcastCore/Exchange/SessionXMLClipEdits.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"

#include <algorithm>
#include <map>
#include <optional>

namespace PodcastCore::SessionXMLClipEdits {

namespace {

// A track with a videoTrackID holds camera sound, which perform re-aligns with the video after
// each step, so the clip edits leave it alone.
bool editable(const Track& track) {
    return !track.videoTrackID;
}

// The ids of the video clips in `ids`, in stored order, taken before an edit appends right parts.
std::vector<Base::UUID> videoClipsAmong(const std::set<Base::UUID>& ids, const Session& session) {
    std::vector<Base::UUID> out;
    for (const auto& clip : session.video.clips)
        if (ids.count(clip.id))
            out.push_back(clip.id);
    return out;
}

// The pointer leads into the session's own clip list and holds only until that list changes;
// nullptr when no clip has the id.
VideoClip* videoClip(const Base::UUID& id, Session& session) {
    for (auto& clip : session.video.clips)
        if (clip.id == id)
            return &clip;
    return nullptr;
}

} // namespace

// Follows one link only. From a video clip it reaches every audio clip linked to it; from an audio
// clip it reaches that clip's video, but not other audio linked to the same video. The result
// contains `id` itself even if nothing is linked or linking is switched off.
std::set<Base::UUID> linked(const Base::UUID& id, const Session& session) {
    std::set<Base::UUID> ids{id};
    if (!session.detachedAudioIsLinked())
        return ids;
    for (const auto& track : session.tracks)
        if (editable(track))
            for (const auto& clip : track.clips)
                if (clip.linkedVideoClipID && (*clip.linkedVideoClipID == id || clip.id == id)) {
                    ids.insert(*clip.linkedVideoClipID);
                    ids.insert(clip.id);
                }
    return ids;
}

// Cuts the video clips first, because the right audio parts need the ids of the right video parts
// for their links. Whichever kind of clip `id` names, its right part gets the id `right`; the
// partners' right parts get ids of their own.
void split(const Base::UUID& id, std::int64_t at, const Base::UUID& right, Session& session) {
    const auto ids = linked(id, session);

    std::map<Base::UUID, Base::UUID> rightParts; // split video clip → its right part
    for (const auto& videoID : videoClipsAmong(ids, session)) {
        Base::UUID part = VideoEdits::split(videoID, at, session.video);
        // The new part is renamed before it goes into the map, so that linked audio points to the
        // final id.
        if (videoID == id) {
            if (VideoClip* clip = videoClip(part, session))
                clip->id = right;
            part = right;
        }
        rightParts[videoID] = part;
    }

    for (auto& track : session.tracks) {
        if (!editable(track))
            continue;
        bool touches = false;
        // Looks through a const view first, so that mutable access is taken only on tracks that
        // really change.
        for (const auto& clip : std::as_const(track.clips))
            touches = touches || ids.count(clip.id) != 0;
        if (!touches)
            continue;
        auto& clips = track.clips.mutableItems();
        // Runs backwards because each cut inserts a clip at i + 1: the indexes still to be visited
        // stay valid and the new part is not visited again.
        for (std::size_t i = clips.size(); i-- > 0;) {
            if (!ids.count(clips[i].id))
                continue;
            const Clip old = clips[i];
            const std::int64_t d = at - old.start;
            // The cut must lie strictly inside, or one part would be empty. Example: start 1000,
            // length 500, offset 200, cut at 1200 gives d = 200; the left part keeps 200 samples,
            // the right one starts at 1200 with offset 400 and length 300.
            if (!(d > 0 && d < old.length))
                throw PodcastError("Cursor innerhalb des ausgewählten Clips setzen.");
            Clip left = old;
            left.length = d;
            // The outer fade is kept as far as it fits and the new inner edge gets at most cutFade
            // from the room left over, so both fades together never exceed the part. With a
            // fade-in of 150 and d = 100, the fade-in becomes 100 and the fade-out 0.
            left.fadeIn = std::min(old.fadeIn, d);
            left.fadeOut = std::min(d - left.fadeIn, Edits::cutFade);
            Clip rest = old;
            rest.id = old.id == id ? right : Base::UUID::random();
            rest.start = at;
            rest.offset = old.offset + d;
            rest.length = old.length - d;
            rest.fadeOut = std::min(old.fadeOut, rest.length);
            rest.fadeIn = std::min(rest.length - rest.fadeOut, Edits::cutFade);
            // If the linked video clip was not cut here, the right part keeps the link it copied
            // from the old clip.
            if (old.linkedVideoClipID) {
                const auto found = rightParts.find(*old.linkedVideoClipID);
                if (found != rightParts.end())
                    rest.linkedVideoClipID = found->second;
            }
            clips[i] = left;
            clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
        }
    }
}

void remove(const Base::UUID& id, Session& session) {
    const auto ids = linked(id, session);
    auto gone = [&](const auto& clip) { return ids.count(clip.id) != 0; };
    for (auto& track : session.tracks) {
        if (!editable(track) || std::none_of(track.clips.cbegin(), track.clips.cend(), gone))
            continue;
        auto& clips = track.clips.mutableItems();
        clips.erase(std::remove_if(clips.begin(), clips.end(), gone), clips.end());
    }
    if (std::any_of(session.video.clips.cbegin(), session.video.clips.cend(), gone)) {
        auto& clips = session.video.clips.mutableItems();
        clips.erase(std::remove_if(clips.begin(), clips.end(), gone), clips.end());
    }
}

// Moves both edges of the clip and its partners to the requested positions or throws; a range that
// can only be reached in part is refused, not shortened.
void trim(const Base::UUID& id, std::int64_t start, std::int64_t end, Session& session) {
    const auto ids = linked(id, session);

    for (const auto& videoID : videoClipsAmong(ids, session)) {
        VideoEdits::trim(videoID, start, true, EditMode::slip, session.video);
        VideoEdits::trim(videoID, end, false, EditMode::slip, session.video);
        const VideoClip* clip = videoClip(videoID, session);
        const auto rate = session.video.frameRate;
        // The video edges are compared with the snapped request, since they can only lie on frame
        // boundaries. The clip is looked up again after the trims, so the check sees their result.
        if (clip == nullptr || clip->start != snap(rate, start) || clip->end() != snap(rate, end))
            throw PodcastError("Video-Trimmbereich überschreitet die Quellreserve oder einen Nachbarclip.");
    }

    for (auto& track : session.tracks) {
        if (!editable(track))
            continue;
        for (std::size_t i = 0; i < track.clips.size(); ++i) {
            if (!ids.count(std::as_const(track.clips)[i].id))
                continue;
            // Works on a copy that is written back only after the range check below.
            Clip clip = std::as_const(track.clips)[i];
            const auto asset = session.asset(clip.assetID);
            if (!asset)
                throw PodcastError("Audioquelle fehlt.");
            const std::int64_t frames = asset->frames;

            // The start may go no further left than the beginning of the source or of the
            // timeline, and no further right than one sample before the old end. With start 1000
            // and offset 200 the earliest start is 800.
            const std::int64_t s = std::max(
                {std::min(start, clip.start + clip.length - 1), clip.start - clip.offset, std::int64_t{0}});
            const std::int64_t d = s - clip.start;
            clip.start = s;
            clip.offset += d;
            clip.length -= d;
            // The inner end of the fade stays where it was on the timeline: with start 1000 and a
            // fade-in of 300, trimming to 1100 leaves a fade-in of 200.
            clip.fadeIn = std::max(clip.fadeIn - d, std::int64_t{0});
            clip.normalize(frames);

            // The end is limited by the last source frame, measured from the start and offset
            // already changed above, and leaves at least one sample.
            const std::int64_t e = std::max(std::min(clip.start + frames - clip.offset, end), clip.start + 1);
            const std::int64_t cut = clip.start + clip.length - e;
            clip.length = e - clip.start;
            clip.fadeOut = std::max(clip.fadeOut - cut, std::int64_t{0});
            clip.normalize(frames);

            // Any limit that took effect above shows up here as a difference from the request.
            if (clip.start != start || clip.end() != end)
                throw PodcastError("Trimmbereich überschreitet Quellreserve.");
            track.clips[i] = clip;
        }
    }
}

// Removes the points in the half-open range and moves later ones left by its length. For 100 to
// 200, a point at 99 stays, one at 150 goes and one at 200 lands on 100.
std::vector<GainPoint> shift(const std::vector<GainPoint>& points, EditRange range) {
    std::vector<GainPoint> out;
    out.reserve(points.size());
    for (GainPoint point : points) {
        if (point.frame >= range.lower && point.frame < range.upper)
            continue;
        if (point.frame >= range.upper)
            point.frame -= range.length();
        out.push_back(point);
    }
    return out;
}

void deleteRange(EditRange range, bool ripple, Session& session) {
    // The links are renewed at the end from the clips as they were, so the snapshot has to be
    // taken before the first cut.
    const Session before = session;

    std::int64_t lower = range.lower, upper = range.upper;
    // With video present, both edges snap to frames so that audio and video lose the same span. A
    // range shorter than a frame can collapse to nothing and is refused below.
    if (!session.video.clips.empty()) {
        const std::int64_t a = snap(session.video.frameRate, lower);
        const std::int64_t b = snap(session.video.frameRate, upper);
        lower = std::max(std::min(a, b), std::int64_t{0});
        upper = std::max(std::max(a, b), std::int64_t{0});
    }
    if (lower == upper)
        throw PodcastError("Bereich ist kürzer als ein Videobild.");
    const EditRange cut = EditRange::bounds(lower, upper);
    const std::int64_t delta = upper - lower;

    for (auto& track : session.tracks) {
        Track edited = Edits::deleteRange(cut, track, ripple);
        if (ripple)
            edited.gainAutomation = shift(edited.gainAutomation, cut);
        track = std::move(edited);
    }

    std::set<std::int64_t> videoTracks;
    for (const auto& track : session.video.tracks)
        videoTracks.insert(track.id);
    VideoEdits::deleteRange(cut, videoTracks, ripple ? EditMode::shuffle : EditMode::slip, session.video);

    // Without ripple nothing after the range moves, so automation, chapters and transcripts stay
    // as they are.
    if (ripple) {
        session.masterAutomation = shift(std::as_const(session.masterAutomation).items(), cut);

        std::vector<Chapter> chapters;
        for (Chapter chapter : session.chapters) {
            if (chapter.position >= lower && chapter.position < upper)
                continue;
            if (chapter.position >= upper)
                chapter.position -= delta;
            chapters.push_back(std::move(chapter));
        }
        session.chapters = std::move(chapters);

        for (auto& transcript : session.transcripts) {
            std::vector<TranscriptWord> words;
            for (TranscriptWord word : transcript.words) {
                // A word that overlaps the range at all is dropped whole; one that ends exactly at
                // `lower` stays.
                if (word.start < upper && lower < word.end)
                    continue;
                if (word.start >= upper) {
                    word.start -= delta;
                    word.end -= delta;
                }
                words.push_back(std::move(word));
            }
            transcript.words = std::move(words);
        }
    }

    relinkDetachedAudio(before, session);
}

// Works out for each linked audio piece where its video piece must now lie, and links the two if
// exactly one clip fits. Audio whose old picture or old source clip cannot be found keeps its
// link.
void relinkDetachedAudio(const Session& before, Session& session) {
    for (auto& track : session.tracks) {
        if (!editable(track))
            continue;
        for (std::size_t i = 0; i < track.clips.size(); ++i) {
            const Clip& c = std::as_const(track.clips)[i];
            if (!c.linkedVideoClipID)
                continue;
            const VideoClip* picture = nullptr;
            for (const auto& clip : before.video.clips)
                if (clip.id == *c.linkedVideoClipID) {
                    picture = &clip;
                    break;
                }
            if (picture == nullptr)
                continue;
            const Clip* source = nullptr;
            for (const auto& old : before.tracks) {
                if (!editable(old))
                    continue;
                // The old clip this piece came from has the same asset and link, and its source
                // range encloses the piece.
                for (const auto& clip : old.clips)
                    if (clip.assetID == c.assetID && clip.linkedVideoClipID == c.linkedVideoClipID &&
                        clip.offset <= c.offset && clip.offset + clip.length >= c.offset + c.length) {
                        source = &clip;
                        break;
                    }
                if (source != nullptr)
                    break;
            }
            if (source == nullptr)
                continue;
            // Carries the old distance between sound and picture over to the piece. If both began
            // at 0 with offset 0, an audio piece with offset 600 at start 400 calls for a video
            // clip with offset 600 at start 400 and the same length.
            const std::int64_t offset = picture->offset + (c.offset - source->offset);
            const std::int64_t start = c.start - (source->start - picture->start);
            std::optional<Base::UUID> match;
            int matches = 0;
            for (const auto& clip : session.video.clips)
                if (clip.assetID == picture->assetID && clip.offset == offset && clip.start == start &&
                    clip.length == c.length) {
                    match = clip.id;
                    ++matches;
                }
            // Several equal candidates leave the choice open, so the old link is kept then, as it
            // is when none fits.
            if (matches == 1 && match != c.linkedVideoClipID)
                track.clips[i].linkedVideoClipID = match;
        }
    }
}

} // namespace PodcastCore::SessionXMLClipEdits
