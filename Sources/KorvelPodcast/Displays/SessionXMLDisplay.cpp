#include "KorvelPodcast/Displays/SessionXMLDisplay.hpp"

#include <vector>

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

int SessionXMLDisplay::observe(std::function<void()> observer) {
    const int id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void SessionXMLDisplay::unobserve(int id) {
    observers_.erase(id);
}

void SessionXMLDisplay::notify() {
    // An observer may unregister itself or another one while it runs.
    std::vector<int> ids;
    for (const auto& [id, observer] : observers_)
        ids.push_back(id);
    for (int id : ids) {
        auto found = observers_.find(id);
        if (found != observers_.end()) {
            auto observer = found->second;
            observer();
        }
    }
}

} // namespace KorvelPodcast
