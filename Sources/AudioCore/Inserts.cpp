// Insert chains, latency preparation and priming, and the insert graph hand-over.
#include "AudioCore/AudioCore.h"
#include "AudioCore/RendererState.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace AudioCore;

namespace AudioCore {

// Runs the insert slots of each strip and uses delay lines to keep paths with different insert
// latency aligned. There are two ways to configure it. The direct setters edit the renderer's
// slots, after which ZBRendererPrepareLatency sizes the lines and primeLatency fills them.
// ZBRendererQueueInsertGraph instead builds a complete replacement, publishes it through one
// atomic pointer, and applyGraph swaps it in. Published graphs stay owned by retiredGraphs until
// ZBRendererCollectInsertGraphs sees that a newer revision has been applied.
void renderChannels(ZBRenderer& r, int64_t start, uint32_t frames, float* left, float* right,
                    bool meter) noexcept;

namespace {

// Replaces NaN and infinity with silence in place, so one bad sample from an insert cannot travel
// into the next slot or the delay lines behind it.
void sanitize(float* x, uint32_t n) noexcept {
    for (uint32_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i])) {
            x[i] = 0.0f;
        }
    }
}

// A bypass stored after the slot got its flag (ZBRendererSetInsertBypass) wins, so a toggle made while a
// graph is pending survives that graph's application.
bool slotBypassed(const ZBRenderer& r, const InsertSlot& slot, uint32_t strip, uint32_t k) noexcept {
    // The acquire pairs with the release in ZBRendererSetInsertBypass, so a reader that sees a new
    // stamp also sees the override stored before it. For example, a slot queued at stamp 4 and
    // toggled to stamp 5 takes the override, because 5 differs from 4.
    const uint64_t stamp = r.bypassStamp[strip][k].load(std::memory_order_acquire);
    if (stamp != slot.bypassStamp) {
        return r.bypassOverride[strip][k].load(std::memory_order_relaxed) != 0;
    }
    return slot.bypassed;
}

// Slots run in series, so their latencies add. An empty slot contributes nothing, and the 64-bit
// sum leaves room to check the limit before narrowing.
uint64_t stripSum(const InsertSlot (&slots)[kSlots]) {
    uint64_t sum = 0;
    for (const InsertSlot& slot : slots) {
        if (slot.process != nullptr) {
            sum += slot.latency;
        }
    }
    return sum;
}

// Track strips occupy two separate ranges of strip numbers. A high strip is shifted down to its
// track index before the comparison, so kFirstHighTrackStrip stands for track kLowTrackStrips and
// is valid only when stripCount is larger than that.
bool isTrackInsertStrip(uint32_t strip, uint32_t stripCount) {
    if (strip < kLowTrackStrips) {
        return strip < stripCount;
    }
    return strip >= kFirstHighTrackStrip && strip < kInsertStrips &&
           strip - (kFirstHighTrackStrip - kLowTrackStrips) < stripCount;
}

// Stage latencies of a slot layout; false when the total exceeds the limit.
bool stageLatencies(const InsertSlot (&slots)[kInsertStrips][kSlots], uint32_t stripCount,
                    StageLatencies& out) {
    // Strips within a stage run side by side, so the slowest one sets the stage latency, while the
    // three stages follow each other and add. Tracks of 100 and 300 frames, a slowest subgroup of
    // 50 and a master of 20 give 300 + 50 + 20 = 370.
    uint64_t track = 0;
    for (uint32_t i = 0; i < stripCount; ++i) {
        track = std::max(track, stripSum(slots[insertStripOfTrack(i)]));
    }
    uint64_t subgroup = 0;
    for (uint32_t k = 0; k < kSubgroups; ++k) {
        subgroup = std::max(subgroup, stripSum(slots[subgroupStrip(k)]));
    }
    const uint64_t master = stripSum(slots[kMasterStrip]);
    const uint64_t total = track + subgroup + master;
    // Tested before the narrowing casts below; on failure the caller's out is left unwritten.
    if (total > kMaxLatency) {
        return false;
    }
    out = {uint32_t(track), uint32_t(subgroup), uint32_t(master), uint32_t(total)};
    return true;
}

