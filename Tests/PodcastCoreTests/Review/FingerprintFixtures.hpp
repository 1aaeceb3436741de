/*
 * Builds a richly filled session in memory and writes it to disk as a folder session. richSession
 * trims a shared maximal session and then overwrites selected fields; saveFolder creates the
 * folder, the media files and finally the session itself. The order within richSession matters:
 * the delivery report and the customer approval are both derived from the session as it stands at
 * that moment, so the content they are to cover has to be set before them.
 */
#pragma once

// A saveable session that fills every record the fingerprint reads or neutralises: the maximal session cut to
// a document of a few megabytes, with plug-in inserts and their states (a VST3 path of several folders),
// non-ASCII insert and edit-group names, master and track automation, the video timeline, an edit group, a
// delivery report and an approved customer round. Media are sparse files of the right size.

#include "Base/JSONCoding.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCoreTests/Support/MaximalSession.hpp"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FingerprintFixtures {

using namespace PodcastCore;

// The number n goes into the id, the path, the class ID and the last state byte, which keeps
// inserts apart. The class ID stays at 32 characters because n % 10 adds just one digit, so n = 12
// would end in 2, as n = 2 does.
inline PluginInsert insert(std::uint32_t n, std::string name) {
    PluginInsert p;
    p.id = TestSupport::idOf(0x70, n);
    p.bundlePath = "/usr/lib/vst3/Räume/Hall " + std::to_string(n) + ".vst3";
    p.classID = "0123456789ABCDEF0123456789ABCDE" + std::to_string(n % 10);
    p.name = std::move(name);
    p.vendor = "Ton/Werk \"Süd\"";
    // Includes 0 and 0xFF, so the state cannot pass for a plain text string; the cast keeps the
    // low 8 bits of n.
    p.componentState = {0, 1, 2, 0xFF, static_cast<std::uint8_t>(n)};
    p.controllerState = {9, 8, 7};
    // The keys are in string order, where "17" comes before "3", not in numeric order.
    p.parameters = {{"0", 0.25}, {"17", 0.1}, {"3", 1.0}};
    return p;
}

