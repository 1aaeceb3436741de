/*
 * Moves clips across tracks by one common offset and places a stereo recording as two mono clips.
 * A move first widens the selection through the sound and picture links, then limits the offset so
 * that no clip passes the start of the timeline, then checks locked groups, and only then shifts
 * clips and automation in a copy. When the selection covers every editable clip, the data that
 * belongs to the whole timeline moves along. Both operations validate the copy before handing it
 * over, so a throw leaves the session unchanged.
 */
#include "PodcastCore/Editing/ClipMoves.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Session/StereoImport.hpp"
#include "PodcastCore/Sync/MulticamEdits.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace PodcastCore {

namespace {

constexpr std::int64_t maximumShift = VideoTimeline::maximumTime;

// True for an empty list as well; `movingClips` asks `containsAny` first, so an empty track never
// reaches this test.
bool containsAll(const std::vector<Clip>& clips, const std::set<Base::UUID>& ids) {
    return std::all_of(clips.begin(), clips.end(), [&](const Clip& c) { return ids.count(c.id) != 0; });
}

bool containsAny(const std::vector<Clip>& clips, const std::set<Base::UUID>& ids) {
    return std::any_of(clips.begin(), clips.end(), [&](const Clip& c) { return ids.count(c.id) != 0; });
}

} // namespace

namespace ClipMoves {

// With offset −30, points at 10, 20 and 50 become one point at 0 with the gain of the second, and
// one at 20.
std::vector<GainPoint> shifted(const std::vector<GainPoint>& points, std::int64_t offset) {
    std::vector<GainPoint> out;
    out.reserve(points.size());
    bool collapsed = false;
    for (const auto& p : points) {
        // Frames are checked positions (at most 720 hours), the offset too, so the sum cannot overflow.
        const std::int64_t frame = p.frame + offset;
        // A point that lands exactly on 0 from the right counts as collapsed too. With offset 0 a
        // point at 0 takes the other branch and stays as it is.
        if (frame < 0 || (frame == 0 && offset < 0)) {
            // Removing the last output entry is right only because the points come in ascending
            // order: while points still collapse, that entry is the earlier collapsed one.
            if (collapsed)
                out.pop_back();
            collapsed = true;
            out.push_back(GainPoint{0, p.gainDB});
        } else {
            out.push_back(GainPoint{frame, p.gainDB});
        }
    }
    return out;
}

// The cut at 0 is kept in place even when moving right, so the start stays covered: cuts at 0 and
// 100 moved by 50 become 0 and 150. Moved by −100 both are at 0, and the later one replaces the
// first.
std::vector<CameraCut> shiftedCuts(const std::vector<CameraCut>& cuts, std::int64_t offset) {
    std::vector<CameraCut> out;
    out.reserve(cuts.size());
    for (CameraCut cut : cuts) {
        if (cut.frame != 0)
            cut.frame = std::max<std::int64_t>(0, cut.frame + offset);
        if (!out.empty() && out.back().frame == cut.frame)
            out.back() = cut;
        else
            out.push_back(cut);
    }
    // Runs last because a replaced cut can leave two equal neighbours that were apart before.
    MulticamEdits::coalesce(out);
    return out;
}

} // namespace ClipMoves

// A session without this setting counts as linked.
bool Session::detachedAudioIsLinked() const {
    return detachedAudioLinking.value_or(true);
}

// Clips on tracks bound to a video track are not collected from there. `movingClips` compares its
// selection with this set to decide whether the whole timeline moves.
std::set<Base::UUID> Session::editableClipIDs() const {
    std::set<Base::UUID> ids;
    for (const auto& track : tracks)
        if (!track.videoTrackID)
            for (const auto& clip : track.clips)
                ids.insert(clip.id);
    for (const auto& clip : video.clips)
        ids.insert(clip.id);
    return ids;
}

