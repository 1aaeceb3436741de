#include "VSTHost/Module.hpp"

#include "VSTHost/Strings.hpp"

#include <cstdio>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/utsname.h>

using namespace Steinberg;

namespace VSTHost {

std::string classIDText(const std::array<unsigned char, 16>& id) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(32);
    for (unsigned char b : id) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

PluginFactory::PluginFactory(IPtr<IPluginFactory> f) : factory(std::move(f)) {}

std::string PluginFactory::vendor() const {
    PFactoryInfo info;
    if (factory && factory->getFactoryInfo(&info) == kResultOk)
        return fixedText(info.vendor, sizeof(info.vendor));
    return {};
}

std::vector<ClassInfo> PluginFactory::classInfos() const {
    std::vector<ClassInfo> result;
    if (!factory)
        return result;
    FUnknownPtr<IPluginFactory2> factory2(factory);
    FUnknownPtr<IPluginFactory3> factory3(factory);
    const int32 count = factory->countClasses();
    for (int32 i = 0; i < count; ++i) {
        ClassInfo info;
        PClassInfoW infoW;
        PClassInfo2 info2;
        PClassInfo info1;
        if (factory3 && factory3->getClassInfoUnicode(i, &infoW) == kResultOk) {
            std::copy(std::begin(infoW.cid), std::end(infoW.cid), info.id.begin());
            info.category = fixedText(infoW.category, sizeof(infoW.category));
            info.name = utf8(infoW.name, PClassInfo::kNameSize);
            info.vendor = utf8(infoW.vendor, PClassInfo2::kVendorSize);
            info.version = utf8(infoW.version, PClassInfo2::kVersionSize);
            info.sdkVersion = utf8(infoW.sdkVersion, PClassInfo2::kVersionSize);
            info.subCategories = fixedText(infoW.subCategories, sizeof(infoW.subCategories));
            info.cardinality = infoW.cardinality;
            info.classFlags = infoW.classFlags;
        } else if (factory2 && factory2->getClassInfo2(i, &info2) == kResultOk) {
            std::copy(std::begin(info2.cid), std::end(info2.cid), info.id.begin());
            info.category = fixedText(info2.category, sizeof(info2.category));
            info.name = fixedText(info2.name, sizeof(info2.name));
            info.vendor = fixedText(info2.vendor, sizeof(info2.vendor));
            info.version = fixedText(info2.version, sizeof(info2.version));
            info.sdkVersion = fixedText(info2.sdkVersion, sizeof(info2.sdkVersion));
            info.subCategories = fixedText(info2.subCategories, sizeof(info2.subCategories));
            info.cardinality = info2.cardinality;
            info.classFlags = info2.classFlags;
        } else if (factory->getClassInfo(i, &info1) == kResultOk) {
            std::copy(std::begin(info1.cid), std::end(info1.cid), info.id.begin());
            info.category = fixedText(info1.category, sizeof(info1.category));
            info.name = fixedText(info1.name, sizeof(info1.name));
            info.cardinality = info1.cardinality;
        } else {
            continue;
        }
        result.push_back(std::move(info));
    }
    return result;
}

bool PluginFactory::setHostContext(FUnknown* context) const {
    FUnknownPtr<IPluginFactory3> factory3(factory);
    return factory3 && factory3->setHostContext(context) == kResultOk;
}

std::string bundleLibraryPath(const std::string& bundlePath) {
    std::string folder = bundlePath;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    const auto slash = folder.rfind('/');
    std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0)
        name.resize(name.size() - 5);
    struct utsname machine {};
    ::uname(&machine);
    return folder + "/Contents/" + machine.machine + "-linux/" + name + ".so";
}

Module::Module(void* h, std::string lib, PluginFactory f)
    : handle(h), library(std::move(lib)), factory(std::move(f)) {}

Module::~Module() {
    factory.release();
    if (auto exit = reinterpret_cast<bool (*)()>(::dlsym(handle, "ModuleExit")))
        exit();
    ::dlclose(handle);
}

std::shared_ptr<Module> Module::create(const std::string& path, std::string& error) {
    const std::string library = bundleLibraryPath(path);
    struct stat st {};
    if (library.empty() || ::stat(library.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "Could not find the VST3 bundle's library: " + (library.empty() ? path : library);
        return nullptr;
    }
    void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        error = std::string("Could not load the VST3 library: ") + (reason ? reason : library);
        return nullptr;
    }
    using Entry = bool (*)(void*);
    using GetFactory = IPluginFactory* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory>(::dlsym(handle, "GetPluginFactory"));
    if (!getFactory) {
        ::dlclose(handle);
        error = "The VST3 library does not export GetPluginFactory.";
        return nullptr;
    }
    if (!entry) {
        ::dlclose(handle);
        error = "The VST3 library does not export ModuleEntry.";
        return nullptr;
    }
    if (!entry(handle)) {
        ::dlclose(handle);
        error = "ModuleEntry of the VST3 library failed.";
        return nullptr;
    }
    IPluginFactory* raw = getFactory();
    if (!raw) {
        if (auto exit = reinterpret_cast<bool (*)()>(::dlsym(handle, "ModuleExit")))
            exit();
        ::dlclose(handle);
        error = "The VST3 library returned no plug-in factory.";
        return nullptr;
    }
    // GetPluginFactory hands over one reference.
    IPtr<IPluginFactory> factory(raw, false);
    return std::shared_ptr<Module>(new Module(handle, library, PluginFactory(std::move(factory))));
}

} // namespace VSTHost
