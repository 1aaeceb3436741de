// The channel level meter and its peak reading as a table, the placeholder of live readouts, and the
// console controls in a track header on the real store: fader, pan knob and meter make the header's store
// calls.

#include "KorvelPodcast/Console/ChannelStrips.hpp"
#include "KorvelPodcast/Console/ConsoleFaderScale.hpp"
#include "KorvelPodcast/Console/ContinuousMeters.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Timeline/TrackHeader.hpp"
#include "KorvelPodcastTests/Console/ConsoleTestSupport.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Support/FixedUUID.hpp"

#include <QApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KorvelPodcast;
using namespace ConsoleTest;
using PodcastCore::InsertChannel;

// The text is 20 · log10 of the level to one decimal place: 0.5 gives −6,0, 0.25 gives −12,0 and
// 2.0 gives 6,0. CLIP comes from the overload flags, not from the level, so 2.0 without a flag
// stays a number.
TEST(ChannelPeakReading, TextsAndClipping) {
    // Stays alive through the whole test, as the expected texts have a decimal comma.
    GermanNumbers german;
    const InsertChannel channel = InsertChannel::subgroup(3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        // Empty means that the display gets no entry for the channel at all, unlike an entry of
        // silence. Both read −∞.
        std::optional<ChannelLevel> level;
        // With 1, only the left side's level and flag are read; whatever the right side holds is
        // ignored.
        int channels;
        const char* text;
        bool clipping;
    };
    const std::vector<Case> cases = {
        {"no entry", std::nullopt, 2, "−∞", false},
        {"stereo takes the louder side", ChannelLevel{0.25f, 0.5f, false, false}, 2, "−6,0", false},
        {"mono reads the left side", ChannelLevel{0.25f, 0.5f, false, false}, 1, "−12,0", false},
        {"full scale", ChannelLevel{1.0f, 0, false, false}, 2, "0,0", false},
        {"above full scale without a flag", ChannelLevel{2.0f, 0, false, false}, 2, "6,0", false},
        {"exactly the threshold", ChannelLevel{0.000001f, 0, false, false}, 2, "−∞", false},
        {"just above it", ChannelLevel{0.00000101f, 0, false, false}, 2, "−119,9", false},
        {"silence", ChannelLevel{}, 2, "−∞", false},
        {"mono ignores the right overload", ChannelLevel{0.5f, 0.5f, false, true}, 1, "−6,0", false},
        {"stereo right overload", ChannelLevel{0.5f, 0.5f, false, true}, 2, "CLIP", true},
        {"left overload", ChannelLevel{0.5f, 0.5f, true, false}, 1, "CLIP", true},
        {"not a number", ChannelLevel{nan, nan, false, false}, 2, "−∞", false},
        {"infinite", ChannelLevel{inf, 0, false, false}, 2, "−∞", false},
    };
    for (const Case& c : cases) {
        // A new display for each case, so no entry of an earlier case is left in the one that has
        // none.
        PlaybackDisplay display;
        if (c.level)
            display.channels[channel.key()] = *c.level;
        const ChannelPeakReading r = ChannelPeakReading::of(display, channel, c.channels);
        EXPECT_EQ(r.text, QString::fromUtf8(c.text)) << c.what;
        EXPECT_EQ(r.isClipping, c.clipping) << c.what;
    }
    // The threshold itself: −120 dBFS reads as a number only above 0.000001.
    PlaybackDisplay display;
    // The next float above the threshold already reads as a number, rounded to −120,0, while the
    // threshold itself reads −∞. The comparison is therefore strict.
    display.channels[channel.key()] = ChannelLevel{std::nextafter(0.000001f, 1.0f), 0, false, false};
    EXPECT_EQ(ChannelPeakReading::of(display, channel, 2).text, QStringLiteral("−120,0"));
}

