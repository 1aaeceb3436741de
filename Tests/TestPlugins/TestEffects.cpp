// A bundle of small effects for the host's tests: one well-behaved gain and delay effect, layout variants and
// classes that misbehave in one chosen way each. Built from the SDK copy like any third-party bundle.
#include "TestEffectIDs.hpp"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "public.sdk/source/common/pluginview.h"
#include "public.sdk/source/vst/vstbus.h"
#include "public.sdk/source/vst/vstcomponent.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

#include <xcb/xcb.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace TestEffects;

namespace Steinberg {
DEF_CLASS_IID(IPlugView)
DEF_CLASS_IID(IPlugFrame)
DEF_CLASS_IID(IPlugViewContentScaleSupport)
namespace Linux {
DEF_CLASS_IID(IRunLoop)
DEF_CLASS_IID(IEventHandler)
DEF_CLASS_IID(ITimerHandler)
} // namespace Linux
} // namespace Steinberg

namespace {

constexpr int32 maxDelay = 4096;
constexpr int32 defaultStateSize = 8388608;

FUID fuid(Behaviour b, bool controller) {
    const auto bytes = classBytes(b, controller);
    TUID tuid;
    std::memcpy(tuid, bytes.data(), 16);
    return FUID::fromTUID(tuid);
}

std::u16string repeated(const char16_t* unit, int count) {
    std::u16string s;
    for (int i = 0; i < count; ++i)
        s += unit;
    return s;
}

//------------------------------------------------------------------------ processor
class Processor : public Component, public IAudioProcessor {
  public:
    explicit Processor(Behaviour b) : behaviour(b) {
        if (b != noController)
            setControllerClass(fuid(b, true));
        if (b == stateTooBig)
            stateSize = defaultStateSize + 1;
    }

