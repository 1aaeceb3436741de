// The one gate of every step (the lock, the needs, the values and the studio state) and the forecast of
// the studio after a step, which later steps of the same order are checked against.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

using namespace PodcastCore;
using namespace PodcastCore::AssistantInterpreter;

namespace {

using S = AssistantStep;
using Ref = AssistantTrackRef;
using T = AssistantTracks;
using K = AssistantError::Kind;
using C = ShortcutCommand;

// The studio the tests start from: tracks 1 to 4, with "Musik" as the stereo track, "Atmo" the one
// without clips, and none armed. Something counts as selected, but no track is listed as selected
// and no range is marked.
AssistantContext studio() {
    AssistantContext c;
    const char* names[] = {"Moderator", "Gast", "Musik", "Atmo"};
    for (std::uint8_t k = 0; k < 4; ++k)
        c.tracks.push_back({TestSupport::fixedID(k + 1), names[k], k == 2 ? 2 : 1, k != 3, false});
    // The counts are stored beside the track list and are not derived from it. Tests may raise a
    // count alone to reach a limit without building the tracks.
    c.monoCount = 3;
    c.stereoCount = 1;
    c.trackCount = 4;
    // Ten minutes in samples at 48 kHz, which is the session end "10:00" in the expected messages.
    c.duration = 48000 * 600;
    c.hasAudio = true;
    c.hasSelection = true;
    c.clipSelected = true;
    c.processingClips = 1;
    return c;
}

// Uses the ids that studio gives its tracks, so id(2) is the resolved form of number 2, "Gast".
Ref id(std::uint8_t n) {
    return Ref::id(TestSupport::fixedID(n));
}

// Empty means the step passed the gate; the resolved step itself is dropped. Tests that expect a
// question catch AssistantMissing in a try block of their own.
std::optional<std::pair<K, std::string>> failure(const S& step, const AssistantContext& context) {
    try {
        resolve(step, context);
    } catch (const AssistantError& e) {
        return std::pair{e.kind, e.message()};
    }
    return std::nullopt;
}

// The default threshold of −45 lies inside the allowed −70 to −20, so a test that changes only the
// lengths does not run into the threshold check.
PauseSettings pauses(double minimum, double target, double threshold = -45) {
    PauseSettings s;
    s.minimumSeconds = minimum;
    s.targetSeconds = target;
    s.thresholdDB = threshold;
    return s;
}

using Request = AssistantSpeakerFollowRequest;
using Cam = AssistantCameraRef;

// Three usable cameras on top of the basic studio. The expected texts show "Video 1" as plain
// "Kamera 1", while the names "Nah" and "Totale" are added to the number.
AssistantContext filmed() {
    auto c = studio();
    c.hasVideo = true;
    c.cameras = {{1, "Video 1", true}, {2, "Nah", true}, {3, "Totale", true}};
    return c;
}

// Pairs each track with a camera number, in the order given. Everything else in the request keeps
// its default, so a test sees the effect of the links alone.
Request linked(std::vector<std::pair<Ref, std::int64_t>> links) {
    Request r;
    for (auto& [track, camera] : links)
        r.links.push_back({track, Cam::number(camera)});
    return r;
}

// The settings, or the gap asked; an error ends the test.
std::variant<SpeakerFollowSettings, AssistantSpeakerGap, AssistantError>
settingsOf(const Request& request, const AssistantContext& context) {
    // Both exceptions become values of the variant, so a test can ask which of the three outcomes
    // came and keep a gap to continue the dialogue from it.
    try {
        return speakerSettings(request, context);
    } catch (const AssistantSpeakerGap& gap) {
        return gap;
    } catch (const AssistantError& e) {
        return e;
    }
}

// The order is kept, because the tests pick an answer by its index in the options.
std::vector<std::string> titles(const AssistantSpeakerGap& gap) {
    std::vector<std::string> out;
    for (const auto& [title, request] : gap.options)
        out.push_back(title);
    return out;
}

} // namespace

