/*
 * Checks the bank that keeps one running instance per active insert of a session, keyed by the
 * insert's id. `preload` creates Audio Units and has to come before `prepare`, which creates VST3
 * effects itself and drops instances no longer needed. After that the bank can install the effects
 * in a renderer, list them for the live graph, add up their tails and report errors. `capture`
 * goes the other way and writes the running states into a copy of the session. Bypassed inserts
 * are left out of creation, tails, the graph and error reports.
 */
#include "KorvelPodcast/Engine/PluginBank.hpp"

#include "AUHost/AUHost.h"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcastTests/Engine/PluginFixtures.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "Support/TempFolder.hpp"
#include "VSTHost/VSTHost.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace KorvelPodcast;
using namespace PluginTest;
using PodcastCore::InsertChannel;
using PodcastCore::PluginInsert;
using PodcastCore::Session;

namespace {

// Takes any standard exception, since both bank errors and errors from below are compared by text.
// The fixed answer for no failure makes a missing throw visible in the comparison.
template <class F> std::string message(F&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(kein Fehler)";
}

// The podcast layout with one mono track at the front, routed to subgroup 1.
Session oneTrack() {
    Session s = AppTest::sessionWithClips();
    s.tracks[0].route = 1;
    return s;
}

// `inserts` hands out a copy of the channel's slots, so the changed copy has to be set again to
// take effect. Whatever was in the slot is replaced, and the slot number is not checked here.
void put(Session& s, const InsertChannel& channel, std::size_t slot, PluginInsert insert) {
    auto channelSlots = s.inserts(channel);
    channelSlots[slot] = std::move(insert);
    s.setInserts(channelSlots, channel);
}

// Parameter 1 of the gain effect sets its latency in 4,096 steps: 0.25 gives 1,024 frames and
// 0.125 gives 512.
PluginInsert withLatency(PluginInsert insert, double normalised) {
    insert.parameters["1"] = normalised;
    return insert;
}

} // namespace