    tresult PLUGIN_API initialize(FUnknown* context) override {
        if (behaviour == crashInitialize) {
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
        }
        if (behaviour == initializeFails)
            return kResultFalse;
        const tresult result = Component::initialize(context);
        if (result != kResultOk)
            return result;
        const SpeakerArrangement main = behaviour == monoOnly ? SpeakerArr::kMono : SpeakerArr::kStereo;
        audioInputs.push_back(owned(new AudioBus(u"Eingang", kMain, BusInfo::kDefaultActive, main)));
        audioOutputs.push_back(owned(new AudioBus(u"Ausgang", kMain, BusInfo::kDefaultActive, main)));
        if (behaviour == sideChain)
            audioInputs.push_back(owned(new AudioBus(u"Sidechain", kAux, 0, SpeakerArr::kStereo)));
        if (behaviour == tooManyBuses)
            for (int i = 0; i < 8; ++i)
                audioInputs.push_back(owned(new AudioBus(u"Aux", kAux, 0, SpeakerArr::kStereo)));
        if (behaviour == wideAuxBus)
            audioInputs.push_back(owned(new AudioBus(u"Breit", kAux, 0, (SpeakerArrangement(1) << 9) - 1)));
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, IAudioProcessor::iid)) {
            addRef();
            *obj = static_cast<IAudioProcessor*>(this);
            return kResultOk;
        }
        return Component::queryInterface(iid, obj);
    }
    uint32 PLUGIN_API addRef() override { return Component::addRef(); }
    uint32 PLUGIN_API release() override { return Component::release(); }

    tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                          SpeakerArrangement* outputs, int32 numOuts) override {
        if (behaviour == arrangementsNotImplemented)
            return kNotImplemented;
        if (behaviour == arrangementsFalse)
            return kResultFalse;
        if (numIns < 1 || numOuts < 1 || inputs[0] != outputs[0])
            return kResultFalse;
        const SpeakerArrangement wanted = inputs[0];
        if (wanted != SpeakerArr::kMono && wanted != SpeakerArr::kStereo)
            return kResultFalse;
        if ((behaviour == monoOnly && wanted != SpeakerArr::kMono) ||
            ((behaviour == stereoOnly || behaviour == sideChain) && wanted != SpeakerArr::kStereo))
            return kResultFalse;
        static_cast<AudioBus*>(audioInputs[0].get())->setArrangement(wanted);
        static_cast<AudioBus*>(audioOutputs[0].get())->setArrangement(wanted);
        return kResultOk;
    }
    tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override {
        BusList& list = dir == kInput ? audioInputs : audioOutputs;
        if (index < 0 || index >= static_cast<int32>(list.size()))
            return kInvalidArgument;
        arr = static_cast<AudioBus*>(list[static_cast<std::size_t>(index)].get())->getArrangement();
        return kResultOk;
    }
    tresult PLUGIN_API canProcessSampleSize(int32 size) override {
        return size == kSample32 && behaviour != no32Bit ? kResultOk : kResultFalse;
    }
    uint32 PLUGIN_API getLatencySamples() override {
        if (behaviour == latencyMax)
            return 480000;
        if (behaviour == latencyTooLong)
            return 480001;
        return static_cast<uint32>(delay);
    }
    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override {
        if (behaviour == setupFails)
            return kResultFalse;
        if (behaviour == throwsInSetup)
            throw std::runtime_error("Testeffekt: setupProcessing geworfen");
        return setup.sampleRate == 48000 && setup.maxSamplesPerBlock == 256 ? kResultOk : kResultFalse;
    }
    tresult PLUGIN_API setProcessing(TBool state) override {
        if (state && behaviour == processingFails)
            return kResultFalse;
        return kResultOk;
    }
    tresult PLUGIN_API setActive(TBool state) override {
        if (state && behaviour == hangSetActive)
            for (;;)
                ::pause();
        if (state && behaviour == activateFails)
            return kResultFalse;
        if (state && behaviour == layoutChangesOnActivate)
            static_cast<AudioBus*>(audioOutputs[0].get())->setArrangement(SpeakerArr::kMono);
        if (state) {
            std::memset(lines, 0, sizeof(lines));
            cursor = 0;
        }
        return Component::setActive(state);
    }
    uint32 PLUGIN_API getTailSamples() override { return behaviour == gain ? 4800 : 0; }

    tresult PLUGIN_API process(ProcessData& data) override {
        if (behaviour == processFails)
            return kResultFalse;
        if (IParameterChanges* changes = data.inputParameterChanges) {
            for (int32 i = 0; i < changes->getParameterCount(); ++i) {
                IParamValueQueue* queue = changes->getParameterData(i);
                int32 offset = 0;
                ParamValue value = 0;
                if (!queue || queue->getPoint(queue->getPointCount() - 1, offset, value) != kResultOk)
                    continue;
                if (queue->getParameterId() == 0)
                    gainValue = value;
                else if (queue->getParameterId() == 1)
                    delay = static_cast<int32>(std::lround(value * maxDelay));
                else if (queue->getParameterId() == 2)
                    mixValue = value;
            }
        }
        if (data.numSamples == 0 || data.numInputs == 0 || data.numOutputs == 0)
            return kResultOk;
        const int32 channels = data.outputs[0].numChannels;
        const float factor = static_cast<float>(gainValue * 2.0);
        for (int32 c = 0; c < channels; ++c) {
            const float* in = data.inputs[0].channelBuffers32[c];
            float* out = data.outputs[0].channelBuffers32[c];
            for (int32 i = 0; i < data.numSamples; ++i) {
                const int32 write = (cursor + i) % (maxDelay + 1);
                const int32 read = (write - delay + maxDelay + 1) % (maxDelay + 1);
                lines[c][write] = in[i];
                float aux = 0;
                if (data.numInputs > 1 && data.inputs[1].numChannels > c)
                    aux = data.inputs[1].channelBuffers32[c][i];
                out[i] = lines[c][read] * factor + aux;
            }
        }
        cursor = (cursor + data.numSamples) % (maxDelay + 1);
        if (behaviour == nanOutput && !nanDone && data.numSamples > 10) {
            data.outputs[0].channelBuffers32[0][10] = std::nanf("");
            nanDone = true;
        }
        return kResultOk;
    }

    tresult PLUGIN_API setState(IBStream* state) override {
        if (behaviour == rejectState)
            return kResultFalse;
        if (behaviour == stateMax || behaviour == stateTooBig) {
            uint32 size = 0;
            if (state->read(&size, 4, nullptr) != kResultOk)
                return kResultFalse;
            stateSize = static_cast<int32>(size);
            return kResultOk;
        }
        double values[3];
        int32 read = 0;
        if (state->read(values, sizeof(values), &read) != kResultOk || read != sizeof(values))
            return kResultFalse;
        gainValue = values[0];
        delay = static_cast<int32>(std::lround(values[1] * maxDelay));
        mixValue = values[2];
        return kResultOk;
    }
    tresult PLUGIN_API getState(IBStream* state) override {
        if (behaviour == stateFails)
            return kResultFalse;
        if (behaviour == stateMax || behaviour == stateTooBig) {
            std::vector<char> bytes(static_cast<std::size_t>(stateSize), 'S');
            return state->write(bytes.data(), stateSize, nullptr);
        }
        const double values[3] = {gainValue, static_cast<double>(delay) / maxDelay, mixValue};
        return state->write(const_cast<double*>(values), sizeof(values), nullptr);
    }

  private:
    Behaviour behaviour;
    double gainValue = 0.5;
    double mixValue = 1.0;
    int32 delay = 0;
    int32 stateSize = defaultStateSize;
    bool nanDone = false;
    float lines[2][maxDelay + 1] = {};
    int32 cursor = 0;
};

