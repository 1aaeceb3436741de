// The stand-ins of the edit groups' commands, until those land.

#include "KorvelPodcast/Editing/VideoEditing.hpp"

#include "KorvelPodcast/Editing/EditGroups.hpp"

namespace KorvelPodcast::Editing {

namespace {

// Fills the place of the group commands with functions that leave the store alone: each passes its
// own name to one helper, which appends it to a shared list and returns false. Callers therefore
// get false, or an empty optional from the copy command, whatever they pass in.
bool standIn(const char* name) {
    standInCalls().emplace_back(name);
    return false;
}

} // namespace

std::vector<std::string>& standInCalls() {
    // Created on the first call and kept until the program ends. The reference is mutable, so
    // names pile up in call order, repeats included, until a caller clears them.
    static std::vector<std::string> calls;
    return calls;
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
