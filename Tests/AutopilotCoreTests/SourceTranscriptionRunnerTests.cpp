/*
 * Runs SourceTranscriptionRunner on generated session folders with a scripted engine, and checks
 * which requests are refused, what the engine gets to hear and what records come back. A test
 * fills a SourceRun's session, sets the engine's answer and calls the SourceRun like a function,
 * which passes session, folder, engine and cancellation to the runner. The engine notes each
 * request and reads the audio file while the call lasts, since work files are gone afterwards.
 * Requests and progress reports pile up over several calls on one SourceRun, so the tests read the
 * last entry, use fixed indexes or clear the list. Nothing here adopts records into the session
 * except the tests themselves.
 */
#include "AutopilotCore/Transcription/SourceTranscriptionRunner.hpp"
#include "Base/Tasks.hpp"
#include "MediaFixture.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

using namespace AutopilotCore;
using namespace PodcastCore;
using AutopilotFixture::SessionFolder;
namespace fs = std::filesystem;

namespace {

// Frames in one second. Positions and lengths are multiples of it: 3 * second is 144,000 frames
// and shows up in the progress text as 00:03.000.
constexpr std::int64_t second = 48'000;

// Hands back words per speaker and records what it was asked, including the work file's first samples.
struct ScriptedEngine : TranscriptionEngine {
    bool cloud = false;
    // An empty transcript by default, so tests about acceptance or refusal need no script.
    std::function<TranscriptionResult(const TranscriptionRequest&)> answer = [](const TranscriptionRequest&) {
        return TranscriptionResult{};
    };
    std::vector<TranscriptionRequest> requests;
    // Runs parallel to requests, as does firstSamples: index i in all three belongs to the same
    // engine call.
    std::vector<std::int64_t> fileFrames;
    std::vector<float> firstSamples;
    // Called after the progress reports and before the answer, so a test can act in the middle of
    // a transcription.
    std::function<void(const PipelineCancellation&)> during;

    std::string name() const override { return "Skript · On-Device"; }
    bool usesCloud() const override { return cloud; }
    std::vector<TranscriptWord> transcribe(const TranscriptionRequest& r, const PipelineCancellation& c,
                                           const FractionCallback& p) override {
        // Both entry points end in the same recording code, so a call is noted whichever one the
        // runner picks.
        return transcribeWithReport(r, c, p).words;
    }
    TranscriptionResult transcribeWithReport(const TranscriptionRequest& request,
                                             const PipelineCancellation& cancel,
                                             const FractionCallback& progress) override {
        // Recorded before the file is opened, so an empty list proves that the engine was never
        // asked.
        requests.push_back(request);
        // Opened as one channel: a stereo file passed on unmixed would show twice the expected
        // frame count.
        const FloatAudio audio(request.floatFile, 1);
        fileFrames.push_back(audio.frames());
        // Half a second in, at frame 24,000, so each file handed to this engine must be longer
        // than that.
        firstSamples.push_back(audio.samples()[second / 2]);
        progress(0.5);
        // Not a number on purpose: the runner must still turn it into a usable overall progress
        // value.
        progress(std::nan(""));
        if (during)
            during(cancel);
        return answer(request);
    }
};

// The number n goes into both the ID and the text, so a check on the text tells which scripted
// word came through.
TranscriptWord word(std::uint8_t n, std::int64_t start, std::int64_t end) {
    return TranscriptWord{TestSupport::fixedID(n, 0x72), "wort" + std::to_string(n), start, end, 0.8};
}

// Keeps everything one run needs alive together. The cancellation is shared by all calls on the
// object and is not reset between them, so a test that cancels needs a new SourceRun for further
// runs.
struct SourceRun {
    SessionFolder s;
    ScriptedEngine engine;
    PipelineCancellation cancel;
    std::vector<std::pair<double, std::string>> reports;

