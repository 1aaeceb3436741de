/*
 * Serializes the drag payload that names a source slot and carries out the move or copy of an
 * insert between slots. The payload is written with a fixed key order and read back through the
 * strict fromJSON, where a failure becomes an empty optional. The transfer checks its arguments,
 * takes the insert from the source, makes room at the destination by shifting neighbours toward
 * the nearest usable gap, and stores the result. All of it happens on a working copy of the
 * session that replaces the real one at the end, so an exception leaves the session as it was.
 */
#include "PodcastCore/Mixer/InsertTransfer.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace PodcastCore {

using namespace Base::JSON;

PluginDragSource PluginDragSource::make(std::string channelKey, std::int64_t slot, Base::UUID insertID,
                                        bool copy) {
    return PluginDragSource{std::move(channelKey), slot, insertID, copy};
}

std::string PluginDragSource::data() const {
    // The shared writer sorts keys; the payload keeps its declared order.
    nlohmann::ordered_json object;
    object["channelKey"] = channelKey;
    object["slot"] = slot;
    object["insertID"] = insertID.text();
    object["copy"] = copy;
    // An indent of -1 gives compact output. The replace handler turns invalid UTF-8 in the channel
    // key into replacement characters, where the default handler would throw.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Checks form and types only. A slot such as 9 still decodes here and is rejected later by the
// range check in Session::transferInsert.
std::optional<PluginDragSource> PluginDragSource::fromData(std::string_view bytes) {
    try {
        return decodeText<PluginDragSource>(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void PluginDragSource::toJSON(Value& out) const {
    setObject(out);
    put(out, "channelKey", channelKey);
    put(out, "slot", slot);
    put(out, "insertID", insertID);
    put(out, "copy", copy);
}

PluginDragSource PluginDragSource::fromJSON(const Value& in) {
    requireObject(in);
    PluginDragSource source;
    source.channelKey = required<std::string>(in, "channelKey");
    source.slot = required<std::int64_t>(in, "slot");
    source.insertID = required<Base::UUID>(in, "insertID");
    source.copy = required<bool>(in, "copy");
    return source;
}

void Session::transferInsert(const InsertChannel& source, std::int64_t slot, const InsertChannel& destination,
                             std::int64_t destinationSlot, bool copy) {
    constexpr std::int64_t slots = static_cast<std::int64_t>(insertSlotCount);
    const char* const full = "Alle vier Ziel-Inserts sind belegt. Einen Slot freigeben.";

    auto channels = insertChannels();
    auto known = [&](const InsertChannel& c) {
        return std::find(channels.begin(), channels.end(), c) != channels.end();
    };
    if (!known(source) || !known(destination) || slot < 0 || slot >= slots || destinationSlot < 0 ||
        destinationSlot >= slots)
        throw PodcastError("Ungültiges Insert-Ziel.");
    // Dropping an insert on its own slot does nothing, even with copy set. This comes after the
    // validity check, so an invalid target throws first.
    if (source == destination && slot == destinationSlot)
        return;

    Session working = *this;
    InsertSlots sourceSlots = working.inserts(source);
    auto s = static_cast<std::size_t>(slot);
    // A slot array shorter than four (an unchecked session) has nothing in the missing slots.
    if (s >= sourceSlots.size() || !sourceSlots[s])
        throw PodcastError("Quell-Insert ist nicht mehr vorhanden.");

    PluginInsert moving = *sourceSlots[s];
    // A copy gets a fresh id so that two inserts never share one; a move keeps its id.
    if (copy) {
        moving.id = Base::UUID::random();
    } else {
        sourceSlots[s].reset();
        working.setInserts(std::move(sourceSlots), source);
    }

    // Read only after the source slot was cleared. In a move within one channel the vacated slot
    // is therefore visible as a gap, and such a move cannot fail for lack of room.
    InsertSlots target = working.inserts(destination);
    if (target.size() < insertSlotCount)
        target.resize(insertSlotCount);
    auto d = static_cast<std::size_t>(destinationSlot);
    auto last = insertSlotCount - 1;
    std::size_t freeAbove = d;
    while (freeAbove <= last && target[freeAbove])
        ++freeAbove;
    if (freeAbove <= last) {
        // Shifts upward from the gap so nothing is overwritten before it has moved. Moving D from
        // slot 3 to 1 in A B C D leaves A B C and a gap at 3; C and B each move up one, giving A D
        // B C.
        for (std::size_t i = freeAbove; i > d; --i)
            target[i] = std::move(target[i - 1]);
    } else {
        if (d == 0)
            throw PodcastError(full);
        std::size_t freeBelow = d; // one past the candidate, so the loop stays unsigned
        while (freeBelow > 0 && target[freeBelow - 1])
            --freeBelow;
        if (freeBelow == 0)
            throw PodcastError(full);
        // No gap at or above the destination, so the entries between the gap below and the
        // destination move down. Moving A from slot 0 to 2 in A B C D puts B in 0 and C in 1,
        // giving B C A D.
        for (std::size_t i = freeBelow - 1; i < d; ++i)
            target[i] = std::move(target[i + 1]);
    }
    target[d] = std::move(moving);
    working.setInserts(std::move(target), destination);
    *this = std::move(working);
}

} // namespace PodcastCore
