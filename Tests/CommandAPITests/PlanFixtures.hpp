/*
 * Builds sample plan and job records and pairs them with their schemas, for tests that encode,
 * validate or compare them. Small builders return fresh values, fullJob() assembles several of
 * them, and published() encodes the results for table-driven checks. Nothing is cached, so a
 * caller may alter what it gets without affecting others. The records are filled by position, so a
 * change in a struct's field order has to be followed here.
 */
#pragma once

// Plan and job records as a host fills them, within the published bounds.

#include "CommandAPI/PlanCommands.hpp"

#include "Support/FixedUUID.hpp"

#include <vector>

namespace PlanFixtures {

using namespace CommandAPI;
using namespace CommandAPI::Commands;

// The three integers are expectedRevision 7, changeCount 3 and trackCount 1. Swapping them would
// still compile, and only the exact text comparison in the tests would notice. The plan expires 15
// minutes after its creation. The IDs from fixedID are fixed, so expected texts can spell them
// out.
inline PlanSummary summary() {
    return {TestSupport::fixedID(1),
            "audio.detect_fillers",
            "Füllwörter",
            "Schneidet 3 Füllwörter.",
            PlanState::awaitingConfirmation,
            PlanRisk::medium,
            TestSupport::fixedID(2),
            7,
            3,
            1,
            "2025-03-14T09:26:53Z",
            "2025-03-14T09:41:53Z"};
}

// Frames and seconds describe the same span at 48000 frames per second: 48000 / 48000 = 1.0 and
// 60000 / 48000 = 1.25. Keep the pairs in step when changing either.
inline PlanChange cut() {
    return {"cut",
            "„äh“ herausschneiden",
            TestSupport::fixedID(3),
            std::nullopt,
            TestSupport::fixedID(4),
            48000,
            60000,
            1.0,
            1.25,
            std::nullopt,
            std::nullopt,
            2};
}

// Sets the optionals that cut() leaves empty and the reverse, apart from the span, which both
// carry, and the tenth field, which neither does. The span starts at 0, so a zero that was
// mistaken for absent would show.
inline PlanChange cameraCut() {
    return {"cameraCut", "Kamera 2", std::nullopt, 2, std::nullopt, 0, 96000,
            0.0,         2.0,        std::nullopt, 2, std::nullopt};
}

// The revision of 8 is one past the 7 that summary() expects.
inline Execution exported() {
    return {"Exportiert.", true, false, 8, std::vector<std::string>{"Folge 1.wav", "Folge 1.mp3"}};
}

// The two clips complement each other: an optional that is empty in the first is filled in the
// second, or the other way round. One report thus covers both forms of each, along with a negative
// number.
inline SyncReport syncReport() {
    return {
        "clap",
        {SyncReport::Clip{TestSupport::fixedID(20), "audio", "Host", TestSupport::fixedID(3), std::nullopt,
                          true, 0, std::nullopt, std::nullopt, 1.0, 0.0, false, false, std::nullopt},
         SyncReport::Clip{TestSupport::fixedID(21), "video", "Kamera 2", std::nullopt, 2, false, 96000, 48000,
                          -1.0, 0.93, 12.5, true, false, "Klatschen gefunden."}},
        1,
        0,
        false};
}

inline SpeakerActivity speakerActivity() {
    return {600.0,
            {SpeakerActivity::Speaker{TestSupport::fixedID(3), "Anna", 1, 320.5, 300.0, 0.5},
             SpeakerActivity::Speaker{TestSupport::fixedID(5), "Ben", 2, 250.0, 240.0, 0.4}},
            12.25,
            60.0,
            3,
            -42.0,
            6.0};
}

// The closing total is the sum of both tracks: 812 + 640 = 1452.
inline TranscriptReport transcriptReport() {
    return {"whisper.cpp · On-Device",
            "de_DE",
            {TranscriptReport::Track{TestSupport::fixedID(3), "Anna", 812, 4, 0},
             TranscriptReport::Track{TestSupport::fixedID(5), "Ben", 640, 0, 1}},
            1452};
}

// Fills every optional that bareJob() leaves empty. That is why an error stands beside a succeeded
// state: the record is meant to cover the fields, not to tell a plausible story. Each call builds
// a new job, so comparing two calls compares contents.
inline Job fullJob() {
    return Job(TestSupport::fixedID(9), "edit.commit", "change", CommandJobState::succeeded, "Fertig.", 1.0,
               "2025-03-14T09:26:53Z", "2025-03-14T09:30:00Z", summary(), exported(), syncReport(),
               speakerActivity(), JobError{CommandErrorCode::noSessionOpen, "Keine Session."},
               transcriptReport(),
               std::vector<SequenceStep>{
                   {1, "audio.detect_fillers", "Füllwörter finden", "changes", "3 Füllwörter.", 3, 3, {}}},
               LoudnessReport::make({-23.456, -3.0, -3.5, -61.0}, 0, 480000, -16.0, -1.0));
}

// The smallest job: the empty optionals include progress, and seven keys remain when it is
// encoded. Both times are equal.
inline Job bareJob() {
    return Job(TestSupport::fixedID(10), "audio.detect_pauses", "analysis", CommandJobState::running,
               "Läuft.", std::nullopt, "2025-03-14T09:26:53Z", "2025-03-14T09:26:53Z", std::nullopt,
               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
               std::nullopt);
}

// Each record with the schema that publishes it.
struct Published {
    // Label shown when a check on this record fails.
    const char* what;
    JSONValue value;
    JSONSchema schema;
};

inline std::vector<Published> published() {
    // Adds a job whose progress is present and 0, the lowest value, next to the bare job that has
    // none.
    Job zero = bareJob();
    zero.progress = 0.0;
    // Uses both track forms, both change forms, a warning and a step with a non-empty last list,
    // which the step in fullJob() leaves empty.
    EditPreview::Output page{
        summary(),
        {PlanTrack{"audio", TestSupport::fixedID(3), std::nullopt, "Anna"},
         PlanTrack{"video", std::nullopt, 1, "Kamera 1"}},
        {cut(), cameraCut()},
        450,
        400,
        false,
        {"Hinweis."},
        std::vector<SequenceStep>{
            {1, "audio.analyze_loudness", "Lautheit", "report", "Gemessen.", 0, 0, {"leise"}}}};
    // Optional parts appear in both states: execution with and without files, jobs full and bare,
    // a sync report with and without clips. Command outputs are checked against the descriptors'
    // own schemas, so a descriptor that publishes the wrong one is caught too.
    return {
        {"summary", JSONCoding::valueOf(summary()), planSummary()},
        {"cut", JSONCoding::valueOf(cut()), planChange()},
        {"camera cut", JSONCoding::valueOf(cameraCut()), planChange()},
        {"track", JSONCoding::valueOf(PlanTrack{"video", std::nullopt, 1, "Kamera 1"}), planTrack()},
        {"execution", JSONCoding::valueOf(exported()), execution()},
        {"execution without files", JSONCoding::valueOf(Execution{"Gesichert.", true, true, 3, std::nullopt}),
         execution()},
        {"error", JSONCoding::valueOf(JobError{CommandErrorCode::rejected, "Abgelehnt."}), jobError()},
        {"full job", JSONCoding::valueOf(fullJob()), job()},
        {"bare job", JSONCoding::valueOf(bareJob()), job()},
        {"job at 0", JSONCoding::valueOf(zero), job()},
        {"preview page", JSONCoding::valueOf(page), EditPreview::descriptor().outputSchema},
        {"status list", JSONCoding::valueOf(JobsStatus::Output{{fullJob(), bareJob()}}),
         JobsStatus::descriptor().outputSchema},
        {"cancelled", JSONCoding::valueOf(fullJob()), JobsCancel::descriptor().outputSchema},
        {"sync report", JSONCoding::valueOf(syncReport()), SyncReport::schema()},
        {"empty sync report", JSONCoding::valueOf(SyncReport{"sound", {}, 0, 0, false}),
         SyncReport::schema()},
        {"speaker activity", JSONCoding::valueOf(speakerActivity()), SpeakerActivity::schema()},
        {"transcript report", JSONCoding::valueOf(transcriptReport()), TranscriptReport::schema()},
    };
}

} // namespace PlanFixtures
