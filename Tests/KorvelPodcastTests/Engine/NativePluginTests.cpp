/*
 * Checks a single hosted effect, VST3 or Audio Unit, through the same class: creation from a saved
 * insert, parameter changes, the dirty counter, and the snapshot that turns the running effect
 * back into an insert. Parameters are normalised from 0 to 1 at this level and keyed in the insert
 * by their id as decimal text. `HostedPluginScope` sets up the hosting, and the Audio Units made
 * under it can be reached through `units`. Failures are compared by their German message, which
 * mostly names the insert.
 */
#include "KorvelPodcast/Engine/NativePlugin.hpp"
#include "KorvelPodcastTests/Engine/PluginFixtures.hpp"

#include "AUHost/AUHost.h"
#include "PodcastCore/PodcastError.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace KorvelPodcast;
using namespace PluginTest;
using PodcastCore::PodcastError;

namespace {

// Catches only `PodcastError`, so any other exception still fails the test. The fixed text for no
// failure makes a missing throw show up as a plain mismatch.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const PodcastError& e) {
        return e.message();
    }
    return "(kein Fehler)";
}

// The result points into `list` and is valid only as long as that vector is. It is null when no
// parameter has the id.
const PluginParameter* find(const std::vector<PluginParameter>& list, std::uint64_t id) {
    for (const auto& p : list)
        if (p.id == id)
            return &p;
    return nullptr;
}

} // namespace

TEST(NativePluginVST3, RestoresStateAndParametersAndSnapshotsThem) {
    HostedPluginScope scope;
    auto insert = vstInsert(TestEffects::gain, 1);
    insert.parameters = {{"0", 0.25}, {"99999", 0.5}};
    auto plugin = NativePlugin::create(insert, 2);
    EXPECT_FALSE(plugin->isAudioUnit());
    EXPECT_EQ(plugin->descriptor(), insert);
    auto params = plugin->parameters();
    ASSERT_NE(find(params, 0), nullptr);
    EXPECT_DOUBLE_EQ(find(params, 0)->value, 0.25);
    EXPECT_EQ(find(params, 0)->name, "Gain");
    EXPECT_EQ(find(params, 1)->steps, 4096);
    EXPECT_TRUE(find(params, 2)->readOnly);
    EXPECT_EQ(plugin->tail(), 4800u);

    const std::uint32_t before = plugin->dirtyVersion();
    plugin->setParameter(0, 0.75);
    // Cut down to 32 bits this id would be 0, and the gain set just before would become 1.0. The
    // snapshot below still holds 0.75.
    plugin->setParameter(std::uint64_t(1) << 32, 1.0); // not a VST3 id: nothing happens
    // The counter is compared after a poll, and only for being different, not for how far it
    // moved.
    plugin->poll();
    EXPECT_NE(plugin->dirtyVersion(), before);

    auto saved = plugin->snapshot(insert);
    EXPECT_EQ(saved.id, insert.id);
    EXPECT_EQ(saved.parameters.count("2"), 0u); // read-only
    EXPECT_DOUBLE_EQ(saved.parameters.at("0"), 0.75);
    EXPECT_EQ(saved.componentState.size(), 24u);
    EXPECT_EQ(std::string(saved.controllerState.begin(), saved.controllerState.end()), "CTRL");
    EXPECT_EQ(plugin->descriptor(), insert); // the descriptor stays the insert it was made from

    // The saved state and parameters come back in a new instance.
    NativePlugin again(saved, 2);
    auto resaved = again.snapshot(saved);
    EXPECT_DOUBLE_EQ(resaved.parameters.at("0"), 0.75);
    EXPECT_EQ(again.editorProblem(), std::nullopt);
}

TEST(NativePluginVST3, TheLoadTestRefusesFirst) {
    HostedPluginScope scope;
    auto rejected = vstInsert(TestEffects::rejectState, 2, "Zicke");
    rejected.componentState = {1, 2, 3};
    // `create` runs the load test first, so its message arrives here and not the constructor's
    // own, which the next test gets for the same insert.
    EXPECT_EQ(errorOf([&] { NativePlugin::create(rejected, 2); }),
              "Zicke: VST3-Ladetest fehlgeschlagen. Das Plug-in lehnt seinen gespeicherten Zustand ab.");
}

TEST(NativePluginVST3, InProcessFailuresNameTheInsert) {
    // False leaves the load test out, so the broken effects reach the code in this process.
    HostedPluginScope scope(false);
    auto rejected = vstInsert(TestEffects::rejectState, 2, "Zicke");
    rejected.componentState = {1, 2, 3};
    EXPECT_EQ(errorOf([&] { NativePlugin p(rejected, 2); }),
              "Plug-in-Zustand kann nicht geladen werden: Zicke");

    // This effect loads normally and fails only when asked for its state. The snapshot then throws
    // instead of returning an insert with an empty state.
    auto failing = vstInsert(TestEffects::stateFails, 3, "Stumm");
    NativePlugin plugin(failing, 2);
    EXPECT_EQ(errorOf([&] { plugin.snapshot(failing); }), "Plug-in-Zustand zu groß oder nicht lesbar: Stumm");

    // An engine refusal carries the engine's own text behind the name.
    auto broken = vstInsert(TestEffects::initializeFails, 4, "Kaputt");
    std::string text = errorOf([&] { NativePlugin p(broken, 2); });
    // `rfind` with position 0 matches only at the start, so this is a prefix check. The text
    // behind the name belongs to the engine and is not pinned.
    EXPECT_EQ(text.rfind("Kaputt: ", 0), 0u) << text;
    EXPECT_GT(text.size(), 7u);

    auto invalid = vstInsert(TestEffects::gain, 5);
    invalid.classID = "nothex";
    EXPECT_NE(errorOf([&] { NativePlugin p(invalid, 2); }), "(kein Fehler)");
}

