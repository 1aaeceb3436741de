/*
 * Runs one effect unit behind plain C functions. ZBAUCreate configures and measures the unit;
 * ZBAUProcess then cuts each block into slices, copies the input aside and calls render, during
 * which the unit fetches that input through pull. Output reaches the caller's buffers only after
 * it has been checked. A failure code, once set, silences the insert until ZBAUReset succeeds.
 * Property changes merely set a flag and a counter, and ZBAUPoll later compares the latency with
 * the measured one. These shared values are atomics, so the render path takes no lock here.
 */
#include "AUHost/AUHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

using namespace AUHost;

namespace {
// Announced to the unit as its largest render and used to size the buffers, so the two cannot
// disagree.
constexpr std::uint32_t sliceFrames = 4096;
// The one accepted sample rate, which also converts seconds to frames.
constexpr double rate = 48000;
// A latency above this is refused, whereas a longer tail is shortened to it.
constexpr double maximumSeconds = 10;
constexpr std::int32_t maximumFrames = 480000;
} // namespace

// State of one insert. The unit is borrowed, not owned, and must outlive this object.
struct ZBAUProcessor {
    Unit* unit = nullptr;
    std::uint32_t channels = 0;
    double sampleRate = 0;
    float inputBuffers[2][sliceFrames];
    float outputBuffers[2][sliceFrames];
    // The pull fields describe the slice being rendered; ZBAUProcess sets them before each render
    // call and pull reads them.
    const float* pullSources[2] = {nullptr, nullptr};
    std::uint32_t pullFrames = 0;
    double pullSampleTime = 0;
    std::atomic<std::int32_t> failure{0};
    // Starts at 1, so a fresh processor differs from the 0 reported for a null handle.
    std::atomic<std::int32_t> editCounter{1};
    std::atomic<bool> changedFlag{false};
    // The latency in frames from the last successful measure; ZBAUPoll compares with it but does
    // not update it.
    std::int32_t latency = 0;
    std::int32_t tail = 0;
    // These three flags record which setup steps succeeded, so that ZBAUDestroy undoes just those.
    bool initialized = false;
    bool latencyListener = false;
    bool classInfoListener = false;

    static Status pull(void* context, std::uint32_t* actionFlags, const TimeStamp* time, std::uint32_t bus,
                       std::uint32_t frames, BufferList* list) noexcept;
    static void changed(void* context, Property property) noexcept;
    bool measure();
};

namespace {

// Writes for example "Ungültiges Audioformat (AU -50)"; a text that is too long is cut and still
// terminated.
void fail(char* error, std::uint32_t size, const char* text, Status status) {
    if (error && size > 0)
        std::snprintf(error, size, "%s (AU %d)", text, static_cast<int>(status));
}

// A latency in seconds as frames, when it is one the renderer can compensate.
bool latencyFrames(double seconds, std::int32_t& frames) {
    // Exactly 10 seconds is still accepted and gives 480000 frames; 0.01 gives 480. On refusal
    // frames is left untouched.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > maximumSeconds)
        return false;
    frames = static_cast<std::int32_t>(std::llround(seconds * rate));
    return true;
}

// Clears frames from up to but not including to, in both channels.
void zero(float* left, float* right, std::uint32_t from, std::uint32_t to) {
    std::fill(left + from, left + to, 0.0f);
    std::fill(right + from, right + to, 0.0f);
}

} // namespace

// Asks the unit for latency and tail. A failed query counts as 0, while an unusable latency
// returns false before either field changes, so the old values remain.
bool ZBAUProcessor::measure() {
    double seconds = 0;
    if (unit->latency(seconds) != noErr)
        seconds = 0;
    std::int32_t frames = 0;
    if (!latencyFrames(seconds, frames))
        return false;
    latency = frames;
    double tailSeconds = 0;
    if (unit->tailTime(tailSeconds) != noErr)
        tailSeconds = 0;
    // Rounded up so that a partial last frame still counts: 0.00001 s is 0.48 frames and becomes
    // 1. Limiting before the cast keeps it in range, so 60 s gives 480000. A tail that is not
    // finite gives 0.
    tail = (std::isfinite(tailSeconds) && tailSeconds > 0)
               ? static_cast<std::int32_t>(std::ceil(std::min(tailSeconds, maximumSeconds) * rate))
               : 0;
    tail = std::min(tail, maximumFrames);
    return true;
}

