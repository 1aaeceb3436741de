// Creates one effect's component and edit controller from a factory, initialises them with the process-wide
// plug-in context and connects them directly (there is no connection proxy here).
#pragma once

#include "VSTHost/Module.hpp"

#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <cstdio>

namespace VSTHost {

// The context that initialize() hands to plug-ins while it is set (main thread only).
class PluginContextFactory {
  public:
    static PluginContextFactory& instance();
    void setPluginContext(Steinberg::FUnknown* context) { current = context; }
    Steinberg::FUnknown* getPluginContext() const { return current; }

  private:
    Steinberg::FUnknown* current = nullptr;
};

class PlugProvider {
  public:
    PlugProvider(const PluginFactory& factory, ClassInfo info, bool plugIsGlobal = true);
    ~PlugProvider();
    PlugProvider(const PlugProvider&) = delete;
    PlugProvider& operator=(const PlugProvider&) = delete;

    bool initialize();
    Steinberg::IPtr<Steinberg::Vst::IComponent> getComponentPtr() const { return component; }
    Steinberg::IPtr<Steinberg::Vst::IEditController> getControllerPtr() const { return controller; }

    static void setErrorStream(std::FILE* stream);

  private:
    void terminate();

    const PluginFactory& factory;
    ClassInfo classInfo;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
    bool separateController = false;
    bool connected = false;
    bool componentInitialised = false;
    bool controllerInitialised = false;
};

} // namespace VSTHost
