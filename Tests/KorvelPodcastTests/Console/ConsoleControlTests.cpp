// The fader law as a table both ways, and the console fader, pan knob and readouts under real mouse
// events, with their accessibility descriptions and the numbers they show under a German locale.

#include "KorvelPodcast/Console/ConsoleControls.hpp"
#include "KorvelPodcast/Console/ConsoleFaderScale.hpp"
#include "KorvelPodcastTests/Console/ConsoleTestSupport.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace KorvelPodcast;
using namespace ConsoleTest;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// An ordered comparison with a quiet NaN is false, so a plain clamp built from < and > lets it
// through. The tables below use it to check that scale and fader treat it as a case of its own.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// A bound value the test owns, with the number of writes and resets.
struct Bound {
    double value = 0;
    int writes = 0;
    int resets = 0;
    // The closures hold this, so a Bound has to outlive the control it is bound to and must stay
    // at its address meanwhile. The tests declare it before the control, which is therefore
    // destroyed first.
    ValueBinding binding() {
        return {[this] { return value; },
                [this](double v) {
                    value = v;
                    ++writes;
                }};
    }
    // Stores the value past the binding, so a reset raises resets and leaves writes alone. A test
    // can thus tell a double-click's reset from a level written by a press or a drag.
    std::function<void()> reset(double to) {
        return [this, to] {
            value = to;
            ++resets;
        };
    }
};

} // namespace

// The law is linear between neighbouring anchors. −6 dB lies four tenths of the way from −10 to 0,
// which gives 0.56 + 0.4 · 0.26 = 0.664.
TEST(FaderLaw, AnchorsTellingValuesAndClamping) {
    struct Pair {
        double db, position;
    };
    // The anchors are compared for exact equality: they must come back bit for bit in both
    // directions, without rounding left over from the interpolation.
    for (Pair a :
         std::vector<Pair>{{-60, 0}, {-40, 0.12}, {-30, 0.22}, {-20, 0.36}, {-10, 0.56}, {0, 0.82}, {6, 1}}) {
        EXPECT_EQ(ConsoleFaderScale::position(a.db), a.position) << a.db;
        EXPECT_EQ(ConsoleFaderScale::decibels(a.position), a.db) << a.position;
    }
    // Finite values outside −60 to +6 clamp to the ends, while the infinities and NaN land on
    // 0.82, the place of 0 dB, rather than on an end.
    for (Pair t : std::vector<Pair>{{-infinity, 0.82},
                                    {infinity, 0.82},
                                    {notANumber, 0.82},
                                    {-90, 0},
                                    {-50, 0.06},
                                    {-35, 0.17},
                                    {-25, 0.29},
                                    {-15, 0.46},
                                    {-12, 0.52},
                                    {-6, 0.664},
                                    {-3, 0.742},
                                    {-1, 0.794},
                                    {1, 0.85},
                                    {3, 0.91},
                                    {10, 1}})
        EXPECT_NEAR(ConsoleFaderScale::position(t.db), t.position, 1e-12) << t.db;
    // The rows name the decibels first, though the position is the input. 0.3 lies 0.08 of 0.14
    // between −30 and −20 dB, so −30 + 5.714 = −24.286. The expected values are rounded to two
    // decimals, hence the wider tolerance.
    for (Pair t : std::vector<Pair>{{-60, -0.5},
                                    {-24.29, 0.3},
                                    {-13.0, 0.5},
                                    {-4.62, 0.7},
                                    {-2.69, 0.75},
                                    {2.67, 0.9},
                                    {6, 1.5},
                                    {0, notANumber},
                                    {0, infinity},
                                    {0, -infinity}})
        EXPECT_NEAR(ConsoleFaderScale::decibels(t.position), t.db, 0.005) << t.position;
    EXPECT_EQ(ConsoleFaderScale::decibels(0), -60) << "never minus infinity";
}

