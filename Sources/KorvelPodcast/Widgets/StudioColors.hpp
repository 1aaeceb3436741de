#pragma once

// The studio window's palette, the brand image and the fixed dark application palette. Created on first
// use, kept for the process. Main thread only, except where a function says otherwise.
//
// over is a translucent fill blended as the raster engine does. bundledImage reads a picture beside the program in
// ../share/brisolette or in the source tree's Resources/ by the reader its name says, so a start maps no other image
// plug-in; StudioColors.cpp sees the checkout's path, so it compiles alone.

#include <QColor>
#include <QImage>
#include <QPalette>

#include <optional>
#include <string>

namespace KorvelPodcast {

namespace StudioColors {
QColor background();
QColor panel();
QColor border();
// `above` laid over the opaque `below` as the raster engine blends it: the same pixels as a translucent
// fill over `below`, without the engine's thread pool for tall fills.
QColor over(const QColor& below, const QColor& above);
QColor accent();
QColor text();
QColor recording();
// Fusion's dark palette with the studio colours; the application uses it whatever the desktop says.
QPalette darkPalette();
} // namespace StudioColors

// A bundled image: beside the program in ../share/brisolette, else in the source tree's Resources folder.
// None when neither exists or the file is not an image.
std::optional<QImage> bundledImage(const std::string& fileName);
// Where that image's file lies (the first of the two places that holds one); none when neither does.
std::optional<QString> bundledImagePath(const std::string& fileName);
// The image read from such a path; none when it is not an image. Any thread.
std::optional<QImage> readBundledImage(const QString& path);

namespace StudioBrand {
// Any thread once the main thread has asked for a bundled image's place (the loading view does).
const std::optional<QImage>& logo();
}

} // namespace KorvelPodcast