//------------------------------------------------------------------------ editor
class Controller;

// Embeds one X11 window into the host's window and asks for a new size while being attached.
class View : public CPluginView, public Linux::IEventHandler, public Linux::ITimerHandler {
  public:
    explicit View(Controller* c, ViewRect size) : CPluginView(&size), controller(c) {}
    ~View() override { closeWindow(); }

    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override {
        return std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultOk : kResultFalse;
    }
    tresult PLUGIN_API attached(void* parent, FIDString type) override;
    tresult PLUGIN_API removed() override {
        closeWindow();
        return CPluginView::removed();
    }
    tresult PLUGIN_API setFrame(IPlugFrame* frame) override {
        if (frame)
            lastFrame = frame;
        return CPluginView::setFrame(frame);
    }
    tresult PLUGIN_API onSize(ViewRect* size) override {
        if (connection && window) {
            const uint32_t values[] = {static_cast<uint32_t>(size->getWidth()),
                                       static_cast<uint32_t>(size->getHeight())};
            xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                 values);
            xcb_flush(connection);
        }
        return CPluginView::onSize(size);
    }
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection))
            std::free(event);
    }
    void PLUGIN_API onTimer() override { ++timerTicks; }

    // FObject's counting serves all three interfaces.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, Linux::IEventHandler::iid)) {
            addRef();
            *obj = static_cast<Linux::IEventHandler*>(this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(iid, Linux::ITimerHandler::iid)) {
            addRef();
            *obj = static_cast<Linux::ITimerHandler*>(this);
            return kResultOk;
        }
        return CPluginView::queryInterface(iid, obj);
    }
    uint32 PLUGIN_API addRef() override { return CPluginView::addRef(); }
    uint32 PLUGIN_API release() override { return CPluginView::release(); }

    IPtr<IPlugFrame> lastFrame; // kept on purpose, to send a request after the host let go
    int timerTicks = 0;

  private:
    // A round trip: the server has carried out every request sent before it.
    void sync() {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    void closeWindow() {
        if (runLoop) {
            runLoop->unregisterEventHandler(this);
            runLoop->unregisterTimer(this);
            runLoop = nullptr;
        }
        if (connection) {
            if (window)
                xcb_destroy_window(connection, window);
            sync();
            xcb_disconnect(connection);
        }
        connection = nullptr;
        window = 0;
    }

    Controller* controller;
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    IPtr<Linux::IRunLoop> runLoop;
};

//------------------------------------------------------------------------ controller
class Controller : public EditController {
  public:
    explicit Controller(Behaviour b) : behaviour(b) {}

    tresult PLUGIN_API initialize(FUnknown* context) override {
        const tresult result = EditController::initialize(context);
        if (result != kResultOk)
            return result;
        if (behaviour == parameters4096 || behaviour == parameters4097) {
            const int count = behaviour == parameters4096 ? 4096 : 4097;
            for (int i = 0; i < count; ++i) {
                const std::string name = "P" + std::to_string(i);
                const std::u16string title(name.begin(), name.end());
                parameters.addParameter(title.c_str(), nullptr, 0, 0, ParameterInfo::kCanAutomate, i);
            }
            return kResultOk;
        }
        if (behaviour == editorSize) {
            parameters.addParameter(u"Breite", u"px", 0, 0.04, ParameterInfo::kCanAutomate, 0);
            parameters.addParameter(u"Höhe", u"px", 0, 0.03, ParameterInfo::kCanAutomate, 1);
            return kResultOk;
        }
        parameters.addParameter(u"Gain", u"dB", 0, 0.5, ParameterInfo::kCanAutomate, 0);
        parameters.addParameter(u"Latenz", u"Samples", 4096, 0.0, ParameterInfo::kCanAutomate, 1);
        const std::u16string title = repeated(u"\u20AC", 100);
        const std::u16string units = repeated(u"\u20AC", 50);
        parameters.addParameter(title.c_str(), units.c_str(), 0, 1.0, ParameterInfo::kIsReadOnly, 2);
        return kResultOk;
    }

