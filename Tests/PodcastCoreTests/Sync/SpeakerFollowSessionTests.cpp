/*
 * Checks speaker-follow settings against a session: linked audio tracks must exist, hold clips and
 * not be a camera's sound, and the cameras must exist and be visible. Each case starts from a
 * valid fixture, applies its change and compares the message from validate(session).
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Sync/SpeakerFollow.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;

namespace {

const std::string needsTracks = "Sprecher mit Audio und sichtbare Kameras zuordnen.";

// Two speakers with one clip each, linked to cameras 1 and 2. The clips name random asset ids and
// no assets are added for them, which this check accepts.
struct Fixture {
    Session session = Session::podcast();
    SpeakerFollowSettings settings;

    Fixture() {
        session.tracks[0].clips.push_back(
            Clip::make(Base::UUID::random(), Base::UUID::random(), "A", 0, 0, 48'000, 0, 0, 0));
        session.tracks[1].clips.push_back(
            Clip::make(Base::UUID::random(), Base::UUID::random(), "B", 0, 0, 48'000, 0, 0, 0));
        settings.links = {{session.tracks[0].id, 1}, {session.tracks[1].id, 2}};
    }
};

std::string validationMessage(const Fixture& f) {
    try {
        f.settings.validate(f.session);
        return "";
    } catch (const PodcastError& e) {
        return e.message();
    }
}

} // namespace

TEST(SpeakerFollowSessionCheck, Table) {
    using Change = void (*)(Fixture&);
    // Video track ids are one above their index here: tracks[1] is camera 2 and tracks[2] is
    // camera 3. Cameras 9 and 12 are within the allowed numbers, so they get past the value check
    // and fail only because the session lacks them.
    struct Case {
        const char* name;
        Change change;
        std::string expected;
    } cases[] = {
        {"two speakers on visible cameras", [](Fixture&) {}, ""},
        {"with a visible wide camera", [](Fixture& f) { f.settings.manualCamera = 3; }, ""},
        {"value check first", [](Fixture& f) { f.settings.links.clear(); },
         "Ungültige Sprecher-Kamera-Zuordnung oder Schwellwerte."},
        {"audio track without clips",
         [](Fixture& f) { f.settings.links[1].audioTrack = f.session.tracks[2].id; }, needsTracks},
        {"unknown audio track", [](Fixture& f) { f.settings.links[0].audioTrack = Base::UUID::random(); },
         needsTracks},
        {"camera sound track", [](Fixture& f) { f.session.tracks[1].videoTrackID = 2; }, needsTracks},
        {"detached camera sound is a speaker track",
         [](Fixture& f) { f.session.tracks[1].detachedVideoTrackID = 2; }, ""},
        {"hidden camera", [](Fixture& f) { f.session.video.tracks[1].isVisible = false; }, needsTracks},
        {"missing camera", [](Fixture& f) { f.settings.links[1].cameraTrack = 9; }, needsTracks},
        {"hidden wide camera",
         [](Fixture& f) {
             f.settings.manualCamera = 3;
             f.session.video.tracks[2].isVisible = false;
         },
         needsTracks},
        {"missing wide camera", [](Fixture& f) { f.settings.manualCamera = 12; }, needsTracks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case keeps a hidden camera or cleared list from reaching the next one.
        Fixture f;
        c.change(f);
        EXPECT_EQ(validationMessage(f), c.expected);
    }
}
