// The one dispatcher of editor actions, and the menu's entry beside focused text.

#include "KorvelPodcast/Editing/EditorDispatch.hpp"

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditGroups.hpp"
#include "KorvelPodcast/Editing/TimelineEdits.hpp"
#include "KorvelPodcast/Editing/VideoEditing.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Widgets/TextFocus.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::EditorAction;
using PodcastCore::EditTool;
using Kind = EditorAction::Kind;
using namespace Editing;

namespace {

// Gives the focused widget only when it is one of the three Qt text editors; a focused button or
// list counts as no text focus. The cast on the application object comes first because
// focusWidget() belongs to QApplication: a process with no application object, or with a plain
// QCoreApplication, gets null here.
QWidget* focusedText() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return nullptr;
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr)
        return nullptr;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
        qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    return nullptr;
}

// Steps to the following entry of allEditTools() and wraps at the end: with three tools, index 2
// gives (2 + 1) % 3 = 0. A tool that is not in the list falls back to the first one. The list must
// not be empty.
EditTool nextTool(EditTool tool) {
    const auto all = PodcastCore::allEditTools();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == tool)
            return all[(i + 1) % all.size()];
    return all.front();
}

// Picks a tool and hands the keyboard back to the studio.
void chooseTool(StudioStore& store, EditTool tool) {
    timelineState(store).setEditTool(tool);
    // While a text field keeps the focus, isEditingText() stays true and menu edits go to that
    // field. The focus is left alone while textFocusHeld() reports a hold.
    if (QWidget* text = focusedText(); text != nullptr && !Editing::textFocusHeld())
        text->clearFocus();
}

} // namespace

bool EditorDispatch::isEditingText() {
    return focusedText() != nullptr;
}

bool EditorDispatch::mayToggleRecording(const StudioStore& store) {
    if (store.isRecording())
        return true;
    // A running recording has already returned true, so start-up state and busy work can only stop
    // a new recording, not the end of one. The cast is there because startup() is called with a
    // non-const store; only its two queries are used.
    auto& startup = KorvelPodcast::startup(const_cast<StudioStore&>(store));
    return !store.isBusy() && startup.finished() && startup.sessionReady();
}