    // The defaults ask for whole assets, without a track, cloud permission or bleed suppression.
    // Reports are appended, never replaced.
    std::vector<AssetTranscript> operator()(const std::vector<Base::UUID>& assets,
                                            std::optional<Base::UUID> track = {},
                                            std::string locale = "de-DE", bool allowCloud = false,
                                            bool suppressBleed = false,
                                            const BleedFilterFactory& isolation = {},
                                            const SourceSpans& within = {}) {
        return SourceTranscriptionRunner().run(
            s.session, assets, s.root, locale, engine, track, suppressBleed, cancel, allowCloud,
            [this](double f, const std::string& t) { reports.emplace_back(f, t); }, isolation, within);
    }
    // Nothing of the run's work folders is left.
    bool clean() const {
        // The parent folder may stay behind empty or may never have been created, as when a mono
        // file is read in place; both count.
        return !fs::exists(s.root / "TranscriptionWork") || fs::is_empty(s.root / "TranscriptionWork");
    }
};

// Catches PodcastError alone; another exception type passes through and fails the test. If nothing
// is thrown, the returned text matches no expected message, so the comparison fails legibly.
std::string failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const PodcastError& e) {
        return e.what();
    }
    return "(kein Fehler)";
}

TEST(SourceTranscriptionRunner, RefusesBadRequestsBeforeAnyWork) {
    SourceRun run;
    const auto a = run.s.addAsset(1, AutopilotFixture::sine(second, 1, 0.3), 1);
    const auto b = run.s.addAsset(2, AutopilotFixture::sine(second, 1, 0.3), 1);
    const auto c = run.s.addAsset(3, AutopilotFixture::sine(second, 1, 0.3), 1);
    auto& track = run.s.addTrack(1, 1);
    // The clips use a and b, while c is in the session but not on this track. That makes c the
    // foreign source in the checks below.
    track.clips.mutableItems() = {SessionFolder::clip(1, a, 0, 0, second),
                                  SessionFolder::clip(2, b, second, 0, second)};
    const auto trackID = track.id;
    const std::string refused = "Keine eindeutigen Audioquellen oder ungültige Sprache.";
    // Four ways to get the same refusal: no asset, the same asset twice, an empty locale, and a
    // locale of 41 bytes, one over the limit.
    EXPECT_EQ(failureOf([&] { run({}); }), refused);
    EXPECT_EQ(failureOf([&] { run({a, a}); }), refused);
    EXPECT_EQ(failureOf([&] { run({a}, {}, ""); }), refused);
    EXPECT_EQ(failureOf([&] { run({a}, {}, std::string(41, 'x')); }), refused);
    run.engine.cloud = true;
    EXPECT_EQ(failureOf([&] { run({a}, {}, "de-DE", false); }), "Cloud-Transkription ist nicht freigegeben.");
    // This request is wrong in two ways. The cloud message wins, and the same request gives the
    // track message once the engine is local, which fixes the order of the two checks.
    EXPECT_EQ(failureOf([&] { run({a, c}, trackID); }), "Cloud-Transkription ist nicht freigegeben.");
    run.engine.cloud = false;
    EXPECT_EQ(failureOf([&] {
                  run({a, c}, trackID);
              }),
              "Transkriptquellen gehören nicht zur ausgewählten Spur.");
    // A track ID that the session does not hold is answered like a source that is not on the
    // track.
    EXPECT_EQ(failureOf([&] { run({a}, TestSupport::fixedID(9, 0xB0)); }),
              "Transkriptquellen gehören nicht zur ausgewählten Spur.");
    EXPECT_EQ(failureOf([&] { run({TestSupport::fixedID(7, 0xA0)}); }), "Transkriptquelle fehlt.");
    EXPECT_TRUE(run.engine.requests.empty());
    // Refusals also come before the first progress report, so a caller sees no progress for a run
    // that never starts.
    EXPECT_TRUE(run.reports.empty());

    // Accepted: a 40-byte locale, a part of the track's assets, a local engine without cloud permission.
    EXPECT_EQ(run({a}, trackID, std::string(40, 'x')).size(), 1u);
    EXPECT_EQ(run({a, b}, trackID).size(), 2u);
    EXPECT_TRUE(run.clean());
}

