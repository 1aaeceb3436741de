// The insert slot commands the mixer's slot surfaces call.

#include "KorvelPodcast/Engine/NativePlugin.hpp"
#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Mixer/InsertTransfer.hpp"

#include "PodcastCore/PodcastError.hpp"

namespace KorvelPodcast {

using PodcastCore::InsertChannel;

// Does nothing unless the slot is valid, editing is allowed and an opener has been installed;
// building the editor window is left to that callback.
void StudioStore::openPlugin(const InsertChannel& channel, std::int64_t slot) {
    if (slot < 0 || slot >= std::int64_t(PodcastCore::insertSlotCount) || !canEdit())
        return;
    if (pluginEditorOpener)
        pluginEditorOpener(channel, slot);
}

void StudioStore::transferPlugin(const PodcastCore::PluginDragSource& source, const InsertChannel& to,
                                 std::int64_t slot, bool copy) {
    if (slot < 0 || slot >= std::int64_t(PodcastCore::insertSlotCount) || !canEdit())
        return;
    // All changes go into this copy. The store's own session is replaced only by the commit at the
    // end, so every earlier return leaves it as it was.
    PodcastCore::Session next = session_;
    std::optional<InsertChannel> from;
    for (const auto& c : next.insertChannels())
        if (c.key() == source.channelKey) {
            from = c;
            break;
        }
    auto channelSlots = from ? next.inserts(*from) : PodcastCore::InsertSlots{};
    // The drag may describe a state that has since changed, so the source is looked up again. The
    // order of the tests matters: the range check protects the indexing, and the check for an
    // occupied slot protects the read of its id.
    if (!from || source.slot < 0 || source.slot >= std::int64_t(channelSlots.size()) ||
        !channelSlots[std::size_t(source.slot)] ||
        channelSlots[std::size_t(source.slot)]->id != source.insertID) {
        setStatus("Quell-Insert wurde inzwischen verändert.");
        return;
    }
    try {
        auto& moved = channelSlots[std::size_t(source.slot)];
        // A running instance can hold newer settings than the session does. Its snapshot goes into
        // the copy before the transfer reads the slot; otherwise the target would receive the
        // older stored state.
        if (auto it = pluginBank_->instances.find(moved->id);
            it != pluginBank_->instances.end() && it->second) {
            moved = it->second->snapshot(*moved);
            next.setInserts(channelSlots, *from);
        }
        next.transferInsert(*from, source.slot, to, slot, copy);
        next.validate();
    } catch (const std::exception& e) {
        setStatus(std::string("Insert konnte nicht übertragen werden: ") + e.what());
        return;
    }
    // Loading the moved or duplicated effect comes with plug-in hosting; the bank re-creates it on demand.
    commit(std::move(next), {});
}

} // namespace KorvelPodcast
