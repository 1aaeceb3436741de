// The scanner's report on one bundle as the studio reads it: the last "ZBVST_SCAN_RESULT=" line of its
// output, a JSON array of the bundle's effect classes.
#pragma once

#include "Base/JSONCoding.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PodcastCore::PluginScanResult {

inline constexpr std::string_view prefix = "ZBVST_SCAN_RESULT=";

struct ScannedClass {
    std::string classID;
    std::string name;
    std::string vendor;
    std::optional<std::string> subcategories;

    bool operator==(const ScannedClass&) const = default;

    static ScannedClass fromJSON(const Base::JSON::Value& in);
    void toJSON(Base::JSON::Value& out) const;
};

// The classes of the output's last result line; lines end at LF, VT, FF, CR, NEL, LS or PS. Throws
// PodcastError "Plug-in-Scan liefert keine gültigen Daten." when there is none or it is not UTF-8, and the
// JSON decoder's error when it does not decode.
std::vector<ScannedClass> read(std::string_view output);

// The subcategories split at '|', empty parts kept: "" is one empty tag.
std::vector<std::string> tags(const std::string& subcategories);

} // namespace PodcastCore::PluginScanResult
