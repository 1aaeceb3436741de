// The store's chapter and camera-cut commands: the auxiliary selection of markers and camera cuts,
// moving and renaming a chapter marker, and removing selected camera cuts. Main thread only.

#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Editing/TextFocus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Editing/TimelineSelection.hpp"
#include "PodcastCore/Sync/MulticamEdits.hpp"

#include <QString>

#include <algorithm>
#include <exception>
#include <utility>

namespace KorvelPodcast {

namespace {

// Counted in UTF-8 bytes, not characters: 250 "ä" at two bytes each just fit, 251 make 502 and are
// refused. The refusal text spells the number out, so the two must change together.
constexpr std::size_t chapterNameByteLimit = 500;

// Returns a pointer into the session's own chapter list, null when the id is unknown. It holds
// only until that list changes or the session is replaced, so callers look the chapter up again
// after anything that might do so.
const PodcastCore::Chapter* chapterWithID(const PodcastCore::Session& session, const Base::UUID& id) {
    const auto& chapters = session.chapters;
    auto it = std::find_if(chapters.begin(), chapters.end(), [&](const auto& c) { return c.id == id; });
    return it == chapters.end() ? nullptr : &*it;
}

// Why a typed marker name is not taken; none when it is.
std::optional<std::string> nameRefusal(const QString& name) {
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

void StudioStore::selectChapter(const Base::UUID& id) {
    if (!canEdit())
        return;
    const PodcastCore::Chapter* chapter = chapterWithID(session_, id);
    if (chapter == nullptr)
        return;
    // Copied out here so that nothing below reads through the chapter pointer once the setters and
    // the seek have run.
    const std::int64_t position = chapter->position;
    setSelectedClip(std::nullopt);
    setSelectedVideoClip(std::nullopt);
    setSelectedTracks({});
    setSelectedTimelineClips({});
    setSelectedVideoClips({});
    setEditRange(std::nullopt);
    seek(position, false);
    // Set after the clip and track setters, which clear the auxiliary selection and would drop the
    // marker again.
    setSelectedChapterID(id);
    Editing::resignTextFocus();
}

void StudioStore::moveChapter(const Base::UUID& id, std::int64_t frame) {
    if (!canEdit())
        return;
    // The move is tried on a copy: if it throws, the error goes to the status line and the live
    // session stays as it was.
    PodcastCore::Session next = session_;
    try {
        // A marker dragged past the start is held at frame 0, so -480 becomes 0; there is no upper
        // clamp here.
        PodcastCore::ChapterEdits::move(id, std::max<std::int64_t>(frame, 0), next);
    } catch (const std::exception& error) {
        setStatus(error.what());
        return;
    }
    commit(std::move(next),
           {.affectsAudio = false, .validate = false, .skipEqual = true, .message = "Marker verschoben."});
}

void StudioStore::renameChapter(const Base::UUID& id) {
    if (!canEdit())
        return;
    const PodcastCore::Chapter* chapter = chapterWithID(session_, id);
    if (chapter == nullptr)
        return;
    Alert alert;
    alert.title = "Marker umbenennen";
    alert.buttons = {{"Übernehmen", ButtonRole::accept}, {"Abbrechen", ButtonRole::reject}};
    alert.field = AlertTextField{chapter->name, 280, 24};
    const AlertAnswer answer = prompts().alert(alert);
    // Button 0 is "Übernehmen", first in the list above; any other answer leaves the name alone.
    // Reordering the buttons would invert this test.
    if (answer.button != 0)
        return;
    // Trimming comes before the checks: a name of blanks alone turns empty and is refused, while a
    // tab or line break at either end is dropped and only one inside the name is rejected.
    const QString name = QString::fromStdString(answer.text).trimmed();
    if (auto refusal = nameRefusal(name)) {
        setStatus(*refusal);
        return;
    }
    // The modal loop may have changed the session or the edit guard meanwhile.
    if (!canEdit() || chapterWithID(session_, id) == nullptr)
        return;
    // Copied only after the dialog has closed, so edits made to the session while it was open are
    // kept.
    PodcastCore::Session next = session_;
    for (auto& c : next.chapters)
        if (c.id == id)
            c.name = name.toStdString();
    commit(std::move(next), {.affectsAudio = false, .validate = false});
}

void StudioStore::selectCameraCuts(const std::set<Base::UUID>& ids) {
    if (!canEdit())
        return;
    // Rebuilt from the cuts now in the session, so ids of cuts that no longer exist drop out.
    std::set<Base::UUID> selection;
    for (const auto& cut : session_.video.multicam.cuts)
        if (ids.count(cut.id))
            selection.insert(cut.id);
    // The same set is not enough to stop here: with a marker selected or the focus flag off, the
    // other selections must still be cleared.
    if (selection == selectedCameraCuts_ && !selectedChapterID_ && cameraCutSelectionFocused_)
        return;
    // The clip and track assignments clear the auxiliary selection, so the cuts come last.
    setSelectedClip(std::nullopt);
    setSelectedVideoClip(std::nullopt);
    setSelectedTimelineClips({});
    setSelectedVideoClips({});
    setSelectedTracks({});
    setEditRange(std::nullopt);
    setSelectedChapterID(std::nullopt);
    setSelectedCameraCuts(std::move(selection));
    setCameraCutSelectionFocused(true);
    Editing::resignTextFocus();
}

void StudioStore::selectCameraCut(const Base::UUID& id, bool extend, bool toggle) {
    std::set<Base::UUID> next = PodcastCore::CameraCutSelection::choosing(
        id, session_.video.multicam.cuts, selectedCameraCuts_, cameraCutAnchor, extend, toggle);
    // An extending click keeps the anchor, so further ones still measure from the same cut; other
    // clicks, toggling ones included, move it. The choice above has already used the old anchor.
    if (!extend)
        cameraCutAnchor = id;
    selectCameraCuts(next);
}

void StudioStore::selectCameraCutRange(std::int64_t from, std::int64_t to) {
    // The current selection is not passed in, so a swept range replaces it instead of adding to
    // it.
    selectCameraCuts(PodcastCore::CameraCutSelection::crossed(session_.video.multicam.cuts,
                                                              session_.duration(), from, to));
}

void StudioStore::removeSelectedCameraCuts() {
    if (!canEdit() || selectedCameraCuts_.empty())
        return;
    PodcastCore::Session next = session_;
    const std::size_t before = next.video.multicam.cuts.size();
    try {
        PodcastCore::MulticamEdits::remove(selectedCameraCuts_, next.video);
    } catch (const std::exception& error) {
        setStatus(error.what());
        production_->setError(error.what());
        return;
    }
    // Nothing was removed, so nothing is committed and the selection stays.
    if (next == session_) {
        setStatus("Die Anfangskamera bei 0 bleibt erhalten.");
        return;
    }
    // Read before the session is moved into the commit; 5 cuts before and 3 after report 2
    // removed.
    const std::size_t after = next.video.multicam.cuts.size();
    commit(std::move(next), {.affectsAudio = false,
                             .validate = false,
                             .message = std::to_string(before - after) +
                                        " Kameraschnitt(e) entfernt · Audio und Quellclips bleiben erhalten.",
                             .published = [this] { setSelectedCameraCuts({}); }});
}

} // namespace KorvelPodcast