// Hands the current slice to the unit from inside its render call. The unit may ask for a part of
// the slice and choose it by sample time.
Status ZBAUProcessor::pull(void* context, std::uint32_t*, const TimeStamp* time, std::uint32_t bus,
                           std::uint32_t frames, BufferList* list) noexcept {
    auto* p = static_cast<ZBAUProcessor*>(context);
    if (!p || bus != 0 || frames > p->pullFrames || !list || list->count != p->channels)
        return paramErr;
    std::uint32_t offset = 0;
    if (time && (time->flags & sampleTimeValid)) {
        // For a slice starting at 4096, a request for time 4196 gives offset 100. Times before the
        // slice, past its end or between two samples are refused; the tolerance of 0.001 absorbs
        // rounding. Without a valid time the offset is 0.
        double delta = time->sampleTime - p->pullSampleTime;
        if (!std::isfinite(delta) || delta < 0 || delta > p->pullFrames ||
            std::fabs(delta - std::round(delta)) > 0.001)
            return paramErr;
        offset = static_cast<std::uint32_t>(std::lround(delta));
    }
    // With 1000 frames in the slice, 950 frames from offset 100 would end at 1050 and are refused.
    // The 64-bit sum cannot wrap.
    if (std::uint64_t(frames) + offset > p->pullFrames)
        return paramErr;
    std::uint32_t bytes = frames * 4;
    for (std::uint32_t c = 0; c < p->channels; ++c) {
        Buffer& b = list->buffers[c];
        const float* source = p->pullSources[c] + offset;
        if (b.data) {
            if (b.bytes < bytes)
                return paramErr;
            // The unit may pass back the very pointer it got from us, which needs no copy; memmove
            // also permits a partial overlap.
            if (b.data != source)
                std::memmove(b.data, source, bytes);
        } else {
            // The unit reads our slice copy in place; it never writes through an input pointer.
            b.data = const_cast<float*>(source);
            b.channels = 1;
        }
        b.bytes = bytes;
    }
    return noErr;
}

void ZBAUProcessor::changed(void* context, Property) noexcept {
    auto* p = static_cast<ZBAUProcessor*>(context);
    if (!p)
        return;
    // Release pairs with the acquire in ZBAUPoll. The property is not kept, so a change of either
    // kind leads to a latency check.
    p->changedFlag.store(true, std::memory_order_release);
    p->editCounter.fetch_add(1, std::memory_order_relaxed);
}

