/*
 * Keeps one editor window per plugin id in a process-wide map. show reuses a live window or asks
 * the installed factory for one; without a factory nothing opens. The map holds guarded pointers,
 * so a window deleted elsewhere turns null and its entry is dropped on a later lookup or count.
 */
#include "KorvelPodcast/Displays/PluginEditors.hpp"

#include "KorvelPodcast/Engine/NativePlugin.hpp"

#include <vector>

namespace KorvelPodcast {

namespace {
PluginEditors::WindowFactory& factory() {
    // Created at first use, so it can be set during static initialisation elsewhere.
    static PluginEditors::WindowFactory f;
    return f;
}
std::function<void()>& searchCloser() {
    static std::function<void()> f;
    return f;
}
} // namespace

std::map<Base::UUID, QPointer<QWidget>>& PluginEditors::windows() {
    static std::map<Base::UUID, QPointer<QWidget>> open;
    return open;
}

void PluginEditors::show(const std::shared_ptr<NativePlugin>& plugin) {
    if (!plugin)
        return;
    const Base::UUID id = plugin->descriptor().id;
    QWidget* w = window(id);
    if (!w) {
        if (!factory())
            return;
        w = factory()(plugin);
        if (!w)
            return;
        windows()[id] = w;
    }
    w->show();
    w->raise();
    w->activateWindow();
}

void PluginEditors::close(const Base::UUID& id) {
    if (QWidget* w = window(id))
        w->close();
    windows().erase(id);
}

void PluginEditors::closeAll() {
    // Works on a copy, because closing a window may lead to forget, which would erase from the map
    // during the loop.
    std::vector<QPointer<QWidget>> open;
    for (const auto& [id, w] : windows())
        open.push_back(w);
    for (const auto& w : open)
        if (w)
            w->close();
    windows().clear();
}

QWidget* PluginEditors::window(const Base::UUID& id) {
    auto it = windows().find(id);
    if (it == windows().end())
        return nullptr;
    if (!it->second) {
        windows().erase(it);
        return nullptr;
    }
    return it->second.data();
}

std::size_t PluginEditors::count() {
    std::erase_if(windows(), [](const auto& entry) { return entry.second.isNull(); });
    return windows().size();
}

// The window is compared too, so a late call for an old window does not drop a newer one under the
// same id.
void PluginEditors::forget(const Base::UUID& id, const QWidget* w) {
    auto it = windows().find(id);
    if (it != windows().end() && (it->second.isNull() || it->second.data() == w))
        windows().erase(it);
}

void PluginEditors::setWindowFactory(WindowFactory f) {
    factory() = std::move(f);
}

void PluginEditors::setSearchCloser(std::function<void()> closer) {
    searchCloser() = std::move(closer);
}

// Does nothing until a closer has been set.
void PluginEditors::closeSearch() {
    if (searchCloser())
        searchCloser()();
}

} // namespace KorvelPodcast
