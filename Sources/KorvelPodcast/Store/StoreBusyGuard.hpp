#pragma once

// Holds the store busy for a long run: set on construction, cleared when the guard goes, on every path
// (an exception between the two would otherwise lock editing for good). `ending` runs first, so a feature
// clears its own busy flags before the store's. Main thread only.
//
// It is the one RAII holder of isBusy for runs.

#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QPointer>

#include <functional>
#include <utility>

namespace KorvelPodcast {

class StoreBusyGuard {
  public:
    explicit StoreBusyGuard(StudioStore& store, std::function<void()> ending = {})
        : store_(&store), ending_(std::move(ending)) {
        store.setIsBusy(true);
    }
    ~StoreBusyGuard() { release(); }
    StoreBusyGuard(const StoreBusyGuard&) = delete;
    StoreBusyGuard& operator=(const StoreBusyGuard&) = delete;
    // Frees the store before the end; the destructor then does nothing.
    void release() {
        if (!held_)
            return;
        held_ = false;
        if (store_.isNull())
            return;
        if (ending_)
            ending_();
        store_->setIsBusy(false);
    }

  private:
    QPointer<StudioStore> store_;
    std::function<void()> ending_;
    bool held_ = true;
};

} // namespace KorvelPodcast
