/*
 * Turns a clip selection into one plan per lane and then replaces the planned clips with a single
 * clip. A plan carries the lane, the clip ids and the span they cover, and the other functions
 * find the clips again by those ids, so a plan belongs to the session state it was made from.
 * Joining in place needs no new media but works only for pieces that continue each other in the
 * same source; otherwise the caller supplies a rendered asset to one of the replace functions.
 * Every change is made on a copy of the session that is assigned back after validation, so a throw
 * leaves the caller's session as it was.
 */
#include "PodcastCore/Editing/ClipConsolidation.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace PodcastCore::ClipConsolidation {

namespace {

const char* const videoSelection =
    "Zusammenhängende Auswahl einer Videospur mit einheitlicher Tonverknüpfung "
    "wählen. Grafiken bleiben als transparente Standbilder erhalten.";
const char* const audioMismatch = "Konsolidierte Audiodaten passen nicht zur Auswahl.";

// Both ranges exclude their end, so clips that only touch do not overlap: 0–100 against 100–200
// fails because 0 + 100 > 100 is false.
bool overlaps(std::int64_t start, std::int64_t length, std::int64_t lower, std::int64_t upper) {
    return start < upper && start + length > lower;
}

// Returns copies in time order, which lets `heal` compare neighbours and go on using the pieces
// after it has erased the originals from the session.
template <class C> std::vector<C> sortedPieces(const std::vector<C>& clips, const std::set<Base::UUID>& ids) {
    std::vector<C> pieces;
    for (const auto& c : clips)
        if (ids.count(c.id))
            pieces.push_back(c);
    std::stable_sort(pieces.begin(), pieces.end(), [](const C& l, const C& r) { return l.start < r.start; });
    return pieces;
}

// Camera sound and validation on a copy; written back only when both pass.
void commit(Session& session, Session copy) {
    // Synchronizing comes first so that validation sees the session in its final state.
    copy.synchronizeVideoAudio();
    copy.validate();
    session = std::move(copy);
}

} // namespace

// For each lane, collects the selected clips, measures their span and refuses when the result
// could not stand as one clip. Ids that match no clip are ignored. Tracks bound to a video track
// get no plan of their own.
std::vector<ClipConsolidationPlan> plans(const Session& session, const std::set<Base::UUID>& selected) {
    const bool linked = session.detachedAudioIsLinked();
    std::vector<ClipConsolidationPlan> out;
    for (const auto& track : session.tracks) {
        if (track.videoTrackID)
            continue;
        // The span starts inverted so that the first selected clip sets both ends; a lane without
        // one is skipped before the range is built.
        std::int64_t lower = INT64_MAX;
        std::int64_t upper = INT64_MIN;
        std::set<Base::UUID> ids;
        for (const auto& c : track.clips)
            if (selected.count(c.id)) {
                ids.insert(c.id);
                lower = std::min(lower, c.start);
                upper = std::max(upper, c.start + c.length);
            }
        if (ids.empty())
            continue;
        // Gaps inside the span are accepted, foreign clips are not. With 0–100 and 200–300
        // selected, an unselected clip at 120–150 throws, one at 300–400 does not.
        for (const auto& c : track.clips)
            if (!ids.count(c.id) && overlaps(c.start, c.length, lower, upper))
                throw PodcastError("Alle Audioclips zwischen Anfang und Ende zum Zusammenkleben auswählen.");
        // While linking is on, a sound clip tied to a picture cannot be glued, because the glued
        // clip stands for several clips but has room for one link.
        if (linked)
            for (const auto& c : track.clips)
                if (ids.count(c.id) && c.linkedVideoClipID)
                    throw PodcastError("Vor dem Konsolidieren getrennten Tons die magnetische "
                                       "Videoverbindung deaktivieren.");
        out.push_back({ConsolidationLane::audio(track.id), ids, EditRange(lower, upper)});
    }
    for (const auto& videoTrack : session.video.tracks) {
        // `chosen` holds pointers into this local list, so it must stay alive and unchanged until
        // the lane is finished.
        const auto clips = session.video.clipsOn(videoTrack.id);
        std::vector<const VideoClip*> chosen;
        std::int64_t lower = INT64_MAX;
        std::int64_t upper = INT64_MIN;
        std::set<Base::UUID> ids;
        for (const auto& c : clips)
            if (selected.count(c.id)) {
                chosen.push_back(&c);
                ids.insert(c.id);
                lower = std::min(lower, c.start);
                upper = std::max(upper, c.end());
            }
        if (chosen.empty())
            continue;
        for (const auto& c : clips)
            if (!ids.count(c.id) && overlaps(c.start, c.length, lower, upper))
                throw PodcastError(videoSelection);
        std::vector<const VideoAsset*> assets;
        for (const VideoClip* c : chosen) {
            auto a = std::find_if(session.video.assets.begin(), session.video.assets.end(),
                                  [&](const VideoAsset& v) { return v.id == c->assetID; });
            // A clip whose asset is not in the pool takes no part in the still-image and
            // aspect-ratio checks.
            if (a == session.video.assets.end())
                continue;
            if (a->isStillImage())
                throw PodcastError(videoSelection);
            assets.push_back(&*a);
        }
        // The glued clip has a single `audioDetached` flag, so the pieces must agree on it.
        // `replaceVideo` relies on this when it copies the flag from whichever piece it finds
        // first.
        const bool detached = chosen.front()->audioDetached;
        if (std::any_of(chosen.begin(), chosen.end(),
                        [&](const VideoClip* c) { return c->audioDetached != detached; }))
            throw PodcastError(videoSelection);
        // The same link rule seen from the picture side: detached sound on an ordinary track that
        // points at one of these pieces blocks the lane while linking is on.
        if (linked &&
            std::any_of(chosen.begin(), chosen.end(), [](const VideoClip* c) { return c->audioDetached; }))
            for (const auto& track : session.tracks)
                if (!track.videoTrackID)
                    for (const auto& c : track.clips)
                        if (c.linkedVideoClipID && ids.count(*c.linkedVideoClipID))
                            throw PodcastError("Vor dem Konsolidieren die magnetische Verbindung zu "
                                               "getrenntem Ton deaktivieren.");
        if (!assets.empty()) {
            // Only the shape has to match, not the size: 1920×1080 and 1280×720 both give 1.7778
            // and pass, while 1440×1080 gives 1.3333 and is refused.
            const auto ratio = [](const VideoAsset* a) {
                return static_cast<double>(a->width) / static_cast<double>(a->height);
            };
            const double first = ratio(assets.front());
            for (const VideoAsset* a : assets)
                // Written so that an undefined ratio (height 0) always refuses.
                if (!(std::abs(ratio(a) - first) < 0.0001))
                    throw PodcastError(
                        "Zum Zusammenkleben einer Videospur Quellen mit gleichem Seitenverhältnis "
                        "wählen.");
        }
        out.push_back({ConsolidationLane::video(videoTrack.id), ids, EditRange(lower, upper)});
    }
    // An empty selection and one that matches only clips on tracks bound to a video track both end
    // here, so a returned list has at least one plan.
    if (out.empty())
        throw PodcastError("Audio- oder Videoclips zum Zusammenkleben auswählen.");
    return out;
}

