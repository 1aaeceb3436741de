/*
 * These tests run AcousticCutAnalyzer::analyze on rounds of cut wishes and compare its assessments
 * with known audio. Round extends the Studio fixture with two transcribed tracks and an
 * overlapping clip, turns words into proposals and wraps them in a customer revision. The analyzer
 * then takes that revision with the session and the media root. One test checks the verdict for
 * each kind of wish, the other the errors for rounds, sessions or media it must not accept.
 * Expected German messages are compared word for word.
 */
#include "AutopilotCore/Analysis/AcousticCutAnalyzer.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastCore/Transcript/WordManifest.hpp"
#include "SpeechAnalysisFixture.hpp"

#include <gtest/gtest.h>

using namespace AutopilotCore;
using PodcastCore::TranscriptToken;
using PodcastCore::WordCutProposal;
using SpeechAnalysisFixture::signals;
using SpeechAnalysisFixture::Studio;

namespace {

const std::string keptWord = "Wortzeit überlappt ein beibehaltenes Wort. Vor einem Schnitt manuell prüfen.";
const std::string invalidSamples = "Ungültige Samples im geprüften Quellbereich.";
const std::string otherClip = "Ein weiterer Clip derselben Spur überlappt den Schnittbereich.";
const std::string unchanged = "Beide ursprünglichen Schnittgrenzen liegen im geprüften leisen Bereich.";
const std::string widened = "Leisere Grenzen gefunden; Erweiterung ausschließlich in angrenzende Wortlücken, "
                            "maximal 12 ms pro Seite.";

// An empty string means that nothing was thrown. Cancellation is a type of its own and maps to a
// fixed word; other exceptions escape and fail the test.
std::string errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const PodcastCore::PodcastError& e) {
        return e.message();
    } catch (const Base::CancellationError&) {
        return "cancelled";
    }
    return "";
}

// The cleanup speech on track 1 and the dialog's first microphone on track 2, both transcribed.
struct Round : Studio {
    Base::UUID cleanup, dialog;
    std::vector<TranscriptToken> words; // track 1

    Round() {
        cleanup = add(1, "cleanup").id;
        dialog = add(2, "dialog-a").id;
        // A clip of another medium lies on the cleanup track from 24.0 s to 25.0 s.
        add(3, "dialog-b", false);
        // Copied by value, because the track it comes from is removed again below. The copy still
        // refers to the other medium.
        auto clip = session.tracks[2].clips[0];
        // Positions are samples at 48 kHz: 24 s is 1,152,000, and a length of 48,000 ends the clip
        // at 25 s.
        clip.start = 24 * 48000;
        clip.length = 48000;
        session.tracks.mutableItems()[0].clips.mutableItems().push_back(clip);
        // Leaves just the two transcribed tracks, so the tests can rely on indexes 0 and 1.
        session.tracks.mutableItems().pop_back();
        words = PodcastCore::TranscriptEdits::tokens(session, cleanup);
    }

    // Finds the first word with exactly this text. A text that does not occur throws, so a changed
    // fixture fails loudly instead of testing some other word.
    const TranscriptToken& word(const std::string& text) const {
        for (const auto& w : words)
            if (w.text == text)
                return w;
        throw std::out_of_range(text);
    }
    // The word nearest to the given second.
    const TranscriptToken& at(double seconds) const {
        const auto f = static_cast<std::int64_t>(seconds * 48000);
        auto distance = [&](const TranscriptToken& w) {
            // Zero inside the word, otherwise the gap to its nearer edge in samples. Second 1.3
            // becomes sample 62,400; a word ending at 62,000 would be 400 away.
            return f < w.start ? w.start - f : f > w.end ? f - w.end : 0;
        };
        // Needs at least one word, since the result is dereferenced. On a tie the earlier entry
        // wins.
        return *std::min_element(words.begin(), words.end(),
                                 [&](const auto& x, const auto& y) { return distance(x) < distance(y); });
    }

    // Covers exactly one word, with a fresh id per call. The tests then change single fields to
    // provoke one particular verdict.
    static WordCutProposal proposal(const TranscriptToken& w) {
        WordCutProposal p;
        p.id = Base::UUID::random();
        p.trackID = w.trackID;
        p.start = w.start;
        p.end = w.end;
        p.text = w.text;
        p.tokens = {w};
        return p;
    }

