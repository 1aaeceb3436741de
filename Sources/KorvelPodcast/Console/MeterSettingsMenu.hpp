#pragma once

// The small text button in the master meter's header that names the display mode and opens the menu of the
// four meter settings and the clearing of maxima and clip indicators. The menu is rebuilt on every opening
// from the settings of that moment; a choice replaces only its own field of the display's current settings
// (which stores them at once), also when it was checked already. Main thread only.

#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <functional>

class QAction;

namespace KorvelPodcast {

class MasterMeterDisplay;

class MeterMenuController final : public QObject {
    Q_OBJECT

  public:
    MeterMenuController(MasterMeterDisplay& display, std::function<void()> reset, QObject* parent = nullptr);

    void setDisplay(MasterMeterDisplay& display, std::function<void()> reset);
    // Pops the menu up under the button; it stays `trackingMenu` until it closes.
    void open(QWidget* button);
    // The menu of the settings at this moment; the caller owns it.
    QMenu* makeMenu(QWidget* parent = nullptr);
    QMenu* trackingMenu() const { return trackingMenu_; }

    // The menu's actions; an action whose data names no case of its setting does nothing.
    void selectMode(QAction* item);
    void selectHold(QAction* item);
    void selectDecay(QAction* item);
    void selectRange(QAction* item);
    void clearMeters(QAction* item);

  private:
    QPointer<MasterMeterDisplay> display_;
    std::function<void()> reset_;
    QPointer<QMenu> trackingMenu_;
};

class MeterSettingsMenu final : public QToolButton {
    Q_OBJECT

  public:
    MeterSettingsMenu(MasterMeterDisplay& display, std::function<void()> reset, QWidget* parent = nullptr);

    MeterMenuController& controller() { return controller_; }
    // The title ("Peak + RMS ▾") and the tooltip from the display's settings.
    void updateView();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointer<MasterMeterDisplay> display_;
    MeterMenuController controller_;
};

} // namespace KorvelPodcast
