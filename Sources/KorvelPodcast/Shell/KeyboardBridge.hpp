#pragma once

// Turns key presses in a studio window into editor actions. An application-wide event filter acts on the
// first delivery of each key to the focus widget (or to the window without one): while the editor keys'
// holder has the keyboard (`answersEditorKeys`, Widgets/SheetPresentation.hpp), chords that the user's
// shortcut set resolves are performed and consumed, and their ShortcutOverride is accepted so that a menu
// item with the same key does not fire as well; every other key goes on to menus and widgets. Text
// widgets keep their keys, except undo/redo and cut/copy/paste/select-all, which are routed explicitly.
// Main thread only.
//
// One filter per studio view. Editor actions go through Editing/EditorDispatch. Drops (MediaDropTarget) run one
// DropTask that waits for isBusyChanged instead of polling. TimelineScrollBridge drives a TimelineScrollSurface with
// double offsets. Bundled images are read as the format their name says (readBundledImage: a QImageReader with the
// suffix's format and no guessing, since guessing loads every image plug-in).

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "KorvelPodcast/Editing/KeyChords.hpp"
#include "PodcastCore/Shortcuts/ShortcutCommands.hpp"
#endif

#include <QObject>
#include <QPointer>

#include <functional>
#include <set>

class QKeyEvent;
class QWidget;

namespace KorvelPodcast {

class StudioStore;

class KeyboardBridge final : public QObject {
    Q_OBJECT

  public:
    using Dispatch = std::function<void(const PodcastCore::EditorAction&)>;

    // Lives as long as `view`; acts only while the view's window is the active window.
    KeyboardBridge(StudioStore& store, QWidget* view);
    ~KeyboardBridge() override;

    // The editor-action dispatcher; the stand-in dispatch of the store by default.
    void setDispatch(Dispatch dispatch) { dispatch_ = std::move(dispatch); }
    void setMenuEdit(Dispatch dispatch) { menuEdit_ = std::move(dispatch); }
    const std::set<int>& pressed() const { return pressed_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class Outcome { pass, consume };
    Outcome handle(QKeyEvent& event, bool commit);
    bool firstDelivery(QObject* watched) const;

    QPointer<StudioStore> store_;
    QPointer<QWidget> view_;
    std::set<int> pressed_; // Qt key codes held down, as far as their key-down was seen
    Dispatch dispatch_;
    Dispatch menuEdit_;
};

} // namespace KorvelPodcast
