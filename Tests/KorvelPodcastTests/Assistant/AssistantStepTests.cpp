// The assistant's step actions on a real store and session folders, through the store's own operations:
// the export into "Bounced Files" read back with python3, normalising measured with sox, transcription with
// pocketsphinx, import and save through the panels, the range selection and the small edits.

#include "KorvelPodcastTests/Assistant/AssistantFixture.hpp"

#include "Base/Unicode.hpp"
#include "KorvelPodcast/Assistant/AssistantSteps.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/Python.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::AssistantStep;
using PodcastCore::AssistantTrackRef;
using PodcastCore::AssistantTracks;
namespace Paths = PodcastCore::SessionPaths;

namespace {

// "rate frames" of a WAV file as python3's wave module reads it.
std::string waveFormat(const std::string& path) {
    // The path travels as an argument, so a space or quote in it needs no escaping. print ends its
    // line with a newline, which is why the expected strings in the tests end in one too.
    return TestSupport::runPython("import sys, wave; w = wave.open(sys.argv[1]); "
                                  "print(w.getframerate(), w.getnframes())",
                                  {path}, TestSupport::PythonErrors::InOutput)
        .output;
}

// The largest absolute sample as sox measures it, in dBFS.
double soxPeakDB(const std::string& path) {
    // sox prints its stat report on the error stream and -n gives it no audio output, so the error
    // stream is redirected to make the report the captured text. The path is quoted for the shell
    // because folder and title names contain spaces.
    const std::string out =
        TestSupport::commandOutput("sox " + TestSupport::shellWord(path) + " -n stat 2>&1");
    const auto at = out.find("Maximum amplitude:");
    const auto low = out.find("Minimum amplitude:");
    // When sox fails or is not installed, neither line is there. NAN then makes the caller's
    // EXPECT_NEAR fail, since no comparison with NAN holds, whereas a number such as 0 could pass
    // for a measurement.
    if (at == std::string::npos || low == std::string::npos)
        return NAN;
    // Both labels are 18 characters long, colon included. stod skips the spaces after the label
    // and stops at the line's end.
    const double high = std::stod(out.substr(at + 18));
    const double lowest = std::stod(out.substr(low + 18));
    // The largest excursion can lie on the negative side, so both ends count by their absolute
    // value. The scale is linear with 1.0 as full scale: 1.0 gives 0 dB, 0.5 about -6 dB and 0.891
    // about -1 dB. Digital silence gives minus infinity.
    return 20 * std::log10(std::max(std::fabs(high), std::fabs(lowest)));
}

} // namespace

// Runs single steps and whole plans against a real store. A test either stays in the store's own
// work folder or calls openFolder first, and that choice decides whether an export asks for a
// place. Each step goes through the same run as a full plan, so its result text carries the run's
// additions as well.
class AssistantStepActions : public AssistantTest {
  protected:
    void SetUp() override {
        // The base set-up comes first so that clearing the actions afterwards has the last word.
        AssistantTest::SetUp();
        assistantSteps(*s).actions = nullptr; // the real actions
    }

    // A session folder with the standard clips and their media, open in the store.
    std::string openFolder(const std::string& name, PodcastCore::Session session = sessionWithClips()) {
        // The folder lies under the fixture's documents directory, and its path is returned
        // because the tests build the paths of bounced files and media from it.
        const std::string folder = documents + "/" + name;
        openAndWait(folderSession(session, folder));
        startup(*s).setSessionReady(true);
        // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a
        // function that returns one. If the folder did not become the work root, the exports would
        // go to a panel instead of "Bounced Files".
        EXPECT_EQ(s->workRoot(), folder);
        return folder;
    }

    AssistantResult runStep(const AssistantStep& step) { return run(plan({step})); }
    // Works for both outcomes: the error's message if there is one, otherwise the text, otherwise
    // nothing. That lets a failed ASSERT_TRUE(succeeded()) print the reason without dereferencing
    // an absent error.
    static std::string message(const AssistantResult& result) {
        return result.error ? result.error->message() : result.text.value_or("");
    }
};

