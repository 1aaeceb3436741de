#pragma once

// The application's style: Fusion with the focus mark on flat buttons too (WindowParts::FocusMarkStyle),
// except that the tool bar and menu bar extension arrows are read from their files only when one is drawn.
// Reading any image file in Qt 6.4 loads every image format plug-in (WebP, TIFF, MNG, … with their
// libraries), and the menu bar asks for its arrow when it is made, long before the first window shows; the
// arrow itself shows only when the menus do not fit. Main thread only.

#include "KorvelPodcast/Widgets/FocusedButtons.hpp"

namespace KorvelPodcast {

class StudioStyle final : public WindowParts::FocusMarkStyle {
    Q_OBJECT

  public:
    StudioStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace KorvelPodcast
