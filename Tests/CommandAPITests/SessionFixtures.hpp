#pragma once

// Session and media records as a host fills them, within the published bounds.

#include "CommandAPI/Commands.hpp"
#include "CommandAPI/MediaCommands.hpp"
#include "CommandAPI/SessionCommands.hpp"
#include "CommandAPI/TranscriptCommands.hpp"

#include "PlanFixtures.hpp"
#include "Support/FixedUUID.hpp"

#include <vector>

namespace SessionFixtures {

using namespace CommandAPI;
using namespace CommandAPI::Commands;

inline SessionGetInfo::Output info() {
    return {TestSupport::fixedID(2),
            7,
            "Folge 12",
            std::nullopt,
            true,
            3,
            48000,
            576000,
            12.0,
            48000,
            1.0,
            3,
            2,
            1,
            14,
            true,
            2,
            5,
            4,
            2,
            SessionGetInfo::State{false, false, true, true, false, false}};
}

inline TracksList::Track track(std::optional<std::int64_t> subgroup = std::nullopt) {
    return {TestSupport::fixedID(3),
            1,
            "Anna",
            1,
            "audio",
            false,
            false,
            false,
            0.0,
            0.0,
            subgroup,
            4,
            true,
            true};
}

inline ClipsList::Clip audioClip() {
    return {TestSupport::fixedID(4),
            "audio",
            TestSupport::fixedID(3),
            std::nullopt,
            "Anna",
            "Intro",
            0,
            96000,
            96000,
            0,
            0.0,
            2.0,
            480,
            960,
            -3.5,
            true};
}

inline ClipsList::Clip videoClip() {
    return {TestSupport::fixedID(6),
            "video",
            std::nullopt,
            2,
            "Kamera 2",
            "Totale",
            48000,
            48000,
            96000,
            0,
            1.0,
            2.0,
            std::nullopt,
            std::nullopt,
            std::nullopt,
            false};
}

inline ClipsList::Selection selection() {
    return {{TestSupport::fixedID(4)},
            TestSupport::fixedID(4),
            {TestSupport::fixedID(3)},
            {2},
            ClipsList::Range{0, 48000, 0.0, 1.0},
            24000,
            0.5,
            {TestSupport::fixedID(4)}};
}

inline VideoListSources::Output sources() {
    return {true,
            "25 fps",
            25.0,
            "1080p",
            "16:9",
            {VideoListSources::Source{1,
                                      "Kamera 1",
                                      true,
                                      true,
                                      3,
                                      0,
                                      0,
                                      480000,
                                      {TestSupport::fixedID(7)},
                                      {TestSupport::fixedID(8)},
                                      {},
                                      0.6},
             VideoListSources::Source{
                 2, "Standbild", true, false, 1, 1, std::nullopt, std::nullopt, {}, {}, {}, std::nullopt}},
            true,
            12,
            {VideoListSources::Assignment{TestSupport::fixedID(3), "Anna", 1}},
            std::nullopt};
}

inline MediaList::Item medium() {
    return {TestSupport::fixedID(7),
            "video",
            "Kamera 1",
            "kamera1.mov",
            480000,
            10.0,
            std::nullopt,
            1920,
            1080,
            29.97,
            1048576,
            1,
            TestSupport::fixedID(8),
            false};
}

inline SessionList::Entry entry() {
    return {TestSupport::fixedID(11), "Folge 12", "Folge 12.brisolette", "2025-03-14T09:26:53Z", true, true};
}

inline TranscriptSearch::Hit hit() {
    return {TestSupport::fixedID(3), "Anna", 48000, 72000, 1.0, 1.5, "… und dann sagte sie …"};
}

inline TranscriptGet::Segment segment() {
    return {TestSupport::fixedID(3), "Anna", 0, 96000, 0.0, 2.0, "Hallo und willkommen."};
}

inline std::vector<PlanFixtures::Published> published() {
    auto output = [](const CommandDescriptor& d) { return d.outputSchema; };
    return {
        {"session info", JSONCoding::valueOf(info()), output(SessionGetInfo::descriptor())},
        {"tracks", JSONCoding::valueOf(TracksList::Output{{track(), track(3)}}),
         output(TracksList::descriptor())},
        {"no tracks", JSONCoding::valueOf(TracksList::Output{}), output(TracksList::descriptor())},
        {"clips",
         JSONCoding::valueOf(ClipsList::Output{{audioClip(), videoClip()}, 2, 0, false, selection()}),
         output(ClipsList::descriptor())},
        {"no clips, no selection", JSONCoding::valueOf(ClipsList::Output{}), output(ClipsList::descriptor())},
        {"video sources", JSONCoding::valueOf(sources()), output(VideoListSources::descriptor())},
        {"media", JSONCoding::valueOf(MediaList::Output{{medium()}, 450, 400, false}),
         output(MediaList::descriptor())},
        {"sessions", JSONCoding::valueOf(SessionList::Output{{entry()}}), output(SessionList::descriptor())},
        {"hits", JSONCoding::valueOf(TranscriptSearch::Output{{hit()}, 21, 0, true, 2}),
         output(TranscriptSearch::descriptor())},
        {"segments", JSONCoding::valueOf(TranscriptGet::Output{0, 96000, {segment()}, false, 96000}),
         output(TranscriptGet::descriptor())},
        {"rename job", JSONCoding::valueOf(PlanFixtures::bareJob()), output(TracksRename::descriptor())},
    };
}

} // namespace SessionFixtures
