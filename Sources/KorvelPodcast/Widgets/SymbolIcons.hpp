#pragma once

// The symbol images of the lifecycle views: the desktop theme's icon by its freedesktop name, else a
// small SVG drawn here, so the views look the same on a desktop without an icon theme.

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <optional>

namespace KorvelPodcast {

enum class Symbol {
    newDocument,
    folder,
    drive,
    document,
    checkmark,
    waveform,
    film,
    photo,
    // the assistant's
    xmark,
    circle,
    circleDashed,
    checkmarkCircle,
    checkmarkCircleFill,
    xmarkCircleFill,
    mic,
    micFill,
    ear,
    textBubble,
};

// A tint replaces the light stroke's colour.
inline QIcon symbolIcon(Symbol symbol, std::optional<QColor> tint = std::nullopt) {
    struct Entry {
        const char* theme;
        const char* path;       // in a 16 × 16 box, drawn as a light stroke
        const char* fill = "";  // a shape filled in the stroke's colour below it
        bool darkMarks = false; // the stroke then in the window's dark colour, over the fill
    };
    static const Entry entries[] = {
        {"document-new", "M4 1.5h5l3 3v10H4z M9 1.5v3h3 M8 8v4 M6 10h4"},
        {"folder", "M1.5 4.5h5l1.5 1.5h6.5v7.5h-13z"},
        {"drive-harddisk", "M1.5 9.5h13v4h-13z M3 9.5l2-6h6l2 6 M11.5 11.5h1"},
        {"text-x-generic", "M4 1.5h5l3 3v10H4z M6 7.5h4 M6 9.5h4 M6 11.5h3"},
        {"object-select", "M3 8.5l3 3 7-7"},
        {"audio-x-generic", "M1.5 8h2 M4.5 5v6 M7 2.5v11 M9.5 5v6 M12 6.5v3 M14.5 8h-1"},
        {"video-x-generic", "M1.5 3.5h13v9h-13z M4 3.5v9 M12 3.5v9"},
        {"image-x-generic", "M1.5 2.5h13v11h-13z M1.5 11l4-4 3 3 2-2 4 4 M11 5.5h.1"},
        {"window-close", "M4 4l8 8 M12 4l-8 8"},
        {"", "M8 2a6 6 0 1 0 0.01 0z"},
        {"",
         "M8 2v1.5 M12.2 3.8l-1 1 M14 8h-1.5 M12.2 12.2l-1-1 M8 14v-1.5 M3.8 12.2l1-1 M2 8h1.5 M3.8 3.8l1 1"},
        {"", "M8 2a6 6 0 1 0 0.01 0z M5 8.2l2 2 4-4"},
        {"", "M5 8.2l2 2 4-4", "M8 1.5a6.5 6.5 0 1 0 0.01 0z", true},
        {"", "M5.5 5.5l5 5 M10.5 5.5l-5 5", "M8 1.5a6.5 6.5 0 1 0 0.01 0z", true},
        {"audio-input-microphone",
         "M6 2.5a2 2 0 0 1 4 0v5a2 2 0 0 1-4 0z M3.5 7.5a4.5 4.5 0 0 0 9 0 M8 12v2.5"},
        {"", "M3.5 7.5a4.5 4.5 0 0 0 9 0 M8 12v2.5", "M6 2.5a2 2 0 0 1 4 0v5a2 2 0 0 1-4 0z"},
        {"", "M4.5 6a3.5 3.5 0 0 1 7 0c0 2.5-2.5 3-2.5 5.5a2 2 0 0 1-4 0 M6.5 6a1.5 1.5 0 0 1 3 0"},
        {"", "M2 3h12v7.5H7l-3 2.5v-2.5H2z M4.5 5.5h7 M4.5 8h5"},
    };
    const Entry& entry = entries[static_cast<int>(symbol)];
    // A tinted symbol is always drawn here: a theme's icon cannot be tinted.
    if (!tint && *entry.theme != 0) {
        QIcon themed = QIcon::fromTheme(QString::fromLatin1(entry.theme));
        if (!themed.isNull())
            return themed;
    }
    const QByteArray colour = tint ? tint->name(QColor::HexRgb).toLatin1() : QByteArray("#d8d8d8");
    QByteArray svg("<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32' viewBox='0 0 16 16'>");
    if (*entry.fill != 0)
        svg += QByteArray("<path fill='") + colour + "' d='" + entry.fill + "'/>";
    svg += QByteArray("<path d='") + entry.path + "' fill='none' stroke='" +
           (entry.darkMarks ? QByteArray("#1e1e1e") : colour) +
           "' stroke-width='1.2' stroke-linecap='round' stroke-linejoin='round'/></svg>";
    QPixmap pixmap;
    // Without Qt's SVG image plug-in there is no picture: the label or row then shows its text alone.
    if (!pixmap.loadFromData(svg, "SVG"))
        return {};
    return QIcon(pixmap);
}

} // namespace KorvelPodcast
