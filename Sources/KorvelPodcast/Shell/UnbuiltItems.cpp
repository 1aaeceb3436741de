#include "KorvelPodcast/Shell/UnbuiltItems.hpp"

#include <algorithm>
#include <array>

namespace KorvelPodcast {

namespace {

constexpr std::string_view assistant = "Der Assistent ist in dieser Version noch nicht verfügbar.";

constexpr std::array rows{
    UnbuiltItem{"Assistent ein-/ausblenden", assistant},
};

} // namespace

std::span<const UnbuiltItem> unbuiltItems() {
    return rows;
}

std::optional<QString> unbuiltTooltip(const QString& title) {
    const QByteArray key = title.toUtf8();
    auto row = std::find_if(rows.begin(), rows.end(), [&](const UnbuiltItem& item) {
        return std::string_view(key.constData(), static_cast<std::size_t>(key.size())) == item.title;
    });
    if (row == rows.end())
        return std::nullopt;
    return QString::fromUtf8(row->tooltip.data(), static_cast<qsizetype>(row->tooltip.size()));
}

} // namespace KorvelPodcast
