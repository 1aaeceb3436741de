/*
 * Compares two sessions piece by piece and answers no at the first difference that matters to a
 * running renderer. Cheap scalar and size checks come first, then automation and insert chains,
 * and the asset pool last. The size checks also guard the loops that index both sessions with one
 * counter, so they must stay ahead of them. Assets are matched by id, not by position, so a
 * reordered pool alone does not make an edit incompatible.
 */
#include "PodcastCore/Mixer/LiveEditCompatibility.hpp"

#include "PodcastCore/Session/Session.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace PodcastCore::LiveEditCompatibility {

namespace {

// Equal data pointers prove equality without reading the bytes, which is quick when both sessions
// share a buffer. The empty test keeps a possible null pointer away from memcmp.
bool sameBytes(const Base::Bytes& a, const Base::Bytes& b) {
    return a.size() == b.size() &&
           (a.data() == b.data() || a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// Every field but `bypassed`, compared in place: the states may be megabytes.
bool sameInsertButBypass(const PluginInsert& a, const PluginInsert& b) {
    // The short fields come first and the two state blobs last, so a changed parameter or id ends
    // the comparison before large buffers are read.
    return a.format == b.format && a.audioUnit == b.audioUnit && a.id == b.id &&
           a.bundlePath == b.bundlePath && a.classID == b.classID && a.name == b.name &&
           a.vendor == b.vendor && a.parameters == b.parameters &&
           sameBytes(a.componentState, b.componentState) && sameBytes(a.controllerState, b.controllerState);
}

// Slots are compared by position: moving an insert to another slot counts as a change even if the
// set of plug-ins stays the same.
bool sameChain(const InsertSlots& a, const InsertSlots& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].has_value() != b[i].has_value())
            return false;
        if (a[i] && !sameInsertButBypass(*a[i], *b[i]))
            return false;
    }
    return true;
}

bool sameAutomation(const std::vector<GainPoint>& a, const std::vector<GainPoint>& b) {
    // Double comparison: a NaN gain never equals itself.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const GainPoint& p, const GainPoint& q) {
        return p.frame == q.frame && p.gainDB == q.gainDB;
    });
}

} // namespace

bool supports(const Session& from, const Session& to) {
    if (!(from.sampleRate == to.sampleRate))
        return false;
    if (from.tracks.size() != to.tracks.size())
        return false;
    // The four-iterator form of std::equal also compares the lengths, which the indexed subgroup
    // loop further down relies on.
    if (!std::equal(from.subgroups.begin(), from.subgroups.end(), to.subgroups.begin(), to.subgroups.end(),
                    [](const Subgroup& a, const Subgroup& b) { return a.id == b.id; }))
        return false;
    if (!sameAutomation(from.masterAutomation, to.masterAutomation))
        return false;
    if (!sameChain(from.masterInserts, to.masterInserts))
        return false;
    for (std::size_t i = 0; i < from.tracks.size(); ++i) {
        const Track& a = from.tracks[i];
        const Track& b = to.tracks[i];
        if (a.id != b.id || a.channels != b.channels || !sameAutomation(a.gainAutomation, b.gainAutomation) ||
            !sameChain(a.inserts, b.inserts))
            return false;
    }
    for (std::size_t i = 0; i < from.subgroups.size(); ++i)
        if (!sameChain(from.subgroups[i].inserts, to.subgroups[i].inserts))
            return false;

    // Shared storage means identical assets, so the answer is final here. This shortcut returns
    // true and must stay behind every other check.
    if (from.assets.sharesStorageWith(to.assets))
        return true;
    // Edits rarely reorder the pool: assets at the same position with the same id are compared directly,
    // and only the others are looked up (ids are unique in a valid session).
    const auto& before = from.assets.items();
    const auto& after = to.assets.items();
    auto sameFile = [](const AudioAsset& a, const AudioAsset& b) {
        return a.filename == b.filename && a.frames == b.frames && a.channels == b.channels;
    };
    // Built only when an asset is not found at its old position, so the usual edit costs no
    // hashing. From A B C to A C, A is compared directly, C goes through the map, and the removed
    // B is never looked at.
    std::unordered_map<Base::UUID, const AudioAsset*> old;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const AudioAsset& asset = after[i];
        if (i < before.size() && before[i].id == asset.id) {
            if (!sameFile(before[i], asset))
                return false;
            continue;
        }
        if (old.empty()) {
            old.reserve(before.size());
            // The first asset of an id wins, as in the session's own lookup.
            for (const auto& a : before)
                old.emplace(a.id, &a);
        }
        auto it = old.find(asset.id);
        // An id that was not in the old pool is accepted: a newly added asset does not block the
        // edit.
        if (it != old.end() && !sameFile(*it->second, asset))
            return false;
    }
    return true;
}

} // namespace PodcastCore::LiveEditCompatibility
