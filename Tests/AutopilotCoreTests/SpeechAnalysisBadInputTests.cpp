/*
 * Drives the filler, pause, silence and speaker analyses with input they must refuse or survive,
 * and compares the error text of each. Most tests start from a Bench, change a copy of its session
 * or its media, and turn the exceptions into strings through errorOf, where an empty string means
 * success. The last two tests put a fake recognizer into the filler analysis to cancel it or fail
 * it midway. Sessions are altered as copies, so that one bench can serve several cases in a row.
 */
#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"
#include "AutopilotCore/Analysis/PauseAnalyzer.hpp"
#include "AutopilotCore/Analysis/SilenceAnalyzer.hpp"
#include "AutopilotCore/Analysis/SpeakerAnalysis.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "SpeechAnalysisFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace AutopilotCore;
using SpeechAnalysisFixture::signals;
using SpeechAnalysisFixture::Studio;

namespace {

// Runs the body and gives its failure as text, so that one string comparison covers success,
// refusal and cancellation. The general handler stands last, because a handler for a base class
// placed earlier would take the specific errors. Its prefix keeps a foreign exception from passing
// for an expected message.
std::string errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const PodcastCore::PodcastError& e) {
        return e.message();
    } catch (const Base::CancellationError&) {
        return "cancelled";
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "";
}

// The cleanup speech and the dialog's first microphone, filmed by cameras 1 and 2.
struct Bench : Studio {
    // Links are by track id, so a changed copy of the session still matches them as long as it
    // keeps its tracks' ids.
    PodcastCore::SpeakerFollowSettings speakers;
    Bench() {
        add(1, "cleanup", false);
        add(2, "dialog-a", false);
        session.video = PodcastCore::Session::podcast().video;
        speakers.links = {{session.tracks[0].id, 1}, {session.tracks[1].id, 2}};
    }
};

// The four analyses of one session, each giving its error text ("" for success).
struct Outcome {
    std::string filler, pause, silence, speaker;
};

// The session is passed apart from the bench, so that an altered copy runs against the bench's
// media folder and speaker links. Each analysis has its own errorOf, so one refusal does not stop
// the next. With filler false that analysis is skipped and its text stays empty, which then says
// nothing about success.
Outcome analyse(const Bench& b, const PodcastCore::Session& session, const PipelineCancellation& cancel,
                bool filler = true) {
    Outcome o;
    if (filler)
        o.filler = errorOf([&] {
            FillerAnalyzer::measure(session, PodcastCore::FillerSettings{}, b.root, "de-DE", nullptr, cancel,
                                    {});
        });
    o.pause = errorOf([&] { PauseAnalyzer::run(session, PodcastCore::PauseSettings{}, b.root, cancel, {}); });
    o.silence = errorOf(
        [&] { SilenceAnalyzer::measure(session, PodcastCore::SilenceSettings{}, b.root, cancel, {}); });
    o.speaker = errorOf([&] { SpeakerAnalysis::levels(session, b.speakers, b.root, cancel, {}); });
    return o;
}

// Takes the expected text from the model's own validate call, so the test need not repeat the
// wording.
std::string validation(const std::function<void()>& check) {
    return errorOf(check);
}

} // namespace