// Each case breaks one rule of an otherwise accepted step, or sits exactly on a limit and must
// pass.
TEST(AssistantResolution, RangeAndStateChecks) {
    const auto c = studio();
    // Only the count changes. With 6 of 8 mono tracks taken, 2 remain, so a request for 3 is
    // refused.
    auto six = c;
    six.monoCount = 6;
    // Already above the limit of 8, so the remaining number must be held at 0 and not come out as
    // −1.
    auto nine = c;
    nine.monoCount = 9;
    // Two stereo tracks leave room of that kind, so the refusal comes from the total of 28.
    auto full = c;
    full.stereoCount = 2;
    full.trackCount = 28;
    // One track below the total: adding one reaches 28 exactly and is allowed.
    auto almost = full;
    almost.trackCount = 27;
    auto running = c;
    running.transcriptionRunning = true;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Shared by fades and crossfades, which report the same limits in the same words.
    const std::string fades = "Fades sind 1 ms bis 10 s lang, nicht ";
    struct Case {
        const char* what;
        S step;
        AssistantContext context;
        std::optional<std::pair<K, std::string>> error; // none: passes
    };
    // Some values are less obvious. NaN is refused and printed as 0. The ends 60 and 60.0005 s are
    // 24 samples apart at 48 kHz and still count as equal. The largest 64-bit count must be
    // refused without overflowing when the 3 existing tracks come into play. 700 s is 11:40 and
    // lies behind the 10-minute session.
    const Case cases[] = {
        {"fade 0 ms", S::fades(0), c, std::pair{K::outOfRange, fades + "0 ms."}},
        {"fade 10001 ms", S::fades(10001), c, std::pair{K::outOfRange, fades + "10001 ms."}},
        {"crossfade, same text", S::crossfades(0.5), c, std::pair{K::outOfRange, fades + "0,5 ms."}},
        {"fade not a number", S::fades(nan), c, std::pair{K::outOfRange, fades + "0 ms."}},
        {"fade 1 ms", S::fades(1), c, {}},
        {"fade 10000 ms", S::fades(10000), c, {}},
        {"mono limit", S::addTracks(1, 3), six,
         std::pair{K::outOfRange, std::string("Maximal 8 Monospuren. Vorhanden: 6, möglich: noch 2.")}},
        {"mono limit beyond", S::addTracks(1, 1), nine,
         std::pair{K::outOfRange, std::string("Maximal 8 Monospuren. Vorhanden: 9, möglich: noch 0.")}},
        {"28 tracks", S::addTracks(2, 1), full,
         std::pair{K::outOfRange, std::string("Maximal 28 Spuren je Session.")}},
        {"27 tracks", S::addTracks(2, 1), almost, {}},
        {"three channels", S::addTracks(3, 1), c,
         std::pair{K::outOfRange, std::string("Mindestens eine Spur anlegen.")}},
        {"no track", S::addTracks(1, 0), c,
         std::pair{K::outOfRange, std::string("Mindestens eine Spur anlegen.")}},
        {"huge count", S::addTracks(1, std::numeric_limits<std::int64_t>::max()), c,
         std::pair{K::outOfRange, std::string("Maximal 8 Monospuren. Vorhanden: 3, möglich: noch 5.")}},
        {"level −61", S::trackVolume(-61, T::all()), c,
         std::pair{K::outOfRange, std::string("Spurpegel liegen zwischen −60 und +6 dB, nicht −61 dB.")}},
        {"level +7", S::trackVolume(7, T::all()), c,
         std::pair{K::outOfRange, std::string("Spurpegel liegen zwischen −60 und +6 dB, nicht +7 dB.")}},
        {"level −60", S::trackVolume(-60, T::all()), c, {}},
        {"level +6", S::trackVolume(6, T::all()), c, {}},
        {"normalise +1", S::normalize(1), c,
         std::pair{K::outOfRange,
                   std::string("Das Normalisierungsziel liegt zwischen −24 und 0 dBFS, nicht +1 dBFS.")}},
        {"equal range ends", S::selectRange(60, 60.0005, T::all()), c,
         std::pair{K::outOfRange, std::string("Anfang und Ende des Bereichs sind gleich.")}},
        {"range before the start", S::selectRange(-30, 60, T::all()), c,
         std::pair{K::outOfRange, std::string("\u22120:30 liegt vor dem Sessionanfang (0:00).")}},
        {"seek behind the end", S::seek(700), c,
         std::pair{K::outOfRange, std::string("11:40 liegt hinter dem Sessionende (10:00).")}},
        {"record without armed track", S::editor(C::record), c,
         std::pair{K::missingContext,
                   std::string("Keine Spur ist aufnahmebereit. Zum Beispiel „Nimm auf Spur 1 auf“.")}},
        {"transcription running", S::transcribe(T::all()), running,
         std::pair{K::notAllowed, std::string("Eine Transkription läuft bereits.")}},
        {"transcribe a track without clips", S::transcribe(T::list({Ref::number(4)})), c,
         std::pair{K::missingContext,
                   std::string("Zum Transkribieren braucht jede gewählte Spur Audioclips.")}},
        {"title too long", S::setTitle(std::string(201, 'x')), c,
         std::pair{K::outOfRange, std::string("Sessiontitel haben höchstens 200 Zeichen in einer Zeile.")}},
        {"chapter blank", S::addChapter("  "), c,
         std::pair{K::incomplete, std::string("Der Kapitelnamen fehlt.")}},
        {"rename blank", S::renameTrack(Ref::number(1), " "), c,
         std::pair{K::incomplete, std::string("Der Spurnamen fehlt.")}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A case without an error expects the empty optional, so an unexpected refusal of an
        // allowed value fails here as well.
        EXPECT_EQ(failure(k.step, k.context), k.error);
    }
}

TEST(AssistantResolution, LockAndNeedsComeFirst) {
    auto locked = studio();
    locked.canEdit = false;
    locked.isRecording = true;
    // The fade of 0 ms would be refused for its value too, yet the lock is the reason given.
    // Saving needs nothing from the studio and is locked all the same.
    for (const S& step : {S::saveProject(), S::fades(0), S::openAudioSync()})
        EXPECT_EQ(
            failure(step, locked),
            (std::pair{K::notAllowed, std::string("Während der Aufnahme ist der Assistent gesperrt.")}));
    // canEdit is still false; only the reason for the lock changes.
    locked.isRecording = false;
    EXPECT_EQ(failure(S::saveProject(), locked),
              (std::pair{K::notAllowed,
                         std::string("Gerade läuft ein anderer Vorgang. Danach erneut versuchen.")}));
    auto bare = studio();
    // clipSelected stays true, so the need for a selection is answered by hasSelection alone.
    bare.hasSelection = false;
    // The needs before the value: a fade of 0 ms without a selection reports the selection.
    EXPECT_EQ(failure(S::fades(0), bare)->second.rfind("„Fade-in und Fade-out“ braucht eine Auswahl", 0), 0u);
}

TEST(AssistantResolution, ResultsAreCompletedFromTheStudio) {
    auto c = studio();
    // The ends are put in order, 60 before 90, and the track number becomes an id.
    EXPECT_EQ(resolve(S::selectRange(90, 60, T::list({Ref::number(2)})), c),
              S::selectRange(60, 90, T::list({id(2)})));
    // Without selected tracks this means all four, including "Atmo", which has no clips. The
    // transcription further down narrows the same choice to tracks with clips.
    EXPECT_EQ(resolve(S::selectRange(1, 2, T::selected()), c),
              S::selectRange(1, 2, T::list({id(1), id(2), id(3), id(4)})));
    // The name and the number point to the same track, so the resolved list holds it once.
    EXPECT_EQ(
        resolve(S::setFlag(AssistantTrackFlag::mute, true, T::list({Ref::name("Gast"), Ref::number(2)})), c),
        S::setFlag(AssistantTrackFlag::mute, true, T::list({id(2)})));
    // "Mod" is enough to find "Moderator", as no other track name fits it.
    EXPECT_EQ(resolve(S::renameTrack(Ref::name("Mod"), " Host "), c), S::renameTrack(id(1), "Host"));
    // A chapter without a name is allowed and stays without one, unlike the blank name that the
    // range checks refuse.
    EXPECT_EQ(resolve(S::addChapter(std::nullopt), c), S::addChapter(std::nullopt));
    EXPECT_EQ(resolve(S::setTitle("  Folge 12 "), c), S::setTitle("Folge 12"));

    // Nothing selected: the transcription keeps the tracks with clips; with none of them it fails.
    EXPECT_EQ(resolve(S::transcribe(T::selected()), c), S::transcribe(T::list({id(1), id(2), id(3)})));
    // One second to two seconds in samples. The range that was said passes through unchanged while
    // the tracks are filled in.
    const EditRange said = EditRange::bounds(48000, 96000);
    EXPECT_EQ(resolve(S::transcribe(T::selected(), said), c),
              S::transcribe(T::list({id(1), id(2), id(3)}), said));
    for (auto& t : c.tracks)
        t.hasClips = false;
    EXPECT_EQ(failure(S::transcribe(T::selected()), c)->first, K::missingContext);

    // Export values pass as ordered.
    AssistantExportRequest request;
    // The value stays 48; the gate neither converts it nor rejects it.
    request.sampleRate = 48;
    EXPECT_EQ(resolve(S::exportAudio(request), c), S::exportAudio(request));
}

// First the order of the value checks, then the question of scope, which arises only when a range
// is marked.
TEST(AssistantResolution, PauseRulesInOrderAndTheScopeQuestion) {
    auto c = studio();
    // The first case has two wrong values, a minimum of 0.4 s and a target of 9 s, and only the
    // minimum is reported, so it is checked first. In the third, both values are in range but
    // equal, which is refused because the target must be shorter.
    struct Case {
        PauseSettings settings;
        std::string message;
    } cases[] = {
        {pauses(0.4, 9), "Gekürzt werden Pausen ab 0,5 s bis 30 s, nicht ab 0,4 s."},
        {pauses(2, 0.1), "Die Zielpause liegt zwischen 0,2 und 5 s, nicht bei 0,1 s."},
        {pauses(1, 1), "Die Zielpause (1 s) muss kürzer sein als die Mindestlänge (1 s)."},
        {pauses(2, 0.5, -10), "Die Schwelle liegt zwischen −70 und −20 dBFS, nicht bei −10 dBFS."},
    };
    for (const auto& k : cases)
        EXPECT_EQ(failure(S::shortenPauses(k.settings), c), (std::pair{K::outOfRange, k.message}));

    // Valid settings that do not say whether the session or the marked range is meant.
    const S open = S::shortenPauses(pauses(2, 0.5));
    EXPECT_EQ(resolve(open, c), open) << "no marked range: no question, no range";
    auto selecting = pauses(2, 0.5);
    // Limiting the step to a selection without a marked range is an error, not a question, since
    // there is nothing to choose from.
    selecting.selectionOnly = true;
    EXPECT_EQ(
        failure(S::shortenPauses(selecting), c),
        (std::pair{K::missingContext,
                   std::string("„Pausen kürzen in der Auswahl“ braucht einen ausgewählten Zeitbereich.")}));

    // From 60 s to 90 s, which the option title shows as 1:00–1:30. With a range present, the same
    // open step now has to ask.
    c.range = EditRange::bounds(48000 * 60, 48000 * 90);
    try {
        resolve(open, c);
        // Reached only if resolve returns, that is, if no question was asked.
        ADD_FAILURE() << "the scope is asked";
    } catch (const AssistantMissing& m) {
        EXPECT_EQ(m.prompt, "Soll die gesamte Session bearbeitet werden oder nur der markierte Bereich?");
        EXPECT_EQ(m.slot, AssistantQuestion::Slot::scope());
        EXPECT_FALSE(m.open);
        // Must stop here on a wrong count, because both options are read by index below.
        ASSERT_EQ(m.options.size(), 2u);
        EXPECT_EQ(m.options[0].title, "Gesamte Session");
        EXPECT_EQ(m.options[1].title, "Nur der markierte Bereich · 1:00–1:30");
        // An option carries a complete step with the answer filled in, so the answer can be
        // resolved directly.
        EXPECT_EQ(m.options[1].steps, std::vector<S>{scoped(open, true)});
        auto chosen = resolve(m.options[1].steps[0], c);
        // With the scope chosen, the step takes the marked range from the studio. The whole
        // session leaves the range empty although one is still marked.
        EXPECT_EQ(std::get<S::ShortenPauses>(chosen.value).settings.range, c.range);
        EXPECT_EQ(std::get<S::ShortenPauses>(resolve(m.options[0].steps[0], c).value).settings.range,
                  std::nullopt);
    }
}

TEST(AssistantResolution, ReplacingSwapsOnlyEqualReferences) {
    const auto before =
        S::setFlag(AssistantTrackFlag::mute, true, T::list({Ref::name("Ga"), Ref::number(1)}));
    // Only the reference equal to the name "Ga" is exchanged, and it keeps its place in the list;
    // number 1 stays as it is. No lookup takes place.
    EXPECT_EQ(replacing(Ref::name("Ga"), Ref::number(2), before),
              S::setFlag(AssistantTrackFlag::mute, true, T::list({Ref::number(2), Ref::number(1)})));
    const auto selected = S::setFlag(AssistantTrackFlag::mute, true, T::selected());
    // The choice "selected" holds no references, so there is nothing to exchange and the step
    // comes back equal.
    EXPECT_EQ(replacing(Ref::name("Ga"), Ref::number(2), selected), selected);
}

// applying returns a new context and leaves its source alone, so each check can start again from
// the same studio.
TEST(AssistantForecast, StepsChangeWhatLaterStepsSee) {
    const auto c = studio();
    std::uint8_t next = 100;
    // Ids for forecast tracks start at 100, clear of the studio's 1 to 4. The counter is held by
    // reference, so chained calls go on counting and do not repeat an id.
    auto ids = [&] { return TestSupport::fixedID(next++); };

    auto start = c;
    start.selectedTracks = {c.tracks[0].id};
    start.range = EditRange::bounds(0, 100);
    start.cursor = 500;
    // Going to the start also drops the selected tracks, the range and the selection, whereas
    // going to the end moves the cursor and keeps the selection.
    auto atStart = start.applying(S::editor(C::returnToStart));
    EXPECT_EQ(atStart.cursor, 0);
    EXPECT_TRUE(atStart.selectedTracks.empty());
    EXPECT_FALSE(atStart.range);
    EXPECT_FALSE(atStart.hasSelection);
    auto atEnd = start.applying(S::editor(C::endSession));
    EXPECT_EQ(atEnd.cursor, c.duration);
    EXPECT_EQ(atEnd.selectedTracks, start.selectedTracks);
    EXPECT_TRUE(atEnd.clipSelected);

    // A session one second long without tracks: selecting all marks the full range, yet nothing
    // counts as selected because there is nothing in it.
    AssistantContext empty;
    empty.duration = 48000;
    auto all = empty.applying(S::editor(C::selectAll));
    EXPECT_EQ(all.range, EditRange::bounds(0, 48000));
    EXPECT_FALSE(all.hasSelection);

    // The second step works on the forecast of the first. Names are numbered per channel type,
    // giving "Mono 1" and "Stereo 1", and only the track added last stays selected.
    auto two = empty.applying(S::addTracks(1, 1), ids).applying(S::addTracks(2, 1), ids);
    ASSERT_EQ(two.tracks.size(), 2u);
    EXPECT_EQ(two.tracks[0].name, "Mono 1");
    EXPECT_EQ(two.tracks[1].name, "Stereo 1");
    EXPECT_EQ(two.trackCount, 2);
    EXPECT_EQ(two.selectedTracks, std::vector<Base::UUID>{two.tracks[1].id});
    // One stereo track exists already, so the new ones at indexes 4 and 5 continue with 2 and 3,
    // and the mono count does not move.
    auto more = c.applying(S::addTracks(2, 2), ids);
    EXPECT_EQ(more.tracks[4].name, "Stereo 2");
    EXPECT_EQ(more.tracks[5].name, "Stereo 3");
    EXPECT_EQ(more.monoCount, 3);
    // An unresolved count never grows the forecast beyond what a session holds.
    EXPECT_EQ(empty.applying(S::addTracks(1, 1000000), ids).tracks.size(), 28u);

    // 10 and 5 seconds are put in order and turned into samples: 5 × 48000 = 240000 and 10 × 48000
    // = 480000. The cursor goes to the start. The track given by number is ignored, since the
    // forecast follows only references that are already ids.
    auto range = c.applying(S::selectRange(10, 5, T::list({id(2), Ref::number(1)})));
    EXPECT_EQ(range.range, EditRange::bounds(240000, 480000));
    EXPECT_EQ(range.cursor, 240000);
    EXPECT_EQ(range.selectedTracks, std::vector<Base::UUID>{TestSupport::fixedID(2)});
    EXPECT_FALSE(range.clipSelected);
    // Here the tracks are still unresolved, so the step leaves the studio unchanged.
    EXPECT_EQ(c.applying(S::selectRange(10, 5, T::selected())), c);

    // The forecast clamps where the gate would refuse. A huge value stops at 124416000000 samples,
    // which is 720 hours at 48 kHz and not the session end; infinity goes to 0 and not to that
    // cap.
    EXPECT_EQ(c.applying(S::seek(-3)).cursor, 0);
    EXPECT_EQ(c.applying(S::seek(1e9)).cursor, 124416000000);
    EXPECT_EQ(c.applying(S::seek(std::numeric_limits<double>::infinity())).cursor, 0);

    auto marked = c;
    marked.range = EditRange::bounds(0, 48000);
    FillerSettings keep;
    // The only difference from the default settings used further down: with gaps left open, the
    // range and the selection survive, and with gaps closed, both are dropped.
    keep.closeGaps = false;
    auto kept = marked.applying(S::removeFillers(keep));
    EXPECT_EQ(kept.range, marked.range);
    EXPECT_TRUE(kept.hasSelection);
    auto closed = marked.applying(S::removeFillers(FillerSettings{}));
    EXPECT_FALSE(closed.range);
    EXPECT_FALSE(closed.hasSelection);

    auto renamed = c.applying(S::renameTrack(id(2), "Gästin"));
    EXPECT_EQ(renamed.tracks[1].name, "Gästin");
    EXPECT_EQ(c.applying(S::renameTrack(Ref::number(2), "Gästin")), c) << "only a resolved reference renames";
    // id(3) is the third track, so index 2 in the list must be armed.
    auto armed = c.applying(S::setFlag(AssistantTrackFlag::arm, true, T::list({id(3)})));
    EXPECT_TRUE(armed.tracks[2].armed);
    EXPECT_EQ(c.applying(S::addChapter("Intro")).chapterCount, 1);
}

TEST(AssistantForecast, LaterStepsOfAPlanSeeTheForecast) {
    // Adding three mono tracks and renaming the fifth: the rename finds the new track by its position and
    // its line names the forecast's name.
    auto c = studio();
    // The studio has four tracks, so the three new ones take places 5 to 7. Three of the four are
    // mono, so the new names run from "Mono 4" to "Mono 6", and number 7 is "Mono 6". Against the
    // studio alone, track 7 would not exist.
    const auto outcome = plan({S::addTracks(1, 3), S::renameTrack(Ref::number(7), "Gast 3")}, "o", c, {});
    const auto* p = std::get_if<AssistantPlan>(&outcome.value);
    // p is dereferenced below, so an error or a question in place of a plan has to end the test
    // here.
    ASSERT_TRUE(p);
    EXPECT_EQ(p->lines,
              (std::vector<std::string>{"3 Monospuren anlegen", "Spur 7 „Mono 6“ in „Gast 3“ umbenennen"}));
    EXPECT_EQ(p->context, "Clip ausgewählt · Cursor 0:00");
}

// Infinite and undefined numbers must end as ordinary out-of-range errors, not as a crash, a
// question or a plan.
TEST(AssistantResolution, HostValuesThatAreNoNumbersEndAsFailures) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto c = studio();
    // With a range marked, a pause step without a scope would lead to the question. The infinite
    // minimum has to be refused before that.
    c.range = EditRange::bounds(0, 48000);
    // The empty name is tested twice below: it must not match the search for "Gast", and its label
    // must not show empty quotation marks.
    c.tracks.push_back({TestSupport::fixedID(5), "", 1, true, false});
    c.tracks.push_back({TestSupport::fixedID(6), "Gast", 1, true, false}); // a second "Gast"
    PauseSettings p;
    p.minimumSeconds = inf;
    const S steps[] = {S::fades(inf),
                       S::crossfades(-inf),
                       S::trackVolume(nan, T::all()),
                       S::seek(nan),
                       S::seek(-inf),
                       S::selectRange(nan, 5, T::all()),
                       S::selectRange(0, inf, T::all()),
                       S::normalize(inf),
                       S::shortenPauses(p),
                       S::addTracks(1, -5)};
    // Each step gets a plan of its own, so one refusal cannot hide that another step went through.
    for (const auto& step : steps) {
        const auto outcome = plan({step}, "o", c, {});
        ASSERT_TRUE(std::holds_alternative<AssistantError>(outcome.value)) << describe(step, c);
        EXPECT_EQ(std::get<AssistantError>(outcome.value).kind, K::outOfRange) << describe(step, c);
    }
    // Two tracks of one name ask which is meant; an empty name is no name anything matches by.
    const auto asked =
        plan({S::setFlag(AssistantTrackFlag::mute, true, T::list({Ref::name("Gast")}))}, "o", c, {});
    // Both tracks match the name fully, so neither is preferred and the user gets one option for
    // each.
    ASSERT_TRUE(std::holds_alternative<AssistantQuestion>(asked.value));
    EXPECT_EQ(std::get<AssistantQuestion>(asked.value).options.size(), 2u);
    EXPECT_EQ(describe(S::renameTrack(id(5), "Neu"), c), "Spur 5 in „Neu“ umbenennen");
    // The infinite target becomes 0 in the forecast, so the context line still shows a proper
    // time.
    EXPECT_EQ(contextLine(c.applying(S::seek(inf))), "Clip ausgewählt · Cursor 0:00");
}

