/*
 * Builds the component and edit controller of one effect and takes them down again in reverse.
 * Flags record which steps succeeded, so terminate undoes just those, even after an initialize
 * that stopped halfway. The plug-in context must be set in the process-wide PluginContextFactory
 * before initialize runs, since it is fetched there once and given to both objects.
 */
#include "VSTHost/PlugProvider.hpp"

#include "pluginterfaces/vst/ivstmessage.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace VSTHost {

namespace {
// Shared by all providers; a null stream silences the reports.
std::FILE* errorStream = stderr;

void report(const char* text, const ClassInfo& info) {
    if (errorStream)
        std::fprintf(errorStream, "VST3 %s: %s\n", info.name.c_str(), text);
}
} // namespace

PluginContextFactory& PluginContextFactory::instance() {
    static PluginContextFactory factory;
    return factory;
}

void PlugProvider::setErrorStream(std::FILE* stream) {
    errorStream = stream;
}

// The factory is kept by reference and must outlive the provider. The unnamed flag has no effect.
PlugProvider::PlugProvider(const PluginFactory& f, ClassInfo info, bool)
    : factory(f), classInfo(std::move(info)) {}

PlugProvider::~PlugProvider() {
    terminate();
}

// False may leave a component or controller behind; the destructor cleans up. An effect without a
// controller is a success, so callers must expect a null controller pointer.
bool PlugProvider::initialize() {
    IPluginFactory* raw = factory.get();
    if (!raw)
        return false;
    FUnknown* context = PluginContextFactory::instance().getPluginContext();
    TUID cid;
    std::copy(classInfo.id.begin(), classInfo.id.end(), cid);

    void* object = nullptr;
    if (raw->createInstance(cid, IComponent::iid, &object) != kResultOk || !object) {
        report("component could not be created", classInfo);
        return false;
    }
    // createInstance hands over one reference, which owned adopts without adding another.
    component = owned(static_cast<IComponent*>(object));
    if (component->initialize(context) != kResultOk) {
        report("component initialize failed", classInfo);
        return false;
    }
    // Set after success only, so that terminate is not called on a component whose initialize
    // failed.
    componentInitialised = true;

    // A single-component effect is its own controller.
    FUnknownPtr<IEditController> own(component);
    if (own) {
        // separateController stays false here, so the shared object is neither initialised nor
        // terminated a second time.
        controller = own;
        return true;
    }
    TUID controllerID;
    if (component->getControllerClassId(controllerID) != kResultOk)
        return true; // no controller: no parameters, no editor
    // Cleared so that the component's old pointer cannot pass the null test below.
    object = nullptr;
    if (raw->createInstance(controllerID, IEditController::iid, &object) != kResultOk || !object) {
        report("edit controller could not be created", classInfo);
        return false;
    }
    controller = owned(static_cast<IEditController*>(object));
    separateController = true;
    if (controller->initialize(context) != kResultOk) {
        report("edit controller initialize failed", classInfo);
        return false;
    }
    controllerInitialised = true;

    FUnknownPtr<IConnectionPoint> componentPoint(component);
    FUnknownPtr<IConnectionPoint> controllerPoint(controller);
    // Connection points are optional; if either side lacks one, the pair stays unconnected and
    // initialize still succeeds.
    if (componentPoint && controllerPoint) {
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
        connected = true;
    }
    return true;
}

// Disconnects first, while both objects are still initialised, then ends the controller before the
// component. The cleared pointers and flags make a repeated call harmless.
void PlugProvider::terminate() {
    if (connected) {
        FUnknownPtr<IConnectionPoint> componentPoint(component);
        FUnknownPtr<IConnectionPoint> controllerPoint(controller);
        if (componentPoint && controllerPoint) {
            componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
        connected = false;
    }
    if (separateController && controller && controllerInitialised)
        controller->terminate();
    controller = nullptr;
    if (component && componentInitialised)
        component->terminate();
    component = nullptr;
    componentInitialised = controllerInitialised = false;
}

} // namespace VSTHost
