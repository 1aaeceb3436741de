// The stand-ins of the video editor's and the edit groups' commands, until those land.

#include "KorvelPodcast/Editing/VideoEditing.hpp"

#include "KorvelPodcast/Editing/EditGroups.hpp"

namespace KorvelPodcast::Editing {

namespace {

bool standIn(const char* name) {
    standInCalls().emplace_back(name);
    return false;
}

} // namespace

std::vector<std::string>& standInCalls() {
    static std::vector<std::string> calls;
    return calls;
}

bool splitVideo(StudioStore&) {
    return standIn("splitVideo");
}
bool deleteVideo(StudioStore&, bool) {
    return standIn("deleteVideo");
}
bool copyVideo(StudioStore&, bool cut) {
    return standIn(cut ? "cutVideo" : "copyVideo");
}
bool pasteVideo(StudioStore&) {
    return standIn("pasteVideo");
}
bool duplicateVideo(StudioStore&) {
    return standIn("duplicateVideo");
}
bool nudgeVideo(StudioStore&, std::int64_t direction) {
    return standIn(direction < 0 ? "nudgeVideo-" : "nudgeVideo+");
}
bool moveVideo(StudioStore&, const Base::UUID&, std::int64_t, std::optional<std::int64_t>, bool) {
    return standIn("moveVideo");
}
bool trimVideo(StudioStore&, const Base::UUID&, std::int64_t, bool startEdge) {
    return standIn(startEdge ? "trimVideoStart" : "trimVideoEnd");
}
bool trimVideoSelection(StudioStore&) {
    return standIn("trimVideoSelection");
}
void chooseCamera(StudioStore&, std::int64_t number) {
    standInCalls().push_back("chooseCamera" + std::to_string(number));
}

bool groupSplit(StudioStore&) {
    return standIn("groupSplit");
}
bool groupDelete(StudioStore&, bool) {
    return standIn("groupDelete");
}
bool groupMove(StudioStore&, std::optional<Base::UUID>, std::optional<Base::UUID>, std::int64_t,
               std::optional<Base::UUID>, std::optional<std::int64_t>) {
    return standIn("groupMove");
}
bool groupTrim(StudioStore&, std::optional<Base::UUID>, std::optional<Base::UUID>, std::int64_t, bool) {
    return standIn("groupTrim");
}
bool groupTrimSelection(StudioStore&) {
    return standIn("groupTrimSelection");
}
bool groupRangeMove(StudioStore&, std::int64_t) {
    return standIn("groupRangeMove");
}
std::optional<bool> groupCopy(StudioStore&) {
    standIn("groupCopy");
    return std::nullopt;
}
bool groupPaste(StudioStore&, std::optional<std::int64_t>) {
    return standIn("groupPaste");
}
bool groupDuplicate(StudioStore&) {
    return standIn("groupDuplicate");
}

} // namespace KorvelPodcast::Editing
