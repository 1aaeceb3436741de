// The timeline's selection commands: select all, the auxiliary selection of markers and camera cuts,
// moving and renaming a chapter marker, and removing selected camera cuts. Main thread only.

#include "PodcastCore/Editing/TimelineSelection.hpp"
#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Editing/TimelineEdits.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Sync/MulticamEdits.hpp"

#include <QApplication>
#include <QString>

#include <algorithm>
#include <exception>
#include <utility>

namespace KorvelPodcast {

namespace {

// The limit counts UTF-8 bytes, not characters: 250 times "ä" is 500 bytes and passes, 251 times
// is 502 and is refused. The refusal text spells the number out, so both change together.
constexpr std::size_t chapterNameByteLimit = 500;

// Returns a pointer into the session's own chapter list, or null for an unknown ID. It is good
// only while that list stays unchanged, so callers copy what they need or look the marker up again
// after anything that may replace the session.
const PodcastCore::Chapter* chapterWithID(const PodcastCore::Session& session, const Base::UUID& id) {
    const auto& chapters = session.chapters;
    auto it = std::find_if(chapters.begin(), chapters.end(), [&](const auto& c) { return c.id == id; });
    return it == chapters.end() ? nullptr : &*it;
}

// Why a typed marker name is not taken; none when it is.
std::optional<std::string> nameRefusal(const QString& name) {
    // The caller passes the name already trimmed, so one made only of spaces ends up here as well.
    if (name.isEmpty())
        return std::string("Marker nicht umbenannt: Der Name ist leer.");
    // Line breaks, tabs and other control characters inside the name would break the chapter exports.
    if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return std::string("Marker nicht umbenannt: Der Name enthält Steuerzeichen.");
    if (static_cast<std::size_t>(name.toUtf8().size()) > chapterNameByteLimit)
        return std::string("Marker nicht umbenannt: Der Name ist länger als 500 Byte.");
    return std::nullopt;
}

} // namespace

void selectChapter(StudioStore& store, const Base::UUID& id) {
    if (!store.canEdit())
        return;
    const PodcastCore::Chapter* chapter = chapterWithID(store.session(), id);
    if (chapter == nullptr)
        return;
    // Copied out first, so nothing after the selection calls reads through the pointer into the
    // session.
    const std::int64_t position = chapter->position;
    store.selection().setSelectedClip(std::nullopt);
    store.selection().setSelectedVideoClip(std::nullopt);
    store.selection().setSelectedTracks({});
    store.selection().setSelectedTimelineClips({});
    store.selection().setSelectedVideoClips({});
    store.setEditRange(std::nullopt);
    store.seek(position, false);
    // Comes last because the clip and track assignments above clear the auxiliary selection, which
    // would take the marker with it.
    store.selection().setSelectedChapterID(id);
}

void moveChapter(StudioStore& store, const Base::UUID& id, std::int64_t frame) {
    if (!store.canEdit())
        return;
    // The move works on a copy, so an exception leaves the store's session untouched and only its
    // text reaches the status line.
    PodcastCore::Session next = store.session();
    try {
        // Only the lower bound is handled here: -4800 becomes 0, while a frame that is too large
        // is left for the move itself to refuse by throwing.
        PodcastCore::ChapterEdits::move(id, std::max<std::int64_t>(frame, 0), next);
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(Base::FileIO::failureText(error));
        return;
    }
    store.commit(
        std::move(next),
        {.affectsAudio = false, .validate = false, .skipEqual = true, .message = "Marker verschoben."});
}

void renameChapter(StudioStore& store, const Base::UUID& id) {
    if (!store.canEdit())
        return;
    const PodcastCore::Chapter* chapter = chapterWithID(store.session(), id);
    if (chapter == nullptr)
        return;
    Alert alert;
    alert.title = "Marker umbenennen";
    alert.buttons = {{"Übernehmen", ButtonRole::accept}, {"Abbrechen", ButtonRole::reject}};
    alert.field = AlertTextField{chapter->name, 280, 24};
    const AlertAnswer answer = store.prompts().alert(alert);
    // Button 0 is the first entry of the list above, "Übernehmen"; reordering the buttons would
    // turn cancelling into accepting.
    if (answer.button != 0)
        return;
    // Trimmed before the checks, so the empty test and the byte limit apply to exactly the text
    // that is stored.
    const QString name = QString::fromStdString(answer.text).trimmed();
    if (auto refusal = nameRefusal(name)) {
        studioStatus(store).setStatus(*refusal);
        return;
    }
    // The modal loop may have changed the session or the edit guard meanwhile.
    if (!store.canEdit() || chapterWithID(store.session(), id) == nullptr)
        return;
    // Copied only after the dialog has closed; a copy taken before it would overwrite whatever
    // changed in the session while it was open.
    PodcastCore::Session next = store.session();
    for (auto& c : next.chapters)
        if (c.id == id)
            c.name = name.toStdString();
    store.commit(std::move(next), {.affectsAudio = false, .validate = false});
}

// Replaces the whole selection rather than adding to it. IDs without a matching cut are dropped,
// and an empty result still clears the other selections and takes the focus.
void selectCameraCuts(StudioStore& store, const std::set<Base::UUID>& ids) {
    if (!store.canEdit())
        return;
    std::set<Base::UUID> selection;
    for (const auto& cut : store.session().video.multicam.cuts)
        if (ids.count(cut.id))
            selection.insert(cut.id);
    // Equal cuts alone are not enough to stop here: with a marker selected or the focus elsewhere,
    // the full sequence below still has to run.
    if (selection == store.selection().selectedCameraCuts() && !store.selection().selectedChapterID() &&
        store.selection().cameraCutSelectionFocused())
        return;
    // The clip and track assignments clear the auxiliary selection, so the cuts come last.
    store.selection().setSelectedClip(std::nullopt);
    store.selection().setSelectedVideoClip(std::nullopt);
    store.selection().setSelectedTimelineClips({});
    store.selection().setSelectedVideoClips({});
    store.selection().setSelectedTracks({});
    store.setEditRange(std::nullopt);
    store.selection().setSelectedChapterID(std::nullopt);
    store.selection().setSelectedCameraCuts(std::move(selection));
    store.selection().setCameraCutSelectionFocused(true);
}

void selectCameraCut(StudioStore& store, const Base::UUID& id, bool extend, bool toggle) {
    std::set<Base::UUID> next = PodcastCore::CameraCutSelection::choosing(
        id, store.session().video.multicam.cuts, store.selection().selectedCameraCuts(),
        store.selection().cameraCutAnchor, extend, toggle);
    // An extending click leaves the anchor alone, so repeated ones measure from the same cut:
    // click A, extend to D, then extend to B spans A to B. Plain and toggling clicks move it, but
    // only after `choosing` has used the old one.
    if (!extend)
        store.selection().cameraCutAnchor = id;
    selectCameraCuts(store, next);
}

void selectCameraCutRange(StudioStore& store, std::int64_t from, std::int64_t to) {
    // The result passes through selectCameraCuts, so it replaces the previous selection, and a
    // span that yields no cuts empties it.
    selectCameraCuts(store, PodcastCore::CameraCutSelection::crossed(store.session().video.multicam.cuts,
                                                                     store.session().duration(), from, to));
}

void removeSelectedCameraCuts(StudioStore& store) {
    if (!store.canEdit() || store.selection().selectedCameraCuts().empty())
        return;
    PodcastCore::Session next = store.session();
    const std::size_t before = next.video.multicam.cuts.size();
    try {
        PodcastCore::MulticamEdits::remove(store.selection().selectedCameraCuts(), next.video);
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(Base::FileIO::failureText(error));
        production(store).setError(Base::FileIO::failureText(error));
        return;
    }
    // An unchanged copy means no selected cut could be removed, as when only the start cut was
    // selected.
    if (next == store.session()) {
        studioStatus(store).setStatus("Die Anfangskamera bei 0 bleibt erhalten.");
        return;
    }
    // Counted from the result, not from the selection, because a selected start cut stays: with
    // five cuts and the start plus two others selected, 5 - 3 reports two. It must be read before
    // `next` is moved away.
    const std::size_t after = next.video.multicam.cuts.size();
    // Clearing the selection is handed over as a callback instead of following the call, so it is
    // tied to the commit's publishing. The callback holds the store by reference.
    store.commit(std::move(next),
                 {.affectsAudio = false,
                  .validate = false,
                  .message = std::to_string(before - after) +
                             (before - after == 1 ? " Kameraschnitt" : " Kameraschnitte") +
                             " entfernt · Audio und Quellclips bleiben erhalten.",
                  .published = [&store] { store.selection().setSelectedCameraCuts({}); }});
}

// Every clip, visible audio track and video track; the clips' span becomes the edit range.
void selectAllTimeline(StudioStore& store) {
    if (!store.canEdit())
        return;
    // This reference is read again for the span after the selection calls, so nothing in between
    // may replace the session.
    const PodcastCore::Session& session = store.session();
    std::set<std::int64_t> videoTracks;
    for (const auto& track : session.video.tracks)
        videoTracks.insert(track.id);
    // The same list supplies the track selection, the primary track and the audio part of the
    // span, so hidden tracks stay out of all three.
    const auto visible = session.visibleAudioTracks();
    std::set<Base::UUID> tracks;
    for (const auto& track : visible)
        tracks.insert(track.id);
    std::set<Base::UUID> videoClips;
    for (const auto& clip : session.video.clips)
        videoClips.insert(clip.id);
    store.selection().setSelectedVideoTracks(std::move(videoTracks));
    store.selection().setSelectedTimelineClips(session.editableClipIDs());
    store.selection().setSelectedTracks(std::move(tracks));
    store.selection().setSelectedTrack(visible.empty() ? std::nullopt
                                                       : std::optional<Base::UUID>(visible.front().id));
    store.selection().setSelectedClip(std::nullopt);
    store.selection().setSelectedVideoClips(std::move(videoClips));
    store.selection().setSelectedVideoClip(std::nullopt);
    store.selection().setVideoEditingFocused(false);

    // Empty until the first clip, because starting at 0 would stretch every range back to the
    // beginning. Clips at 48000 with length 96000 and at 24000 with length 10000 give 24000 to
    // 144000.
    std::optional<std::int64_t> lo;
    std::optional<std::int64_t> hi;
    auto cover = [&](std::int64_t start, std::int64_t length) {
        const std::int64_t end = start + length;
        lo = lo ? std::min(*lo, start) : start;
        hi = hi ? std::max(*hi, end) : end;
    };
    for (const auto& track : visible)
        for (const auto& clip : track.clips)
            cover(clip.start, clip.length);
    for (const auto& clip : session.video.clips)
        cover(clip.start, clip.length);
    // Without any clip both ends stay empty and no range is set from here.
    if (lo && hi)
        store.setEditRange(PodcastCore::EditRange(*lo, *hi)); // ordered and raised to 0
}

} // namespace KorvelPodcast
