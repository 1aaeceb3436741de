/*
 * Carries out a returned edit-list step by step on a copy of the session. `perform` hands each
 * operation to `apply`, which picks the handler by name; the handler reads its attributes through
 * `Reader`, changes the copy and returns a German summary line. Every step sees the result of the
 * one before, so ids and positions are judged against the current copy and not the session passed
 * in. An error in a step ends the whole run, and the copy is lost with it.
 */
#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/Editing/GroupEdits.hpp"
#include "PodcastCore/Exchange/SessionXML.hpp"
#include "PodcastCore/Exchange/SessionXMLClipEdits.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Sync/MulticamEdits.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <set>

namespace PodcastCore::SessionXML {

namespace {

constexpr const char* dash = "\u2013";

// Optional sign, then ASCII digits only: no spaces, fraction, exponent or other digit forms.
std::optional<std::int64_t> integer(const std::string& text, std::int64_t limit) {
    // Accepts values from -limit to limit; an empty text or a sign alone gives nullopt. Leading
    // zeros are fine, so "007" is 7.
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    bool over = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        if (!over) {
            // Before each step `value` is at most `limit`, so it cannot grow past ten times the
            // limit plus 9; a caller's limit must leave that much room in 64 bits. With a limit of
            // 1000, "1001" goes from 100 to 1001, and further digits are then checked but no
            // longer added.
            value = value * 10 + (c - '0');
            over = value > limit; // leading zeros may follow, but never more than the limit
        }
    }
    if (over)
        return std::nullopt;
    return negative ? -value : value;
}

// Holds only a reference, so the operation has to outlive it. Its messages name the attribute but
// not the step, which `perform` puts in front.
struct Reader {
    const SessionXMLOperation& operation;

    // An empty attribute counts as missing. The returned reference points into the operation.
    const std::string& value(const std::string& name) const {
        const auto found = operation.attributes.find(name);
        if (found == operation.attributes.end() || found->second.empty())
            throw PodcastError("Attribut " + name + " fehlt.");
        return found->second;
    }
    std::int64_t frame(const std::string& name) const {
        const auto position = integer(value(name), VideoTimeline::maximumTime);
        if (!position || *position < 0)
            throw PodcastError(name + " muss eine gültige Sampleposition sein.");
        return *position;
    }
    Base::UUID uuid(const std::string& name) const {
        const auto id = Base::UUID::parse(value(name));
        if (!id)
            throw PodcastError(name + " ist keine gültige UUID.");
        return *id;
    }
    // Refuses attributes beyond the given names, so a misspelt one is reported and not silently
    // ignored. It does not ask whether the named ones are present; that shows when they are read.
    void allow(std::initializer_list<const char*> names) const {
        // Not a structured binding: clang 14 cannot capture one in the lambda.
        for (const auto& attribute : operation.attributes) {
            const std::string& name = attribute.first;
            if (std::none_of(names.begin(), names.end(),
                             [&](const char* allowed) { return name == allowed; }))
                throw PodcastError("Unbekanntes Attribut in Schnittoperation.");
        }
    }
};

std::string marker(const Reader& in, Session& session) {
    in.allow({"name", "at"});
    const std::string name = in.value("name");
    const std::int64_t at = in.frame("at");
    // Measured in bytes of UTF-8, so a name with umlauts reaches the limit with fewer characters.
    if (name.size() > 500)
        throw PodcastError("Markername ist zu lang.");
    session.chapters.push_back(Chapter::make(Base::UUID::random(), name, at));
    // The new marker was appended last and the sort is stable, so it comes after existing markers
    // at the same position.
    std::stable_sort(session.chapters.begin(), session.chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return a.position < b.position; });
    return "Marker: " + name + " · " + clock(at);
}

