#pragma once

// The plug-in search window of an insert slot. The window itself comes with plug-in hosting; until then
// showing it only replaces the request of the one window that may be open.

#ifndef Q_MOC_RUN
#include "PodcastCore/Mixer/PluginInsert.hpp"
#endif

#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>

namespace KorvelPodcast {

class StudioStore;

class PluginSearchWindow {
  public:
    struct Request {
        QPointer<StudioStore> store;
        PodcastCore::InsertChannel channel;
        std::int64_t slot = 0;
    };
    // Closes the open window, if any, and opens one for this slot.
    static void show(StudioStore* store, const PodcastCore::InsertChannel& channel, std::int64_t slot);
    // The request of the open window; none before the first show.
    static const std::optional<Request>& current();
    static void close();
};

} // namespace KorvelPodcast
