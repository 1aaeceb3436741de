#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

namespace KorvelPodcast {

void assistantTalkPressed(StudioStore&) {}
void assistantTalkReleased(StudioStore&, std::optional<double>) {}
void finishAssistantTalk(StudioStore&) {}
void narrelleTick(StudioStore&) {}
void assistantPanelShown(StudioStore&, bool) {}
void setAssistantHandsFree(StudioStore&, bool) {}

} // namespace KorvelPodcast
