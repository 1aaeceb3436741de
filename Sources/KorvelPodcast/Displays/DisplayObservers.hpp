#pragma once

// The observers of a display that is not a QObject: each hears every notify(); observe() returns the
// number that unregisters it.

#include <functional>
#include <map>

namespace KorvelPodcast {

class DisplayObservers {
  public:
    int observe(std::function<void()> observer);
    void unobserve(int id);
    void notify();

  private:
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 1;
};

} // namespace KorvelPodcast
