#pragma once

// The process-wide registry of open plug-in editor windows, at most one per insert id, and the slot of the
// one plug-in search window. The windows themselves live in the console; it installs their factory and
// the search window's closer, so the store's insert commands reach them from below. Main thread only.

#include "Base/UUID.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

namespace KorvelPodcast {

class NativePlugin;

class PluginEditors {
  public:
    using WindowFactory = std::function<QWidget*(std::shared_ptr<NativePlugin>)>;

    // Shows the insert's window, building it first when there is none, and makes it key and front.
    static void show(const std::shared_ptr<NativePlugin>& plugin);
    // Closes the insert's window, if any; its close removes the entry.
    static void close(const Base::UUID& id);
    static void closeAll();
    static QWidget* window(const Base::UUID& id);
    static std::size_t count();

    // For the windows: the window of `id` has closed.
    static void forget(const Base::UUID& id, const QWidget* window);
    static void setWindowFactory(WindowFactory factory);

    // The open search window, closed by the plug-in reset.
    static void setSearchCloser(std::function<void()> closer);
    static void closeSearch();

  private:
    static std::map<Base::UUID, QPointer<QWidget>>& windows();
};

} // namespace KorvelPodcast
