#pragma once

// The settings window "Brisolette Pro · Einstellungen" (740 × 590, not resizable): five pages over the
// store and its StudioSettingsDisplay, the error and message lines and a bottom
// bar whose buttons act on the audio page. The controller lives as long as the store and holds the
// store weakly; closing the window drops it, and the next present() builds a new one, centred. The view
// keeps no state of its own. Main thread only.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace KorvelPodcast {

class StudioStore;
class ShortcutSettingsView;

class StudioSettingsView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int width = 740;
    static constexpr int height = 590;

    // `aiPage` makes the page "KI & Integrationen"; without one the tab stays off.
    StudioSettingsView(StudioStore& store, const std::function<QWidget*(StudioStore&)>& aiPage,
                       QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    ShortcutSettingsView* shortcuts() const { return shortcuts_; }
    // Rebuilt from the store and the display on each of their changes.
    void refresh();

  private:
    QWidget* audioPage();
    // What the audio page shows, as one text: the page is rebuilt only when it changes.
    std::string audioState() const;
    QWidget* workflowPage();
    QWidget* systemPage();

    QPointer<StudioStore> store_;
    QTabWidget* tabs_ = nullptr;
    ShortcutSettingsView* shortcuts_ = nullptr;
    QWidget* audio_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* audioButtons_ = nullptr;
    QWidget* otherButtons_ = nullptr;
    QLabel* spinner_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* reload_ = nullptr;
    bool refreshing_ = false;
    std::string audioShown_;
};

class StudioSettingsWindow final {
  public:
    static constexpr const char* title = "Brisolette Pro · Einstellungen";

    explicit StudioSettingsWindow(StudioStore* store);
    ~StudioSettingsWindow();
    StudioStore* store() const;

    // Shows the window, building it when needed, and brings it to the front.
    void present();
    bool isVisible() const;
    QWidget* window() const { return window_; }
    StudioSettingsView* view() const;
    // The page "KI & Integrationen", made by the folder above that owns it; the tab stays off without one.
    std::function<QWidget*(StudioStore&)> aiPage;

  private:
    QPointer<StudioStore> store_;
    QPointer<QWidget> window_;
};

} // namespace KorvelPodcast