TEST_F(AssistantStepActions, ExportLandsInBouncedFilesUnderTheTitlesNameWithoutReplacingAFile) {
    const std::string folder = openFolder("Folge");
    // Set after the folder is open, because the title belongs to the session that is open at the
    // time. The colon and the slash each become a hyphen in the file name.
    Editing::setTitle(*s, "Folge 3: Gast/Interview");
    const std::string bounces = Paths::bounces(folder);
    const std::string first = bounces + "/Folge 3- Gast-Interview.wav";
    const std::string second = bounces + "/Folge 3- Gast-Interview.2.wav";

    AssistantResult result = runStep(AssistantStep::exportAudio({}));
    ASSERT_TRUE(result.succeeded()) << message(result);
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The rest of the text is left open, as the run may append its own notes.
    EXPECT_EQ(result.text->rfind("Exportiert: Folge 3- Gast-Interview.wav", 0), 0u) << *result.text;
    // The session's duration counts frames at 48,000 a second, so the file must have that rate and
    // exactly as many frames: nothing is resampled, cut off or padded.
    EXPECT_EQ(waveFormat(first), "48000 " + std::to_string(s->session().duration()) + "\n");
    EXPECT_TRUE(prompts->shownPanels.empty()); // no save panel in a session folder

    // The same title again: the name is taken, so the new file gets ".2" before its extension and
    // the first one stays where it is.
    result = runStep(AssistantStep::exportAudio({}));
    ASSERT_TRUE(result.succeeded()) << message(result);
    EXPECT_EQ(result.text->rfind("Exportiert: Folge 3- Gast-Interview.2.wav", 0), 0u) << *result.text;
    EXPECT_EQ(waveFormat(second), waveFormat(first));

    // A title of nothing but white space leaves no usable name, so the file is called "Export". It
    // needs no number, as no earlier export in this folder used that name.
    Editing::setTitle(*s, " \n ");
    result = runStep(AssistantStep::exportAudio({}));
    ASSERT_TRUE(result.succeeded()) << message(result);
    EXPECT_TRUE(std::filesystem::exists(bounces + "/Export.wav"));
}

TEST_F(AssistantStepActions, ExportNamesAreOneValidFileNameWhateverTheTitle) {
    // Two long titles for the 200-byte limit. The emoji title has 300 × 4 = 1,200 bytes, the
    // family title 20 × 18 = 360 bytes, so both have to be cut.
    std::string emoji, families;
    for (int i = 0; i < 300; ++i)
        emoji += "\U0001F600";
    for (int i = 0; i < 20; ++i)
        families += "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // 18 bytes each, one character
    struct Row {
        std::string title;
        std::string name;
    };
    // White space at the ends goes first, then each separator or control character becomes one
    // hyphen: the newline, the 0x01 and the closing 0x7F give three. A leading dot turns the whole
    // name into "Export". The cut falls between whole characters: 200 / 4 is exactly 50 emoji,
    // while 11 families take 198 bytes and a twelfth would end at 216.
    const Row rows[] = {
        {"Folge 3: Gast/Interview", "Folge 3- Gast-Interview"},
        {"  Rück\\blick  ", "Rück-blick"},
        {"", "Export"},
        {" \n\t ", "Export"},
        {".versteckt", "Export"},
        {"Zeile\neins\x01zwei\x7F", "Zeile-eins-zwei-"},
        {"\n\n" + emoji, std::string(emoji, 0, 200)},  // 50 whole emoji
        {families, std::string(families, 0, 11 * 18)}, // 11 whole families, not a broken twelfth
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title.substr(0, 40));
        const std::string name = assistantExportName(row.title);
        EXPECT_EQ(name, row.name);
        // These two rules apply to whatever title comes in, so they are checked for each row
        // beside its exact name. A cut in the middle of a UTF-8 sequence would fail the first.
        EXPECT_TRUE(Base::Unicode::isValidUTF8(name));
        EXPECT_LE(name.size(), 200u);
    }
}

TEST_F(AssistantStepActions, ACancelledSavePanelOrImportPanelSaysWhyAndChangesNothing) {
    // The store's own work folder is no session folder: the export asks where.
    ASSERT_FALSE(Paths::isFolderSession(s->workRoot()));
    // A copy, not a reference, so that it still holds the old state when the session is compared
    // at the end.
    const auto before = s->session();
    // An empty choice stands for a cancelled panel. It has to be scripted before the step runs,
    // because the panel asks while the step is running.
    prompts->choose({});
    AssistantResult result = runStep(AssistantStep::exportAudio({}));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message(), "Export abgebrochen: kein Speicherort gewählt.");

    prompts->choose({});
    result = runStep(AssistantStep::importAudio());
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message(), "Import abgebrochen: keine Datei gewählt.");
    EXPECT_EQ(s->session(), before);
    // A cancelled panel must also release the store: if it stayed busy, later work would find it
    // occupied although nothing is going on.
    EXPECT_FALSE(s->isBusy());
}

