// The audio-state fingerprint against python3's json and hashlib on the saved document, the fields that do
// and do not count, and the records that compare with it.

#include "Base/Base64.hpp"
#include "Base/JSONText.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCoreTests/Review/FingerprintFixtures.hpp"
#include "PodcastDSP/FileDigest.h"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

using namespace PodcastCore;
using FingerprintFixtures::richSession;

namespace {

// Writes the high nibble first and in lowercase, the form the script prints. A byte 0x0A becomes
// "0a", so a 32-byte digest gives 64 characters.
std::string hex(const Base::Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// A newline at the end of the text does not add an empty last entry, so the size is the number of
// lines printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Runs the fixture script on a saved document. The script writes its own canonical text to
// textOut, and the returned standard output holds the digests, one per line. The quotes keep paths
// with spaces in one piece.
std::string python(const std::string& document, const std::string& textOut) {
    const std::string script = std::string(BRISOLETTE_TEST_DIR) + "/Review/Fixtures/audio_fingerprint.py";
    return TestSupport::commandOutput("/usr/bin/python3 '" + script + "' '" + document + "' '" + textOut +
                                      "'");
}

// Where two texts first differ, for a readable failure.
std::string firstDifference(const std::string& a, const std::string& b) {
    // When one text is the beginning of the other, i stops at the shorter length, which is still a
    // valid start for substr.
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    // Starts the excerpt up to 60 characters before the difference; the test on i keeps the
    // unsigned subtraction from wrapping. With i = 200 the excerpt covers 140 to 259, with i = 20
    // it begins at 0.
    const std::size_t from = i < 60 ? 0 : i - 60;
    return "at " + std::to_string(i) + ":\n  ours:   " + a.substr(from, 120) +
           "\n  python: " + b.substr(from, 120);
}

// Built on first use and shared by the tests in this process. It is const, so a test that edits
// the session has to take a copy.
const Session& rich() {
    static const Session s = richSession();
    return s;
}

} // namespace

// Brings several routes to one digest: the session in memory, the same session after saving and
// loading, the python script on the saved file, the references stored in that file, and a separate
// process.
TEST(AudioFingerprint, EqualsPythonOnTheSavedDocumentAndTheStoredReferences) {
    TestSupport::TempFolder dir("fingerprint");
    const std::string folder = dir / "Folge";
    FingerprintFixtures::saveFolder(rich(), folder);
    const Session loaded = ProjectFiles::load(folder);
    const Base::Bytes ours = AudioVerificationReference::capture(loaded);
    ASSERT_EQ(ours.size(), 32u);
    // Saving and loading must not alter the audio state, or an approval would lapse merely by
    // reopening the project.
    EXPECT_EQ(ours, AudioVerificationReference::capture(rich()));

    const auto out = lines(python(SessionPaths::primaryFile(folder), dir / "python.txt"));
    // The first line is the digest worked out from the document, the other two are references
    // stored in it. A script that failed prints something else, and its first line then becomes
    // the failure message.
    ASSERT_EQ(out.size(), 3u) << (out.empty() ? "" : out[0]);
    const std::string text = AudioVerificationReference::canonicalText(loaded);
    const std::string theirs = TestSupport::readFile(dir / "python.txt");
    EXPECT_EQ(text.size(), theirs.size());
    // Compared inside EXPECT_TRUE so that a failure prints a short excerpt around the difference
    // and not two whole documents.
    EXPECT_TRUE(text == theirs) << firstDifference(text, theirs);
    EXPECT_EQ(out[0], hex(ours));
    // The plug-in paths are in the document's own form, "/" escaped.
    EXPECT_NE(text.find("\\/usr\\/lib\\/vst3\\/R\xC3\xA4ume\\/Hall 1.vst3"), std::string::npos);
    // An escaped path reads \/usr\/, where a backslash stands before the second slash, so the bare
    // form cannot be found inside it.
    EXPECT_EQ(text.find("/usr/"), std::string::npos);
    // The approval and the report were made of the same audio state, before they were stored.
    EXPECT_EQ(out[1], hex(ours));
    EXPECT_EQ(out[2], hex(ours));
    // These records are part of the session they are compared with. That works because customer
    // rounds and delivery reports are left out of the fingerprint; otherwise storing a record
    // would invalidate it at once.
    EXPECT_TRUE(loaded.customerRevisions[0].studioApproval->matches(loaded));
    EXPECT_TRUE(loaded.deliveryReports[0].matches(loaded));

    // Another process gives the same bytes, twice.
    const std::string probe = std::string(BRISOLETTE_BIN_DIR) + "/review-probe fingerprint '" + folder + "'";
    // The probe prints the digest in Base64 with a newline. Running it twice shows that nothing
    // specific to a process, such as an address or a hash order, gets into the result.
    const std::string first = TestSupport::commandOutput(probe);
    EXPECT_EQ(first, Base::base64Encode(ours) + "\n");
    EXPECT_EQ(TestSupport::commandOutput(probe), first);
    // With --text the probe must print the canonical text exactly, without a newline added at the
    // end.
    EXPECT_EQ(TestSupport::commandOutput(probe + " --text"), text);
}

TEST(AudioFingerprint, NumbersAndTextsAreWrittenAsPythonReadsThem) {
    // Doubles at the edges of python's repr forms, and texts with every escape; the document is encoded
    // without the session check, which would refuse some of these values.
    Session s = Session::podcast();
    // Python's repr changes to exponents below 1e-4 and from 1e16 up: 1e-4 is 0.0001 but 1e-5 is
    // 1e-05, and 1e15 is written out while 1e16 is 1e+16. The list also has the smallest
    // subnormal, the largest finite double, and a negative zero, whose sign must survive.
    const double values[] = {0.1,
                             1e-4,
                             1e-5,
                             2.5e-7,
                             5e-324,
                             123456789012345.6,
                             999999999999999.9,
                             1e15,
                             1e16,
                             1e20,
                             1.7976931348623157e308,
                             -0.0,
                             -3.0,
                             1.0 / 3,
                             2.0 / 3 * 1e-300,
                             std::ldexp(1.0, 70)};
    std::vector<GainPoint> points;
    // The index serves as the frame, so a difference in the text shows which value caused it.
    for (std::size_t i = 0; i < std::size(values); ++i)
        points.push_back(GainPoint{static_cast<std::int64_t>(i), values[i]});
    // The lowest 64-bit integer as a frame covers the far end of the integer output.
    points.push_back(GainPoint{std::numeric_limits<std::int64_t>::min(), -values[0]});
    s.masterAutomation = points;
    // Doubles near 1e15 are 0.125 apart, so the half is held exactly and has to appear in the
    // text.
    s.tracks[0].volumeDB = 1e15 + 0.5;
    s.tracks[0].pan = -1e-7;
    s.subgroups[0].volumeDB = 4.35;
    // The name has eleven ASCII characters: quote, backslash, slash, the five controls with short
    // escapes, two controls without one, and DEL. Characters of two, three and four UTF-8 bytes
    // follow.
    EditGroup group{
        TestSupport::idOf(9, 1), std::string("\"\\/\b\f\n\r\t\x01\x1f\x7f", 11) + "é€😀", {}, {}, true, false};
    s.editGroups = {group};

    TestSupport::TempFolder dir("fingerprint");
    TestSupport::writeFile(dir / "doc.json", Base::JSONText::documentForm(SessionDocument::encode(s)));
    const auto out = lines(python(dir / "doc.json", dir / "python.txt"));
    // This session stores no approval or report, so only the first line, the digest, is used.
    ASSERT_FALSE(out.empty());
    const std::string text = AudioVerificationReference::canonicalText(s);
    const std::string theirs = TestSupport::readFile(dir / "python.txt");
    EXPECT_TRUE(text == theirs) << firstDifference(text, theirs);
    EXPECT_EQ(out[0], hex(AudioVerificationReference::capture(s)));
}

// Fixes which fields enter the fingerprint. The split is not purely by ear: clip colour and the
// names of inserts, video clips and edit groups count, while track colour and the names of tracks
// and audio clips do not. Moving a field from one side to the other changes when stored approvals
// go out of date, so a new session field deserves a row here.
TEST(AudioFingerprint, CountsWhatIsHeardAndNothingElse) {
    struct Row {
        const char* edit;
        bool changes;
        std::function<void(Session&)> apply;
    };
    const std::vector<Row> rows = {
        {"session title", false, [](Session& s) { s.title = "Andere Folge"; }},
        {"track name", false, [](Session& s) { s.tracks[0].name = "Bert"; }},
        {"clip name", false, [](Session& s) { s.tracks[0].clips[0].name = "Neu"; }},
        {"asset name", false, [](Session& s) { s.assets[0].name = "Neu"; }},
        {"subgroup name", false, [](Session& s) { s.subgroups[2].name = "Andere Gruppe"; }},
        {"track colour", false, [](Session& s) { s.tracks[0].color = 5; }},
        {"display height", false, [](Session& s) { s.tracks[1].displayHeight = 90; }},
        {"armed", false, [](Session& s) { s.tracks[0].armed = !s.tracks[0].armed; }},
        {"input channel", false, [](Session& s) { s.tracks[0].inputChannel = 3; }},
        {"waveform", false,
         [](Session& s) {
             s.assets[0].waveform = {0.25f, 0.75f};
         }},
        {"chapters", false, [](Session& s) { s.chapters.clear(); }},
        {"transcripts", false, [](Session& s) { s.transcripts = std::vector<TrackTranscript>{}; }},
        {"source transcripts", false,
         [](Session& s) { s.sourceTranscripts = std::vector<AssetTranscript>{}; }},
        {"review markers", false, [](Session& s) { s.reviewMarkers = std::vector<ReviewMarker>{}; }},
        {"customer rounds", false, [](Session& s) { s.customerRevisions = std::vector<CustomerRevision>{}; }},
        {"delivery reports", false, [](Session& s) { s.deliveryReports = std::vector<DeliveryReport>{}; }},
        {"autopilot record", false, [](Session& s) { s.autopilot = AutopilotRun{}; }},
        {"clip colour", true, [](Session& s) { s.tracks[0].clips[0].color = 3; }},
        {"mute", true, [](Session& s) { s.tracks[0].mute = !s.tracks[0].mute; }},
        {"solo", true, [](Session& s) { s.tracks[0].solo = !s.tracks[0].solo; }},
        {"volume", true, [](Session& s) { s.tracks[0].volumeDB -= 1; }},
        {"pan", true, [](Session& s) { s.tracks[0].pan = -0.3; }},
        {"route", true, [](Session& s) { s.tracks[0].route = 3; }},
        {"input monitoring", true,
         [](Session& s) { s.tracks[0].inputMonitoring = !s.tracks[0].inputMonitoring; }},
        {"clip moved", true, [](Session& s) { s.tracks[0].clips[1].start -= 1; }},
        {"clip trimmed", true, [](Session& s) { s.tracks[0].clips[0].offset -= 1; }},
        {"fade", true, [](Session& s) { s.tracks[0].clips[0].fadeIn = 0; }},
        {"clip gain", true, [](Session& s) { s.tracks[0].clips[0].gainDB = 1.5; }},
        {"insert added", true,
         [](Session& s) { s.tracks[1].inserts[0] = FingerprintFixtures::insert(8, "X"); }},
        {"insert state", true, [](Session& s) { s.tracks[0].inserts[0]->componentState.push_back(1); }},
        {"insert name", true, [](Session& s) { s.tracks[0].inserts[0]->name = "Y"; }},
        {"master level", true, [](Session& s) { s.masterDB = 0; }},
        {"master automation", true, [](Session& s) { s.masterAutomation.mutableItems().pop_back(); }},
        {"track automation", true, [](Session& s) { s.tracks[0].gainAutomation[0].gainDB = -4; }},
        {"video clip name", true, [](Session& s) { s.video.clips[0].name = "Anders"; }},
        {"video on", true, [](Session& s) { s.video.enabled = !s.video.enabled; }},
        {"edit group name", true, [](Session& s) { s.editGroups[0].name = "Anders"; }},
        {"edit group locked", true, [](Session& s) { s.editGroups[0].locked = true; }},
        {"asset file", true, [](Session& s) { s.assets[0].filename = "b.f32"; }},
    };
    const Session base = rich();
    // A second copy, kept only to show that capture leaves its argument alone.
    const Session untouched = base;
    const Base::Bytes reference = AudioVerificationReference::capture(base);
    EXPECT_EQ(base, untouched) << "capture changed its argument";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.edit);
        Session edited = base;
        row.apply(edited);
        // The edit has to change the session. Without this a row that sets a value already
        // present, say colour 5 on a track of colour 5, would pass as "does not count" and prove
        // nothing.
        ASSERT_FALSE(edited == base);
        // The comparison yields true when the digest moved, and that must equal the row's flag, so
        // one line serves both kinds of row.
        EXPECT_EQ(AudioVerificationReference::capture(edited) != reference, row.changes);
    }
    Session empty = Session::podcast();
    // A session without tracks is valid input and still gives a full 32-byte digest.
    empty.tracks = std::vector<Track>{};
    EXPECT_EQ(AudioVerificationReference::capture(empty).size(), 32u);
}

