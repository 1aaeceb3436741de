/*
 * Checks edit groups in four respects: how they are coded as JSON, which groups a session may hold
 * together, which group a track belongs to, and which changes to a session its groups let through.
 * The fixtures start from Session::podcast() and build groups that refer to its tracks. Two
 * helpers turn a thrown PodcastError into its text and acceptance into an empty string, so a table
 * row can state its outcome as a string. The transition tests change a copy of a session and
 * compare both, because clip ids are random and separately built sessions would not match.
 */
#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "Support/FixedUUID.hpp"

#include "../Review/RecordCodingSupport.hpp"

using namespace PodcastCore;
using RecordCoding::decoded;
using RecordCoding::encoded;

namespace {
// The number ends up in the last byte, so uuid(1) reads E6000000-0000-0000-0000-000000000001. The
// cast keeps eight bits, so numbers from 256 on would repeat earlier ids.
Base::UUID uuid(int n) {
    return TestSupport::fixedID(static_cast<std::uint8_t>(n), 0xE6, 0);
}
} // namespace

TEST(EditGroupCoding, RoundTripAndRequiredKeys) {
    EditGroup group{uuid(1), "Interview · Kamera A", {uuid(2), uuid(3)}, {1, 4}, true, true};
    auto json = encoded(group);
    EXPECT_EQ(json, nlohmann::json::parse(R"({"id":"E6000000-0000-0000-0000-000000000001",
        "name":"Interview · Kamera A",
        "audioTracks":["E6000000-0000-0000-0000-000000000002","E6000000-0000-0000-0000-000000000003"],
        "videoTracks":[1,4],"enabled":true,"locked":true})"));
    EXPECT_EQ(decoded<EditGroup>(json), group);
    // The key list is read from the encoded object itself, so a field added to the JSON joins this
    // check without a change here.
    RecordCoding::expectRequired<EditGroup>(json, RecordCoding::keysOf(json));

    EditGroup empty{};
    EXPECT_EQ(decoded<EditGroup>(encoded(empty)), empty);
    for (const char* bad : {R"(["x"])", R"([1.5])"}) {
        nlohmann::json copy = json;
        // The character at index 2 picks the field: it is x in ["x"], which goes to the audio
        // tracks, and a dot in [1.5], which goes to the video tracks. A further bad value needs
        // the same look at its third character.
        copy[std::string(bad)[2] == 'x' ? "audioTracks" : "videoTracks"] = nlohmann::json::parse(bad);
        EXPECT_THROW(decoded<EditGroup>(copy), Base::JSON::DecodingError) << bad;
    }
}

namespace {

// One text covers two faults, more than 32 groups and a repeated id, so a row that expects it must
// contain just one of them to prove anything.
const std::string tooMany = "Zu viele oder doppelte Schnittgruppen.";
const std::string overlapping = "Aktive Schnittgruppen dürfen sich nicht überschneiden.";

struct GroupFixture {
    Session session = Session::podcast();

    // Audio members are given as positions in session.tracks and turned into ids here, while video
    // members are already track ids and pass through unchecked. That is why a row can name the
    // unknown video track 4 directly but has to append an unknown audio id by hand. The group is
    // returned and not added to the session.
    EditGroup group(std::string name, std::vector<int> audio, std::vector<std::int64_t> video,
                    bool enabled = true, bool locked = false) const {
        EditGroup g{Base::UUID::random(), std::move(name), {}, std::move(video), enabled, locked};
        for (int i : audio)
            g.audioTracks.push_back(session.tracks[static_cast<std::size_t>(i)].id);
        return g;
    }
};

// An empty result means that validate accepted the session. Exceptions of other types are not
// caught and fail the test.
std::string validationMessage(const Session& session) {
    try {
        EditGroupEdits::validate(session);
        return "";
    } catch (const PodcastError& e) {
        return e.message();
    }
}

std::string repeated(const char* piece, int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += piece;
    return s;
}

} // namespace