TEST_F(AssistantStepActions, AnImportThroughThePanelEndsWithItsStatusLine) {
    const std::string wav = home.tmp() + "/ton.wav";
    // Half a second of a 440 Hz tone, mono and 16 bit, so 24,000 frames. A non-zero exit status
    // stops the test here rather than letting it import a file that does not exist.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 " + TestSupport::shellWord(wav) +
                           " synth 0.5 sine 440 2>/dev/null")
                              .c_str()),
              0);
    // Counts the clips over all tracks, because the test does not depend on which track receives
    // the import.
    const auto clips = [&] {
        std::size_t n = 0;
        for (const auto& track : s->session().tracks)
            n += track.clips.size();
        return n;
    };
    const std::size_t before = clips();
    prompts->choose({wav});
    AssistantResult result = runStep(AssistantStep::importAudio());
    ASSERT_TRUE(result.succeeded()) << message(result);
    EXPECT_EQ(clips(), before + 1);
    // The import's run marker must be gone once the step has ended, or the assistant would still
    // count an import as pending.
    EXPECT_FALSE(assistant(*s).runImport);
    // The import's own line without its full stop, then the run's undo note.
    ASSERT_FALSE(assistant(*s).history().empty());
    // The import's line becomes part of a longer sentence with its own ending. If its full stop
    // were kept, two would stand next to each other.
    EXPECT_EQ(assistant(*s).history()[0].message.find(".."), std::string::npos);
    EXPECT_NE(result.text->find(" · ein Rückgängig-Schritt."), std::string::npos) << *result.text;
}

TEST_F(AssistantStepActions, RangesAreSelectedInOrderFromZeroAndAnEmptyOneOnlyMovesTheCursor) {
    const Base::UUID track = s->session().tracks[1].id;
    struct Row {
        double from, to;
        std::optional<PodcastCore::EditRange> range;
        std::int64_t cursor;
    };
    // Seconds become frames at 48,000 a second, and the ends are put in order: 1 to 0.5 gives
    // 24,000 to 48,000. The cursor goes to the lower end whichever end was named first.
    const Row rows[] = {
        {1, 0.5, PodcastCore::EditRange{24000, 48000}, 24000},
        {0.5, 0, PodcastCore::EditRange{0, 24000}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.from);
        // Clips are selected beforehand so that the checks for an empty clip selection below prove
        // that the step cleared it. Both kinds of selection are filled, the timeline's set and the
        // single clip.
        s->selection().setSelectedTimelineClips({clipID(1)});
        s->selection().setSelectedClip(clipID(2));
        const AssistantResult result = runStep(AssistantStep::selectRange(
            row.from, row.to, AssistantTracks::list({AssistantTrackRef::id(track)})));
        ASSERT_TRUE(result.succeeded()) << message(result);
        EXPECT_EQ(s->editRange(), row.range);
        EXPECT_EQ(s->cursor(), row.cursor);
        EXPECT_EQ(s->selection().selectedTracks(), std::set<Base::UUID>{track});
        EXPECT_EQ(s->selection().selectedTrack(), track);
        EXPECT_TRUE(s->selection().selectedTimelineClips().empty());
        EXPECT_FALSE(s->selection().selectedClip());
    }
    // Equal ends (the reader refuses them in an order): no range, but the cursor goes there.
    selectAssistantRange(*s, PodcastCore::EditRange{48000, 48000}, {});
    EXPECT_EQ(s->editRange(), std::nullopt);
    EXPECT_EQ(s->cursor(), 48000);
    EXPECT_TRUE(s->selection().selectedTracks().empty());
    EXPECT_FALSE(s->selection().selectedTrack());
    // Only references by id yield ids here. A track given by name, or the request for all tracks,
    // yields an empty set, so callers must not read an empty set as "no such track".
    EXPECT_TRUE(assistantTrackIDs(AssistantTracks::list({AssistantTrackRef::name("Host")})).empty());
    EXPECT_TRUE(assistantTrackIDs(AssistantTracks::all()).empty());
}