// Runs both compositions over 10 001 points: p in steps of 0.0001, db from −60 to +6 in steps of
// 0.0066. A segment whose two directions disagree between the anchors shows up here. ASSERT stops
// at the first miss instead of reporting thousands.
TEST(FaderLaw, InverseHoldsOverTheWholeTravel) {
    for (int i = 0; i <= 10'000; ++i) {
        const double p = i / 10'000.0;
        ASSERT_NEAR(ConsoleFaderScale::position(ConsoleFaderScale::decibels(p)), p, 1e-9) << p;
        const double db = -60 + 66 * p;
        ASSERT_NEAR(ConsoleFaderScale::decibels(ConsoleFaderScale::position(db)), db, 1e-9) << db;
    }
}

// One fader goes through all the stages, and later ones build on the level left by earlier ones. y
// grows downwards, so a smaller y means a louder level.
TEST(ConsoleFaderControl, PressDragEndsAndDoubleClick) {
    Bound level{-12};
    ConsoleFader fader(level.binding(), level.reset(0));
    fader.setFixedHeight(128);
    const auto g = ConsoleFader::geometry(128);
    // At this height the cap is 0.31 · 128 = 39.68 and the margin is half a cap plus one, 39.68 /
    // 2 + 1 = 20.84.
    EXPECT_NEAR(g.cap, 39.68, 1e-9);
    EXPECT_NEAR(g.margin, 20.84, 1e-9);

    // A still press on the cap keeps the shown level, also when grabbed off its centre.
    const double cap = g.capCentreY(-12);
    press(fader, {14, cap + 10});
    EXPECT_NEAR(level.value, -12, 1e-9);
    // The offset is the pointer minus the cap's centre and exists while the cap is held. Without
    // it a press ten points below the centre would move the level at once.
    ASSERT_TRUE(fader.grabOffset());
    EXPECT_NEAR(*fader.grabOffset(), 10, 1e-9);
    release(fader, {14, cap + 10});
    EXPECT_FALSE(fader.grabOffset());
    // Bounds of the cap are inclusive: x 28 and C/2 away still grab it.
    press(fader, {28, cap - g.cap / 2 + 1e-6});
    // The press stands a millionth of a point inside the upper edge, so rounding in the
    // subtraction cannot put it outside the cap.
    EXPECT_NEAR(level.value, -12, 1e-9);
    release(fader, {28, cap - g.cap / 2});
    press(fader, {28.5, cap + 10});
    // The pointer is ten points below the old centre, so the jump goes to a lower level.
    EXPECT_LT(level.value, -12) << "beside the cap the press jumps";
    level.value = -12;
    release(fader, {28.5, cap + 10});

    // A press beside the cap jumps its centre to the pointer.
    const double at = g.capCentreY(-3);
    press(fader, {45, at});
    EXPECT_NEAR(level.value, -3, 1e-9);
    release(fader, {45, at});

    // Drags past the ends hold +6 and −60.
    drag(fader, {14, g.capCentreY(-3)}, {14, -400});
    // Exact equality holds because the end value is clamped, not computed from the pointer. The
    // next drag has to start at the cap's place for +6, where this one left it.
    EXPECT_EQ(level.value, 6);
    drag(fader, {14, g.capCentreY(6)}, {14, 900});
    EXPECT_EQ(level.value, -60);

    // A double-click resets to 0 dB and starts no drag of its own.
    doubleClick(fader, {45, 30});
    // The gesture begins with a plain press beside the cap, which writes a level of its own. The
    // reset has to follow it for the value to end at 0.
    EXPECT_EQ(level.value, 0);
    EXPECT_EQ(level.resets, 1);
    // The move reports the left button as held, so a drag still running after the double-click
    // would change the level here.
    move(fader, {45, 100});
    EXPECT_EQ(level.value, 0);
}