// Checks that each piece starts where the one before it ends, on the timeline and in the source
// alike. A piece with start 0, offset 50, length 100 can be followed by one with start 100 and
// offset 150; any other offset means a jump in the source and gives false. All checks run before
// `commit`, and that call can still throw.
bool heal(const ClipConsolidationPlan& plan, Session& session) {
    Session copy = session;
    if (plan.lane.isAudio()) {
        const Base::UUID& trackID = std::get<Base::UUID>(plan.lane.track);
        auto& tracks = copy.tracks.mutableItems();
        auto track =
            std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == trackID; });
        if (track == tracks.end())
            return false;
        const auto pieces = sortedPieces(std::as_const(track->clips).items(), plan.ids);
        // A single clip has nothing to be joined to, so it also reports false.
        if (pieces.size() < 2)
            return false;
        const Clip& first = pieces.front();
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const Clip& p = pieces[i];
            // The joined clip keeps one value for each of these, taken from the first piece, so a
            // difference would change how a later piece sounds or looks.
            if (p.assetID != first.assetID || p.gainDB != first.gainDB ||
                p.phaseInverted != first.phaseInverted || p.color != first.color)
                return false;
            if (i > 0) {
                const Clip& e = pieces[i - 1];
                // A fade at an inner cut would vanish in the joined clip, so one on either side of
                // the cut rules out joining. The outer fades are allowed and survive.
                if (e.start + e.length != p.start || e.offset + e.length != p.offset || e.fadeOut != 0 ||
                    p.fadeIn != 0)
                    return false;
            }
        }
        // Starting from the first piece keeps its id, start, offset and fade-in; only the length
        // and the closing fade have to be replaced.
        Clip joined = first;
        joined.length = plan.range.length();
        joined.fadeOut = pieces.back().fadeOut;
        // Erase before adding: the joined clip carries the first piece's id, which is in
        // `plan.ids`, so the other order would remove it as well.
        std::erase_if(track->clips.mutableItems(), [&](const Clip& c) { return plan.ids.count(c.id) != 0; });
        track->clips.push_back(std::move(joined));
    } else {
        auto& clips = copy.video.clips;
        const auto pieces = sortedPieces(std::as_const(clips).items(), plan.ids);
        if (pieces.size() < 2)
            return false;
        const VideoClip& first = pieces.front();
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const VideoClip& p = pieces[i];
            if (p.assetID != first.assetID || p.audioDetached != first.audioDetached)
                return false;
            if (i > 0) {
                const VideoClip& e = pieces[i - 1];
                if (e.start + e.length != p.start || e.offset + e.length != p.offset)
                    return false;
            }
        }
        // Sound clips on a track bound to this video track can carry the same ids as the pictures.
        // A gain, fade or phase inversion set on one of them applies to that piece alone and would
        // be lost or spread by joining, so it rules joining out.
        for (const auto& track : std::as_const(copy.tracks))
            if (track.videoTrackID == first.trackID)
                for (const auto& c : track.clips)
                    if (plan.ids.count(c.id) &&
                        (c.gainDB != 0 || c.fadeIn != 0 || c.fadeOut != 0 || c.phaseInverted == true))
                        return false;
        VideoClip joined = first;
        joined.length = plan.range.length();
        // As in the audio branch, the old pieces must go before the joined clip is added, since it
        // reuses one of their ids.
        std::erase_if(clips.mutableItems(), [&](const VideoClip& c) { return plan.ids.count(c.id) != 0; });
        clips.push_back(std::move(joined));
        // Detached sound linked to a removed piece now belongs to the joined clip.
        for (auto& track : copy.tracks.mutableItems())
            if (!track.videoTrackID)
                for (auto& c : track.clips)
                    if (c.linkedVideoClipID && *c.linkedVideoClipID != first.id &&
                        plan.ids.count(*c.linkedVideoClipID))
                        c.linkedVideoClipID = first.id;
    }
    commit(session, std::move(copy));
    return true;
}

