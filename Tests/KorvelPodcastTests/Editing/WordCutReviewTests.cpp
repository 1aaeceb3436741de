// The acoustic check of a customer round's word cuts and the before/after audition, at the store: espeak-ng
// speech mixed by sox (the autopilot's speech analysis signals) in a session folder with a transcript and a
// round, the real analyser and offline mixer, and the null device as the output.

#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "KorvelPodcast/Console/LevelCommands.hpp"
#include "KorvelPodcast/Engine/CutAudition.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Transcript/WordCutReview.hpp"
#include "KorvelPodcast/Transcript/WordImportDisplay.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastCore/Transcript/WordManifest.hpp"

// The signals are made by the autopilot tests' script.
#undef signals // Qt's keyword; the fixture has a function of that name
#include "AutopilotCoreTests/SpeechAnalysisFixture.hpp"
#include "Support/Python.hpp"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

using AppTest::StoreTest;
using KorvelPodcast::StudioStore;
using PodcastCore::TranscriptToken;
using PodcastCore::WordCutProposal;
namespace Editing = KorvelPodcast::Editing;
namespace fs = std::filesystem;

namespace {

// Runs the word cut check and the before/after audition through the store on real speech, from the
// command to the status, error, tasks and files it leaves. A test builds a round of cut proposals
// from the transcript's tokens, puts it on the import display and starts a command; the work then
// runs on while the test pumps Qt events until the store is no longer busy. Only after that are
// the results on the display valid. The last test calls the renderer directly, without a store.
// This title marks the tasks made by the check, apart from those of the customer.
const std::string reviewDocument = "Akustische Schnittprüfung";

// A speech session with one cleaned track and its words. The tokens are read after the track is
// added, since they come from the session as it stands then.
struct Speech : SpeechAnalysisFixture::Studio {
    Base::UUID cleanup;
    std::vector<TranscriptToken> words;

    Speech() {
        cleanup = add(1, "cleanup").id;
        words = PodcastCore::TranscriptEdits::tokens(session, cleanup);
    }
    // Returns the first token with this text, so a repeated word gives its earliest place. An
    // unknown word throws, which fails the test at once instead of handing out an invalid
    // reference.
    const TranscriptToken& word(const std::string& text) const {
        for (const auto& w : words)
            if (w.text == text)
                return w;
        throw std::out_of_range(text);
    }
    // A cut covering exactly one word. Each call draws a new ID, so two proposals for the same
    // word remain distinct, and the token is a copy that keeps its bounds when a test moves the
    // proposal's end.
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
    // Builds a round as if a customer's document had been read. The plan takes its export ID from
    // the manifest made of the same session and words, so the two agree.
    PodcastCore::CustomerRevision round(std::vector<WordCutProposal> proposals) const {
        PodcastCore::WordCutPlan plan;
        plan.manifest = PodcastCore::WordManifest::make(session, {cleanup}, words);
        plan.exportID = plan.manifest.exportID;
        plan.proposals = std::move(proposals);
        PodcastCore::CustomerRevision r;
        r.id = Base::UUID::random();
        r.created = Base::Date::now();
        // Has to come before the next line, which moves the plan into the document.
        r.selected = plan.defaultSelection();
        r.documents = {PodcastCore::CustomerWordDocument::make("Kunde.docx", std::move(plan))};
        // One ordinary comment, so that the tests can see whether the check keeps tasks it did not
        // make.
        PodcastCore::CustomerReviewTask comment;
        comment.id = Base::UUID::random();
        comment.document = "Kunde.docx";
        comment.message = "Bitte prüfen";
        r.tasks = {comment};
        return r;
    }
};

class WordCuts : public StoreTest {
  public:
    // Made once, outside the temporary folder each test gets.
    static void SetUpTestSuite() { SpeechAnalysisFixture::signals(); }

  protected:
    Speech speech;
    std::vector<Platform::Audio::NullAudioDevice*> devices;