TEST(EditGroupValidation, Table) {
    using Change = void (*)(GroupFixture&);
    // The change is a plain function pointer, so the lambdas in the table cannot capture; what
    // they need comes from the fixture passed in.
    struct Case {
        const char* name;
        Change change;
        std::string expected;
    } cases[] = {
        {"no groups", [](GroupFixture&) {}, ""},
        {"audio and video member", [](GroupFixture& f) { f.session.editGroups = {f.group("A", {0}, {1})}; },
         ""},
        {"one audio member only", [](GroupFixture& f) { f.session.editGroups = {f.group("Solo", {0}, {})}; },
         "Ungültige Schnittgruppe: Solo"},
        {"name of 500 bytes",
         [](GroupFixture& f) {
             // The limit counts bytes, not characters: the piece takes two bytes in UTF-8, so 250
             // of them make exactly 500 and pass, while 251 make 502 and fail although they are
             // far fewer than 500 characters.
             f.session.editGroups = {f.group(repeated("\xC3\xA4", 250), {0, 1}, {})};
         },
         ""},
        {"name of 502 bytes",
         [](GroupFixture& f) {
             f.session.editGroups = {f.group(repeated("\xC3\xA4", 251), {0, 1}, {})};
         },
         "Ungültige Schnittgruppe: " + repeated("\xC3\xA4", 251)},
        {"blank name is valid",
         [](GroupFixture& f) {
             f.session.editGroups = {f.group("  ", {0, 1}, {})};
         },
         ""},
        {"empty name",
         [](GroupFixture& f) {
             f.session.editGroups = {f.group("", {0, 1}, {})};
         },
         "Ungültige Schnittgruppe: "},
        {"audio member twice",
         [](GroupFixture& f) {
             f.session.editGroups = {f.group("D", {0, 0}, {})};
         },
         "Ungültige Schnittgruppe: D"},
        {"video member twice",
         [](GroupFixture& f) {
             f.session.editGroups = {f.group("V", {}, {2, 2})};
         },
         "Ungültige Schnittgruppe: V"},
        {"unknown audio track",
         [](GroupFixture& f) {
             // The group is valid with track 0 and video track 1 before the random id is added, so
             // the refusal can come from the unknown member alone.
             auto g = f.group("U", {0}, {1});
             g.audioTracks.push_back(Base::UUID::random());
             f.session.editGroups = {g};
         },
         "Ungültige Schnittgruppe: U"},
        {"unknown video track", [](GroupFixture& f) { f.session.editGroups = {f.group("W", {0}, {4})}; },
         "Ungültige Schnittgruppe: W"},
        {"duplicate id",
         [](GroupFixture& f) {
             // Both groups are disabled and share no track, which leaves the copied id as the sole
             // fault.
             auto g = f.group("A", {0}, {1}, false);
             auto h = f.group("B", {2}, {2}, false);
             h.id = g.id;
             f.session.editGroups = {g, h};
         },
         tooMany},
        {"two disabled groups share tracks",
         [](GroupFixture& f) {
             // Sharing members is a conflict between enabled groups; a disabled group may list
             // tracks that another group uses.
             f.session.editGroups = {f.group("A", {0}, {1}, false), f.group("B", {0}, {1}, false)};
         },
         ""},
        {"enabled and disabled share tracks",
         [](GroupFixture& f) {
             f.session.editGroups = {f.group("A", {0}, {1}, true), f.group("B", {0}, {1}, false)};
         },
         ""},
        {"two enabled share an audio track",
         [](GroupFixture& f) {
             f.session.editGroups = {f.group("A", {0, 1}, {}), f.group("B", {1}, {3})};
         },
         overlapping},
        {"two enabled share a video track",
         [](GroupFixture& f) {
             f.session.editGroups = {f.group("A", {0}, {1}), f.group("B", {2}, {1})};
         },
         overlapping},
        {"a group's own fault before the overlap",
         [](GroupFixture& f) {
             // B has two faults, a single member and audio track 0 shared with the enabled A. The
             // expected text shows that each group is checked for itself before groups are
             // compared.
             f.session.editGroups = {f.group("A", {0}, {1}), f.group("B", {0}, {})};
         },
         "Ungültige Schnittgruppe: B"},
        {"count before ids and members",
         [](GroupFixture& f) {
             // Each of these 33 groups would also fail for having one member, so the expected text
             // shows that the count is tested first.
             for (int i = 0; i < 33; ++i)
                 f.session.editGroups.push_back(f.group("G", {0}, {}, false));
         },
         tooMany},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GroupFixture f;
        c.change(f);
        EXPECT_EQ(validationMessage(f.session), c.expected);
    }

    // 32 groups are the largest accepted number. They are disabled so that they may all share
    // video track 1, and i % 8 keeps the audio index within the first eight tracks.
    GroupFixture f;
    for (int i = 0; i < 32; ++i)
        f.session.editGroups.push_back(f.group("G" + std::to_string(i), {i % 8}, {1}, false));
    EXPECT_EQ(validationMessage(f.session), "");
}

