/*
 * Each setter stores the new map before emitting changed(), so a listener reading it back sees the
 * new markers.
 */
#include "KorvelPodcast/Displays/MarkerDisplays.hpp"

namespace KorvelPodcast {

void SilenceMarkerDisplay::setRemovals(Removals removals) {
    if (removals == removals_)
        return;
    removals_ = std::move(removals);
    emit changed();
}

void FillerMarkerDisplay::setSpots(Spots spots) {
    if (spots == spots_)
        return;
    spots_ = std::move(spots);
    emit changed();
}

} // namespace KorvelPodcast
