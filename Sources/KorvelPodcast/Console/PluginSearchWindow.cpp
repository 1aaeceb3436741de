#include "KorvelPodcast/Console/PluginSearchWindow.hpp"

#include "KorvelPodcast/Store/StudioStore.hpp"

namespace KorvelPodcast {

namespace {
std::optional<PluginSearchWindow::Request>& open() {
    static std::optional<PluginSearchWindow::Request> request;
    return request;
}
} // namespace

void PluginSearchWindow::show(StudioStore* store, const PodcastCore::InsertChannel& channel,
                              std::int64_t slot) {
    close();
    open() = Request{store, channel, slot};
}

const std::optional<PluginSearchWindow::Request>& PluginSearchWindow::current() {
    return open();
}

void PluginSearchWindow::close() {
    open().reset();
}

} // namespace KorvelPodcast