extern "C" {

ZBAUProcessor* ZBAUCreate(Unit* unit, uint32_t channels, char* error, uint32_t errorSize, double sampleRate) {
    if (!unit || (channels != 1 && channels != 2) || sampleRate != rate) {
        fail(error, errorSize, "Ungültiges Audioformat", paramErr);
        return nullptr;
    }
    auto* p = new (std::nothrow) ZBAUProcessor;
    if (!p) {
        fail(error, errorSize, "Kein Prozessorspeicher", memFullErr);
        return nullptr;
    }
    // The arrays have no initializer and would otherwise start with indeterminate contents.
    std::memset(p->inputBuffers, 0, sizeof p->inputBuffers);
    std::memset(p->outputBuffers, 0, sizeof p->outputBuffers);
    p->unit = unit;
    p->channels = channels;
    p->sampleRate = sampleRate;
    if (unit->componentType() != effectType) {
        fail(error, errorSize, "Nur Audioeffekte erlaubt", paramErr);
        // Plain delete, because nothing on the unit has been changed yet that ZBAUDestroy would
        // have to undo.
        delete p;
        return nullptr;
    }
    // The unit may arrive initialized, and its format has to be set before initialize. The status
    // is ignored since there may be nothing to undo.
    unit->uninitialize();
    // Non-interleaved buffers hold one channel each, so a frame stays 4 bytes even with two
    // channels.
    StreamFormat format{rate, linearPCM, floatPackedNonInterleaved, 4, 1, 4, channels, 32};
    // On failure this writes the error and destroys p, so the caller must return without touching
    // p again.
    auto step = [&](Status status, const char* text) {
        if (status == noErr)
            return true;
        fail(error, errorSize, text, status);
        ZBAUDestroy(p);
        return false;
    };
    if (!step(unit->setStreamFormat(Scope::input, 0, format), "Eingangsformat nicht unterstützt") ||
        !step(unit->setStreamFormat(Scope::output, 0, format), "Ausgangsformat nicht unterstützt") ||
        !step(unit->setMaximumFramesPerSlice(sliceFrames), "Renderpuffer nicht unterstützt") ||
        !step(unit->setRenderCallback(&ZBAUProcessor::pull, p), "Eingangs-Callback fehlt"))
        return nullptr;
    Status status = unit->initialize();
    if (!step(status, "Audio Unit kann nicht initialisiert werden"))
        return nullptr;
    p->initialized = true;
    if (!p->measure()) {
        // Called for its cleanup: paramErr makes it report the text and destroy the processor,
        // including uninitialize.
        step(paramErr, "AU-Latenz über 10 Sekunden oder ungültig");
        return nullptr;
    }
    // A unit that refuses a listener is still usable; the flag then just skips the removal.
    p->latencyListener = unit->addPropertyListener(Property::latency, &ZBAUProcessor::changed, p) == noErr;
    p->classInfoListener =
        unit->addPropertyListener(Property::classInfo, &ZBAUProcessor::changed, p) == noErr;
    return p;
}

// Also cleans up a half-built processor. Listeners and render callback hold p as their context, so
// they are detached before it is freed. No ZBAUProcess call may be running or follow.
void ZBAUDestroy(ZBAUProcessor* p) {
    if (!p)
        return;
    if (p->latencyListener)
        p->unit->removePropertyListener(Property::latency, &ZBAUProcessor::changed, p);
    if (p->classInfoListener)
        p->unit->removePropertyListener(Property::classInfo, &ZBAUProcessor::changed, p);
    if (p->initialized)
        p->unit->uninitialize();
    p->unit->setRenderCallback(nullptr, nullptr);
    delete p;
}

int32_t ZBAUProcess(void* context, int64_t position, uint32_t frames, float* left, float* right,
                    uint32_t channels) {
    auto* p = static_cast<ZBAUProcessor*>(context);
    // On a mismatch the audio passes through unchanged. The right buffer is required for mono as
    // well, because it receives a copy of the output.
    if (!p || !left || !right || channels != p->channels)
        return 0;
    if (p->failure.load(std::memory_order_relaxed) != 0) {
        zero(left, right, 0, frames);
        return 0;
    }
    // A block of 10000 frames is rendered as 4096, 4096 and 1808.
    for (std::uint32_t start = 0; start < frames;) {
        std::uint32_t n = std::min(sliceFrames, frames - start);
        std::memcpy(p->inputBuffers[0], left + start, n * 4);
        if (p->channels == 2)
            std::memcpy(p->inputBuffers[1], right + start, n * 4);
        p->pullSources[0] = p->inputBuffers[0];
        p->pullSources[1] = p->inputBuffers[1];
        p->pullFrames = n;
        // The same time goes into the TimeStamp below, so that pull can work out its offset from
        // what the unit asks for.
        p->pullSampleTime = double(position + start);
        BufferList list;
        list.count = p->channels;
        // Filled anew for each slice, since render may have replaced the data pointers or sizes.
        for (std::uint32_t c = 0; c < p->channels; ++c)
            list.buffers[c] = Buffer{1, n * 4, p->outputBuffers[c]};
        TimeStamp time{double(position + start), sampleTimeValid};
        std::uint32_t flags = 0;
        if (p->unit->render(flags, time, 0, n, list) != noErr) {
            p->failure.store(1, std::memory_order_relaxed);
            // Slices already finished keep their output; the rest of the block becomes silent.
            zero(left, right, start, frames);
            return 0;
        }
        // With this flag the output buffers are not read, so the unit need not have filled them.
        if (flags & outputIsSilence) {
            zero(left, right, start, start + n);
            start += n;
            continue;
        }
        // The buffer size is checked before its samples are read, and a single NaN or infinity
        // rejects the whole slice before any of it is copied out.
        bool valid = list.count >= p->channels;
        for (std::uint32_t c = 0; valid && c < p->channels; ++c) {
            const Buffer& b = list.buffers[c];
            valid = b.data && b.bytes >= n * 4;
            for (std::uint32_t i = 0; valid && i < n; ++i)
                valid = std::isfinite(b.data[i]);
        }
        if (!valid) {
            p->failure.store(3, std::memory_order_relaxed);
            zero(left, right, start, frames);
            return 0;
        }
        std::memcpy(left + start, list.buffers[0].data, n * 4);
        // Mono output goes to both sides.
        std::memcpy(right + start, list.buffers[p->channels == 2 ? 1 : 0].data, n * 4);
        start += n;
    }
    return 0;
}

// Returns 1 on success and 0 otherwise. The failure code and change flag are cleared last, so an
// unsuccessful reset leaves the insert silenced if it was before.
int32_t ZBAUReset(ZBAUProcessor* p) {
    if (!p || p->unit->reset() != noErr || !p->measure())
        return 0;
    p->changedFlag.store(false, std::memory_order_relaxed);
    p->failure.store(0, std::memory_order_relaxed);
    return 1;
}

void ZBAUPoll(ZBAUProcessor* p) {
    // The exchange reads and clears the flag in one step, so a change arriving afterwards sets it
    // again for the next poll.
    if (!p || !p->changedFlag.exchange(false, std::memory_order_acq_rel))
        return;
    double seconds = 0;
    if (p->unit->latency(seconds) != noErr)
        return;
    std::int32_t frames = 0;
    // A move from 480 to 512 frames sets code 2 and silences the insert; ZBAUReset then measures
    // the new value.
    if (!latencyFrames(seconds, frames) || frames != p->latency)
        p->failure.store(2, std::memory_order_relaxed);
}

int32_t ZBAULatency(ZBAUProcessor* p) {
    return p ? p->latency : 0;
}
int32_t ZBAUTail(ZBAUProcessor* p) {
    return p ? p->tail : 0;
}
int32_t ZBAUFailure(ZBAUProcessor* p) {
    return p ? p->failure.load(std::memory_order_relaxed) : 1;
}
// Grows with property changes and with ZBAUMarkDirty; a caller detects edits by comparing it with
// an earlier reading.
int32_t ZBAUDirtyVersion(ZBAUProcessor* p) {
    return p ? p->editCounter.load(std::memory_order_relaxed) : 0;
}
void ZBAUMarkDirty(ZBAUProcessor* p) {
    if (p)
        p->editCounter.fetch_add(1, std::memory_order_relaxed);
}
}
