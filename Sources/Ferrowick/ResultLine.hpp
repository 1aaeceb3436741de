// The line the studio reads a scan from: the bundle's effect classes as one line of JSON after the result
// prefix. Header-only so that the fuzz target of the studio's reader writes exactly what the scanner writes.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Ferrowick {

inline nlohmann::json scannedClass(const std::string& classID, const std::string& name,
                                   const std::string& vendor, const std::string& subcategories) {
    nlohmann::json entry = {{"classID", classID}, {"name", name}, {"vendor", vendor}};
    if (!subcategories.empty())
        entry["subcategories"] = subcategories;
    return entry;
}

// Broken UTF-8 in the bundle's texts becomes U+FFFD.
inline std::string resultLine(const nlohmann::json& classes) {
    return "ZBVST_SCAN_RESULT=" + classes.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n";
}

} // namespace Ferrowick
