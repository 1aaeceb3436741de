#pragma once

// The new-session dialog's commands: offering it once and creating the session.
//
// The place of a new session is the remembered path, else the documents folder, else home. The creation job makes a
// missing place (parents too) before the session folder and removes what it made when the session folder fails.

namespace KorvelPodcast {

class StudioStore;

// Offers the new-session dialog once, on a later turn of the main queue.
void presentStartupOnce(StudioStore& store);

// The new-session dialog's create action.
void createSession(StudioStore& store);

} // namespace KorvelPodcast
