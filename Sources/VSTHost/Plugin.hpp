// The record behind a ZBVSTPlugin handle and the host objects it offers to the plug-in.
#pragma once

#include "VSTHost/Module.hpp"
#include "VSTHost/PlugProvider.hpp"
#include "VSTHost/VSTHost.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VSTHost {

// The fixed sample buffers in ZBVSTPlugin have this length, so code filling one must not write
// more than 256 frames at a time.
inline constexpr std::uint32_t maxFrames = 256;
inline constexpr std::int32_t maxBuses = 8;
inline constexpr std::int32_t maxBusChannels = 8;
inline constexpr std::int32_t maxParameters = 4096;
// 8 MiB, applied both to a state read from the plug-in and to one handed back to it.
inline constexpr std::int64_t maxStateBytes = 8388608;
// Ten times hostSampleRate, so ten seconds of samples at that rate.
inline constexpr std::uint32_t maxLatency = 480000;
inline constexpr std::int32_t pointsPerQueue = 8;
inline constexpr double hostSampleRate = 48000.0;

// The SDK's HostApplication counts no references (it is meant to live forever); one bundle's context is
// freed with the bundle, so this one counts. Some plug-ins (zam's) keep a reference they never give
// back, so the bundle's closing frees it whatever its count: no code of the bundle is left to use it.
class NamedHost : public Steinberg::Vst::HostApplication {
  public:
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    // Ignores the count. No IPtr may release the object afterwards, which is why LoadedModule
    // takes the pointer out of its IPtr first.
    void destroy() { delete this; }
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override {
        // The count is kept in a local because the members are gone after delete.
        const Steinberg::uint32 left = --references;
        if (left == 0)
            delete this;
        return left;
    }

  private:
    // Starts at one for the creator, who must adopt this reference instead of adding a second one.
    std::atomic<Steinberg::uint32> references{1};
};

// Ties a library to the context its plug-ins use. The destructor settles which of the two goes
// first: the library is closed while the context still exists, as code run during closing may
// still call it.
struct LoadedModule {
    Steinberg::IPtr<NamedHost> host;
    std::shared_ptr<Module> module;
    ~LoadedModule() {
        // A factory that kept the context lets go of it before the library is closed.
        if (module)
            module->getFactory().setHostContext(nullptr);
        // Must be read before the reset, which empties this pointer. Above one, somebody else
        // keeps the library loaded and its code may still use the context, so only the ordinary
        // reference is given up below.
        const bool closes = module.use_count() == 1;
        module.reset();
        if (closes) {
            // take empties host without releasing it, so the assignment at the end cannot touch
            // the destroyed context.
            if (NamedHost* context = host.take())
                context->destroy();
        }
        host = nullptr;
    }
};

// A fixed queue of at most eight points; a ninth point overwrites the eighth.
class ValueQueue final : public Steinberg::Vst::IParamValueQueue {
  public:
    // The first count entries of offsets and values belong together by index; the rest is leftover
    // data.
    Steinberg::Vst::ParamID parameter = 0;
    std::int32_t count = 0;
    std::int32_t offsets[pointsPerQueue] = {};
    double values[pointsPerQueue] = {};

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    // Not counted: queues are elements of the vector in Changes and live exactly as long as it
    // does, so a plug-in's release must not free them.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return parameter; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return count; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;
};

// Parameter changes with a queue per parameter, allocated once.
class Changes final : public Steinberg::Vst::IParameterChanges {
  public:
    // Creates all queues up front, so handing one out needs no allocation. The capacity limits how
    // many parameters can have changes at a time.
    explicit Changes(std::int32_t capacity) : queues(static_cast<std::size_t>(capacity)) {}
    // Forgets the queues but leaves their contents, so a queue taken into use again must have its
    // id and count set anew.
    void clear() { used = 0; }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override;
    Steinberg::int32 PLUGIN_API getParameterCount() override { return used; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

  private:
    std::vector<ValueQueue> queues;
    std::int32_t used = 0;
    std::atomic<Steinberg::uint32> references{1};
};

class Handler;
class Frame;

// The atomics make an entry impossible to copy or move, hence the fixed array in ZBVSTPlugin
// instead of a growing vector.
struct ParameterEntry {
    Steinberg::Vst::ParameterInfo info{};
    std::atomic<double> value{0.0};
    std::atomic<std::uint8_t> pending{0};
};

} // namespace VSTHost

