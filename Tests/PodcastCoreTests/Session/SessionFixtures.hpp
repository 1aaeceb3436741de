/*
 * Each builder returns a fresh value and the larger ones are put together from the smaller:
 * inserts and clips go into tracks, and fullSession gathers tracks, assets, video, autopilot run,
 * revision and delivery report. No state is shared. Records refer to one another by repeating the
 * same fixedID arguments, so fixedID(1, 0x71) in a transcript, marker or edit group means the
 * track built by fullTrack(1). Changing a number or kind byte in one builder therefore means
 * changing it wherever it is repeated. The second argument keeps records of different kinds apart
 * even when their numbers are equal.
 */
#pragma once

// Sessions for the document tests: one in which every record of every kind is filled with values away
// from its defaults, so that a field the coding forgets shows up as an unequal round trip.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCoreTests/Transcript/TranscriptFixtures.hpp"
#include "Support/FixedUUID.hpp"

#include <cstdint>
#include <string>

namespace SessionFixtures {

using namespace PodcastCore;

using TestSupport::fixedID;

// Only the ID and the name depend on n; the other fields are the same for every insert. Callers
// therefore pass different numbers to keep inserts distinct: fullSession ends up with 1, 51, 2,
// 52, 90 and 91.
inline PluginInsert vst3Insert(std::uint8_t n) {
    PluginInsert p;
    p.format = PluginFormat::vst3;
    p.id = fixedID(n, 0xD1);
    p.bundlePath = "/usr/lib/vst3/Kompressor.vst3";
    p.classID = "0123456789ABCDEF0123456789ABCDEF";
    p.name = "Kompressor " + std::to_string(n);
    p.vendor = "Hersteller";
    p.bypassed = true;
    // 0xFF cannot occur in UTF-8 text, so a coding that handles plugin state as text instead of
    // bytes would not bring it back. The two states also differ in length and content, which
    // exposes a swap.
    p.componentState = {1, 2, 3, 0xFF};
    p.controllerState = {9, 8};
    p.parameters = {{"0", 0.25}, {"17", 1.0}};
    return p;
}

// Starts from vst3Insert and switches the format, so both builders draw their IDs from the same
// range. Calling both with the same n would give two inserts one ID; fullTrack adds 50 here for
// that reason.
inline PluginInsert audioUnitInsert(std::uint8_t n) {
    PluginInsert p = vst3Insert(n);
    p.format = PluginFormat::audioUnit;
    p.audioUnit = AudioUnitIdentity{0x61756678, 0x636F6D70, 0x41424344};
    // Only the path and the controller state are emptied. Class ID, vendor, component state and
    // parameters stay as vst3Insert set them, so this insert covers empty fields next to filled
    // ones.
    p.bundlePath = "";
    p.controllerState = {};
    return p;
}

// The asset ID is the one fullAsset(n) uses and the linked video clip ID matches the clips of
// fullVideo for n = 1 and 2. The product 48000 * n is computed as int, so it does not wrap at 8
// bits: n = 101 gives 4848000.
inline Clip fullClip(std::uint8_t n) {
    Clip c = Clip::make(fixedID(n, 0xC1), fixedID(n, 0xA5), "Clip " + std::to_string(n), 48000 * n, 480,
                        96000, 240, 480, -3.5);
    c.phaseInverted = true;
    c.linkedVideoClipID = fixedID(n, 0xB7);
    c.color = 5;
    return c;
}

// Derived numbers are kept apart by offsets: for n = 1 the clips are 1 and 101 and the inserts 1
// and 51. The sums are int and are cast back to 8 bits, so n must stay at 155 or below, or the
// second clip number wraps.
inline Track fullTrack(std::uint8_t n) {
    Track t = Track::make(fixedID(n, 0x71), "Spur \xC3\xBC " + std::to_string(n), 3, 2, 2, -6.25, 0.5, true,
                          true, true, 4, {fullClip(n), fullClip(static_cast<std::uint8_t>(n + 100))}, 2);
    t.detachedVideoTrackID = 3;
    t.inputMonitoring = true;
    t.displayHeight = 300.5;
    // Empty slots stand between and after the filled ones, so a coding that drops them would move
    // the second insert from slot 2 to slot 1 and compare unequal.
    t.inserts = {vst3Insert(n), std::nullopt, audioUnitInsert(static_cast<std::uint8_t>(n + 50)),
                 std::nullopt};
    t.gainAutomation = {{0, -1.5}, {48000, 2.25}};
    t.hardwareOutput = 4;
    return t;
}

inline AudioAsset fullAsset(std::uint8_t n) {
    // 0.1f, 1.0f / 3.0f and 1e-7f have no short exact decimal form. If they are written as text
    // with too few digits, they come back as different floats and the comparison fails.
    AudioAsset a =
        AudioAsset::make(fixedID(n, 0xA5), fixedID(n, 0xA5).text() + ".f32", "Aufnahme " + std::to_string(n),
                         4800000, 2, {0.1f, 0.5f, 1.0f / 3.0f, 1e-7f, 0.0f});
    a.originalFile = "Original " + std::to_string(n) + ".wav";
    a.detachedFromVideo = true;
    return a;
}

// Words last 2400 frames and start 4800 apart, so neighbours leave a gap: word 1 covers 4800 to
// 7200 and word 2 begins at 9600. The quotation marks in the text are multi-byte UTF-8.
inline TranscriptWord fullWord(std::uint8_t n) {
    return TranscriptWord{fixedID(n, 0x3A), "Wort\xE2\x80\x9E" + std::to_string(n) + "\xE2\x80\x9C", 4800 * n,
                          4800 * n + 2400, 0.875};
}

// Writes to v.tracks[0] and v.tracks[1] without adding tracks, so a default VideoTimeline must
// already hold at least two.
inline VideoTimeline fullVideo() {
    VideoTimeline v;
    v.enabled = true;
    v.frameRate = VideoFrameRate::fps2997;
    v.frameRateLocked = true;
    v.resolution = VideoResolution::ultraHD;
    v.canvasFormat = VideoCanvasFormat::vertical;
    VideoTransform transform;
    transform.scaleX = 1.5;
    transform.scaleY = 0.75;
    transform.positionX = 0.1;
    transform.positionY = -0.2;
    transform.rotation = 12;
    // The four crop values differ from one another, so two sides mixed up in the coding make the
    // result unequal. The same holds for the six colour values below.
    transform.cropLeft = 0.05;
    transform.cropRight = 0.06;
    transform.cropTop = 0.07;
    transform.cropBottom = 0.08;
    transform.topLeft = {0.01, 0.02};
    transform.topRight = {0.98, 0.03};
    transform.bottomRight = {0.97, 0.99};
    transform.bottomLeft = {0.02, 0.96};
    VideoColorCorrection color{0.5, 0.1, 1.2, 0.8, 0.3, 0.7};
    VideoWhiteBalance white;
    white.sampledWhite = VideoWhitePoint{0.9, 1.0, 0.8};
    white.enabled = true;
    white.temperature = 5200;
    white.tint = 12;
    v.tracks[0].transform = transform;
    v.tracks[0].colorCorrection = color;
    v.tracks[0].whiteBalance = white;
    v.tracks[1].isVisible = false;
    v.tracks[1].name = "Totale";
    // The last argument is the ID of fullAsset(1), which ties the movie to its sound in the
    // session's asset pool. The still below is given no such ID and a length of 0.
    VideoAsset movie = VideoAsset::make(fixedID(1, 0xB5), "Kamera_1.mov", "Kamera 1", 4800000, 123456789,
                                        3840, 2160, 29.97, fixedID(1, 0xA5));
    VideoAsset still =
        VideoAsset::make(fixedID(2, 0xB5), "Bauchbinde.png", "Bauchbinde", 0, 2048, 1920, 1080, 25);
    still.stillImage = true;
    v.assets = {movie, still};
    VideoClip clip = VideoClip::make(fixedID(1, 0xB7), fixedID(1, 0xB5), "Kamera 1", 48000, 480, 96000, 2);
    clip.audioDetached = true;
    v.clips = {clip, VideoClip::make(fixedID(2, 0xB7), fixedID(2, 0xB5), "Bauchbinde", 0, 0, 48000, 3)};
    v.multicam.enabled = true;
    v.multicam.cameraTracks = {1, 2};
    // The two cuts carry opposite flags, and their last values, 1 and 2, are both listed in
    // cameraTracks.
    v.multicam.cuts = {CameraCut{true, fixedID(1, 0xCC), 0, 1}, CameraCut{false, fixedID(2, 0xCC), 96000, 2}};
    return v;
}

// Describes a run that is partly done: sync and leveling are enabled, but only sync is completed.
// The edits and the baseline all name track 1.
inline AutopilotRun fullAutopilot() {
    ShowPreset preset;
    preset.id = fixedID(1, 0x5E);
    preset.name = "Interview";
    preset.locale = "de-AT";
    preset.stages = {AutopilotStageKind::sync, AutopilotStageKind::export_};
    preset.outputChannels = 1;
    preset.targetLUFS = -19;
    preset.ceilingDBTP = -2;
    preset.voiceLUFS = -20;
    preset.maxVoiceGainDB = 9;
    preset.maxSyncLagSeconds = 3;
    preset.minSyncConfidence = 0.7;
    preset.maxDriftPPM = 250;
    preset.lowWordConfidence = 0.55;
    preset.exportTranscript = false;
    LoudnessMeasurement before{-24.5, -3.25, -4.5, -70, true, 12};
    LoudnessMeasurement after{-16.0, -1.5, -1.75, -68, true, 0};
    AutopilotRun run;
    run.id = fixedID(1, 0x5A);
    // The half second is exact in a double, so a coding that rounds dates to whole seconds is
    // noticed. The other creation dates have fractions for the same effect.
    run.created = Base::Date{789012345.5};
    run.preset = preset;
    run.enabled = {AutopilotStageKind::sync, AutopilotStageKind::leveling};
    run.completed = {AutopilotStageKind::sync};
    run.baseline = {TrackBaseline{fixedID(1, 0x71), {fullClip(7)}, {{0, -2}, {480, 1}}}};
    run.masterBefore = {{0, -1}, {96000, 0.5}};
    run.syncEdits = {SyncEdit{fixedID(1, 0x71), {fullClip(8)}, 1234.5, 1.0001, 0.91, true, true}};
    run.voiceEdits = {VoiceGainEdit{fixedID(1, 0x71), {{0, 3}, {48000, 4}}}};
    run.masterResult = {{0, -0.5}};
    // Repeats the preset's target of -19 and ceiling of -2. The remaining report fields are set
    // one by one afterwards, since make receives just these two.
    run.report = ProductionReport::make(-19, -2);
    run.report.before = before;
    run.report.after = after;
    run.report.wordCount = 1234;
    run.report.removedFillers = 17;
    run.report.savedFrames = 96000;
    run.report.peakReductionDB = 1.25;
    run.report.verified = true;
    run.report.stale = true;
    run.report.exportFile = "Folge 12.wav";
    return run;
}

// The assessment names track 1, clip 1 and asset 1 of fullSession, and the task names the same
// document as the revision's document list. The two 32-byte values use different fill bytes so
// that they cannot be exchanged unnoticed.
inline CustomerRevision fullRevision() {
    CustomerRevision r;
    r.id = fixedID(1, 0xCE);
    r.created = Base::Date{700000000.25};
    WordCutPlan plan = TranscriptFixtures::samplePlan(3);
    r.documents = {CustomerWordDocument{fixedID(1, 0xCD), "Kunde.docx", plan}};
    r.selected = {fixedID(1, 0xC5), fixedID(2, 0xC5)};
    r.state = CustomerReviewState::applied;
    CustomerReviewTask task;
    task.id = fixedID(1, 0xCF);
    task.document = "Kunde.docx";
    task.author = "Kundin";
    task.message = "Bitte kürzen";
    task.trackID = fixedID(1, 0x71);
    task.start = 4800;
    task.end = 9600;
    task.tokens = {TranscriptFixtures::sampleToken(4)};
    task.state = CustomerTaskState::completed;
    r.tasks = {task};
    r.appliedCuts = 3;
    AcousticCutAssessment assessment;
    assessment.id = fixedID(1, 0xAC);
    assessment.trackID = fixedID(1, 0x71);
    assessment.clipID = fixedID(1, 0xC1);
    assessment.assetID = fixedID(1, 0xA5);
    assessment.originalStart = 100;
    assessment.originalEnd = 200;
    assessment.suggestedStart = 110;
    assessment.suggestedEnd = 190;
    assessment.leftRMSDBFS = -40.5;
    assessment.rightRMSDBFS = -41.5;
    assessment.canUseSuggestion = true;
    assessment.messages = {"Atem", "Klick"};
    AcousticReview review;
    review.audioReference = Base::Bytes(32, 0xAB);
    review.assessments = {assessment};
    // Holds the ID of the assessment above, whose suggested range 110 to 190 lies inside the
    // original 100 to 200.
    review.useSuggestions = {fixedID(1, 0xAC)};
    r.acousticReview = review;
    r.studioApproval = CustomerApproval{Base::Date{700000100}, Base::Bytes(32, 0x5C)};
    return r;
}

inline DeliveryReport fullDeliveryReport() {
    DeliveryReport d;
    d.id = fixedID(1, 0xDE);
    d.created = Base::Date{710000000.5};
    d.filePath = "/home/nutzer/Export/Folge 12.mp3";
    // Parentheses are needed: they give 64 copies of 'a', the length of a SHA-256 in hex. With
    // braces the string would hold just two characters.
    d.fileSHA256 = std::string(64, 'a');
    d.fileBytes = 12345678;
    d.sampleRate = 44100;
    d.channels = 2;
    d.decodedFrames = 44100 * 60;
    d.measurement = LoudnessMeasurement{-16.1, -1.2, -1.4, -65, true, 3};
    // One frame more than was decoded, 2646001 against 2646000, so the two counts cannot be
    // swapped without being seen.
    d.expectedFrames = 44100 * 60 + 1;
    d.expectedRate = 44100;
    d.expectedChannels = 2;
    d.audioReference = Base::Bytes(32, 0x11);
    DeliveryFinding finding;
    finding.id = fixedID(1, 0xDF);
    finding.kind = DeliveryFindingKind::hotEnd;
    finding.severity = DeliverySeverity::review;
    finding.message = "Ende zu laut";
    finding.start = 10;
    finding.end = 20;
    finding.decision = DeliveryDecision::waived;
    d.findings = {finding};
    return d;
}

// Every record of the document with values away from its defaults.
inline Session fullSession() {
    Session s;
    SessionAudioConfiguration config;
    config.fileType = SessionAudioFileType::caf;
    config.sampleRate = 96000;
    config.bitDepth = 32;
    config.ioMode = SessionIOMode::custom;
    config.inputUID = "Eingang-1";
    config.outputUID = "Ausgang-2";
    s.audioConfiguration = config;

    SpeakerFollowSettings follow;
    SpeakerOverlapSettings overlap;
    overlap.enabled = true;
    overlap.thresholds = {{fixedID(1, 0x71), -30.5}};
    overlap.attackSeconds = 0.4;
    overlap.minimumSeconds = 3;
    overlap.releaseSeconds = 0.75;
    // The overlap settings are copied here, so they have to be complete before this line.
    follow.overlap = overlap;
    follow.links = {SpeakerCameraLink{fixedID(1, 0x71), 1}, SpeakerCameraLink{fixedID(2, 0x71), 2}};
    follow.manualCamera = 3;
    follow.thresholdDB = -40;
    follow.dominanceDB = 4;
    follow.holdSeconds = 2;
    follow.attackSeconds = 0.3;
    follow.silenceWideSeconds = 5;
    follow.interjectionSeconds = 0.8;
    s.speakerFollow = follow;

    s.detachedAudioLinking = false;
    s.version = 17;
    // The literal is split because a hex escape takes in every hex digit that follows: joined up,
    // \x9C would also swallow the "be" of the next word.
    s.title = "Folge 12 \xE2\x80\x93 \xC3\x9C"
              "berraschung \xF0\x9F\x8E\x99";
    // Differs from the 96000 in the audio configuration, so a coding that confuses the two rates
    // fails.
    s.sampleRate = 44100;
    s.masterDB = -1.5;
    s.masterMuted = true;
    s.masterInserts = {std::nullopt, vst3Insert(90), std::nullopt, std::nullopt};
    s.assets = {fullAsset(1), fullAsset(2)};
    s.tracks = {fullTrack(1), fullTrack(2)};
    s.chapters = {Chapter::make(fixedID(1, 0xCA), "Intro", 0),
                  Chapter::make(fixedID(2, 0xCA), "Thema", 480000)};
    // Indexes four subgroups that a default Session must already contain. Each one has different
    // fields changed, so a value landing in the wrong subgroup shows.
    s.subgroups[0].name = "Sprache";
    s.subgroups[1].volumeDB = -3;
    s.subgroups[2].pan = -0.25;
    s.subgroups[3].mute = true;
    s.subgroups[3].solo = true;
    s.subgroups[3].inserts = {vst3Insert(91), std::nullopt, std::nullopt, std::nullopt};
    s.masterAutomation = std::vector<GainPoint>{{0, 0.5}, {48000, -2}};
    s.transcripts = std::vector<TrackTranscript>{
        TrackTranscript::make(fixedID(1, 0x71), "Host", "lokal", "de-DE", {fullWord(1), fullWord(2)}, true)};
    s.sourceTranscripts = std::vector<AssetTranscript>{
        AssetTranscript::make(fixedID(1, 0xA5), "wolke", "de-CH", {fullWord(3)}, true,
                              {TranscriptionIssue{10, 20, "Unsicher"}}, fixedID(1, 0x71))};
    ReviewMarker marker = ReviewMarker::make(AutopilotStageKind::transcription, fixedID(1, 0x71), 100, 200,
                                             ReviewReason::lowWordConfidence, "Wort prüfen");
    // make is given no ID, so a fixed one is assigned afterwards. The source range below is that
    // of fullWord(3): 4800 * 3 = 14400, plus 2400 = 16800.
    marker.id = fixedID(1, 0xEE);
    marker.sourceWordID = fixedID(3, 0x3A);
    marker.sourceClipID = fixedID(1, 0xC1);
    marker.sourceRange = TranscriptSourceRange{fixedID(1, 0xA5), 14400, 16800};
    marker.decision = ReviewDecision::accepted;
    s.reviewMarkers = std::vector<ReviewMarker>{marker};
    s.customerRevisions = std::vector<CustomerRevision>{fullRevision()};
    s.deliveryReports = std::vector<DeliveryReport>{fullDeliveryReport()};
    s.video = fullVideo();
    s.editGroups = {EditGroup{fixedID(1, 0xE6), "Interview", {fixedID(1, 0x71)}, {1}, true, true}};
    s.autopilot = fullAutopilot();
    return s;
}

} // namespace SessionFixtures
