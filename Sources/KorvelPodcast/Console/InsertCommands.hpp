#pragma once

// The insert slot commands on the store: fill, empty, reload, bypass, open and transfer a slot (slot below 4,
// while editing is allowed). A new live effect is loaded first and installed together with the changed
// session as one undo step, live into running playback when needed. Main thread only.
//
// A load runs the load test on a worker and creates the instance on the GUI thread (loadPlugin, isBusy meanwhile);
// applyInsertSession validates, keeps the new instance, hands the graph to a running playback (queueInserts,
// restoring the bank when that throws), takes one undo step, closes the windows of inserts that left or were
// replaced, publishes and opens the new editor. Un-bypassing during playback goes through that step too, since an
// instance opened after the start is not in the running graph. A transfer whose session changed while it loaded (a
// pause() capture) is prepared again on the current session. The bundle picker is the Prompts open panel (".vst3" in
// any case is chosen as an item), its several-effects question a choice alert; their nested event loops are followed
// by a new canEdit check.

#include "PodcastCore/Mixer/PluginInsert.hpp"

#include <cstdint>
#include <string>

namespace PodcastCore {
struct PluginDragSource;
}

namespace KorvelPodcast {

class StudioStore;
struct PluginDescriptor;

void insertPlugin(StudioStore& store, const PluginDescriptor& descriptor,
                  const PodcastCore::InsertChannel& channel, std::int64_t slot);
// The open panel for a VST3 bundle; its effects go through the scanner, one chosen when there are several.
void choosePluginFile(StudioStore& store, const PodcastCore::InsertChannel& channel, std::int64_t slot);
void removePlugin(StudioStore& store, const PodcastCore::InsertChannel& channel, std::int64_t slot);
void reloadPlugin(StudioStore& store, const PodcastCore::InsertChannel& channel, std::int64_t slot);
void togglePluginBypass(StudioStore& store, const PodcastCore::InsertChannel& channel, std::int64_t slot);
void openPlugin(StudioStore& store, const PodcastCore::InsertChannel& channel, std::int64_t slot);
// Moves or copies the dragged insert into a slot with the live effect's state, as one undo step.
void transferPlugin(StudioStore& store, const PodcastCore::PluginDragSource& source,
                    const PodcastCore::InsertChannel& to, std::int64_t slot, bool copy);
// After a VST3 failed to load: offers its one installed Audio Unit variant, else says why it failed.
void offerAudioUnitAlternative(StudioStore& store, const PluginDescriptor& failed,
                               const PodcastCore::InsertChannel& channel, std::int64_t slot,
                               const std::string& error);

} // namespace KorvelPodcast