// Works in stages whose order matters: the recording guard, zooming, the edit guard, the special
// cases of delete and select-all, the shift of focus to a linked picture, and then the switch. An
// early stage that handles the action returns, so the later ones can rely on it being out of the
// way.
void EditorDispatch::perform(StudioStore& store, const EditorAction& action) {
    const Kind kind = action.kind();
    if (kind == Kind::record && !mayToggleRecording(store))
        return;
    // Zooming works even while editing is not allowed.
    if (kind == Kind::zoomIn) {
        // Doubling here and halving below cancel out: a zoom of 4 asks for 8, and zooming out from
        // 8 asks for 4 again.
        setZoom(store, timelineState(store).zoom() * 2, std::nullopt);
        return;
    }
    if (kind == Kind::zoomOut) {
        setZoom(store, timelineState(store).zoom() * 0.5, std::nullopt);
        return;
    }
    // Play/stop and record pass even when editing is not allowed, otherwise a recording could not
    // be stopped from here. Everything else still on its way ends at this line, including undo,
    // redo, tool changes and the jumps to start and end.
    if (!store.canEdit() && kind != Kind::playStop && kind != Kind::record)
        return;
    if (kind == Kind::deleteSelection) {
        // Delete picks one target by precedence: a selected chapter, then camera cuts, then
        // several clips or a range on video tracks. Only the first match is removed.
        if (store.selection().selectedChapterID()) {
            Editing::removeChapter(store, *store.selection().selectedChapterID());
            return;
        }
        if (!store.selection().selectedCameraCuts().empty()) {
            removeSelectedCameraCuts(store);
            return;
        }
        // A single selected clip without such a range is left to the switch below, which deletes
        // it as video or audio. A range together with a selected video track counts even when no
        // clip is selected.
        if (store.selection().selectedTimelineClips().size() > 1 ||
            (store.editRange() && !store.selection().selectedVideoTracks().empty())) {
            deleteTimelineClips(store);
            return;
        }
    }
    if (kind == Kind::selectAll && store.selection().cameraCutSelectionFocused()) {
        std::set<Base::UUID> cuts;
        for (const auto& cut : store.session().video.multicam.cuts)
            cuts.insert(cut.id);
        selectCameraCuts(store, cuts);
        return;
    }
    switch (kind) {
    case Kind::split:
    case Kind::trimStart:
    case Kind::trimEnd:
    case Kind::trimSelection:
    case Kind::cut:
    case Kind::copy:
    case Kind::paste:
    case Kind::deleteSelection:
    case Kind::duplicate:
    case Kind::nudgeLeft:
    case Kind::nudgeRight:
        // These commands may be aimed at a track that carries the sound of a video track; the
        // focus then moves to the picture so that the picture is edited. On other tracks
        // focusLinkedVideo changes nothing, and the audio command runs.
        if (!store.selection().videoEditingFocused())
            focusLinkedVideo(store);
        break;
    default:
        break;
    }
    if (kind == Kind::selectAll) {
        selectAllTimeline(store);
        return;
    }
    // Must be read after the step above, because focusLinkedVideo may just have switched the video
    // focus on. Read earlier, it would send a cut on a camera's sound track to the audio command.
    const bool video = store.selection().videoEditingFocused() && store.canEdit();
    auto videoTrim = [&](bool startEdge) {
        if (!store.selection().selectedVideoClip())
            return;
        // Trims only if the selected id still belongs to a clip of the session. Returning right
        // after trimVideo also ends the loop, so it does not go on over clips that the trim may
        // have replaced.
        for (const auto& clip : std::as_const(store.session().video.clips))
            if (clip.id == *store.selection().selectedVideoClip()) {
                trimVideo(store, clip.id, store.cursor(), startEdge);
                return;
            }
    };
    switch (kind) {
    case Kind::tool:
        chooseTool(store, action.editTool());
        return;
    case Kind::mode:
        setMode(store, action.editMode());
        return;
    case Kind::camera:
        chooseCamera(store, action.cameraNumber());
        return;
    case Kind::playStop:
        store.playPause();
        return;
    case Kind::record:
        store.toggleRecording();
        return;
    case Kind::returnToStart:
        // Going to the start also drops the audio track and clip selection, while going to the end
        // below keeps it.
        store.seek(0, true);
        store.selection().setSelectedTracks({});
        store.selection().setSelectedTrack(std::nullopt);
        store.selection().setSelectedClip(std::nullopt);
        store.focusTimeline(0);
        return;
    case Kind::endSession: {
        const std::int64_t end = store.session().duration();
        store.seek(end, true);
        store.focusTimeline(end);
        return;
    }
    case Kind::chapter:
        Editing::addChapter(store);
        return;
    case Kind::cycleTool:
        chooseTool(store, nextTool(timelineState(store).editTool()));
        return;
    case Kind::toggleInsertionFollowsPlayback: {
        PodcastCore::WorkflowPreferences preferences = store.workflow();
        preferences.insertionFollowsPlayback = !preferences.insertionFollowsPlayback;
        store.setWorkflow(preferences);
        return;
    }
    case Kind::split:
        // Both branches of a conditional expression need a common type, so the result of the video
        // command is cast to void to match the audio command. The same pattern is used in the
        // cases below.
        video ? void(splitVideo(store)) : split(store);
        return;
    case Kind::trimStart:
        video ? videoTrim(true) : trimToCursor(store, true);
        return;
    case Kind::trimEnd:
        video ? videoTrim(false) : trimToCursor(store, false);
        return;
    case Kind::trimSelection:
        video ? void(trimVideoSelection(store)) : trimSelection(store);
        return;
    case Kind::cut:
        if (video)
            copyVideo(store, true);
        else if (canEditSelection(store) && copySelection(store))
            deleteClip(store, false);
        return;
    case Kind::copy:
        video ? void(copyVideo(store, false)) : void(copySelection(store));
        return;
    case Kind::paste:
        video ? void(pasteVideo(store)) : pasteSelection(store, std::nullopt);
        return;
    case Kind::deleteSelection:
        video ? void(deleteVideo(store, false)) : deleteClip(store, false);
        return;
    case Kind::duplicate:
        video ? void(duplicateVideo(store)) : duplicate(store);
        return;
    case Kind::undo:
        store.undo();
        return;
    case Kind::redo:
        store.redo();
        return;
    case Kind::fadeDialog:
        createFades(store);
        return;
    case Kind::fadeIn:
        fadeToCursor(store, true);
        return;
    case Kind::fadeOut:
        fadeToCursor(store, false);
        return;
    case Kind::defaultFades:
        // With an edit range this lays crossfades at the cuts inside it; without one it fades both
        // edges of the selected clip.
        applyFades(store, PodcastCore::Edits::cutFade, store.editRange().has_value());
        return;
    case Kind::nextBoundary:
        video ? videoBoundary(store, true) : navigateBoundary(store, true);
        return;
    case Kind::previousBoundary:
        video ? videoBoundary(store, false) : navigateBoundary(store, false);
        return;
    case Kind::nudgeLeft:
        video ? void(nudgeVideo(store, -1)) : nudge(store, -1);
        return;
    case Kind::nudgeRight:
        video ? void(nudgeVideo(store, 1)) : nudge(store, 1);
        return;
    case Kind::armTracks:
        // The member pointer tells the shared command which flag of the track to toggle; the text
        // is its German label.
        Editing::toggleTrackFlags(store, &PodcastCore::Track::armed, "Aufnahmebereitschaft");
        return;
    case Kind::muteTracks:
        Editing::toggleTrackFlags(store, &PodcastCore::Track::mute, "Mute");
        return;
    case Kind::soloTracks:
        Editing::toggleTrackFlags(store, &PodcastCore::Track::solo, "Solo");
        return;
    case Kind::zoomIn:
    case Kind::zoomOut:
    case Kind::selectAll:
        return; // handled above
    }
}

void EditorDispatch::performMenuEdit(StudioStore& store, const EditorAction& action) {
    if (action.kind() == Kind::record && !mayToggleRecording(store))
        return;
    QWidget* text = focusedText();
    if (text == nullptr) {
        perform(store, action);
        return;
    }
    const bool isUndo = action.kind() == Kind::undo;
    const bool isRedo = action.kind() == Kind::redo;
    // With the cursor in a text field, actions such as delete or split stop here, so
    // typing-related menu use does not change the timeline behind it.
    if (!isUndo && !isRedo)
        return;
    // The transcript's text is the session's own and keeps no history: its undo is the store's.
    if (text->property("sessionTranscriptText").toBool()) {
        isUndo ? store.undo() : store.redo();
        return;
    }
    // The three editor classes share no base class that offers undo and redo, hence one cast for
    // each.
    if (auto* line = qobject_cast<QLineEdit*>(text))
        isUndo ? line->undo() : line->redo();
    else if (auto* edit = qobject_cast<QTextEdit*>(text))
        isUndo ? edit->undo() : edit->redo();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(text))
        isUndo ? plain->undo() : plain->redo();
}

} // namespace KorvelPodcast