struct LineLengths {
    uint32_t track[kMaxTrackStrips] = {};
    uint32_t subgroup[kSubgroups] = {};
    uint32_t masterBus = 0;
    uint32_t directOut[kMaxTrackStrips] = {};
};

LineLengths lineLengths(const InsertSlot (&slots)[kInsertStrips][kSlots], uint32_t stripCount,
                        const StageLatencies& lat) {
    LineLengths l;
    for (uint32_t i = 0; i < stripCount; ++i) {
        // Pads each track up to the slowest one: strips of 100 and 300 frames get lines of 200 and
        // 0. The subtraction cannot wrap as long as lat was computed from these same slots, since
        // lat.track is their maximum.
        l.track[i] = lat.track - uint32_t(stripSum(slots[insertStripOfTrack(i)]));
        // A direct out is held back by the two later stages, so with a subgroup stage of 50 and a
        // master of 20 its line is 70 frames.
        l.directOut[i] = lat.subgroup + lat.master;
    }
    for (uint32_t k = 0; k < kSubgroups; ++k) {
        l.subgroup[k] = lat.subgroup - uint32_t(stripSum(slots[subgroupStrip(k)]));
    }
    l.masterBus = lat.subgroup;
    return l;
}

} // namespace

// Processes the strip in place, slot by slot in index order. Both buffers are copied and sanitized
// whatever channels says, so left and right must each hold n samples, and n must fit the scratch
// buffers.
void processInserts(ZBRenderer& r, uint32_t strip, int64_t frame, uint32_t n, float* left, float* right,
                    uint32_t channels) noexcept {
    Scratch& s = *r.scratch;
    int64_t sum = 0;
    for (uint32_t k = 0; k < kSlots; ++k) {
        InsertSlot& slot = r.slots[strip][k];
        if (slot.process == nullptr) {
            continue;
        }
        const bool bypassed = slotBypassed(r, slot, strip, k);
        // The dry copy has to be taken before the insert overwrites the buffers. It passes through
        // the line even while the insert is active, so a switch to bypass finds recent history
        // there instead of a gap.
        if (slot.latency > 0) {
            std::memcpy(s.dry[0], left, n * sizeof(float));
            std::memcpy(s.dry[1], right, n * sizeof(float));
            slot.bypassLine.process(s.dry[0], s.dry[1], n);
        }
        if (bypassed) {
            // A bypassed insert with latency still runs, which keeps its internal state moving;
            // its output is then replaced by the dry signal delayed by the same amount, so strip
            // timing does not change. Without latency the call is skipped altogether.
            if (slot.latency > 0) {
                slot.process(slot.context, frame - sum, n, left, right, channels);
                std::memcpy(left, s.dry[0], n * sizeof(float));
                std::memcpy(right, s.dry[1], n * sizeof(float));
            }
        } else {
            // Audio reaching this slot is already late by the latencies of the slots before it, so
            // the frame is moved back to match. With frame 1000 and latencies 64 and 32, the first
            // three slots are told 1000, 936 and 904.
            slot.process(slot.context, frame - sum, n, left, right, channels);
        }
        sanitize(left, n);
        sanitize(right, n);
        sum += slot.latency;
    }
}

// Drops old audio from the bypass and alignment lines, which would otherwise come out after a jump
// to another position.
void clearLines(ZBRenderer& r) noexcept {
    for (auto& strip : r.slots) {
        for (InsertSlot& slot : strip) {
            slot.bypassLine.clear();
        }
    }
    for (Delay& d : r.trackLines) {
        d.clear();
    }
    for (Delay& d : r.subgroupLines) {
        d.clear();
    }
    r.masterBusLine.clear();
    for (Delay& d : r.directOutLines) {
        d.clear();
    }
}

