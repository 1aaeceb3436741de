/*
 * Looks up which kinds of detail, such as tracks, exceptions, a range or a point, an assistant
 * command can take. The answers sit in one table indexed by the command's enum value, filled on
 * the first call and constant afterwards. Commands that share a pattern are filled in groups, the
 * others one by one.
 */
#include "PodcastCore/Assistant/AssistantSlots.hpp"

#include <array>

namespace PodcastCore {

// The id must lie below assistantCommandCount, as the index is not checked. The returned reference
// points into the static table and stays valid.
const AssistantSlots& assistantSlots(AssistantCommandID id) {
    using ID = AssistantCommandID;
    static const auto table = [] {
        // Value-initialised, so a command not listed below keeps the default slots.
        std::array<AssistantSlots, assistantCommandCount> t{};
        const auto set = [&](ID id, AssistantSlots s) { t[static_cast<std::size_t>(id)] = s; };
        const AssistantSlots onRange{.range = true, .rangeTracks = true};
        const AssistantSlots atPoint{.point = true};
        const AssistantSlots onTracks{.tracks = true, .except = true};
        for (ID id : {ID::deleteSelection, ID::cut, ID::copy, ID::duplicate, ID::fades, ID::crossfades,
                      ID::normalize, ID::selectAll})
            set(id, onRange);
        for (ID id : {ID::split, ID::paste, ID::trimStart, ID::trimEnd, ID::seek, ID::addChapter})
            set(id, atPoint);
        for (ID id : {ID::trackMute, ID::trackSolo, ID::trackArm, ID::trackVolume})
            set(id, onTracks);
        set(ID::selectRange, {.tracks = true, .except = true, .range = true, .rangeTracks = true});
        set(ID::stripSilence, {.tracks = true, .except = true, .range = true, .rangeTracks = true});
        set(ID::transcribe, {.tracks = true, .except = true, .range = true, .rangeTracks = true});
        set(ID::removeFillers, {.tracks = true, .except = true, .range = true, .rangeTracks = true});
        set(ID::shortenPauses, {.range = true});
        set(ID::record, {.tracks = true, .except = true});
        return t;
    }();
    return table[static_cast<std::size_t>(id)];
}

} // namespace PodcastCore