// Members are destroyed in reverse order, so the declaration order matters: component and
// controller pointers go before the provider, the provider before the module whose factory it
// refers to, and loadedModule last. Handler and Changes objects are held through raw pointers, so
// the implicit destructor does not give back their references. The atomics rule out copying and
// moving, which keeps addresses of the inline buffers valid for the record's lifetime.
struct ZBVSTPlugin {
    std::shared_ptr<VSTHost::LoadedModule> loadedModule;
    Steinberg::IPtr<VSTHost::NamedHost> hostContext;
    std::shared_ptr<VSTHost::Module> module;
    std::unique_ptr<VSTHost::PlugProvider> provider;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor;
    VSTHost::Handler* handler = nullptr;
    VSTHost::Frame* frame = nullptr;
    Steinberg::IPtr<Steinberg::IPlugView> view;
    // Holds parameterCount entries; indexes from the C interface are checked against that count.
    std::unique_ptr<VSTHost::ParameterEntry[]> parameters;
    std::int32_t parameterCount = 0;
    std::int32_t requestedChannels = 0;
    std::int32_t processingChannels = 0;
    float monoCopy[VSTHost::maxFrames] = {};
    std::int32_t inputBusCount = 1;
    std::int32_t outputBusCount = 1;
    std::int32_t inputBusChannels[VSTHost::maxBuses] = {};
    std::int32_t outputBusChannels[VSTHost::maxBuses] = {};
    // Indexed by channel alone, so the auxiliary input buses share one block of silence.
    float auxInputSilence[VSTHost::maxBusChannels][VSTHost::maxFrames] = {};
    // Each bus and channel has its own area: 8 x 8 x 256 floats, or 65536 bytes inside the record.
    float auxOutputScratch[VSTHost::maxBuses][VSTHost::maxBusChannels][VSTHost::maxFrames] = {};
    double sampleRate = VSTHost::hostSampleRate;
    VSTHost::Changes* inputChanges = nullptr;
    VSTHost::Changes* outputChanges = nullptr;
    float mainOutLeft[VSTHost::maxFrames] = {};
    float mainOutRight[VSTHost::maxFrames] = {};
    // Index 0 is the component's state, 1 the controller's, both from the last successful capture.
    std::vector<std::uint8_t> stateBuffers[2];
    std::atomic<std::int32_t> failure{0};
    std::atomic<std::int32_t> dirtyVersion{0};
    std::atomic<std::int32_t> restartFlags{0};
    std::atomic<std::int32_t> latency{0};
    std::string editorError;
    bool componentActive = false;
    bool processingActive = false;
    bool editorAttached = false;
    ZBVSTResizeCallback resizeCallback = nullptr;
    void* resizeContext = nullptr;

    // Fixed channel pointer tables of the auxiliary buses, filled at creation.
    float* auxInputPointers[VSTHost::maxBusChannels] = {};
    float* auxOutputPointers[VSTHost::maxBuses][VSTHost::maxBusChannels] = {};

    // ZBVSTSetParameter passes true for notifyController and reports the result as 1 or 0.
    bool setParameter(Steinberg::Vst::ParamID id, double value, bool notifyController);
    void releaseAll();
};

namespace VSTHost {

// Receives edits and restart requests from the plug-in's controller. It is counted separately from
// the record, so a plug-in holding a reference can keep it alive longer than the record; plugin is
// a plain pointer that owns nothing.
class Handler final : public Steinberg::Vst::IComponentHandler {
  public:
    explicit Handler(ZBVSTPlugin* owner) : plugin(owner) {}
    std::atomic<ZBVSTPlugin*> plugin;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override;
    // The start and end of a gesture are accepted without effect; the value itself arrives through
    // performEdit.
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

  private:
    std::atomic<Steinberg::uint32> references{1};
};

void detachEditor(ZBVSTPlugin* plugin);

} // namespace VSTHost