TEST(PluginBankHosted, PreparesInstallsAndRendersAlignedOnARealRenderer) {
    HostedPluginScope scope;
    Session s = oneTrack();
    const InsertChannel track = InsertChannel::track(s.tracks[0].id);
    put(s, track, 0, withLatency(vstInsert(TestEffects::gain, 1, "Spurverzögerung"), 0.25)); // 1,024 frames
    put(s, InsertChannel::subgroup(1), 2, withLatency(vstInsert(TestEffects::gain, 2, "Gruppe"), 0.125));
    put(s, InsertChannel::master(), 3, vstInsert(TestEffects::gain, 3, "Summe"));
    auto bypassed = vstInsert(TestEffects::gain, 4, "Aus");
    bypassed.bypassed = true;
    put(s, track, 1, bypassed);

    PluginBank bank;
    bank.prepare(s);
    EXPECT_EQ(bank.instances.size(), 3u); // the bypassed insert gets none
    EXPECT_FALSE(bank.needsPreload(s));

    // An impulse at frame 100 on the track, delayed by 1,024 + 512 frames inside the effects.
    std::vector<float> samples(48000, 0.0f);
    samples[100] = 1.0f;
    ZBClip clip{samples.data(), 48000, 1, 0, 0, 48000, 0, 0, 1.0f, 0, 0, 0};
    // One strip per session track, and the route below repeats the session's. The impulse
    // therefore passes through the track, subgroup 1 and the master, and meets all three effects.
    std::vector<ZBChannel> strips(s.tracks.size(), ZBChannel{1, 1.0f, 0.0f, 0});
    strips[0].route = 1;
    ZBRenderer* renderer =
        ZBRendererCreateWithChannels(&clip, 1, strips.data(), std::int64_t(strips.size()), 1.0f);
    ASSERT_NE(renderer, nullptr);
    // The result follows the signal: track first, then subgroup, then master.
    auto installed = bank.install(renderer, s);
    ASSERT_EQ(installed.size(), 3u);
    EXPECT_EQ(installed[0]->descriptor().name, "Spurverzögerung");
    EXPECT_EQ(installed[2]->descriptor().name, "Summe");
    // Comes after the install, because the total can only include effects the renderer already
    // knows. The master's gain has no latency set and adds nothing to the 1,536 frames.
    ASSERT_NE(ZBRendererPrepareLatency(renderer), 0);
    EXPECT_EQ(ZBRendererTotalLatency(renderer), 1024u + 512u);

    TestSupport::TempFolder folder{"bank"};
    const std::string out = folder / "mix.f32";
    ASSERT_EQ(ZBExportFloatCancellable(renderer, out.c_str(), 2, 48000, nullptr, nullptr),
              ZBRenderExportDone);
    const std::string bytes = TestSupport::readFile(out);
    std::vector<float> mix(bytes.size() / 4);
    std::memcpy(mix.data(), bytes.data(), mix.size() * 4);
    std::size_t peak = 0;
    // The samples are interleaved stereo, so steps of two look at the left channel only. `peak` is
    // a sample index, and half of it is the frame.
    for (std::size_t i = 0; i < mix.size(); i += 2)
        if (std::fabs(mix[i]) > std::fabs(mix[peak]))
            peak = i;
    EXPECT_EQ(peak / 2, 100u); // compensated: the impulse stays where the clip has it
    EXPECT_NEAR(std::fabs(mix[peak]), std::cos(M_PI / 4), 1e-4); // default gain: unity, centre pan law
    ZBRendererDestroy(renderer);

    // The live graph lists the same instances with their strips, latencies and bypass flags.
    auto graph = bank.liveInsertGraph(s);
    ASSERT_EQ(graph.inserts.size(), 3u);
    // Strip numbers in the graph: the first track is 0, subgroup 1 is 12 and the master is 16.
    EXPECT_EQ(graph.inserts[0].channel, 0u);
    EXPECT_EQ(graph.inserts[0].latency, 1024u);
    EXPECT_EQ(graph.inserts[1].channel, 12u);
    EXPECT_EQ(graph.inserts[1].slot, 2u);
    EXPECT_EQ(graph.inserts[2].channel, 16u);
    EXPECT_EQ(graph.instances[1], installed[1]);

    // A renderer without strips refuses every latency.
    ZBRenderer* plain = ZBRendererCreate(nullptr, 0, 1.0f);
    EXPECT_EQ(message([&] { bank.install(plain, s); }),
              "Spurverzögerung: Plug-in-Latenz kann nicht eingerichtet werden.");
    ZBRendererDestroy(plain);

    // Removing an insert drops its instance at the next prepare.
    auto masterSlots = s.inserts(InsertChannel::master());
    masterSlots[3].reset();
    s.setInserts(masterSlots, InsertChannel::master());
    bank.prepare(s);
    EXPECT_EQ(bank.instances.size(), 2u);
    // The stored versions have to shrink together with the instances, or entries for removed
    // inserts would stay behind.
    EXPECT_EQ(bank.versions.size(), 2u);
}

TEST(PluginBankHosted, CaptureWritesStatesBackAndAnUndoGetsANewInstance) {
    HostedPluginScope scope;
    Session original = oneTrack();
    const InsertChannel track = InsertChannel::track(original.tracks[0].id);
    put(original, track, 0, vstInsert(TestEffects::gain, 1, "Gain"));
    PluginBank bank;
    bank.prepare(original);
    auto first = bank.instances.begin()->second;
    // Creating an instance does not count as a change. After a parameter is set, the change is
    // reported once and then used up, so the second call is false again.
    EXPECT_FALSE(bank.consumeChanges());
    first->setParameter(0, 0.8);
    EXPECT_TRUE(bank.consumeChanges());
    EXPECT_FALSE(bank.consumeChanges());

    // `capture` returns a new session and leaves `original` as it was, which lets `original` serve
    // as the undo state further down.
    Session captured = bank.capture(original);
    const PluginInsert saved = *captured.inserts(track)[0];
    EXPECT_DOUBLE_EQ(saved.parameters.at("0"), 0.8);
    EXPECT_FALSE(saved.componentState.empty());
    // The instance serves the captured insert: nothing to create.
    EXPECT_FALSE(bank.needsPreload(captured));
    bank.prepare(captured);
    EXPECT_EQ(bank.instances.begin()->second, first);

    // Undo to the session before the capture: the restored insert gets its own instance, and the next
    // capture keeps the restored value instead of the old instance's 0.8.
    EXPECT_TRUE(bank.needsPreload(original));
    // The instance has the right id but now belongs to the captured insert. The graph refuses it
    // rather than play the wrong state, until `prepare` has replaced it.
    EXPECT_THROW(bank.liveInsertGraph(original), PodcastCore::PodcastError);
    bank.prepare(original);
    EXPECT_NE(bank.instances.begin()->second, first);
    Session again = bank.capture(original);
    EXPECT_DOUBLE_EQ(again.inserts(track)[0]->parameters.at("0"), 0.5);
}