inline Session richSession() {
    // Built on the first call only and then kept; each call works on its own copy, so changes do
    // not reach the next caller.
    static const Session maximal = TestSupport::maximalSession();
    Session s = maximal;
    // The iterator range requires at least 40 assets in the maximal session. The transcripts below
    // need 2 and the review markers 100 in the same way.
    std::vector<AudioAsset> assets(maximal.assets.begin(), maximal.assets.begin() + 40);
    for (AudioAsset& a : assets) {
        a.waveform.resize(24);
        a.name = "Aufnahme – Grüße \\ \"zitiert\"";
    }
    s.assets = assets;
    s.chapters.resize(50);
    s.sourceTranscripts = std::vector<AssetTranscript>(maximal.sourceTranscripts.begin(),
                                                       maximal.sourceTranscripts.begin() + 2);
    for (AssetTranscript& t : s.sourceTranscripts.mutableItems())
        t.words.resize(300);
    s.reviewMarkers =
        std::vector<ReviewMarker>(maximal.reviewMarkers.begin(), maximal.reviewMarkers.begin() + 100);
    s.title = "Folge 12: Über \"Töne\"\t/ Geräusche";

    // A reference into s.tracks: it stays valid because the track list is not resized afterwards.
    Track& voice = s.tracks[0];
    voice.inserts[0] = insert(1, "Hall “groß” – Ä");
    voice.inserts[2] = insert(2, "Kompressor\n2");
    // Frames rise strictly and gains lie between -120 and 36, as GainPoint::validate demands.
    voice.gainAutomation = {GainPoint{0, -3.5}, GainPoint{48000, 0.1}, GainPoint{96000, -12}};
    voice.volumeDB = -1.25;
    voice.pan = 0.3;
    s.masterInserts[1] = insert(3, "Begrenzer Ω");
    // So small a gain is often printed with an exponent, which makes it a useful value for number
    // formatting.
    s.masterAutomation = std::vector<GainPoint>{GainPoint{0, 0}, GainPoint{480000, -0.000001}};
    s.masterDB = -0.5;
    s.subgroups[0].inserts[3] = insert(4, "Entzerrer");
    s.subgroups[1].name = "Gäste";
    s.editGroups = {EditGroup{TestSupport::idOf(0x71, 1),
                              "Gespräch – Übergänge",
                              {s.tracks[0].id, s.tracks[1].id},
                              {1, 2},
                              true,
                              false}};
    s.transcripts = std::vector<TrackTranscript>{
        TrackTranscript::make(s.tracks[0].id, "Anna", "Testengine", "de-DE",
                              {TranscriptWord{TestSupport::idOf(0x72, 1), "Hallo", 0, 4800, 0.9}}, false)};

    LoudnessMeasurement m{-16.25, -1.5, -2.0, -70.5, true, 0};
    // The audio reference is captured while the arguments are evaluated, so it sees the finished
    // tracks and automation but not yet the report being made here.
    s.deliveryReports = std::vector<DeliveryReport>{
        DeliveryReport::make("/home/anna/Export/Folge 12 – final.m4a", std::string(64, 'a'), 123456, 48000, 2,
                             480000, m, 480000, 48000, 2, AudioVerificationReference::capture(s),
                             {DeliveryFinding::make(DeliveryFindingKind::hotStart, DeliverySeverity::review,
                                                    "Laut am Anfang", 0, 4800)})};

    CustomerRevision round;
    round.id = TestSupport::idOf(0x73, 1);
    round.created = Base::Date{819123456.5};
    WordCutPlan plan;
    plan.exportID = TestSupport::idOf(0x74, 1);
    // The plan and its manifest carry the same export ID; change them together.
    plan.manifest.exportID = plan.exportID;
    round.documents = {CustomerWordDocument{TestSupport::idOf(0x75, 1), "Kunde Ä.docx", plan}};
    round.state = CustomerReviewState::applied;
    // Taken after the delivery report is stored but before this round is. A session field set
    // below this line would not be part of what the approval saw.
    round.studioApproval = CustomerApproval::make(s);
    s.customerRevisions = std::vector<CustomerRevision>{round};
    return s;
}

// ftruncate sets the length without writing data, so even large media take up hardly any disk
// space and read as zeros. If the file cannot be opened, nothing is created and nothing is
// reported.
inline void sparseFile(const std::string& path, std::int64_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] int ignored = ::ftruncate(fd, bytes);
        ::close(fd);
    }
}

// Saves the session as a folder session at `folder` (which must not exist), with sparse media files.
inline void saveFolder(const Session& session, const std::string& folder) {
    // Has to come first, because the mkdir calls below need the parent folder. The plain podcast
    // session serves only as a start; saveInPlace at the end stores the real one, once the media
    // files are in place.
    ProjectFiles::createFolderSession(Session::podcast(), folder);
    for (const std::string& f :
         {SessionPaths::media(folder), SessionPaths::video(folder), SessionPaths::audioFiles(folder)})
        ::mkdir(f.c_str(), 0755);
    for (const AudioAsset& a : session.assets) {
        // Four bytes per sample: 48,000 frames in 2 channels give 384,000 bytes. The original
        // file, where there is one, gets a single byte.
        sparseFile(SessionPaths::media(folder) + "/" + a.filename, a.frames * a.channels * 4);
        if (a.originalFile)
            sparseFile(SessionPaths::audioFiles(folder) + "/" + *a.originalFile, 1);
    }
    for (const VideoAsset& v : session.video.assets)
        sparseFile(SessionPaths::video(folder) + "/" + v.filename, v.byteCount);
    ProjectFiles::saveInPlace(session, folder);
}

} // namespace FingerprintFixtures
