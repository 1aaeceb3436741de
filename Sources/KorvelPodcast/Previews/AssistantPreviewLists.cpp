/*
 * Builds the table of factories through which the assistant panel creates its preview lists. Each
 * factory looks up its display in the store it is given when it is called, so the table itself
 * holds no state.
 */
#include "KorvelPodcast/Previews/AssistantPreviewLists.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Previews/FillerPreviewList.hpp"
#include "KorvelPodcast/Previews/PausePreviewList.hpp"
#include "KorvelPodcast/Previews/SilencePreviewList.hpp"
#include "KorvelPodcast/Previews/SpeakerFollowPreview.hpp"
#include "KorvelPodcast/Previews/SpeakerFollowPreviewList.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

namespace KorvelPodcast {

// The callbacks capture nothing and can be copied or kept freely. Each call makes a new widget and
// passes `parent` on to it.
AssistantPreviewLists assistantPreviewLists() {
    AssistantPreviewLists lists;
    lists.pauses = [](StudioStore& store, bool alone, QWidget* parent) -> QWidget* {
        return new PausePreviewList(store, assistant(store).pauses, alone, parent);
    };
    lists.silence = [](StudioStore& store, bool alone, QWidget* parent) -> QWidget* {
        return new SilencePreviewList(store, assistant(store).silence, alone, parent);
    };
    lists.fillers = [](StudioStore& store, bool alone, QWidget* parent) -> QWidget* {
        return new FillerPreviewList(store, assistant(store).fillers, alone, parent);
    };
    // Has no `alone` flag, unlike the other three, and goes through a function instead of a
    // constructor.
    lists.speakerFollow = [](StudioStore& store, QWidget* parent) -> QWidget* {
        return speakerFollowPreviewList(store, parent);
    };
    return lists;
}

} // namespace KorvelPodcast