    tresult PLUGIN_API getParameterInfo(int32 index, ParameterInfo& info) override {
        if (behaviour == parameterInfoMissing && index == 1)
            return kResultFalse;
        return EditController::getParameterInfo(index, info);
    }

    tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) override {
        const tresult result = EditController::setComponentHandler(handler);
        if (handler && behaviour == restartIo)
            handler->restartComponent(kIoChanged);
        if (handler && behaviour == reloadAtInit)
            handler->restartComponent(kReloadComponent);
        return result;
    }

    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) override {
        const tresult result = EditController::setParamNormalized(id, value);
        if (IComponentHandler* handler = getComponentHandler()) {
            if (id == 0 && behaviour == restartLatency)
                handler->restartComponent(kLatencyChanged);
            if (id == 0 && behaviour == restartIo)
                handler->restartComponent(kIoChanged);
            if (id == 0 && behaviour == restartReload)
                handler->restartComponent(kReloadComponent);
            if (id == 0 && behaviour == editsItself) {
                EditController::setParamNormalized(1, 0.75);
                handler->beginEdit(1);
                handler->performEdit(1, 0.75);
                handler->endEdit(1);
                handler->restartComponent(kParamValuesChanged);
            }
            if (id == 1 && behaviour == gain)
                handler->restartComponent(kLatencyChanged);
        }
        // Parameter 2 of the gain effect asks the window for a size of value x 1,000 square.
        if (id == 2 && behaviour == gain && view && view->lastFrame) {
            const int32 side = static_cast<int32>(std::lround(value * 1000));
            ViewRect rect(0, 0, side, side);
            lastResize = view->lastFrame->resizeView(view, &rect);
        }
        return result;
    }

    tresult PLUGIN_API setComponentState(IBStream* state) override {
        if (!state || behaviour != gain)
            return kResultOk;
        double values[3];
        int32 read = 0;
        if (state->read(values, sizeof(values), &read) == kResultOk && read == sizeof(values)) {
            EditController::setParamNormalized(0, values[0]);
            EditController::setParamNormalized(1, values[1]);
            EditController::setParamNormalized(2, values[2]);
        }
        return kResultOk;
    }
    tresult PLUGIN_API getState(IBStream* state) override {
        const char marker[4] = {'C', 'T', 'R', 'L'};
        return state->write(const_cast<char*>(marker), 4, nullptr);
    }
    tresult PLUGIN_API setState(IBStream* state) override {
        char marker[4] = {};
        int32 read = 0;
        state->read(marker, 4, &read);
        return read == 4 && std::memcmp(marker, "CTRL", 4) == 0 ? kResultOk : kResultFalse;
    }

    IPlugView* PLUGIN_API createView(FIDString name) override {
        if (std::strcmp(name, ViewType::kEditor) != 0)
            return nullptr;
        if (behaviour == editorSize) {
            const int32 w = static_cast<int32>(std::lround(getParamNormalized(0) * 10000));
            const int32 h = static_cast<int32>(std::lround(getParamNormalized(1) * 10000));
            ViewRect size(0, 0, w, h);
            return new CPluginView(&size);
        }
        if (behaviour != gain)
            return nullptr;
        view = owned(new View(this, ViewRect(0, 0, 400, 300)));
        view->addRef();
        return view;
    }

    tresult PLUGIN_API terminate() override {
        view = nullptr;
        return EditController::terminate();
    }

    IPtr<View> view;
    tresult lastResize = kResultOk;

  private:
    Behaviour behaviour;
};

tresult PLUGIN_API View::attached(void* parent, FIDString type) {
    if (isPlatformTypeSupported(type) != kResultOk)
        return kResultFalse;
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        connection = nullptr;
        return kResultFalse;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window,
                      static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(parent)), 0, 0,
                      static_cast<uint16_t>(rect.getWidth()), static_cast<uint16_t>(rect.getHeight()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(connection, window);
    sync();
    CPluginView::attached(parent, type);
    if (plugFrame) {
        Linux::IRunLoop* loop = nullptr;
        if (plugFrame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) == kResultOk &&
            loop) {
            runLoop = owned(loop);
            runLoop->registerEventHandler(this, xcb_get_file_descriptor(connection));
            runLoop->registerTimer(this, 50);
        }
        ViewRect wanted(0, 0, 500, 320);
        plugFrame->resizeView(this, &wanted);
    }
    (void)controller;
    return kResultOk;
}

//------------------------------------------------------------------------ factory
struct Entry {
    Behaviour behaviour;
    const char* name;
    const char* subCategories;
};

