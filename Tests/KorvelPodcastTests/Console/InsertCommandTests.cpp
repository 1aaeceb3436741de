// The insert slot commands on a real store with the null playback device, the in-tree test effects and the
// real scanner: loading, replacing, bypassing, reloading, removing, opening, transferring, the bundle
// picker (also through the app's own file dialog, on an installed zam-plugins bundle) and the Audio Unit
// alternative.
#include "KorvelPodcast/Console/ChannelInserts.hpp"
#include "KorvelPodcast/Console/InsertCommands.hpp"
#include "KorvelPodcast/Console/PluginEditorWindow.hpp"
#include "KorvelPodcast/Console/PluginSearchWindow.hpp"
#include "KorvelPodcast/Displays/PluginEditors.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Engine/NativeAudio.hpp"
#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "KorvelPodcast/Engine/PluginCatalog.hpp"
#include "KorvelPodcast/Engine/PluginLoadValidation.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Editing/EditingFixture.hpp"
#include "KorvelPodcastTests/Engine/PluginFixtures.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "PodcastCore/Mixer/InsertTransfer.hpp"
#include "Support/TestPaths.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>

using namespace KorvelPodcast;
using PodcastCore::InsertChannel;
using PodcastCore::PluginDragSource;
using PodcastCore::PluginInsert;
using PodcastCore::Session;

namespace {

// Describes one effect of the test bundle. The behaviour picks the class ID and with it what the
// loaded effect does, while the name is free, so a test can recognise its own text in the status.
PluginDescriptor descriptorOf(TestEffects::Behaviour b, std::string name) {
    PluginDescriptor d;
    d.format = PodcastCore::PluginFormat::vst3;
    d.bundlePath = PluginTest::testBundle();
    d.classID = TestEffects::classID(b);
    d.name = std::move(name);
    d.vendor = "Brisolette Tests";
    return d;
}

// The identity comes from the same auInsert(1, …) call for any name and vendor. Two descriptors
// made here thus share their component, and a test that needs two variants has to change subtype
// and class ID itself.
PluginDescriptor auDescriptor(std::string name, std::string vendor) {
    PluginInsert i = PluginTest::auInsert(1, name);
    PluginDescriptor d;
    d.format = PodcastCore::PluginFormat::audioUnit;
    d.audioUnit = i.audioUnit;
    d.classID = i.classID;
    d.name = std::move(name);
    d.vendor = std::move(vendor);
    return d;
}

// How often `name` stands in `text`.
std::size_t mentions(const std::string& text, const std::string& name) {
    // Counts without overlap, since the search goes on behind the hit: "aa" stands twice in
    // "aaaa". name must not be empty, because the search advances by its length.
    std::size_t count = 0;
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + name.size()))
        ++count;
    return count;
}

} // namespace

// Runs the commands against a store whose first track is the channel under test. openWith has to
// come first in a test, since it sets channel; after a command, settle waits for the load and at
// reads the result back from the session.
class InsertCommands : public EditTest::StoreFixture {
  protected:
    // Loads effects without the separate load test. A test that wants it puts a scope with true on
    // top.
    PluginTest::HostedPluginScope hosted{false};
    InsertChannel channel;