// Every numeric character turns into "0", also the fraction sign and Arabic digits, while signs,
// separators and letters stay. In these cases the placeholder has as many characters as the text
// it stands for.
TEST(LiveReadout, NumbersBecomeZeros) {
    for (auto [in, out] : std::vector<std::pair<const char*, const char*>>{{"12:34.5", "00:00.0"},
                                                                           {"−∞", "−∞"},
                                                                           {"", ""},
                                                                           {"½ h", "0 h"},
                                                                           {"-120.0", "-000.0"},
                                                                           {"٣٤", "00"}})
        EXPECT_EQ(LiveReadout::templateText(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(ChannelLevelMeter, PlaceholderClickAndSteadyRepaints) {
    TransportState transport;
    const InsertChannel channel = InsertChannel::master();
    int resets = 0;
    ChannelLevelMeter meter(transport, channel, 2, false, [&] { ++resets; });
    EXPECT_EQ(meter.width(), 32);
    EXPECT_EQ(meter.toolTip(),
              QStringLiteral("Sample-Peak · dBFS · Klick setzt Übersteuerungsanzeigen zurück"));
    EXPECT_EQ(meter.accessibleName(), QStringLiteral("Kanalpegel in dBFS"));
    // The text has only two characters, so five is a lower bound. "−119,2" raises it to six and
    // "CLIP" with four brings it back to five.
    EXPECT_EQ(meter.placeholderLength(), 5) << "−∞";
    PlaybackDisplay d;
    d.channels["master"] = ChannelLevel{0.0000011f, 0, false, false};
    // The meter follows the transport's display by itself; nothing else is called on it before the
    // reading is checked.
    transport.setDisplay(d);
    EXPECT_EQ(meter.reading().text, QStringLiteral("−119,2"));
    EXPECT_EQ(meter.placeholderLength(), 6);
    // Changes only the local copy. The meter sees the flag once the display is set again, and it
    // counts because the meter shows two channels.
    d.channels["master"].rightOverload = true;
    transport.setDisplay(d);
    EXPECT_EQ(meter.reading().text, QStringLiteral("CLIP"));
    EXPECT_EQ(meter.placeholderLength(), 5);
    // CLIP draws red.
    meter.show();
    QApplication::processEvents();
    QImage image = meter.grab().toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Grey text has about equal red, green and blue, so it cannot meet both conditions.
            // Only the red of CLIP adds to the count.
            red += c.red() > 180 && c.green() < 120;
        }
    EXPECT_GT(red, 5);
    // A click anywhere runs the reset, gaps included.
    press(meter, {1, 1});
    release(meter, {1, 1});
    EXPECT_EQ(resets, 1);
    // An unchanged reading repaints nothing.
    const int repaints = meter.repaints();
    for (int i = 0; i < 10; ++i)
        transport.setDisplay(d);
    // Widget updates are queued as events; without this a needless repaint would not yet show in
    // the count.
    QApplication::processEvents();
    EXPECT_EQ(meter.repaints(), repaints);
    // With bars the rail sits left of the slot, 32 points high.
    ChannelLevelMeter bars(transport, channel, 2, true, [] {});
    ASSERT_NE(bars.rail(), nullptr);
    EXPECT_EQ(bars.rail()->height(), 32);
    // The rail of 9, a gap of 5 and the text slot of 32 make 46.
    EXPECT_EQ(bars.width(), 9 + 5 + 32);
}

// The readout's text lands where Qt's own one-line layout puts it, aligned right and centred upright in
// its slot, in grey or, for CLIP, in red: within 1.5/255 of each pixel.
TEST(ChannelLevelMeter, ReadoutDrawsAsQtLaysOutTheLine) {
    TransportState transport;
    const InsertChannel channel = InsertChannel::master();
    for (bool bars : {false, true}) {
        ChannelLevelMeter meter(transport, channel, 2, bars, [] {});
        // The levels give texts of different lengths, from "−∞" to "−119,2", so right alignment is
        // tried with narrow and wide lines. The last pair draws CLIP.
        for (const auto& [level, clip] : std::vector<std::pair<float, bool>>{
                 {0, false}, {0.5f, false}, {0.0011f, false}, {1, false}, {0.0000011f, false}, {0.9f, true}}) {
            PlaybackDisplay d;
            d.channels["master"] = ChannelLevel{level, level, clip, false};
            transport.setDisplay(d);
            // Taken from the meter itself, so this test judges place and colour only; the wording
            // is covered by the table test above.
            const QString text = meter.reading().text;
            // Both images start from the same opaque grey, so the smoothed edges of the letters
            // blend with the same background.
            auto canvas = [&] {
                QImage image(meter.size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(QColor(30, 30, 32));
                return image;
            };
            QImage drawn = canvas();
            // Drawing the children without the window background keeps the grey fill; the default
            // flags would paint over it.
            meter.render(&drawn, {}, {}, QWidget::DrawChildren);
            QImage reference = canvas();
            {
                // The painter lives in a block of its own, so it has finished before the pixels
                // are read.
                QPainter p(&reference);
                // The bars are drawn into the reference too, so that they cancel out in the
                // comparison. They go to the origin, which matches only while the rail sits at the
                // meter's top left.
                if (meter.rail() != nullptr)
                    meter.rail()->render(&p, {}, {}, QWidget::DrawChildren);
                p.setFont(ConsoleText::font(&meter, 9, QFont::Normal, true));
                p.setPen(clip ? MeterPanelStyle::systemRed() : QColor(142, 142, 147));
                // With bars the slot starts after the rail and the gap, at 14; without them at 0.
                const int left = bars ? 9 + 5 : 0;
                p.drawText(QRect(left, 0, 32, meter.height()), Qt::AlignRight | Qt::AlignVCenter, text);
            }
            // The largest difference in red, green or blue over all pixels; alpha is not compared.
            int worst = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) {
                    const QRgb a = drawn.pixel(x, y);
                    const QRgb b = reference.pixel(x, y);
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b))});
                }
            // Differences are whole steps, so the permitted 1.5 means at most 1.
            EXPECT_LE(worst, 1) << text.toStdString() << (bars ? " beside bars" : "");
            // Two blank images would agree as well; this makes sure that the meter drew something.
            EXPECT_NE(drawn, canvas()) << "something is drawn";
        }
    }
}