const Entry entries[] = {
    {gain, "Test Gain", "Fx|Delay"},
    {monoOnly, "Test Mono", "Fx|Mono"},
    {stereoOnly, "Test Stereo", "Fx|Stereo"},
    {crashInitialize, "Test Absturz", "Fx"},
    {hangSetActive, "Test Haenger", "Fx"},
    {nanOutput, "Test NaN", "Fx"},
    {restartLatency, "Test Neustart Latenz", "Fx"},
    {restartIo, "Test Neustart IO", "Fx"},
    {restartReload, "Test Neustart Laden", "Fx"},
    {reloadAtInit, "Test Laden beim Start", "Fx"},
    {latencyMax, "Test Latenz 480000", "Fx"},
    {latencyTooLong, "Test Latenz 480001", "Fx"},
    {parameters4096, "Test 4096 Parameter", "Fx"},
    {parameters4097, "Test 4097 Parameter", "Fx"},
    {stateMax, "Test Zustand 8 MiB", "Fx"},
    {stateTooBig, "Test Zustand zu gross", "Fx"},
    {arrangementsNotImplemented, "Test ohne Anordnung", "Fx"},
    {arrangementsFalse, "Test Anordnung falsch", "Fx"},
    {rejectState, "Test Zustand abgelehnt", "Fx"},
    {stateFails, "Test Zustand fehlt", "Fx"},
    {noController, "Test ohne Controller", "Fx"},
    {initializeFails, "Test Init scheitert", "Fx"},
    {no32Bit, "Test ohne 32 Bit", "Fx"},
    {tooManyBuses, "Test neun Busse", "Fx"},
    {wideAuxBus, "Test breiter Bus", "Fx"},
    {setupFails, "Test Setup scheitert", "Fx"},
    {parameterInfoMissing, "Test Parameterinfo fehlt", "Fx"},
    {activateFails, "Test Aktivierung scheitert", "Fx"},
    {processingFails, "Test Verarbeitung scheitert", "Fx"},
    {layoutChangesOnActivate, "Test Layout wechselt", "Fx"},
    {sideChain, "Test Sidechain", "Fx|Dynamics"},
    {editorSize, "Test Editorgroesse", "Fx"},
    {processFails, "Test process scheitert", "Fx"},
    {throwsInSetup, "Test wirft", "Fx"},
    {editsItself, "Test editiert selbst", "Fx"},
};
constexpr int32 entryCount = sizeof(entries) / sizeof(entries[0]);

class Factory : public IPluginFactory2 {
  public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid) ||
            FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override {
        *info = PFactoryInfo("Brisolette Testlabor", "", "", PFactoryInfo::kUnicode);
        return kResultOk;
    }
    // Every effect, then one controller class per effect that has one.
    int32 PLUGIN_API countClasses() override { return 2 * entryCount; }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override {
        PClassInfo2 info2;
        if (getClassInfo2(index, &info2) != kResultOk)
            return kInvalidArgument;
        *info = PClassInfo(info2.cid, info2.cardinality, info2.category, info2.name);
        return kResultOk;
    }
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override {
        if (index < 0 || index >= 2 * entryCount)
            return kInvalidArgument;
        const bool controller = index >= entryCount;
        const Entry& e = entries[index % entryCount];
        const auto bytes = classBytes(e.behaviour, controller);
        TUID cid;
        std::memcpy(cid, bytes.data(), 16);
        *info = PClassInfo2(
            cid, PClassInfo::kManyInstances, controller ? kVstComponentControllerClass : kVstAudioEffectClass,
            e.name, 0, controller ? "" : e.subCategories, "Brisolette Testlabor", "1.0.0", kVstVersionString);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override {
        *obj = nullptr;
        for (const Entry& e : entries) {
            for (int controller = 0; controller < 2; ++controller) {
                const auto bytes = classBytes(e.behaviour, controller == 1);
                if (std::memcmp(cid, bytes.data(), 16) != 0)
                    continue;
                if (controller == 1 && e.behaviour == noController)
                    return kNoInterface;
                FUnknown* instance =
                    controller
                        ? static_cast<FUnknown*>(static_cast<IEditController*>(new Controller(e.behaviour)))
                        : static_cast<FUnknown*>(static_cast<IComponent*>(new Processor(e.behaviour)));
                const tresult result = instance->queryInterface(iid, obj);
                instance->release();
                return result;
            }
        }
        return kNoInterface;
    }
};

Factory factory;

} // namespace

extern "C" {
SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
    factory.addRef();
    return &factory;
}
SMTG_EXPORT_SYMBOL bool ModuleEntry(void*) {
    return true;
}
SMTG_EXPORT_SYMBOL bool ModuleExit() {
    return true;
}
}
