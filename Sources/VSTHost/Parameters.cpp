/*
 * Implements the parameter and state part of the C interface on a ZBVSTPlugin record. Parameter
 * reads come from the record's own entries, while state goes through memory streams to the
 * component and, if there is one, the controller. A capture fills two buffers in the record, index
 * 0 for the component and 1 for the controller; the caller then asks for a size and copies exactly
 * that many bytes. Restoring takes the same two parts one at a time, with component bytes also
 * passed on to the controller.
 */
#include "VSTHost/Plugin.hpp"
#include "VSTHost/Strings.hpp"

#include "Base/Unicode.hpp"

#include "public.sdk/source/common/memorystream.h"

#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VSTHost;

namespace {

// capacity counts the terminator and must be at least 1, or the subtraction wraps. With 128 bytes
// at most 127 are text; if a two-byte character straddles that limit, 126 are kept.
void copyCut(const std::string& text, char* out, std::size_t capacity) {
    // Cut at a character boundary so the app never receives a broken UTF-8 sequence.
    const std::string_view cut = Base::Unicode::truncateUTF8(text, capacity - 1);
    std::memcpy(out, cut.data(), cut.size());
    out[cut.size()] = 0;
}

// 1 with the bytes in out, 0 when the plug-in gave no state or too much of it.
bool readState(IPtr<MemoryStream>& stream, std::vector<uint8_t>& out) {
    const TSize size = stream->getSize();
    // A state of exactly 8388608 bytes still passes; one byte more is refused. An empty state is
    // accepted.
    if (size < 0 || size > maxStateBytes)
        return false;
    out.assign(stream->getData(), stream->getData() + size);
    return true;
}

} // namespace

extern "C" {

int32_t ZBVSTParameterCount(ZBVSTPlugin* plugin) {
    return plugin ? plugin->parameterCount : 0;
}

// Returns 0 without touching info for a bad argument. If a text conversion throws, the numeric
// fields are already written, so info counts only when the result is 1.
int32_t ZBVSTGetParameter(ZBVSTPlugin* plugin, int32_t index, ZBVSTParameterInfo* info) {
    if (!plugin || !info || index < 0 || index >= plugin->parameterCount)
        return 0;
    try {
        const ParameterEntry& entry = plugin->parameters[static_cast<std::size_t>(index)];
        info->id = entry.info.id;
        info->stepCount = entry.info.stepCount;
        info->flags = entry.info.flags;
        // Relaxed order is enough because the value stands alone: no other data is published along
        // with it.
        info->value = entry.value.load(std::memory_order_relaxed);
        // The SDK's title holds 128 UTF-16 units, which can grow to 384 UTF-8 bytes, so the
        // 256-byte field may have to cut it: 85 three-byte characters fit.
        copyCut(utf8(entry.info.title, 128), info->title, sizeof(info->title));
        copyCut(utf8(entry.info.units, 128), info->units, sizeof(info->units));
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t ZBVSTSetParameter(ZBVSTPlugin* plugin, uint32_t id, double value) {
    if (!plugin)
        return 0;
    try {
        return plugin->setParameter(id, value, true) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// A null handle gives 0, the same as a record whose version has not moved yet.
int32_t ZBVSTDirtyVersion(ZBVSTPlugin* plugin) {
    return plugin ? plugin->dirtyVersion.load() : 0;
}

int32_t ZBVSTCaptureState(ZBVSTPlugin* plugin) {
    if (!plugin)
        return 0;
    try {
        ZBVSTPollChanges(plugin);
        // A failed component getState is a failed capture: the last good bytes stay, so a save never
        // replaces the plug-in's settings with nothing. Many controllers keep no state of their own, so
        // a controller that gives none leaves its part empty.
        std::vector<uint8_t> component;
        // owned takes over the reference the new stream starts with, so the stream is freed on
        // every way out, exceptions included.
        auto stream = owned(new MemoryStream());
        if (plugin->component->getState(stream) != kResultOk || !readState(stream, component))
            return 0;
        std::vector<uint8_t> controller;
        if (plugin->controller) {
            auto controllerStream = owned(new MemoryStream());
            if (plugin->controller->getState(controllerStream) == kResultOk) {
                // Unlike a controller that declines, one that reports success with an oversized
                // state fails the whole capture.
                if (!readState(controllerStream, controller))
                    return 0;
            }
        }
        // Both parts are complete here and moving vectors cannot throw, so the two buffers change
        // together or not at all.
        plugin->stateBuffers[0] = std::move(component);
        plugin->stateBuffers[1] = std::move(controller);
        return 1;
    } catch (...) {
        return 0;
    }
}

uint32_t ZBVSTStateSize(ZBVSTPlugin* plugin, uint32_t index) {
    if (!plugin || index >= 2)
        return 0;
    // The cast loses nothing, as readState admits no more than maxStateBytes.
    return static_cast<uint32_t>(plugin->stateBuffers[index].size());
}

int32_t ZBVSTCopyState(ZBVSTPlugin* plugin, uint32_t index, uint8_t* destination, uint32_t length) {
    if (!plugin || index >= 2)
        return 0;
    const auto& state = plugin->stateBuffers[index];
    // The length must match exactly: if a new capture grew the state from 100 to 120 bytes, a copy
    // with the old size fails instead of delivering a truncated state.
    if (length != state.size())
        return 0;
    // Tested before the destination, so an empty part can be copied with a null pointer.
    if (length == 0)
        return 1;
    if (!destination)
        return 0;
    std::memcpy(destination, state.data(), length);
    return 1;
}

// Restore index 0 before index 1, because the component part also changes the controller.
int32_t ZBVSTRestoreState(ZBVSTPlugin* plugin, uint32_t index, const uint8_t* bytes, uint32_t length) {
    if (!plugin || index >= 2 || length > maxStateBytes)
        return 0;
    // An empty part, such as that of a controller without state, counts as restored and leaves the
    // plug-in as it is.
    if (length == 0)
        return 1;
    if (!bytes)
        return 0;
    try {
        // The stream works directly on the caller's bytes and does not own them; they must stay
        // valid during the call.
        auto stream = owned(new MemoryStream(const_cast<uint8_t*>(bytes), static_cast<TSize>(length)));
        if (index == 1) {
            if (!plugin->controller)
                return 1;
            return plugin->controller->setState(stream) == kResultOk ? 1 : 0;
        }
        if (plugin->component->setState(stream) != kResultOk)
            return 0;
        // The component's reading moved the position; without the rewind the controller would
        // start where the component stopped.
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        if (plugin->controller) {
            // The result is not checked: the component already has its state, so a controller that
            // declines does not fail the restore.
            plugin->controller->setComponentState(stream);
            // The new state may have changed any parameter, so the values that ZBVSTGetParameter
            // reports are read again.
            for (int32 i = 0; i < plugin->parameterCount; ++i) {
                ParameterEntry& entry = plugin->parameters[static_cast<std::size_t>(i)];
                entry.value.store(plugin->controller->getParamNormalized(entry.info.id));
            }
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
