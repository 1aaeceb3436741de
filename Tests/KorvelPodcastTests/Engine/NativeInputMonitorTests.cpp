/*
 * Checks input monitoring from pushed device inputs to the played stereo frame, using a null audio
 * device that is pumped by hand. A monitor is built from tracks, an optional session for the
 * levels, and a device it takes over. Samples go in through its C handle and come out in the
 * device's recording. The tests cover gain and routing, updates while running, which tracks can be
 * monitored, the German creation errors, and a refused buffer layout.
 */
#include "KorvelPodcast/Engine/NativeInputMonitor.hpp"

#include "Platform/Audio/NullAudioDevice.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace KorvelPodcast;
using namespace Platform::Audio;
using PodcastCore::Session;
using PodcastCore::Track;

namespace {

// The id comes from `n`, so tracks with different numbers stay distinct. `input` is the zero-based
// first device input, and a stereo track also takes the one after it. Route 0 is no subgroup.
Track track(int n, std::int64_t channels, std::int64_t input, double volumeDB, double pan,
            std::int64_t route = 0) {
    Track result = Track::make(TestSupport::fixedID(n), "Spur", 0, channels, route, volumeDB, pan, false,
                               false, true, input);
    // On by default here, because a track without it gets no sound through the monitor. Tests that
    // need it off clear it themselves.
    result.inputMonitoring = true;
    return result;
}

// Keeps a plain pointer to the device beside its owner. Tests move `owned` into the monitor and go
// on driving the device through `device`, which is valid only while that monitor lives.
struct Rig {
    NullAudioDevice* device = nullptr;
    std::unique_ptr<NullAudioDevice> owned;

    Rig(double rate = 48'000) {
        owned = std::make_unique<NullAudioDevice>(NullDeviceSettings{rate, 2, 0, 64, false});
        owned->reserveRecording(64);
        device = owned.get();
    }
};

// Pushes one frame of the given device inputs and returns the played stereo frame.
std::pair<float, float> play(NativeInputMonitor& monitor, NullAudioDevice& device,
                             std::vector<float> inputs) {
    // The push takes one pointer per input channel. Here each points at a single float in
    // `inputs`, which has to stay in place until the push returns.
    std::vector<const float*> pointers;
    for (const float& value : inputs)
        pointers.push_back(&value);
    ZBInputMonitorPush(monitor.handle(), pointers.data(), static_cast<std::uint32_t>(pointers.size()), 1);
    // Space for one frame is reserved before each pump, and the result is then read at frame 0 of
    // both channels.
    device.reserveRecording(1);
    device.pump(1);
    return {device.recordedOutput()[0][0], device.recordedOutput()[1][0]};
}

} // namespace

