/*
 * Checks how session templates are made, stored and refused, and how new sessions are built from
 * settings, with or without a template. The tests start from a stock podcast session, change it,
 * pass it through SessionTemplate::make or SessionCreationSettings::makeSession, and compare the
 * resulting tracks, ids and options. Refusals are compared by their exact user-facing German text,
 * so rewording a message means changing the tests too. The helpers build their data anew on
 * request and the tests share no state, so they can run in any order.
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/SessionCreation.hpp"
#include "PodcastCoreTests/Support/TempFolder.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;

namespace {

// Keeps the track order, so comparing the result checks the order as well as the names.
std::vector<std::string> trackNames(const Session& s) {
    std::vector<std::string> names;
    for (const auto& t : s.tracks)
        names.push_back(t.name);
    return names;
}

// An empty result stands for "nothing was refused". Only PodcastError is turned into text; another
// exception type leaves this helper and fails the test.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const PodcastError& e) {
        return e.message();
    }
    return "";
}

// A new id is drawn on each call and the file name is built from it, so two assets in one session
// clash in neither.
AudioAsset assetOf(std::int64_t channels) {
    auto id = Base::UUID::random();
    return AudioAsset::make(id, id.text() + ".f32", "Take", 48000, channels, {});
}

// A podcast session with recorded material of every kind that a template leaves behind.
Session recorded() {
    Session s = Session::podcast();
    s.insert(assetOf(1), 0, std::nullopt);
    s.insert(assetOf(2), 0, std::nullopt);
    s.tracks[0].armed = true;
    s.tracks[0].gainAutomation = {GainPoint{0, -3}};
    // Pan belongs to the layout and must survive in a template, unlike the arming and automation
    // set above it. A value other than the centre shows that it was carried over.
    s.tracks[0].pan = -0.5;
    s.chapters.push_back(Chapter::make(Base::UUID::random(), "Start", 0));
    s.masterAutomation = {GainPoint{0, -1}};
    // Validating here makes sure that the tests start from an accepted session, so a later refusal
    // comes from the template code and not from this fixture.
    s.validate();
    return s;
}

} // namespace

TEST(SessionTemplate, StripsRecordedMaterialAndKeepsLayout) {
    const Session source = recorded();
    const auto t = SessionTemplate::make("  Interview \n", source);
    EXPECT_EQ(t.name, "Interview");
    EXPECT_EQ(t.project.title, "Interview");
    EXPECT_TRUE(t.project.assets.empty());
    EXPECT_TRUE(t.project.chapters.empty());
    EXPECT_TRUE(t.project.masterAutomation.empty());
    // Asserted rather than expected, because the loop below indexes both track lists with the same
    // number.
    ASSERT_EQ(t.project.tracks.size(), source.tracks.size());
    for (std::size_t i = 0; i < source.tracks.size(); ++i) {
        const Track& kept = t.project.tracks[i];
        // Template tracks keep the ids of the source session, so edit groups and camera links that
        // name a track by id still match.
        EXPECT_EQ(kept.id, source.tracks[i].id);
        EXPECT_EQ(kept.route, source.tracks[i].route);
        EXPECT_EQ(kept.pan, source.tracks[i].pan);
        EXPECT_TRUE(kept.clips.empty());
        EXPECT_TRUE(kept.gainAutomation.empty());
        EXPECT_FALSE(kept.armed);
    }
    EXPECT_EQ(t.project.subgroups, source.subgroups);
    EXPECT_NO_THROW(t.validate());

    // The limit is inclusive: 200 bytes pass and 201 do not. Blanks are trimmed before the check,
    // so a name of spaces and a newline counts as empty.
    EXPECT_NO_THROW(SessionTemplate::make(std::string(200, 'a'), source));
    for (const std::string& bad : {std::string("   \n"), std::string(""), std::string(201, 'a')})
        EXPECT_EQ(messageOf([&] { SessionTemplate::make(bad, source); }), "Gültigen Vorlagennamen eingeben.");
    // The limit counts bytes, not characters: 101 characters would fit, but at two UTF-8 bytes
    // each they make 202 and are refused.
    std::string umlauts;
    for (int i = 0; i < 101; ++i)
        umlauts += "ä"; // 202 bytes, 101 characters
    EXPECT_EQ(messageOf([&] { SessionTemplate::make(umlauts, source); }), "Gültigen Vorlagennamen eingeben.");
}

TEST(SessionTemplate, ValidateRefusesMaterialAndBadNames) {
    auto t = SessionTemplate::make("Vorlage", Session::podcast());
    const std::string message = "Eine Sessionvorlage darf keine Aufnahmemedien enthalten.";
    // The variants are copies of the one valid template, so each refusal has a single cause.
    auto withAsset = t;
    withAsset.project.assets.push_back(assetOf(1));
    EXPECT_EQ(messageOf([&] { withAsset.validate(); }), message);
    auto withClip = t;
    withClip.project.insert(assetOf(1), 0, std::nullopt);
    // The inserted clip stays behind without its asset, so the assets check alone would not catch
    // this session.
    withClip.project.assets.clear();
    EXPECT_NE(messageOf([&] { withClip.validate(); }), ""); // the session's own check comes first
    auto unnamed = t;
    // In validate() an empty name gives the same text as recorded material, not the name message
    // that make() uses.
    unnamed.name = "";
    EXPECT_EQ(messageOf([&] { unnamed.validate(); }), message);
    auto blanks = t;
    // Trimming is the job of make(); validate() accepts a stored name with leading blanks as it
    // stands.
    blanks.name = "  Vorlage";
    EXPECT_NO_THROW(blanks.validate());
}

TEST(SessionTemplate, FileRoundTrip) {
    TestSupport::TempFolder folder("edit-templates");
    auto t = SessionTemplate::make("Interview", recorded());
    const std::string path = folder / "Interview.json";
    TestSupport::writeFile(path, t.encoded());
    auto back = SessionTemplate::decode(TestSupport::readFile(path));
    EXPECT_EQ(back, t);
    EXPECT_NO_THROW(back.validate());

    auto document = Base::JSON::parse(t.encoded());
    std::vector<std::string> keys;
    // The callback captures nothing, so the list to fill is passed through the untyped context
    // pointer and cast back inside.
    Base::JSON::forEachMember(
        document.root(),
        [](void* context, const std::string& key, const Base::JSON::Value&) {
            static_cast<std::vector<std::string>*>(context)->push_back(key);
        },
        &keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "project"}));

    // First the project is absent, then the id is no UUID. Only some exception is required here,
    // not a certain type or text.
    EXPECT_THROW(SessionTemplate::decode("{\"id\":\"" + t.id.text() + "\",\"name\":\"x\"}"), std::exception);
    EXPECT_THROW(SessionTemplate::decode("{\"id\":\"nein\",\"name\":\"x\",\"project\":{}}"), std::exception);
}

TEST(SessionTemplate, QuickStarts) {
    // Two calls are compared further down: names repeat, but template and track ids must be new,
    // so that templates from separate calls are not mistaken for one another.
    const auto first = SessionTemplate::quickStarts();
    const auto second = SessionTemplate::quickStarts();
    ASSERT_EQ(first.size(), 4u);
    struct Expected {
        std::string name;
        std::vector<std::string> tracks;
        bool video;
        VideoCanvasFormat canvas;
    };
    const Expected expected[] = {
        {"Audio · Interview",
         {"Host", "Gast 1", "Intro / Outro", "Musik"},
         false,
         VideoCanvasFormat::landscape},
        {"Video · Host / Gast / Totale",
         {"Host", "Gast 1", "Intro / Outro", "Musik"},
         true,
         VideoCanvasFormat::landscape},
        {"Video · Vier Personen",
         {"Host", "Gast 1", "Gast 2", "Gast 3", "Intro / Outro", "Musik"},
         true,
         VideoCanvasFormat::landscape},
        {"Reel · 9:16", {"Host", "Gast 1"}, true, VideoCanvasFormat::vertical},
    };
    const Session podcast = Session::podcast();
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& t = first[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(t.name, expected[i].name);
        EXPECT_EQ(t.project.title, expected[i].name);
        EXPECT_EQ(trackNames(t.project), expected[i].tracks);
        EXPECT_EQ(t.project.video.enabled, expected[i].video);
        EXPECT_EQ(t.project.video.canvasFormat, expected[i].canvas);
        EXPECT_EQ(t.project.video.frameRate, VideoFrameRate::fps25);
        EXPECT_EQ(t.project.video.resolution, VideoResolution::fullHD);
        // The lock has three states. Audio templates leave it unset, which is not the same as
        // false.
        EXPECT_EQ(t.project.video.frameRateLocked,
                  expected[i].video ? std::optional<bool>(true) : std::nullopt);
        EXPECT_EQ(t.project.audioConfiguration, SessionAudioConfiguration{});
        EXPECT_EQ(t.project.subgroups, podcast.subgroups);
        EXPECT_EQ(t.project.video.tracks, VideoTimeline{}.tracks);
        EXPECT_NO_THROW(t.validate());
        EXPECT_EQ(second[i].name, t.name);
        EXPECT_NE(second[i].id, t.id);
        EXPECT_NE(second[i].project.tracks[0].id, t.project.tracks[0].id);
    }
}

TEST(NewSession, DefaultsAndTrackCounts) {
    SessionCreationSettings settings;
    Session s = settings.makeSession();
    EXPECT_EQ(s.title, "Neue Session");
    EXPECT_EQ(trackNames(s), (std::vector<std::string>{"Host", "Gast 1", "Intro / Outro", "Musik"}));
    EXPECT_EQ(s.audioConfiguration, SessionAudioConfiguration{});
    EXPECT_FALSE(s.video.enabled);
    EXPECT_EQ(s.video.frameRateLocked, std::nullopt);

    // Mono tracks come first, then stereo. Beyond the four named speakers, a mono track is called
    // after its position, so the fifth becomes "Mikrofon 5".
    settings.monoTracks = 6;
    settings.stereoTracks = 3;
    EXPECT_EQ(trackNames(settings.makeSession()),
              (std::vector<std::string>{"Host", "Gast 1", "Gast 2", "Gast 3", "Mikrofon 5", "Mikrofon 6",
                                        "Intro / Outro", "Musik", "Einspieler"}));
    // Eight mono and four stereo are the largest counts allowed, twelve tracks in all; zero of
    // both is valid too and gives a session without tracks.
    settings.monoTracks = 8;
    settings.stereoTracks = 4;
    EXPECT_EQ(settings.makeSession().tracks.size(), 12u);
    settings.monoTracks = 0;
    settings.stereoTracks = 0;
    EXPECT_TRUE(settings.makeSession().tracks.empty());
}

TEST(NewSession, RefusesNamesAndCountsWithoutChangingSettings) {
    const std::string message = "Gültigen Sessionnamen und bis zu acht Mono-/vier Stereospuren wählen.";
    // A name refused for one character names it.
    auto slashHint = [](const std::string& name) -> std::string {
        // The tab and newline case gets no hint, since only a NUL byte is looked for here and that
        // name is refused as blank.
        if (name.find('/') != std::string::npos)
            return " „/“ ist in einem Sessionnamen nicht erlaubt.";
        if (name.find(':') != std::string::npos)
            return " „:“ ist in einem Sessionnamen nicht erlaubt.";
        if (name.find('\0') != std::string::npos)
            return " Steuerzeichen sind in einem Sessionnamen nicht erlaubt.";
        return "";
    };
    struct Case {
        std::string name;
        std::int64_t mono, stereo;
        bool ok;
    };
    // The NUL case passes its length, as the string would otherwise end after "a". Single and
    // double dots are refused, while three dots are an ordinary name.
    const Case cases[] = {
        {".", 2, 2, false},
        {"..", 2, 2, false},
        {" \t\n", 2, 2, false},
        {"a/b", 2, 2, false},
        {"a:b", 2, 2, false},
        {std::string("a\0b", 3), 2, 2, false},
        {"/\xCC\x81x", 2, 2, false}, // a slash with a combining mark is still a slash
        {std::string(201, 'n'), 2, 2, false},
        {std::string(200, 'n'), 2, 2, true},
        {"...", 2, 2, true},
        {"Folge", 9, 2, false},
        {"Folge", 2, 5, false},
        {"Folge", -1, 2, false},
        {"Folge", 2, -1, false},
    };
    for (const auto& c : cases) {
        SessionCreationSettings settings;
        settings.name = c.name;
        settings.monoTracks = c.mono;
        settings.stereoTracks = c.stereo;
        // Compared after both outcomes: neither a refusal nor a successful call may alter the
        // settings.
        const auto before = settings;
        if (c.ok)
            EXPECT_NO_THROW(settings.makeSession()) << c.name;
        else
            EXPECT_EQ(messageOf([&] { settings.makeSession(); }), message + slashHint(c.name)) << c.name;
        EXPECT_EQ(settings, before);
    }
    SessionCreationSettings spaced;
    spaced.name = "  Folge 1 ";
    EXPECT_EQ(spaced.makeSession().title, "Folge 1");

    SessionCreationSettings badAudio;
    badAudio.audio.sampleRate = 12345;
    EXPECT_EQ(messageOf([&] { badAudio.makeSession(); }), "Ungültiges Session-Audioformat oder I/O-Preset.");
    auto withMedia = SessionTemplate::make("T", Session::podcast());
    // The asset is added after make(), which would have stripped it, so makeSession has to check
    // the template itself.
    withMedia.project.assets.push_back(assetOf(1));
    EXPECT_EQ(messageOf([&] { SessionCreationSettings{}.makeSession(withMedia); }),
              "Eine Sessionvorlage darf keine Aufnahmemedien enthalten.");
}

TEST(NewSession, FromTemplateKeepsLinkedTracksGroupsAndFollowSettings) {
    Session base = Session::podcast();
    // A camera sound track: kept among the linked tracks after the stereo tracks.
    Track detached = Track::make(Base::UUID::random(), "Kamera-Ton", 0, 2, 0, 0, 0, false, false, false, 0);
    // The video track id marks this track as linked. It counts towards neither the mono nor the
    // stereo number, so 2 + 2 gives five tracks below.
    detached.videoTrackID = 1;
    base.tracks.push_back(detached);
    const auto host = base.tracks[0].id, guest1 = base.tracks[1].id, guest2 = base.tracks[2].id;
    base.editGroups.push_back(EditGroup{Base::UUID::random(), "Dropped", {host, guest2}, {}, true, false});
    base.editGroups.push_back(EditGroup{Base::UUID::random(), "Kept", {guest1}, {1}, false, false});
    SpeakerFollowSettings follow;
    // Two mono tracks leave out guest2, so its link has no track in the new session. The whole
    // follow setting is then expected to be gone, not cut down to the host's link.
    follow.links = {SpeakerCameraLink{host, 1}, SpeakerCameraLink{guest2, 2}};
    base.speakerFollow = follow;
    auto t = SessionTemplate::make("Mit Video", base);

    SessionCreationSettings settings; // 2 mono, 2 stereo
    Session s = settings.makeSession(t);
    EXPECT_EQ(trackNames(s),
              (std::vector<std::string>{"Host", "Gast 1", "Intro / Outro", "Musik", "Kamera-Ton"}));
    EXPECT_EQ(s.tracks[0].id, host);
    // "Dropped" keeps only the host, too few members; "Kept" keeps its audio and video track.
    ASSERT_EQ(s.editGroups.size(), 1u);
    EXPECT_EQ(s.editGroups[0].name, "Kept");
    EXPECT_FALSE(s.speakerFollow);
}

TEST(NewSession, ApplyFillsTheChoicesFromATemplate) {
    Session base = Session::podcast();
    // Takes three mono tracks, skips the fourth track and adds the one at index 4, "Intro /
    // Outro", as the only stereo track. The counts 3 and 1 expected below come from this choice.
    std::vector<Track> tracks(base.tracks.begin(), base.tracks.begin() + 3);
    tracks.push_back(base.tracks[4]);
    Track camera = Track::make(Base::UUID::random(), "Kamera", 0, 2, 0, 0, 0, false, false, false, 0);
    camera.videoTrackID = 1;
    tracks.push_back(camera);
    base.tracks = tracks;
    base.video.enabled = true;
    base.video.canvasFormat = VideoCanvasFormat::square;
    base.video.frameRate = VideoFrameRate::fps30;
    auto t = SessionTemplate::make("Drei", base);
    SessionCreationSettings settings;
    // Set before apply() to show that taking over a template's choices leaves a name already typed
    // in alone.
    settings.name = "Meine Folge";
    settings.apply(t);
    EXPECT_EQ(settings.monoTracks, 3);
    EXPECT_EQ(settings.stereoTracks, 1);
    EXPECT_TRUE(settings.video);
    EXPECT_EQ(settings.canvasFormat, VideoCanvasFormat::square);
    EXPECT_EQ(settings.frameRate, VideoFrameRate::fps30);
    EXPECT_EQ(settings.audio, SessionAudioConfiguration{});
    EXPECT_EQ(settings.name, "Meine Folge");
    // Applying first matters: makeSession takes the track counts from the settings, now 3 and 1,
    // and the linked camera track follows as the fifth.
    Session s = settings.makeSession(t);
    EXPECT_EQ(trackNames(s),
              (std::vector<std::string>{"Host", "Gast 1", "Gast 2", "Intro / Outro", "Kamera"}));
    EXPECT_EQ(s.video.canvasFormat, VideoCanvasFormat::square);
}