TEST(SourceTranscriptionRunner, RefusesMediaThatIsNotWhole) {
    const std::string damaged = "Die vollständige Audioquelle fehlt oder ist beschädigt.";
    // Each entry damages the file in one way: a byte short, four bytes (one float) too long,
    // missing, replaced by a link, replaced by a directory.
    const std::function<void(const fs::path&)> spoil[] = {
        [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) - 1); },
        [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) + 4); },
        [](const fs::path& f) { fs::remove(f); },
        [](const fs::path& f) {
            // The audio behind the link is complete, so this case is refused for being a link and
            // not for its size.
            fs::rename(f, f.string() + ".real");
            fs::create_symlink(f.string() + ".real", f);
        },
        [](const fs::path& f) {
            fs::remove(f);
            fs::create_directory(f);
        },
    };
    for (size_t i = 0; i < std::size(spoil); ++i) {
        // A new session for each case, so that damage from one does not reach the next; the index
        // in the messages names the failing case.
        SourceRun run;
        const auto a = run.s.addAsset(1, AutopilotFixture::sine(second, 1, 0.3), 1);
        spoil[i](run.s.root / "Media" / "asset1.f32");
        EXPECT_EQ(failureOf([&] { run({a}); }), damaged) << i;
        EXPECT_TRUE(run.engine.requests.empty()) << i;
        EXPECT_TRUE(run.clean()) << i;
    }
}

TEST(SourceTranscriptionRunner, TranscribesStereoFromAMonoMixdownAndReportsProgress) {
    SourceRun run;
    std::vector<Base::UUID> ids;
    for (std::uint8_t n = 1; n <= 4; ++n) {
        // Only asset 2 is stereo. Its buffer holds frames times channels, 288,000 floats for
        // 144,000 frames.
        const int channels = n == 2 ? 2 : 1;
        ids.push_back(run.s.addAsset(n, std::vector<float>(static_cast<size_t>(3 * second * channels), 0.25f),
                                     channels));
    }
    std::vector<fs::path> workFiles;
    run.engine.answer = [&](const TranscriptionRequest& r) {
        // The path is kept so that its absence can be checked once the run is over.
        workFiles.push_back(r.floatFile);
        // Out of order, with equal starts: the record sorts them stably by start.
        return TranscriptionResult{
            {word(3, 2 * second, 2 * second + 10), word(1, 100, 200), word(2, 100, 150)}, {}};
    };
    const auto records = run(ids);
    ASSERT_EQ(records.size(), 4u);
    ASSERT_EQ(run.engine.requests.size(), 4u);
    // The stereo asset went through a mono work file in the run's folder; the others straight from Media.
    EXPECT_EQ(workFiles[0], run.s.root / "Media" / "asset1.f32");
    // Two levels up, because the work file lies in a subfolder of TranscriptionWork.
    EXPECT_EQ(workFiles[1].parent_path().parent_path(), run.s.root / "TranscriptionWork");
    EXPECT_EQ(run.engine.fileFrames[1], 3 * second);
    // Both channels at 0.25 mix down to one channel at the clips' level.
    EXPECT_GT(run.engine.firstSamples[1], 0.2f);
    EXPECT_FALSE(fs::exists(workFiles[1]));
    EXPECT_TRUE(run.clean());
    // Without a chosen track, the request carries the asset's own ID and file name in the track
    // and speaker fields, while the record's source track stays empty.
    EXPECT_EQ(run.engine.requests[1].trackID, ids[1]);
    EXPECT_EQ(run.engine.requests[1].speaker, "asset2.f32");
    EXPECT_EQ(run.engine.requests[1].frames, 3 * second);

    for (const auto& r : records) {
        EXPECT_EQ(r.engine, "Skript · On-Device");
        EXPECT_EQ(r.locale, "de-DE");
        EXPECT_FALSE(r.usesCloud);
        EXPECT_EQ(r.sourceTrackID, std::nullopt);
        ASSERT_EQ(r.words.size(), 3u);
        EXPECT_EQ(r.words[0].text, "wort1");
        // Both first words start at frame 100 and wort2 ends earlier, at 150 against 200. It still
        // comes second, so the end does not break the tie; the engine's order does.
        EXPECT_EQ(r.words[1].text, "wort2");
        EXPECT_EQ(r.words[2].text, "wort3");
    }
    // Second of four assets: 0.25 with its name, then 0.25 + 0.5 / 4, and a NaN fraction counts as done.
    const std::vector<std::pair<double, std::string>> second_ = {
        {0.25, "Vollständige Datei · asset2.f32"},
        {0.375, "Transkript · asset2.f32 · 00:01.500 / 00:03.000"},
        {0.5, "Transkript · asset2.f32 · 00:03.000 / 00:03.000"}};
    // Each asset reports three times (its name, the 0.5 and the NaN), and one closing report
    // follows: 4 * 3 + 1 = 13. The second asset's reports therefore start at index 3, and this
    // check guards the indexing below.
    ASSERT_GE(run.reports.size(), 13u);
    for (size_t i = 0; i < second_.size(); ++i) {
        EXPECT_DOUBLE_EQ(run.reports[3 + i].first, second_[i].first);
        EXPECT_EQ(run.reports[3 + i].second, second_[i].second);
    }
    EXPECT_EQ(run.reports.back(), (std::pair<double, std::string>{1.0, "Analyse abgeschlossen"}));

    // The records pass the session's validation once adopted.
    run.s.session.sourceTranscripts = records;
    EXPECT_NO_THROW(run.s.session.validate());
}

