// A customer round from a real Word edit file: the writer exports it, python strikes words, the reader makes
// the plan, and the round cuts the words by the text way and by the acoustic way. The engine renders the
// track before and after; python (array) finds the samples unchanged outside the cuts and their 240-frame
// fades and silent inside them. The applied round is saved and read back by python.

#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "MediaFixture.hpp"
#include "PodcastCore/Review/AcousticReview.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastCore/Transcript/TranscriptWordExport.hpp"
#include "PodcastCore/Transcript/TranscriptWordImport.hpp"
#include "Support/Python.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <tuple>

using namespace AutopilotCore;
using namespace PodcastCore;

namespace {

constexpr std::int64_t second = 48000;

// Half-open range of frames: lower is cut, upper is not.
struct Cut {
    std::int64_t lower, upper;
};

// The samples of the voice render after the cut against before: equal away from the cuts, silent inside.
void expectCutsOnly(const std::filesystem::path& root, const std::string& name,
                    const std::vector<Cut>& cuts) {
    // The index serves as both sample and frame, so the files must hold one channel of raw 32-bit
    // floats. Outside the cuts equality is exact, with no tolerance. The last line demands that at
    // least one faded sample changed, and that the silent count equals the summed cut lengths,
    // which fails if cuts overlap or run past the end of the file.
    const std::string script = "import array, sys\n"
                               "def read(p):\n"
                               "    a = array.array('f')\n"
                               "    with open(p, 'rb') as f: a.frombytes(f.read())\n"
                               "    return a\n"
                               "x, y = read(sys.argv[1]), read(sys.argv[2])\n"
                               "cuts = [tuple(map(int, c.split(':'))) for c in sys.argv[3:]]\n"
                               "assert len(x) == len(y) and len(x) > 0, (len(x), len(y))\n"
                               "fade = 240\n"
                               "changed = silent = 0\n"
                               "for i in range(len(x)):\n"
                               "    if any(a <= i < b for a, b in cuts):\n"
                               "        silent += 1\n"
                               "        assert y[i] == 0, ('inside', i, y[i])\n"
                               "    elif not any(a - fade <= i < b + fade for a, b in cuts):\n"
                               "        assert y[i] == x[i], ('outside', i, x[i], y[i])\n"
                               "    elif y[i] != x[i]: changed += 1\n"
                               "assert changed > 0 and silent == sum(b - a for a, b in cuts)\n";
    TestSupport::writeFile((root / "check.py").string(), script);
    std::string command = TestSupport::python3Program() + " '" + (root / "check.py").string() + "' '" +
                          (root / "before.f32").string() + "' '" + (root / name).string() + "'";
    for (const Cut& c : cuts)
        command += " " + std::to_string(c.lower) + ":" + std::to_string(c.upper);
    const auto out = AutopilotFixture::runCommand(command);
    EXPECT_EQ(out.status, 0) << out.text;
}

// (word id, start, end) of the track's words: what stays in place.
std::set<std::tuple<Base::UUID, std::int64_t, std::int64_t>> placedWords(const Session& s,
                                                                         const Base::UUID& track) {
    // The position is part of the key, so a word that moved shows up as one missing and one extra
    // entry.
    std::set<std::tuple<Base::UUID, std::int64_t, std::int64_t>> out;
    for (const auto& t : TranscriptEdits::tokens(s, track))
        out.emplace(t.wordID, t.start, t.end);
    return out;
}

} // namespace

