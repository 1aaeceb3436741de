/*
 * Each setter hands its field and the new value to the inherited publish, moving the preview and
 * the message instead of copying them.
 */
#include "KorvelPodcast/Displays/SessionXMLDisplay.hpp"

#include <utility>

namespace KorvelPodcast {

void SessionXMLDisplay::setIsPresented(bool on) {
    publish(isPresented_, on);
}

void SessionXMLDisplay::setPreview(std::optional<PodcastCore::SessionXMLPreview> value) {
    publish(preview_, std::move(value));
}

void SessionXMLDisplay::setError(std::optional<std::string> text) {
    publish(error_, std::move(text));
}

} // namespace KorvelPodcast
