#pragma once

// The new-session dialog's commands: offering it once and creating the session.

namespace KorvelPodcast {

class StudioStore;

// Offers the new-session dialog once, on a later turn of the main queue.
void presentStartupOnce(StudioStore& store);

// The new-session dialog's create action.
void createSession(StudioStore& store);

} // namespace KorvelPodcast
