// The analyser's driver on its worker thread (stored settings, generations, peaks) and its panel: the
// layout's numbers, the real painting into a QImage and the header's controls.

#include "KorvelPodcast/Console/ContinuousMeters.hpp"
#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "KorvelPodcast/Settings/SpectrumAnalyzer.hpp"
#include "KorvelPodcastTests/Support/AppRig.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace KorvelPodcast;
using PodcastCore::SpectrumChannel;
using PodcastCore::SpectrumSettings;

namespace {

// Feeds the analyser synthetic blocks through a small rig and checks what its display, layout,
// painter and panel make of them. A block goes into the display, is worked off on the worker, and
// its result becomes visible only when the main queue is drained, so a test feeds first, settles
// second and reads the levels last. Settings take the other way: an edit goes through the display
// into the in-memory store, where the tests read it back. The layout and painting tests need no
// driver, as they work from settings and a size alone.
constexpr const char* key = "spectrumSettings.v1";

// Samples at 48 kHz, so 1,000 Hz repeats every 48 frames. The phase starts at zero on each call:
// blocks whose length is no multiple of 48 do not join smoothly.
std::vector<float> sine(double frequency, double amplitude, std::size_t frames) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / 48'000));
    return out;
}

// The store is declared before the display and so outlives it. The clock lambda captures this,
// which means a Driver has to stay at its address.
struct Driver {
    Platform::MemorySettingsStore defaults;
    double now = 10;
    std::unique_ptr<SpectrumDisplay> display;

    explicit Driver(std::optional<std::string> stored = std::nullopt) {
        // The text has to be in the store before the display is built, as the tests look at what
        // it read on construction. Without a value the key stays absent.
        if (stored)
            defaults.setText(key, *stored);
        display = std::make_unique<SpectrumDisplay>(defaults, key, [this] { return now; });
    }
    // Edits a copy of the current settings and hands the whole back, so members the edit leaves
    // alone keep their values.
    void set(const std::function<void(SpectrumSettings&)>& edit) {
        SpectrumSettings next = display->settings();
        edit(next);
        display->setSettings(next);
    }
    // Returns once the worker is done, but takes nothing over: the result waits for settle(). Both
    // channels get the same block.
    void feed(std::size_t frames) {
        auto block = sine(1000, 0.5, frames);
        display->analyze(block, block);
        display->waitForWorker();
    }
    void settle() { AppTest::drainMainQueue(); }
};

} // namespace

TEST(SpectrumDriver, StoredSettingsAreReadMemberByMember) {
    SpectrumSettings defaults;
    SpectrumSettings held = defaults;
    // Zero seconds is a valid value, the manual hold, and must not be replaced by the default like
    // an unusable one.
    held.holdSeconds = 0;
    struct Row {
        const char* name;
        std::optional<std::string> stored;
        SpectrumSettings expected;
    } rows[] = {
        {"nothing stored", std::nullopt, defaults},
        {"no object", "[1,2]", defaults},
        {"no JSON", "{\"enabled\":", defaults},
        {"unknown channel, scale 5", "{\"channel\":\"xyz\",\"scalingDB\":5}", defaults},
        {"a frozen display thaws", "{\"freeze\":true}", defaults},
        {"manual hold stays", "{\"holdSeconds\":0}", held},
    };
    for (const Row& row : rows) {
        Driver d(row.stored);
        EXPECT_EQ(d.display->settings(), row.expected) << row.name;
    }
    Driver frozen("{\"freeze\":true,\"enabled\":true}");
    // Changing any member writes the settings anew; the stored text then has freeze off although
    // it was loaded with freeze on.
    frozen.set([](SpectrumSettings& s) { s.peakHold = false; });
    const auto stored = SpectrumSettings::decode(*frozen.defaults.text(key));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->freeze);
    EXPECT_TRUE(stored->enabled);
    EXPECT_FALSE(stored->peakHold);
}