TEST(SpeechAnalysisBadInput, EachAnalysisRefusesWithItsOwnMessage) {
    Bench b;
    PipelineCancellation cancel;
    const std::int64_t sixHours = PodcastCore::frames(21600);
    // Stretches the session without long media: a one-second copy of the first clip is placed to
    // end exactly at the given frame. It reads the same source as the original and takes a new id,
    // so that no two clips share one.
    auto lastClipEndingAt = [&](std::int64_t end) {
        auto s = b.session;
        auto clip = s.tracks[0].clips[0];
        clip.id = Base::UUID::random();
        clip.length = 48000;
        clip.start = end - clip.length;
        s.tracks.mutableItems()[0].clips.mutableItems().push_back(clip);
        return s;
    };

    {
        SCOPED_TRACE("six hours and one frame");
        const auto o = analyse(b, lastClipEndingAt(sixHours + 1), cancel);
        EXPECT_EQ(o.filler, "Füllwörter entfernen unterstützt bis zu sechs Stunden pro Projekt.");
        EXPECT_EQ(o.pause, "Pausen kürzen unterstützt bis zu sechs Stunden pro Projekt.");
        EXPECT_EQ(o.silence, "Stille entfernen unterstützt bis zu sechs Stunden pro Projekt.");
        EXPECT_EQ(o.speaker, "Sprecheranalyse unterstützt bis zu sechs Stunden pro Projekt.");
    }
    {
        SCOPED_TRACE("exactly six hours (the filler render of six hours is left to the benchmark)");
        // The limit itself is still allowed; only the frame after it, in the block above, is
        // refused.
        const auto o = analyse(b, lastClipEndingAt(sixHours), cancel, false);
        EXPECT_EQ(o.pause, "");
        EXPECT_EQ(o.silence, "");
        EXPECT_EQ(o.speaker, "");
    }
    {
        SCOPED_TRACE("no microphone track; speaker settings without links");
        auto s = b.session;
        // Muting leaves the tracks and their clips in place, so the refusals below come from
        // audibility and not from an empty session.
        for (auto& t : s.tracks.mutableItems())
            t.mute = true;
        Bench unlinked;
        unlinked.speakers.links.clear();
        const auto o = analyse(b, s, cancel);
        EXPECT_EQ(o.filler,
                  "Keine hörbare Mikrofonspur mit Clips. Füllwörter werden auf den Mikrofonspuren gesucht.");
        EXPECT_EQ(o.pause,
                  "Keine hörbare Audiospur mit Clips. Pausen werden auf den Mikrofonspuren gesucht.");
        EXPECT_EQ(o.silence,
                  "Keine hörbare Mikrofonspur mit Clips. Stille wird auf den Mikrofonspuren entfernt.");
        const std::string expected = validation([&] { unlinked.speakers.validate(unlinked.session); });
        // Without this check two empty strings would compare equal below, and a missing refusal
        // would pass.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(errorOf([&] {
                      SpeakerAnalysis::levels(unlinked.session, unlinked.speakers, unlinked.root, cancel, {});
                  }),
                  expected);
    }
    {
        SCOPED_TRACE("a clip past the end of its media");
        auto s = b.session;
        // The clip now asks for 0.1 s more than before while the media file stays as it was. Three
        // analyses answer with a measuring error of their own; the speaker analysis gives the
        // session's validation text.
        s.tracks.mutableItems()[0].clips.mutableItems()[0].length += 4800;
        const auto o = analyse(b, s, cancel);
        EXPECT_EQ(o.filler, "Die Füllwort-Analyse konnte das Audio nicht messen.");
        EXPECT_EQ(o.pause, "Pausenanalyse konnte das Audio nicht messen.");
        EXPECT_EQ(o.silence, "Stille-Analyse konnte das Audio nicht messen.");
        EXPECT_EQ(o.speaker, validation([&] { s.validate(); }));
        EXPECT_NE(o.speaker, "");
    }
    {
        SCOPED_TRACE("media one frame short; an unsafe media name");
        // A bench of its own, because this case changes the file on disk and not just a copy of
        // the session.
        Bench cut;
        const auto path = cut.root / "Media" / "signal1.f32";
        // Four bytes are one float sample, here one mono frame, so even the smallest shortfall has
        // to be noticed.
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - 4);
        const auto o = analyse(cut, cut.session, cancel);
        EXPECT_EQ(o.filler, "Analysequelle hat eine unerwartete Länge.");
        EXPECT_EQ(o.pause, "Analysequelle hat eine unerwartete Länge.");
        EXPECT_EQ(o.silence, "Analysequelle hat eine unerwartete Länge.");
        EXPECT_EQ(o.speaker, "Ungültige Audiodateigröße für Sprecheranalyse.");
        auto escaping = b.session;
        // Seen from the Media folder this path leads back to the existing file, so the answer that
        // the source is missing comes from the form of the name and not from an absent file.
        escaping.assets.mutableItems()[0].filename = "../Media/signal1.f32";
        const auto e = analyse(b, escaping, cancel);
        EXPECT_EQ(e.filler, "Analysequelle fehlt.");
        EXPECT_EQ(e.pause, "Analysequelle fehlt.");
        EXPECT_EQ(e.silence, "Analysequelle fehlt.");
    }
    {
        SCOPED_TRACE("cancelled before the start");
        PipelineCancellation stopped;
        // The token is set before any analysis starts, so each must look at it on its own and end
        // in a cancellation, not in a result.
        stopped.cancel();
        const auto o = analyse(b, b.session, stopped);
        EXPECT_EQ(o.filler, "cancelled");
        EXPECT_EQ(o.pause, "cancelled");
        EXPECT_EQ(o.silence, "cancelled");
        EXPECT_EQ(o.speaker, "cancelled");
    }
}