// The asset must fill the planned span exactly and have the track's channel count. The old clips
// are swapped for one new clip over that span.
void replaceAudio(const ClipConsolidationPlan& plan, const AudioAsset& asset, Session& session) {
    if (!plan.lane.isAudio())
        throw PodcastError(audioMismatch);
    const Base::UUID& trackID = std::get<Base::UUID>(plan.lane.track);
    const auto& tracks = session.tracks.items();
    // This iterator points into the caller's session. It is turned into an index further down to
    // reach the same track in the copy.
    auto track = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == trackID; });
    if (track == tracks.end() || asset.frames != plan.range.length() || asset.channels != track->channels)
        throw PodcastError(audioMismatch);
    // A rendered file must be new media: an id or a name already in the pool would make the new clip play
    // the old file.
    for (const auto& existing : std::as_const(session.assets))
        if (existing.id == asset.id || existing.filename == asset.filename)
            throw PodcastError(audioMismatch);
    // The colour comes from the first planned clip in stored order, which need not be the earliest
    // in time; it stays empty if that clip has none.
    std::optional<std::int64_t> color;
    for (const auto& c : track->clips)
        if (plan.ids.count(c.id)) {
            color = c.color;
            break;
        }
    Session copy = session;
    Clip clip = Clip::make(Base::UUID::random(), asset.id, asset.name, plan.range.lower, 0,
                           plan.range.length(), 0, 0, 0);
    clip.color = color;
    copy.assets.push_back(asset);
    auto& target = copy.tracks.mutableItems()[static_cast<std::size_t>(track - tracks.begin())];
    std::erase_if(target.clips.mutableItems(), [&](const Clip& c) { return plan.ids.count(c.id) != 0; });
    target.clips.push_back(std::move(clip));
    // The caller's session is assigned only after this passes.
    copy.validate();
    session = std::move(copy);
}

// Unlike the audio case, the asset may be longer than the span; the new clip still takes just the
// span's length. A shorter one is refused, as it would leave the end without picture.
void replaceVideo(const ClipConsolidationPlan& plan, const VideoAsset& asset, Session& session) {
    const char* mismatch = "Konsolidiertes Video passt nicht zur Auswahl.";
    if (plan.lane.isAudio() || asset.duration < plan.range.length())
        throw PodcastError(mismatch);
    const auto& clips = std::as_const(session.video.clips);
    auto templateClip = std::find_if(clips.begin(), clips.end(),
                                     [&](const VideoClip& c) { return plan.ids.count(c.id) != 0; });
    if (templateClip == clips.end())
        throw PodcastError(mismatch);
    Session copy = session;
    VideoClip clip = VideoClip::make(Base::UUID::random(), asset.id, asset.name, plan.range.lower, 0,
                                     plan.range.length(), std::get<std::int64_t>(plan.lane.track));
    clip.audioDetached = templateClip->audioDetached;
    // The new clip has a fresh id and the old pictures disappear, so links to them would point at
    // nothing. `heal` can redirect such links instead, because there one piece's id survives.
    for (auto& track : copy.tracks.mutableItems())
        if (!track.videoTrackID)
            for (auto& c : track.clips)
                if (c.linkedVideoClipID && plan.ids.count(*c.linkedVideoClipID))
                    c.linkedVideoClipID.reset();
    copy.video.assets.push_back(asset);
    std::erase_if(copy.video.clips.mutableItems(),
                  [&](const VideoClip& c) { return plan.ids.count(c.id) != 0; });
    copy.video.clips.push_back(std::move(clip));
    commit(session, std::move(copy));
}

} // namespace PodcastCore::ClipConsolidation
