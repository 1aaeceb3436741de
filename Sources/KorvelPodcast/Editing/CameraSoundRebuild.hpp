#pragma once

// Decodes the camera sound of every movie of the session again and swaps it in, all or nothing, as one
// undo step: clip positions and links stay. Main thread; the decoding runs in the background with the
// media import display's progress and cancel.
//
// rebuildVideoSound ("Kamera-Originalton neu dekodieren …") commits one keyless step only while the session equals
// the snapshot; every other outcome deletes the new sound files.

namespace KorvelPodcast {

class StudioStore;

namespace Editing {

// Whether any movie of the session carries a camera sound (the menu entry's condition besides canEdit).
bool canRebuildVideoSound(const StudioStore& store);
void rebuildVideoSound(StudioStore& store);

} // namespace Editing

} // namespace KorvelPodcast
