#include "KorvelPodcast/Shell/UnbuiltItems.hpp"

#include <algorithm>
#include <array>

namespace KorvelPodcast {

namespace {

// Every item of the menus is built; a later one that is not yet gets its row here.
constexpr std::array<UnbuiltItem, 0> rows{};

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
