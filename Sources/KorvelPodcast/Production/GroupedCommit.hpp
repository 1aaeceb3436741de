#pragma once

// The one commit of the preview applies (fillers, pauses, silence): the linked video's camera sound is
// brought in line with the audio on a copy, the current edit groups are kept, and the copy goes through
// the store's doorway as one keyless undo step with the playback hand-over respecting the edit groups,
// marked as an audio change, with `message` in the status line. An equal copy changes nothing and says
// nothing; a camera-sound step that fails, a validation or a hand-over that refuses leaves its text in
// the status line. True only when the copy was published.
//
// The camera sound goes through synchronizeVideoAudio; the commit is CommitOptions::edit(message, true). The edit
// group commands end in it too, and since it puts the document's groups back, the temporary "Auswahl" group never
// lands.

#ifndef Q_MOC_RUN
#include "PodcastCore/Session/Session.hpp"
#endif

#include <string>

namespace KorvelPodcast {

class StudioStore;

bool commitGrouped(StudioStore& store, PodcastCore::Session next, const std::string& message);
// The same for a result of the model's whole-group edits, which synchronised and validated it already: only
// the document's groups go back and the transition is checked against them.
bool commitGroupEdit(StudioStore& store, PodcastCore::Session next, const std::string& message);

} // namespace KorvelPodcast