TEST(SpectrumDriver, ResultsCountDisplayPeriodsAndBelongToTheirGeneration) {
    Driver d;
    d.set([](SpectrumSettings& s) { s.enabled = true; });
    // One frame short of a display period. The frames are kept, so the single frame fed next
    // completes 1,600, which is 1/30 s at 48 kHz.
    d.feed(1'599);
    d.settle();
    EXPECT_TRUE(d.display->levels().bands().empty()) << "no picture before 1,600 frames";
    d.feed(1);
    d.settle();
    EXPECT_EQ(d.display->results(), 1);
    EXPECT_EQ(d.display->levels().bands().size(), 32u);
    EXPECT_EQ(d.display->levels().peaks().size(), 32u);
    // Four divisions of 9 dB below the reference of -18, and one dB more: -18 - 36 - 1 = -55.
    EXPECT_EQ(d.display->levels().floor(), -55);
    for (double band : d.display->levels().bands())
        EXPECT_GE(band, -55);

    // A result still on its way when the channel changes is dropped; the new analyser starts afresh.
    d.feed(1'600);
    d.set([](SpectrumSettings& s) { s.channel = SpectrumChannel::left; });
    EXPECT_TRUE(d.display->levels().bands().empty());
    d.settle();
    // Still 1: draining the queue delivered the old channel's result, and it was not counted.
    EXPECT_EQ(d.display->results(), 1);
    EXPECT_TRUE(d.display->levels().bands().empty());
    d.feed(1'600);
    d.settle();
    EXPECT_EQ(d.display->results(), 2);

    // A new weighting clears the peaks only; a new scale clears nothing and lowers the next floor.
    d.set([](SpectrumSettings& s) { s.weighting = PodcastCore::RTAWeighting::a; });
    EXPECT_TRUE(d.display->levels().peaks().empty());
    EXPECT_FALSE(d.display->levels().bands().empty());
    d.set([](SpectrumSettings& s) { s.scalingDB = 6; });
    EXPECT_FALSE(d.display->levels().bands().empty());
    // The changed scale reaches the floor only with the next result, hence another full period
    // before it is read.
    d.feed(1'600);
    d.settle();
    EXPECT_EQ(d.display->levels().floor(), -18 - 24 - 1);

    // Peak hold off: no peaks, now or later.
    d.set([](SpectrumSettings& s) { s.peakHold = false; });
    d.feed(1'600);
    d.settle();
    EXPECT_TRUE(d.display->levels().peaks().empty());
    EXPECT_FALSE(d.display->levels().bands().empty());

    // Held: nothing is taken over.
    d.set([](SpectrumSettings& s) { s.freeze = true; });
    const auto before = d.display->results();
    // Two full periods, which would have given further results if the display were not held.
    d.feed(3'200);
    d.settle();
    EXPECT_EQ(d.display->results(), before);
    EXPECT_EQ(d.display->droppedBlocks(), 0);
}

TEST(SpectrumDriver, IdleDecayFeedsAtMostATenthOfASecondAndStopsAtTheFloor) {
    Driver d;
    d.set([](SpectrumSettings& s) {
        s.enabled = true;
        s.peakHold = false;
    });
    d.feed(1'600);
    d.settle();
    ASSERT_FALSE(d.display->levels().bands().empty());
    d.display->idle(20);
    EXPECT_EQ(d.display->idleTime(), 20) << "the first idle step only notes the time";
    const auto results = d.display->results();
    // The limit of 200 steps keeps a decay that never ends from hanging the test; it then fails on
    // the idle time below.
    for (int i = 1; i <= 200 && d.display->idleTime(); ++i) {
        d.display->idle(20 + i * 5.0);
        d.display->waitForWorker();
        d.settle();
    }
    EXPECT_GT(d.display->results(), results);
    EXPECT_FALSE(d.display->idleTime()) << "everything reached the floor";
    // Compared exactly: the bands have to land on the floor, not just come close to it.
    for (double band : d.display->levels().bands())
        EXPECT_EQ(band, d.display->levels().floor());
}

TEST(SpectrumLayoutTest, ThePanelsGraphAreaLabelsEverySecondDivision) {
    SpectrumLayout layout{SpectrumSettings{}, QSizeF(270, 42)};
    // From 270 x 42, 14 points go at the left, 1 at the right, 1 at the top and 11 at the bottom.
    EXPECT_EQ(layout.plot(), QRectF(14, 1, 255, 30));
    EXPECT_EQ(layout.divisions(), (std::vector<double>{9, 0, -9, -18, -27, -36}));
    // Five steps share 30 points, 6 for each, and every second line gets a label. At a height of
    // 72 each step has 12 points and all six lines are labelled.
    EXPECT_EQ(layout.labelled(), (std::vector<double>{0, -18, -36}));
    EXPECT_EQ(layout.raster(), layout.divisions()) << "gaps on the division lines only";
    // Levels outside the scale are clamped to the plot's edges, 1 and 31.
    EXPECT_DOUBLE_EQ(layout.y(100), 1);
    EXPECT_DOUBLE_EQ(layout.y(-100), 31);
    // -9 lies 18 dB below the top of a 45 dB range: 1 + 30 * 0.4 = 13.
    EXPECT_DOUBLE_EQ(layout.y(-9), 1 + 30 * 18.0 / 45);
    EXPECT_EQ(layout.frequencyLabels().back().second, std::string("H"));

    SpectrumLayout tall{SpectrumSettings{}, QSizeF(270, 72)};
    EXPECT_EQ(tall.labelled().size(), 6u);
    // Six division lines and two gaps in each of the five steps: 6 + 10 = 16.
    EXPECT_EQ(tall.raster().size(), 16u) << "two extra gaps per division";
    SpectrumSettings noHigh;
    noHigh.highBand = false;
    SpectrumLayout narrow{noHigh, QSizeF(20, 42)};
    EXPECT_EQ(narrow.barWidth(), 1.0) << "bars never narrower than a point";
    EXPECT_EQ(narrow.frequencyLabels().size(), 5u);
}

TEST(SpectrumLayoutTest, BarsAreClampedAndPeaksStayAboveTheBaseline) {
    const SpectrumSettings settings;
    const SpectrumLayout layout{settings, QSizeF(290, 42)};
    QImage image(290, 42, QImage::Format_ARGB32);
    image.fill(Qt::black);
    // -200 is far below the scale, so bands and peaks not set below must leave their columns
    // black.
    std::vector<double> bands(32, -200), peaks(32, -200);
    bands[0] = settings.referenceDBFS + 100;      // above the top: drawn to the top
    bands[1] = settings.referenceDBFS - 36;       // at the bottom: no bar
    peaks[2] = settings.referenceDBFS - 36 + 0.1; // just above the bottom: a mark on the baseline
    {
        // The inner scope ends the painter before the image's pixels are read.
        QPainter painter(&image);
        SpectrumPainting::bars(painter, layout, bands, peaks, 1);
    }
    // Samples the middle of a band's bar. The baseline is 31, so baseline - 1 is the last row
    // above it.
    auto at = [&](int band, double y) {
        return image.pixelColor(int(layout.barX(band) + layout.barWidth() / 2), int(y));
    };
    const double baseline = layout.plot().bottom();
    EXPECT_NE(at(0, layout.plot().top() + 0.5), QColor(Qt::black)) << "clamped to the top";
    EXPECT_NE(at(0, baseline - 4), QColor(Qt::black));
    EXPECT_EQ(at(1, baseline - 1), QColor(Qt::black));
    EXPECT_EQ(at(2, baseline - 1), MeterPanelStyle::hold());
    EXPECT_EQ(at(2, baseline + 1), QColor(Qt::black)) << "never below the baseline";
    EXPECT_EQ(at(3, baseline - 1), QColor(Qt::black));
}

TEST(SpectrumPanel, HeaderFollowsTheSettingsAndThePowerButtonSwitches) {
    Driver d;
    SpectrumAnalyzerView view(*d.display);
    view.resize(290, SpectrumAnalyzerView::panelHeight);
    // isVisibleTo() asks whether a child would show with its parent, so the checks do not hang on
    // the window really being on screen.
    view.show();
    EXPECT_FALSE(view.menuButton()->isVisibleTo(&view)) << "no menu while off";
    EXPECT_TRUE(view.offLabel()->isVisibleTo(&view));
    EXPECT_EQ(view.offLabel()->text(), "AUS");
    view.powerButton()->click();
    EXPECT_TRUE(d.display->settings().enabled);
    EXPECT_TRUE(view.menuButton()->isVisibleTo(&view));
    EXPECT_FALSE(view.offLabel()->isVisibleTo(&view));
    EXPECT_EQ(view.menuButton()->text(), "L/R · Fast ▾");
    d.set([](SpectrumSettings& s) { s.ballistics = PodcastCore::RTABallistics::peak; });
    EXPECT_EQ(view.menuButton()->text(), "L/R · Peak ▾");
    d.set([](SpectrumSettings& s) { s.freeze = true; });
    EXPECT_EQ(view.menuButton()->text(), "HOLD ▾");

    // The menu's scale entries and a pick through it.
    QStringList titles;
    for (QAction* action : view.settingsMenu()->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Kanal", "Ballistik", "Skalierung", "Referenz (0 dB)", "Bewertung",
                                   "H-Band über 20 kHz", "Peak Hold", "Haltezeit", "Anzeige halten",
                                   "Peak-Speicher löschen"}));
    // Taken by position: entry 2 is "Skalierung", as the list of titles has just confirmed.
    QMenu* scale = view.settingsMenu()->actions()[2]->menu();
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->actions()[2]->text(), "9 dB je Teilung · 45 dB");
    scale->actions()[0]->trigger();
    EXPECT_EQ(d.display->settings().scalingDB, 3);
    EXPECT_EQ(SpectrumSettings::decode(*d.defaults.text(key))->scalingDB, 3);

    // A published result repaints the graph.
    d.set([](SpectrumSettings& s) { s.freeze = false; });
    // Drained before counting, so that a repaint caused by the setting is not taken for one caused
    // by the result.
    d.settle();
    const int paints = view.graph()->paints();
    d.feed(1'600);
    d.settle();
    EXPECT_GT(view.graph()->paints(), paints);
    // Grabbing paints the view too, so it comes after the comparison of the counts.
    QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(290, 68));
}
