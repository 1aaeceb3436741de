#include "KorvelPodcast/Displays/SessionXMLDisplay.hpp"

#include <utility>

namespace KorvelPodcast {

void SessionXMLDisplay::setIsPresented(bool on) {
    isPresented_ = on;
    notify();
}

void SessionXMLDisplay::setPreview(std::optional<PodcastCore::SessionXMLPreview> value) {
    preview_ = std::move(value);
    notify();
}

void SessionXMLDisplay::setError(std::optional<std::string> text) {
    error_ = std::move(text);
    notify();
}

} // namespace KorvelPodcast
