#pragma once

// The four preview lists as the assistant panel places them in place of a plan's buttons.
//
// They and the lists read the store's assistant() (running(), changed) and the store (session,
// sessionChanged, seek, focusTimeline, the commands). They sit in a unity batch of their own.

#include "KorvelPodcast/Assistant/AssistantPanel.hpp"

namespace KorvelPodcast {

AssistantPreviewLists assistantPreviewLists();

} // namespace KorvelPodcast
