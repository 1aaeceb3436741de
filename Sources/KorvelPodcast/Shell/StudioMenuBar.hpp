#pragma once

// The studio's menu bar: the platform menus this desktop lacks ("Datei", "Bearbeiten", "Ansicht",
// "Fenster", "Hilfe") with the studio's own groups in their places, and the six added menus "Podcast",
// "Video", "Plug-ins", "Optionen", "Setup", "Schnitt" between "Ansicht" and "Fenster". Every item reads the
// store for its enabled state, checkmark and (for mapped commands) its key; the whole bar is refreshed once
// per turn of the event loop after the store announces a change or the focus moves. Items whose command
// is not built yet keep their exact title and stay disabled. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Shortcuts/ShortcutCommands.hpp"
#endif

#include <QKeySequence>
#include <QMenuBar>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QMenu;

namespace KorvelPodcast {

class StudioStore;

// The key the menu shows for a command of the user's mapping: Ctrl+Z / Ctrl+Shift+Z for undo and redo
// while text is edited, else the first effective Ctrl chord off the keypad. Empty when there is none or
// its key has no menu form.
QKeySequence menuShortcut(const StudioStore& store, PodcastCore::ShortcutCommand command);

class StudioMenuBar final : public QMenuBar {
    Q_OBJECT

  public:
    // `quit` runs the application's terminate path.
    StudioMenuBar(StudioStore& store, std::function<void()> quit, QWidget* parent = nullptr);

    // Re-evaluates every item now.
    void refresh();
    // The item of a menu by its title; null when there is none.
    QAction* item(const QString& menu, const QString& title) const;
    QMenu* menu(const QString& title) const;

  private:
    struct Item {
        QAction* action = nullptr;
        std::function<bool()> enabled;
        std::function<bool()> checked;
        std::optional<PodcastCore::ShortcutCommand> mapping;
    };
    QAction* add(QMenu* menu, const QString& title, std::function<bool()> enabled, std::function<void()> run,
                 QKeySequence key = {});
    QAction* toggle(QMenu* menu, const QString& title, std::function<bool()> enabled,
                    std::function<bool()> checked, std::function<void(bool)> set);
    void mapped(QAction* action, PodcastCore::ShortcutCommand command);
    void schedule();
    void build();
    void buildFileMenu();
    void buildEditMenu();
    void buildViewMenu();
    void buildPodcastMenu();
    void buildVideoMenu();
    void buildPluginMenu();
    void buildOptionsMenu();
    void buildSetupMenu();
    void buildCutMenu();
    void buildWindowAndHelpMenus();

    QPointer<StudioStore> store_;
    std::function<void()> quit_;
    std::vector<Item> items_;
    bool scheduled_ = false;
    QPointer<QWidget> guide_;
    QPointer<QWidget> keys_;
};

} // namespace KorvelPodcast
