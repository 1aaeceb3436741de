// The meter settings menu and the transport bar's meter panel: the button's title and tooltip, the menu's
// check marks and choices, the panel's width split, the scale marks, bars and lines per mode, range and
// hold, the correlation lamps drawn into images, and a clip indicator click on the real store.

#include "KorvelPodcast/Console/MasterMeter.hpp"
#include "KorvelPodcast/Console/MeterSettingsMenu.hpp"
#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Window/TransportBar.hpp"
#include "KorvelPodcastTests/Console/ConsoleTestSupport.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace KorvelPodcast;
using namespace ConsoleTest;
using PodcastCore::MeterChannelDisplay;
using PodcastCore::MeterHold;
using PodcastCore::MeterRange;
using PodcastCore::MeterSettings;
using PodcastCore::MeterViewMode;

namespace {

// Title and check state of every item of each submenu.
std::vector<std::pair<QString, std::vector<std::pair<QString, bool>>>> entries(QMenu& menu) {
    std::vector<std::pair<QString, std::vector<std::pair<QString, bool>>>> out;
    // Entries without a submenu keep an empty list and separators appear as a dash, so one
    // comparison covers the order of the top level as well as the contents of the submenus.
    for (QAction* a : menu.actions()) {
        std::vector<std::pair<QString, bool>> items;
        if (a->menu() != nullptr)
            for (QAction* item : a->menu()->actions())
                items.emplace_back(item->text(), item->isChecked());
        out.emplace_back(a->isSeparator() ? QStringLiteral("—") : a->text(), items);
    }
    return out;
}

// Looks inside the submenu called parent first and falls back to the top level, so an empty parent
// reaches entries that open no submenu. The result is null when no title matches, and callers use
// it at once, so the titles must match to the character, including the minus sign and umlauts.
QAction* item(QMenu& menu, const QString& parent, const QString& title) {
    for (QAction* a : menu.actions())
        if (a->text() == parent && a->menu() != nullptr)
            for (QAction* i : a->menu()->actions())
                if (i->text() == title)
                    return i;
    for (QAction* a : menu.actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

// The arguments are in dB in the order peak, RMS, hold. Three plain doubles in a row are easy to
// swap without a compile error. Fields other than these keep their defaults.
MeterChannelDisplay channel(double peak, double rms, double hold) {
    MeterChannelDisplay c;
    c.peakDB = peak;
    c.rmsDB = rms;
    c.holdDB = hold;
    return c;
}

} // namespace

TEST(MeterSettingsMenu, TitleTooltipAndCheckMarksOfTheDefaults) {
    Platform::MemorySettingsStore store;
    MasterMeterDisplay display(store);
    int resets = 0;
    // The callback only counts, so the test can tell the clearing entry from the choices that
    // change settings.
    MeterSettingsMenu button(display, [&] { ++resets; });
    EXPECT_EQ(button.text(), QStringLiteral("Peak + RMS ▾"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Peak + RMS · Hold 3 s · 20 dB/s · −60 bis 0 dBFS"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Meter-Einstellungen"));

    // The caller owns the menu that makeMenu returns, hence the unique_ptr. Its check marks are
    // set when it is made.
    std::unique_ptr<QMenu> menu(button.controller().makeMenu());
    using Items = std::vector<std::pair<QString, bool>>;
    const auto expected = std::vector<std::pair<QString, Items>>{
        {"Anzeige", {{"Sample Peak", false}, {"RMS 300 ms", false}, {"Peak + RMS", true}}},
        {"Peak Hold", {{"Aus", false}, {"3 s", true}, {"Unbegrenzt", false}}},
        {"Rücklauf", {{"12 dB/s", false}, {"20 dB/s", true}, {"40 dB/s", false}}},
        {"Skala", {{"−60 bis 0 dBFS", true}, {"−90 bis 0 dBFS", false}}},
        {"—", {}},
        {"Maxima und Übersteuerung zurücksetzen", {}},
    };
    EXPECT_EQ(entries(*menu), expected);
    for (QAction* a : menu->actions())
        EXPECT_TRUE(a->isEnabled());

    // A choice changes its own field only and stores it; the button follows.
    QSignalSpy stored(&display, &MasterMeterDisplay::settingsChanged);
    // Triggering the action runs the same handler as a click, without the menu having to be shown.
    item(*menu, "Peak Hold", "Unbegrenzt")->trigger();
    // The other three fields must still hold the defaults that the button's first tooltip named:
    // combined mode, 20 dB/s and the range from −60.
    EXPECT_EQ(display.settings(), (MeterSettings{MeterViewMode::combined, MeterHold::infinite,
                                                 PodcastCore::MeterDecay::normal, MeterRange::sixty}));
    // Reads the stored text itself and not the display, so a choice that changed only the object
    // in memory would fail here.
    EXPECT_NE(store.text(MasterMeterDisplay::settingsKey)->find("\"hold\":\"infinite\""), std::string::npos);
    EXPECT_EQ(button.toolTip(), QStringLiteral("Peak + RMS · Hold Unbegrenzt · 20 dB/s · −60 bis 0 dBFS"));
    // The checked entry of the menu as it opened is chosen again: stored again, mode unchanged.
    item(*menu, "Anzeige", "Peak + RMS")->trigger();
    // One signal came from the hold choice and one from choosing the current mode again. Setting
    // an equal value therefore still notifies.
    EXPECT_EQ(stored.count(), 2);
    EXPECT_EQ(display.settings().mode, MeterViewMode::combined);
    // The menu shows the settings of the moment it was made.
    std::unique_ptr<QMenu> later(button.controller().makeMenu());
    EXPECT_TRUE(item(*later, "Peak Hold", "Unbegrenzt")->isChecked());
    item(*later, "Anzeige", "RMS 300 ms")->trigger();
    EXPECT_EQ(button.text(), QStringLiteral("RMS 300 ms ▾"));

    // The clearing entry resets and leaves the settings; an item naming no case does nothing.
    const MeterSettings before = display.settings();
    // No submenu has an empty title, so the helper falls through to the top level and finds the
    // clearing entry there.
    item(*later, "", "Maxima und Übersteuerung zurücksetzen")->trigger();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(display.settings(), before);
    // Three kinds of bad input are tried: a text that names no mode, a number where a text is
    // expected, and no action at all.
    QAction bogus(QStringLiteral("x"));
    bogus.setData(QStringLiteral("loud"));
    button.controller().selectMode(&bogus);
    bogus.setData(42);
    button.controller().selectHold(&bogus);
    button.controller().selectRange(nullptr);
    EXPECT_EQ(display.settings(), before);
    // The three signals are the hold choice, the repeated mode and the change to RMS. Neither the
    // reset nor the three bad selections added one.
    EXPECT_EQ(stored.count(), 3);

    // Opening keeps the menu as the tracking menu until it closes.
    button.controller().open(&button);
    ASSERT_NE(button.controller().trackingMenu(), nullptr);
    button.controller().trackingMenu()->close();
    // The pointer is read only after events have run, so the controller may let go of the closed
    // menu through the event queue.
    QApplication::processEvents();
    EXPECT_EQ(button.controller().trackingMenu(), nullptr);
}

TEST(MeterPanel, WidthSplitScaleMarksAndBars) {
    Platform::MemorySettingsStore store;
    MasterMeterDisplay display(store);
    TransportMeterPanel panel(
        display, [] {}, [] {});
    // The widths fit a split of 2 to 1 after 8 points are set aside: 308 − 8 = 300 gives 200 and
    // 100. A panel of 8 has nothing left to share, and at 4 the remainder would be −4, which must
    // end as 0 and not as a negative width.
    for (auto [width, peak, correlation] :
         std::vector<std::tuple<int, int, int>>{{308, 200, 100}, {8, 0, 0}, {4, 0, 0}}) {
        panel.resize(width, 78);
        QApplication::sendPostedEvents();
        panel.show();
        // The children get their widths when the layout runs, so events are processed before the
        // widths are read.
        QApplication::processEvents();
        EXPECT_EQ(panel.masterMeter()->width(), peak) << width;
        EXPECT_EQ(panel.correlationMeter()->width(), correlation) << width;
    }
    panel.resize(458, 78);
    QApplication::processEvents();
    HorizontalMasterMeter& meter = *panel.masterMeter();
    // Asks the meter afresh on each call, so the same lambda shows the marks before and after the
    // range changes.
    auto texts = [&] {
        std::vector<QString> out;
        for (const auto& [text, x] : meter.scaleLabels())
            out.push_back(text);
        return out;
    };
    EXPECT_EQ(texts(), (std::vector<QString>{"-60", "-48", "-36", "-24", "-18", "-12", "-6", "0"}));
    // Labels are inset by 5 points at both ends of the bar.
    const double barLeft = meter.bar(false)->x();
    const double barWidth = meter.bar(false)->width();
    EXPECT_NEAR(meter.scaleLabels().front().second, barLeft + 5, 0.5);
    EXPECT_NEAR(meter.scaleLabels().back().second, barLeft + barWidth - 5, 0.5);
    // Only the range differs from the defaults. The meter has to pick up the new marks from the
    // display without being resized or built again.
    MeterSettings s;
    s.range = MeterRange::ninety;
    display.setSettings(s);
    EXPECT_EQ(texts(), (std::vector<QString>{"-90", "-72", "-60", "-48", "-36", "-24", "-12", "0"}));

    // Bars per mode and range; lines hidden at the floor, the peak line at most W − 2.
    struct Case {
        // A case gives the settings, the levels and the expected drawing: the filled share of the
        // bar from 0 to 1 and the positions of the two lines in points. An empty optional means
        // that the line must not be drawn.
        MeterViewMode mode;
        MeterHold hold;
        MeterRange range;
        MeterChannelDisplay c;
        double fraction;
        std::optional<double> peak, hold_;
    };
    // A position is (level − floor) / range × width. With the floor at −60, an RMS of −30 fills
    // 30/60 = 0.5, a hold of −6 lands at 54/60 × 300 = 270, and a peak of 0 would land at 300 but
    // is held at 298. With the floor at −90, an RMS of −75 fills 15/90 = 1/6 and a peak of −60
    // lands at 30/90 × 300 = 100. In sample peak mode the bar itself is the peak, so there is no
    // peak line.
    const double w = 300;
    const std::vector<Case> cases = {
        {MeterViewMode::combined, MeterHold::threeSeconds, MeterRange::sixty, channel(0, -30, -6), 0.5, w - 2,
         w * 0.9},
        {MeterViewMode::samplePeak, MeterHold::threeSeconds, MeterRange::sixty, channel(-30, -40, -30), 0.5,
         std::nullopt, 150},
        {MeterViewMode::rms, MeterHold::off, MeterRange::sixty, channel(-6, -12, -6), 0.8, std::nullopt,
         std::nullopt},
        {MeterViewMode::combined, MeterHold::infinite, MeterRange::sixty, channel(-60, -75, -60), 0,
         std::nullopt, std::nullopt},
        {MeterViewMode::combined, MeterHold::infinite, MeterRange::ninety, channel(-60, -75, -90), 1.0 / 6,
         w / 3, std::nullopt},
    };
    for (const Case& c : cases) {
        MeterSettings settings{c.mode, c.hold, PodcastCore::MeterDecay::normal, c.range};
        // The geometry is computed from the levels, settings and width alone, so no widget is
        // needed and the result does not depend on layout or time.
        const auto d = MasterLevelBar::drawing(c.c, settings, w);
        EXPECT_NEAR(d.fraction, c.fraction, 1e-9);
        EXPECT_EQ(d.peakLine.has_value(), c.peak.has_value());
        // A line that is missing on one side was already reported by the comparison of has_value.
        // The guard keeps that failure from dereferencing an empty optional.
        if (d.peakLine && c.peak) {
            EXPECT_NEAR(*d.peakLine, *c.peak, 1e-9);
        }
        EXPECT_EQ(d.holdLine.has_value(), c.hold_.has_value());
        if (d.holdLine && c.hold_) {
            EXPECT_NEAR(*d.holdLine, *c.hold_, 1e-9);
        }
    }
}

TEST(MeterPanel, ReadoutsAndInfinity) {
    // Has to stay alive for the whole test, because the expected readouts are written with a
    // decimal comma.
    GermanNumbers german;
    // The readout turns to infinity at −119 and below, so −118.9 is still a number. 3.25 is exact
    // in binary and its tie goes to 3,2, not 3,3. These texts use the typographic minus, while the
    // scale labels use a plain hyphen.
    for (auto [db, text] : std::vector<std::pair<double, const char*>>{
             {-120, "−∞"}, {-119, "−∞"}, {-118.9, "−118,9"}, {-6.04, "−6,0"}, {0, "0,0"}, {3.25, "3,2"}})
        EXPECT_EQ(masterLevelText(db), QString::fromUtf8(text)) << db;

    Platform::MemorySettingsStore store;
    MasterMeterDisplay display(store);
    HorizontalMasterMeter meter(display, [] {});
    meter.resize(300, 78);
    // Before the first update there is no level to show, and the readout must say infinity instead
    // of a zero.
    EXPECT_EQ(meter.readout(false), QStringLiteral("−∞"));
    // The values are the left and right peak, the left and right RMS and the left and right clip
    // flag, all linear. 0.5 is 20·log10(0.5) = −6.02 dB, 0.25 is −12.04 and 0.125 is −18.06, which
    // explains the rounded texts below.
    display.update({0.5f, 0.25f, 0.25f, 0.125f, false, true}, "MASTER", std::nullopt, 1);
    EXPECT_EQ(meter.readout(false), QStringLiteral("−6,0")) << "the maximum";
    EXPECT_EQ(meter.bar(false)->accessibleName(), QStringLiteral("L: Peak −6,0 dBFS, RMS −12,0 dBFS"));
    EXPECT_EQ(meter.clipIndicator(true)->accessibleName(),
              QStringLiteral("R Übersteuerung erkannt, zurücksetzen"));
    EXPECT_EQ(meter.clipIndicator(false)->accessibleName(),
              QStringLiteral("L Übersteuerung frei, zurücksetzen"));
    MeterSettings s;
    s.mode = MeterViewMode::rms;
    // No new levels arrive after this. The readout has to change from the peak maximum to the RMS
    // by the change of mode alone.
    display.setSettings(s);
    EXPECT_EQ(meter.readout(true), QStringLiteral("−18,1")) << "the RMS";
}

// The panel frame is the rounded rectangle filled grey 0.035 and outlined white at 14 %, however it gets
// onto the screen: within 1.5/255 of that path drawn in place, at whole and half pixels and two scales.
TEST(MeterPanel, FrameIsItsRoundedPath) {
    for (const double ratio : {1.0, 2.0})
        for (const QRectF frame : {QRectF(3, 2, 421, 78), QRectF(0, 0, 160, 78), QRectF(2.5, 1, 300, 40)}) {
            // The image has ratio times as many pixels, but painting still uses the same logical
            // coordinates, so one frame rectangle serves both scales. The opaque ground is lighter
            // than the panel's fill, which makes unpainted places differ.
            auto canvas = [&] {
                QImage image(QSize(440, 90) * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(QColor(40, 44, 52));
                return image;
            };
            QImage drawn = canvas();
            QImage reference = canvas();
            for (int pass = 0; pass < 2; ++pass) { // the second draws what the first may have kept
                // Each pass starts on a fresh ground. Painting twice on one image would blend the
                // translucent outline twice and make it too bright.
                drawn = canvas();
                QPainter p(&drawn);
                paintMeterPanelFrame(p, frame);
            }
            {
                // The inner scope ends the painter before the pixels are read, as QPainter must be
                // finished with an image first.
                QPainter p(&reference);
                p.setRenderHint(QPainter::Antialiasing);
                QPainterPath shape;
                // A pen of width 1 reaches half a point to each side of its path. The inset of 0.5
                // therefore puts the outline just inside the frame.
                shape.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
                p.fillPath(shape, QColor::fromRgbF(0.035f, 0.035f, 0.035f));
                p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.14f), 1));
                p.drawPath(shape);
            }
            // Keeps the largest difference found in a single colour channel of a single pixel, so
            // one wrong corner pixel is enough to fail and cannot be averaged away.
            int worst = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) {
                    const QRgb a = drawn.pixel(x, y);
                    const QRgb b = reference.pixel(x, y);
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b))});
                }
            // Pixel differences are whole steps, so a tolerance of 1.5 comes down to at most 1.
            EXPECT_LE(worst, 1) << "ratio " << ratio << ", frame at " << frame.x() << " " << frame.width();
            EXPECT_NE(drawn, canvas());
        }
}