TEST(PluginBankHosted, FailuresAndUnreadableStates) {
    HostedPluginScope scope(false); // the load test would refuse both effects before the bank sees them
    Session s = oneTrack();
    const InsertChannel track = InsertChannel::track(s.tracks[0].id);
    put(s, track, 0, vstInsert(TestEffects::stateFails, 1, "Stumm"));
    put(s, track, 1, vstInsert(TestEffects::nanOutput, 2, "Rauschen"));
    PluginBank bank;
    // Both effects load without trouble. One fails only when its state is read, the other only
    // once it processes audio.
    bank.prepare(s);
    // One unreadable state makes the whole capture fail, so no session with a missing state is
    // returned.
    EXPECT_EQ(message([&] { bank.capture(s); }), "Plug-in-Zustand zu groß oder nicht lesbar: Stumm");

    EXPECT_FALSE(bank.error(s));
    std::vector<float> left(256, 0.1f), right(256, 0.1f);
    // Instances are found by insert id. Building an insert with the same number gives the same id,
    // even without the name.
    auto noisy = bank.instances.at(vstInsert(TestEffects::nanOutput, 2).id);
    // Processes one block directly through the plug-in's handle, with no renderer. The invalid
    // output is noticed during this call, which is why `error` was empty before it.
    ZBVSTProcess(noisy->handle(), 0, 256, left.data(), right.data(), 1);
    EXPECT_EQ(bank.error(s),
              "Rauschen: Plug-in liefert ungültige Audiodaten. Effekt überbrücken oder neu laden.");
    auto channelSlots = s.inserts(track);
    channelSlots[1]->bypassed = true;
    s.setInserts(channelSlots, track);
    EXPECT_FALSE(bank.error(s)); // bypassed effects are never named
}

TEST(PluginBankHosted, AudioUnitsArePreloadedAndTheirTailsAddUp) {
    HostedPluginScope scope;
    Session s = oneTrack();
    s.tracks[0].route = 2;
    const InsertChannel track = InsertChannel::track(s.tracks[0].id);
    put(s, track, 0, auInsert(1, "Hall"));
    PluginBank bank;
    // `prepare` does not create Audio Units. It refuses until `preload` has made the instance.
    EXPECT_EQ(message([&] { bank.prepare(s); }), "Audio Unit muss asynchron vorbereitet werden: Hall");
    EXPECT_EQ(message([&] { bank.liveInsertGraph(s); }), "Hall: Effekt ist noch nicht vorbereitet.");

    std::vector<std::string> progress;
    auto note = [&](const std::string& t) { progress.push_back(t); };
    // A unit takes the tail length that is set when it is created. Changing it between the
    // preloads gives each effect its own.
    scope.tailSeconds = 2;
    bank.preload(s, nullptr, note);
    put(s, InsertChannel::subgroup(2), 0, auInsert(2, "Raum"));
    scope.tailSeconds = 1;
    bank.preload(s, nullptr, note);
    put(s, InsertChannel::master(), 0, auInsert(3, "Summe"));
    scope.tailSeconds = 0.5;
    bank.preload(s, nullptr, note);
    // Each name appears once although the session was preloaded three times, so a preload creates
    // only what is still missing.
    EXPECT_EQ(progress, (std::vector<std::string>{"Plug-in laden: Hall", "Plug-in laden: Raum",
                                                  "Plug-in laden: Summe"}));
    // The tails in a row add up: 2 s on the track, 1 s on subgroup 2 and 0.5 s on the master are
    // 3.5 s, or 168,000 frames at 48 kHz.
    EXPECT_EQ(bank.tailFrames(s), 168000);
    EXPECT_NO_THROW(bank.prepare(s)); // resets the units
    auto graph = bank.liveInsertGraph(s);
    ASSERT_EQ(graph.inserts.size(), 3u);
    EXPECT_EQ(graph.inserts[0].process, &ZBAUProcess);

    // Tails beyond 10 s are capped; a bypassed insert adds none.
    put(s, track, 1, auInsert(4, "Lang"));
    scope.tailSeconds = 30;
    bank.preload(s);
    // The cap applies to the sum: 33.5 s become 10 s, or 480,000 frames. Capping only the new
    // effect would have given 13.5 s.
    EXPECT_EQ(bank.tailFrames(s), 480000);
    auto channelSlots = s.inserts(track);
    channelSlots[1]->bypassed = true;
    s.setInserts(channelSlots, track);
    EXPECT_EQ(bank.tailFrames(s), 168000);
}