TEST(SourceTranscriptionRunner, RecordsReplaceOnlyTheSameAssetAndTrack) {
    SourceRun run;
    const auto a = run.s.addAsset(1, AutopilotFixture::sine(2 * second, 1, 0.3), 1);
    auto& track = run.s.addTrack(1, 1);
    track.name = "Anna";
    track.clips.mutableItems() = {SessionFolder::clip(1, a, 0, 0, 2 * second)};
    const auto trackID = track.id;
    run.engine.answer = [](const TranscriptionRequest&) {
        // The issue is what changes the closing report to the one that asks for a check of the
        // transcript.
        return TranscriptionResult{{word(1, 100, 200)}, {TranscriptionIssue{0, second, "unsicher"}}};
    };
    const auto whole = run({a});
    run.s.session.sourceTranscripts = whole;
    // Bleed suppression is on but no filter factory is given; the run must still deliver a record.
    const auto forTrack = run({a}, trackID, "de-DE", false, true);
    EXPECT_EQ(run.engine.requests.back().speaker, "Anna");
    EXPECT_EQ(run.engine.requests.back().trackID, trackID);
    EXPECT_EQ(forTrack[0].sourceTrackID, trackID);
    EXPECT_EQ(run.reports.back().second, "Analyse abgeschlossen · Transkript mit Prüfbedarf");
    // Adopted as the callers store them: the track's record joins the asset's own.
    auto stored = run.s.session.sourceTranscripts.items();
    stored.push_back(forTrack[0]);
    run.s.session.sourceTranscripts = stored;
    EXPECT_NO_THROW(run.s.session.validate());
    // A second run for the same asset and track is checked as a replacement, not as a duplicate.
    EXPECT_EQ(run({a}, trackID).size(), 1u);

    // Bleed suppression: the filter of the chosen track sees every asset's words.
    struct DropFirst : BleedFilter {
        std::vector<TranscriptWord> filter(std::vector<TranscriptWord> words, const Base::UUID&,
                                           const PipelineCancellation&) override {
            // Needs at least one word, which the scripted engine supplies, so a filtered record
            // ends up empty.
            words.erase(words.begin());
            return words;
        }
    };
    int built = 0;
    const BleedFilterFactory isolation = [&](const Session&, const Base::UUID& id, const fs::path&,
                                             const PipelineCancellation&) {
        EXPECT_EQ(id, trackID);
        ++built;
        return std::make_unique<DropFirst>();
    };
    EXPECT_TRUE(run({a}, trackID, "de-DE", false, true, isolation)[0].words.empty());
    // Without a chosen track the filter is not built, even with suppression on and a factory at
    // hand, so the word survives.
    EXPECT_EQ(run({a}, std::nullopt, "de-DE", false, true, isolation)[0].words.size(), 1u);
    EXPECT_EQ(built, 1);

    // Words past the asset's end make the record invalid: the session's own check ends the run.
    run.engine.answer = [](const TranscriptionRequest&) {
        // The asset is 2 s long, 96,000 frames, and this word ends at frame 144,000.
        return TranscriptionResult{{word(1, 100, 3 * second)}, {}};
    };
    EXPECT_THROW(run({a}), PodcastError);
    EXPECT_TRUE(run.clean());
}