// Separates two ways of failing: capture and make let the encoding error out, while the matches
// methods answer false, so a comparison on a damaged session does not throw.
TEST(AudioFingerprint, NonFiniteNumbersFailTheCaptureAndEveryComparison) {
    Session s = rich();
    const CustomerApproval approval = CustomerApproval::make(s);
    const DeliveryReport report = s.deliveryReports[0];
    const AcousticReview review = AcousticReview::make(approval.audioReference, {});
    // All three records match before the damage, so the false results below can only come from the
    // bad number.
    ASSERT_TRUE(approval.matches(s) && report.matches(s) && review.matches(s));
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        Session broken = s;
        // JSON has no form for NaN or infinity. Clip gain is one of the fields that count, so the
        // value does reach the encoder.
        broken.tracks[0].clips[0].gainDB = bad;
        EXPECT_THROW(AudioVerificationReference::capture(broken), Base::JSON::EncodingError);
        EXPECT_THROW(CustomerApproval::make(broken), Base::JSON::EncodingError);
        EXPECT_FALSE(approval.matches(broken));
        EXPECT_FALSE(report.matches(broken));
        EXPECT_FALSE(review.matches(broken));
    }
    // Text that is not UTF-8 fails as the document's encoding fails: a broken sequence, one cut at the end,
    // an overlong form, a surrogate, a lead byte beyond U+10FFFF.
    for (const char* bad : {"\xC3\x28", "ab\xE2\x82", "\xC0\x80", "\xED\xA0\x80", "\xF5\x80\x80\x80"}) {
        SCOPED_TRACE(bad);
        Session badText = s;
        // A video clip's name counts towards the fingerprint, so the bad bytes are part of the
        // text being captured. A track clip's name would not be.
        badText.video.clips[0].name = bad;
        EXPECT_THROW(AudioVerificationReference::capture(badText), Base::JSON::EncodingError);
        EXPECT_THROW(SessionDocument::encode(badText), Base::JSON::EncodingError);
    }
}

