#pragma once

// The insert slot commands on the store: fill, empty, reload, bypass, open and transfer a slot (slot below 4,
// while editing is allowed). A new live effect is loaded first and installed together with the changed
// session as one undo step, live into running playback when needed. Main thread only.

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
