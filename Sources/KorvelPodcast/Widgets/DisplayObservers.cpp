#include "KorvelPodcast/Widgets/DisplayObservers.hpp"

#include <utility>

namespace KorvelPodcast {

int DisplayObservers::observe(std::function<void()> observer) {
    const int id = nextObserver_++;
    observers_[id] = std::move(observer);
    return id;
}

void DisplayObservers::unobserve(int id) {
    observers_.erase(id);
}

void DisplayObservers::notify() {
    // An observer may unregister itself or others while being told.
    const auto current = observers_;
    for (const auto& [id, observer] : current)
        if (observers_.count(id))
            observer();
}

} // namespace KorvelPodcast