// Renders the first total frames from position into scratch buffers, so inserts and lines hold
// real signal before playback or export. It refuses, changing nothing, unless latency is prepared
// and position + total stays within kMaxFrame. A cancel leaves the renderer unprimed with lines
// partly filled. With zero latency nothing is rendered and cancel is not asked.
bool primeLatency(ZBRenderer& r, int64_t position, void* context, ZBExportCancel cancel) noexcept {
    const uint32_t total = r.latency.total;
    if (position < 0 || !r.latencyReady || position > kMaxFrame - int64_t(total)) {
        return false;
    }
    r.primingActive = false;
    clearLines(r);
    float* const* table = r.outputTable;
    // Detaches the output table while priming, so the discarded frames have no table to go to;
    // both exits below must put it back.
    r.outputTable = nullptr;
    Scratch& s = *r.scratch;
    for (uint32_t done = 0; done < total;) {
        if (cancel != nullptr && cancel(context) != 0) {
            r.primed = false;
            r.outputTable = table;
            return false;
        }
        const uint32_t n = std::min(total - done, kSubBlock);
        renderChannels(r, position + done, n, s.prime[0], s.prime[1], false);
        done += n;
    }
    r.primed = true;
    r.expectedPosition = position;
    r.outputTable = table;
    return true;
}

void applyGraph(ZBRenderer& r) noexcept {
    // Taking the pointer and leaving null means a graph is applied once. The graph is not freed
    // here: retiredGraphs still owns it, and the swaps below park the old lines in it for later
    // release.
    InsertGraph* g = r.pendingInsertGraph.exchange(nullptr, std::memory_order_acq_rel);
    if (g == nullptr) {
        return;
    }
    for (uint32_t s = 0; s < kInsertStrips; ++s) {
        for (uint32_t k = 0; k < kSlots; ++k) {
            InsertSlot& mine = r.slots[s][k];
            InsertSlot& theirs = g->slots[s][k];
            // An unchanged slot keeps its own line and the history in it; a changed one takes the
            // line already sized for its new latency. The comparison must come before the
            // assignments that make both sides equal.
            if (mine.context != theirs.context || mine.process != theirs.process ||
                mine.latency != theirs.latency) {
                mine.bypassLine.swap(theirs.bypassLine);
            }
            mine.context = theirs.context;
            mine.process = theirs.process;
            mine.latency = theirs.latency;
            mine.bypassed = theirs.bypassed;
            mine.bypassStamp = theirs.bypassStamp;
        }
    }
    auto swapIfOther = [](Delay& mine, Delay& theirs) {
        // Equal length means the alignment of this path did not change, so the running line stays
        // and its audio continues without a break.
        if (mine.length != theirs.length) {
            mine.swap(theirs);
        }
    };
    for (uint32_t i = 0; i < kMaxTrackStrips; ++i) {
        swapIfOther(r.trackLines[i], g->track[i]);
        swapIfOther(r.directOutLines[i], g->directOut[i]);
    }
    for (uint32_t k = 0; k < kSubgroups; ++k) {
        swapIfOther(r.subgroupLines[k], g->subgroup[k]);
    }
    swapIfOther(r.masterBusLine, g->masterBus);
    r.latency = g->latency;
    const int64_t total = g->latency.total;
    r.totalLatency.store(g->latency.total, std::memory_order_relaxed);
    r.tailLength.store(g->tail, std::memory_order_relaxed);
    // The render position is capped before total is added, so the sum cannot pass kMaxFrame.
    r.expectedPosition =
        std::min(r.renderPosition.load(std::memory_order_relaxed), kMaxFrame - total) + total;
    r.latencyReady = true;
    r.primed = true;
    r.primingActive = false;
    const int64_t end = r.currentPlan->end;
    // Comparing against kMaxFrame - tail avoids an overflowing addition; an end too close to the
    // limit saturates at kMaxFrame.
    r.arrangementEnd.store(end > kMaxFrame - g->tail ? kMaxFrame : end + g->tail, std::memory_order_relaxed);
    // Stored last with release, so a thread that acquires this revision knows the swap is complete
    // and older graphs are no longer in use.
    r.appliedInsertRevision.store(g->revision, std::memory_order_release);
}

} // namespace AudioCore