TEST(NativeInputMonitor, RoutesCarryMasterTrackAndSubgroupLevels) {
    Session session;
    session.masterDB = -6;
    session.subgroups[0].volumeDB = 6; // subgroup id 1
    // Track 1 is mono on input 0 and goes through subgroup 1. Track 2 is stereo on inputs 1 and 2
    // and skips the subgroups, so the +6 dB must not reach it.
    session.tracks = {track(1, 1, 0, 0, 0, 1), track(2, 2, 1, -6, 0.5)};
    Rig rig;
    NativeInputMonitor monitor(session.tracks.items(), &session, 3, 48'000, 0, true, std::move(rig.owned));
    EXPECT_TRUE(rig.device->isRunning());
    // Only input 0 carries signal, so the result is track 1 alone: 0 dB in total, times cos 45° =
    // 0.7071 on each side.
    const auto [left, right] = play(monitor, *rig.device, {1, 0, 0});
    EXPECT_NEAR(left, 0.70710677f, 1e-4); // -6 + 0 + 6 dB, centred mono
    EXPECT_NEAR(right, 0.70710677f, 1e-4);
    const auto [stereoLeft, stereoRight] = play(monitor, *rig.device, {0, 1, 1});
    // Master -6 dB and track -6 dB give 10^(-12/20) = 0.25119. Balance 0.5 to the right halves the
    // left side and leaves the right one as it is.
    EXPECT_NEAR(stereoLeft, 0.5f * 0.25119f, 1e-4); // -12 dB, balance 0.5
    EXPECT_NEAR(stereoRight, 0.25119f, 1e-4);

    // Muting the master silences every route; switching monitoring off silences one.
    session.masterMuted = true;
    monitor.update(session.tracks.items(), &session);
    EXPECT_EQ(play(monitor, *rig.device, {1, 1, 1}), (std::pair{0.0f, 0.0f}));
    session.masterMuted = false;
    // This is a copy, so the session's own track keeps its monitoring on. The list handed to
    // `update` is what decides.
    auto tracks = session.tracks.items();
    tracks[0].inputMonitoring = false;
    monitor.update(tracks, &session);
    EXPECT_EQ(play(monitor, *rig.device, {1, 0, 0}).first, 0.0f);
    EXPECT_GT(play(monitor, *rig.device, {0, 1, 1}).second, 0.2f);
}

TEST(NativeInputMonitor, CanMonitorOnlyTracksWithARoute) {
    Rig rig;
    const std::vector<Track> tracks = {track(1, 1, 0, 0, 0)};
    NativeInputMonitor monitor(tracks, nullptr, 2, 48'000, 0, false, std::move(rig.owned));
    Track other = track(2, 1, 1, 0, 0);
    EXPECT_TRUE(monitor.canMonitor({tracks[0]}));
    // One monitored track without a route is enough to refuse the whole list. With its monitoring
    // off, the same track needs no route and no longer counts against it.
    EXPECT_FALSE(monitor.canMonitor({tracks[0], other}));
    other.inputMonitoring = false;
    EXPECT_TRUE(monitor.canMonitor({other}));
}

TEST(NativeInputMonitor, CreationFailures) {
    struct Case {
        const char* name;
        std::vector<Track> tracks;
        double rate;
        std::string message;
    };
    // Each monitor has 2 inputs, numbered 0 and 1. Stereo from input 1 would also need input 2, so
    // that case fails. The device runs at 48 kHz, so 44.1 kHz gets past the monitor's own rate
    // check and is refused by the device.
    const std::vector<Case> cases = {
        {"stereo on the last input",
         {track(1, 2, 1, 0, 0)},
         48'000,
         "Mithörpuffer konnte nicht angelegt werden."},
        {"negative input", {track(1, 1, -1, 0, 0)}, 48'000, "Mithörpuffer konnte nicht angelegt werden."},
        {"no tracks", {}, 48'000, "Mithörpuffer konnte nicht angelegt werden."},
        {"rate 0", {track(1, 1, 0, 0, 0)}, 0, "Mithörformat nicht verfügbar."},
        {"rate the device refuses",
         {track(1, 1, 0, 0, 0)},
         44'100,
         "Das Audiogerät unterstützt das Format nicht."},
    };
    for (const Case& c : cases) {
        // Every case needs a new device, because the previous one was moved into the constructor
        // call.
        Rig rig;
        try {
            NativeInputMonitor monitor(c.tracks, nullptr, 2, c.rate, 0, true, std::move(rig.owned));
            ADD_FAILURE() << c.name;
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), c.message) << c.name;
        }
    }
}

TEST(NativeInputMonitor, RenderBlockRefusesOtherBufferLayouts) {
    Rig rig;
    rig.device->setBufferCountOverride(1);
    // Panned hard left, so a frame that did get played would show up in channel 0, the one checked
    // below.
    NativeInputMonitor monitor({track(1, 1, 0, 0, -1)}, nullptr, 1, 48'000, 0, true, std::move(rig.owned));
    const float one = 1;
    const float* input = &one;
    ZBInputMonitorPush(monitor.handle(), &input, 1, 1);
    rig.device->reserveRecording(1);
    rig.device->pump(1);
    // Refused with -50; the engine zeroes the buffer rather than playing what was in it.
    EXPECT_EQ(rig.device->recordedOutput()[0][0], 0.0f);
    float left = 0;
    float right = 0;
    // The refusal came before anything was taken from the queue, so the pushed frame can still be
    // read.
    EXPECT_EQ(ZBInputMonitorRead(monitor.handle(), &left, &right, 1), 1u) << "the frame was not consumed";
}
