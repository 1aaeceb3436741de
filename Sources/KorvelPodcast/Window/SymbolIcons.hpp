#pragma once

// The symbol images of the lifecycle views: the desktop theme's icon by its freedesktop name, else a
// small SVG drawn here, so the views look the same on a desktop without an icon theme.

#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace KorvelPodcast {

enum class Symbol { newDocument, folder, drive, document, checkmark, waveform, film, photo };

inline QIcon symbolIcon(Symbol symbol) {
    struct Entry {
        const char* theme;
        const char* path; // in a 16 × 16 box, drawn as a light stroke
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
    };
    const Entry& entry = entries[static_cast<int>(symbol)];
    QIcon themed = QIcon::fromTheme(QString::fromLatin1(entry.theme));
    if (!themed.isNull())
        return themed;
    QByteArray svg =
        QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32' viewBox='0 0 16 16'>"
                   "<path d='") +
        entry.path +
        "' fill='none' stroke='#d8d8d8' stroke-width='1.2' stroke-linecap='round' "
        "stroke-linejoin='round'/></svg>";
    QPixmap pixmap;
    // Without Qt's SVG image plug-in there is no picture: the label or row then shows its text alone.
    if (!pixmap.loadFromData(svg, "SVG"))
        return {};
    return QIcon(pixmap);
}

} // namespace KorvelPodcast
