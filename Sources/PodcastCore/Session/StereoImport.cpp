/*
 * Picks the landing place for a stereo file, puts its two halves into a session as paired clips,
 * and replaces certain track and group labels. resolve() only reads the session and answers with a
 * pair of track ids or the whole-file case; insertStereoPair() takes such a pair of ids and checks
 * it again itself. It edits a copy of the session and assigns it back at the end, so a throw on
 * the way leaves the session as it was. updateTemplateLabels() stands apart from both and edits in
 * place.
 */
#include "PodcastCore/Session/StereoImport.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cmath>
#include <utility>
#include <vector>

namespace PodcastCore {

StereoImportDestination StereoImportDestination::monoPair(const Base::UUID& left, const Base::UUID& right) {
    return {Kind::monoPair, left, right};
}

StereoImportDestination StereoImportDestination::stereo() {
    return {};
}

StereoImportDestination StereoImportDestination::resolve(const Session& in,
                                                         const std::optional<Base::UUID>& target,
                                                         const std::set<Base::UUID>& selected) {
    const auto& tracks = in.tracks.items();
    if (!target)
        return stereo();
    // i ends at tracks.size() when the target id names no track. That case and a two-channel
    // target both mean the file stays whole.
    std::size_t i = 0;
    while (i < tracks.size() && tracks[i].id != *target)
        ++i;
    if (i == tracks.size() || tracks[i].channels == 2)
        return stereo();
    std::vector<const Track*> chosen;
    // Walks the tracks rather than the set, so chosen is in track order and the upper track
    // becomes the left side. Selected ids without a track drop out here.
    for (const auto& track : tracks)
        if (selected.count(track.id))
            chosen.push_back(&track);
    // The selection counts only if it is exactly two mono tracks and the target is one of them.
    // With three selected, or the target outside the selection, the neighbour below decides
    // instead.
    if (chosen.size() == 2 && chosen[0]->channels == 1 && chosen[1]->channels == 1 && selected.count(*target))
        return monoPair(chosen[0]->id, chosen[1]->id);
    if (i + 1 < tracks.size() && tracks[i + 1].channels == 1)
        return monoPair(tracks[i].id, tracks[i + 1].id);
    throw PodcastError("Stereo auf Mono benötigt zwei ausgewählte Monospuren oder eine weitere Monospur "
                       "direkt unter dem Ziel.");
}

std::pair<Base::UUID, Base::UUID> Session::insertStereoPair(const StereoImportFiles& files, std::int64_t at,
                                                            const Base::UUID& left, const Base::UUID& right) {
    const auto& current = tracks.items();
    // Finds the index of a mono track; an unknown id and a track with another channel count both
    // give nullopt.
    auto monoTrack = [&](const Base::UUID& id) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < current.size(); ++i)
            if (current[i].id == id && current[i].channels == 1)
                return i;
        return std::nullopt;
    };
    const char* invalidPair = "Ungültiges Stereo-/Monospurpaar.";
    if (at < 0 || left == right)
        throw PodcastError(invalidPair);
    auto leftIndex = monoTrack(left);
    if (!leftIndex)
        throw PodcastError(invalidPair);
    auto rightIndex = monoTrack(right);
    if (!rightIndex || files.original.channels != 2 || files.left.channels != 1 ||
        files.right.channels != 1 || files.left.frames != files.original.frames ||
        files.right.frames != files.original.frames)
        throw PodcastError(invalidPair);

    const AudioAsset* three[] = {&files.original, &files.left, &files.right};
    const char* replaces = "Stereo-Import darf vorhandene Medien nicht ersetzen.";
    // Compares the pairs 0-1, 0-2 and 1-2, so the three new assets share neither an id nor a
    // filename among themselves.
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            if (three[a]->id == three[b]->id || three[a]->filename == three[b]->filename)
                throw PodcastError(replaces);
    for (const AudioAsset* asset : three)
        for (const auto& existing : std::as_const(assets))
            if (existing.id == asset->id || existing.filename == asset->filename)
                throw PodcastError(replaces);

    // The copy has the same track order, so the indices found above hold for it too.
    Session copy = *this;
    auto& copyTracks = copy.tracks.mutableItems();
    Track& leftTrack = copyTracks[*leftIndex];
    Track& rightTrack = copyTracks[*rightIndex];
    // Runs before the clips are added, since afterwards the track would no longer be empty. A
    // track with clips, or one already panned by 0.0001 or more, keeps its pan.
    if (leftTrack.clips.empty() && std::abs(leftTrack.pan) < 0.0001)
        leftTrack.pan = -1.0;
    if (rightTrack.clips.empty() && std::abs(rightTrack.pan) < 0.0001)
        rightTrack.pan = 1.0;
    auto clipOf = [&](const AudioAsset& half) {
        Clip clip;
        clip.id = Base::UUID::random();
        clip.assetID = half.id;
        clip.name = half.name;
        clip.start = at;
        clip.length = files.original.frames;
        return clip;
    };
    Clip leftClip = clipOf(files.left);
    Clip rightClip = clipOf(files.right);
    // All three assets enter the pool, though the clips refer only to the two halves.
    auto& pool = copy.assets.mutableItems();
    pool.push_back(files.original);
    pool.push_back(files.left);
    pool.push_back(files.right);
    leftTrack.clips.push_back(leftClip);
    rightTrack.clips.push_back(rightClip);
    // Must stay ahead of the assignment: a throw here discards only the copy.
    copy.validate();
    *this = std::move(copy);
    return {left, leftClip.id};
}

void Session::updateTemplateLabels() {
    // Reads first, so that a session with nothing to rename keeps sharing its tracks with its copies.
    const auto& current = tracks.items();
    bool renameTracks = false;
    for (const auto& track : current)
        if (track.name == "Remote" || track.name == "Atmosphäre")
            renameTracks = true;
    if (renameTracks)
        for (auto& track : tracks) {
            if (track.name == "Remote")
                track.name = "Gast 3";
            if (track.name == "Atmosphäre")
                track.name = "FX";
        }
    // The id is part of each test, and else-if allows one rename per group. Group 3 can thus
    // become "Musik" without being taken for group 2, and a second run changes nothing.
    for (auto& group : subgroups) {
        if (group.id == 2 && group.name == "Musik")
            group.name = "Intro/Outro";
        else if (group.id == 3 && group.name == "Einspieler")
            group.name = "Musik";
        else if (group.id == 4 && (group.name == "Gast 3" || group.name == "Gast3" || group.name == "Remote"))
            group.name = "FX";
    }
}

} // namespace PodcastCore