TEST(SpeechAnalysisBadInput, FillerRangesThatLeaveNothingToMeasure) {
    Bench b;
    PipelineCancellation cancel;
    PodcastCore::FillerSettings beyond;
    const std::int64_t end = b.session.duration();
    // The range starts four seconds after the session's end and so shares no frame with it.
    beyond.range = PodcastCore::EditRange::bounds(end + 4 * 48000, end + 5 * 48000);
    EXPECT_EQ(
        errorOf([&] { FillerAnalyzer::measure(b.session, beyond, b.root, "de-DE", nullptr, cancel, {}); }),
        "Der Bereich für „Füllwörter entfernen“ ist leer.");
    auto tiny = b.session;
    // Without the second track the session shrinks to the two frames left below. The range is then
    // not empty, which leads to the other message.
    tiny.tracks.mutableItems().pop_back();
    tiny.tracks.mutableItems()[0].clips.mutableItems()[0].length = 2;
    EXPECT_EQ(errorOf([&] {
                  FillerAnalyzer::measure(tiny, PodcastCore::FillerSettings{}, b.root, "de-DE", nullptr,
                                          cancel, {});
              }),
              "Der Bereich für „Füllwörter entfernen“ ist zu kurz.");
}

// Invalid samples count as loud (0 dB) and never make an edge quiet; the speaker mix skips them.
TEST(SpeechAnalysisBadInput, NaNSamplesAreNeverQuiet) {
    Bench b;
    PipelineCancellation cancel;
    const auto nan = signals().items("cleanup", "nan")[0];
    const auto silence =
        SilenceAnalyzer::measure(b.session, PodcastCore::SilenceSettings{}, b.root, cancel, {});
    // These levels come in steps of 480 frames, 10 ms: a start at frame 48123 would be looked up
    // at index 100.
    EXPECT_EQ(silence.tracks[0].levels[static_cast<size_t>(nan.start / 480)], 0.0F);
    PodcastCore::PauseSettings settings;
    // A short minimum lets brief pauses become candidates too, which gives the invalid samples
    // more chances to end up in one.
    settings.minimumSeconds = 0.1;
    const auto pauses = PauseAnalyzer::run(b.session, settings, b.root, cancel, {});
    for (const auto& c : pauses.candidates) {
        // Two half-open spans overlap when each starts before the other ends. A pause 0-1000
        // beside invalid samples at 1000-1010 only touches them and passes.
        EXPECT_FALSE(c.pause.lower < nan.end && nan.start < c.pause.upper);
        if (c.cut) {
            // A cut must also keep 144 frames, 3 ms, away on both sides; a candidate may come
            // without a cut.
            EXPECT_FALSE(c.cut->lower < nan.end + 144 && nan.start - 144 < c.cut->upper);
        }
    }
    const auto windows = SpeakerAnalysis::levels(b.session, b.speakers, b.root, cancel, {});
    // A single NaN added to a sum makes the whole sum NaN, so a finite level shows that the sample
    // was left out.
    EXPECT_TRUE(
        std::isfinite(windows[static_cast<size_t>(nan.start / 4800)].levelsDB.at(b.session.tracks[0].id)));
}