class HeaderConsole : public AppTest::StoreTest {};

// Works on one track through the header's own widgets, found by object name, and reads the results
// back from the store. The steps build on each other: each starts from the values that the one
// before left.
TEST_F(HeaderConsole, FaderKnobAndMeterMakeTheHeadersStoreCalls) {
    StudioStore& s = makeStore();
    PodcastCore::Session session = PodcastCore::Session::podcast();
    PodcastCore::Track track = PodcastCore::Track::make(TestSupport::fixedID(1, 0x72), "Gast", 0, 2, 0, 0, 0,
                                                        false, false, false, 0);
    // The same 160 as the height callback and the widget's size below, so all three agree.
    track.displayHeight = 160;
    track.volumeDB = -70; // beyond the travel: the cap sits at the bottom, the readout says what is stored
    session.tracks = {track};
    s.setSession(session);
    TrackHeader head(
        s, track.id, [] { return 160.0; }, {}, {}, nullptr);
    head.resize(218, 160);
    head.show();
    QApplication::processEvents();
    auto* fader = head.findChild<ChannelFader*>(QStringLiteral("trackFader"));
    ASSERT_NE(fader, nullptr);
    EXPECT_EQ(fader->readout()->text(), QStringLiteral("−70,0"));
    EXPECT_EQ(fader->rail()->width(), 9) << "a stereo track";
    const double h = fader->fader()->height();
    // 160 − 64 leaves 96, below the cap of 180.
    EXPECT_EQ(h, std::min(160.0 - 64, 180.0));
    const auto g = ConsoleFader::geometry(h);
    // −70 and −60 put the cap at the same place, the bottom of the travel, so a press computed
    // from either one hits it.
    EXPECT_NEAR(g.capCentreY(-70), g.margin + g.travel, 1e-9);
    // A still press on the cap writes the clamped level.
    press(*fader->fader(), {14, g.capCentreY(-70)});
    release(*fader->fader(), {14, g.capCentreY(-70)});
    EXPECT_EQ(s.session().tracks[0].volumeDB, -60);
    // A drag 20 points up lands on the law's value there.
    drag(*fader->fader(), {14, g.capCentreY(-60)}, {14, g.capCentreY(-60) - 20});
    // The drag starts at the bottom, so 20 points up is the share 20 / travel of the way, which
    // the scale turns into decibels.
    EXPECT_NEAR(s.session().tracks[0].volumeDB, ConsoleFaderScale::decibels(20 / g.travel), 1e-9);
    // No refresh is called on the header; the readout follows the store's change.
    EXPECT_EQ(fader->readout()->text(), ConsoleText::fixed(s.session().tracks[0].volumeDB, 1));
    // A double click sets 0 dB, wherever the fader stood.
    doubleClick(*fader->fader(), {14, 10});
    EXPECT_EQ(s.session().tracks[0].volumeDB, 0);

    auto* knob = head.findChild<PanKnob*>(QStringLiteral("trackPan"));
    ASSERT_NE(knob, nullptr);
    // 30 points to the right from the centre give 0.3, so 100 points stand for one full side. The
    // readout shows it as 30.
    drag(*knob, {17, 17}, {47, 17});
    EXPECT_NEAR(s.session().tracks[0].pan, 0.3, 1e-12);
    EXPECT_EQ(head.findChild<ConsolePanReadout*>(QStringLiteral("trackPanReadout"))->amount(),
              QStringLiteral("30"));
    doubleClick(*knob, {17, 17});
    EXPECT_EQ(s.session().tracks[0].pan, 0);

    // The meter reads the track's entry; a click clears every overload.
    PlaybackDisplay d;
    d.channels[InsertChannel::track(track.id).key()] = ChannelLevel{0.5f, 0.5f, false, true};
    // The master is flagged too, although this meter does not show it, to see that the click
    // clears more than its own channel.
    d.channels["master"] = ChannelLevel{0.5f, 0.5f, true, true};
    s.transport().setDisplay(d);
    auto* meter = head.findChild<ChannelLevelMeter*>(QStringLiteral("trackMeter"));
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->reading().text, QStringLiteral("CLIP"));
    press(*meter, {2, 2});
    release(*meter, {2, 2});
    for (const auto& [key, level] : s.transport().display().channels)
        EXPECT_FALSE(level.leftOverload || level.rightOverload) << key;
    // Only the flags are cleared; the level of 0.5 stays and is a number again.
    EXPECT_EQ(meter->reading().text, QStringLiteral("−6,0"));

    // While editing is refused the controls take nothing.
    s.setIsBusy(true);
    // Called after the busy state is set and before the drags, so that the header has taken it up.
    head.refresh();
    drag(*fader->fader(), {14, 40}, {14, 10});
    drag(*knob, {17, 17}, {60, 17});
    // Both values were set to 0 by the double clicks above, so any write by these drags would
    // show.
    EXPECT_EQ(s.session().tracks[0].volumeDB, 0);
    EXPECT_EQ(s.session().tracks[0].pan, 0);
}
