/*
 * Wraps one VST3 effect behind a C interface: it loads and negotiates the plug-in, runs audio
 * through it, carries parameter edits into the next block and tears it down. Edits go through
 * setParameter, which marks an entry as pending; takePending turns the marks into the input
 * changes of the next process call. Restart requests from the plug-in collect as bits in
 * restartFlags and become codes in failure: 1 for a refused or throwing call, 2 for latency, 3 for
 * non-finite output, 4 for a needed reload. While failure is not zero, ZBVSTProcess puts out
 * silence, and ZBVSTResetProcessing can clear every code but 4.
 */
#include "VSTHost/Plugin.hpp"
#include "VSTHost/Strings.hpp"

#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "public.sdk/source/common/memorystream.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace VSTHost {

// The last argument is the capacity of String128, which is 128 UTF-16 units.
tresult PLUGIN_API NamedHost::getName(String128 name) {
    utf16("Korvel Brenhal Brisolette Pro", name, 128);
    return kResultOk;
}

tresult PLUGIN_API ValueQueue::queryInterface(const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, IParamValueQueue::iid) ||
        FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// An index outside 0 to count - 1 is refused and leaves both output arguments untouched.
tresult PLUGIN_API ValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= count)
        return kInvalidArgument;
    sampleOffset = offsets[index];
    value = values[index];
    return kResultOk;
}

// Points are stored in arrival order, not sorted by offset. A full queue doesn't refuse the point
// but overwrites its last slot, so the newest value survives: with room for 4 points, a fifth
// lands in slot 3 and count stays 4.
tresult PLUGIN_API ValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    const int32 slot = count < pointsPerQueue ? count++ : pointsPerQueue - 1;
    offsets[slot] = sampleOffset;
    values[slot] = value;
    index = slot;
    return kResultOk;
}

// A successful query adds a reference that the caller has to give back through release.
tresult PLUGIN_API Changes::queryInterface(const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, IParameterChanges::iid) ||
        FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        addRef();
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// The object deletes itself when the last reference goes, so it has to live on the heap. The count
// is kept in a local because the member is gone after the delete.
uint32 PLUGIN_API Changes::release() {
    const uint32 left = --references;
    if (left == 0)
        delete this;
    return left;
}

IParamValueQueue* PLUGIN_API Changes::getParameterData(int32 index) {
    if (index < 0 || index >= used)
        return nullptr;
    return &queues[static_cast<std::size_t>(index)];
}

// Hands out one queue per parameter. An ID that already has a queue gets the same one again, so
// its points stay together; a new ID takes the next free slot, and null comes back once every slot
// is in use.
IParamValueQueue* PLUGIN_API Changes::addParameterData(const ParamID& id, int32& index) {
    for (int32 i = 0; i < used; ++i) {
        if (queues[static_cast<std::size_t>(i)].parameter == id) {
            index = i;
            return &queues[static_cast<std::size_t>(i)];
        }
    }
    if (used >= static_cast<int32>(queues.size()))
        return nullptr;
    ValueQueue& queue = queues[static_cast<std::size_t>(used)];
    queue.parameter = id;
    // The slot may still hold points from an earlier block, because slots are reused; without this
    // they would be sent again under the new ID.
    queue.count = 0;
    index = used++;
    return &queue;
}

tresult PLUGIN_API Handler::queryInterface(const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, IComponentHandler::iid) ||
        FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        addRef();
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API Handler::release() {
    const uint32 left = --references;
    if (left == 0)
        delete this;
    return left;
}

// Receives an edit made in the plug-in's own interface. The controller is the source of the value,
// so setParameter is told not to write it back. After releaseAll has cleared the owner, edits are
// refused with kInvalidArgument.
tresult PLUGIN_API Handler::performEdit(ParamID id, ParamValue value) {
    ZBVSTPlugin* owner = plugin.load();
    if (!owner || !owner->setParameter(id, value, false))
        return kInvalidArgument;
    return kResultOk;
}

// Only records the request: the bits are merged into those already waiting, and checkRestart or
// ZBVSTPollChanges acts on them later. This keeps the plug-in from being restarted from inside its
// own call.
tresult PLUGIN_API Handler::restartComponent(int32 flags) {
    if (ZBVSTPlugin* owner = plugin.load())
        owner->restartFlags.fetch_or(flags);
    return kResultOk;
}

