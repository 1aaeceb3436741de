// A test effect unit that keeps the render contract: it pulls its input through the host's callback,
// doubles it and records what the host asked of it.
#pragma once

#include "AUHost/AudioUnit.hpp"

#include <cmath>
#include <map>
#include <vector>

namespace AUTest {

using namespace AUHost;

// With the defaults each call succeeds and latency and tail are zero, so a test sets only the
// fields it is about.
struct TestUnit : Unit {
    std::uint32_t type = effectType;
    double latencySeconds = 0;
    double tailSeconds = 0;
    std::map<int, Status>
        failures; // step number -> status: 1 input format, 2 output, 3 slice, 4 callback, 5 init
    // Returned by render after the slice is recorded but before any input is pulled.
    Status renderStatus = noErr;
    Status resetStatus = noErr;
    int silentSlice = -1; // index of the slice reported as silence
    // Counts like silentSlice from 0, so -1 matches no slice.
    int nanSlice = -1;
    double pullOffset = 0;    // sample time offset of the pull, frames
    bool pullInPlace = false; // hand null data pointers to the callback
    Status lastPullStatus = noErr;

    StreamFormat inputFormat, outputFormat;
    std::uint32_t maximumFrames = 0;
    RenderInput input = nullptr;
    void* inputContext = nullptr;
    std::map<Property, std::pair<PropertyListener, void*>> listeners;
    bool initialized = false;
    std::vector<std::pair<double, std::uint32_t>> slices; // sample time, frames
    // Holds two channels of 4096 frames, the slice maximum the host sets. Render does not check
    // the bounds, so a longer slice would overrun it.
    float scratch[2][4096]{};

    std::uint32_t componentType() const override { return type; }
    // Looks before indexing, because operator[] would insert an entry for a missing step.
    Status step(int n) { return failures.count(n) ? failures[n] : noErr; }
    Status initialize() override {
        if (Status s = step(5))
            return s;
        initialized = true;
        return noErr;
    }
    Status uninitialize() override {
        initialized = false;
        return noErr;
    }
    Status setStreamFormat(Scope scope, std::uint32_t, const StreamFormat& f) override {
        if (Status s = step(scope == Scope::input ? 1 : 2))
            return s;
        (scope == Scope::input ? inputFormat : outputFormat) = f;
        return noErr;
    }
    // Records the size even when step 3 is set to fail.
    Status setMaximumFramesPerSlice(std::uint32_t frames) override {
        maximumFrames = frames;
        return step(3);
    }
    Status setRenderCallback(RenderInput proc, void* context) override {
        // Only installing can fail; clearing with null succeeds even with step 4 set, so cleanup
        // after a failure gets through.
        if (proc)
            if (Status s = step(4))
                return s;
        input = proc;
        inputContext = context;
        return noErr;
    }
    Status latency(double& s) override {
        s = latencySeconds;
        return noErr;
    }
    Status tailTime(double& s) override {
        s = tailSeconds;
        return noErr;
    }
    Status addPropertyListener(Property p, PropertyListener l, void* c) override {
        // One listener per property: a second registration replaces the first.
        listeners[p] = {l, c};
        return noErr;
    }
    Status removePropertyListener(Property p, PropertyListener, void*) override {
        listeners.erase(p);
        return noErr;
    }
    // Calls the listener directly, before returning, and does nothing for a property without one.
    void notify(Property p) {
        if (listeners.count(p))
            listeners[p].first(listeners[p].second, p);
    }
    Status render(std::uint32_t& flags, const TimeStamp& time, std::uint32_t, std::uint32_t frames,
                  BufferList& list) override {
        // Taken before the slice is added, so the first slice has index 0.
        int index = static_cast<int>(slices.size());
        slices.emplace_back(time.sampleTime, frames);
        if (renderStatus != noErr)
            return renderStatus;
        BufferList in;
        in.count = list.count;
        for (std::uint32_t c = 0; c < list.count; ++c)
            in.buffers[c] = Buffer{1, 4096 * 4, pullInPlace ? nullptr : scratch[c]};
        TimeStamp pullTime{time.sampleTime + pullOffset, sampleTimeValid};
        std::uint32_t pullFlags = 0;
        // The callback may replace the data pointers in the list, so the samples are read from
        // there afterwards and not from scratch.
        lastPullStatus = input(inputContext, &pullFlags, &pullTime, 0, frames, &in);
        if (lastPullStatus != noErr)
            return lastPullStatus;
        for (std::uint32_t c = 0; c < list.count; ++c)
            for (std::uint32_t i = 0; i < frames; ++i)
                list.buffers[c].data[i] = 2 * in.buffers[c].data[i];
        // Placed after the doubling, which would overwrite it, and in the last channel only: in a
        // 904-frame slice at frame 452.
        if (index == nanSlice)
            list.buffers[list.count - 1].data[frames / 2] = NAN;
        if (index == silentSlice)
            flags |= outputIsSilence;
        return noErr;
    }
    Status reset() override { return resetStatus; }
};

} // namespace AUTest