// Grows the selection until no link crosses its edge. If sounds A and B both point at picture P,
// choosing A brings in P, and P brings in B, in the same pass or the next depending on the order
// of the links. The loop ends because the set only grows and the links are finite. With linking
// off, the ids come back unchanged.
std::set<Base::UUID> Session::magneticallyLinkedClipIDs(const std::set<Base::UUID>& ids) const {
    if (!detachedAudioIsLinked())
        return ids;
    // Links to a picture that is not on the timeline are left out, so the result gains no id
    // without a clip.
    std::set<Base::UUID> pictures;
    for (const auto& clip : video.clips)
        pictures.insert(clip.id);
    // The detached sound clips and their pictures, gathered once; the closure runs over these pairs only.
    std::vector<std::pair<Base::UUID, Base::UUID>> links;
    for (const auto& track : tracks)
        if (!track.videoTrackID)
            for (const auto& clip : track.clips)
                if (clip.linkedVideoClipID && pictures.count(*clip.linkedVideoClipID))
                    links.emplace_back(clip.id, *clip.linkedVideoClipID);
    std::set<Base::UUID> result = ids;
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [sound, picture] : links)
            if (result.count(sound) || result.count(picture)) {
                // Both inserts run whatever the first gives.
                const bool soundAdded = result.insert(sound).second;
                const bool pictureAdded = result.insert(picture).second;
                changed = changed || soundAdded || pictureAdded;
            }
    }
    return result;
}

// Returns the moved session and leaves this one alone. The shift can be smaller than asked for, so
// a caller must not assume that clips moved by exactly `offset`.
Session Session::movingClips(const std::set<Base::UUID>& ids, std::int64_t offset, bool linkAudio) const {
    if (offset < -maximumShift || offset > maximumShift)
        throw PodcastError("Verschiebung außerhalb der Timeline.");
    const std::set<Base::UUID> moving = linkAudio ? magneticallyLinkedClipIDs(ids) : ids;

    bool any = false;
    // The earliest moving start limits a move to the left: at 300, an offset of −500 becomes −300.
    // The limit applies to all moving clips together, which keeps their distances.
    std::int64_t earliest = INT64_MAX;
    for (const auto& track : tracks)
        if (!track.videoTrackID)
            for (const auto& clip : track.clips)
                if (moving.count(clip.id)) {
                    any = true;
                    earliest = std::min(earliest, clip.start);
                }
    for (const auto& clip : video.clips)
        if (moving.count(clip.id)) {
            any = true;
            earliest = std::min(earliest, clip.start);
        }
    if (!any)
        throw PodcastError("Keine verschiebbaren Clips ausgewählt.");
    // An unchecked start below -maximumShift is left to validation; the shift itself must stay in range.
    const std::int64_t d = std::max(offset, -std::clamp(earliest, -maximumShift, maximumShift));

    // A locked group moves as a whole or not at all, whether or not it is enabled. Its clips are
    // visited on audio and video tracks, and a mix of moving and resting ones throws.
    for (const auto& group : editGroups) {
        if (!group.locked)
            continue;
        bool shares = false;
        bool all = true;
        auto visit = [&](const Base::UUID& id) {
            const bool in = moving.count(id) != 0;
            shares |= in;
            all &= in;
        };
        for (const auto& track : tracks)
            if (std::find(group.audioTracks.begin(), group.audioTracks.end(), track.id) !=
                group.audioTracks.end())
                for (const auto& clip : track.clips)
                    visit(clip.id);
        for (const auto& clip : video.clips)
            if (std::find(group.videoTracks.begin(), group.videoTracks.end(), clip.trackID) !=
                group.videoTracks.end())
                visit(clip.id);
        if (shares && !all)
            throw PodcastError("Die gesperrte Schnittgruppe vollständig auswählen oder entsperren.");
    }

    Session copy = *this;
    for (auto& track : copy.tracks.mutableItems()) {
        if (!containsAny(track.clips, moving))
            continue;
        // Gain automation belongs to the track, not to a clip. Shifting it with only some of the
        // clips would put it out of step with those that stay, so a partial selection is refused.
        if (!track.videoTrackID) {
            if (!track.gainAutomation.empty()) {
                if (!containsAll(track.clips, moving))
                    throw PodcastError("Spurautomation erfordert die vollständige Spurauswahl.");
                track.gainAutomation = ClipMoves::shifted(track.gainAutomation, d);
            }
            for (auto& clip : track.clips)
                if (moving.count(clip.id))
                    clip.start += d;
        } else if (!track.gainAutomation.empty()) {
            // On a track bound to a video track only the automation is shifted here, not the
            // clips; the picture clips move further down and `synchronizeVideoAudio` runs after
            // that.
            if (!containsAll(track.clips, moving))
                throw PodcastError("O-Ton-Automation erfordert die vollständige Spurauswahl.");
            track.gainAutomation = ClipMoves::shifted(track.gainAutomation, d);
        }
    }
    for (auto& clip : copy.video.clips)
        if (moving.count(clip.id))
            clip.start += d;

    const std::set<Base::UUID> editable = editableClipIDs();
    // `std::includes` needs sorted ranges, which sets provide. The selection may hold extra ids;
    // what counts is that no editable clip stays behind, since timeline-wide data would then no
    // longer fit it.
    if (std::includes(moving.begin(), moving.end(), editable.begin(), editable.end())) {
        copy.masterAutomation = ClipMoves::shifted(std::as_const(masterAutomation).items(), d);
        for (auto& transcript : copy.transcripts.mutableItems())
            for (auto& word : transcript.words) {
                // Both ends are held so that a word keeps at least one frame: 100–200 moved by
                // −300 becomes 0–1.
                word.start = std::max<std::int64_t>(0, word.start + d);
                word.end = std::max(word.start + 1, word.end + d);
            }
        for (auto& chapter : copy.chapters)
            chapter.position = std::max<std::int64_t>(0, chapter.position + d);
        copy.video.multicam.cuts = ClipMoves::shiftedCuts(video.multicam.cuts, d);
    }
    copy.synchronizeVideoAudio();
    copy.validate();
    return copy;
}

