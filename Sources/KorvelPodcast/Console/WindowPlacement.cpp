/*
 * Computes a window's position from the area it opens over and moves it there, keeping it on the
 * screen where it fits.
 */
#include "KorvelPodcast/Console/WindowPlacement.hpp"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace KorvelPodcast {

void placeBelowMenuBar(QWidget* window, QWidget* over) {
    QScreen* screen = over != nullptr ? over->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    QRect area = available;
    if (over != nullptr) {
        area = QRect(over->mapToGlobal(QPoint(0, 0)), over->size());
        if (auto* bar = over->findChild<QMenuBar*>(); bar != nullptr && bar->isVisible())
            area.setTop(bar->mapToGlobal(QPoint(0, bar->height())).y());
    }
    const int width = window->width(), height = window->height();
    const int left = area.center().x() - width / 2;
    const int top = area.top() + std::clamp((area.height() - height) / 2, 0, 80);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // doesn't allow, when the window is wider than the screen. With no `over` and 1280 by 800
    // available, a 480 by 600 window lands at (399, 80).
    const int x = std::clamp(left, available.left(), std::max(available.left(), available.right() - width));
    const int y = std::clamp(top, available.top(), std::max(available.top(), available.bottom() - height));
    // A window taller than the room below the bar still starts below it.
    window->move(x, std::max(y, area.top()));
}

} // namespace KorvelPodcast