TEST(CustomerRoundRender, WordsStruckInWordAreCutByBothWays) {
    AutopilotFixture::SessionFolder f;
    // The tone runs through the whole track because the check needs sound at the cuts: in silence
    // no faded sample would differ and the script would fail.
    const Base::UUID asset = f.addAsset(1, AutopilotFixture::sine(10 * second, 1, 0.3, 220), 1);
    Track& track = f.addTrack(1, 1);
    track.clips.push_back(AutopilotFixture::SessionFolder::clip(1, asset, 0, 0, 10 * second));
    const Base::UUID trackID = track.id;
    std::vector<TranscriptWord> words;
    // Each word covers 0.1 s to 0.75 s of its second, which leaves 16,800 frames to the next one.
    // Widening by 300 frames and fading over 240 therefore stays clear of the neighbours.
    for (std::int64_t i = 0; i < 10; ++i)
        words.push_back(TranscriptWord{TestSupport::fixedID(static_cast<std::uint8_t>(i), 0xD0),
                                       "Wort" + std::to_string(i), i * second + 4800, i * second + 36000,
                                       0.9});
    f.session.sourceTranscripts = std::vector<AssetTranscript>{
        AssetTranscript::make(asset, "Testengine", "de-DE", words, false, {}, {})};
    f.session.validate();
    const Session& session = f.session;

    // Word 2 alone and the run of words 6 and 7.
    TestSupport::writeFile(
        (f.root / "export.docx").string(),
        TranscriptWordExport::document(session, std::nullopt, Base::Date::fromUnix(0), true));
    const std::string script =
        std::string(BRISOLETTE_SOURCE_DIR) + "/Tests/PodcastCoreTests/Transcript/Fixtures/edit_word_file.py";
    // Words are taken out in two manners, removed and struck, and the neighbours 6 and 7 use one
    // each. They must still join into one run, so three words give two proposals.
    const auto edited = AutopilotFixture::runCommand(
        TestSupport::python3Program() + " '" + script + "' '" + (f.root / "export.docx").string() + "' '" +
        (f.root / "edited.docx").string() + "' remove:2 strike:6 remove:7");
    // Fatal because the import below needs the edited file.
    ASSERT_EQ(edited.status, 0) << edited.text;
    const WordCutPlan plan = TranscriptWordImport::previewFile((f.root / "edited.docx").string(), session);
    ASSERT_EQ(plan.proposals.size(), 2u);
    CustomerRevision round;
    round.id = Base::UUID::random();
    round.created = Base::Date::now();
    round.documents = {CustomerWordDocument::make("Kundin.docx", plan)};
    round.selected = plan.defaultSelection();
    ASSERT_EQ(round.selected.size(), 2u);

    PipelineCancellation cancel;
    // Must come before the first comparison, which reads this file by name. Both ways are measured
    // against this render of the untouched session.
    PortableMixer::renderVoice(session.tracks[0], session, f.root, f.root / "before.f32", cancel);

    // Text way: the words go, the others stay where they were.
    const Session textCut = round.applying(session);
    // The erase needs the exact ID and position. If a proposal held a word at another place, the
    // entry would stay in the set and the comparison would fail.
    auto expectedWords = placedWords(session, trackID);
    for (const auto& p : plan.proposals)
        for (const auto& t : p.tokens)
            expectedWords.erase({t.wordID, t.start, t.end});
    EXPECT_EQ(placedWords(textCut, trackID), expectedWords);
    PortableMixer::renderVoice(textCut.tracks[0], textCut, f.root, f.root / "text.f32", cancel);
    std::vector<Cut> cuts;
    for (const auto& p : plan.proposals)
        cuts.push_back({p.start, p.end});
    expectCutsOnly(f.root, "text.f32", cuts);

    // Acoustic way: every cut widened by 300 frames on both sides, as assessments measured here say.
    std::vector<AcousticCutAssessment> assessments;
    std::vector<Cut> widened;
    // Dereferencing the clip ID requires each proposal to have at least one token, and that token
    // to belong to a clip.
    for (const auto& p : plan.proposals) {
        assessments.push_back({p.id,
                               trackID,
                               *p.tokens.front().clipID,
                               asset,
                               p.start,
                               p.end,
                               p.start - 300,
                               p.end + 300,
                               -60,
                               -58,
                               true,
                               {"Leiser Schnittpunkt"}});
        // 300 is more than the 240-frame fade, so the two ways can be told apart: the 60 frames
        // from start - 300 to start - 241 are unchanged after the text cut but must be silent
        // here.
        widened.push_back({p.start - 300, p.end + 300});
    }
    // A copy with the same selection; only the review is added. Its reference is captured from the
    // same uncut session to which the round is then applied.
    CustomerRevision acoustic = round;
    acoustic.acousticReview = AcousticReview::make(AudioVerificationReference::capture(session), assessments);
    const Session acousticCut = acoustic.applying(session);
    // The wider cuts remove more sound but no more words: the expected set is the one from the
    // text way.
    EXPECT_EQ(placedWords(acousticCut, trackID), expectedWords);
    PortableMixer::renderVoice(acousticCut.tracks[0], acousticCut, f.root, f.root / "acoustic.f32", cancel);
    expectCutsOnly(f.root, "acoustic.f32", widened);

    // Saved and opened; python reads the stored round.
    const std::string folder = (f.root / "Folge").string();
    // Creates the folder with an empty podcast first; the cut session then replaces it through
    // saveInPlace.
    ProjectFiles::createFolderSession(Session::podcast(), folder);
    std::filesystem::create_directory(SessionPaths::media(folder));
    // Throws if the target already exists, so the media folder has to be new.
    std::filesystem::copy_file(f.root / "Media" / "asset1.f32", SessionPaths::media(folder) + "/asset1.f32");
    ProjectFiles::saveInPlace(acousticCut, folder);
    // The session had no rounds before, so the applied one is at index 0. The whole review is
    // compared after the round trip.
    EXPECT_EQ(ProjectFiles::load(folder).customerRevisions[0].acousticReview, acoustic.acousticReview);
    // The program is passed to the shell in single quotes, so it may contain only double quotes
    // itself. It prints two applied cuts, one for each proposal and not one for each of the three
    // words.
    const auto read = AutopilotFixture::runCommand(
        TestSupport::python3Program() +
        " -c 'import json,sys\nd = json.load(open(sys.argv[1], encoding=\"utf-8\"))\n"
        "r = d[\"customerRevisions\"][0]\nprint(r[\"state\"], r[\"appliedCuts\"])' '" +
        SessionPaths::primaryFile(folder) + "'");
    EXPECT_EQ(read.text, "applied 2\n");
}
