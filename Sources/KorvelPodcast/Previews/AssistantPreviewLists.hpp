#pragma once

// The four preview lists as the assistant panel places them in place of a plan's buttons.

#include "KorvelPodcast/Assistant/AssistantPanel.hpp"

namespace KorvelPodcast {

AssistantPreviewLists assistantPreviewLists();

} // namespace KorvelPodcast