// A job cancelled while the recognizer runs ends as a cancellation and leaves no work folder.
TEST(SpeechAnalysisBadInput, CancelledFillerMeasurementLeavesNoWorkFolder) {
    // Cancels from inside the recognition and then returns normally with no words, so measure has
    // to notice the cancellation itself after the call. It also notes the folder of the file it
    // was handed, the only way for the test to learn where the work folder was.
    struct Cancelling final : FillerWordRecognizing {
        std::filesystem::path folder;
        std::optional<std::string> unavailable(const std::string&) override { return std::nullopt; }
        std::vector<FillerRecognizedWord> words(const std::filesystem::path& file, std::int64_t,
                                                const std::string&, const PipelineCancellation& cancel,
                                                const std::function<void(double)>&) override {
            folder = file.parent_path();
            cancel.cancel();
            return {};
        }
    } recognizer;
    Bench b;
    PipelineCancellation cancel;
    EXPECT_EQ(errorOf([&] {
                  FillerAnalyzer::measure(b.session, PodcastCore::FillerSettings{}, b.root, "de-DE",
                                          &recognizer, cancel, {});
              }),
              "cancelled");
    // Shows that the recognizer ran at all; with an empty path the check below would pass for
    // nothing.
    ASSERT_FALSE(recognizer.folder.empty());
    EXPECT_FALSE(std::filesystem::exists(recognizer.folder));
}

// A recognizer that finds only once it runs that it cannot: no track claims the recognizer's protection,
// the first track's words included; with a transcript the words come from it, else none with the reason.
TEST(SpeechAnalysisBadInput, ARecognizerLostMidwayFallsBackForEveryTrack) {
    // Reports itself available, gives one word on its first call and throws on the next. The
    // failure thus comes when one track already has a recognized word that must be given up.
    struct Losing final : FillerWordRecognizing {
        int calls = 0;
        std::optional<std::string> unavailable(const std::string&) override { return std::nullopt; }
        std::vector<FillerRecognizedWord> words(const std::filesystem::path&, std::int64_t,
                                                const std::string&, const PipelineCancellation&,
                                                const std::function<void(double)>&) override {
            if (++calls == 1)
                return {{1.0, 1.5, "Morgen"}};
            throw FillerRecognizerUnavailable("Ohne Wortschutz: verloren.");
        }
    };
    for (bool transcript : {false, true}) {
        SCOPED_TRACE(transcript);
        Studio studio;
        studio.add(1, "cleanup", transcript);
        studio.add(2, "dialog-a", transcript);
        // Made anew in each round, since the call count decides which track fails.
        Losing recognizer;
        PipelineCancellation cancel;
        const auto m = FillerAnalyzer::measure(studio.session, PodcastCore::FillerSettings{}, studio.root,
                                               "de-DE", &recognizer, cancel, {});
        // One call for each track: the second one fails and is not repeated.
        EXPECT_EQ(recognizer.calls, 2);
        using Kind = PodcastCore::FillerMeasurement::Words::Kind;
        EXPECT_EQ(m.words.kind, transcript ? Kind::transcript : Kind::none);
        if (!transcript) {
            EXPECT_EQ(m.words.reason, "Ohne Wortschutz: verloren.");
        }
        ASSERT_EQ(m.tracks.size(), 2u);
        // Without a transcript even the recognized "Morgen" must be gone; with one, both tracks
        // must hold words, including the track whose recognition failed.
        for (const auto& t : m.tracks)
            EXPECT_EQ(t.words.empty(), !transcript);
    }
}
