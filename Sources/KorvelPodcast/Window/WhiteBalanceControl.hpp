#pragma once

// The sun button of a video track's white balance and its popover (290 px or as wide as its buttons): the correction switch,
// temperature and tint sliders, "Automatisch", the pipette and the reset. It keeps no white balance of
// its own: every control shows the stored value and calls the store's commands. Main thread.
//
// It reads the store's session. The button is tinted unless isIdentity. The popover is a Qt::Popup QFrame
// whose DoubleSliders call the commands only from actionTriggered and are refreshed under QSignalBlocker, so a
// stored 6543.6 K is shown as "6544 K" and never written back; texts through std::to_chars.

#include <QFrame>
#include <QPointer>
#include <QSlider>
#include <QToolButton>

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;

namespace KorvelPodcast {

class StudioStore;

// A slider of doubles over 0 … 100,000 steps: `moved` only for the user's moves, never for `setValue`.
class DoubleSlider final : public QSlider {
  public:
    DoubleSlider(double minimum, double maximum, QWidget* parent);
    void setValue(double value); // silent; clamped to the range for the handle only
    double value() const;
    std::function<void(double)> moved;

  private:
    double minimum_;
    double maximum_;
};

namespace WhiteBalanceText {
// "%.0f K" and "%+.0f" in the C locale: 6543.6 → "6544 K"; 12.4 → "+12", 0 → "+0", and −0.3 → "+0" too.
std::string temperature(double kelvin);
std::string tint(double tint);
} // namespace WhiteBalanceText

class WhiteBalancePopover final : public QFrame {
  public:
    WhiteBalancePopover(StudioStore& store, std::int64_t track, QWidget* parent);
    void refresh();
    QCheckBox* enabledSwitch() const { return enabled_; }
    DoubleSlider* temperatureSlider() const { return temperature_; }
    QString temperatureText() const;
    QString tintText() const;
    QWidget* content() const { return content_; }

  private:
    QPointer<StudioStore> store_; // the store's
    std::int64_t track_;
    QWidget* content_ = nullptr;
    QLabel* title_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QLabel* temperatureValue_ = nullptr;
    QLabel* tintValue_ = nullptr;
    DoubleSlider* temperature_ = nullptr;
    DoubleSlider* tint_ = nullptr;
};

class WhiteBalanceControl final : public QToolButton {
  public:
    WhiteBalanceControl(StudioStore& store, std::int64_t track, QWidget* parent);
    // Orange while the track's white balance changes the picture.
    bool highlighted() const { return highlighted_; }
    WhiteBalancePopover* popover() const { return popover_; }
    void openPopover();

  private:
    void refresh();
    QPointer<StudioStore> store_; // the store's
    std::int64_t track_;
    bool highlighted_ = false;
    QPointer<WhiteBalancePopover> popover_;
};

} // namespace KorvelPodcast
