// Hardware outputs and device values on the real store with fake device lists: the playback device's
// channels and names, the pairs and the menu's items, the command with its undo step and messages, and
// the input picker's choices.

#include "KorvelPodcast/Store/InputMonitoringCommands.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Timeline/TrackHardwareOutputMenu.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"
#include "Support/FixedUUID.hpp"

#include <QAction>
#include <QMenu>

using namespace AppTest;
using KorvelPodcast::AudioDevice;
using KorvelPodcast::HardwareOutputItem;
using KorvelPodcast::StudioStore;
using KorvelPodcast::TrackHardwareOutputMenu;
using KorvelPodcast::TrackInputChoice;
using PodcastCore::Session;
using PodcastCore::Track;

namespace {

// One device per output count, ids = the count; names with blanks around, none for channel 2.
class FakeDevices final : public KorvelPodcast::AudioDeviceList {
  public:
    // Filled by the tests, and readable by the store through the shared pointer even after the
    // store has been made.
    std::vector<AudioDevice> list;
    std::uint32_t defaultOut = 0;
    std::uint32_t defaultIn = 0;
    std::vector<AudioDevice> all() const override { return list; }
    std::uint32_t defaultInput() const override { return defaultIn; }
    std::uint32_t defaultOutput() const override { return defaultOut; }
    // The device id doubles as the number of names. Device 4 yields "  Kanal 1 ", an empty name, "
    // Kanal 3 " and "  Kanal 4 ", which exercises both the trimming and the handling of a nameless
    // channel.
    std::vector<std::string> outputChannelNames(std::uint32_t device) const override {
        std::vector<std::string> names;
        for (std::uint32_t c = 1; c <= device; ++c)
            names.push_back(c == 2 ? "" : "  Kanal " + std::to_string(c) + " ");
        return names;
    }
};

// The input is zero-based: input 0 is the one the picker labels "1".
Track track(std::uint8_t n, std::int64_t channels, std::int64_t input) {
    return Track::make(TestSupport::fixedID(n, 0x72), "Spur " + std::to_string(n), 0, channels, 0, 0, 0,
                       false, false, false, input);
}

class HardwareOutputs : public StoreTest {
  protected:
    // Shared with the store's environment and kept here as well, so that a test can change the
    // defaults later and have them read again by refreshDevices().
    std::shared_ptr<FakeDevices> fake = std::make_shared<FakeDevices>();
    StudioStore& open(std::vector<AudioDevice> list, std::vector<Track> tracks) {
        // The list is filled before the store is made, so the devices are there from the store's
        // first query on.
        fake->list = std::move(list);
        auto env = environment();
        env.devices = fake;
        StudioStore& s = makeStore(env);
        Session session = Session::podcast();
        session.tracks = std::move(tracks);
        s.setSession(std::move(session));
        return s;
    }
    // Refers into the store's current session. Fetch it again after an edit instead of keeping the
    // reference, since the edit may replace what it points to.
    const Track& at(std::size_t index) { return store->session().tracks[index]; }
    std::vector<std::string> titles(const std::vector<HardwareOutputItem>& items) {
        std::vector<std::string> result;
        for (const auto& item : items)
            result.push_back((item.checked ? "✓ " : "") + item.title);
        return result;
    }
};

} // namespace

// Walks devices at the edges of the pair rule: too few outputs, an odd output left over, and more
// outputs than can be offered.
TEST_F(HardwareOutputs, DevicesOf2To66OutputsOfferTheirPairsAndNames) {
    struct Case {
        std::int64_t outputs;
        // A pair is stored as the zero-based index of its first channel, so 2 means outputs 3–4.
        // Outputs 1–2 are never listed here, as a track's hardware pair comes on top of the
        // master.
        std::vector<std::int64_t> pairs;
        std::size_t names;
    };
    // Yields 2, 4, … 62, that is 31 pairs, the last being outputs 63–64. The device with 66
    // outputs gets no pair for 65–66, and its names stop at 64 too.
    std::vector<std::int64_t> up62;
    for (std::int64_t p = 2; p <= 62; p += 2)
        up62.push_back(p);
    // With 3 or 5 outputs the last channel has no partner and forms no pair. Two outputs give no
    // pair and also no names, although the fake would deliver two.
    const std::vector<Case> cases = {{2, {}, 0}, {3, {}, 3}, {4, {2}, 4}, {5, {2}, 5}, {66, up62, 64}};
    for (const Case& c : cases) {
        std::vector<AudioDevice> list;
        // Each store sees all five devices; because ids equal output counts, choosing id c.outputs
        // selects the device of this case.
        for (const Case& d : cases)
            list.push_back({static_cast<std::uint32_t>(d.outputs), "Gerät", 2, d.outputs});
        StudioStore& s = open(list, {track(1, 1, 0)});
        s.audioDevices().setOutputDevice(static_cast<std::uint32_t>(c.outputs));
        EXPECT_EQ(s.playbackOutputChannels(), c.outputs);
        const auto pairs = PodcastCore::TrackOutputs::pairs(s.playbackOutputChannels());
        EXPECT_EQ(pairs, c.pairs) << c.outputs;
        // Must stop the test on a mismatch, because the next lines index into the names.
        ASSERT_EQ(s.audioDevices().outputChannelNames().size(), c.names) << c.outputs;
        if (c.names > 0) {
            EXPECT_EQ(s.audioDevices().outputChannelNames()[0], "Kanal 1"); // trimmed
            // The nameless channel keeps an empty entry, so index and channel still match:
            // names[2] belongs to output 3.
            EXPECT_EQ(s.audioDevices().outputChannelNames()[1], "");
        }
        // The track stores no pair, so the menu's visibility depends on the device's pairs alone.
        EXPECT_EQ(TrackHardwareOutputMenu::shown(at(0), pairs), !c.pairs.empty()) << c.outputs;
        if (c.outputs == 4) {
            const auto& names = s.audioDevices().outputChannelNames();
            EXPECT_EQ(titles(KorvelPodcast::hardwareOutputItems(at(0), pairs, names)),
                      (std::vector<std::string>{"✓ Kein Hardware-Ausgang",
                                                "Zusätzlich zum Master, nach Fader und Pan",
                                                "Ausgang 3–4 · Kanal 3 / Kanal 4"}));
        }
        if (c.outputs == 66) {
            const auto& names = s.audioDevices().outputChannelNames();
            EXPECT_EQ(KorvelPodcast::hardwareOutputItems(at(0), pairs, names).back().title,
                      "Ausgang 63–64 · Kanal 63 / Kanal 64");
        }
    }
}