TEST(EditGroupLookup, FirstEnabledGroupListingTheTrack) {
    GroupFixture f;
    auto disabled = f.group("Aus", {0, 1}, {1}, false);
    auto locked = f.group("Gesperrt", {1, 2}, {2}, true, true);
    auto other = f.group("Andere", {1}, {2}, true);
    // Locked and other are both enabled and share audio track 1 and video track 2, which validate
    // would refuse. The lookup does not validate: it returns the first enabled group in list
    // order, so other is not reached. Track 0 and video track 1 are listed by the disabled group
    // alone and give no result.
    f.session.editGroups = {disabled, locked, other};
    EXPECT_EQ(EditGroupEdits::groupAudio(f.session.tracks[0].id, f.session), std::nullopt);
    EXPECT_EQ(EditGroupEdits::groupAudio(f.session.tracks[1].id, f.session), locked);
    EXPECT_EQ(EditGroupEdits::groupVideo(1, f.session), std::nullopt);
    EXPECT_EQ(EditGroupEdits::groupVideo(2, f.session), locked);
    EXPECT_EQ(EditGroupEdits::groupVideo(3, f.session), std::nullopt);
}

namespace {

std::string transitionMessage(const Session& before, const Session& after, bool grouped) {
    try {
        EditGroupEdits::checkTransition(before, after, grouped);
        return "";
    } catch (const PodcastError& e) {
        return e.message();
    }
}

// Two clips on track 0, one video clip on video track 1; one group over both.
struct TransitionFixture : GroupFixture {
    // Clip A covers frames 0 to 48,000 and B follows directly up to 96,000; the video clip spans
    // both. The group is built last and names track 0 and video track 1, so changes to other
    // tracks lie outside it.
    TransitionFixture(bool enabled, bool locked) {
        auto& clips = session.tracks[0].clips;
        clips.push_back(
            Clip::make(Base::UUID::random(), Base::UUID::random(), "A", 0, 0, 48'000, 240, 240, 0));
        clips.push_back(
            Clip::make(Base::UUID::random(), Base::UUID::random(), "B", 48'000, 0, 48'000, 0, 0, 0));
        session.video.clips.push_back(
            VideoClip::make(Base::UUID::random(), Base::UUID::random(), "Kamera", 0, 0, 96'000, 1));
        session.editGroups = {group("Interview", {0}, {1}, enabled, locked)};
    }
};

} // namespace

TEST(EditGroupTransition, Table) {
    using Change = void (*)(Session&);
    // Here touches says whether the change alters the material of a member track. Whether that is
    // refused depends on the mode, so each row runs against each mode below.
    struct Case {
        const char* name;
        Change change;
        bool touches;
    } cases[] = {
        {"nothing changed", [](Session&) {}, false},
        {"clip gain, fades and colour",
         [](Session& s) {
             auto& c = s.tracks[0].clips[0];
             c.gainDB = 6;
             c.fadeIn = 10;
             c.fadeOut = 20;
             c.color = 3;
             c.phaseInverted = true;
         },
         false},
        {"track mixer and automation",
         [](Session& s) {
             s.tracks[0].volumeDB = -6;
             s.tracks[0].gainAutomation = {{0, 1}};
             s.tracks[0].name = "Neu";
         },
         false},
        {"camera cuts and other tracks",
         [](Session& s) {
             s.video.multicam.enabled = true;
             // This puts a clip with an id already in use on track 1. It still counts as
             // untouched, because track 1 is not a member.
             s.tracks[1].clips.push_back(s.tracks[0].clips[0]);
         },
         false},
        {"clip moved by one frame", [](Session& s) { s.tracks[0].clips[1].start += 1; }, true},
        {"clip offset", [](Session& s) { s.tracks[0].clips[1].offset += 1; }, true},
        {"clip length", [](Session& s) { s.tracks[0].clips[1].length -= 1; }, true},
        {"clip asset", [](Session& s) { s.tracks[0].clips[1].assetID = Base::UUID::random(); }, true},
        {"clips swapped in the list",
         [](Session& s) { std::swap(s.tracks[0].clips[0], s.tracks[0].clips[1]); }, true},
        {"clip deleted", [](Session& s) { s.tracks[0].clips.pop_back(); }, true},
        {"member track deleted", [](Session& s) { s.tracks.erase(s.tracks.begin()); }, true},
        {"video clip renamed", [](Session& s) { s.video.clips[0].name = "Anders"; }, true},
        {"video clip moved to another track", [](Session& s) { s.video.clips[0].trackID = 2; }, true},
        {"member video track removed", [](Session& s) { s.video.tracks.erase(s.video.tracks.begin()); },
         true},
        {"new groups in after are not checked",
         [](Session& s) {
             // Changing the groups themselves is no touch, so even the locked modes expect no
             // message here.
             s.editGroups[0].locked = true;
             s.editGroups.push_back(s.editGroups[0]);
         },
         false},
    };
    // A lock refuses a touching change even when the group is disabled or the edit covers the
    // whole group. Without a lock, an enabled group refuses single-track edits and accepts
    // whole-group edits, and a disabled one does not interfere.
    struct Mode {
        const char* name;
        bool enabled;
        bool locked;
        bool grouped;
        std::string whenTouched;
    } modes[] = {
        {"locked", true, true, true, "Schnittgruppe gesperrt: Interview"},
        {"locked and disabled", false, true, true, "Schnittgruppe gesperrt: Interview"},
        {"enabled, single-track edit", true, false, false,
         "Gemeinsam mit Schnittgruppe bearbeiten: Interview"},
        {"enabled, whole-group edit", true, false, true, ""},
        {"disabled and unlocked", false, false, false, ""},
    };
    for (const auto& mode : modes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(mode.name) + " / " + c.name);
            TransitionFixture f(mode.enabled, mode.locked);
            // Copying keeps the clip ids equal on both sides, so the row's change is the sole
            // difference. A second fixture would have new random ids and look touched throughout.
            Session after = f.session;
            c.change(after);
            EXPECT_EQ(transitionMessage(f.session, after, mode.grouped), c.touches ? mode.whenTouched : "");
        }
    }
}

TEST(EditGroupTransition, MissingTracksAndOrderOfGroups) {
    TransitionFixture f(true, false);
    // A member missing before and after is not touched by that track.
    f.session.editGroups[0].audioTracks.push_back(Base::UUID::random());
    Session after = f.session;
    after.tracks[3].clips.clear();
    EXPECT_EQ(transitionMessage(f.session, after, false), "");

    // The first touched group that fails ends the check; a disabled, unlocked group listed first is skipped.
    Session before = f.session;
    // Three groups now list track 0 in this order: Aus disabled and unlocked, Interview enabled,
    // Zu disabled but locked. A single-track edit stops at Interview; a whole-group edit passes
    // Interview and is then refused by Zu.
    before.editGroups.insert(before.editGroups.begin(), f.group("Aus", {0}, {1}, false, false));
    before.editGroups.push_back(f.group("Zu", {0}, {}, false, true));
    after = before;
    after.tracks[0].clips[0].start = 5;
    EXPECT_EQ(transitionMessage(before, after, false), "Gemeinsam mit Schnittgruppe bearbeiten: Interview");
    EXPECT_EQ(transitionMessage(before, after, true), "Schnittgruppe gesperrt: Zu");
    // The groups are taken from the earlier session. The podcast session has none, so nothing is
    // refused although the later session carries three.
    EXPECT_EQ(transitionMessage(Session::podcast(), after, false), "");
}
