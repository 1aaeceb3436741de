/*
 * Supplies the studio's fixed colours, the dark palette built from them, and the images that ship
 * with the program. An image is found by `bundledImagePath` and decoded by `readBundledImage`;
 * `bundledImage` joins the two, and `logo` keeps its result for the rest of the run. A missing or
 * unreadable image comes back as an empty optional, so callers must check before they draw.
 */
#include "KorvelPodcast/Widgets/StudioColors.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>

namespace KorvelPodcast {

namespace StudioColors {
QColor background() {
    return QColor::fromRgbF(0.065f, 0.065f, 0.065f);
}
QColor panel() {
    return background();
}
// QPainter does the blending on a single pixel, so the result is the opaque colour that painting
// `above` over `below` gives. For border() over background() each channel comes to about 0.065 *
// 0.88 + 0.12 = 0.18.
QColor over(const QColor& below, const QColor& above) {
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(below);
    QPainter p(&pixel);
    p.fillRect(QRect(0, 0, 1, 1), above);
    p.end();
    return pixel.pixelColor(0, 0);
}
QColor border() {
    return QColor::fromRgbF(1, 1, 1, 0.12f);
}
QColor accent() {
    return QColor::fromRgbF(0.92f, 0.92f, 0.92f);
}
QColor text() {
    return QColor::fromRgbF(0.94f, 0.94f, 0.94f);
}
QColor recording() {
    return QColor::fromRgbF(0.91f, 0.12f, 0.15f);
}

QPalette darkPalette() {
    QPalette p;
    QColor base = background();
    QColor button = QColor::fromRgbF(0.16f, 0.16f, 0.16f);
    p.setColor(QPalette::Window, base);
    p.setColor(QPalette::WindowText, text());
    p.setColor(QPalette::Base, QColor::fromRgbF(0.11f, 0.11f, 0.11f));
    p.setColor(QPalette::AlternateBase, button);
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text());
    p.setColor(QPalette::PlaceholderText, QColor::fromRgbF(0.55f, 0.55f, 0.55f));
    p.setColor(QPalette::Text, text());
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text());
    p.setColor(QPalette::BrightText, recording());
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Link, accent());
    QColor disabled = QColor::fromRgbF(0.45f, 0.45f, 0.45f);
    // setColor without a group writes every group, so the disabled colours have to come after the
    // general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return p;
}
} // namespace StudioColors

std::optional<QString> bundledImagePath(const std::string& fileName) {
    QString name = QString::fromStdString(fileName);
    QStringList places;
    // applicationDirPath needs an application object. Without one, only the directory compiled in,
    // if there is one, is searched.
    if (QCoreApplication::instance() != nullptr)
        places << QCoreApplication::applicationDirPath() + QStringLiteral("/../share/brisolette/") + name;
#ifdef BRISOLETTE_RESOURCE_DIR
    places << QStringLiteral(BRISOLETTE_RESOURCE_DIR "/") + name;
#endif
    // The first place that has the file wins, so the copy beside the installed program goes before
    // the compiled-in directory.
    for (const QString& path : places)
        if (QFileInfo(path).isFile())
            return path;
    return std::nullopt;
}

// The suffix alone picks the decoder, in lower case: "a.PNG" is read as png, and a file whose
// content is of another format gives none.
std::optional<QImage> readBundledImage(const QString& path) {
    // Read as the format its name says: guessing from the content loads every image-format plug-in
    // (a PNG is tried by all of them first), and their loading holds the loader's lock that a new
    // thread of the start-up also needs.
    QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt; // present but unreadable: no image rather than a later copy
    return image;
}

std::optional<QImage> bundledImage(const std::string& fileName) {
    const auto path = bundledImagePath(fileName);
    return path ? readBundledImage(*path) : std::nullopt;
}

namespace StudioBrand {
const std::optional<QImage>& logo() {
    // Loaded on the first call and never again, and an empty result is kept too. A first call
    // before the application object exists therefore settles the search without the installed
    // directory.
    static const std::optional<QImage> image = bundledImage("ZB_LogoWH.png");
    return image;
}
} // namespace StudioBrand

} // namespace KorvelPodcast