// The original must already be in the pool, unchanged, while the two channel files must be new to
// it. Both targets have to be different mono tracks that are not bound to a video track, and the
// channels must be as long as the original.
std::pair<Base::UUID, Base::UUID> Session::insertStereoFromPool(const StereoImportFiles& files,
                                                                std::int64_t at, const Base::UUID& left,
                                                                const Base::UUID& right,
                                                                const std::optional<Clip>& clip) {
    const char* invalidPair = "Ungültiges Mono-Zielpaar.";
    const AudioAsset* pooled = findAsset(files.original.id);
    if (pooled == nullptr || *pooled != files.original || left == right)
        throw PodcastError(invalidPair);
    // Gives an index rather than a pointer because the track is looked up here but changed later
    // in the copy.
    auto monoTarget = [&](const Base::UUID& id) -> std::optional<std::size_t> {
        const auto& current = tracks.items();
        for (std::size_t i = 0; i < current.size(); ++i)
            if (current[i].id == id)
                return current[i].channels == 1 && !current[i].videoTrackID ? std::optional(i) : std::nullopt;
        return std::nullopt;
    };
    const auto leftIndex = monoTarget(left);
    const auto rightIndex = monoTarget(right);
    if (!leftIndex || !rightIndex || files.left.channels != 1 || files.right.channels != 1 ||
        files.left.frames != files.original.frames || files.right.frames != files.original.frames)
        throw PodcastError(invalidPair);

    Session copy = *this;
    auto& pool = copy.assets.mutableItems();
    // Each channel joins the pool before the next is compared, so this also refuses a left and
    // right file that share an id or filename.
    for (const AudioAsset* channel : {&files.left, &files.right}) {
        for (const auto& existing : pool)
            if (existing.id == channel->id || existing.filename == channel->filename)
                throw PodcastError("Stereo-Aufteilung darf keine Medien ersetzen.");
        pool.push_back(*channel);
    }

    Base::UUID leftClip;
    auto& copyTracks = copy.tracks.mutableItems();
    const std::pair<std::size_t, const AudioAsset*> targets[] = {{*leftIndex, &files.left},
                                                                 {*rightIndex, &files.right}};
    for (const auto& [index, channel] : targets) {
        Track& track = copyTracks[index];
        const double side = channel == &files.left ? -1.0 : 1.0;
        // The track is panned to its side only if it is empty and still centred, so existing clips
        // and a chosen pan keep their sound.
        if (track.clips.empty() && std::abs(track.pan) < 0.0001)
            track.pan = side;
        // A given clip serves as a template for both sides. Its id, asset, name and start are
        // overwritten, the rest, such as offset and length, is kept.
        Clip placed =
            clip ? *clip : Clip::make(Base::UUID(), channel->id, "", 0, 0, channel->frames, 0, 0, 0);
        placed.id = Base::UUID::random();
        placed.assetID = channel->id;
        placed.name = channel->name;
        placed.start = std::max<std::int64_t>(0, at);
        track.clips.push_back(placed);
        if (channel == &files.left)
            leftClip = placed.id;
    }
    // Checked on the copy, so a failure leaves neither pool entries nor clips behind.
    copy.validate();
    *this = std::move(copy);
    return {left, leftClip};
}

} // namespace PodcastCore
