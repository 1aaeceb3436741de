#pragma once

// The mixer's level and pan commands on the store: master, subgroups, a channel's reset. Each is one undo
// step through `commit`; a continuous gesture on one control keeps one undo key. Main thread only.
//
// A value that is not finite changes nothing; levels are clamped to the fader's range.

#include "PodcastCore/Mixer/PluginInsert.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace PodcastCore {
struct Subgroup;
}

namespace KorvelPodcast {

class StudioStore;

// -60 … +6 dB; not finite: nothing changes.
void setMaster(StudioStore& store, double db);
void toggleMasterMute(StudioStore& store);
// A track's or subgroup's level to 0 dB or its pan to the centre; the master's level (it has no pan).
void resetLevel(StudioStore& store, const PodcastCore::InsertChannel& channel, bool pan);
// One subgroup's field; the key joins the number as the coalescing key ("name" leaves the audio alone).
void updateSubgroup(StudioStore& store, std::int64_t number, const std::string& key,
                    const std::function<void(PodcastCore::Subgroup&)>& change);

} // namespace KorvelPodcast