std::string cameraCut(const Reader& in, Session& session) {
    in.allow({"track", "at"});
    const auto track = integer(in.value("track"), 1'000'000'000'000'000);
    if (!track)
        throw PodcastError("Ungültige Kameraspur.");
    const std::int64_t at = in.frame("at");
    auto& video = session.video;
    // The first cut in a session without a camera program switches it on; later cuts in the list
    // find it enabled and skip this part.
    if (!video.multicam.enabled) {
        std::vector<std::int64_t> cameras;
        for (const auto& videoTrack : video.tracks)
            if (std::any_of(video.clips.cbegin(), video.clips.cend(), [&](const VideoClip& clip) {
                    if (clip.trackID != videoTrack.id)
                        return false;
                    // One clip that is not a still image makes the track a camera. A clip whose
                    // asset cannot be found counts as such too.
                    const auto asset = video.asset(clip.assetID);
                    return !asset || !asset->isStillImage();
                }))
                cameras.push_back(videoTrack.id);
        // At most three cameras are enabled here, so the one asked for goes first and the rest
        // follow in track order. With cameras 1, 2, 3, 4 and a cut to 4, the choice is 4, 1, 2.
        if (cameras.size() > 3) {
            std::vector<std::int64_t> chosen{*track};
            for (const auto camera : cameras)
                if (camera != *track && chosen.size() < 3)
                    chosen.push_back(camera);
            cameras = std::move(chosen);
        }
        MulticamEdits::enable(cameras, video);
    }
    MulticamEdits::cut(*track, at, video);
    return "Kamera " + std::to_string(*track) + " · " + clock(at);
}

std::string deleteRange(const Reader& in, Session& session) {
    in.allow({"start", "end", "ripple"});
    const std::int64_t start = in.frame("start");
    const std::int64_t end = in.frame("end");
    // Looked up directly because this attribute may be absent, which means "false". If present it
    // must be exactly "true" or "false"; an empty value is refused.
    const auto found = in.operation.attributes.find("ripple");
    const std::string ripple = found == in.operation.attributes.end() ? "false" : found->second;
    // The duration is that of the copy at this step, so an earlier ripple delete shortens what a
    // later one may reach.
    if (!(start < end) || end > session.duration() || (ripple != "true" && ripple != "false"))
        throw PodcastError("Ungültiger Löschbereich oder ripple-Wert.");
    SessionXMLClipEdits::deleteRange(EditRange::bounds(start, end), ripple == "true", session);
    return "Alle Spuren: " + clock(start) + dash + clock(end) + " entfernen" +
           (ripple == "true" ? " · Lückenschluss" : " · Zeitlücke");
}

// The caller must have checked that the id is an editable clip: if it is found neither among the
// video clips nor on the audio tracks, `sound` is empty when its start is read. Both finds are
// copies, since the session is replaced further down.
void move(const Base::UUID& clip, std::int64_t at, Session& session) {
    std::optional<VideoClip> picture;
    for (const auto& candidate : session.video.clips)
        if (candidate.id == clip) {
            picture = candidate;
            break;
        }
    std::optional<Clip> sound;
    std::optional<Base::UUID> soundTrack;
    if (!picture)
        for (const auto& track : session.tracks) {
            if (track.videoTrackID)
                continue;
            for (const auto& candidate : track.clips)
                if (candidate.id == clip) {
                    sound = candidate;
                    soundTrack = track.id;
                    break;
                }
            if (sound)
                break;
        }
    const std::int64_t oldStart = picture ? picture->start : sound->start;
    const std::int64_t oldEnd = picture ? picture->end() : sound->end();

    // The group is looked up by the clip's track, video or audio, and decides whether the clip
    // moves alone or with its group.
    std::optional<EditGroup> group;
    if (picture)
        group = EditGroupEdits::groupVideo(picture->trackID, session);
    if (!group && soundTrack)
        group = EditGroupEdits::groupAudio(*soundTrack, session);

    // Both calls take a distance, not a position: a clip at 48000 sent to 96000 moves by 48000.
    // For a group, the clip's old span, cut off at 0, tells which stretch is to move.
    if (!group)
        session = session.movingClips({clip}, at - oldStart, true);
    else
        session = EditGroupEdits::move(
            group->id, at - oldStart,
            EditRange::bounds(std::max(oldStart, std::int64_t{0}), std::max(oldEnd, std::int64_t{0})),
            session);
}

std::string clipOperation(const Reader& in, Session& session) {
    const std::string& name = in.operation.name;
    // The attributes are checked before anything is read or changed. `apply` sends only four names
    // here, so the last branch is "trim".
    if (name == "split")
        in.allow({"clip", "at", "right-id"});
    else if (name == "move")
        in.allow({"clip", "at"});
    else if (name == "delete")
        in.allow({"clip"});
    else
        in.allow({"clip", "start", "end"});

    const Base::UUID clip = in.uuid("clip");
    // Collected afresh for each operation, so the right part of an earlier split can be used and a
    // deleted clip is refused.
    const auto editable = session.editableClipIDs();
    if (!editable.count(clip))
        throw PodcastError(
            "Clip-ID gehört nicht zu dieser Session oder wurde durch einen früheren Schritt entfernt.");

    if (name == "split") {
        const std::int64_t at = in.frame("at");
        const Base::UUID right =
            in.operation.attributes.count("right-id") ? in.uuid("right-id") : Base::UUID::random();
        // Checked before the split, so that two editable clips never end up with the same id;
        // without a right-id a random one is used.
        if (editable.count(right))
            throw PodcastError("right-id ist bereits belegt.");
        SessionXMLClipEdits::split(clip, at, right, session);
        return "Clip trennen · " + clock(at);
    }
    if (name == "move") {
        const std::int64_t at = in.frame("at");
        move(clip, at, session);
        return "Clip verschieben · " + clock(at);
    }
    if (name == "delete") {
        SessionXMLClipEdits::remove(clip, session);
        return "Clip löschen · " + clip.text();
    }
    const std::int64_t start = in.frame("start");
    const std::int64_t end = in.frame("end");
    if (!(start < end))
        throw PodcastError("Trim-Ende muss nach dem Anfang liegen.");
    SessionXMLClipEdits::trim(clip, start, end, session);
    return "Clip trimmen · " + clock(start) + dash + clock(end);
}

// Names are compared exactly, including letter case; an unknown one throws and so ends the whole
// list.
std::string apply(const SessionXMLOperation& operation, Session& session) {
    const Reader in{operation};
    const std::string& name = operation.name;
    if (name == "marker")
        return marker(in, session);
    if (name == "camera-cut")
        return cameraCut(in, session);
    if (name == "delete-range")
        return deleteRange(in, session);
    if (name == "split" || name == "move" || name == "delete" || name == "trim")
        return clipOperation(in, session);
    throw PodcastError("Nicht unterstützte Schnittoperation: " + name);
}

} // namespace

std::pair<Session, std::vector<std::string>> perform(const std::vector<SessionXMLOperation>& operations,
                                                     const Session& session) {
    Session copy = session;
    std::vector<std::string> summaries;
    summaries.reserve(operations.size());
    for (std::size_t i = 0; i < operations.size(); ++i) {
        try {
            summaries.push_back(apply(operations[i], copy));
            // Re-alignment comes before validation, so that the check sees the camera sound in its
            // new place. Both sit inside the try block, and their errors therefore also carry the
            // step number.
            copy.synchronizeVideoAudio();
            copy.validate();
        } catch (const PodcastError& error) {
            throw PodcastError("XML-Schritt " + std::to_string(i + 1) + " (" + operations[i].name +
                               "): " + error.message());
        }
    }
    // Compares the session passed in with the final copy, so states in between are not judged by
    // this rule.
    EditGroupEdits::checkTransition(session, copy, true);
    return {std::move(copy), std::move(summaries)};
}

} // namespace PodcastCore::SessionXML
