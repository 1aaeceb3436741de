// The track, title, chapter and clip property commands. Each change is one undo step through `commit`;
// values that would make the working copy unencodable or refused by the session check are refused here
// with the model's message, before anything is published.
//
// A change is refused before publishing for what the session check would refuse: a header change (level, pan, flags,
// route, name) by the track rule alone, anything else by the whole check; levels are kept inside the fader ranges,
// non-finite values and invalid UTF-8 names, titles and chapter names refused with the model's texts. removeTrack
// validates the session without the track, so a removal that would leave a dangling link is refused. The chapter
// export is nlohmann's sorted, pretty JSON through AtomicFile.

#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TrackUpdate.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"

#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::Session;
using PodcastCore::Track;

namespace {

std::optional<std::size_t> trackIndex(const Session& session, const Base::UUID& id) {
    const auto& tracks = session.tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == id)
            return i;
    return std::nullopt;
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

namespace Editing {

void addTrack(StudioStore& store, std::int64_t channels) {
    if (!store.canEdit())
        return;
    const bool mono = channels == 1;
    if (!store.session().canAddTrack(channels)) {
        studioStatus(store).setStatus(mono ? "Maximal 8 Monospuren." : "Maximal 4 Stereospuren.");
        return;
    }
    if (!store.pause())
        return;
    const std::int64_t count = mono ? store.session().monoCount() : store.session().stereoCount();
    Track track = Track::make(Base::UUID::random(), (mono ? "Mono " : "Stereo ") + std::to_string(count + 1),
                              0, channels, mono ? 1 : 2, 0, 0, false, false, false, 0);
    const Base::UUID id = track.id;
    Session next = store.session();
    next.tracks.push_back(std::move(track));
    if (!store.commit(std::move(next), {.key = std::nullopt, .affectsAudio = true, .validate = true}))
        return;
    store.selection().setSelectedTrack(id);
    store.selection().clearAuxiliarySelection();
    store.selection().setSelectedTracks({id});
    store.setEditRange(std::nullopt);
}

void toggleTrackFlags(StudioStore& store, bool Track::*flag, const std::string& label) {
    if (!store.canEdit())
        return;
    const std::set<Base::UUID> edited = store.editTrackIDs();
    if (edited.empty())
        return;
    const auto& tracks = std::as_const(store.session()).tracks;
    const bool allSet = std::all_of(tracks.begin(), tracks.end(),
                                    [&](const Track& t) { return !edited.count(t.id) || t.*flag; });
    const bool value = !allSet;
    Session next = store.session();
    for (auto& track : next.tracks) {
        if (!edited.count(track.id))
            continue;
        track.*flag = value;
        if (track.videoTrackID)
            track.armed = false;
    }
    if (!store.commit(std::move(next),
                      {.key = std::nullopt, .affectsAudio = true, .validate = false, .updateMix = true}))
        return;
    studioStatus(store).setStatus(label + (value ? " aktiviert." : " deaktiviert."));
}

void removeTrack(StudioStore& store, const Base::UUID& trackID) {
    // Before the edit guard, so the hint shows even while editing is refused.
    if (auto index = trackIndex(store.session(), trackID);
        index && store.session().tracks[*index].videoTrackID) {
        studioStatus(store).setStatus(
            "Verknüpften Originalton über M stummschalten oder die zugehörigen Videoclips entfernen.");
        return;
    }
    if (!store.canEdit())
        return;
    if (!trackIndex(store.session(), trackID))
        return;
    for (const auto& group : store.session().editGroups)
        if (std::find(group.audioTracks.begin(), group.audioTracks.end(), trackID) !=
            group.audioTracks.end()) {
            studioStatus(store).setStatus("Spur zuerst aus der Schnittgruppe entfernen.");
            return;
        }
    if (!store.pause())
        return;
    // The pause may have published captured plug-in states; the removal starts from them.
    auto index = trackIndex(store.session(), trackID);
    if (!index)
        return;
    Session next = store.session();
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
    if (!store.commit(std::move(next), {.key = std::nullopt, .affectsAudio = true, .validate = true}))
        return;
    // Plug-in editor windows come with plug-in hosting; until then there is none to close. Undo brings
    // the inserts back and playback creates their instances again.
    for (const auto& slot : inserts)
        if (slot) {
            store.pluginBank().instances.erase(slot->id);
            store.pluginBank().versions.erase(slot->id);
        }
    std::set<Base::UUID> tracks = store.selection().selectedTracks();
    if (tracks.erase(trackID))
        store.selection().setSelectedTracks(std::move(tracks));
    if (store.selection().selectedTrack() == trackID) {
        store.selection().setSelectedTrack(std::nullopt);
        store.selection().setSelectedClip(std::nullopt);
        store.selection().clearAuxiliarySelection();
        store.setEditRange(std::nullopt);
    }
    studioStatus(store).setStatus("Audiospur entfernt · Rückgängig verfügbar.");
}

void setTitle(StudioStore& store, const std::string& title) {
    if (!store.canEdit())
        return;
    if (!Base::Unicode::isValidUTF8(title)) {
        studioStatus(store).setStatus(invalidTextMessage);
        return;
    }
    Session next = store.session();
    next.title = title;
    store.commit(std::move(next), {.key = "title", .affectsAudio = true, .validate = true});
}

void addChapter(StudioStore& store, const std::string& name, std::int64_t position) {
    if (!store.canEdit())
        return;
    if (!Base::Unicode::isValidUTF8(name)) {
        studioStatus(store).setStatus(invalidTextMessage);
        return;
    }
    Session next = store.session();
    next.chapters.push_back(PodcastCore::Chapter::make(Base::UUID::random(), name, position));
    sortChapters(next.chapters);
    store.commit(std::move(next), {.key = std::nullopt, .affectsAudio = false, .validate = true});
}

void addChapter(StudioStore& store) {
    if (!store.canEdit())
        return;
    const std::int64_t position = store.cursor();
    Alert alert;
    alert.title = "Marker / Kapitel am Cursor";
    alert.message = PodcastCore::clock(position);
    alert.buttons = {{"Hinzufügen", ButtonRole::accept}, {"Abbrechen", ButtonRole::reject}};
    alert.field = AlertTextField{"Kapitel " + std::to_string(store.session().chapters.size() + 1), 280, 24};
    const AlertAnswer answer = store.prompts().alert(alert);
    if (answer.button != 0)
        return;
    const std::string name = QString::fromStdString(answer.text).trimmed().toStdString();
    if (name.empty())
        return;
    addChapter(store, name, position); // checks the edit guard again after the modal loop
}

void removeChapter(StudioStore& store, const Base::UUID& chapterID) {
    if (!store.canEdit())
        return;
    const auto& chapters = store.session().chapters;
    auto matches = [&](const PodcastCore::Chapter& c) { return c.id == chapterID; };
    if (std::none_of(chapters.begin(), chapters.end(), matches))
        return;
    Session next = store.session();
    std::erase_if(next.chapters, matches);
    if (!store.commit(std::move(next), {.key = std::nullopt, .affectsAudio = false, .validate = false}))
        return;
    if (store.selection().selectedChapterID() == chapterID)
        store.selection().setSelectedChapterID(std::nullopt);
}

void exportChapters(StudioStore& store) {
    if (!store.canEdit() || store.session().chapters.empty())
        return;
    SavePanel panel;
    // The title names a file here, so it may not name a folder.
    std::string stem = store.session().title;
    std::replace(stem.begin(), stem.end(), '/', '-');
    panel.proposedName = stem + ".chapters.json";
    panel.suffixes = {"json"};
    const std::optional<std::string> path = store.prompts().save(panel);
    if (!path || path->empty())
        return;
    std::vector<PodcastCore::Chapter> chapters = store.session().chapters;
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
        studioStatus(store).setStatus(error.what());
        return;
    }
    studioStatus(store).setStatus("Kapitel exportiert.");
}

void updateClip(StudioStore& store, const std::string& key,
                const std::function<void(PodcastCore::Clip&)>& change) {
    if (!store.canEdit())
        return;
    auto chosen = store.selected();
    if (!chosen)
        return;
    const PodcastCore::AudioAsset* asset = store.session().findAsset(chosen->clip.assetID);
    if (asset == nullptr)
        return;
    Session next = store.session();
    auto& clip = next.tracks[chosen->trackIndex].clips[chosen->clipIndex];
    change(clip);
    clip.normalize(asset->frames);
    if (next == store.session())
        return;
    // A rename changes no sound, so it leaves a stored production record current.
    store.commit(std::move(next), {.key = chosen->clip.id.text() + key,
                                   .affectsAudio = key != "name",
                                   .prepare = true,
                                   .respectGroups = true});
}

} // namespace Editing
} // namespace KorvelPodcast