TEST_F(AssistantStepActions, SmallEditsOfOnePlanAreOneUndoStep) {
    const auto before = s->session();
    const Base::UUID first = before.tracks[0].id, second = before.tracks[1].id;
    const auto both = AssistantTracks::list({AssistantTrackRef::id(first), AssistantTrackRef::id(second)});
    // The undo count is taken before the run, so the comparison below measures only what this plan
    // adds.
    const std::int64_t undo = undoCounts(*s).undoCount();
    // The order matters: the chapter has no position of its own and takes the cursor's, which the
    // seek has just put at 1 s, frame 48,000. Solo names only the second track while mute and
    // volume name both, so a step that ignored its track list would show.
    const AssistantResult result = run(plan({
        AssistantStep::setTitle("Neue Folge"),
        AssistantStep::setFlag(PodcastCore::AssistantTrackFlag::mute, true, both),
        AssistantStep::setFlag(PodcastCore::AssistantTrackFlag::solo, true,
                               AssistantTracks::list({AssistantTrackRef::id(second)})),
        AssistantStep::trackVolume(-6, both),
        AssistantStep::seek(1),
        AssistantStep::addChapter(std::nullopt),
        AssistantStep::addTracks(1, 2),
    }));
    ASSERT_TRUE(result.succeeded()) << message(result);
    const auto& after = s->session();
    EXPECT_EQ(after.title, "Neue Folge");
    EXPECT_TRUE(after.tracks[0].mute && after.tracks[1].mute);
    EXPECT_FALSE(after.tracks[0].solo);
    EXPECT_TRUE(after.tracks[1].solo);
    EXPECT_EQ(after.tracks[0].volumeDB, -6);
    EXPECT_EQ(after.tracks[1].volumeDB, -6);
    ASSERT_EQ(after.chapters.size(), before.chapters.size() + 1);
    EXPECT_EQ(after.chapters.back().name, "Kapitel " + std::to_string(before.chapters.size() + 1));
    EXPECT_EQ(after.chapters.back().position, 48000);
    EXPECT_EQ(after.tracks.size(), before.tracks.size() + 2);
    // The two arguments of addTracks are the channels and then the number of tracks: two new
    // tracks with one channel each.
    EXPECT_EQ(after.tracks.back().channels, 1);
    EXPECT_EQ(undoCounts(*s).undoCount(), undo + 1);
    s->undo();
    // The whole session is compared, so a single undo has to take back the title, flags, volumes,
    // chapter and tracks together.
    EXPECT_EQ(s->session(), before);
}

TEST_F(AssistantStepActions, AnEditThatChangesNothingSaysWhy) {
    // Two clips with a gap between them: there is no joint to crossfade, and the store says so.
    s->selection().setSelectedTracks({s->session().tracks[0].id});
    // The range covers frames 0 to 72,000, which is 1.5 s.
    s->setEditRange(PodcastCore::EditRange{0, 72000});
    const auto before = s->session();
    AssistantResult result = runStep(AssistantStep::crossfades(10));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message(), "Keine passende Schnittstelle oder kein Clip ausgewählt.");
    EXPECT_EQ(s->session(), before);

    // Fades of the length the clips already have: nothing changes and the store says nothing.
    s->selection().setSelectedClip(clipID(1));
    ASSERT_TRUE(runStep(AssistantStep::fades(10)).succeeded());
    const auto faded = s->session();
    // Makes sure that the first fade really changed the clips. Without this the second run would
    // not be testing a repeat.
    ASSERT_NE(faded, before);
    const AssistantStep again = AssistantStep::fades(10);
    result = runStep(again);
    ASSERT_TRUE(result.error);
    // With no word from the store, the step builds the message from its own title, which is why
    // the expected text is taken from the step's spec.
    EXPECT_EQ(result.error->message(), "„" + again.spec().title + "“ hat nichts verändert.");
    EXPECT_EQ(s->session(), faded);
}

