/*
 * Makes session templates and builds new sessions from them or from the standard podcast layout. A
 * template is a whole session with its media and records emptied. makeSession copies that session,
 * fits its tracks to the wished counts, repairs what referred to dropped tracks, and validates the
 * result. quickStarts runs the path the other way round, creating a session first and making a
 * template of it. To reuse a template's settings, call apply() before makeSession(), which takes
 * video settings and track counts from the settings object rather than from the template.
 */
#include "PodcastCore/Session/SessionCreation.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace PodcastCore {

// ---- templates ----

SessionTemplate SessionTemplate::make(std::string_view name, const Session& project) {
    // The limit of 200 counts bytes after trimming, so a name with umlauts reaches it with fewer
    // characters.
    const std::string trimmed(Base::Unicode::trimWhitespace(name));
    if (trimmed.empty() || trimmed.size() > 200)
        throw PodcastError("Gültigen Vorlagennamen eingeben.");
    SessionTemplate result;
    result.id = Base::UUID::random();
    result.name = trimmed;
    Session& s = result.project;
    // Works on a copy, so clearing below leaves the caller's project as it was. Whatever is not
    // cleared stays in the template: tracks with their ids, subgroups, inserts, edit groups and
    // video settings.
    s = project;
    s.title = trimmed;
    s.assets.clear();
    s.chapters.clear();
    s.masterAutomation.clear();
    s.transcripts.clear();
    s.sourceTranscripts.clear();
    s.reviewMarkers.clear();
    s.customerRevisions.clear();
    s.deliveryReports.clear();
    // The run record holds baselines from which rebuildAutopilot() puts tracks back together, so
    // it must not outlive the clips removed here.
    s.autopilot.reset();
    for (auto& track : s.tracks) {
        track.clips.clear();
        track.gainAutomation.clear();
        track.armed = false;
    }
    s.video.assets.clear();
    s.video.clips.clear();
    s.video.multicam = MulticamProgram{};
    // Checked after all clearing, because the emptied session is what gets stored.
    s.validate();
    return result;
}

// The project's own check comes first, so its error is reported ahead of the template rules. The
// name is not trimmed again here.
void SessionTemplate::validate() const {
    project.validate();
    const auto& tracks = project.tracks.items();
    const bool anyClip =
        std::any_of(tracks.begin(), tracks.end(), [](const Track& t) { return !t.clips.empty(); });
    if (name.empty() || name.size() > 200 || !project.assets.empty() || !project.video.assets.empty() ||
        anyClip || !project.video.clips.empty())
        throw PodcastError("Eine Sessionvorlage darf keine Aufnahmemedien enthalten.");
}

std::vector<SessionTemplate> SessionTemplate::quickStarts() {
    struct Row {
        const char* name;
        std::int64_t mono;
        std::int64_t stereo;
        bool video;
        VideoCanvasFormat canvas;
    };
    static const Row rows[] = {
        {"Audio · Interview", 2, 2, false, VideoCanvasFormat::landscape},
        {"Video · Host / Gast / Totale", 2, 2, true, VideoCanvasFormat::landscape},
        {"Video · Vier Personen", 4, 2, true, VideoCanvasFormat::landscape},
        {"Reel · 9:16", 2, 0, true, VideoCanvasFormat::vertical},
    };
    std::vector<SessionTemplate> result;
    for (const Row& row : rows) {
        SessionCreationSettings settings;
        // A placeholder that passes the name check of makeSession. The row names could not: "Reel
        // · 9:16" contains a colon and "Video · Host / Gast / Totale" a slash. make() then sets
        // the row name as title, where just the length matters.
        settings.name = "Vorlage";
        settings.monoTracks = row.mono;
        settings.stereoTracks = row.stereo;
        settings.video = row.video;
        settings.canvasFormat = row.canvas;
        settings.frameRate = VideoFrameRate::fps25;
        settings.resolution = VideoResolution::fullHD;
        try {
            result.push_back(make(row.name, settings.makeSession()));
        } catch (...) {
            // Fixed inputs: a failure here is a programming error.
            std::abort();
        }
    }
    return result;
}

void SessionTemplate::toJSON(Base::JSON::Value& out) const {
    Base::JSON::setObject(out);
    Base::JSON::put(out, "id", id);
    Base::JSON::put(out, "name", name);
    Base::JSON::put(out, "project", project);
}

SessionTemplate SessionTemplate::fromJSON(const Base::JSON::Value& in) {
    Base::JSON::requireObject(in);
    SessionTemplate result;
    result.id = Base::JSON::required<Base::UUID>(in, "id");
    result.name = Base::JSON::required<std::string>(in, "name");
    // The nested session carries its own version, so a template saved by an older version is
    // raised by Session::fromJSON. The template rules are not checked here; makeSession calls
    // validate() on the template it is given.
    result.project = Base::JSON::required<Session>(in, "project");
    return result;
}

std::string SessionTemplate::encoded() const {
    Base::JSON::Document document;
    toJSON(document.root());
    return Base::JSON::write(document.root(), true);
}

SessionTemplate SessionTemplate::decode(std::string_view text) {
    return Base::JSON::decodeText<SessionTemplate>(text);
}

// ---- new sessions ----

