#pragma once

// Menu items whose feature this version does not have yet: they stay disabled and say why in their tooltip.

#include <QString>

#include <optional>
#include <span>
#include <string_view>

namespace KorvelPodcast {

struct UnbuiltItem {
    std::string_view title; // as the menu shows it, UTF-8
    std::string_view tooltip;
};

std::span<const UnbuiltItem> unbuiltItems();
std::optional<QString> unbuiltTooltip(const QString& title);

} // namespace KorvelPodcast
