#pragma once

// The window of one insert's editor: the VST3 plug-in's own view embedded into a native child window
// (under xcb), or the generic parameter editor where there is none (offscreen, no view, a failed attach,
// every Audio Unit here). Registered in PluginEditors under the insert's id; every way of closing detaches
// the maker's view first and removes the entry.
//
// The view is attached with ZBVSTAttachEditor on the X11 id, the plug-in's run loop on QSocketNotifier/QTimer.
// Resize requests carry a token looked up under a lock and are posted to the GUI thread by insert id, so a request
// for a closed window is dropped. The store reaches the windows through Displays/PluginEditors, installed by
// installPluginWindows() in the composition root; all close on aboutToQuit.

#include "KorvelPodcast/Engine/NativePlugin.hpp"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace KorvelPodcast {

class ParameterEditor;

class PluginEditorWindow final : public QWidget {
    Q_OBJECT

  public:
    explicit PluginEditorWindow(std::shared_ptr<NativePlugin> plugin);
    ~PluginEditorWindow() override;

    const std::shared_ptr<NativePlugin>& plugin() const { return plugin_; }
    bool attached() const { return attached_; }
    ParameterEditor* parameterEditor() const { return generic_; }
    // The content size the maker's view asked for (on the main thread).
    void resizeContent(int width, int height);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void showGeneric();
    void detach();
    void watchRunLoop();

    std::shared_ptr<NativePlugin> plugin_;
    bool attached_ = false;
    std::uintptr_t resizeToken_ = 0;
    QWidget* host_ = nullptr;
    ParameterEditor* generic_ = nullptr;
    std::uint32_t runLoopGeneration_ = 0;
    std::vector<QSocketNotifier*> notifiers_;
    std::vector<QTimer*> timers_;
    QTimer* runLoopWatch_ = nullptr;
};

// Installs the editor windows and the search window into PluginEditors and closes them all on quit.
void installPluginWindows();

} // namespace KorvelPodcast
