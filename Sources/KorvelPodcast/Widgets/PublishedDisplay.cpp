/*
 * Emits changed() at once when no Hold is open, and otherwise once as the outermost Hold ends.
 */
#include "KorvelPodcast/Widgets/PublishedDisplay.hpp"

namespace KorvelPodcast {

void PublishedDisplay::announce() {
    if (held_ > 0)
        pending_ = true;
    else
        emit changed();
}

PublishedDisplay::Hold::~Hold() noexcept(false) {
    if (--display.held_ == 0 && std::exchange(display.pending_, false))
        emit display.changed();
}

} // namespace KorvelPodcast
