/*
 * Loads a bundle and prints its audio effect classes as one JSON result line on stdout; a load
 * error goes to stderr with exit status 1.
 */
#include "Ferrowick/Ferrowick.hpp"
#include "Ferrowick/ResultLine.hpp"

#include "VSTHost/Module.hpp"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <cstdio>

namespace Ferrowick {

int scan(const std::string& bundlePath) {
    std::string error;
    auto module = VSTHost::Module::create(bundlePath, error);
    if (!module) {
        std::fprintf(stderr, "Ferrowick: %s\n", error.c_str());
        return 1;
    }
    auto& factory = module->getFactory();
    const std::string factoryVendor = factory.vendor();
    nlohmann::json classes = nlohmann::json::array();
    // A bundle without a matching class still prints its line, with an empty array, and returns 0.
    for (const auto& info : factory.classInfos()) {
        if (info.category != kVstAudioEffectClass)
            continue;
        // A class without a vendor of its own gets the factory's.
        classes.push_back(scannedClass(VSTHost::classIDText(info.ID()), info.name,
                                       info.vendor.empty() ? factoryVendor : info.vendor,
                                       info.subCategories));
    }
    const std::string line = resultLine(classes);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace Ferrowick
