// The track, title and chapter commands. Each change is one undo step through `commit`; values that
// would make the working copy unencodable or refused by the session check are refused here with the
// model's message, before anything is published.

#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"

#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::Session;
using PodcastCore::Track;

namespace {

// The text JSON writing gives for such a string.
constexpr const char* invalidText =
    "Text ist kein gültiges UTF-8 und kann nicht als JSON geschrieben werden.";

std::optional<std::size_t> trackIndex(const Session& session, const Base::UUID& id) {
    const auto& tracks = session.tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == id)
            return i;
    return std::nullopt;
}

// Whether only the header's own fields changed, which the track rule of the session check covers alone.
bool onlyHeaderFields(const Track& before, const Track& after) {
    return after.id == before.id && after.channels == before.channels &&
           after.videoTrackID == before.videoTrackID &&
           after.detachedVideoTrackID == before.detachedVideoTrackID &&
           (after.clips.sharesStorageWith(before.clips) || (after.clips.empty() && before.clips.empty())) &&
           after.inserts == before.inserts && after.gainAutomation == before.gainAutomation;
}

// The session check's rule for one track's header fields.
bool validHeader(const Track& t) {
    auto within = [](double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    return within(t.displayHeight, 64, 640) && t.route >= 0 && t.route <= 4 && within(t.volumeDB, -60, 6) &&
           within(t.pan, -1, 1) && t.inputChannel >= 0 && t.channels <= 256 &&
           t.inputChannel <= 256 - t.channels && PodcastCore::TrackOutputs::isValid(t.hardwareOutput);
}

void sortChapters(std::vector<PodcastCore::Chapter>& chapters) {
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const auto& a, const auto& b) { return a.position < b.position; });
}

template <class Array, class Pred> void eraseIf(Array& array, Pred pred) {
    if (std::any_of(array.begin(), array.end(), pred)) // a plain read keeps a shared array shared
        array.erase(std::remove_if(array.begin(), array.end(), pred), array.end());
}

} // namespace

void StudioStore::addTrack(std::int64_t channels) {
    if (!canEdit())
        return;
    const bool mono = channels == 1;
    if (!session_.canAddTrack(channels)) {
        setStatus(mono ? "Maximal 8 Monospuren." : "Maximal 4 Stereospuren.");
        return;
    }
    if (!pause())
        return;
    const std::int64_t count = mono ? session_.monoCount() : session_.stereoCount();
    Track track = Track::make(Base::UUID::random(), (mono ? "Mono " : "Stereo ") + std::to_string(count + 1),
                              0, channels, mono ? 1 : 2, 0, 0, false, false, false, 0);
    const Base::UUID id = track.id;
    Session next = session_;
    next.tracks.push_back(std::move(track));
    if (!commit(std::move(next), {.key = std::nullopt, .affectsAudio = true, .validate = true}))
        return;
    setSelectedTrack(id);
    clearAuxiliarySelection();
    setSelectedTracks({id});
    setEditRange(std::nullopt);
}

void StudioStore::updateTrack(const Base::UUID& trackID, const std::string& key,
                              const std::function<void(Track&)>& change) {
    if (!canEdit())
        return;
    auto index = trackIndex(session_, trackID);
    if (!index)
        return;
    Session next = session_;
    Track& track = next.tracks[*index];
    const Track before = track;
    change(track);
    // A drag past a control's end is kept at the end; a NaN or infinity stays and is refused below.
    if (std::isfinite(track.volumeDB))
        track.volumeDB = std::clamp(track.volumeDB, -60.0, 6.0);
    if (std::isfinite(track.pan))
        track.pan = std::clamp(track.pan, -1.0, 1.0);
    if (track.videoTrackID)
        track.armed = false; // camera sound is never recorded onto
    if (!Base::Unicode::isValidUTF8(track.name)) {
        setStatus(invalidText);
        return;
    }
    // A header change is checked by the track rule alone: the whole check on every fader move would
    // cost a pass over all clips.
    const bool local = onlyHeaderFields(before, track);
    if (local && !validHeader(track)) {
        setStatus("Ungültige Spur oder Routing-Ziel.");
        return;
    }
    commit(
        std::move(next),
        {.key = trackID.text() + key, .affectsAudio = key != "color", .validate = !local, .updateMix = true});
}

void StudioStore::toggleTrackFlags(bool Track::*flag, const std::string& label) {
    if (!canEdit())
        return;
    const std::set<Base::UUID> edited = editTrackIDs();
    if (edited.empty())
        return;
    const auto& tracks = std::as_const(session_).tracks;
    const bool allSet = std::all_of(tracks.begin(), tracks.end(),
                                    [&](const Track& t) { return !edited.count(t.id) || t.*flag; });
    const bool value = !allSet;
    Session next = session_;
    for (auto& track : next.tracks) {
        if (!edited.count(track.id))
            continue;
        track.*flag = value;
        if (track.videoTrackID)
            track.armed = false;
    }
    if (!commit(std::move(next),
                {.key = std::nullopt, .affectsAudio = true, .validate = false, .updateMix = true}))
        return;
    setStatus(label + (value ? " aktiviert." : " deaktiviert."));
}