    // Builds the revision from the current session, with a manifest over the words of both tracks.
    // Later changes to a session copy can thus be tested against this baseline.
    PodcastCore::CustomerRevision round(std::vector<WordCutProposal> proposals) const {
        auto all = words;
        for (const auto& t : PodcastCore::TranscriptEdits::tokens(session, dialog))
            all.push_back(t);
        PodcastCore::WordCutPlan plan;
        plan.manifest = PodcastCore::WordManifest::make(session, {cleanup, dialog}, all);
        plan.exportID = plan.manifest.exportID;
        plan.proposals = std::move(proposals);
        PodcastCore::CustomerRevision r;
        r.id = Base::UUID::random();
        r.created = Base::Date::now();
        // The selection must be read before the plan is moved into the document below.
        r.selected = plan.defaultSelection();
        r.documents = {PodcastCore::CustomerWordDocument::make("Kunde.docx", std::move(plan))};
        return r;
    }
};

} // namespace

TEST(AcousticCutAnalyzer, ChecksTheWishesOfARoundAgainstTheAudio) {
    Round s;
    const auto nan = signals().items("cleanup", "nan")[0];
    auto gap = Round::proposal(s.word("Blumen"));
    auto midWord = Round::proposal(s.word("Blumen"));
    // Ends in the middle of the next word, which is meant to stay, so the cut would remove half of
    // it.
    midWord.end = (s.word("blühen").start + s.word("blühen").end) / 2;
    auto acrossClip = Round::proposal(s.word("Vögel"));
    auto intoNaN = Round::proposal(s.word("Zuhören"));
    // 480 samples are 10 ms, so the cut runs right across the invalid samples and a little beyond.
    intoNaN.end = nan.end + 480;
    // At 1.3 s the other track has transcribed speech, at 5.2 s only a signal without words. The
    // two must lead to different messages.
    auto speech = Round::proposal(s.at(1.3));
    auto sound = Round::proposal(s.at(5.2));
    auto warned = Round::proposal(s.word("singen"));
    warned.warning = "Wort unsicher erkannt";
    auto noClip = Round::proposal(s.word("laut"));
    // Without a clip on its token this wish yields no assessment. It is last in the list, so the
    // indexes of the others still match their order below.
    noClip.tokens[0].clipID.reset();
    const auto review = AcousticCutAnalyzer::analyze(
        s.round({gap, midWord, acrossClip, intoNaN, speech, sound, warned, noClip}), s.session, s.root,
        PipelineCancellation{});

    EXPECT_EQ(review.audioReference, PodcastCore::AudioVerificationReference::capture(s.session));
    ASSERT_EQ(review.assessments.size(), 7u); // the wish without a clip is left out
    const auto& a = review.assessments;
    for (const auto& x : a) {
        EXPECT_EQ(x.trackID, s.cleanup);
        EXPECT_EQ(x.clipID, s.session.tracks[0].clips[0].id);
        // 12 ms at 48 samples per ms is 576, the most an edge may move in either direction.
        EXPECT_LE(std::llabs(x.suggestedStart - x.originalStart), 576);
        EXPECT_LE(std::llabs(x.suggestedEnd - x.originalEnd), 576);
        // A suggestion is preselected exactly when it is usable and really moves an edge.
        EXPECT_EQ(review.useSuggestions.count(x.id) == 1, x.canUseSuggestion && x.changesBoundary());
        if (!x.canUseSuggestion) {
            EXPECT_EQ(x.suggestedStart, x.originalStart);
            EXPECT_EQ(x.suggestedEnd, x.originalEnd);
        }
    }

    // At word gaps the edges may only move into the gaps beside the word.
    EXPECT_EQ(a[0].id, gap.id);
    EXPECT_TRUE(a[0].canUseSuggestion);
    EXPECT_GE(a[0].suggestedStart, s.word("die").end);
    EXPECT_LE(a[0].suggestedEnd, s.word("blühen").start);
    EXPECT_LE(a[0].leftRMSDBFS, -42);
    EXPECT_LE(a[0].rightRMSDBFS, -42);
    // Either outcome is accepted, since the edges may already be in the quiet part, but the single
    // message has to fit the one that occurred.
    EXPECT_EQ(a[0].messages, std::vector<std::string>{a[0].changesBoundary() ? widened : unchanged});

    EXPECT_FALSE(a[1].canUseSuggestion);
    ASSERT_FALSE(a[1].messages.empty());
    // This message is expected first, ahead of anything the audio check may add.
    EXPECT_EQ(a[1].messages[0], keptWord);

    EXPECT_FALSE(a[2].canUseSuggestion);
    // Searched for, because other findings may stand before or after it.
    EXPECT_NE(std::find(a[2].messages.begin(), a[2].messages.end(), otherClip), a[2].messages.end());

    EXPECT_FALSE(a[3].canUseSuggestion);
    EXPECT_NE(std::find(a[3].messages.begin(), a[3].messages.end(), invalidSamples), a[3].messages.end());

    EXPECT_FALSE(a[4].canUseSuggestion);
    // The finding about the other track is expected last.
    EXPECT_EQ(a[4].messages.back(),
              "Gleichzeitig transkribierte Sprache auf „dialog-a“. Andere Spuren bleiben erhalten.");
    EXPECT_FALSE(a[5].canUseSuggestion);
    EXPECT_EQ(a[5].messages.back(), "Zeitgleiches Audiosignal auf „dialog-a“. Gesprächsanschluss vorhören.");

    EXPECT_FALSE(a[6].canUseSuggestion);
    ASSERT_FALSE(a[6].messages.empty());
    EXPECT_EQ(a[6].messages[0], "Wort unsicher erkannt");

    // Muted, the other track has no say.
    auto muted = s.session;
    muted.tracks.mutableItems()[1].mute = true;
    // The round is made from the unmuted session and analysed against the muted one, so muting
    // must not count as a changed baseline.
    const auto again =
        AcousticCutAnalyzer::analyze(s.round({speech, sound}), muted, s.root, PipelineCancellation{});
    // Without this count the loop below would pass on an empty result.
    ASSERT_EQ(again.assessments.size(), 2u);
    for (const auto& x : again.assessments)
        for (const auto& m : x.messages)
            EXPECT_EQ(m.find("dialog-a"), std::string::npos) << m;
}