namespace {

// Carries a message for the user; ZBVSTCreate catches it and copies the text into the caller's
// error buffer.
struct CreationError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// No lock: plug-ins are created and destroyed on the main thread only.
std::unordered_map<std::string, std::weak_ptr<LoadedModule>>& loadedModules() {
    // The map is allocated once and never destroyed, so it stays usable while other static objects
    // are being torn down at exit.
    static std::unordered_map<std::string, std::weak_ptr<LoadedModule>>* loaded =
        new std::unordered_map<std::string, std::weak_ptr<LoadedModule>>();
    return *loaded;
}

// Plug-ins created from the same path string share one loaded library. The map holds weak
// pointers, so the library is unloaded with its last plug-in, and the next call for that path
// loads it anew. A failed load leaves an empty entry behind, which simply leads to another attempt
// next time.
std::shared_ptr<LoadedModule> loadModule(const std::string& path) {
    auto& entry = loadedModules()[path];
    if (auto alive = entry.lock())
        return alive;
    std::string error;
    auto module = Module::create(path, error);
    if (!module)
        throw CreationError(error);
    auto loaded = std::make_shared<LoadedModule>();
    loaded->host = owned(new NamedHost());
    loaded->module = module;
    // The factory gets the host before any class is created from it. The result is ignored because
    // factories without IPluginFactory3 can't take a context.
    module->getFactory().setHostContext(loaded->host);
    entry = loaded;
    return loaded;
}

// Cuts the text to fit and always ends it with a zero byte: with size 8, a text of 10 bytes
// becomes 7 bytes plus the terminator. The early return for size 0 also keeps size - 1 from
// wrapping around.
void writeError(char* buffer, uint32_t size, const std::string& text) {
    if (!buffer || size == 0)
        return;
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// The plug-in context is global to the process, so it is set only for the span of this scope. The
// destructor clears it even when initialisation throws.
struct ContextScope {
    explicit ContextScope(FUnknown* context) { PluginContextFactory::instance().setPluginContext(context); }
    ~ContextScope() { PluginContextFactory::instance().setPluginContext(nullptr); }
};

// Asks for mono or stereo on both main buses and keeps the arrangement that each auxiliary bus
// reports. The bus counts have to be between 1 and maxBuses already, since they index the fixed
// arrays.
bool negotiate(ZBVSTPlugin* p, int32 channels) {
    SpeakerArrangement inputs[maxBuses] = {};
    SpeakerArrangement outputs[maxBuses] = {};
    for (int32 i = 0; i < p->inputBusCount; ++i)
        p->processor->getBusArrangement(kInput, i, inputs[i]);
    for (int32 i = 0; i < p->outputBusCount; ++i)
        p->processor->getBusArrangement(kOutput, i, outputs[i]);
    const SpeakerArrangement wanted = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    inputs[0] = wanted;
    outputs[0] = wanted;
    const tresult result =
        p->processor->setBusArrangements(inputs, p->inputBusCount, outputs, p->outputBusCount);
    // kResultFalse is no refusal yet: a plug-in may answer that way and adjust its buses on its
    // own. The channel counts read back below decide whether the wanted layout is in place.
    if (result != kResultOk && result != kResultFalse)
        return false;
    BusInfo in{}, out{};
    return p->component->getBusInfo(kAudio, kInput, 0, in) == kResultOk &&
           p->component->getBusInfo(kAudio, kOutput, 0, out) == kResultOk && in.channelCount == channels &&
           out.channelCount == channels;
}

// Compares the live bus counts and widths with those stored by readBuses. The stored numbers size
// the buffers handed over in processBlock, so a plug-in that changes its layout on activation must
// be caught before audio runs.
bool validBusLayouts(ZBVSTPlugin* p) {
    if (p->component->getBusCount(kAudio, kInput) != p->inputBusCount ||
        p->component->getBusCount(kAudio, kOutput) != p->outputBusCount)
        return false;
    for (int32 i = 0; i < p->inputBusCount; ++i) {
        BusInfo info{};
        if (p->component->getBusInfo(kAudio, kInput, i, info) != kResultOk ||
            info.channelCount != p->inputBusChannels[i])
            return false;
    }
    for (int32 i = 0; i < p->outputBusCount; ++i) {
        BusInfo info{};
        if (p->component->getBusInfo(kAudio, kOutput, i, info) != kResultOk ||
            info.channelCount != p->outputBusChannels[i])
            return false;
    }
    return true;
}

// Stores the width of each audio bus in one direction and activates the main bus only. It runs
// after negotiate, because the main bus is checked against processingChannels.
void readBuses(ZBVSTPlugin* p, BusDirection direction) {
    const int32 count = direction == kInput ? p->inputBusCount : p->outputBusCount;
    int32* channels = direction == kInput ? p->inputBusChannels : p->outputBusChannels;
    if (count < 1)
        throw CreationError("Der VST3-Effekt braucht einen Audioeingang und -ausgang.");
    BusInfo main{};
    if (p->component->getBusInfo(kAudio, direction, 0, main) != kResultOk ||
        main.channelCount != p->processingChannels)
        throw CreationError("Der Hauptbus des VST3-Effekts passt nicht zur Kanalzahl.");
    for (int32 i = 0; i < count; ++i) {
        BusInfo info{};
        // The unsigned comparison rejects negative widths as well as large ones, because -1
        // becomes the largest uint32. The limit matters because each auxiliary bus has pointers
        // for maxBusChannels channels only.
        if (p->component->getBusInfo(kAudio, direction, i, info) != kResultOk ||
            static_cast<uint32>(info.channelCount) > static_cast<uint32>(maxBusChannels))
            throw CreationError("Die Nebenbusse des VST3-Effekts werden nicht unterstützt.");
        channels[i] = info.channelCount;
        p->component->activateBus(kAudio, direction, i, i == 0);
    }
    const int32 events = p->component->getBusCount(kEvent, direction);
    // Event buses stay off, which matches the null event lists in processBlock.
    for (int32 j = 0; j < events; ++j)
        p->component->activateBus(kEvent, direction, j, false);
}

// Moves every pending parameter into the input changes (render thread or reset).
void takePending(ZBVSTPlugin* p) {
    p->inputChanges->clear();
    p->outputChanges->clear();
    for (int32 i = 0; i < p->parameterCount; ++i) {
        ParameterEntry& entry = p->parameters[static_cast<std::size_t>(i)];
        // The exchange clears the mark and, through acquire, pairs with the release store in
        // setParameter, so the value read below is at least as new as the mark. An edit arriving
        // between the two steps sets the mark again, and its value is then sent once more with the
        // next block, never lost.
        if (entry.pending.exchange(0, std::memory_order_acquire) == 0)
            continue;
        int32 index = 0;
        if (IParamValueQueue* queue = p->inputChanges->addParameterData(entry.info.id, index)) {
            int32 point = 0;
            // Offset 0 applies the value from the start of the block; several edits since the last
            // block collapse into the latest one.
            queue->addPoint(0, entry.value.load(std::memory_order_relaxed), point);
        }
    }
}

// Turns waiting restart bits into a failure code without clearing them, so ZBVSTPollChanges still
// sees them. Code 4 outranks 2: latency and I/O bits together give 4, and a later latency bit
// doesn't lower it.
void checkRestart(ZBVSTPlugin* p) {
    const int32 flags = p->restartFlags.load(std::memory_order_acquire);
    if (flags & (kReloadComponent | kIoChanged))
        p->failure.store(4);
    else if ((flags & kLatencyChanged) && p->failure.load() != 4)
        p->failure.store(2);
}

// One process call with every bus of the plug-in: the main buses on the given buffers, auxiliary inputs
// silent, auxiliary outputs into scratch. False when the plug-in refuses or throws.
bool processBlock(ZBVSTPlugin* p, int32 frames, float** mainInputs, float** mainOutputs,
                  ProcessContext& processContext) {
    AudioBusBuffers in[maxBuses];
    AudioBusBuffers out[maxBuses];
    for (int32 i = 0; i < p->inputBusCount; ++i) {
        in[i].numChannels = p->inputBusChannels[i];
        // One set bit per channel tells the plug-in that the auxiliary inputs are silent. They can
        // all share one set of zero buffers, while each auxiliary output below has its own
        // scratch.
        in[i].silenceFlags = i == 0 ? 0 : ~uint64(0);
        in[i].channelBuffers32 = i == 0 ? mainInputs : p->auxInputPointers;
    }
    for (int32 i = 0; i < p->outputBusCount; ++i) {
        out[i].numChannels = p->outputBusChannels[i];
        out[i].silenceFlags = 0;
        out[i].channelBuffers32 = i == 0 ? mainOutputs : p->auxOutputPointers[i];
    }
    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = p->inputBusCount;
    data.numOutputs = p->outputBusCount;
    data.inputs = in;
    data.outputs = out;
    data.inputParameterChanges = p->inputChanges;
    data.outputParameterChanges = p->outputChanges;
    data.inputEvents = nullptr;
    data.outputEvents = nullptr;
    data.processContext = &processContext;
    try {
        return p->processor->process(data) == kResultOk;
    } catch (...) {
        return false;
    }
}

// Takes an empty plug-in to the running state in the order VST3 expects: load, initialise,
// negotiate buses, set up processing, sync the controller, activate, start. Each failure throws
// and leaves p partly filled; ZBVSTCreate then calls releaseAll, which undoes just the steps that
// were reached.
void create(ZBVSTPlugin* p, const std::string& path, const std::string& classID) {
    auto loaded = loadModule(path);
    p->loadedModule = loaded;
    p->module = loaded->module;
    p->hostContext = loaded->host;

    if (classID.size() != 32)
        throw CreationError("Ungültige VST3-Klassenkennung.");
    std::array<unsigned char, 16> id{};
    for (std::size_t k = 0; k < 16; ++k) {
        const char c0 = classID[2 * k], c1 = classID[2 * k + 1];
        if (!std::isxdigit(static_cast<unsigned char>(c0)) || !std::isxdigit(static_cast<unsigned char>(c1)))
            throw CreationError("Ungültige VST3-Klassenkennung.");
        // Setting bit 0x20 maps upper-case letters to lower case, so both cases are accepted. For
        // the pair "4A" the digits are 4 and 10, giving 4 * 16 + 10 = 74.
        const auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        id[k] = static_cast<unsigned char>(digit(c0) * 16 + digit(c1));
    }
    // Points into infos, so that vector has to stay alive until the provider has been built from
    // the entry.
    const ClassInfo* found = nullptr;
    const auto infos = p->module->getFactory().classInfos();
    for (const auto& info : infos) {
        // The category is checked too, because a factory can also list classes that are no audio
        // effects, such as edit controllers.
        if (info.ID() == id && info.category == kVstAudioEffectClass) {
            found = &info;
            break;
        }
    }
    if (!found)
        throw CreationError("Die Klasse des VST3-Effekts fehlt im Bundle.");

    PlugProvider::setErrorStream(stderr);
    {
        ContextScope scope(p->hostContext);
        p->provider = std::make_unique<PlugProvider>(p->module->getFactory(), *found, true);
        if (!p->provider->initialize())
            throw CreationError("Der VST3-Effekt ließ sich nicht initialisieren.");
    }
    p->component = p->provider->getComponentPtr();
    p->controller = p->provider->getControllerPtr();
    // A query for the interface; the pointer stays null when the component is no audio processor,
    // which the check below covers.
    FUnknownPtr<IAudioProcessor> processor(p->component);
    p->processor = processor;
    if (!p->processor || p->processor->canProcessSampleSize(kSample32) != kResultOk)
        throw CreationError("Der VST3-Effekt unterstützt keine 32-Bit-Verarbeitung.");

    p->inputBusCount = p->component->getBusCount(kAudio, kInput);
    p->outputBusCount = p->component->getBusCount(kAudio, kOutput);
    // Has to come before negotiate, which fills arrays of maxBuses entries using these counts.
    if (p->inputBusCount < 1 || p->inputBusCount > maxBuses || p->outputBusCount < 1 ||
        p->outputBusCount > maxBuses)
        throw CreationError("Die Zahl der Audiobusse des VST3-Effekts wird nicht unterstützt.");

    // A mono request falls back to a stereo plug-in, which ZBVSTProcess then feeds with the same
    // signal twice and mixes down. A stereo request has no such fallback.
    if (negotiate(p, p->requestedChannels))
        p->processingChannels = p->requestedChannels;
    else if (p->requestedChannels == 1 && negotiate(p, 2))
        p->processingChannels = 2;
    else
        throw CreationError(
            "Der VST3-Effekt unterstützt weder Mono noch Stereo in der verlangten Anordnung.");

    readBuses(p, kInput);
    readBuses(p, kOutput);
    for (int32 c = 0; c < maxBusChannels; ++c)
        p->auxInputPointers[c] = p->auxInputSilence[c];
    for (int32 b = 0; b < maxBuses; ++b)
        for (int32 c = 0; c < maxBusChannels; ++c)
            p->auxOutputPointers[b][c] = p->auxOutputScratch[b][c];

    // maxFrames is a promise to the plug-in about the largest block, and ZBVSTProcess rejects
    // anything longer. The setup has to be made while the component is still inactive.
    ProcessSetup setup{kRealtime, kSample32, static_cast<int32>(maxFrames), hostSampleRate};
    if (p->processor->setupProcessing(setup) != kResultOk)
        throw CreationError("Der VST3-Effekt lehnt die Verarbeitungseinstellungen ab.");

    if (p->controller) {
        p->handler = new Handler(p);
        p->controller->setComponentHandler(p->handler);
        auto stream = owned(new MemoryStream());
        // The controller is a separate object in many plug-ins and knows nothing of the
        // component's values. Handing over the component's state brings both into step before the
        // parameter values are read below.
        if (p->component->getState(stream) == kResultOk) {
            if (stream->getSize() < 0 || stream->getSize() > maxStateBytes)
                throw CreationError("Der Anfangszustand des VST3-Effekts ist zu groß.");
            // Writing left the stream position at the end; without the rewind the controller would
            // read nothing.
            stream->seek(0, IBStream::kIBSeekSet, nullptr);
            p->controller->setComponentState(stream);
        }
        const int32 count = p->controller->getParameterCount();
        // A negative count also fails here, since it turns into a huge unsigned number.
        if (static_cast<uint32>(count) > static_cast<uint32>(maxParameters))
            throw CreationError("Der VST3-Effekt hat zu viele Parameter.");
        p->parameterCount = count;
    }
    p->parameters.reset(new ParameterEntry[static_cast<std::size_t>(std::max(1, p->parameterCount))]);
    for (int32 i = 0; i < p->parameterCount; ++i) {
        ParameterEntry& entry = p->parameters[static_cast<std::size_t>(i)];
        if (p->controller->getParameterInfo(i, entry.info) != kResultOk)
            throw CreationError("Dem VST3-Effekt fehlen Angaben zu seinen Parametern.");
        entry.value.store(p->controller->getParamNormalized(entry.info.id));
    }
    // Sized by the parameter count, because takePending needs up to one queue per parameter in a
    // single block.
    p->inputChanges = new Changes(std::max(1, p->parameterCount));
    p->outputChanges = new Changes(std::max(1, p->parameterCount));

    if (p->component->setActive(true) != kResultOk)
        throw CreationError("Der VST3-Effekt ließ sich nicht aktivieren.");
    // Set right after the step succeeds, so that releaseAll stops only what was really started.
    p->componentActive = true;
    if (p->processor->setProcessing(true) != kResultOk)
        throw CreationError("Die Verarbeitung des VST3-Effekts ließ sich nicht starten.");
    p->processingActive = true;
    // Some plug-ins settle their buses only when activated, so the layout is compared once more.
    if (!validBusLayouts(p))
        throw CreationError("Der VST3-Effekt hat seine Busse beim Aktivieren geändert.");
    if (p->restartFlags.load() & kReloadComponent)
        throw CreationError("Der VST3-Effekt verlangt beim Initialisieren ein Neuladen.");
    const uint32 latency = p->processor->getLatencySamples();
    if (latency > maxLatency)
        throw CreationError("Plug-in-Latenz überschreitet den unterstützten Ausgleich von 10 Sekunden.");
    p->latency.store(static_cast<int32>(latency));
    // Bus layout and latency have just been read, so those two requests are settled. Other bits,
    // such as changed parameter values, stay for ZBVSTPollChanges.
    p->restartFlags.fetch_and(~(kIoChanged | kLatencyChanged));
}

} // namespace

} // namespace VSTHost

