#pragma once

// The edit groups' side of the clip commands: each is asked first and answers whether a group took the
// action (true also when the group refused it, with the reason in the status line). Defined with the
// production tools (Production/EditGroupCommands.cpp). Main thread only.
//
// groupCommandObserver() hears each one asked.

#include "Base/UUID.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace KorvelPodcast {

class StudioStore;

namespace Editing {

bool groupSplit(StudioStore& store);
bool groupDelete(StudioStore& store, bool ripple);
bool groupMove(StudioStore& store, std::optional<Base::UUID> audioClip, std::optional<Base::UUID> videoClip,
               std::int64_t position, std::optional<Base::UUID> audioTrack,
               std::optional<std::int64_t> videoTrack);
bool groupTrim(StudioStore& store, std::optional<Base::UUID> audioClip, std::optional<Base::UUID> videoClip,
               std::int64_t position, bool startEdge);
bool groupTrimSelection(StudioStore& store);
bool groupRangeMove(StudioStore& store, std::int64_t shift);
// None: the selection lies in no edit group.
std::optional<bool> groupCopy(StudioStore& store);
bool groupPaste(StudioStore& store, std::optional<std::int64_t> at);
bool groupDuplicate(StudioStore& store);

// Called with each group command's name as it is asked; empty in the app, the dispatcher's tests set it.
std::function<void(const char*)>& groupCommandObserver();

} // namespace Editing

} // namespace KorvelPodcast
