// The one dispatcher of editor actions, and the menu's entry beside focused text.

#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineSeam.hpp"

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

namespace {

// Routes editor actions from keys and menus to the store's audio commands or, through
// timelineSeam, to their video counterparts. perform handles zoom first, then stops most actions
// while editing is not allowed, then settles special selections, and only then chooses between
// sound and picture. performMenuEdit stands in front of it and keeps undo and redo inside a
// focused text field. The lookup here decides whether such a field has the keyboard, and answers
// null when the application object is not a QApplication, since only that class knows focus
// widgets.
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

// The remainder wraps the last tool to the first: with three tools, index 2 gives (2 + 1) % 3 = 0.
// A tool missing from the list also leads to the first, so the list must not be empty.
EditTool nextTool(EditTool tool) {
    const auto all = PodcastCore::allEditTools();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == tool)
            return all[(i + 1) % all.size()];
    return all.front();
}

// Picks a tool and hands the keyboard back to the studio.
void chooseTool(StudioStore& store, EditTool tool) {
    store.setEditTool(tool);
    if (QWidget* text = focusedText())
        text->clearFocus();
}

} // namespace

bool StudioStore::isEditingText() {
    return focusedText() != nullptr;
}

void StudioStore::perform(const EditorAction& action) {
    const Kind kind = action.kind();
    // Zooming works even while editing is not allowed.
    if (kind == Kind::zoomIn) {
        // No frame is given, so the zoom keeps the playhead in view.
        setZoom(zoom_ * 2, std::nullopt);
        return;
    }
    if (kind == Kind::zoomOut) {
        setZoom(zoom_ * 0.5, std::nullopt);
        return;
    }
    // Play/stop and record pass this gate, so playPause and toggleRecording must cope with a store
    // that can't be edited.
    if (!canEdit() && kind != Kind::playStop && kind != Kind::record)
        return;
    // One delete removes one kind of thing: a selected chapter comes first, then camera cuts, then
    // a timeline selection. Anything else falls through to the switch at the end.
    if (kind == Kind::deleteSelection) {
        if (selectedChapterID_) {
            removeChapter(*selectedChapterID_);
            return;
        }
        if (!selectedCameraCuts_.empty()) {
            timelineSeam->removeSelectedCameraCuts(*this);
            return;
        }
        // A single selected timeline clip is left to the ordinary delete below; this path needs
        // several clips, or a range together with selected video tracks.
        if (selectedTimelineClips_.size() > 1 || (editRange() && !selectedVideoTracks_.empty())) {
            timelineSeam->deleteTimelineClips(*this);
            return;
        }
    }
    // While the camera cuts have the focus, select all takes the cuts and leaves the clips alone.
    if (kind == Kind::selectAll && cameraCutSelectionFocused_) {
        std::set<Base::UUID> cuts;
        for (const auto& cut : session_.video.multicam.cuts)
            cuts.insert(cut.id);
        timelineSeam->selectCameraCuts(*this, cuts);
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
        // This can move the focus to the linked video track, so it has to run before the video
        // flag is read below. Boundary jumps are not in the list and follow the focus as it
        // stands.
        if (!videoEditingFocused_)
            focusLinkedVideo();
        break;
    default:
        break;
    }
    if (kind == Kind::selectAll) {
        timelineSeam->selectAllTimeline(*this);
        return;
    }
    const bool video = videoEditingFocused_ && canEdit();
    auto videoTrim = [&](bool startEdge) {
        if (!selectedVideoClip_)
            return;
        // The selected id is looked up among the current clips, so an id that no longer exists
        // trims nothing.
        for (const auto& clip : std::as_const(session_.video.clips))
            if (clip.id == *selectedVideoClip_) {
                timelineSeam->trimVideo(*this, clip.id, cursor(), startEdge);
                return;
            }
    };
    // There is no default case, so a compiler that checks enum switches can point out a new kind
    // without a branch.
    switch (kind) {
    case Kind::tool:
        chooseTool(*this, action.editTool());
        return;
    case Kind::mode:
        setMode(action.editMode());
        return;
    case Kind::camera:
        timelineSeam->chooseCamera(*this, action.cameraNumber());
        return;
    case Kind::playStop:
        playPause();
        return;
    case Kind::record:
        toggleRecording();
        return;
    case Kind::returnToStart:
        seek(0, true);
        setSelectedTracks({});
        setSelectedTrack(std::nullopt);
        setSelectedClip(std::nullopt);
        focusTimeline(0);
        return;
    // The braces are needed because a later case label may not jump past the initialisation of
    // end.
    case Kind::endSession: {
        const std::int64_t end = session_.duration();
        seek(end, true);
        focusTimeline(end);
        return;
    }
    case Kind::chapter:
        addChapter();
        return;
    case Kind::cycleTool:
        chooseTool(*this, nextTool(editTool_));
        return;
    case Kind::toggleInsertionFollowsPlayback: {
        // The preferences are changed on a copy and handed over whole, so the change goes through
        // setWorkflow and not straight into workflow_.
        PodcastCore::WorkflowPreferences preferences = workflow_;
        preferences.insertionFollowsPlayback = !preferences.insertionFollowsPlayback;
        setWorkflow(preferences);
        return;
    }
    case Kind::split:
        // Both arms of a conditional must be void if one is, hence the casts around seam calls
        // that return a value.
        video ? void(timelineSeam->splitVideo(*this)) : split();
        return;
    case Kind::trimStart:
        video ? videoTrim(true) : trimToCursor(true);
        return;
    case Kind::trimEnd:
        video ? videoTrim(false) : trimToCursor(false);
        return;
    case Kind::trimSelection:
        video ? void(timelineSeam->trimVideoSelection(*this)) : trimSelection();
        return;
    case Kind::cut:
        // For audio, the deletion runs only after a successful copy, so a selection without sound
        // is not removed. For video, copyVideo gets the flag and no separate delete follows.
        if (video)
            timelineSeam->copyVideo(*this, true);
        else if (canEditSelection() && copySelection())
            deleteClip(false);
        return;
    case Kind::copy:
        video ? void(timelineSeam->copyVideo(*this, false)) : void(copySelection());
        return;
    case Kind::paste:
        // Without a position, the paste goes to the range start or, failing that, the cursor.
        video ? void(timelineSeam->pasteVideo(*this)) : pasteSelection(std::nullopt);
        return;
    case Kind::deleteSelection:
        video ? void(timelineSeam->deleteVideo(*this, false)) : deleteClip(false);
        return;
    case Kind::duplicate:
        video ? void(timelineSeam->duplicateVideo(*this)) : duplicate();
        return;
    case Kind::undo:
        undo();
        return;
    case Kind::redo:
        redo();
        return;
    case Kind::fadeDialog:
        createFades();
        return;
    case Kind::fadeIn:
        fadeToCursor(true);
        return;
    case Kind::fadeOut:
        fadeToCursor(false);
        return;
    case Kind::defaultFades:
        // A selected range asks for crossfades; without one, the clips get plain edge fades.
        applyFades(PodcastCore::Edits::cutFade, editRange().has_value());
        return;
    case Kind::nextBoundary:
        video ? videoBoundary(true) : navigateBoundary(true);
        return;
    case Kind::previousBoundary:
        video ? videoBoundary(false) : navigateBoundary(false);
        return;
    case Kind::nudgeLeft:
        video ? void(timelineSeam->nudgeVideo(*this, -1)) : nudge(-1);
        return;
    case Kind::nudgeRight:
        video ? void(timelineSeam->nudgeVideo(*this, 1)) : nudge(1);
        return;
    case Kind::armTracks:
        toggleTrackFlags(&PodcastCore::Track::armed, "Aufnahmebereitschaft");
        return;
    case Kind::muteTracks:
        toggleTrackFlags(&PodcastCore::Track::mute, "Mute");
        return;
    case Kind::soloTracks:
        toggleTrackFlags(&PodcastCore::Track::solo, "Solo");
        return;
    case Kind::zoomIn:
    case Kind::zoomOut:
    case Kind::selectAll:
        return; // handled above
    }
}

// With a text field focused, actions other than undo and redo are dropped, so a menu command can't
// alter the timeline while someone is typing.
void StudioStore::performMenuEdit(const EditorAction& action) {
    QWidget* text = focusedText();
    if (text == nullptr) {
        perform(action);
        return;
    }
    const bool isUndo = action.kind() == Kind::undo;
    const bool isRedo = action.kind() == Kind::redo;
    if (!isUndo && !isRedo)
        return;
    // The transcript editor's text is the session's own: its undo is the store's.
    if (text->property("sessionTranscriptText").toBool()) {
        // A widget without this property yields an invalid QVariant, which reads as false and
        // leads to its own undo below.
        isUndo ? undo() : redo();
        return;
    }
    // The three Qt classes share no base class with undo and redo, so each needs its own cast.
    if (auto* line = qobject_cast<QLineEdit*>(text))
        isUndo ? line->undo() : line->redo();
    else if (auto* edit = qobject_cast<QTextEdit*>(text))
        isUndo ? edit->undo() : edit->redo();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(text))
        isUndo ? plain->undo() : plain->redo();
}

} // namespace KorvelPodcast