// Calls the settings check directly, without the gate, and looks at one rule at a time.
TEST(AssistantResolution, SpeakerSettingsRangesAndChecks) {
    auto c = filmed();
    const Request one = linked({{Ref::number(1), 1}});
    // Starts from a valid request and changes one field. The wide camera is set beforehand because
    // switching on the wide shot for silence without one would lead to a question instead of the
    // expected error.
    auto valued = [&](auto change) {
        Request r = one;
        r.wide = Cam::number(3);
        change(r);
        return r;
    };
    const std::string hold = "Hold (Mindestbilddauer) liegt zwischen 0,5 und 10 s, nicht bei ";
    const std::string threshold = "Die Sprachschwelle liegt zwischen −72 und −12 dBFS, nicht bei ";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is printed as 0, and −0.0 loses its sign, so the message reads "0 dBFS" and not "−0
    // dBFS". Values exactly on a limit, 0.5 and 10 for hold, pass.
    const struct {
        const char* what;
        Request request;
        std::optional<std::pair<K, std::string>> error;
    } cases[] = {
        {"hold 12", valued([](Request& r) { r.holdSeconds = 12; }), std::pair{K::outOfRange, hold + "12 s."}},
        {"hold 10", valued([](Request& r) { r.holdSeconds = 10; }), {}},
        {"hold 0.5", valued([](Request& r) { r.holdSeconds = 0.5; }), {}},
        {"hold not a number", valued([&](Request& r) { r.holdSeconds = nan; }),
         std::pair{K::outOfRange, hold + "0 s."}},
        {"attack 3", valued([](Request& r) { r.attackSeconds = 3; }),
         std::pair{K::outOfRange, std::string("Attack liegt zwischen 0,1 und 2 s, nicht bei 3 s.")}},
        {"threshold −80", valued([](Request& r) { r.thresholdDB = -80; }),
         std::pair{K::outOfRange, threshold + "−80 dBFS."}},
        {"threshold −0", valued([](Request& r) { r.thresholdDB = -0.0; }),
         std::pair{K::outOfRange, threshold + "0 dBFS."}},
        {"dominance 19", valued([](Request& r) { r.dominanceDB = 19; }),
         std::pair{K::outOfRange,
                   std::string("Der Pegelabstand liegt zwischen 0 und 18 dB, nicht bei 19 dB.")}},
        {"silence 40", valued([](Request& r) { r.silenceWide = AssistantOption::on(40); }),
         std::pair{K::outOfRange,
                   std::string("Die Totale bei Stille gilt für Stille von 1 bis 30 s, nicht ab 40 s.")}},
        {"interjection 0.1", valued([](Request& r) { r.interjections = AssistantOption::on(0.1); }),
         std::pair{K::outOfRange, std::string("Zwischenrufe sind 0,3 bis 5 s kurz, nicht unter 0,1 s.")}},
        {"no camera at all", Request{}, {}}, // set below
        {"track without clips", linked({{Ref::number(4), 1}}),
         std::pair{K::missingContext, std::string("Spur 4 „Atmo“ hat keine Audioclips.")}},
        {"camera without picture", linked({{Ref::number(1), 3}}),
         std::pair{K::missingContext, std::string("Kamera 3 „Totale“ hat kein sichtbares Videobild.")}},
        {"unknown camera", linked({{Ref::number(1), 8}}),
         std::pair{K::outOfRange,
                   std::string(
                       "Kamera 8 gibt es nicht. Videospuren: Kamera 1, Kamera 2 „Nah“, Kamera 3 „Totale“.")}},
        {"four cameras",
         linked({{Ref::number(1), 1}, {Ref::number(2), 2}, {Ref::number(3), 3}, {Ref::number(4), 4}}),
         std::pair{K::outOfRange,
                   std::string("Höchstens drei Kameras: drei Sprecher oder zwei Sprecher und eine Totale.")}},
        {"overlap with one link",
         [&] {
             // Built on the spot because linked sets links only. With a single speaker and no wide
             // camera, overlap is an error; with two speakers it becomes a question, as the next
             // test shows.
             Request r = one;
             r.overlap = true;
             return r;
         }(),
         std::pair{K::missingContext,
                   std::string("Die Totale bei Doppelsprechen braucht zwei zugeordnete Sprecher "
                               "und eine Totale, z. B. „Totale ist Kamera 3“.")}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh copy for each case, so the changes below do not reach the next one.
        auto context = c;
        // These adjustments are chosen by the case's label, so renaming a label in the table
        // switches its adjustment off. The std::string makes this a comparison of text, not of
        // pointers.
        if (std::string(k.what) == "camera without picture")
            context.cameras[2].usable = false;
        // Track 4 gets clips and a fourth camera is added. Without them the missing clips or the
        // unknown camera could be reported before the limit on cameras.
        if (std::string(k.what) == "four cameras") {
            context.tracks[3].hasClips = true;
            context.cameras.push_back({4, "Video 4", true});
        }
        if (std::string(k.what) == "no camera at all") {
            // This case is checked completely here and then skipped. Its row has no error entered,
            // so the general part below would expect valid settings.
            context.cameras.clear();
            const auto out = settingsOf(k.request, context);
            ASSERT_TRUE(std::holds_alternative<AssistantError>(out));
            EXPECT_EQ(std::get<AssistantError>(out).message(),
                      "Welche Spur gehört zu welcher Kamera? Beispiel: „Spur 1 auf Kamera 1 und Spur 2 auf "
                      "Kamera 2“. Oder „Video folgt Audio öffnen“.");
            continue;
        }
        const auto out = settingsOf(k.request, context);
        if (k.error) {
            ASSERT_TRUE(std::holds_alternative<AssistantError>(out));
            const auto& e = std::get<AssistantError>(out);
            EXPECT_EQ((std::pair{e.kind, e.message()}), *k.error);
            // At this level the error is not yet tied to a step of an order.
            EXPECT_FALSE(e.step);
        } else {
            EXPECT_TRUE(std::holds_alternative<SpeakerFollowSettings>(out));
        }
    }

    // Switches on without a number take the stored lengths, else 3 s and 1 s.
    auto on = valued([](Request& r) {
        r.silenceWide = AssistantOption::on();
        r.interjections = AssistantOption::on();
    });
    auto s = std::get<SpeakerFollowSettings>(settingsOf(on, c));
    EXPECT_EQ(s.silenceWideSeconds, 3);
    EXPECT_EQ(s.interjectionSeconds, 1);
    // The camera named for the wide shot ends up as the manual camera of the settings.
    EXPECT_EQ(s.manualCamera, 3);
    auto stored = c;
    stored.speakerFollow = SpeakerFollowSettings{};
    // Both stored values, 5 and 0.5, differ from the fallbacks 3 and 1, so the result shows which
    // source was used.
    stored.speakerFollow->silenceWideSeconds = 5;
    stored.speakerFollow->interjectionSeconds = 0.5;
    s = std::get<SpeakerFollowSettings>(settingsOf(on, stored));
    EXPECT_EQ(s.silenceWideSeconds, 5);
    EXPECT_EQ(s.interjectionSeconds, 0.5);
    auto overlapping = linked({{Ref::number(1), 1}, {Ref::number(2), 2}});
    overlapping.wide = Cam::number(3);
    overlapping.overlap = true;
    s = std::get<SpeakerFollowSettings>(settingsOf(overlapping, c));
    // The request holds only the switch, so the other values are the ones speakerSettings
    // supplies.
    EXPECT_EQ(s.overlap, (SpeakerOverlapSettings{true, {}, 0.25, 2.0, 0.5}));
}

TEST(AssistantResolution, SpeakerLinksAndGapQuestions) {
    auto c = filmed();
    // Takes the clips from "Musik" so that the guided setup has just tracks 1 and 2 to ask about.
    c.tracks[2].hasClips = false; // two speakers with clips
    // No stored settings: the guided setup asks track by track, then the links stand.
    auto first = settingsOf(Request{}, c);
    ASSERT_TRUE(std::holds_alternative<AssistantSpeakerGap>(first));
    const auto& g1 = std::get<AssistantSpeakerGap>(first);
    EXPECT_EQ(g1.prompt, "Welche Kamera zeigt Spur 1 „Moderator“?");
    EXPECT_EQ(g1.slot, AssistantQuestion::Slot::speakerCamera(id(1)));
    EXPECT_EQ(titles(g1),
              (std::vector<std::string>{"Kamera 1", "Kamera 2 · Nah", "Kamera 3 · Totale", "Keine Kamera"}));
    ASSERT_TRUE(g1.open);
    EXPECT_TRUE(g1.open->guided);
    // Feeds the answer "Kamera 2" back in. Each option holds the whole next request, so the
    // dialogue goes on without state kept elsewhere.
    const auto second = settingsOf(g1.options[1].second, c);
    ASSERT_TRUE(std::holds_alternative<AssistantSpeakerGap>(second));
    const auto& g2 = std::get<AssistantSpeakerGap>(second);
    EXPECT_EQ(g2.prompt, "Welche Kamera zeigt Spur 2 „Gast“?");
    // Camera 2 is gone from the choice because track 1 has just taken it.
    EXPECT_EQ(titles(g2), (std::vector<std::string>{"Kamera 1", "Kamera 3 · Totale", "Keine Kamera"}));
    const auto done = settingsOf(g2.options[0].second, c);
    ASSERT_TRUE(std::holds_alternative<SpeakerFollowSettings>(done));
    // Track 1 has camera 2 from the first answer, and track 2 has camera 1 from the second.
    EXPECT_EQ(std::get<SpeakerFollowSettings>(done).links,
              (std::vector<SpeakerCameraLink>{{TestSupport::fixedID(1), 2}, {TestSupport::fixedID(2), 1}}));
    // "Keine Kamera" for track 1 goes on with track 2 and never asks for track 1 again.
    const auto skipped = settingsOf(g1.options.back().second, c);
    ASSERT_TRUE(std::holds_alternative<AssistantSpeakerGap>(skipped));
    EXPECT_EQ(std::get<AssistantSpeakerGap>(skipped).prompt, "Welche Kamera zeigt Spur 2 „Gast“?");
    // Option 0 is now camera 1 for track 2. The skipped track gets no link, so a single one
    // remains.
    const auto alone = settingsOf(std::get<AssistantSpeakerGap>(skipped).options[0].second, c);
    ASSERT_TRUE(std::holds_alternative<SpeakerFollowSettings>(alone));
    EXPECT_EQ(std::get<SpeakerFollowSettings>(alone).links.size(), 1u);

    // An order pairing one track asks nothing more.
    const auto paired = settingsOf(linked({{Ref::number(1), 1}}), c);
    ASSERT_TRUE(std::holds_alternative<SpeakerFollowSettings>(paired));
    EXPECT_EQ(std::get<SpeakerFollowSettings>(paired).links,
              (std::vector<SpeakerCameraLink>{{TestSupport::fixedID(1), 1}}));

    // Stored links: a bare order keeps them, without the links of deleted tracks; new pairings replace.
    auto stored = c;
    stored.speakerFollow = SpeakerFollowSettings{};
    // Track 9 does not exist, so its stored link must vanish. The link of track 2 is enough to
    // avoid the guided setup, although track 1 has none.
    stored.speakerFollow->links = {{TestSupport::fixedID(9), 3}, {TestSupport::fixedID(2), 2}};
    EXPECT_EQ(std::get<SpeakerFollowSettings>(settingsOf(Request{}, stored)).links,
              (std::vector<SpeakerCameraLink>{{TestSupport::fixedID(2), 2}}));
    stored.speakerFollow->links = {{TestSupport::fixedID(1), 2}, {TestSupport::fixedID(2), 1}};
    auto music = stored;
    // Track 3 needs clips to be accepted as a speaker. Giving it camera 2 takes that camera from
    // track 1, whose link disappears, while the stored pair of track 2 and camera 1 stays.
    music.tracks[2].hasClips = true;
    EXPECT_EQ(std::get<SpeakerFollowSettings>(settingsOf(linked({{Ref::number(3), 2}}), music)).links,
              (std::vector<SpeakerCameraLink>{{TestSupport::fixedID(2), 1}, {TestSupport::fixedID(3), 2}}));
    Request wide;
    wide.wide = Cam::number(2);
    const auto s = std::get<SpeakerFollowSettings>(settingsOf(wide, stored));
    // The same holds for the wide shot: camera 2 can no longer belong to track 1, so only the link
    // of track 2 is left.
    EXPECT_EQ(s.links, (std::vector<SpeakerCameraLink>{{TestSupport::fixedID(2), 1}}));
    EXPECT_EQ(s.manualCamera, 2);

    // An open camera offers the unpaired tracks with clips by their session place, then the wide shot.
    auto three = c;
    three.tracks[2].hasClips = true;
    // Track 2 is paired already, which leaves tracks 1 and 3 to offer. Their titles keep the
    // session numbers, so the second option reads "Spur 3".
    Request open = linked({{Ref::number(2), 1}});
    open.openCameras = {Cam::number(3)};
    const auto camera = settingsOf(open, three);
    ASSERT_TRUE(std::holds_alternative<AssistantSpeakerGap>(camera));
    const auto& g3 = std::get<AssistantSpeakerGap>(camera);
    EXPECT_EQ(g3.prompt, "Welche Spur gehört zu Kamera 3 „Totale“?");
    EXPECT_EQ(g3.slot, AssistantQuestion::Slot::speakerTrack(Cam::number(3)));
    EXPECT_EQ(titles(g3), (std::vector<std::string>{"Spur 1 · Moderator", "Spur 3 · Musik", "Totale"}));
    // An answer has to take the camera off the open list, otherwise the same question would come
    // again. Choosing "Totale" sets the wide camera instead of a link.
    EXPECT_TRUE(g3.options[0].second.openCameras.empty());
    EXPECT_EQ(g3.options.back().second.wide, Cam::number(3));
    EXPECT_FALSE(g3.open);

    // The open tracks come after the open cameras; the wide shot is asked last.
    Request tracks = linked({{Ref::number(1), 1}});
    tracks.openTracks = {Ref::number(2)};
    // This switch needs a wide camera too, but the open track is asked about first. Unlike in the
    // guided setup, that question offers no "Keine Kamera", since the order named the track
    // itself.
    tracks.silenceWide = AssistantOption::on(4);
    const auto track = settingsOf(tracks, c);
    ASSERT_TRUE(std::holds_alternative<AssistantSpeakerGap>(track));
    EXPECT_EQ(std::get<AssistantSpeakerGap>(track).prompt, "Welche Kamera zeigt Spur 2 „Gast“?");
    EXPECT_EQ(titles(std::get<AssistantSpeakerGap>(track)),
              (std::vector<std::string>{"Kamera 2 · Nah", "Kamera 3 · Totale"}));
    // With no open track left, the missing wide camera is the next gap.
    tracks.openTracks.clear();
    const auto silence = settingsOf(tracks, c);
    ASSERT_TRUE(std::holds_alternative<AssistantSpeakerGap>(silence));
    const auto& g4 = std::get<AssistantSpeakerGap>(silence);
    EXPECT_EQ(g4.prompt, "Welche Kamera zeigt bei Stille die Totale?");
    EXPECT_EQ(g4.slot, AssistantQuestion::Slot::wideCamera());
    EXPECT_EQ(titles(g4), (std::vector<std::string>{"Kamera 2 · Nah", "Kamera 3 · Totale", "Ohne Totale"}));
    // Declining the wide shot switches the silence rule off, which removes the reason for asking.
    EXPECT_EQ(g4.options.back().second.silenceWide, AssistantOption::off());
    auto full = c;
    // Only camera 1 remains, and track 1 holds it, so there is no camera left to offer.
    full.cameras.resize(1);
    EXPECT_EQ(titles(std::get<AssistantSpeakerGap>(settingsOf(tracks, full))),
              std::vector<std::string>{"Ohne Totale"});
    auto both = linked({{Ref::number(1), 1}, {Ref::number(2), 2}});
    both.overlap = true;
    EXPECT_EQ(std::get<AssistantSpeakerGap>(settingsOf(both, c)).prompt,
              "Welche Kamera soll bei gleichzeitigem Sprechen laufen?");

    // A camera name that fits two cameras is asked as a choice with the name replaced by the number.
    auto named = c;
    // The camera numbers have a gap on purpose of the check: the second match is camera 4, and the
    // titles must show that number and not its place in the list.
    named.cameras = {{1, "Video 1", true}, {2, "Nah links", true}, {4, "Nah rechts", true}};
    Request byName;
    byName.links.push_back({Ref::number(1), Cam::name("Nah")});
    const auto choice = settingsOf(byName, named);
    ASSERT_TRUE(std::holds_alternative<AssistantSpeakerGap>(choice));
    const auto& g5 = std::get<AssistantSpeakerGap>(choice);
    EXPECT_EQ(g5.prompt, "Welche Kamera ist mit „Nah“ gemeint?");
    EXPECT_EQ(g5.slot, AssistantQuestion::Slot::choice());
    EXPECT_EQ(titles(g5), (std::vector<std::string>{"Kamera 2 · Nah links", "Kamera 4 · Nah rechts"}));
    // The chosen request names the camera by its number, which cannot be ambiguous again.
    EXPECT_EQ(g5.options[1].second, linked({{Ref::number(1), 4}}));

    // The resolution asks the gap as a question of speaker-follow steps and keeps the settings.
    try {
        resolve(S::speakerFollow({}), c);
        ADD_FAILURE() << "the first camera is asked";
    } catch (const AssistantMissing& m) {
        EXPECT_EQ(m.prompt, g1.prompt);
        // Three cameras and "Keine Kamera". The count is asserted because the second option is
        // read by index next.
        ASSERT_EQ(m.options.size(), 4u);
        EXPECT_EQ(m.options[1].steps, std::vector<S>{S::speakerFollow(g1.options[1].second)});
        // The open request travels with the question as a step of its own, just as each option
        // does.
        EXPECT_EQ(m.open, S::speakerFollow(*g1.open));
    }
    auto resolved = linked({{Ref::number(1), 1}});
    const auto step = resolve(S::speakerFollow(resolved), c);
    // The result is the original request with the computed settings added. They are taken from the
    // earlier run with the same link and the same studio.
    resolved.resolved = std::get<SpeakerFollowSettings>(paired);
    EXPECT_EQ(step, S::speakerFollow(resolved));
}

TEST(AssistantResolution, AnsweredRequestsLeaveTheOpenLists) {
    Request r;
    // Number 1 and the name "Moderator" may mean one track, but there is no studio here to tell.
    // Only equal references leave the list, and both copies of number 1 go.
    r.openTracks = {Ref::number(1), Ref::name("Moderator"), Ref::number(1)};
    r.openCameras = {Cam::number(2), Cam::name("Nah"), Cam::number(2)};
    r.links.push_back({Ref::number(3), Cam::name("Nah")});
    r.wide = Cam::name("Nah");
    // Filled so that the checks can see it being cleared: settings computed before a change no
    // longer fit the request.
    r.resolved = SpeakerFollowSettings{};
    const auto t = r.answered(Ref::number(1));
    EXPECT_EQ(t.openTracks, std::vector<Ref>{Ref::name("Moderator")});
    EXPECT_FALSE(t.resolved);
    // Starts from r again, which the first call left unchanged. Camera 2 disappears twice, and the
    // name "Nah" stays open.
    const auto k = r.answered(Cam::number(2));
    EXPECT_EQ(k.openCameras, std::vector<Cam>{Cam::name("Nah")});
    EXPECT_FALSE(k.resolved);
    // Replaces the name wherever the request uses it: in the links, as the wide camera and in the
    // open list, where the order and the duplicates remain.
    const auto swapped = r.replacingCamera(Cam::name("Nah"), Cam::number(4));
    EXPECT_EQ(swapped.links[0].camera, Cam::number(4));
    EXPECT_EQ(swapped.wide, Cam::number(4));
    EXPECT_EQ(swapped.openCameras, (std::vector<Cam>{Cam::number(2), Cam::number(4), Cam::number(2)}));
    EXPECT_FALSE(swapped.resolved);
}