// Spans of an asset are heard alone: the engine gets only their frames, its words move to the asset's
// frames, and the stored words and issues of the same track outside the spans stay as they were.
TEST(SourceTranscriptionRunner, SpansAreHeardAloneAndTheRestOfTheRecordStays) {
    SourceRun run;
    // A ramp: each sample tells where in the file it lies.
    std::vector<float> ramp(static_cast<size_t>(10 * second));
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / static_cast<float>(ramp.size());
    const auto a = run.s.addAsset(1, ramp, 1);
    std::vector<float> stereo(static_cast<size_t>(10 * second * 2), 0.25f);
    const auto b = run.s.addAsset(2, stereo, 2);
    auto& track = run.s.addTrack(1, 1);
    track.clips.mutableItems() = {SessionFolder::clip(1, a, 0, 0, 10 * second)};
    // The ID is copied out here, so nothing below uses the reference after the next track is
    // added.
    const auto trackID = track.id;
    auto& pair = run.s.addTrack(2, 2);
    pair.clips.mutableItems() = {SessionFolder::clip(2, b, 0, 0, 10 * second)};
    const auto pairID = pair.id;
    // Measured against the spans 2–4 s and 6–7 s: early and late lie outside and stay, inside is
    // replaced, and across is dropped although half of it lies past the first span's end.
    const TranscriptWord early = word(1, second, second + 100);
    const TranscriptWord inside = word(2, 3 * second, 3 * second + 100);
    const TranscriptWord across = word(3, 4 * second - 100, 4 * second + 100);
    const TranscriptWord late = word(4, 8 * second, 8 * second + 100);
    // Starts exactly where the second span ends. Touching a span is not overlapping it, so this
    // issue stays, while the one from 3 s to 5 s reaches into the first span and goes as a whole.
    const TranscriptionIssue keptIssue{7 * second, 8 * second, "alt"};
    const TranscriptionIssue goneIssue{3 * second, 5 * second, "alt"};
    // The asset's own record (no source track) is not the track's: its word is not taken over.
    run.s.session.sourceTranscripts = std::vector<AssetTranscript>{
        AssetTranscript::make(a, "Vorher", "de-DE", {early, inside, across, late}, false,
                              {keptIssue, goneIssue}, trackID),
        AssetTranscript::make(a, "Vorher", "de-DE", {word(5, 9 * second, 9 * second + 100)}, false, {},
                              std::nullopt)};
    std::uint8_t next = 20;
    run.engine.answer = [&next](const TranscriptionRequest& r) {
        // Each call takes two new numbers: 20 and 21 for the first span, 22 and 23 for the second,
        // 24 and 25 for the stereo asset.
        next += 2;
        // Positions count from the start of the span, as the engine knows only the cut file. The
        // second word runs 50 frames past the end to test the limit.
        return TranscriptionResult{{word(next - 2, second / 2, second / 2 + 200),
                                    word(next - 1, r.frames - 10, r.frames + 50)},
                                   {TranscriptionIssue{0, 100, "neu"}}};
    };
    // Both runs get the whole map, but each uses only the spans of the asset it was asked for: two
    // engine calls for a, one for b.
    const SourceSpans within{{a, {PodcastCore::EditRange::bounds(2 * second, 4 * second),
                                  PodcastCore::EditRange::bounds(6 * second, 7 * second)}},
                             {b, {PodcastCore::EditRange::bounds(second, 3 * second)}}};
    auto records = run({a}, trackID, "de-DE", false, false, {}, within);
    records.push_back(run({b}, pairID, "de-DE", false, false, {}, within).at(0));
    ASSERT_EQ(run.engine.requests.size(), 3u);
    EXPECT_EQ(run.engine.requests[0].frames, 2 * second);
    EXPECT_EQ(run.engine.requests[1].frames, second);
    EXPECT_EQ(run.engine.requests[2].frames, 2 * second);
    EXPECT_EQ(run.engine.fileFrames, (std::vector<std::int64_t>{2 * second, second, 2 * second}));
    // The first work file starts at 2 s of the ramp; the stereo one is its mixdown.
    EXPECT_FLOAT_EQ(run.engine.firstSamples[0], ramp[static_cast<size_t>(2 * second + second / 2)]);
    EXPECT_FLOAT_EQ(run.engine.firstSamples[1], ramp[static_cast<size_t>(6 * second + second / 2)]);
    EXPECT_GT(run.engine.firstSamples[2], 0.2f);
    EXPECT_TRUE(run.clean());

    ASSERT_EQ(records.size(), 2u);
    std::vector<std::pair<std::string, std::int64_t>> got;
    for (const auto& w : records[0].words)
        got.emplace_back(w.text, w.start);
    // The engine's word past the span's end is held at the span's end.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int64_t>>{{"wort1", second},
                                                                       {"wort20", 2 * second + second / 2},
                                                                       {"wort21", 4 * second - 10},
                                                                       {"wort22", 6 * second + second / 2},
                                                                       {"wort23", 7 * second - 10},
                                                                       {"wort4", 8 * second}}));
    // Kept words must come back equal as a whole, not just in text and start.
    EXPECT_EQ(records[0].words.front(), early);
    EXPECT_EQ(records[0].words.back(), late);
    // In the 96,000-frame span this word ran from 95,990 to 96,050. Shifted by 96,000 it starts at
    // 191,990, and its end is cut from 192,050 to 192,000.
    EXPECT_EQ(records[0].words[2].end, 4 * second);
    // New issues are shifted like the words, so 0–100 becomes 96,000–96,100 in the first span, and
    // the kept one follows in order of start.
    EXPECT_EQ(records[0].issues, (std::vector<TranscriptionIssue>{{2 * second, 2 * second + 100, "neu"},
                                                                  {6 * second, 6 * second + 100, "neu"},
                                                                  keptIssue}));
    // No earlier record exists for b, so only the two new words are in it.
    EXPECT_EQ(records[1].words.size(), 2u);
    EXPECT_EQ(records[1].words[0].start, second + second / 2);
    EXPECT_EQ(run.reports[0].second, "Bereich · asset1.f32");

    // A span past the asset's end is refused before the engine hears anything.
    run.engine.requests.clear();
    EXPECT_EQ(failureOf([&] {
                  run({a}, trackID, "de-DE", false, false, {},
                      {{a, {PodcastCore::EditRange::bounds(9 * second, 11 * second)}}});
              }),
              "Der Bereich liegt außerhalb der Audioquelle.");
    EXPECT_TRUE(run.engine.requests.empty());
    EXPECT_TRUE(run.clean());
}

