#pragma once

// The keys of a JSON object as the coding tests compare them: in the object's order, or as a set.

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace TestSupport {

inline std::vector<std::string> keysOf(const nlohmann::json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

inline std::set<std::string> keySet(const nlohmann::json& object) {
    auto keys = keysOf(object);
    return {keys.begin(), keys.end()};
}

} // namespace TestSupport