TEST(AcousticCutAnalyzer, RefusesBadRounds) {
    Round s;
    const auto wish = Round::proposal(s.word("Blumen"));
    PipelineCancellation cancel;

    std::vector<WordCutProposal> many(5001, wish);
    // The copies share one id, so each gets its own; otherwise the limit would not be the only
    // thing tested.
    for (auto& p : many)
        p.id = Base::UUID::random();
    EXPECT_EQ(errorOf([&] { AcousticCutAnalyzer::analyze(s.round(many), s.session, s.root, cancel); }),
              "Für die akustische Prüfung höchstens 5.000 Schnittwünsche pro Runde einlesen.");
    // 5,000 is the last accepted number, so the same list passes with one wish fewer.
    many.pop_back();
    EXPECT_EQ(errorOf([&] { AcousticCutAnalyzer::analyze(s.round(many), s.session, s.root, cancel); }), "");

    auto outside = wish;
    // One sample beyond the end of the clip is already too far.
    outside.end = s.session.tracks[0].clips[0].end() + 1;
    EXPECT_EQ(errorOf([&] { AcousticCutAnalyzer::analyze(s.round({outside}), s.session, s.root, cancel); }),
              "Ungültiger Schnittbereich.");

    // A round made before the transcript changed: the baseline's own message.
    const auto round = s.round({wish});
    auto changed = s.session;
    auto& transcript = changed.sourceTranscripts.mutableItems()[0];
    transcript.words.erase(transcript.words.begin());
    const std::string stale = errorOf([&] { round.validateBaseline(changed); });
    // Were this empty, the next comparison would also pass if neither call noticed the change.
    ASSERT_FALSE(stale.empty());
    EXPECT_EQ(errorOf([&] { AcousticCutAnalyzer::analyze(round, changed, s.root, cancel); }), stale);

    PipelineCancellation stopped;
    stopped.cancel();
    EXPECT_EQ(errorOf([&] { AcousticCutAnalyzer::analyze(round, s.session, s.root, stopped); }), "cancelled");

    // Takes one 4-byte sample off the file. The file stays short from here on, so this check has
    // to come last.
    std::filesystem::resize_file(s.root / "Media" / "signal1.f32",
                                 std::filesystem::file_size(s.root / "Media" / "signal1.f32") - 4);
    EXPECT_EQ(errorOf([&] { AcousticCutAnalyzer::analyze(round, s.session, s.root, cancel); }),
              "Analysequelle hat eine unerwartete Länge.");
}