namespace {
bool usableSessionName(const std::string& name) {
    // Bytes, not characters: a separator followed by a combining mark is still a separator in a path.
    if (name.empty() || name.size() > 200 || name == "." || name == "..")
        return false;
    // The length 3 is needed because the set itself contains a zero byte. Without it the view
    // would end there and a name with an embedded zero would pass.
    return name.find_first_of(std::string_view("/:\0", 3)) == std::string::npos;
}

// The character that keeps a name from being a folder name, said so that the user knows what to change.
std::string forbiddenCharacterHint(const std::string& name) {
    // The first match wins, so "a:b/c" reports the slash. An empty result means the name failed
    // for another reason or a track count is out of range, and the message then ends without a
    // hint.
    if (name.find('/') != std::string::npos)
        return " „/“ ist in einem Sessionnamen nicht erlaubt.";
    if (name.find(':') != std::string::npos)
        return " „:“ ist in einem Sessionnamen nicht erlaubt.";
    if (name.find('\0') != std::string::npos)
        return " Steuerzeichen sind in einem Sessionnamen nicht erlaubt.";
    return {};
}

Track newTrack(std::string name, std::int64_t channels) {
    return Track::make(Base::UUID::random(), std::move(name), 0, channels, 0, 0, 0, false, false, false, 0);
}
} // namespace

Session SessionCreationSettings::makeSession(const std::optional<SessionTemplate>& from) const {
    const std::string trimmed(Base::Unicode::trimWhitespace(name));
    if (!usableSessionName(trimmed) || monoTracks < 0 || monoTracks > 8 || stereoTracks < 0 ||
        stereoTracks > 4)
        throw PodcastError("Gültigen Sessionnamen und bis zu acht Mono-/vier Stereospuren wählen." +
                           forbiddenCharacterHint(trimmed));
    // The audio settings and the template are checked before any copying, so a bad input is
    // reported as itself and not as a fault of the finished session.
    audio.validate();
    if (from)
        from->validate();
    Session session = from ? from->project : Session::podcast();
    session.title = trimmed;
    session.audioConfiguration = audio;

    std::vector<Track> mono, stereo, linked;
    // Sorts the tracks by kind. Tracks tied to a video track are set aside first, whatever their
    // channel count, so they do not use up the wished mono or stereo tracks. This matches what
    // monoCount() and stereoCount() leave out.
    for (const Track& track : std::as_const(session.tracks)) {
        if (track.videoTrackID || track.detachedVideoTrackID)
            linked.push_back(track);
        else if (track.channels == 1)
            mono.push_back(track);
        else if (track.channels == 2)
            stereo.push_back(track);
    }
    std::vector<Track> tracks;
    // Existing tracks are reused from the front with their ids and settings, and new ones fill the
    // rest. With four mono tracks at hand, a wish for six adds "Mikrofon 5" and "Mikrofon 6", and
    // a wish for two drops the last two.
    for (std::int64_t i = 1; i <= monoTracks; ++i)
        tracks.push_back(static_cast<std::size_t>(i) <= mono.size()
                             ? mono[static_cast<std::size_t>(i - 1)]
                             : newTrack("Mikrofon " + std::to_string(i), 1));
    for (std::int64_t i = 1; i <= stereoTracks; ++i)
        tracks.push_back(static_cast<std::size_t>(i) <= stereo.size()
                             ? stereo[static_cast<std::size_t>(i - 1)]
                             : newTrack("Stereo " + std::to_string(i), 2));
    tracks.insert(tracks.end(), linked.begin(), linked.end());

    // The ids must be collected before the move below empties `tracks`.
    std::unordered_set<Base::UUID> kept;
    for (const Track& track : tracks)
        kept.insert(track.id);
    session.tracks = std::move(tracks);

    for (auto& group : session.editGroups)
        std::erase_if(group.audioTracks, [&](const Base::UUID& id) { return !kept.count(id); });
    // A group needs two members to tie together. Two audio tracks of which one was dropped leave 1
    // + 0 and the group goes; one audio and one video track make 2 and it stays.
    std::erase_if(session.editGroups,
                  [](const EditGroup& g) { return g.audioTracks.size() + g.videoTracks.size() < 2; });

    // One link to a dropped track discards the whole setting instead of just that link. Settings
    // without links are kept.
    if (session.speakerFollow && !session.speakerFollow->links.empty() &&
        std::any_of(session.speakerFollow->links.begin(), session.speakerFollow->links.end(),
                    [&](const SpeakerCameraLink& link) { return !kept.count(link.audioTrack); }))
        session.speakerFollow.reset();

    session.video.enabled = video;
    session.video.canvasFormat = canvasFormat;
    session.video.frameRate = frameRate;
    session.video.resolution = resolution;
    session.video.frameRateLocked = video ? std::optional<bool>(true) : std::nullopt;

    session.validate();
    return session;
}

// Leaves the name alone. The counts are not clamped, so a template with nine ordinary mono tracks
// makes makeSession() throw until monoTracks is lowered to 8.
void SessionCreationSettings::apply(const SessionTemplate& from) {
    monoTracks = from.project.monoCount();
    stereoTracks = from.project.stereoCount();
    audio = from.project.audioConfiguration.value_or(SessionAudioConfiguration{});
    video = from.project.video.enabled;
    canvasFormat = from.project.video.canvasFormat;
    frameRate = from.project.video.frameRate;
    resolution = from.project.video.resolution;
}

} // namespace PodcastCore
