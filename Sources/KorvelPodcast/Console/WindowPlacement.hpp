#pragma once

// Where a window of the studio opens: over the window it was opened from, below that one's menu bar and
// inside the screen. Without a window manager a new window lands at the screen's corner, over the menu bar.
// Main thread only.

class QWidget;

namespace KorvelPodcast {

// Moves `window` (not yet shown) centred over the content of `over` below its menu bar, at most 80 points
// down, inside the screen's available area; with no `over`, onto the primary screen's.
void placeBelowMenuBar(QWidget* window, QWidget* over);

} // namespace KorvelPodcast