using namespace VSTHost;

// Stores a normalised value for the next block and reports whether the ID is known. NaN and
// infinity are refused, and finite values are clamped to 0 to 1, so 1.3 becomes 1.
// notifyController is false where the value came from the controller itself.
bool ZBVSTPlugin::setParameter(ParamID id, double v, bool notifyController) {
    if (!std::isfinite(v))
        return false;
    ParameterEntry* entry = nullptr;
    for (int32 i = 0; i < parameterCount; ++i) {
        if (parameters[static_cast<std::size_t>(i)].info.id == id) {
            entry = &parameters[static_cast<std::size_t>(i)];
            break;
        }
    }
    if (!entry)
        return false;
    const double clamped = v < 0 ? 0.0 : (v > 1 ? 1.0 : v);
    if (notifyController && controller)
        controller->setParamNormalized(id, clamped);
    entry->value.store(clamped, std::memory_order_relaxed);
    // Has to follow the store of the value: the release order lets takePending see the new value
    // once it sees the mark.
    entry->pending.store(1, std::memory_order_release);
    dirtyVersion.fetch_add(1);
    return true;
}

// Takes everything down in the reverse direction of create and copes with a half-built plug-in,
// since each step checks its pointer or flag first.
void ZBVSTPlugin::releaseAll() {
    detachEditor(this);
    if (controller)
        controller->setComponentHandler(nullptr);
    // The controller may hold its own reference to the handler, so the handler can outlive the
    // plug-in. With the owner cleared, late calls find nothing to write to.
    if (handler)
        handler->plugin.store(nullptr);
    if (processingActive && processor)
        processor->setProcessing(false);
    if (componentActive && component)
        component->setActive(false);
    processingActive = componentActive = false;
    // All interface pointers have to go before the module does, because releasing them runs code
    // inside the library that is unloaded with its last owner.
    processor = nullptr;
    controller = nullptr;
    component = nullptr;
    provider.reset();
    if (handler)
        handler->release();
    handler = nullptr;
    module.reset();
    hostContext = nullptr;
    loadedModule.reset();
    if (inputChanges)
        inputChanges->release();
    if (outputChanges)
        outputChanges->release();
    inputChanges = outputChanges = nullptr;
    parameters.reset();
}