TEST_F(HardwareOutputs, AStoredPairTheDeviceLacksIsShownCheckedAsMissing) {
    Track stored = track(1, 1, 0);
    // Index 4 means outputs 5–6, which a device with two outputs lacks.
    stored.hardwareOutput = 4;
    Track odd = track(2, 1, 0);
    odd.hardwareOutput = 3; // from a damaged file
    StudioStore& s = open({{2, "Stereo", 2, 2}}, {stored, odd});
    s.audioDevices().setOutputDevice(2);
    const auto pairs = PodcastCore::TrackOutputs::pairs(s.playbackOutputChannels());
    // The device offers no pairs at all here; the stored one alone keeps the menu visible, so the
    // user can still remove it.
    EXPECT_TRUE(TrackHardwareOutputMenu::shown(at(0), pairs));
    EXPECT_EQ(titles(KorvelPodcast::hardwareOutputItems(at(0), pairs, s.audioDevices().outputChannelNames())),
              (std::vector<std::string>{"Kein Hardware-Ausgang", "Zusätzlich zum Master, nach Fader und Pan",
                                        "✓ Ausgang 5–6 (fehlt am Interface)"}));
    // The odd index 3 is labelled by the same arithmetic, 3 + 1 and 3 + 2, giving 4–5.
    EXPECT_EQ(KorvelPodcast::hardwareOutputItems(at(1), pairs, {}).back().title,
              "Ausgang 4–5 (fehlt am Interface)");
    EXPECT_EQ(KorvelPodcast::hardwareOutputToolTip(at(0), {}), "Hardware-Ausgang 5–6 zusätzlich zum Master");
    EXPECT_EQ(KorvelPodcast::hardwareOutputToolTip(track(3, 1, 0), {}),
              "Hardware-Ausgang zusätzlich zum Master, z. B. für einen Kopfhörermix");

    // The menu widget: the missing pair is a disabled label, the rest are buttons.
    TrackHardwareOutputMenu menu(s, at(0), pairs, s.audioDevices().outputChannelNames());
    const auto actions = menu.menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_TRUE(actions[2]->isChecked());
    EXPECT_EQ(menu.accessibleName(), "Hardware-Ausgang");
}