TEST_F(AssistantStepActions, AFadeOnOneEdgeKeepsTheOtherAndStaysWithinTheClip) {
    // Clip 1 is 24,000 frames long; its end fade already takes 20,000 of them.
    s->selection().setSelectedTracks({s->session().tracks[0].id});
    s->selection().setSelectedClip(clipID(1));
    Editing::setClipFade(*s, clipID(1), 20000, false, true);
    // Returns a fresh copy on each call, so every check sees the state after the latest step.
    // as_const selects the read-only access to the session.
    const auto clip = [&] { return std::as_const(*s).session().tracks[0].clips[0]; };
    ASSERT_EQ(clip().fadeOut, 20000);

    ASSERT_TRUE(runStep(AssistantStep::fades(300, PodcastCore::AssistantFadeSide::in)).succeeded());
    // 300 ms would be 14,400 frames, but 24,000 - 20,000 leaves only 4,000. The two fades may
    // meet, not overlap.
    EXPECT_EQ(clip().fadeIn, 4000); // what the end fade leaves, not 300 ms
    EXPECT_EQ(clip().fadeOut, 20000);

    ASSERT_TRUE(runStep(AssistantStep::fades(10, PodcastCore::AssistantFadeSide::out)).succeeded());
    EXPECT_EQ(clip().fadeIn, 4000);
    // 10 ms is 480 frames. Shortening the end fade frees room, yet the start fade stays at 4,000
    // and does not grow back to the length asked for earlier.
    EXPECT_EQ(clip().fadeOut, 480);
    // The clip is edited in place: a replacement with a new id would break the selection that
    // points to it.
    EXPECT_EQ(clip().id, clipID(1));
}

TEST_F(AssistantStepActions, NormalisingThenExportingPeaksAtTheTarget) {
    PodcastCore::Session one = sessionWithClips();
    // One clip is left on the first track and the third is emptied, so the mix's peak is the peak
    // of the clip being normalised. The braces copy the clip before the old list is replaced.
    one.tracks[0].clips = {one.tracks[0].clips[0]};
    one.tracks[2].clips.clear();
    // Hard left: the centre's pan law would take 3 dB off the mix.
    one.tracks[0].pan = -1;
    const std::string folder = openFolder("Normal", one);
    s->selection().setSelectedClip(clipID(1));
    // Both steps run in one plan, so the export has to render the session as the normalising step
    // left it, without waiting for the whole plan to end.
    const AssistantResult result = run(plan({AssistantStep::normalize(-1), AssistantStep::exportAudio({})},
                                            "Normalisieren und exportieren"));
    ASSERT_TRUE(result.succeeded()) << message(result);
    const std::string file = Paths::bounces(folder) + "/" + assistantExportName(s->session().title) + ".wav";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_NEAR(soxPeakDB(file), -1.0, 0.1);
}

TEST_F(AssistantStepActions, SavingNamesTheDocument) {
    openFolder("Sicherung");
    // The change makes the session differ from its saved document. Without it the final check that
    // nothing is unsaved would prove nothing.
    Editing::setTitle(*s, "Geändert");
    const AssistantResult result = runStep(AssistantStep::saveProject());
    ASSERT_TRUE(result.succeeded()) << message(result);
    ASSERT_TRUE(s->projectURL());
    const std::string name = std::filesystem::path(*s->projectURL()).filename().string();
    EXPECT_EQ(result.text->rfind("Gesichert · " + name, 0), 0u) << *result.text;
    EXPECT_FALSE(s->dirty());
}

