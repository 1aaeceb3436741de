/*
 * Finds the shared library inside a VST3 bundle on Linux, loads it and reads the list of classes
 * its factory offers. Module::create resolves the path with bundleLibraryPath, opens the library,
 * runs its entry function and wraps the factory; each failure undoes the steps before it and
 * leaves a German message. The resulting Module owns the library handle, and its destructor
 * reverses the sequence. Objects made by the factory run code from that library, so they have to
 * be released before the Module goes.
 */
#include "VSTHost/Module.hpp"

#include "VSTHost/Strings.hpp"

#include <cstdio>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/utsname.h>

using namespace Steinberg;

namespace VSTHost {

// Writes each byte as two upper-case hex digits, high half first, so the byte 74 becomes "4A" and
// 16 bytes give 32 characters. This is the form that ZBVSTCreate accepts as a class ID.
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

// Asks for each class in the richest form the factory knows: Unicode data first, then the extended
// form, then the basic one. The choice is made per class, so one failed call only drops that class
// to the next form.
std::vector<ClassInfo> PluginFactory::classInfos() const {
    std::vector<ClassInfo> result;
    if (!factory)
        return result;
    // These queries give null when the factory lacks the newer interface, and the loop then skips
    // that form.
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
            // The basic form has no vendor, version or subcategories, so those fields keep their
            // defaults.
            std::copy(std::begin(info1.cid), std::end(info1.cid), info.id.begin());
            info.category = fixedText(info1.category, sizeof(info1.category));
            info.name = fixedText(info1.name, sizeof(info1.name));
            info.cardinality = info1.cardinality;
        } else {
            // A class that can't be described is left out, so a position in the result may differ
            // from the factory's own index.
            continue;
        }
        result.push_back(std::move(info));
    }
    return result;
}

// Returns false when the factory has no IPluginFactory3 or declines the context.
bool PluginFactory::setHostContext(FUnknown* context) const {
    FUnknownPtr<IPluginFactory3> factory3(factory);
    return factory3 && factory3->setHostContext(context) == kResultOk;
}

// Builds the library path from the bundle folder's name and the machine type: "/p/Echo.vst3/" on
// x86_64 gives "/p/Echo.vst3/Contents/x86_64-linux/Echo.so". Returns an empty string if the path
// is no folder; whether the library exists is left to Module::create.
std::string bundleLibraryPath(const std::string& bundlePath) {
    std::string folder = bundlePath;
    // Trailing slashes would leave an empty name after the last slash. The size check keeps the
    // root path "/" intact.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    const auto slash = folder.rfind('/');
    std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    // A folder called just ".vst3" keeps its name, since removing the ending would leave nothing.
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0)
        name.resize(name.size() - 5);
    struct utsname machine {};
    ::uname(&machine);
    return folder + "/Contents/" + machine.machine + "-linux/" + name + ".so";
}

Module::Module(void* h, std::string lib, PluginFactory f)
    : handle(h), library(std::move(lib)), factory(std::move(f)) {}

// The order matters: the factory's release and ModuleExit are both code inside the library, so
// they have to run before it is closed, and the factory has to go before the library shuts itself
// down.
Module::~Module() {
    factory.release();
    if (auto exit = reinterpret_cast<bool (*)()>(::dlsym(handle, "ModuleExit")))
        exit();
    ::dlclose(handle);
}

namespace {

std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The dynamic loader's English reason ("<file>: <what>") as a German cause; the library or symbol it names
// stays.
std::string loaderCause(const std::string& reason) {
    // Returns the text before the marker, or an empty string if it doesn't occur: "libx.so.1:
    // cannot open shared object file: ..." gives "libx.so.1".
    const auto named = [&](const std::string& marker) {
        const auto at = reason.find(marker);
        return at == std::string::npos ? std::string() : reason.substr(0, at);
    };
    if (const std::string missing = named(": cannot open shared object file"); !missing.empty())
        return "Die benötigte Bibliothek \xE2\x80\x9E" + fileName(missing) +
               "\xE2\x80\x9C fehlt oder ist nicht lesbar";
    // 18 is the length of the marker, so what remains begins with the symbol's name.
    if (const auto at = reason.find("undefined symbol: "); at != std::string::npos)
        return "Ein benötigtes Symbol fehlt (\xE2\x80\x9E" + reason.substr(at + 18) + "\xE2\x80\x9C)";
    if (reason.find("wrong ELF class") != std::string::npos)
        return "Die Bibliothek ist für eine andere Prozessorarchitektur gebaut";
    if (reason.find("invalid ELF header") != std::string::npos || reason.find("file too short") != std::string::npos ||
        reason.find("only ET_DYN") != std::string::npos)
        return "Die Datei ist keine ladbare Bibliothek";
    // Covers every other reason, including an empty one.
    return "Der Systemlader hat sie abgelehnt";
}

} // namespace

// Returns the loaded module, or null with the reason in error; on success error isn't touched.
std::shared_ptr<Module> Module::create(const std::string& path, std::string& error) {
    const std::string library = bundleLibraryPath(path);
    struct stat st {};
    if (library.empty() || ::stat(library.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "Die Bibliothek des VST3-Bundles fehlt: \xE2\x80\x9E" + (library.empty() ? path : library) +
                "\xE2\x80\x9C";
        return nullptr;
    }
    // RTLD_LOCAL keeps the library's symbols to itself, so plug-ins that export the same names
    // don't get mixed up. With RTLD_LAZY, functions are resolved at their first call.
    void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        // Read straight after the failed dlopen, because a later loader call would replace the
        // message. It can be null, which is turned into an empty text below.
        const char* reason = ::dlerror();
        error = "Die VST3-Bibliothek \xE2\x80\x9E" + fileName(library) + "\xE2\x80\x9C lässt sich nicht laden: " +
                loaderCause(reason ? reason : "") + ".";
        return nullptr;
    }
    using Entry = bool (*)(void*);
    using GetFactory = IPluginFactory* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory>(::dlsym(handle, "GetPluginFactory"));
    if (!getFactory) {
        ::dlclose(handle);
        error = "Die VST3-Bibliothek bietet keine Plug-in-Fabrik (GetPluginFactory) an.";
        return nullptr;
    }
    if (!entry) {
        ::dlclose(handle);
        error = "Die VST3-Bibliothek bietet keinen Einstieg (ModuleEntry) an.";
        return nullptr;
    }
    // The entry function receives the library handle. If it reports failure, the library is closed
    // without ModuleExit, which belongs only to a successful entry.
    if (!entry(handle)) {
        ::dlclose(handle);
        error = "Der Einstieg (ModuleEntry) der VST3-Bibliothek ist fehlgeschlagen.";
        return nullptr;
    }
    IPluginFactory* raw = getFactory();
    if (!raw) {
        // The entry function has succeeded by now, so ModuleExit has to balance it before the
        // library is closed.
        if (auto exit = reinterpret_cast<bool (*)()>(::dlsym(handle, "ModuleExit")))
            exit();
        ::dlclose(handle);
        error = "Die VST3-Bibliothek hat keine Plug-in-Fabrik geliefert.";
        return nullptr;
    }
    // GetPluginFactory hands over one reference.
    IPtr<IPluginFactory> factory(raw, false);
    // From here on the Module owns the handle and the factory, and its destructor does the
    // unloading.
    return std::shared_ptr<Module>(new Module(handle, library, PluginFactory(std::move(factory))));
}

} // namespace VSTHost