extern "C" {

// Returns a plug-in that is already processing, or null with a message in error. The sample rate
// has to equal hostSampleRate exactly; there is no conversion. No exception leaves this function,
// as C callers couldn't handle one.
ZBVSTPlugin* ZBVSTCreate(const char* bundlePath, const char* classID, uint32_t channels, char* error,
                         uint32_t errorSize, double sampleRate) {
    if (!bundlePath || !classID || (channels != 1 && channels != 2) || sampleRate != hostSampleRate) {
        writeError(error, errorSize, "Nicht unterstütztes Audioformat für den VST3-Effekt.");
        return nullptr;
    }
    ZBVSTPlugin* plugin = nullptr;
    try {
        plugin = new ZBVSTPlugin();
        plugin->requestedChannels = static_cast<int32>(channels);
        create(plugin, bundlePath, classID);
        return plugin;
    } catch (const std::exception& e) {
        writeError(error, errorSize, e.what());
    } catch (...) {
        writeError(error, errorSize, "Der VST3-Effekt ließ sich nicht initialisieren.");
    }
    PluginContextFactory::instance().setPluginContext(nullptr);
    if (plugin) {
        // An exception from the plug-in during cleanup must not replace the creation error or keep
        // the object from being deleted.
        try {
            plugin->releaseAll();
        } catch (...) {
        }
        delete plugin;
    }
    return nullptr;
}

void ZBVSTDestroy(ZBVSTPlugin* plugin) {
    if (!plugin)
        return;
    try {
        plugin->releaseAll();
    } catch (...) {
    }
    delete plugin;
}

// Processes one block in place, going through separate output buffers. It returns 0 on every path,
// so problems show up only through ZBVSTFailure. Invalid arguments leave the buffers untouched,
// while a failure fills them with silence.
int32_t ZBVSTProcess(void* context, int64_t frame, uint32_t frames, float* left, float* right,
                     uint32_t channels) {
    auto* p = static_cast<ZBVSTPlugin*>(context);
    if (!p || !left || !right || frames > maxFrames ||
        channels != static_cast<uint32_t>(p->requestedChannels))
        return 0;
    checkRestart(p);
    if (p->failure.load() != 0) {
        std::memset(left, 0, frames * sizeof(float));
        std::memset(right, 0, frames * sizeof(float));
        return 0;
    }
    takePending(p);
    const bool adapted = p->requestedChannels == 1 && p->processingChannels == 2;
    float* inputs[2] = {left, right};
    if (adapted) {
        // The second input channel gets a buffer of its own, so a plug-in that writes into one
        // input channel can't alter the other.
        std::memcpy(p->monoCopy, left, frames * sizeof(float));
        inputs[1] = p->monoCopy;
    }
    // A plug-in may leave channels unwritten; the zeroing turns those into silence instead of a
    // repeat of the previous block.
    std::memset(p->mainOutLeft, 0, frames * sizeof(float));
    std::memset(p->mainOutRight, 0, frames * sizeof(float));
    for (int32 b = 1; b < p->outputBusCount; ++b)
        for (int32 c = 0; c < maxBusChannels; ++c)
            std::memset(p->auxOutputScratch[b][c], 0, frames * sizeof(float));
    float* outputs[2] = {p->mainOutLeft, p->mainOutRight};

    AudioBusBuffers in[maxBuses];
    AudioBusBuffers out[maxBuses];
    for (int32 i = 0; i < p->inputBusCount; ++i) {
        in[i].numChannels = p->inputBusChannels[i];
        in[i].silenceFlags = i == 0 ? 0 : ~uint64(0);
        in[i].channelBuffers32 = i == 0 ? inputs : p->auxInputPointers;
    }
    for (int32 i = 0; i < p->outputBusCount; ++i) {
        out[i].numChannels = p->outputBusChannels[i];
        out[i].silenceFlags = 0;
        out[i].channelBuffers32 = i == 0 ? outputs : p->auxOutputPointers[i];
    }
    ProcessContext processContext{};
    processContext.state = ProcessContext::kPlaying;
    processContext.sampleRate = hostSampleRate;
    processContext.projectTimeSamples = frame;
    if (!processBlock(p, static_cast<int32>(frames), inputs, outputs, processContext))
        p->failure.store(1);
    // Checked again because the plug-in can ask for a restart during the call, and this block
    // would then no longer fit the agreed latency or layout.
    checkRestart(p);
    if (p->failure.load() != 0) {
        std::memset(left, 0, frames * sizeof(float));
        std::memset(right, 0, frames * sizeof(float));
        return 0;
    }
    const bool stereoPlugin = p->processingChannels == 2;
    const bool stereoStrip = p->requestedChannels == 2;
    // Copy first and look for non-finite samples by their exponent bits (a loop the compiler vectorises);
    // only a block that has one takes the slow pass that zeroes them.
    uint32_t special = 0;
    // Infinity and NaN have all exponent bits set: 1.0 has the bits 0x3F800000 and gives 0,
    // infinity has 0x7F800000 and gives 1.
    const auto exponent = [](float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return (bits & 0x7F800000u) == 0x7F800000u ? 1u : 0u;
    };
    if (stereoStrip) {
        for (uint32_t i = 0; i < frames; ++i) {
            const float l = p->mainOutLeft[i], r = p->mainOutRight[i];
            special |= exponent(l) | exponent(r);
            left[i] = l;
            right[i] = r;
        }
    } else {
        for (uint32_t i = 0; i < frames; ++i) {
            const float r = stereoPlugin ? p->mainOutRight[i] : 0.0f;
            // A stereo plug-in on a mono strip is averaged, not summed, so equal channels keep
            // their level: 0.6 and 0.2 give 0.4. With a mono plug-in the left output is taken as
            // it is. The right buffer of a mono strip is always cleared.
            const float l = adapted ? (p->mainOutLeft[i] + r) * 0.5f : p->mainOutLeft[i];
            special |= exponent(l) | exponent(r);
            left[i] = l;
            right[i] = 0.0f;
        }
    }
    if (special) {
        for (uint32_t i = 0; i < frames; ++i) {
            if (!std::isfinite(left[i]))
                left[i] = 0.0f;
            if (!std::isfinite(right[i]))
                right[i] = 0.0f;
        }
        // Code 3 is stored only over 0, so an earlier or more serious code from another thread
        // survives. The repaired block is still played; the next one is silent.
        int32 healthy = 0;
        p->failure.compare_exchange_strong(healthy, 3);
    }
    return 0;
}

int32_t ZBVSTProcessingChannels(ZBVSTPlugin* plugin) {
    return plugin ? plugin->processingChannels : 0;
}

// The latency in samples as read by create or the last successful reset, not a fresh query to the
// plug-in.
uint32_t ZBVSTPlannedLatency(ZBVSTPlugin* plugin) {
    return plugin ? static_cast<uint32_t>(plugin->latency.load()) : 0;
}

uint32_t ZBVSTTail(ZBVSTPlugin* plugin) {
    if (!plugin || !plugin->processor)
        return 0;
    try {
        return plugin->processor->getTailSamples();
    } catch (...) {
        return 0;
    }
}

int32_t ZBVSTFailure(ZBVSTPlugin* plugin) {
    return plugin ? plugin->failure.load() : 0;
}

// Handles the collected restart requests outside the audio call. Whatever throws on the way ends
// as failure 1.
void ZBVSTPollChanges(ZBVSTPlugin* p) {
    if (!p)
        return;
    try {
        // Takes all bits in one step, so a request arriving during the handling below stays for
        // the next poll.
        const int32 flags = p->restartFlags.exchange(0);
        if (flags & kLatencyChanged)
            p->failure.store(2);
        // Comes after the latency check so that 4 replaces 2 when both bits are set.
        if (flags & kReloadComponent)
            p->failure.store(4);
        if (flags & kIoChanged) {
            BusInfo in{}, out{};
            if (p->component->getBusCount(kAudio, kInput) != p->inputBusCount ||
                p->component->getBusCount(kAudio, kOutput) != p->outputBusCount ||
                p->component->getBusInfo(kAudio, kInput, 0, in) != kResultOk ||
                p->component->getBusInfo(kAudio, kOutput, 0, out) != kResultOk ||
                in.channelCount != p->processingChannels || out.channelCount != p->processingChannels)
                p->failure.store(4);
        }
        if ((flags & kParamValuesChanged) && p->controller) {
            for (int32 i = 0; i < p->parameterCount; ++i) {
                const ParamID id = p->parameters[static_cast<std::size_t>(i)].info.id;
                // The values come from the controller, so they aren't written back to it. Every
                // parameter is marked as pending, changed or not, and goes out with the next
                // block.
                p->setParameter(id, p->controller->getParamNormalized(id), false);
            }
        }
    } catch (...) {
        p->failure.store(1);
    }
}

// Restarts the plug-in with its current parameter values but without audio left over from before.
// It switches off and on twice: the first cycle makes it ready to take pending values in one
// silent block, the second drops whatever that block left inside. Returns 1 on success and 0
// otherwise.
int32_t ZBVSTResetProcessing(ZBVSTPlugin* p) {
    if (!p)
        return 0;
    // Code 4 or a waiting reload request can't be settled by switching off and on, so the plug-in
    // isn't touched.
    if (p->failure.load() == 4 || (p->restartFlags.load() & kReloadComponent))
        return 0;
    try {
        p->processor->setProcessing(false);
        p->processingActive = false;
        p->component->setActive(false);
        p->componentActive = false;
        if (p->component->setActive(true) != kResultOk)
            return 0;
        p->componentActive = true;
        if (p->processor->setProcessing(true) != kResultOk)
            return 0;
        p->processingActive = true;
        takePending(p);
        if (p->inputChanges->getParameterCount() > 0) {
            constexpr int32 flushFrames = 64;
            // The plug-in has write access to these shared buffers, so they are zeroed again
            // before serving as the silent main input.
            for (auto& channel : p->auxInputSilence)
                std::memset(channel, 0, sizeof channel);
            float* silentMain[2] = {p->auxInputSilence[0], p->auxInputSilence[1]};
            float* scratchMain[2] = {p->mainOutLeft, p->mainOutRight};
            // The values go over in one silent block with buses, whose output is dropped: some plug-ins
            // ignore a call without buses, and would then run on their defaults.
            ProcessContext processContext{};
            processContext.sampleRate = hostSampleRate;
            if (!processBlock(p, flushFrames, silentMain, scratchMain, processContext)) {
                p->failure.store(1);
                return 0;
            }
            std::memset(p->mainOutLeft, 0, sizeof p->mainOutLeft);
            std::memset(p->mainOutRight, 0, sizeof p->mainOutRight);
        }
        p->processor->setProcessing(false);
        p->processingActive = false;
        p->component->setActive(false);
        p->componentActive = false;
        if (p->component->setActive(true) != kResultOk)
            return 0;
        p->componentActive = true;
        if (!validBusLayouts(p)) {
            p->failure.store(4);
            return 0;
        }
        if (p->processor->setProcessing(true) != kResultOk)
            return 0;
        p->processingActive = true;
        const uint32 latency = p->processor->getLatencySamples();
        if (latency > maxLatency) {
            p->failure.store(2);
            return 0;
        }
        if (p->restartFlags.load() & kReloadComponent) {
            p->failure.store(4);
            return 0;
        }
        p->latency.store(static_cast<int32>(latency));
        p->restartFlags.fetch_and(~(kIoChanged | kLatencyChanged));
        // Reached only after every check has passed; this ends the silence in ZBVSTProcess after
        // codes 1, 2 and 3.
        p->failure.store(0);
        return 1;
    } catch (...) {
        p->failure.store(1);
        return 0;
    }
}

} // extern "C"