    // Fills the slots from the front and leaves the rest as they are. first must not be longer
    // than the channel's slots, as the index is not checked. The session is set directly rather
    // than through a command, so the commands under test start from a known state.
    StudioStore& openWith(std::vector<std::optional<PluginInsert>> first) {
        StudioStore& s = open({{{1, 0, 240'000}}});
        Session session = s.session();
        channel = InsertChannel::track(session.tracks[0].id);
        auto filled = session.inserts(channel);
        for (std::size_t i = 0; i < first.size(); ++i)
            filled[i] = first[i];
        session.setInserts(filled, channel);
        s.setSession(session);
        // A known text, so a status written by a later command stands out from it.
        studioStatus(s).setStatus("vorher");
        return s;
    }
    // Runs the event loop until the store is no longer busy, because a load finishes through it.
    // After 20 seconds it gives up and returns false, which the callers turn into a failed
    // assertion.
    bool settle() {
        return AppTest::runUntil([&] { return !store->isBusy(); }, std::chrono::milliseconds(20'000));
    }
    // Returns a copy, so the result stays usable when a later command replaces the session. slot
    // is not checked here.
    std::optional<PluginInsert> at(std::int64_t slot) const {
        return store->session().inserts(channel)[slot];
    }
    // The order matters: windows close first, because they work on the store and its effects, then
    // the main queue runs what is still waiting, and the base fixture tears down last.
    void TearDown() override {
        PluginEditors::closeAll();
        PluginSearchWindow::closeCurrent();
        AppTest::drainMainQueue();
        EditTest::StoreFixture::TearDown();
    }
};

// Follows one slot through load, editor, replacement and undo while the transport runs. It checks
// session, window list and bank together, because a replaced effect has to leave all three.
TEST_F(InsertCommands, ReplacingWhilePlayingIsOneUndoStepAndClosesTheOldWindow) {
    const PluginInsert old = PluginTest::vstInsert(TestEffects::gain, 1, "Alt");
    StudioStore& s = openWith({old});
    s.playPause();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();

    // Opening twice gives one window; offscreen it is the generic editor.
    openPlugin(s, channel, 0);
    // The second call comes before the first has settled, so two requests for the same insert are
    // under way together.
    openPlugin(s, channel, 0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(PluginEditors::count(), 1u);
    auto* window = qobject_cast<PluginEditorWindow*>(PluginEditors::window(old.id));
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window->parameterEditor(), nullptr);
    EXPECT_EQ(window->windowTitle(), "Alt");
    EXPECT_EQ(window->size(), QSize(680, 430));

    // Taken after the editor is open, so the difference below belongs to the replacement alone.
    const auto undos = undoCounts(s).undoCount();
    insertPlugin(s, descriptorOf(TestEffects::gain, "Neu"), channel, 0);
    // insertPlugin returns while the load is still running: the progress text and the busy state
    // are there at once, the new insert after settle.
    EXPECT_EQ(studioStatus(s).status(), "Neu wird geladen …");
    EXPECT_TRUE(s.isBusy());
    ASSERT_TRUE(settle());
    EXPECT_EQ(studioStatus(s).status(), "Neu · VST3 · Insert 1");
    EXPECT_TRUE(s.isPlaying());
    ASSERT_TRUE(at(0));
    EXPECT_EQ(at(0)->name, "Neu");
    EXPECT_EQ(undoCounts(s).undoCount(), undos + 1);
    // Windows open and close through the main queue, so it has to be emptied before they are
    // checked.
    AppTest::drainMainQueue();
    EXPECT_EQ(PluginEditors::window(old.id), nullptr);
    EXPECT_NE(PluginEditors::window(at(0)->id), nullptr) << "the new effect's editor opens";
    EXPECT_FALSE(s.pluginBank().instances.contains(old.id));
    EXPECT_TRUE(s.pluginBank().instances.contains(at(0)->id));

    // Undo restores the old insert and the reset closes every window and empties the bank.
    s.undo();
    // Compares the whole insert, so id, name and parameters all have to be back.
    EXPECT_EQ(at(0), old);
    EXPECT_EQ(PluginEditors::count(), 0u);
    EXPECT_TRUE(s.pluginBank().instances.empty());
}

TEST_F(InsertCommands, BypassReloadAndRemove) {
    const PluginInsert gain = PluginTest::vstInsert(TestEffects::gain, 1, "Gain");
    StudioStore& s = openWith({gain, PluginTest::vstInsert(TestEffects::gain, 2, "Zweiter")});

    // Three direct toggles within a second are one undo step.
    openPlugin(s, channel, 0); // a live instance, without any undo step
    ASSERT_TRUE(settle());
    // The live instance lets the toggles below act at once, without a load in between.
    const auto undos = undoCounts(s).undoCount();
    togglePluginBypass(s, channel, 0);
    EXPECT_EQ(studioStatus(s).status(), "Gain überbrückt.");
    EXPECT_TRUE(at(0)->bypassed);
    togglePluginBypass(s, channel, 0);
    EXPECT_EQ(studioStatus(s).status(), "Gain aktiv.");
    togglePluginBypass(s, channel, 0);
    // Three toggles end in the bypassed state. They count as one step, so a single undo leads back
    // to the state before the first.
    EXPECT_EQ(undoCounts(s).undoCount(), undos + 1);

    // Re-activating without a live instance loads it first and says " aktiv." only after the load.
    s.undo(); // the reset empties the bank
    ASSERT_TRUE(s.pluginBank().instances.empty());
    // Builds a bypassed insert with no instance behind it, by writing the session directly. A
    // toggle would not give this state, as the effect was loaded before.
    Session bypassed = s.session();
    auto filled = bypassed.inserts(channel);
    filled[0]->bypassed = true;
    bypassed.setInserts(filled, channel);
    s.setSession(bypassed);
    s.playPause(); // the bypassed insert needs no instance
    ASSERT_TRUE(settle());
    togglePluginBypass(s, channel, 0);
    // Two texts in a row show the order: the load is announced first, and the insert is called
    // active once it is done.
    EXPECT_EQ(studioStatus(s).status(), "Gain wird geladen …");
    ASSERT_TRUE(settle());
    EXPECT_EQ(studioStatus(s).status(), "Gain aktiv.");
    EXPECT_FALSE(at(0)->bypassed);

    // Reload captures the live state into the same id.
    auto live = s.pluginBank().instances.at(gain.id);
    // Changes the running effect and not the session. The value can reach the new instance only if
    // the reload reads the old one's state first.
    live->setParameter(0, 0.25);
    reloadPlugin(s, channel, 0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(studioStatus(s).status(), "Gain neu geladen.");
    EXPECT_EQ(at(0)->id, gain.id);
    auto fresh = s.pluginBank().instances.at(gain.id);
    // A different instance under the same id shows that the effect was built anew and not just
    // kept.
    EXPECT_NE(fresh, live);
    ASSERT_FALSE(fresh->parameters().empty());
    EXPECT_DOUBLE_EQ(fresh->parameters()[0].value, 0.25);

    removePlugin(s, channel, 1);
    // The transport was started above and still runs, which the text mentions. After the pause
    // further down the same command gives the short text.
    EXPECT_EQ(studioStatus(s).status(), "Insert entfernt · Wiedergabe läuft weiter.");
    EXPECT_FALSE(at(1));
    // A marker text: commands on an empty slot or on a slot that does not exist must leave it
    // standing.
    studioStatus(s).setStatus("still");
    removePlugin(s, channel, 1); // empty: nothing
    removePlugin(s, channel, 4); // no such slot
    togglePluginBypass(s, channel, 7);
    EXPECT_EQ(studioStatus(s).status(), "still");
    s.pause();
    removePlugin(s, channel, 0);
    EXPECT_EQ(studioStatus(s).status(), "Insert entfernt.");
}

// Renders the same frames twice, bypassed and active, and lets numpy compare the two recordings.
// Parameter 0.25 stands for the factor 0.5, so each active sample must be half the bypassed one.
TEST_F(InsertCommands, BypassedAndActiveOutputAgainstNumpy) {
    PluginInsert gain = PluginTest::vstInsert(TestEffects::gain, 1, "Gain");
    gain.parameters["0"] = 0.25; // half the level
    gain.bypassed = true;
    StudioStore& s = openWith({gain});
    // Both runs start at frame 0; the toggle comes while playing, before the first block is rendered.
    auto run = [&](const std::string& name, bool toggle, const std::string& status) {
        // Both runs have to cover the same frames, since the comparison goes sample by sample.
        s.seek(0, true);
        s.playPause();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
        // The toggle comes after the start but before pump, so no bypassed block gets into the
        // second recording.
        if (toggle) {
            togglePluginBypass(s, channel, 0);
            ASSERT_TRUE(settle());
            EXPECT_EQ(studioStatus(s).status(), status);
        }
        auto* device = dynamic_cast<Platform::Audio::NullAudioDevice*>(s.player().engine());
        ASSERT_NE(device, nullptr);
        // Room for the recording is reserved before pump, which then drives the null device
        // through 8192 frames. No sound hardware or clock sets the pace.
        device->reserveRecording(8192);
        device->pump(8192);
        const auto& out = device->recordedOutput();
        // An ASSERT in a lambda leaves the lambda and not the test, so after a failure here the
        // rest of the test still runs.
        ASSERT_FALSE(out.empty());
        // The first output channel goes out as raw 32-bit floats, the layout numpy's fromfile is
        // told to read. The stream closes at the end of the lambda, so the file is complete when
        // the script opens it.
        std::ofstream file(home.home + "/" + name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(out[0].data()),
                   std::streamsize(out[0].size() * sizeof(float)));
        s.pause();
    };
    run("dry.f32", false, "");
    run("wet.f32", true, "Gain aktiv.");
    // The peak check keeps silence from passing, because half of nothing is also nothing. The
    // samples are widened to 64 bits before the subtraction, so the limit of 1e-6 measures the
    // effect and not the comparison. A failed assert also ends with a status other than 0.
    const std::string script = "import numpy as n,sys\n"
                               "d=n.fromfile(sys.argv[1]+'/dry.f32',n.float32).astype(n.float64)\n"
                               "w=n.fromfile(sys.argv[1]+'/wet.f32',n.float32).astype(n.float64)\n"
                               "assert d.size==w.size==8192 and n.abs(d).max()>0.01\n"
                               "sys.exit(0 if n.abs(w-0.5*d).max()<=1e-6 else 1)\n";
    // The temporary stream closes at the end of this statement, so the script is on disk before
    // the interpreter starts.
    std::ofstream(home.home + "/check.py") << script;
    const std::string command = "/usr/bin/python3 '" + home.home + "/check.py' '" + home.home + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// Moves an insert, copies it back and then tries transfers that must change nothing. The steps
// build on each other: the copy in slot 0 is the source for the table at the end.
TEST_F(InsertCommands, TransferAsATable) {
    const PluginInsert gain = PluginTest::vstInsert(TestEffects::gain, 1, "Gain");
    StudioStore& s = openWith({gain});
    const InsertChannel second = InsertChannel::track(s.session().tracks[1].id);
    openPlugin(s, channel, 0);
    ASSERT_TRUE(settle());
    // Set on the running effect alone, so the session does not hold this value when the transfer
    // starts.
    s.pluginBank().instances.at(gain.id)->setParameter(0, 0.125);

    // A move keeps the id and carries the parameters edited since the last save.
    const auto undos = undoCounts(s).undoCount();
    transferPlugin(s, PluginDragSource::make(channel.key(), 0, gain.id, false), second, 2, false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(studioStatus(s).status(), "Gain mit Einstellungen verschoben.");
    EXPECT_FALSE(at(0));
    auto moved = s.session().inserts(second)[0]; // no neighbours: the insert lands in the first free slot
    // Finds the insert in whichever slot it landed, so the checks below do not depend on the slot.
    for (const auto& i : s.session().inserts(second))
        if (i)
            moved = i;
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->id, gain.id);
    EXPECT_DOUBLE_EQ(moved->parameters.at("0"), 0.125);
    // Taking it from one channel and putting it into the other has to be one undo step.
    EXPECT_EQ(undoCounts(s).undoCount(), undos + 1);
    AppTest::drainMainQueue();
    EXPECT_EQ(PluginEditors::window(gain.id), nullptr) << "the moved instance's window closes";

    // A copy gets a new id and the same state.
    std::int64_t from = 0;
    // The source slot goes into the payload, so it is looked up instead of assumed.
    for (std::int64_t i = 0; i < 4; ++i)
        if (s.session().inserts(second)[i])
            from = i;
    transferPlugin(s, PluginDragSource::make(second.key(), from, gain.id, true), channel, 0, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(studioStatus(s).status(), "Gain mit Einstellungen dupliziert.");
    ASSERT_TRUE(at(0));
    EXPECT_NE(at(0)->id, gain.id);
    // The copy differs in its id but must carry the same state as its source.
    EXPECT_EQ(at(0)->componentState, s.session().inserts(second)[from]->componentState);

    struct Case {
        const char* what;
        PluginDragSource source;
        InsertChannel to;
        std::int64_t slot;
        std::string status;
    };
    Session full = s.session();
    PodcastCore::InsertSlots four;
    // Fills the master with four inserts of ids from 20 on, apart from the ids 1 and 2 used
    // elsewhere, so that no destination slot is free.
    for (std::uint8_t i = 0; i < 4; ++i)
        four.push_back(PluginTest::vstInsert(TestEffects::gain, std::uint8_t(20 + i), "M"));
    full.setInserts(four, InsertChannel::master());
    s.setSession(full);
    // The stale payload names slot 0, which now holds the copy, together with the id of the moved
    // original; the mismatch is what refuses it. The last three rows are ignored without a
    // message, so they expect the marker text set before the call.
    const Case cases[] = {
        {"full destination", PluginDragSource::make(channel.key(), 0, at(0)->id, false),
         InsertChannel::master(), 0,
         "Insert konnte nicht übertragen werden: Alle vier Ziel-Inserts sind belegt. Einen Slot freigeben."},
        {"stale payload", PluginDragSource::make(channel.key(), 0, gain.id, false), second, 3,
         "Quell-Insert wurde inzwischen verändert."},
        {"own slot", PluginDragSource::make(channel.key(), 0, at(0)->id, false), channel, 0, "unverändert"},
        {"unknown channel", PluginDragSource::make("subgroup9", 0, at(0)->id, false), channel, 1,
         "unverändert"},
        {"slot 4", PluginDragSource::make(channel.key(), 0, at(0)->id, false), channel, 4, "unverändert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Session before = s.session();
        studioStatus(s).setStatus("unverändert");
        transferPlugin(s, c.source, c.to, c.slot, false);
        // Checked without settle: these transfers are turned down before a load begins.
        EXPECT_FALSE(s.isBusy());
        EXPECT_EQ(studioStatus(s).status(), c.status);
        // The whole session is compared, which also keeps the rows independent, as the next one
        // starts from the same state.
        EXPECT_EQ(s.session(), before);
    }
}

// Puts a pause into the middle of a transfer. Both write the session, and the transfer must build
// on what is there when its load ends, not on a snapshot from its start.
TEST_F(InsertCommands, APauseCaptureDuringTheTransferLoadIsKept) {
    const PluginInsert gain = PluginTest::vstInsert(TestEffects::gain, 1, "Gain");
    const PluginInsert other = PluginTest::vstInsert(TestEffects::gain, 2, "Andere");
    StudioStore& s = openWith({gain, other});
    s.playPause();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
    // The neighbour's value lives in its running instance until something captures it, here the
    // pause.
    s.pluginBank().instances.at(other.id)->setParameter(0, 0.375);
    transferPlugin(s, PluginDragSource::make(channel.key(), 0, gain.id, false), channel, 3, false);
    // The load must still be running, otherwise the pause would come after the transfer and the
    // test would prove nothing.
    ASSERT_TRUE(s.isBusy());
    ASSERT_TRUE(s.pause()); // not gated by the load; writes the captured states
    // Shows that the capture is in the session before the load ends; the same check after settle
    // then tells whether the transfer overwrote it.
    ASSERT_DOUBLE_EQ(at(1)->parameters.at("0"), 0.375);
    ASSERT_TRUE(settle());
    EXPECT_EQ(studioStatus(s).status(), "Gain mit Einstellungen verschoben.");
    EXPECT_DOUBLE_EQ(at(1)->parameters.at("0"), 0.375) << "the capture is not reverted";
    ASSERT_TRUE(at(3));
    EXPECT_EQ(at(3)->id, gain.id);
}

// Goes through the picker with scripted answers: a wrong file, a scan that is cancelled, one that
// is accepted and one that finds no effect.
TEST_F(InsertCommands, BundlePickerScansAndAsksWhichEffect) {
    // The scanner path belongs to the store's environment, so it has to be set before openWith
    // makes the store.
    tune = [](StoreEnvironment& env) { env.pluginScanner = std::string(BRISOLETTE_BIN_DIR) + "/Ferrowick"; };
    StudioStore& s = openWith({});
    // Not a bundle.
    prompts->choose({home.home + "/notes.txt"});
    choosePluginFile(s, channel, 0);
    // A file that is no bundle is refused at once, so no settle is needed here.
    EXPECT_EQ(studioStatus(s).status(), "Bitte ein installiertes .vst3-Bundle auswählen.");
    EXPECT_EQ(prompts->shownPanels.back(), "VST3-Effekt auswählen");

    // Many effects: "Abbrechen" inserts nothing and merges nothing.
    const auto catalog = s.pluginCatalog();
    // Both answers are put in place before the call: the first is taken by the file panel, the
    // second by the question that appears when the scan has ended.
    prompts->choose({PluginTest::testBundle()});
    prompts->answer(ButtonRole::reject);
    choosePluginFile(s, channel, 0);
    EXPECT_EQ(studioStatus(s).status(), "Plug-in wird geprüft …");
    ASSERT_TRUE(settle());
    ASSERT_FALSE(prompts->shownAlerts.empty());
    const Alert& asked = prompts->shownAlerts.back();
    EXPECT_EQ(asked.title, "Effekt auswählen");
    ASSERT_TRUE(asked.choice);
    EXPECT_EQ(asked.choice->width, 340);
    EXPECT_EQ(asked.choice->height, 28);
    EXPECT_EQ(asked.choice->items.front(), "Test Gain");
    EXPECT_EQ(asked.buttons[0].title, "Einsetzen");
    EXPECT_FALSE(at(0));
    // The scan did find effects. Cancelling has to drop them, so the catalog equals the copy taken
    // before.
    EXPECT_EQ(s.pluginCatalog(), catalog);

    // "Einsetzen" with the first entry inserts it and merges the scan.
    prompts->choose({PluginTest::testBundle()});
    // The second argument is the index of the chosen entry as text, so "0" means the first item,
    // the one shown as Test Gain.
    prompts->answer(ButtonRole::accept, "0");
    choosePluginFile(s, channel, 0);
    ASSERT_TRUE(settle());
    // The scan is followed by the load, so the test waits for the slot itself. A status with
    // "Fehl" ends the wait early, and the assertion below then prints it.
    ASSERT_TRUE(AppTest::runUntil(
        [&] { return at(0).has_value() || studioStatus(s).status().find("Fehl") != std::string::npos; }));
    ASSERT_TRUE(at(0)) << studioStatus(s).status();
    EXPECT_EQ(at(0)->name, "Test Gain");
    EXPECT_GT(s.pluginCatalog().size(), catalog.size());

    // A folder that is no effect bundle: the scan's text, nothing inserted.
    const std::string empty = home.home + "/Leer.vst3";
    // The folder has the right suffix and passes the first check, so here the scan is what turns
    // it down.
    std::filesystem::create_directories(empty);
    prompts->choose({empty});
    choosePluginFile(s, channel, 1);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(at(1));
    // Just shows that the progress text does not stay behind.
    EXPECT_NE(studioStatus(s).status(), "Plug-in wird geprüft …");
}

// Looks for a replacement when a VST3 effect fails to load. The offer is made for exactly one
// matching Audio Unit; with two, the user gets the load error instead.
TEST_F(InsertCommands, AudioUnitAlternativeOnlyForOneMatchingVariant) {
    StudioStore& s = openWith({});
    // Name and vendor differ slightly from the Audio Unit's on purpose: "Clear Voice VST3" against
    // "Clear Voice" and "Acme" against "acme". The match has to see past the format's name and the
    // case.
    PluginDescriptor failing = descriptorOf(TestEffects::initializeFails, "Clear Voice VST3");
    failing.vendor = "Acme";
    s.mergePluginCatalog({auDescriptor("Clear Voice", "acme")});
    prompts->answer(ButtonRole::accept);
    insertPlugin(s, failing, channel, 0);
    ASSERT_TRUE(settle());
    // The question comes after the failed load, so it is waited for in its own right.
    ASSERT_TRUE(AppTest::runUntil([&] { return !prompts->shownAlerts.empty(); }));
    const Alert& offer = prompts->shownAlerts.back();
    EXPECT_EQ(offer.title, "VST3 nicht geladen · AU-Variante verfügbar");
    // rfind with position 0 looks at the start alone, so this asks whether the message begins with
    // the name.
    EXPECT_EQ(offer.message.rfind("Clear Voice VST3\n", 0), 0u);
    EXPECT_EQ(mentions(offer.message, "Clear Voice VST3"), 1u) << offer.message;
    EXPECT_NE(offer.message.find("\n\nInstallierte Alternative: Clear Voice · AU. Sie wird"),
              std::string::npos);
    // Accepting starts a second load, this time of the Audio Unit, which has to finish before the
    // slot is checked.
    ASSERT_TRUE(settle());
    ASSERT_TRUE(at(0));
    EXPECT_EQ(at(0)->format, PodcastCore::PluginFormat::audioUnit);
    EXPECT_EQ(studioStatus(s).status(), "Clear Voice · AU · Insert 1");

    // Two variants: no guess, the status names the load error.
    prompts->shownAlerts.clear();
    PluginDescriptor stereo = auDescriptor("Clear Voice", "Acme");
    // The subtype makes this a second component, and the class ID is derived from it again.
    // Without that both entries would carry the same identity and could not count as two variants.
    stereo.audioUnit->subtype = 0x73746572;
    stereo.classID = stereo.audioUnit->key();
    s.mergePluginCatalog({stereo});
    insertPlugin(s, failing, channel, 1);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(prompts->shownAlerts.empty());
    EXPECT_EQ(studioStatus(s).status().rfind("Clear Voice VST3 · VST3-Ladefehler: ", 0), 0u)
        << studioStatus(s).status();
    EXPECT_EQ(mentions(studioStatus(s).status(), "Clear Voice VST3"), 1u) << studioStatus(s).status();
    EXPECT_FALSE(at(1));
}

// Loads effects that fail in different ways into an occupied slot. After a failure session, undo
// count and old insert have to be as before, since the old effect goes only once the new one has
// loaded.
TEST_F(InsertCommands, MisbehavingEffectsLeaveTheOldInsert) {
    const PluginInsert old = PluginTest::vstInsert(TestEffects::gain, 1, "Alt");
    StudioStore& s = openWith({old});
    PluginTest::HostedPluginScope probed(true); // the real load test in the scanner process
    // noController stands last because it succeeds and takes the slot; a failing case after it
    // would no longer find the old insert there.
    for (TestEffects::Behaviour b : {TestEffects::crashInitialize, TestEffects::initializeFails,
                                     TestEffects::stateTooBig, TestEffects::noController}) {
        SCOPED_TRACE(int(b));
        const Session before = s.session();
        const auto undos = undoCounts(s).undoCount();
        // The name holds markup characters, and the status has to carry them unchanged.
        insertPlugin(s, descriptorOf(b, "Fehler <img src=x> & Co"), channel, 0);
        ASSERT_TRUE(settle());
        if (b == TestEffects::noController) {
            // It loads and runs; only its editor is missing.
            EXPECT_EQ(studioStatus(s).status(), "Fehler <img src=x> & Co · VST3 · Insert 1");
            continue;
        }
        EXPECT_FALSE(s.isBusy());
        EXPECT_EQ(s.session(), before);
        EXPECT_EQ(undoCounts(s).undoCount(), undos);
        EXPECT_EQ(at(0), old);
        // Named once, then the load test's cause.
        const std::string lead = "Fehler <img src=x> & Co · VST3-Ladefehler: ";
        EXPECT_EQ(studioStatus(s).status().rfind(lead, 0), 0u) << studioStatus(s).status();
        EXPECT_EQ(mentions(studioStatus(s).status(), "Fehler <img src=x> & Co"), 1u)
            << studioStatus(s).status();
        // Asks for more than 20 characters after the lead, so an empty or token cause does not
        // pass. The wording itself is left open.
        EXPECT_GT(studioStatus(s).status().size(), lead.size() + 20) << studioStatus(s).status();
    }
}

// ---- the bundle picker through the widget file dialog ----

namespace {

// The two places in the interface that lead to the same file dialog.
enum class Road { searchWindowButton, slotMenuEntry };
// Return and the keypad's Enter are different keys in Qt, so the list is tried with both.
enum class Pick { typedPath, listReturn, listEnter };

// Answers the next file dialog as the user would: the bundle's path typed into the name field and Return,
// or the bundle's row in the shown list, then Return or the keypad's Enter. A dialog still open afterwards
// (it entered the bundle instead of taking it) is cancelled.
void pickBundle(Pick how, QString bundle, bool* stayedOpen, int tries = 0) {
    // Has to be started before the dialog opens, because opening it blocks the caller; the timer
    // then fires inside the dialog's own event loop. The first try comes at once, later ones after
    // 20 ms, up to about ten seconds. The pointer is captured by value, so the flag it points to
    // must live until the dialog is gone.
    QTimer::singleShot(tries == 0 ? 0 : 20, [=] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            if (tries < 500)
                pickBundle(how, bundle, stayedOpen, tries + 1);
            else
                ADD_FAILURE() << "no file dialog";
            return;
        }
        // Rejecting lets the blocked caller go on, and the flag tells the test afterwards that the
        // key press did not close the dialog.
        auto closeIfOpen = [dialog, stayedOpen] {
            if (dialog->isVisible()) {
                *stayedOpen = true;
                dialog->reject();
            }
        };
        dialog->activateWindow();
        // Key presses and focus need an active window, so the test waits for it instead of typing
        // into nothing.
        if (!QTest::qWaitForWindowActive(dialog)) {
            ADD_FAILURE() << "the file dialog is not the active window";
            dialog->reject();
            return;
        }
        if (how == Pick::typedPath) {
            // fileNameEdit is the object name Qt's own widget dialog gives its name field. A
            // native dialog has no such child.
            auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (field == nullptr) {
                ADD_FAILURE() << "no file name field";
                dialog->reject();
                return;
            }
            field->setFocus();
            QTest::keyClicks(field, bundle);
            QTest::keyClick(field, Qt::Key_Return);
            closeIfOpen();
            return;
        }
        QAbstractItemView* view = nullptr;
        // The dialog holds several views, among them the list, the detail tree and the side bar.
        // The one wanted is visible and shows the file system model.
        for (auto* shown : dialog->findChildren<QAbstractItemView*>())
            if (shown->isVisible() && qobject_cast<QFileSystemModel*>(shown->model()))
                view = shown;
        const auto* model = view ? qobject_cast<QFileSystemModel*>(view->model()) : nullptr;
        const QModelIndex item = model ? model->index(bundle) : QModelIndex();
        // With no view the model is null and the item invalid, so view is not dereferenced. The
        // parent check asks for a row of the folder on show, which means the dialog has to open in
        // the bundle's folder.
        if (!item.isValid() || item.parent() != view->rootIndex()) {
            // The folder is still being read.
            if (tries < 500)
                pickBundle(how, bundle, stayedOpen, tries + 1);
            else
                ADD_FAILURE() << "the bundle is not listed";
            return;
        }
        // The bundle's row made current and selected, as a click or the arrow keys do, then Return.
        view->setFocus();
        view->setCurrentIndex(item);
        // A real keypad Enter carries the keypad modifier, so it is sent along.
        QTest::keyClick(view, how == Pick::listReturn ? Qt::Key_Return : Qt::Key_Enter,
                        how == Pick::listReturn ? Qt::NoModifier : Qt::KeypadModifier);
        closeIfOpen();
    });
}

} // namespace

// The app's own dialogs; the load test records what the scan handed on and refuses it, so no zam effect is
// made in this process (their factories keep the host context, which the leak checker reports).
class BundlePickerDialog : public EditTest::StoreFixture {
  protected:
    // Guards tested, as the gate's callback may run on another thread than the test.
    std::mutex lock;
    std::vector<PluginInsert> tested;
    // Declared after lock and tested, which its callback uses, so it is destroyed before them. The
    // throw makes the load fail after the insert has been noted.
    PluginLoadValidation gate{std::string(BRISOLETTE_BIN_DIR) + "/Ferrowick",
                              [this](const PluginInsert& insert, std::int64_t, const std::string&, double) {
                                  std::lock_guard<std::mutex> hold(lock);
                                  tested.push_back(insert);
                                  throw std::runtime_error("Im Test nicht geladen.");
                              }};
    InsertChannel channel;

    void SetUp() override {
        StoreEnvironment env = environment();
        env.uptime = [] { return 100.0; };
        // Real widgets take the place of the scripted prompts, since the dialog's own key handling
        // is under test.
        env.prompts = makeWidgetPrompts();
        env.playbackEngines = [this]() -> std::unique_ptr<Platform::Audio::AudioEngine> {
            return std::make_unique<Platform::Audio::NullAudioDevice>(deviceSettings);
        };
        env.pluginScanner = std::string(BRISOLETTE_BIN_DIR) + "/Ferrowick";
        StudioStore& s = makeStore(env);
        open({{{1, 0, 240'000}}});
        channel = InsertChannel::track(s.session().tracks[0].id);
        // Registers a pointer to a member of this fixture for the whole process, so TearDown has
        // to take it back before the fixture goes away.
        NativePlugin::setLoadValidation(&gate);
    }
    void TearDown() override {
        NativePlugin::setLoadValidation(nullptr);
        PluginSearchWindow::closeCurrent();
        AppTest::drainMainQueue();
        EditTest::StoreFixture::TearDown();
    }
    // Opens the picker on the given road and comes back when the dialog has closed, so the answer
    // has to be scheduled before the call. It returns void because ASSERT_TRUE and FAIL need that.
    void openPicker(Road road) {
        if (road == Road::searchWindowButton) {
            PluginSearchWindow::show(store.get(), channel, 0);
            ASSERT_TRUE(PluginSearchWindow::current());
            for (auto* button : PluginSearchWindow::current()->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("VST3-Datei …")) {
                    button->click();
                    return;
                }
            FAIL() << "no button VST3-Datei …";
        }
        // The menu's entries act on this column, so it has to stay alive until the action has run.
        // The entry is triggered directly, without showing the menu.
        ChannelInserts column(*store, channel, false);
        std::unique_ptr<QMenu> menu = column.slotMenu(0);
        ASSERT_TRUE(menu);
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Anderes VST3-Plug-in auswählen …")) {
                action->trigger();
                return;
            }
        FAIL() << "no entry Anderes VST3-Plug-in auswählen …";
    }
};

// Uses a real installed bundle, which is a folder. Return on a folder normally enters it, and the
// test makes sure that the dialog takes it as the answer instead.
TEST_F(BundlePickerDialog, TakesTheBundleTypedOrChosenInTheListOnBothRoads) {
    const std::string bundle = "/usr/lib/vst3/ZamGate.vst3";
    ASSERT_TRUE(std::filesystem::is_directory(bundle)) << "zam-plugins is not installed (scripts/setup)";
    const struct {
        Road road;
        Pick pick;
        const char* what;
    } cases[] = {
        {Road::searchWindowButton, Pick::typedPath, "VST3-Datei, typed"},
        {Road::searchWindowButton, Pick::listReturn, "VST3-Datei, list and Return"},
        {Road::slotMenuEntry, Pick::typedPath, "slot menu, typed"},
        {Road::slotMenuEntry, Pick::listEnter, "slot menu, list and Enter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The lock is held for this block only. The gate's callback needs it during the load,
            // so keeping it across the picker would block both.
            std::lock_guard<std::mutex> hold(lock);
            tested.clear();
        }
        bool stayedOpen = false;
        pickBundle(c.pick, QString::fromStdString(bundle), &stayedOpen);
        openPicker(c.road);
        EXPECT_FALSE(stayedOpen) << "the bundle was entered, not taken";
        ASSERT_TRUE(AppTest::runUntil([&] { return !store->isBusy(); }, std::chrono::milliseconds(30'000)));
        std::lock_guard<std::mutex> hold(lock);
        // Exactly one insert must have reached the load test: none means that the picker or the
        // scan failed, two that the choice was handled twice.
        EXPECT_EQ(tested.size(), 1u) << studioStatus(*store).status();
        if (tested.empty())
            continue;
        EXPECT_EQ(tested[0].bundlePath, bundle);
        EXPECT_EQ(tested[0].name, "ZamGate");
        // The gate refuses the load, so the slot stays empty and the next case starts from the
        // same state.
        EXPECT_FALSE(store->session().inserts(channel)[0]);
    }
}