// No hosting scope is set up here, so creation meets the platform as it is. The checks run in
// order: a missing identifier, then a type other than aufx, then whether the unit is installed.
// The constructor called directly refuses an Audio Unit with a message of its own.
TEST(NativePluginAudioUnit, CreationNeedsAnInstalledEffect) {
    auto missing = auInsert(1);
    missing.audioUnit.reset();
    EXPECT_EQ(errorOf([&] { NativePlugin::create(missing, 2); }), "AU-Kennung fehlt.");
    auto generator = auInsert(2);
    generator.audioUnit->type = AUHost::fourCC("augn");
    EXPECT_EQ(errorOf([&] { NativePlugin::create(generator, 2); }),
              "Nur Audio-Unit-Effekte (aufx) sind erlaubt.");
    // This platform has no Audio Units.
    EXPECT_EQ(errorOf([&] { NativePlugin::create(auInsert(3), 2); }),
              "Audio Unit ist nicht installiert oder nicht kompatibel: AU-Hall");
    EXPECT_EQ(errorOf([&] { NativePlugin p(auInsert(3), 2); }),
              "Audio Unit muss asynchron vorbereitet werden: AU-Hall");
}

TEST(NativePluginAudioUnit, ParametersFollowTheirRangesAndStateBytesStay) {
    HostedPluginScope scope;
    auto insert = auInsert(4);
    insert.componentState = {'b', 'p', 'l', 'i', 's', 't'};
    // 7 is writable and 9 is read-only. 12345 is not among the unit's three parameters and is
    // dropped without an error.
    insert.parameters = {{"7", 0.2}, {"9", 0.5}, {"12345", 1.0}};
    auto plugin = NativePlugin::create(insert, 2);
    auto& unit = *scope.units.at(0);
    EXPECT_FLOAT_EQ(unit.tree[0].value, 20); // min + range × 0.2
    EXPECT_FLOAT_EQ(unit.tree[2].value, -6); // not writable: left alone

    auto params = plugin->parameters();
    ASSERT_EQ(params.size(), 3u);
    EXPECT_DOUBLE_EQ(params[0].value, 0.2);
    EXPECT_EQ(params[1].steps, 3);
    EXPECT_TRUE(params[2].readOnly);

    struct Case {
        double value;
        float expected;
    };
    // Parameter 7 runs from 0 to 100, so 1.7 is held at 100 and -0.2 at 0. The order matters: NaN
    // is ignored, so it has to find the 50 left by the case before it, and the counter stays put.
    // The other values raise it by exactly one, without a poll.
    for (Case c : {Case{1.7, 100}, Case{-0.2, 0}, Case{0.5, 50}, Case{NAN, 50}}) {
        const std::uint32_t before = plugin->dirtyVersion();
        plugin->setParameter(7, c.value);
        EXPECT_FLOAT_EQ(unit.tree[0].value, c.expected) << c.value;
        EXPECT_EQ(plugin->dirtyVersion(), before + (std::isnan(c.value) ? 0 : 1));
    }

    auto saved = plugin->snapshot(insert);
    EXPECT_EQ(saved.componentState, insert.componentState);
    EXPECT_TRUE(saved.controllerState.empty());
    // 9 is missing because it is read-only. 8 was never set here but is saved all the same, with
    // its current value in normalised form.
    EXPECT_EQ(saved.parameters, (std::map<std::string, double>{{"7", 0.5}, {"8", 1.0 / 3}}));
}

TEST(NativePluginAudioUnit, PollComparesAtMostEveryTenthSecond) {
    HostedPluginScope scope;
    auto plugin = NativePlugin::create(auInsert(5), 1);
    auto& unit = *scope.units.at(0);
    plugin->poll(); // first comparison: nothing changed since creation
    const std::uint32_t start = plugin->dirtyVersion();
    // Changed on the unit itself, past `setParameter`, so only the comparison in `poll` can notice
    // it.
    unit.setValue(8, 2);
    plugin->poll(); // within 0.1 s: not compared
    EXPECT_EQ(plugin->dirtyVersion(), start);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    plugin->poll();
    EXPECT_EQ(plugin->dirtyVersion(), start + 1);
    // The wait lets the next poll compare again. The counter stays where it is, which shows that
    // one change is counted once.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    plugin->poll();
    EXPECT_EQ(plugin->dirtyVersion(), start + 1);
}

TEST(NativePluginAudioUnit, ReleasedOnAWorkerItIsFreedOnTheMainThread) {
    HostedPluginScope scope;
    auto plugin = NativePlugin::create(auInsert(6), 2);
    // A copy of the scope's pointer, so the unit can still be inspected after the plug-in has
    // gone.
    auto unit = scope.units.at(0);
    // The worker drops the plug-in, and the join makes sure that has happened before the checks.
    std::thread([p = std::move(plugin)]() mutable { p.reset(); }).join();
    EXPECT_TRUE(unit->testUnit.initialized);
    // The release was queued for the main thread, and handling the pending events here carries it
    // out.
    QCoreApplication::processEvents();
    EXPECT_FALSE(unit->testUnit.initialized);
}
