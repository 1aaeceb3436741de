// The assistant's own speech engine on null devices: which outputs carry the voice, volume and tempo,
// a lost device, and the system voice against the espeak-ng program.

#include "KorvelPodcast/Voice/AssistantSpeechEngine.hpp"
#include "KorvelPodcastTests/Voice/VoiceRig.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace KorvelPodcast;
using namespace VoiceTest;

namespace {

// Shared between the playback's callbacks and the waiting test: the counters are atomic, the text
// is guarded by the mutex.
struct Played {
    // Reaches 2 in playThrough when both the scheduled samples and the finish call have reported
    // their end.
    std::atomic<int> played{0};
    std::atomic<int> changed{0};
    std::string failure;
    std::mutex mutex;
    std::atomic<bool> failed{false};
};

// Plays samples at 24 kHz mono through a fresh playback and waits for their end.
void playThrough(AssistantSpeechPlayback& playback, Played& p, std::int64_t first, double volume, double rate,
                 const std::vector<float>& samples) {
    playback.start(
        0, first, volume, 24'000, 1, rate,
        [&p](std::string message) {
            // failed is set after the text is stored, so whoever sees failed as true can read the
            // finished message.
            std::lock_guard lock(p.mutex);
            p.failure = message;
            p.failed = true;
        },
        [&p] { ++p.changed; });
    playback.schedule(samples, [&p] { ++p.played; });
    playback.finish([&p] { ++p.played; });
    // A failure ends the wait early. A timeout is not reported here; it leaves played below 2,
    // which the callers check.
    AppTest::runUntil([&] { return p.played == 2 || p.failed; }, std::chrono::milliseconds(8000));
}

} // namespace