TEST(PluginBankHosted, CancelledPreloadKeepsWhatItMade) {
    HostedPluginScope scope;
    Session s = oneTrack();
    put(s, InsertChannel::track(s.tracks[0].id), 0, auInsert(1, "Eins"));
    put(s, InsertChannel::master(), 0, auInsert(2, "Zwei"));
    PluginBank bank;
    AutopilotCore::PipelineCancellation cancelled;
    // Cancelled before the start, so not even the first unit is made.
    cancelled.cancel();
    EXPECT_THROW(bank.preload(s, &cancelled), Base::CancellationError);
    EXPECT_TRUE(bank.instances.empty());

    AutopilotCore::PipelineCancellation later;
    // The cancel arrives with the first progress note. One unit is made and kept, the second is
    // not, so the session still needs a preload.
    EXPECT_THROW(bank.preload(s, &later, [&](const std::string&) { later.cancel(); }),
                 Base::CancellationError);
    EXPECT_EQ(bank.instances.size(), 1u);
    EXPECT_TRUE(bank.needsPreload(s));
}

// A session made where Audio Units exist: here none can be created, so the bank never makes one, a
// bypassed unit is left out of everything, and capture hands the unit's saved bytes back as they were.
TEST(PluginBankHosted, AudioUnitsOfAnotherMachineTravelUnread) {
    Session s = oneTrack();
    const InsertChannel track = InsertChannel::track(s.tracks[0].id);
    auto bypassed = auInsert(1, "Hall");
    bypassed.bypassed = true;
    // Includes zero bytes, so the capture below would differ if the state were cut off like a C
    // string.
    bypassed.componentState = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0, 1, 2};
    bypassed.parameters = {{"7", 0.2}};
    put(s, track, 0, bypassed);

    PluginBank bank;
    EXPECT_NO_THROW(bank.prepare(s));
    EXPECT_TRUE(bank.instances.empty());
    EXPECT_FALSE(bank.needsPreload(s));
    EXPECT_NO_THROW(bank.preload(s));
    EXPECT_EQ(bank.tailFrames(s), 0);
    EXPECT_TRUE(bank.liveInsertGraph(s).inserts.empty());
    EXPECT_FALSE(bank.error(s));
    EXPECT_EQ(bank.capture(s), s);

    // An active unit, unlike the bypassed one, has to be created. `preload` reports that it is not
    // installed, while `prepare` and the graph only say that it is not ready.
    put(s, InsertChannel::master(), 0, auInsert(2, "Raum"));
    EXPECT_TRUE(bank.needsPreload(s));
    EXPECT_EQ(message([&] { bank.preload(s); }),
              "Audio Unit ist nicht installiert oder nicht kompatibel: Raum");
    EXPECT_EQ(message([&] { bank.prepare(s); }), "Audio Unit muss asynchron vorbereitet werden: Raum");
    EXPECT_TRUE(bank.instances.empty());
    EXPECT_EQ(message([&] { bank.liveInsertGraph(s); }), "Raum: Effekt ist noch nicht vorbereitet.");
    // An active insert without an instance is captured as it stands. Saving therefore works even
    // where its effect cannot run.
    EXPECT_EQ(bank.capture(s), s);
}
