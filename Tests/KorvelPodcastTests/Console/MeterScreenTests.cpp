// What the console's meters leave on screen after a run of changing levels: the window's pixels, painted
// only where each tick asked, must be those of the same meters shown afresh at the last level (within
// 1.5/255), so a bar, cap, line or readout left over from an earlier tick shows as a difference.

#include "KorvelPodcast/Console/ChannelStrips.hpp"
#include "KorvelPodcast/Console/ContinuousMeters.hpp"
#include "KorvelPodcast/Console/MasterMeter.hpp"
#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcastTests/Support/ImageDifference.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include <QApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace KorvelPodcast;
using PodcastCore::InsertChannel;

namespace {

// One level of every meter: the channels' entry and the master's reading.
struct Step {
    ChannelLevel channel;
    StereoMeterInput master;
    double seconds = 1.0 / 60; // since the step before
};

// A stereo and a mono channel (fader with rail, peak readout with its own rail) and the meter panel.
struct Meters {
    Platform::MemorySettingsStore settings;
    TransportState transport;
    MasterMeterDisplay master{settings};
    QWidget window;
    InsertChannel stereo = InsertChannel::subgroup(1);
    InsertChannel mono = InsertChannel::subgroup(2);
    double tick = 0;

    Meters() {
        double gain = -6;
        const ValueBinding binding{[gain] { return gain; }, [](double) {}};
        auto* a = new ChannelFader(binding, [] {}, transport, stereo, 2, 128, [] {}, true, &window);
        auto* b = new ChannelFader(binding, [] {}, transport, mono, 1, 97, [] {}, false, &window);
        auto* c = new ChannelLevelMeter(transport, stereo, 2, true, [] {}, &window);
        auto* d = new ChannelLevelMeter(transport, mono, 1, false, [] {}, &window);
        auto* panel = new TransportMeterPanel(master, [] {}, [] {}, &window);
        a->move(4, 4);
        b->move(80, 4);
        c->move(150, 4);
        d->move(150, 50);
        panel->setGeometry(4, 160, 420, TransportMeterPanel::panelHeight);
        window.resize(430, 244);
    }

    void set(const Step& step) {
        PlaybackDisplay display;
        display.channels[stereo.key()] = step.channel;
        display.channels[mono.key()] = step.channel;
        tick += step.seconds;
        master.update(step.master, "MASTER", 0.5, tick);
        transport.setDisplay(std::move(display));
    }

    QImage screen() {
        QApplication::processEvents();
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(
            QImage::Format_ARGB32);
    }
};

} // namespace

TEST(MeterScreen, ChangingLevelsLeaveTheDrawingOfAFreshMeter) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Rising, falling by a little and by a lot, overloads set and cleared, silence, a broken reading, and
    // the master's peak and hold lines passing each other, its peak falling away from a held hold and the
    // hold let go after a pause.
    const std::vector<Step> steps = {
        {{0.5f, 0.25f, false, false}, {0.5f, 0.25f, 0.25f, 0.12f, false, false}},
        {{0.9f, 0.01f, false, false}, {0.9f, 0.1f, 0.5f, 0.05f, false, false}},
        {{0.88f, 0.011f, false, false}, {0.2f, 0.3f, 0.1f, 0.2f, false, false}},
        {{0.1f, 1.0f, false, true}, {1.0f, 0.01f, 0.7f, 0.005f, true, false}},
        {{0.0001f, 0.0001f, false, false}, {0.001f, 0.001f, 0.0005f, 0.0005f, false, false}},
        {{1.0f, 1.0f, true, true}, {0.6f, 0.95f, 0.3f, 0.6f, false, false}},
        {{0.3f, 0.31f, false, false}, {0.31f, 0.3f, 0.2f, 0.2f, false, false}},
        {{0.3f, 0.31f, false, false}, {0.05f, 0.04f, 0.02f, 0.02f, false, false}, 2},
        {{0.3f, 0.31f, false, false}, {0.1f, 0.2f, 0.05f, 0.1f, false, false}, 10},
        {{nan, 0.7f, false, false}, {0.05f, 0.6f, 0.02f, 0.3f, false, false}},
        {{0, 0, false, false}, {0, 0, 0, 0, false, false}},
    };
    Meters moving;
    moving.window.show();
    QImage previous = moving.screen();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        moving.set(steps[i]);
        const QImage shown = moving.screen();
        EXPECT_NE(shown, previous) << "step " << i << " draws something new";
        previous = shown;
        // Fresh meters taken through the same master readings (its hold and maximum depend on them), shown
        // only at the end.
        Meters fresh;
        for (std::size_t j = 0; j <= i; ++j)
            fresh.set(steps[j]);
        fresh.window.show();
        const QImage reference = fresh.screen();
        QPoint at;
        const int difference = AppTest::largestDifference(shown, reference, &at);
        EXPECT_GE(difference, 0) << "step " << i;
        EXPECT_LE(difference, 1) << "step " << i << ", first worst pixel " << at.x() << ", " << at.y();
    }
}