TEST_F(HardwareOutputs, ChoosingAPairIsOneUndoStepWithItsMessage) {
    StudioStore& s = open({{4, "Interface", 2, 4}}, {track(1, 1, 0)});
    s.audioDevices().setOutputDevice(4);
    TrackHardwareOutputMenu menu(s, at(0),
                                 PodcastCore::TrackOutputs::pairs(s.playbackOutputChannels()),
                                 s.audioDevices().outputChannelNames());
    // As the header does: new contents after every session change, here from inside the trigger.
    QObject::connect(&s, &StudioStore::sessionChanged, &menu, [&] {
        // Runs while the triggered action is still being handled, so the menu has to survive
        // having its contents replaced from inside its own signal.
        menu.setContents(at(0), PodcastCore::TrackOutputs::pairs(s.playbackOutputChannels()),
                         s.audioDevices().outputChannelNames());
    });
    const auto actions = menu.menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    ASSERT_EQ(actions[2]->text(), "Ausgang 3–4 · Kanal 3 / Kanal 4");
    actions[2]->trigger();
    // The actions are asked for again rather than taken from the list above, since setContents has
    // run in the meantime.
    ASSERT_EQ(menu.menu()->actions().size(), 3);
    EXPECT_TRUE(menu.menu()->actions()[2]->isChecked());
    EXPECT_FALSE(menu.menu()->actions()[0]->isChecked());
    EXPECT_EQ(menu.toolTip(), "Hardware-Ausgang 3–4 · Kanal 3 / Kanal 4 zusätzlich zum Master");
    EXPECT_EQ(at(0).hardwareOutput, std::optional<std::int64_t>(2));
    // An absolute count: setting the session in open() leaves no undo step, so the choice is the
    // first one.
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
    EXPECT_EQ(studioStatus(s).status(), "„Spur 1“ zusätzlich auf Ausgang 3–4 · Kanal 3 / Kanal 4.");
    s.undo();
    EXPECT_FALSE(at(0).hardwareOutput);
    s.redo();
    EXPECT_EQ(at(0).hardwareOutput, std::optional<std::int64_t>(2));

    // The same pair again, invalid pairs and an unknown track: nothing, no message.
    studioStatus(s).setStatus("—");
    const auto undo = undoCounts(s).undoCount();
    // 2 is already stored, 3 is odd, 0 would be outputs 1–2, and 64 lies beyond the last pair, 62.
    for (std::optional<std::int64_t> bad : {std::optional<std::int64_t>(2), std::optional<std::int64_t>(3),
                                            std::optional<std::int64_t>(0), std::optional<std::int64_t>(64)})
        setTrackHardwareOutput(s, at(0).id, bad);
    setTrackHardwareOutput(s, TestSupport::fixedID(9, 0x72), std::nullopt);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    EXPECT_EQ(studioStatus(s).status(), "—");

    // While playback runs without hardware outputs the pair applies from the next start.
    clock.advance(2);
    s.setIsPlaying(true);
    // 62 is accepted although the device has just 4 outputs: the command checks the index, not the
    // device. Outputs 63 and 64 have no names here, so the message shows the bare numbers.
    setTrackHardwareOutput(s, at(0).id, 62);
    EXPECT_EQ(studioStatus(s).status(),
              "„Spur 1“ zusätzlich auf Ausgang 63–64 · gilt ab dem nächsten Start der Wiedergabe.");
    s.setIsPlaying(false);
    clock.advance(2);
    setTrackHardwareOutput(s, at(0).id, std::nullopt);
    EXPECT_EQ(studioStatus(s).status(), "„Spur 1“ ohne Hardware-Ausgang.");
    // Setting 62 and removing it, with the clock moved on in between, count as two steps.
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 2);

    // Refused while recording: unchanged, the status line left alone.
    s.setIsRecording(true);
    setTrackHardwareOutput(s, at(0).id, 2);
    EXPECT_FALSE(at(0).hardwareOutput);
    EXPECT_EQ(studioStatus(s).status(), "„Spur 1“ ohne Hardware-Ausgang.");
    s.setIsRecording(false);
}

TEST_F(HardwareOutputs, DeviceBadValuesAndTheInputPickersChoices) {
    StudioStore& s = open({{1, "Ohne Eingang", 0, 2}, {2, "Kaputt", -3, 2}, {3, "Zwei", 2, 2}}, {});
    // Pairs of device id and expected channels. Zero inputs, a negative count and the unknown id 9
    // all come out as 1, so the input count never drops below one here.
    for (auto [device, inputs] : {std::pair{1u, 1}, {2u, 1}, {3u, 2}, {9u, 1}}) {
        s.audioDevices().setInputDevice(device);
        EXPECT_EQ(s.inputDeviceChannels(), inputs) << device;
    }
    // The default output missing from the list counts two channels and no names.
    fake->defaultOut = 77;
    s.refreshDevices();
    EXPECT_EQ(s.playbackOutputDevice(), 77u);
    EXPECT_EQ(s.playbackOutputChannels(), 2);
    // The fake would return 77 names for this id, so the empty result comes from the device
    // missing in the list.
    EXPECT_TRUE(s.audioDevices().outputChannelNames().empty());

    struct Case {
        std::int64_t channels;
        std::int64_t current;
        std::vector<TrackInputChoice> choices;
    };
    // Two input channels are available throughout. A mono track gets one entry per channel, a
    // stereo track one per adjacent pair. A current value outside these is added in numeric order
    // and labelled by the same plus-one rule: 5 becomes "6", stereo 1 becomes "2–3", and −1
    // becomes "0" and stands first.
    const std::vector<Case> cases = {
        {1, 0, {{0, "1"}, {1, "2"}}},
        {2, 0, {{0, "1–2"}}},
        {1, 5, {{0, "1"}, {1, "2"}, {5, "6"}}},
        {2, 1, {{0, "1–2"}, {1, "2–3"}}},
        {1, -1, {{-1, "0"}, {0, "1"}, {1, "2"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KorvelPodcast::trackInputChoices(track(1, c.channels, c.current), 2), c.choices)
            << c.channels << " " << c.current;
}
