#include "Ferrowick/Ferrowick.hpp"

#include "VSTHost/Module.hpp"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <nlohmann/json.hpp>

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
    for (const auto& info : factory.classInfos()) {
        if (info.category != kVstAudioEffectClass)
            continue;
        nlohmann::json entry = {{"classID", VSTHost::classIDText(info.ID())},
                                {"name", info.name},
                                {"vendor", info.vendor.empty() ? factoryVendor : info.vendor}};
        if (!info.subCategories.empty())
            entry["subcategories"] = info.subCategories;
        classes.push_back(std::move(entry));
    }
    const std::string line =
        "ZBVST_SCAN_RESULT=" + classes.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace Ferrowick