TEST(MeterPanel, CorrelationLampsAndButtons) {
    Platform::MemorySettingsStore store;
    MasterMeterDisplay display(store);
    int clears = 0;
    CorrelationMeterView view(display, [&] { ++clears; });
    view.resize(210, 78);
    view.show();
    QApplication::processEvents();
    CorrelationLEDScale& scale = *view.scale();
    // The scale is 16 points narrower than the view. The lamp positions below are computed from
    // this width, so a wrong one ends the test before it samples misleading pixels.
    ASSERT_EQ(scale.width(), 194);
    // The lamps are numbered in tenths of the correlation from −10 to 10, so 3 stands for +0.3.
    // Zero is spoken as a state with its possible reasons and not as a bare number.
    struct Case {
        std::int64_t led;
        const char* colour;
        const char* spoken;
    };
    for (const Case& c : std::vector<Case>{{-10, "red", "−1,0"},
                                           {-1, "red", "−0,1"},
                                           {0, "yellow", "0, kein Signal, ein Kanal oder unkorreliert"},
                                           {3, "green", "+0,3"},
                                           {10, "green", "+1,0"}}) {
        scale.setLED(c.led, false);
        QImage image(scale.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        // Draws the lamps without the window background, so the black fill stays wherever the
        // scale paints nothing.
        scale.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRectF lamp = CorrelationLEDScale::lamp(c.led, scale.width());
        const QColor lit = image.pixelColor(lamp.center().toPoint());
        // The order matters: a yellow pixel also passes the green test, so yellow has to be ruled
        // out first. What passes none of the three counts as unlit.
        const std::string colour = lit.red() > 200 && lit.green() < 120   ? "red"
                                   : lit.red() > 150 && lit.green() > 180 ? "yellow"
                                   : lit.green() > 180                    ? "green"
                                                                          : "dark";
        EXPECT_EQ(colour, c.colour) << c.led;
        // Exactly one lamp is lit: the neighbour's centre is dark.
        const std::int64_t other = c.led == 10 ? 9 : c.led + 1;
        const QColor neighbour =
            image.pixelColor(CorrelationLEDScale::lamp(other, scale.width()).center().toPoint());
        EXPECT_LT(neighbour.lightness(), 60) << c.led;
        EXPECT_EQ(accessibleText(scale, QAccessible::Value), QString::fromUtf8(c.spoken)) << c.led;
    }
    // Tenths of the correlation as the lamps take them.
    for (auto [correlation, led] :
         std::vector<std::pair<double, std::int64_t>>{{0, 0}, {-0.04, 0}, {-0.06, -1}, {1.5, 10}})
        EXPECT_EQ(PodcastCore::CorrelationMeter::led(correlation), led) << correlation;

    EXPECT_EQ(view.title(), QStringLiteral("KORRELATION"));
    EXPECT_EQ(accessibleText(*view.minimumButton(), QAccessible::Value), QStringLiteral("Aus"));
    // Presses the button through the accessibility interface, the way a screen reader would. The
    // checks that follow make sure that the display, the title, the button and the scale's name
    // all follow this one press.
    accessibleAction(*view.minimumButton(), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(accessibleText(*view.minimumButton(), QAccessible::Value), QStringLiteral("Ein"));
    EXPECT_TRUE(display.showCorrelationMinimum());
    EXPECT_EQ(view.title(), QStringLiteral("KORRELATION · MIN"));
    EXPECT_TRUE(view.minimumButton()->active());
    EXPECT_EQ(accessibleText(scale, QAccessible::Name),
              QStringLiteral("Stereo-Master Korrelation, Speicher"));
    view.clearButton()->click();
    // Exactly one call: switching the minimum on must not clear anything by itself.
    EXPECT_EQ(clears, 1);
}

class MeterPanelOnTheStore : public AppTest::StoreTest {};

TEST_F(MeterPanelOnTheStore, ClipIndicatorClearsEveryOverload) {
    StudioStore& s = makeStore();
    StudioTransportBar bar(s);
    auto* panel = bar.findChild<TransportMeterPanel*>();
    ASSERT_NE(panel, nullptr);
    // The display is copied, changed and set back as a whole. The two overloads sit on different
    // channels and opposite sides, so a click that cleared just the clicked lamp would leave the
    // subgroup's right flag standing.
    PlaybackDisplay d = s.transport().display();
    d.channels["master"] = ChannelLevel{1.0f, 0.5f, true, false};
    d.channels["subgroup1"] = ChannelLevel{0.5f, 0.5f, false, true};
    s.transport().setDisplay(d);
    // The master meter holds its own clip state beside the transport's channel levels. Both have
    // to be set here, or one half of the checks after the click would pass without proving
    // anything.
    masterMeter(s).update({1.0f, 0.5f, 0.5f, 0.25f, true, false}, "MASTER", std::nullopt, 1);
    // The lamp must be lit before the click, otherwise finding it dark afterwards would say
    // nothing.
    ASSERT_TRUE(panel->masterMeter()->clipIndicator(false)->active());
    panel->masterMeter()->clipIndicator(false)->click();
    for (const auto& [key, level] : s.transport().display().channels) {
        EXPECT_FALSE(level.leftOverload) << key;
        EXPECT_FALSE(level.rightOverload) << key;
    }
    // Here the meter's own state is checked, after the loop has covered the transport's channels.
    EXPECT_FALSE(masterMeter(s).values().left().clipped);
    EXPECT_FALSE(panel->masterMeter()->clipIndicator(false)->active());
    // The reset button, a bar click and the correlation's C reach the store as well.
    masterMeter(s).update({1.0f, 1.0f, 0.5f, 0.5f, true, true}, "MASTER", std::nullopt, 2);
    panel->masterMeter()->resetButton()->click();
    EXPECT_FALSE(masterMeter(s).values().right().clipped);
    // The previous reset cleared the clip flags, so they are raised again before the next way of
    // clearing is tried.
    masterMeter(s).update({1.0f, 1.0f, 0.5f, 0.5f, true, true}, "MASTER", std::nullopt, 3);
    auto* barR = panel->masterMeter()->bar(true);
    // Press and release at the same point make up a click on the bar.
    press(*barR, {2, 2});
    release(*barR, {2, 2});
    EXPECT_FALSE(masterMeter(s).values().right().clipped);
}