void StudioStore::removeTrack(const Base::UUID& trackID) {
    // Before the edit guard, so the hint shows even while editing is refused.
    if (auto index = trackIndex(session_, trackID); index && session_.tracks[*index].videoTrackID) {
        setStatus("Verknüpften Originalton über M stummschalten oder die zugehörigen Videoclips entfernen.");
        return;
    }
    if (!canEdit())
        return;
    if (!trackIndex(session_, trackID))
        return;
    for (const auto& group : session_.editGroups)
        if (std::find(group.audioTracks.begin(), group.audioTracks.end(), trackID) !=
            group.audioTracks.end()) {
            setStatus("Spur zuerst aus der Schnittgruppe entfernen.");
            return;
        }
    if (!pause())
        return;
    // The pause may have published captured plug-in states; the removal starts from them.
    auto index = trackIndex(session_, trackID);
    if (!index)
        return;
    Session next = session_;
    const PodcastCore::InsertSlots inserts = next.inserts(PodcastCore::InsertChannel::track(trackID));
    next.tracks.erase(next.tracks.cbegin() + static_cast<std::ptrdiff_t>(*index));
    eraseIf(next.transcripts, [&](const auto& t) { return t.trackID == trackID; });
    eraseIf(next.reviewMarkers, [&](const auto& m) { return m.trackID == trackID; });
    if (next.autopilot) {
        auto& run = *next.autopilot;
        auto ofTrack = [&](const auto& entry) { return entry.trackID == trackID; };
        eraseIf(run.baseline, ofTrack);
        eraseIf(run.syncEdits, ofTrack);
        eraseIf(run.voiceEdits, ofTrack);
    }
    // The session check refuses what would be left dangling (a video clip linked to a removed clip).
    if (!commit(std::move(next), {.key = std::nullopt, .affectsAudio = true, .validate = true}))
        return;
    // Plug-in editor windows come with plug-in hosting; until then there is none to close. Undo brings
    // the inserts back and playback creates their instances again.
    for (const auto& slot : inserts)
        if (slot) {
            pluginBank_->instances.erase(slot->id);
            pluginBank_->versions.erase(slot->id);
        }
    std::set<Base::UUID> tracks = selectedTracks_;
    if (tracks.erase(trackID))
        setSelectedTracks(std::move(tracks));
    if (selectedTrack_ == trackID) {
        setSelectedTrack(std::nullopt);
        setSelectedClip(std::nullopt);
        clearAuxiliarySelection();
        setEditRange(std::nullopt);
    }
    setStatus("Audiospur entfernt · Rückgängig verfügbar.");
}

void StudioStore::setTitle(const std::string& title) {
    if (!canEdit())
        return;
    if (!Base::Unicode::isValidUTF8(title)) {
        setStatus(invalidText);
        return;
    }
    Session next = session_;
    next.title = title;
    commit(std::move(next), {.key = "title", .affectsAudio = true, .validate = true});
}

void StudioStore::addChapter(const std::string& name, std::int64_t position) {
    if (!canEdit())
        return;
    if (!Base::Unicode::isValidUTF8(name)) {
        setStatus(invalidText);
        return;
    }
    Session next = session_;
    next.chapters.push_back(PodcastCore::Chapter::make(Base::UUID::random(), name, position));
    sortChapters(next.chapters);
    commit(std::move(next), {.key = std::nullopt, .affectsAudio = false, .validate = true});
}

void StudioStore::addChapter() {
    if (!canEdit())
        return;
    const std::int64_t position = cursor();
    Alert alert;
    alert.title = "Marker / Kapitel am Cursor";
    alert.message = PodcastCore::clock(position);
    alert.buttons = {{"Hinzufügen", ButtonRole::accept}, {"Abbrechen", ButtonRole::reject}};
    alert.field = AlertTextField{"Kapitel " + std::to_string(session_.chapters.size() + 1), 280, 24};
    const AlertAnswer answer = prompts().alert(alert);
    if (answer.button != 0)
        return;
    const std::string name = QString::fromStdString(answer.text).trimmed().toStdString();
    if (name.empty())
        return;
    addChapter(name, position); // checks the edit guard again after the modal loop
}

void StudioStore::removeChapter(const Base::UUID& chapterID) {
    if (!canEdit())
        return;
    const auto& chapters = session_.chapters;
    auto matches = [&](const PodcastCore::Chapter& c) { return c.id == chapterID; };
    if (std::none_of(chapters.begin(), chapters.end(), matches))
        return;
    Session next = session_;
    std::erase_if(next.chapters, matches);
    if (!commit(std::move(next), {.key = std::nullopt, .affectsAudio = false, .validate = false}))
        return;
    if (selectedChapterID_ == chapterID)
        setSelectedChapterID(std::nullopt);
}

void StudioStore::exportChapters() {
    if (!canEdit() || session_.chapters.empty())
        return;
    SavePanel panel;
    // The title names a file here, so it may not name a folder.
    std::string stem = session_.title;
    std::replace(stem.begin(), stem.end(), '/', '-');
    panel.proposedName = stem + ".chapters.json";
    panel.suffixes = {"json"};
    const std::optional<std::string> path = prompts().save(panel);
    if (!path || path->empty())
        return;
    std::vector<PodcastCore::Chapter> chapters = session_.chapters;
    sortChapters(chapters);
    try {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& chapter : chapters)
            list.push_back(
                {{"startTime", static_cast<double>(chapter.position) / 48000.0}, {"title", chapter.name}});
        // nlohmann's objects keep their keys sorted.
        const nlohmann::json document = {{"version", "1.2.0"}, {"chapters", std::move(list)}};
        PodcastCore::AtomicFile::write(document.dump(2) + "\n", *path);
    } catch (const std::exception& error) {
        setStatus(error.what());
        return;
    }
    setStatus("Kapitel exportiert.");
}

} // namespace KorvelPodcast