TEST_F(AssistantStepActions, TranscribingCountsTheSavedWords) {
    if (!std::filesystem::exists("/usr/share/pocketsphinx/model/en-us/en-us.lm.bin"))
        GTEST_SKIP() << "pocketsphinx-en-us fehlt";
    const std::string wav = home.tmp() + "/en.wav", raw = home.tmp() + "/en.f32";
    // espeak-ng speaks the sentence and sox turns it into raw 48 kHz mono 32-bit float samples,
    // with 0.5 s of silence before and 1 s after. With && a failure of either program gives a
    // non-zero status.
    ASSERT_EQ(std::system(("espeak-ng -v en-us -w " + TestSupport::shellWord(wav) +
                           " 'the weather is very nice today' 2>/dev/null && sox " +
                           TestSupport::shellWord(wav) + " -r 48000 -c 1 -e floating-point -b 32 -t raw " +
                           TestSupport::shellWord(raw) + " pad 0.5 1 2>/dev/null")
                              .c_str()),
              0);
    PodcastCore::Session session = PodcastCore::Session::podcast();
    PodcastCore::AudioAsset asset = monoAsset();
    // Raw mono samples have no header and take 4 bytes each, so the file size divided by 4 is the
    // number of frames.
    asset.frames = static_cast<std::int64_t>(std::filesystem::file_size(raw) / 4);
    session.assets = {asset};
    session.tracks[0].clips = {
        PodcastCore::Clip::make(clipID(1), asset.id, "A", 0, 0, asset.frames, 0, 0, 0)};
    const std::string folder = documents + "/Englisch";
    // The folder is created from a session without clips, since its media file cannot exist yet.
    // Copying needs the folder in place, and the full session is saved only when its file is
    // there.
    PodcastCore::Session empty = session;
    empty.assets.clear();
    empty.tracks[0].clips.clear();
    const std::string document = PodcastCore::ProjectFiles::createFolderSession(empty, folder);
    std::filesystem::copy_file(raw, Paths::join(Paths::media(folder), asset.filename));
    PodcastCore::ProjectFiles::saveInPlace(session, folder);
    openAndWait(document);
    startup(*s).setSessionReady(true);
    // The language must match the spoken sentence and the model checked for above.
    transcription(*s).setLocale("en-US");

    const Base::UUID track = s->session().tracks[0].id;
    const AssistantResult result =
        runStep(AssistantStep::transcribe(AssistantTracks::list({AssistantTrackRef::id(track)})));
    ASSERT_TRUE(result.succeeded()) << message(result);
    std::size_t words = 0;
    for (const auto& transcript : s->session().sourceTranscripts)
        if (transcript.sourceTrackID == track)
            words += transcript.words.size();
    EXPECT_GT(words, 0u);
    EXPECT_EQ(result.text->rfind("Transkribiert · " + std::to_string(words) + " Wörter", 0), 0u)
        << *result.text;

    // A said range: the words before it stay as they were; a range past the clips says so.
    const auto before = s->session().sourceTranscripts[0].words;
    const std::int64_t half = asset.frames / 2;
    const auto tracks = AssistantTracks::list({AssistantTrackRef::id(track)});
    ASSERT_TRUE(runStep(AssistantStep::transcribe(tracks, PodcastCore::EditRange::bounds(half, asset.frames)))
                    .succeeded());
    const auto& after = s->session().sourceTranscripts[0].words;
    for (const auto& w : before) {
        // Only words that end by the middle are compared. One that straddles the boundary lies
        // partly inside the new range and may be recognised differently.
        if (w.end <= half) {
            EXPECT_NE(std::find(after.begin(), after.end(), w), after.end()) << w.text;
        }
    }
    // A named track that plays nothing in the range is left out, and the result names it.
    PodcastCore::Session moved = s->session();
    moved.tracks[1].clips = {
        PodcastCore::Clip::make(clipID(2), asset.id, "B", asset.frames, 0, asset.frames, 0, 0, 0)};
    s->setSession(moved);
    const auto two =
        AssistantTracks::list({AssistantTrackRef::id(track), AssistantTrackRef::id(moved.tracks[1].id)});
    const AssistantResult skipping =
        runStep(AssistantStep::transcribe(two, PodcastCore::EditRange::bounds(0, half)));
    ASSERT_TRUE(skipping.succeeded()) << message(skipping);
    EXPECT_NE(skipping.text->find(" · übersprungen: Spur 2 „" + moved.tracks[1].name +
                                  "“ (keine Audioclips im Bereich)"),
              std::string::npos)
        << *skipping.text;
    for (const auto& transcript : s->session().sourceTranscripts)
        EXPECT_NE(transcript.sourceTrackID, moved.tracks[1].id);

    // The first track's clip ends at asset.frames, so this range starts a full second behind it
    // and no audio is left to transcribe.
    const auto past = PodcastCore::EditRange::bounds(asset.frames + 48000, asset.frames + 96000);
    const AssistantResult outside = runStep(AssistantStep::transcribe(tracks, past));
    EXPECT_FALSE(outside.succeeded());
    EXPECT_NE(message(outside).find("liegen auf den gewählten Spuren keine Audioclips"), std::string::npos)
        << message(outside);
}
