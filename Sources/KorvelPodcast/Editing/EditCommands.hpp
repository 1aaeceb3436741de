#pragma once

// The editing commands on the store: each reads the session and the selection, builds the next session
// and ends in the store's edit commit, one undo step each. Main thread only.
//
// Every audio edit computes a whole new session on a copy and ends in commit(next, CommitOptions::edit(message,
// grouped)), which answers applied, unchanged or refused: equality, validate(), the edit-group check and the
// hand-over to a running playback, then one keyless undo step, publish, changed(true) and the status text. Other
// options: whenEditable (jobs ending while busy), throws (callers cleaning up after a refusal), message, published
// (the edit's selection, run between publishing and changed()). Selection, cursor and range changes that go with an
// edit are applied only when the commit did not refuse it.
//
// A live edit is validated and compared with the renderer's session once: preparePlaybackEdit hands
// replaceArrangement a checked session. When that hand-over paused playback, the live plug-in states it captured are
// carried into the new session for every insert the edit left alone.

#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Editing/TimelineRulerUnit.hpp"

#include "Base/UUID.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

class StudioStore;

namespace Editing {

// ---- selection (Selection.cpp) ----
// Anything for a selection-based edit to act on.
bool canEditSelection(const StudioStore& store);
// The selected range when not empty, else the focused clip's extent.
std::optional<PodcastCore::EditRange> selectionSpan(const StudioStore& store);
// Moves keyboard editing to the video track whose sound the focused track carries.
bool focusLinkedVideo(StudioStore& store);
// Selection by track header click and range drawing.
void selectTrack(StudioStore& store, const Base::UUID& id, bool extend);
void selectVideoTrack(StudioStore& store, std::int64_t index, bool extend);
void selectRange(StudioStore& store, const Base::UUID& track, std::int64_t from, std::int64_t to);

// ---- view state (ViewState.cpp) ----
// The scale is limited to 0.5 … 768,000 (not finite: 0.5); the frame (none: the playhead) is brought
// into view.
void setZoom(StudioStore& store, double scale, std::optional<std::int64_t> at);
void zoomToRange(StudioStore& store, const PodcastCore::EditRange& range);
void setMode(StudioStore& store, PodcastCore::EditMode mode);
void setRulerUnit(StudioStore& store, PodcastCore::TimelineRulerUnit unit);
// 64 … 640 points (not finite: 222), one undo step of its own.
void setTrackHeight(StudioStore& store, const Base::UUID& id, double height);
void newTrackDialog(StudioStore& store);
void renameTrack(StudioStore& store, const Base::UUID& id);

// ---- clip edits (ClipMoves.cpp, ClipEdits.cpp). Positions are clamped to the time base. ----
void split(StudioStore& store);
void deleteClip(StudioStore& store, bool ripple);
void moveClip(StudioStore& store, const Base::UUID& clipID, std::int64_t position,
              std::optional<Base::UUID> trackID, bool freeSlip);
void trimClip(StudioStore& store, const Base::UUID& clipID, std::int64_t position, bool startEdge);
// A drop of a clip that belongs to a selection of several clips, or that is magnetically linked to its
// picture or its detached sound, moves them together as one undo step. False: the clip moves alone.
bool moveSelectedOrLinked(StudioStore& store, const Base::UUID& id, std::int64_t start,
                          std::optional<Base::UUID> audioDestination,
                          std::optional<std::int64_t> videoDestination);

// ---- cursor and range commands (CursorCommands.cpp) ----
// The focused clip, else the first clip of an edit track under the cursor.
std::optional<PodcastCore::Clip> clipAtCursor(const StudioStore& store);
void trimSelection(StudioStore& store);
void trimToCursor(StudioStore& store, bool startEdge);
void nudge(StudioStore& store, std::int64_t direction);
void navigateBoundary(StudioStore& store, bool forward);
// The cursor to the next or previous edge of a video clip.
void videoBoundary(StudioStore& store, bool forward);

// ---- the clipboard (Clipboard.cpp) ----
// True when the edit or group clipboard was filled.
bool copySelection(StudioStore& store);
void pasteSelection(StudioStore& store, std::optional<std::int64_t> at);
void duplicate(StudioStore& store);

// ---- fades and crossfades over the selection, in frames (Fades.cpp) ----
// Without crossfade, startEdges and endEdges choose the clip edges that get the fade.
void applyFades(StudioStore& store, std::int64_t duration, bool crossfade, bool startEdges = true,
                bool endEdges = true);
void createFades(StudioStore& store);
void fadeToCursor(StudioStore& store, bool startEdge);
// One edge's fade of one clip (a crossfade on that edge is resized instead); without separateUndo,
// changes of the same fade within a second are one undo step.
void setClipFade(StudioStore& store, const Base::UUID& clipID, std::int64_t duration, bool startEdge,
                 bool separateUndo);
void resizeCrossfade(StudioStore& store, const PodcastCore::CrossfadeEdit& edit, std::int64_t duration);

// ---- tracks, title, chapters and the selected clip's properties (TrackCommands.cpp) ----
// An empty track of 1 or 2 channels, named by its kind's ordinary count, appended and selected.
void addTrack(StudioStore& store, std::int64_t channels);
// Switches the flag on all edited tracks: off when all have it, else on.
void toggleTrackFlags(StudioStore& store, bool PodcastCore::Track::*flag, const std::string& label);
// Removes an audio track with its transcripts, review markers and autopilot entries, as one step.
void removeTrack(StudioStore& store, const Base::UUID& trackID);
void setTitle(StudioStore& store, const std::string& title);
void addChapter(StudioStore& store, const std::string& name, std::int64_t position);
// Asks for a name and adds a chapter at the playhead.
void addChapter(StudioStore& store);
void removeChapter(StudioStore& store, const Base::UUID& chapterID);
// Writes the chapters as a JSON chapter file where the user chooses.
void exportChapters(StudioStore& store);
// The selected clip's field; the key joins the clip id as the coalescing key ("name" leaves the audio
// alone). Goes through the playback hand-over and the edit groups' rules.
void updateClip(StudioStore& store, const std::string& key,
                const std::function<void(PodcastCore::Clip&)>& change);

// ---- audio import (AudioImport.cpp) ----
// The open panel for audio files; its choice goes to importFiles.
void importDialog(StudioStore& store);
// Converts the files on a worker and places them as one undo step, all or nothing; the first file goes
// onto `target` (none: the session chooses), every clip starts at `at` (none: the playhead). Returns once
// the job runs; the outcome arrives in `status` on the GUI thread.
void importFiles(StudioStore& store, const std::vector<std::string>& paths,
                 std::optional<Base::UUID> target = std::nullopt,
                 std::optional<std::int64_t> at = std::nullopt);

} // namespace Editing

} // namespace KorvelPodcast