TEST(SpeechPlayback, TheVoiceSoundsOnlyOnItsChannelPair) {
    struct Case {
        std::uint32_t channels;
        double rate;
        // Zero-based. The voice goes to this channel and the next one, if the device has a next
        // one.
        std::int64_t first;
        std::vector<std::size_t> sounding; // zero-based device channels
    };
    // On eight channels, first 2 sounds on 2 and 3. First 4 of five, first 7 of eight and the mono
    // device have no right-hand partner, so a single channel sounds.
    const std::vector<Case> cases = {
        {1, 48'000, 0, {0}}, {2, 44'100, 0, {0, 1}}, {2, 48'000, 1, {1}},
        {5, 48'000, 4, {4}}, {8, 48'000, 2, {2, 3}}, {8, 44'100, 7, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate << ", first " << c.first);
        KeptOutput out(c.channels, c.rate, 2);
        AssistantSpeechPlayback playback(out.factory());
        Played p;
        // The 24 kHz tone is brought to the device's 44.1 or 48 kHz; its peak of 0.5 must survive
        // that within 0.02.
        playThrough(playback, p, c.first, 1.0, 1.0, tone(440, 24'000, 0.3));
        ASSERT_EQ(p.played, 2) << p.failure;
        for (std::size_t ch = 0; ch < c.channels; ++ch) {
            // Silent channels are compared with exactly 0, so even the faintest leak into a
            // neighbour fails.
            const bool expected = std::find(c.sounding.begin(), c.sounding.end(), ch) != c.sounding.end();
            if (expected)
                EXPECT_NEAR(peak(out.channel(ch)), 0.5, 0.02) << "output " << ch + 1;
            else
                EXPECT_EQ(peak(out.channel(ch)), 0.0f) << "output " << ch + 1;
        }
    }
}

TEST(SpeechPlayback, AChannelBeyondTheDeviceFailsWithItsPairTitle) {
    KeptOutput out(8, 48'000, 1);
    AssistantSpeechPlayback playback(out.factory());
    Played p;
    // An eight-channel device has the indexes 0 to 7, so first 8 is the first one missing. The
    // message counts from one and therefore says 9/10.
    playThrough(playback, p, 8, 1.0, 1.0, tone(440, 24'000, 0.1));
    ASSERT_TRUE(p.failed);
    EXPECT_EQ(p.failure, "Ausgang 9/10 gibt es an diesem Gerät nicht.");
    EXPECT_EQ(p.played, 0); // buffers after a failed opening are dropped
}

TEST(SpeechPlayback, VolumeIsClampedAndTempoKeepsThePitch) {
    struct Case {
        double volume;
        double rate;
        float peak;
        // Expected length of the sound, which shows the tempo really used.
        double seconds; // of the 1 s tone
    };
    // The ends are clamped: volume 1.4 plays like 1.0 and -0.2 is silent. Tempo 3.0 takes 0.5 s,
    // so it ran at 2.0, and 0.25 takes 2 s, so it ran at 0.5. At 1.0005 the length stays at 1 s.
    for (const Case& c : std::vector<Case>{{1.4, 1.0, 0.5f, 1.0},
                                           {-0.2, 1.0, 0.0f, 0.0},
                                           {1.0, 3.0, 0.5f, 0.5},
                                           {1.0, 1.0005, 0.5f, 1.0},
                                           {1.0, 0.25, 0.5f, 2.0}}) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << ", tempo " << c.rate);
        // Four seconds of recording leave room for the longest case, which sounds for 2 s.
        KeptOutput out(2, 48'000, 4);
        AssistantSpeechPlayback playback(out.factory());
        Played p;
        playThrough(playback, p, 0, c.volume, c.rate, tone(220, 24'000, 1.0));
        ASSERT_EQ(p.played, 2) << p.failure;
        const auto& left = out.channel(0);
        EXPECT_NEAR(peak(left), c.peak, 0.03);
        // A silent recording has the span {0, 0}, and the pitch below would divide by its length.
        if (c.peak == 0)
            continue;
        const auto [from, to] = soundingSpan(left);
        const double seconds = double(to - from) / 48'000;
        // The tolerance grows with the length: 0.01 s for the half second, 0.04 s for two seconds.
        EXPECT_NEAR(seconds, c.seconds, c.seconds * 0.02);
        // Rising zero crossings in the middle half give the pitch.
        const std::size_t a = from + (to - from) / 4, b = to - (to - from) / 4;
        int crossings = 0;
        for (std::size_t i = a + 1; i < b; ++i)
            crossings += left[i - 1] < 0 && left[i] >= 0 ? 1 : 0;
        // For the 1 s tone the middle half is about 0.5 s with some 110 rising crossings, so 220
        // per second. A tempo change that shifted the pitch would give about 440 at double speed.
        EXPECT_NEAR(crossings / (double(b - a) / 48'000), 220, 220 * 0.02);
    }
}

TEST(SpeechPlayback, UnpluggingWhileSpeakingClosesOnceAndDropsTheRest) {
    // Not owning: the playback owns the device the factory returns, so the pointer may be used
    // only while the playback still keeps it.
    NullAudioDevice* live = nullptr;
    AssistantSpeechPlayback playback([&live](std::uint32_t) {
        auto made = std::make_unique<NullAudioDevice>(NullDeviceSettings{48'000, 2, 0, 256, true});
        live = made.get();
        return made;
    });
    Played p;
    playback.start(
        0, 0, 1.0, 24'000, 1, 1.0, [&p](std::string) { p.failed = true; }, [&p] { ++p.changed; });
    playback.schedule(tone(220, 24'000, 2.0), [&p] { ++p.played; });
    // 2048 frames are about 43 ms at 48 kHz, so the device is lost early in the two-second tone,
    // with audio surely still pending.
    ASSERT_TRUE(AppTest::runUntil([&] { return playback.renderedFrames() > 2048; }));
    live->unplug();
    // The rest is scheduled after the loss was reported, so the counts below show what a playback
    // does once it is closed.
    ASSERT_TRUE(AppTest::runUntil([&] { return p.changed > 0; }));
    playback.schedule(tone(220, 24'000, 0.1), [&p] { ++p.played; });
    playback.finish([&p] { ++p.played; });
    // The condition never holds, so this waits the full 300 ms and gives a second change report or
    // a late completion time to arrive.
    AppTest::runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(p.changed, 1);
    EXPECT_EQ(p.played, 0);
    // A lost device is reported through the change callback, not as a failure.
    EXPECT_FALSE(p.failed);
}

TEST(SystemVoice, SpeaksAsTheEspeakProgramDoes) {
    // espeak-ng's intonation follows what it said before in the process, and the program speaks from a
    // fresh start: so this comparison runs in a test process of its own.
    if (std::getenv("BRISOLETTE_FRESH_VOICE") == nullptr) {
        // The variable sends the child past this branch, so it does not start itself again. The
        // path uses this process's number because /proc/self would name the program that resolves
        // it, not the test.
        const std::string output =
            TestSupport::commandOutput("BRISOLETTE_FRESH_VOICE=1 /proc/" + std::to_string(::getpid()) +
                                       "/exe --gtest_filter=SystemVoice.SpeaksAsTheEspeakProgramDoes 2>&1");
        // The filter leaves one test, so this line appears only if the comparison itself passed.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    AppTest::TemporaryHome home;
    // Goes between single quotes into the shell command below, so it must not contain an
    // apostrophe.
    const std::string text = "Der Assistent spricht jetzt einen ganzen deutschen Satz.";
    KeptOutput out(2, 48'000, 10);
    SystemVoiceSpeaker speaker(out.factory());
    std::optional<AssistantSpeechEnd> end;
    speaker.speak({text, "", 1.0, 1.0, 0, 0}, [&](AssistantSpeechEnd e) { end = e; });
    ASSERT_TRUE(AppTest::runUntil([&] { return end.has_value(); }, std::chrono::milliseconds(15'000)));
    ASSERT_EQ(end->kind, AssistantSpeechEnd::Kind::finished) << end->message;

    TestSupport::TempFolder folder("voice");
    // Lower than the default threshold of 0.02, so that soft beginnings and endings of the speech
    // stay in the comparison.
    const auto [from, to] = soundingSpan(out.channel(0), 0.001f);
    ASSERT_GT(to, from);
    writeWAV(folder / "app.wav",
             std::vector<float>(out.channel(0).begin() + from, out.channel(0).begin() + to), 48'000);
    const std::string compare = std::string(BRISOLETTE_TEST_DIR) + "/Voice/Fixtures/compare-speech.py";
    // sox brings the program's file to the recording's 48 kHz. The steps are joined with &&, so a
    // failed one leaves no numbers to read.
    const std::string command = "espeak-ng -v de -w '" + folder / "ref.wav" + "' '" + text + "' && sox '" +
                                folder / "ref.wav" + "' -r 48000 '" + folder / "ref48.wav" +
                                "' && /usr/bin/python3 '" + compare + "' '" + folder / "app.wav" + "' '" +
                                folder / "ref48.wav" + "'";
    const std::string output = TestSupport::commandOutput(command + " 2>/dev/null");
    // If the command prints nothing, both values stay 0 and both expectations fail.
    double correlation = 0, ratio = 0;
    std::istringstream(output) >> correlation >> ratio;
    EXPECT_GE(correlation, 0.99) << output;
    EXPECT_NEAR(ratio, 1.0, 0.01) << output;
}

TEST(SystemVoice, ASecondLineReplacesTheFirstWithoutItsCallback) {
    KeptOutput out(2, 48'000, 20);
    SystemVoiceSpeaker speaker(out.factory());
    int firstEnds = 0;
    std::optional<AssistantSpeechEnd> second;
    std::string words;
    // 400 repetitions keep the first line speaking well beyond the 300 ms wait, and mix a control
    // character and an emoji into the spoken text.
    for (int i = 0; i < 400; ++i)
        words += "Wort \x07 😀 ";
    speaker.speak({words, "", 1.0, 0.8, 0, 0}, [&](AssistantSpeechEnd) { ++firstEnds; });
    AppTest::runUntil([] { return false; }, std::chrono::milliseconds(300));
    // An unknown voice must not fail the line; it still has to end as finished.
    speaker.speak({"Kurz.", "unbekannte-stimme", 1.6, 0.8, 0, 0}, [&](AssistantSpeechEnd e) { second = e; });
    ASSERT_TRUE(AppTest::runUntil([&] { return second.has_value(); }, std::chrono::milliseconds(15'000)));
    EXPECT_EQ(second->kind, AssistantSpeechEnd::Kind::finished) << second->message;
    // Checked after the second line has ended, so a late callback of the first would have been
    // counted by then.
    EXPECT_EQ(firstEnds, 0);
}

TEST(SystemVoice, TheVoiceListHasGermanFirstWithGermanRegionNames) {
    const auto voices = AssistantSpeechVoices::installed();
    ASSERT_FALSE(voices.empty());
    EXPECT_TRUE(voices.front().language.starts_with("de"));
    // Turns true at the first English voice; a German one after that breaks the order.
    bool seenEnglish = false;
    for (const auto& v : voices) {
        ASSERT_TRUE(v.language.starts_with("de") || v.language.starts_with("en")) << v.language;
        if (v.language.starts_with("en"))
            seenEnglish = true;
        else
            EXPECT_FALSE(seenEnglish) << "German after English: " << v.id;
    }
    EXPECT_EQ((AssistantSpeechVoice{"x", "Anna", "de-DE", 2}.title()), "Anna · Deutschland · Erweitert");
    EXPECT_EQ((AssistantSpeechVoice{"x", "Bob", "en-GB", 1}.title()),
              "Bob · Vereinigtes Königreich · Standard");
    EXPECT_EQ((AssistantSpeechVoice{"x", "Eve", "de", 3}.region()),
              "Deutschland"); // a code without "-" is the region
    EXPECT_EQ((AssistantSpeechVoice{"ki.x", "Narrelle", "de-DE", 10}.title()), "Narrelle · KI-Stimme, lokal");
    // Needed for the next line, which would also hold if both lookups came back empty.
    EXPECT_FALSE(AssistantSpeechVoices::voice("").empty());
    EXPECT_EQ(AssistantSpeechVoices::voice("keine-stimme"), AssistantSpeechVoices::voice(""));
}