// Covers levels the scale cannot show. −70 is drawn at the lower end and a still press there
// writes −60, so touching the cap brings the bound value back into range. NaN and −infinity are
// drawn and written as 0 dB.
TEST(ConsoleFaderControl, OutOfRangeAndNonFiniteLevels) {
    struct Case {
        double bound;
        double capPosition; // where the cap is drawn
        double written;     // what a still press on it writes
    };
    for (Case c : std::vector<Case>{{-70, 0, -60}, {9, 1, 6}, {notANumber, 0.82, 0}, {-infinity, 0.82, 0}}) {
        Bound level{c.bound};
        ConsoleFader fader(level.binding(), {});
        fader.setFixedHeight(128);
        const auto g = ConsoleFader::geometry(128);
        const double centre = g.capCentreY(c.bound);
        // Position 1 is the top and y counts down from there, hence 1 minus the position: 0 dB at
        // 0.82 lies 0.18 of the travel below the margin.
        EXPECT_NEAR(centre, g.margin + (1 - c.capPosition) * g.travel, 1e-9) << c.bound;
        press(fader, {14, centre});
        EXPECT_NEAR(level.value, c.written, 1e-9) << c.bound;
        release(fader, {14, centre});
    }
}

// Fader and knob share one Bound, so its counters cover both. The container is disabled rather
// than the controls, and Qt passes that state on to its children.
TEST(ConsoleFaderControl, DisabledIgnoresEverything) {
    Bound level{-12};
    QWidget container;
    auto* fader = new ConsoleFader(level.binding(), level.reset(0), &container);
    fader->setFixedHeight(128);
    auto* knob = new PanKnob(level.binding(), level.reset(0), &container);
    container.setEnabled(false);
    drag(*fader, {14, 60}, {14, 10});
    doubleClick(*fader, {14, 60});
    drag(*knob, {17, 17}, {60, 17});
    doubleClick(*knob, {17, 17});
    EXPECT_TRUE(accessibleActions(*fader).isEmpty());
    // Asked for by name although the fader lists no action: hiding the names alone would not be
    // enough to keep the level.
    accessibleAction(*fader, QAccessibleActionInterface::increaseAction());
    accessibleAction(*knob, QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(level.writes, 0);
    EXPECT_EQ(level.resets, 0);
    EXPECT_EQ(level.value, -12);
}

// The fader blits a kept picture of its shapes: after every change of level, height, enabled state or
// device ratio it must look as the fader drawn in place, within 3/255.
TEST(ConsoleFaderControl, KeptPictureLooksAsTheFaderDrawnInPlace) {
    const auto largestDifference = [](const QImage& a, const QImage& b) {
        // Different sizes count as the worst difference at once. That also keeps the loop from
        // running, so b is not read outside its bounds.
        int worst = a.size() == b.size() ? 0 : 255;
        for (int y = 0; y < a.height() && worst < 255; ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                  std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            }
        return worst;
    };
    Bound level{0};
    QWidget container; // disables the fader with it, as a header does
    auto* fader = new ConsoleFader(level.binding(), {}, &container);
    // The switch for the kept picture is static, so it applies beyond this one fader. It is turned
    // on again before returning to leave later tests in the usual state.
    const auto render = [&](double dpr, bool kept) {
        ConsoleFader::setPictureKept(kept);
        // The image size is in device pixels and is multiplied before the ratio is set: a fader 96
        // high gives (96 + 8) · 2 = 208 rows at ratio 2.
        QImage image(QSize(ConsoleFader::fixedWidth + 6, fader->height() + 8) * dpr,
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(QColor(38, 40, 46));
        fader->render(&image, QPoint(3, 5));
        ConsoleFader::setPictureKept(true);
        return image;
    };
    // Each step changes one input of the picture from the step before.
    struct Step {
        double dpr;
        int height;
        bool enabled;
        double db;
    };
    // The order matters, because the same fader goes through all steps. A picture wrongly kept
    // from the step before, such as the one for ratio 1 at ratio 2, differs from the direct
    // drawing.
    const Step steps[] = {{1, 128, true, -12},  {2, 128, true, -12}, {2, 300, true, -12},
                          {2, 300, false, -12}, {2, 300, false, 0},  {1, 300, false, 0},
                          {1, 96, false, 0},    {1, 96, true, 0},    {1, 96, true, -infinity},
                          {1, 96, true, 6},     {2, 96, true, 6},    {2, 128, true, -60}};
    for (const Step& step : steps) {
        fader->setFixedSize(ConsoleFader::fixedWidth, step.height);
        container.setEnabled(step.enabled);
        level.value = step.db;
        const QImage direct = render(step.dpr, false);
        EXPECT_LE(largestDifference(render(step.dpr, true), direct), 3)
            << "dpr " << step.dpr << ", height " << step.height << ", enabled " << step.enabled << ", "
            << step.db << " dB";
    }
}

// The limits 136, 96 and 70 still belong to the richer set, which the rows just below them show.
// At 96 all nine marks stand and six are labelled; at 95.9 four labels remain.
TEST(ConsoleFaderControl, MarkSetsByHeight) {
    using S = std::vector<double>;
    const S all = {6, 0, -5, -10, -15, -20, -30, -40, -60};
    struct Case {
        double height;
        S marks, labelled;
    };
    for (const Case& c : std::vector<Case>{{200, all, all},
                                           {136, all, all},
                                           {135.9, all, {6, 0, -10, -20, -40, -60}},
                                           {96, all, {6, 0, -10, -20, -40, -60}},
                                           {95.9, all, {6, 0, -20, -60}},
                                           {70, all, {6, 0, -20, -60}},
                                           {69.9, {6, 0, -20, -60}, {0, -60}}}) {
        const auto s = ConsoleFader::scale(c.height);
        EXPECT_EQ(s.marks, c.marks) << c.height;
        EXPECT_EQ(s.labelled, c.labelled) << c.height;
    }
}

TEST(ConsoleFaderControl, AccessibilityReadsAndAdjusts) {
    GermanNumbers german;
    Bound level{-6};
    ConsoleFader fader(level.binding(), {});
    EXPECT_EQ(accessibleText(fader, QAccessible::Name), QStringLiteral("Lautstärkefader"));
    EXPECT_EQ(accessibleText(fader, QAccessible::Value), QStringLiteral("−6,0 dB"));
    EXPECT_EQ(fader.toolTip(), QStringLiteral("Lautstärke · Doppelklick: 0 dB"));
    level.value = 5.5;
    // 5.5 and −59.5 lie close to the ends, so one step has to stop at the limit instead of passing
    // it.
    accessibleAction(fader, QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(level.value, 6);
    level.value = -59.5;
    accessibleAction(fader, QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(level.value, -60);

    // Screen readers read and set the number through the value interface, within the fader's range.
    QAccessibleValueInterface* number = QAccessible::queryAccessibleInterface(&fader)->valueInterface();
    ASSERT_NE(number, nullptr);
    level.value = -6;
    EXPECT_EQ(number->currentValue().toDouble(), -6);
    EXPECT_EQ(number->minimumValue().toDouble(), -60);
    EXPECT_EQ(number->maximumValue().toDouble(), 6);
    // A number above the range is clamped to +6 rather than refused.
    number->setCurrentValue(12.0);
    EXPECT_EQ(level.value, 6);
    fader.setEnabled(false);
    number->setCurrentValue(-20.0);
    EXPECT_EQ(level.value, 6) << "refused while disabled";
}

TEST(PanKnobControl, DragStopsAtTheSidesAndDoubleClickCentres) {
    Bound pan{0};
    PanKnob knob(pan.binding(), pan.reset(0));
    // 250 points to the right stop at +1, pointer at 135°.
    drag(knob, {17, 17}, {267, 17});
    EXPECT_EQ(pan.value, 1);
    EXPECT_EQ(knob.angle(), 135);
    EXPECT_FALSE(knob.initial());
    // Up turns it clockwise as right does: 30 up from +0.2 is +0.5; left and down go the other way.
    pan.value = 0.2;
    drag(knob, {17, 17}, {17, -13});
    EXPECT_NEAR(pan.value, 0.5, 1e-12);
    // 20 to the left and 20 down add up to −40 points, so 0.5 − 0.4 = 0.1.
    drag(knob, {17, 17}, {-3, 37});
    EXPECT_NEAR(pan.value, 0.1, 1e-12);
    // Less than one point is no drag; a press outside the circle none either.
    const int writes = pan.writes;
    drag(knob, {17, 17}, {17.5, 17.5});
    drag(knob, {1, 1}, {60, 1});
    // Counting writes also catches a drag that writes the old value back, as half a point right
    // and half a point down cancel out.
    EXPECT_EQ(pan.writes, writes);
    doubleClick(knob, {17, 17});
    EXPECT_EQ(pan.value, 0);
    EXPECT_EQ(pan.resets, 1);
}

TEST(PanKnobControl, ReadoutTriangleAndAccessibleSide) {
    GermanNumbers german;
    struct Case {
        double pan;
        int side;
        const char* amount;
        const char* spoken;
    };
    // The readout rounds to whole percent, while speech names a side from 0.01 on. 0.007 therefore
    // shows as 1 with a side but is spoken as the centre, and 0.005 shows as 0 without a side. The
    // amount has no sign; side() carries it.
    for (const Case& c : std::vector<Case>{{0, 0, "0", "Mitte"},
                                           {0.005, 0, "0", "Mitte"},
                                           {0.007, 1, "1", "Mitte"},
                                           {-0.007, -1, "1", "Mitte"},
                                           {0.01, 1, "1", "1 rechts"},
                                           {-0.5, -1, "50", "50 links"},
                                           {1, 1, "100", "100 rechts"}}) {
        Bound pan{c.pan};
        PanKnob knob(pan.binding(), {});
        ConsolePanReadout readout;
        readout.setValue(c.pan);
        EXPECT_EQ(readout.side(), c.side) << c.pan;
        EXPECT_EQ(readout.amount(), QString::fromLatin1(c.amount)) << c.pan;
        EXPECT_EQ(accessibleText(knob, QAccessible::Value), QString::fromUtf8(c.spoken)) << c.pan;
    }
    Bound pan{0.98};
    PanKnob knob(pan.binding(), {});
    accessibleAction(knob, QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(pan.value, 1);
}

TEST(ConsoleReadouts, ValueTextsAndDrawing) {
    GermanNumbers german;
    ConsoleValueReadout readout;
    // The readout does not clamp: −70 stays −70,0 although the fader ends at −60. −12.25 is exact
    // in binary and so a true tie, which goes to the even digit and gives −12,2.
    for (auto [db, text] : std::vector<std::pair<double, const char*>>{
             {-6, "−6,0"}, {-70, "−70,0"}, {0.04, "0,0"}, {5.96, "6,0"}, {-12.25, "−12,2"}}) {
        readout.setValue(db);
        EXPECT_EQ(readout.text(), QString::fromUtf8(text)) << db;
    }
    EXPECT_EQ(readout.toolTip(), QStringLiteral("Faderpegel in dB"));
    // The pan readout draws green on near-black.
    ConsolePanReadout pan;
    pan.setValue(0.5);
    const QImage image = pan.grab().toImage();
    int green = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A true condition adds 1. The colour limits leave room for softened edges, and the
            // count has to exceed just ten, so the check does not hang on exact shapes.
            green += c.green() > 150 && c.blue() < 120 && c.red() < 200;
        }
    EXPECT_GT(green, 10);
    EXPECT_LT(image.pixelColor(2, 8).lightness(), 40);
}
