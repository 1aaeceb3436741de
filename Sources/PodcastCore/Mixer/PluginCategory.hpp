#pragma once

// The nine categories of the insert menu and the plug-in search window, and the rule that sorts a plug-in
// into them from its display name and its catalogue tags. A plug-in may fall into several categories.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/JSONCoding.hpp"

namespace PodcastCore {

enum class PluginCategory { eq, dynamics, reverb, delay, modulation, distortion, restoration, meter, other };

inline constexpr std::array<PluginCategory, 9> allPluginCategories{
    PluginCategory::eq,          PluginCategory::dynamics,   PluginCategory::reverb,
    PluginCategory::delay,       PluginCategory::modulation, PluginCategory::distortion,
    PluginCategory::restoration, PluginCategory::meter,      PluginCategory::other};

// The menu title ("EQ / Filter", ...).
std::string_view title(PluginCategory category);

namespace PluginCategories {

// Never empty; categories in menu order without repetition. Tags match as whole pieces (split at
// "|", ",", ";" and "/"), the name by substrings, with a special word rule for "eq".
std::vector<PluginCategory> classify(std::string_view name, const std::vector<std::string>& tags);

} // namespace PluginCategories

} // namespace PodcastCore

template <> struct Base::JSON::EnumNames<PodcastCore::PluginCategory> {
    static constexpr std::pair<PodcastCore::PluginCategory, std::string_view> table[] = {
        {PodcastCore::PluginCategory::eq, "eq"},
        {PodcastCore::PluginCategory::dynamics, "dynamics"},
        {PodcastCore::PluginCategory::reverb, "reverb"},
        {PodcastCore::PluginCategory::delay, "delay"},
        {PodcastCore::PluginCategory::modulation, "modulation"},
        {PodcastCore::PluginCategory::distortion, "distortion"},
        {PodcastCore::PluginCategory::restoration, "restoration"},
        {PodcastCore::PluginCategory::meter, "meter"},
        {PodcastCore::PluginCategory::other, "other"},
    };
};