    StudioStore& open() {
        KorvelPodcast::StoreEnvironment env = environment();
        // Each engine the store asks for is a new null device owned by the receiver. The list
        // holds plain pointers, which are valid only as long as that engine lives.
        env.playbackEngines = [this]() -> std::unique_ptr<Platform::Audio::AudioEngine> {
            auto device = std::make_unique<Platform::Audio::NullAudioDevice>();
            devices.push_back(device.get());
            return device;
        };
        StudioStore& s = makeStore(std::move(env));
        // The speech session's files lie under this folder, so the store needs it as its work
        // root.
        s.setWorkRoot(speech.root.string());
        s.setSession(speech.session);
        return s;
    }
    // Results reach the store through the event loop, so waiting without pumping events would
    // never end. It gives up after 60 s. The assertion leaves only this function, not the calling
    // test, and a store that is not busy returns at once.
    static void settle(StudioStore& s) {
        QElapsedTimer timer;
        timer.start();
        while (s.isBusy() && timer.elapsed() < 60'000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(s.isBusy());
    }
    // Lists the audition folders present now. Tests compare two such lists instead of expecting
    // none, because the temporary directory is shared. The rfind from position 0 is a prefix test.
    static std::vector<fs::path> cutFolders() {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
            if (e.path().filename().string().rfind("korvel-cut-", 0) == 0)
                out.push_back(e.path());
        return out;
    }
};

} // namespace

TEST_F(WordCuts, TheCheckStoresTheReviewMakesTasksOfUnsureCutsAndUnticksThem) {
    StudioStore& s = open();
    auto gap = Speech::proposal(speech.word("Blumen"));
    auto midWord = Speech::proposal(speech.word("Blumen"));
    // The end moves to the middle of the next word: one from 10,000 to 14,000 would be cut at
    // 12,000. The first proposal ends at its word's own end.
    midWord.end = (speech.word("blühen").start + speech.word("blühen").end) / 2; // into a kept word
    auto& display = wordImport(s);
    display.setRevision(speech.round({gap, midWord}));
    // Both are ticked by hand, so a missing tick later can only come from the check.
    display.setSelected({gap.id, midWord.id});
    const auto undo = undoCounts(s).undoCount();

    Editing::analyzeWordCuts(s);
    // The busy flag and the cancellation exist as soon as the command returns, before any event is
    // processed; that is what lets a caller cancel at once.
    EXPECT_TRUE(s.isBusy());
    ASSERT_TRUE(display.analysisCancellation());
    settle(s);
    EXPECT_FALSE(display.analysisCancellation());
    ASSERT_FALSE(display.error()) << *display.error();
    ASSERT_TRUE(display.revision()->acousticReview);
    const auto& review = *display.revision()->acousticReview;
    ASSERT_EQ(review.assessments.size(), 2u);
    // The review records which audio it was measured on, here the session as it still stands.
    EXPECT_EQ(review.audioReference, PodcastCore::AudioVerificationReference::capture(s.session()));
    EXPECT_EQ(studioStatus(s).status(),
              "2 Schnittbereiche akustisch geprüft. Unsichere Vorschläge sind abgewählt.");
    EXPECT_EQ(undoCounts(s).undoCount(), undo); // no audio edit, no step
    EXPECT_FALSE(s.dirty());

    // The unsure cut is a pending task behind the customer's comment, and no longer ticked.
    const auto unsure = review.assessments[1]; // a copy: the second run below replaces the review
    // Assessments follow the order of the proposals, so index 1 is the cut that ends inside a
    // word.
    ASSERT_FALSE(unsure.canUseSuggestion);
    ASSERT_EQ(display.revision()->tasks.size(), 2u);
    EXPECT_EQ(display.revision()->tasks[0].message, "Bitte prüfen");
    const auto& task = display.revision()->tasks[1];
    EXPECT_EQ(task.document, reviewDocument);
    EXPECT_EQ(task.trackID, unsure.trackID);
    EXPECT_EQ(task.start, unsure.originalStart);
    EXPECT_EQ(task.end, unsure.originalEnd);
    EXPECT_EQ(task.tokens, midWord.tokens);
    EXPECT_FALSE(task.message.empty());
    EXPECT_EQ(display.selected(), (std::set<Base::UUID>{gap.id}));

    // The logarithm of silence would be minus infinity, so this also rules out an edge level taken
    // from no signal at all.
    for (const auto& a : review.assessments)
        EXPECT_TRUE(std::isfinite(a.leftRMSDBFS) && std::isfinite(a.rightRMSDBFS));

    // A second run leaves one set of its tasks; switching a suggestion republishes without a status.
    Editing::analyzeWordCuts(s);
    settle(s);
    EXPECT_EQ(std::count_if(display.revision()->tasks.begin(), display.revision()->tasks.end(),
                            [](const auto& t) { return t.document == reviewDocument; }),
              1);
    // An empty status makes any message set by the calls below visible.
    studioStatus(s).setStatus("");
    Editing::setWordBoundarySuggestion(s, unsure.id, true);
    EXPECT_TRUE(display.revision()->acousticReview->useSuggestions.count(unsure.id));
    const Base::UUID stranger = Base::UUID::random();
    // The set accepts an ID that belongs to no assessment, and switching it off removes it again.
    Editing::setWordBoundarySuggestion(s, stranger, true);
    EXPECT_TRUE(display.revision()->acousticReview->useSuggestions.count(stranger));
    Editing::setWordBoundarySuggestion(s, stranger, false);
    EXPECT_FALSE(display.revision()->acousticReview->useSuggestions.count(stranger));
    EXPECT_EQ(studioStatus(s).status(), "");
}

TEST_F(WordCuts, TheCheckReportsCancellationEditsMeanwhileAndTooManyWishes) {
    StudioStore& s = open();
    auto& display = wordImport(s);
    const auto wish = Speech::proposal(speech.word("Blumen"));
    const auto round = speech.round({wish});

    // Cancelled at once.
    display.setRevision(round);
    Editing::analyzeWordCuts(s);
    // No event has been processed yet, so the cancellation comes before any result can be
    // published. The round must then be exactly the one put in.
    display.analysisCancellation()->cancel();
    settle(s);
    EXPECT_EQ(display.error(), "Schnittprüfung abgebrochen. Keine Audiobearbeitung.");
    EXPECT_EQ(display.revision(), round);

    // An edit while it runs drops the result; one undone before the result keeps it.
    Editing::analyzeWordCuts(s);
    // Starting a new check clears the error of the previous one.
    EXPECT_FALSE(display.error());
    s.setIsBusy(false); // the edit slips past the busy flag, as the plug-in polling may
    clock.advance(2);
    setMaster(s, -3);
    // Raised again because settle waits for this flag to fall; left down, it would return before
    // the result arrives.
    s.setIsBusy(true);
    settle(s);
    EXPECT_EQ(display.error(), "Projekt wurde während der Schnittprüfung geändert.");
    EXPECT_FALSE(display.revision()->acousticReview);
    // Takes back the -3 so that the next run starts from the original session.
    s.undo();
    Editing::analyzeWordCuts(s);
    s.setIsBusy(false);
    clock.advance(2);
    setMaster(s, -3);
    clock.advance(2);
    // The session is again what it was at the start of the run, and the result is kept. What
    // counts is the state when the result arrives, not whether an edit took place.
    s.undo();
    s.setIsBusy(true);
    settle(s);
    EXPECT_FALSE(display.error()) << *display.error();
    EXPECT_TRUE(display.revision()->acousticReview);

    // A round replaced on the sheet meanwhile is not overwritten.
    display.setRevision(round);
    Editing::analyzeWordCuts(s);
    // Holds the same wish but has a new round ID, so equal wishes are not enough for the result to
    // be accepted.
    auto other = speech.round({wish});
    display.setRevision(other);
    settle(s);
    EXPECT_EQ(display.error(), "Korrekturrunde wurde während der Schnittprüfung geändert.");
    EXPECT_EQ(display.revision(), other);

    // 5,001 wishes.
    std::vector<WordCutProposal> many(5'001, wish);
    for (auto& p : many)
        p.id = Base::UUID::random();
    display.setRevision(speech.round(many));
    Editing::analyzeWordCuts(s);
    settle(s);
    EXPECT_EQ(display.error(), "Für die akustische Prüfung höchstens 5.000 Schnittwünsche pro Runde einlesen.");

    // Without a round, or while busy, nothing happens.
    display.setRevision(std::nullopt);
    display.setError(std::nullopt);
    Editing::analyzeWordCuts(s);
    EXPECT_FALSE(s.isBusy());
    EXPECT_FALSE(display.analysisCancellation());
}

TEST_F(WordCuts, AnAuditionPlaysTheChosenVersionAndLeavesNoFolderAfterFailures) {
    StudioStore& s = open();
    auto& display = wordImport(s);
    const auto wish = Speech::proposal(speech.word("Blumen"));
    display.setRevision(speech.round({wish}));
    // Taken before the first audition, as the state every failure further down has to return to.
    const auto before = cutFolders();

    // True plays the version after the cut, false the one before it.
    Editing::auditionWordCut(s, wish, true);
    EXPECT_TRUE(s.isBusy());
    settle(s);
    ASSERT_FALSE(display.error()) << *display.error();
    EXPECT_EQ(studioStatus(s).status(),
              "Nachher · Schnittkanten ohne VST3 · identische Pegelabsenkung für den Vergleich.");
    // The folder outlives the preparation, because the player still reads its files.
    ASSERT_TRUE(display.cutAudition && display.cutAudition->folder());
    const fs::path folder = *display.cutAudition->folder();
    // Exactly read, write and search for the owner and nothing for group or others, since the
    // folder holds customer audio.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    std::vector<fs::path> wavs;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".wav")
            wavs.push_back(e.path());
    // Both versions are rendered, whichever one was asked for.
    ASSERT_EQ(wavs.size(), 2u);

    // The null device plays the "after" file: the shorter one, the cut taken out.
    std::sort(wavs.begin(), wavs.end(),
              [](const auto& a, const auto& b) { return fs::file_size(a) < fs::file_size(b); });
    auto* player = display.cutAudition->player();
    ASSERT_NE(player, nullptr);
    auto* device = dynamic_cast<Platform::Audio::NullAudioDevice*>(&player->engine());
    ASSERT_NE(device, nullptr);
    // Duration in seconds times the rate gives frames, so 2.5 s would be 120,000. Comparing this
    // with the frame count in the shorter file shows which version the player has loaded.
    const auto frames = static_cast<std::uint32_t>(player->duration() * 48'000);
    device->reserveRecording(frames);
    // The null device has no clock of its own here: the test pulls the whole file through it in
    // one go, after reserving room for the recording.
    device->pump(frames);
    // Reads the file with a separate WAV reader, which also insists on 48 kHz, stereo and 3 bytes
    // a sample. If one of these fails, no count is printed and the sscanf below finds no number.
    const std::string script =
        std::string("import wave,struct,sys\n") +
        "w=wave.open(sys.argv[1]);assert w.getframerate()==48000 and w.getnchannels()==2 and "
        "w.getsampwidth()==3\n"
        "print(w.getnframes())\n";
    const auto read = TestSupport::runPython(script, {wavs[0].string()});
    long long readFrames = 0;
    ASSERT_EQ(std::sscanf(read.output.c_str(), "%lld", &readFrames), 1);
    EXPECT_EQ(static_cast<std::int64_t>(frames), readFrames);
    const auto& out = device->recordedOutput();
    ASSERT_EQ(out.size(), 2u);
    ASSERT_GE(out[0].size(), frames);
    // Adds up absolute values so that positive and negative samples cannot cancel out. Any sum
    // above zero shows that sound was played and not silence; the level itself is not checked.
    double energy = 0;
    for (std::uint32_t k = 0; k < frames; ++k)
        energy += std::abs(out[0][k]);
    EXPECT_GT(energy, 0);

    // A second audition cleans the first folder before it starts.
    Editing::auditionWordCut(s, wish, false);
    EXPECT_FALSE(fs::exists(folder));
    settle(s);
    EXPECT_EQ(studioStatus(s).status(),
              "Vorher · Schnittkanten ohne VST3 · identische Pegelabsenkung für den Vergleich.");

    // Failures: a vanished wish, a 31-s cut, a missing output device, a cancel; no folder stays.
    display.cutAudition->clean();
    // The same cut under an ID the round does not contain: the wish is looked up by ID, not by its
    // bounds.
    auto vanished = wish;
    vanished.id = Base::UUID::random();
    Editing::auditionWordCut(s, vanished, true);
    settle(s);
    EXPECT_EQ(display.error(), "Schnittvorschlag fehlt.");

    auto longCut = wish;
    // 31 × 48,000 = 1,488,000 frames. The token's end is moved as well, so that the proposal and
    // its token still agree.
    longCut.end = wish.start + 31 * 48'000;
    longCut.tokens.back().end = longCut.end;
    display.setRevision(speech.round({longCut}));
    Editing::auditionWordCut(s, longCut, true);
    settle(s);
    ASSERT_TRUE(display.error());
    display.setRevision(speech.round({wish}));
    Editing::auditionWordCut(s, wish, true);
    display.analysisCancellation()->cancel();
    settle(s);
    EXPECT_EQ(display.error(), "Vorbereitung abgebrochen.");
    EXPECT_EQ(cutFolders(), before);

    s.audioDevices().setOutputDevice(42);
    // Reports every device as missing, so the chosen output 42 cannot be found.
    display.deviceAvailable = [](std::uint32_t) { return false; };
    // Drops the existing audition and its player, so the next one has to be set up with the new
    // output device.
    display.cutAudition.reset();
    Editing::auditionWordCut(s, wish, true);
    settle(s);
    EXPECT_EQ(display.error(), "Audioausgang für den Schnittvergleich fehlt.");
    display.cutAudition->clean(); // the folder stays with the player until cleaned
    EXPECT_EQ(cutFolders(), before);
}

TEST(CutAuditionRenderer, OneGainForBothVersionsAndGuardedFolders) {
    using KorvelPodcast::CutAuditionRenderer::commonGain;
    // The louder of the two levels is brought to -1 dB and both versions get that gain. For -0.5
    // this is (-1 + 0.5) / 20 = -0.5 / 20 in the exponent, about 0.944, in either order of the
    // arguments.
    EXPECT_DOUBLE_EQ(commonGain(-3, -0.5), std::pow(10.0, -0.5 / 20));
    EXPECT_DOUBLE_EQ(commonGain(-0.5, -3), std::pow(10.0, -0.5 / 20));
    // The gain never exceeds 1: at -1 nothing needs lowering, and very quiet or silent pairs are
    // not raised. NaN has no usable level and throws.
    EXPECT_DOUBLE_EQ(commonGain(-1, -6), 1);
    EXPECT_DOUBLE_EQ(commonGain(-200, -200), 1);
    EXPECT_DOUBLE_EQ(commonGain(-INFINITY, -INFINITY), 1);
    EXPECT_THROW(commonGain(std::nan(""), -3), PodcastCore::PodcastError);

    namespace R = KorvelPodcast::CutAuditionRenderer;
    const fs::path folder = R::newFolder();
    EXPECT_EQ(folder.parent_path(), fs::temp_directory_path());
    EXPECT_EQ(folder.filename().string().rfind("korvel-cut-", 0), 0u);
    const std::string name = folder.filename().string();
    // The prefix has 11 characters, so this is the rest of the name, which must contain no
    // lower-case letters. The cast to unsigned char is needed because toupper is undefined for
    // negative values.
    EXPECT_EQ(name.substr(11), [&] {
        std::string upper = name.substr(11);
        for (auto& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }());

    // An existing folder or a link in its place is refused and left alone.
    fs::create_directory(folder);
    PodcastCore::Session empty;
    const auto cancel = std::make_shared<AutopilotCore::PipelineCancellation>();
    // The failed render must not clean up a folder that it did not create.
    EXPECT_THROW(R::render({empty, {}}, {empty, {}}, "/", folder, *cancel), std::exception);
    EXPECT_TRUE(fs::exists(folder));
    // This removes only an empty directory and throws otherwise, so it also shows that render left
    // nothing inside.
    fs::remove(folder);
    TestSupport::TempFolder elsewhere{"cut-target"};
    // The link has a permitted name but leads to another folder, so a check of the name alone
    // would let it pass.
    fs::create_directory_symlink(elsewhere.path, folder);
    EXPECT_THROW(R::render({empty, {}}, {empty, {}}, "/", folder, *cancel), std::exception);
    EXPECT_FALSE(R::removeFolder(folder)); // never through a link
    EXPECT_TRUE(fs::exists(elsewhere.path));
    // Removes the link itself; its target stays for the check that follows.
    fs::remove(folder);
    // Only a "korvel-cut-" folder directly in the temporary directory is removed.
    EXPECT_FALSE(R::removeFolder(elsewhere.path));
    EXPECT_TRUE(fs::exists(elsewhere.path));
}