TEST(AudioFingerprint, ApprovalFollowsTheAudioThroughRenameGainAndUndo) {
    // The approval is bound to the audio state and not to a moment in time: it survives the
    // rename, lapses with the gain change, and holds again once the gain is back, although the
    // session still differs by the new name.
    const Session approved = rich();
    const CustomerApproval approval = CustomerApproval::make(approved);
    Session renamed = approved;
    renamed.tracks[0].clips[0].name = "Umbenannt";
    EXPECT_TRUE(approval.matches(renamed));
    Session louder = renamed;
    louder.tracks[0].clips[0].gainDB += 3;
    EXPECT_FALSE(approval.matches(louder));
    Session undone = louder;
    // Assigns the old value and does not subtract 3, since adding and subtracting a double may not
    // return to the same bits.
    undone.tracks[0].clips[0].gainDB = approved.tracks[0].clips[0].gainDB;
    EXPECT_TRUE(approval.matches(undone));
}

// A reference stored by a build that wrote "/" bare and numbers in python's repr is read as it is and no
// longer matches: the records show as out of date, nothing fails.
TEST(AudioFingerprint, ReferencesOfTheOlderTextFormReadAsOutOfDate) {
    const Session s = rich();
    // Derives an older reference from today's text by taking the backslash away before each slash.
    // Erasing at the found position leaves the slash there, so the search can go on from the same
    // index. The plug-in paths supply slashes, and this change alone is enough for another digest.
    std::string older = AudioVerificationReference::canonicalText(s);
    for (std::size_t at = older.find("\\/"); at != std::string::npos; at = older.find("\\/", at))
        older.erase(at, 1);
    // Sized beforehand because the digest function writes its 32 bytes straight into the buffer;
    // it returns 1 on success.
    Base::Bytes stale(32, 0);
    ASSERT_EQ(ZBDataSHA256(older.data(), older.size(), stale.data()), 1);
    ASSERT_NE(stale, AudioVerificationReference::capture(s));

    Session stored = s;
    stored.deliveryReports[0].audioReference = stale;
    stored.customerRevisions[0].studioApproval->audioReference = stale;
    TestSupport::TempFolder dir("fingerprint");
    FingerprintFixtures::saveFolder(stored, dir / "Folge");
    const Session loaded = ProjectFiles::load(dir / "Folge");
    // Loading must keep the outdated bytes as they are, neither refusing nor renewing them.
    // Renewing would make an approval appear to cover audio it was not given for.
    EXPECT_EQ(loaded.deliveryReports[0].audioReference, stale);
    EXPECT_FALSE(loaded.deliveryReports[0].matches(loaded));
    EXPECT_FALSE(loaded.customerRevisions[0].studioApproval->matches(loaded));
    EXPECT_FALSE(AudioVerificationReference::matches(stale, loaded));
}
