// Loading a VST3 bundle on this platform (Name.vst3/Contents/<arch>-linux/Name.so) and reading its factory.
// Every interface taken from the library is released before the library is closed.
#pragma once

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace VSTHost {

// One class of a bundle's factory, as the factory describes it.
struct ClassInfo {
    std::array<unsigned char, 16> id{};
    std::string category;
    std::string name;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
    std::string subCategories; // "|"-separated, empty for a version-1 factory
    std::int32_t cardinality = 0;
    std::uint32_t classFlags = 0;

    const std::array<unsigned char, 16>& ID() const { return id; }
};

// The 32 upper-case hexadecimal digits of a class identifier, byte 0 first.
std::string classIDText(const std::array<unsigned char, 16>& id);

class PluginFactory {
  public:
    explicit PluginFactory(Steinberg::IPtr<Steinberg::IPluginFactory> factory);
    std::vector<ClassInfo> classInfos() const;
    bool setHostContext(Steinberg::FUnknown* context) const;
    std::string vendor() const;
    Steinberg::IPluginFactory* get() const { return factory.get(); }
    void release() { factory = nullptr; }

  private:
    Steinberg::IPtr<Steinberg::IPluginFactory> factory;
};

class Module {
  public:
    // Null with the reason in error when the bundle cannot be loaded.
    static std::shared_ptr<Module> create(const std::string& path, std::string& error);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    PluginFactory& getFactory() { return factory; }
    const std::string& libraryPath() const { return library; }

  private:
    Module(void* handle, std::string library, PluginFactory factory);
    void* handle;
    std::string library;
    PluginFactory factory;
};

// The library inside a bundle folder for this machine's architecture; empty when the path is no bundle.
std::string bundleLibraryPath(const std::string& bundlePath);

} // namespace VSTHost