extern "C" {

void ZBRendererSetInsert(ZBRenderer* r, uint32_t insertStrip, uint32_t slot, void* context,
                         ZBInsertProcess process, int32_t bypassed) {
    if (r == nullptr || insertStrip >= kInsertStrips || slot >= kSlots) {
        return;
    }
    InsertSlot& s = r->slots[insertStrip][slot];
    // Replacing an insert resets its latency to 0, so ZBRendererSetInsertLatency has to be called
    // after this, not before. A slot that had no latency leaves the prepared line lengths valid,
    // but priming is lost in both cases.
    if (s.latency != 0) {
        r->latencyReady = false;
        s.latency = 0;
    }
    s.context = context;
    s.process = process;
    s.bypassed = bypassed != 0;
    // Adopting the current stamp makes the bypassed argument count again; an earlier toggle would
    // otherwise still override it.
    s.bypassStamp = r->bypassStamp[insertStrip][slot].load(std::memory_order_relaxed);
    r->primed = false;
    r->primingActive = false;
}

int32_t ZBRendererSetInsertLatency(ZBRenderer* r, uint32_t insertStrip, uint32_t slot, uint32_t latency) {
    if (r == nullptr || r->stripCount == 0 || insertStrip >= kInsertStrips || slot >= kSlots ||
        latency > kMaxLatency) {
        return 0;
    }
    InsertSlot& s = r->slots[insertStrip][slot];
    // Latency belongs to an insert, so an empty slot accepts only 0. Setting the value a slot
    // already has succeeds and keeps the prepared and primed state.
    if (latency != 0 && s.process == nullptr) {
        return 0;
    }
    if (s.latency != latency) {
        s.latency = latency;
        r->latencyReady = false;
        r->primed = false;
        r->primingActive = false;
    }
    return 1;
}

void ZBRendererSetInsertBypass(ZBRenderer* r, uint32_t insertStrip, uint32_t slot, int32_t bypassed) {
    if (r == nullptr || insertStrip >= kInsertStrips || slot >= kSlots) {
        return;
    }
    // The value goes in before the stamp that announces it. In the reverse order slotBypassed
    // could see the new stamp and still read the old value.
    r->bypassOverride[insertStrip][slot].store(bypassed != 0 ? 1 : 0, std::memory_order_relaxed);
    r->bypassStamp[insertStrip][slot].store(r->nextBypassStamp++, std::memory_order_release);
}

int32_t ZBRendererPrepareLatency(ZBRenderer* r) {
    if (r == nullptr) {
        return 0;
    }
    // Readiness is withdrawn first, so every early return leaves the renderer marked as unprepared
    // and primeLatency refuses to run.
    r->latencyReady = false;
    r->primed = false;
    r->primingActive = false;
    StageLatencies lat;
    if (!stageLatencies(r->slots, r->stripCount, lat)) {
        return 0;
    }
    // The arrangement end plus the added latency must still fit below kMaxFrame; subtracting on
    // the right avoids overflow.
    if (r->arrangementEnd.load(std::memory_order_relaxed) > kMaxFrame - int64_t(lat.total)) {
        return 0;
    }
    try {
        for (auto& strip : r->slots) {
            for (InsertSlot& slot : strip) {
                slot.bypassLine.resize(slot.process != nullptr ? slot.latency : 0);
            }
        }
        const LineLengths lengths = lineLengths(r->slots, r->stripCount, lat);
        for (uint32_t i = 0; i < kMaxTrackStrips; ++i) {
            r->trackLines[i].resize(lengths.track[i]);
            r->directOutLines[i].resize(lengths.directOut[i]);
        }
        for (uint32_t k = 0; k < kSubgroups; ++k) {
            r->subgroupLines[k].resize(lengths.subgroup[k]);
        }
        r->masterBusLine.resize(lengths.masterBus);
    } catch (...) {
        // A failed allocation can leave some lines resized and others not. That is tolerable
        // because latencyReady stays false until a later call gets through.
        return 0;
    }
    r->latency = lat;
    r->totalLatency.store(lat.total, std::memory_order_relaxed);
    r->latencyReady = true;
    return 1;
}

uint32_t ZBRendererTotalLatency(ZBRenderer* r) {
    return r == nullptr ? 0 : r->totalLatency.load(std::memory_order_relaxed);
}

void ZBRendererCollectInsertGraphs(ZBRenderer* r) {
    if (r == nullptr) {
        return;
    }
    const uint64_t applied = r->appliedInsertRevision.load(std::memory_order_acquire);
    auto& graphs = r->retiredGraphs;
    // The strict comparison keeps the graph applied last and one still pending. With revision 4
    // applied, graph 3 is freed while 4 and 5 stay.
    graphs.erase(
        std::remove_if(graphs.begin(), graphs.end(),
                       [applied](const std::unique_ptr<InsertGraph>& g) { return g->revision < applied; }),
        graphs.end());
}

// Allocates and validates everything up front, leaving only the exchange to applyGraph. Returns 0
// on refusal, otherwise a revision to compare with ZBRendererAppliedInsertRevision.
uint64_t ZBRendererQueueInsertGraph(ZBRenderer* r, const ZBLiveInsert* inserts, int64_t count,
                                    int64_t tailFrames) {
    if (r == nullptr || r->stripCount == 0 || tailFrames < 0 || tailFrames > int64_t(kMaxLatency) ||
        count < 0 || count > int64_t(kMaxInserts) || (inserts == nullptr && count > 0) ||
        r->nextInsertRevision == UINT64_MAX) {
        return 0;
    }
    try {
        auto g = std::make_unique<InsertGraph>();
        bool used[kInsertStrips][kSlots] = {};
        for (int64_t i = 0; i < count; ++i) {
            const ZBLiveInsert& in = inserts[i];
            const bool strip = (in.channel >= kFirstSubgroupStrip && in.channel <= kMasterStrip) ||
                               isTrackInsertStrip(in.channel, r->stripCount);
            // One invalid entry, or a second entry for the same slot, rejects the whole list; the
            // graph built so far is discarded and the renderer keeps its current inserts.
            if (!strip || in.slot >= kSlots || used[in.channel][in.slot] || in.context == nullptr ||
                in.process == nullptr || in.latency > kMaxLatency) {
                return 0;
            }
            used[in.channel][in.slot] = true;
            InsertSlot& slot = g->slots[in.channel][in.slot];
            slot.context = in.context;
            slot.process = in.process;
            slot.latency = in.latency;
            slot.bypassed = in.bypassed != 0;
            slot.bypassStamp = r->bypassStamp[in.channel][in.slot].load(std::memory_order_relaxed);
        }
        StageLatencies lat;
        if (!stageLatencies(g->slots, r->stripCount, lat)) {
            return 0;
        }
        for (auto& strip : g->slots) {
            for (InsertSlot& slot : strip) {
                slot.bypassLine.resize(slot.process != nullptr ? slot.latency : 0);
            }
        }
        const LineLengths lengths = lineLengths(g->slots, r->stripCount, lat);
        for (uint32_t i = 0; i < kMaxTrackStrips; ++i) {
            g->track[i].resize(lengths.track[i]);
            g->directOut[i].resize(lengths.directOut[i]);
        }
        for (uint32_t k = 0; k < kSubgroups; ++k) {
            g->subgroup[k].resize(lengths.subgroup[k]);
        }
        g->masterBus.resize(lengths.masterBus);
        g->latency = lat;
        g->tail = tailFrames;
        // Reserving first means the push_back below cannot fail for lack of memory, so no revision
        // number is used up and ownership is settled before the raw pointer is published.
        r->retiredGraphs.reserve(r->retiredGraphs.size() + 1);
        g->revision = r->nextInsertRevision++;
        const uint64_t revision = g->revision;
        InsertGraph* raw = g.get();
        r->retiredGraphs.push_back(std::move(g));
        InsertGraph* unseen = r->pendingInsertGraph.exchange(raw, std::memory_order_acq_rel);
        // A graph returned by the exchange was never taken by applyGraph, and now cannot be, so it
        // can be deleted at once without waiting for a revision.
        if (unseen != nullptr) {
            auto& graphs = r->retiredGraphs;
            auto it =
                std::find_if(graphs.begin(), graphs.end(),
                             [unseen](const std::unique_ptr<InsertGraph>& x) { return x.get() == unseen; });
            if (it != graphs.end()) {
                graphs.erase(it);
            }
        }
        ZBRendererCollectInsertGraphs(r);
        return revision;
    } catch (...) {
        return 0;
    }
}

uint64_t ZBRendererAppliedInsertRevision(ZBRenderer* r) {
    return r == nullptr ? 0 : r->appliedInsertRevision.load(std::memory_order_acquire);
}

} // extern "C"