TEST(SourceTranscriptionRunner, FailuresAndCancellationRemoveTheWorkFolder) {
    SourceRun run;
    // Stereo, so that the run has to write a mixdown and there is a work file to remove when it
    // fails.
    const auto a = run.s.addAsset(1, std::vector<float>(static_cast<size_t>(2 * second * 2), 0.1f), 2);
    // The return type is spelled out because a body that only throws would be deduced as void and
    // would not fit the answer's signature.
    run.engine.answer = [](const TranscriptionRequest&) -> TranscriptionResult {
        throw PodcastError("Spracherkennung kaputt.");
    };
    EXPECT_EQ(failureOf([&] { run({a}); }), "Spracherkennung kaputt.");
    EXPECT_TRUE(run.clean());
    run.engine.answer = [](const TranscriptionRequest&) { return TranscriptionResult{}; };
    // The engine itself still returns normally after this, so the runner has to notice the
    // cancellation on its own and discard the result.
    run.engine.during = [](const PipelineCancellation& cancel) { cancel.cancel(); };
    EXPECT_THROW(run({a}), Base::CancellationError);
    EXPECT_TRUE(run.clean());
    // An invalid session is refused as it is.
    SourceRun invalid;
    const auto b = invalid.s.addAsset(1, AutopilotFixture::sine(second, 1, 0.3), 1);
    // The same asset listed twice makes the session invalid, though the request for b alone is
    // well formed.
    invalid.s.session.assets.mutableItems().push_back(invalid.s.session.assets[0]);
    EXPECT_THROW(invalid({b}), PodcastError);
    EXPECT_TRUE(invalid.engine.requests.empty());
}

} // namespace
