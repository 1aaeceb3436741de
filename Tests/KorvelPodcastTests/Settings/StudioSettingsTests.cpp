// The settings window's audio commands on the null device's layer and on a driver that misbehaves, the
// remembered devices, the readout texts, the shortcut page with real key events and the window itself.

#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/Editing/KeyChords.hpp"
#include "KorvelPodcast/Settings/ShortcutSettings.hpp"
#include "KorvelPodcast/Settings/StudioSettings.hpp"
#include "KorvelPodcast/Settings/StudioSettingsWindow.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Audio/HardwareSettingsBackend.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QToolButton>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <clocale>
#include <mutex>

using namespace KorvelPodcast;
using PodcastCore::AudioHardwareSnapshot;
using PodcastCore::ShortcutChord;
using PodcastCore::ShortcutCommand;
using PodcastCore::ShortcutModifiers;
namespace Settings = KorvelPodcast::StudioSettings;

namespace {

// Stands in for the machine's audio devices. Both defaults are device 1, whatever the list holds,
// so a test that replaces the list has to keep an entry with that id.
class Machine final : public AudioDeviceList {
  public:
    // The last two numbers are channel counts. A test that needs other devices assigns this list
    // before it calls make(), since the store looks at the devices while it is being built.
    std::vector<AudioDevice> devices{{1, "Null-Gerät", 2, 2}};
    std::vector<AudioDevice> all() const override { return devices; }
    std::uint32_t defaultInput() const override { return 1; }
    std::uint32_t defaultOutput() const override { return 1; }
    // The preferences store these UIDs, not the numeric ids. The mapping is fixed and independent
    // of the list, so a test that adds devices must use ids 2 and 3 to get "mono" and "usb".
    std::string uid(std::uint32_t device) const override {
        return device == 1 ? "null" : device == 2 ? "mono" : device == 3 ? "usb" : "";
    }
};

// A driver whose rate shows late, never, or moves back after it showed.
class Misbehaving final : public PodcastCore::AudioHardwareBackend {
  public:
    // late shows a new rate at the third read after setRate, never drops each request other than
    // 48 000, and movedLater shows the new rate for one read and then falls back to 48 000.
    enum class Mode { late, never, movedLater } mode = Mode::late;
    // Delays are counted in reads instead of time, so a mode behaves the same on a slow machine.
    // Each call counts as one read, and a pending rate takes effect inside the call that reaches
    // its turn.
    AudioHardwareSnapshot snapshot(std::uint32_t device) override {
        std::lock_guard lock(mutex_);
        ++reads_;
        AudioHardwareSnapshot s;
        s.id = device;
        s.uid = "null";
        s.name = "Null-Gerät";
        s.sampleRate = rate_;
        s.bufferFrames = 256;
        s.rates = {{44'100, 48'000}};
        s.bufferRange = PodcastCore::HardwareValueRange{64, 4096};
        s.rateSettable = s.bufferSettable = true;
        // Example for late: setRate after read 2 sets showAt_ to 5, so reads 3 and 4 still report
        // 48 000 and read 5 reports 44 100. Reset of pending_ makes this happen once per request.
        if (pending_ && reads_ >= showAt_) {
            rate_ = *pending_;
            s.sampleRate = rate_;
            pending_.reset();
            shown_ = reads_;
        }
        // The read that first shows the rate still reports it, because reads_ equals shown_ there;
        // the next one reports 48 000. Zero in shown_ means that no requested rate has appeared
        // yet.
        if (mode == Mode::movedLater && shown_ && reads_ > shown_)
            s.sampleRate = rate_ = 48'000;
        return s;
    }
    // The request is just noted here; the rate itself changes in snapshot(). A second request
    // before the first has appeared replaces it.
    void setRate(double rate, std::uint32_t) override {
        std::lock_guard lock(mutex_);
        // Going back to 48 000 is still taken in this mode, so a rollback to the old rate does not
        // fail for the same reason as the request did.
        if (mode == Mode::never && rate != 48'000)
            return;
        pending_ = rate;
        showAt_ = reads_ + (mode == Mode::late ? 3 : 1);
    }
    // Buffer requests have no effect: every snapshot reports 256 frames.
    void setBuffer(std::int64_t, std::uint32_t) override {}

  private:
    // Held by snapshot() and setRate() for their whole length, so a read cannot meet a new
    // pending_ together with the old showAt_.
    std::mutex mutex_;
    double rate_ = 48'000;
    std::optional<double> pending_;
    // reads_ is raised before it is compared, so the first read is number 1 and 0 stays free for
    // "not yet".
    int reads_ = 0, showAt_ = 0, shown_ = 0;
};

// Gives each test a store on the list above and on a chosen hardware backend. The usual order is
// make(), a reload of the audio settings, settled(), then requests and an apply.
class StudioSettingsTest : public AppTest::StoreTest {
  protected:
    std::shared_ptr<Machine> machine = std::make_shared<Machine>();

    // Without an argument the store gets the layered backend on the null layer, which runs the
    // production layering with no sound card. A test passes its own backend to control what the
    // driver reports.
    StudioStore& make(std::shared_ptr<PodcastCore::AudioHardwareBackend> backend = nullptr) {
        KorvelPodcast::StoreEnvironment env = environment();
        env.devices = machine;
        env.hardware = backend ? backend
                               : std::make_shared<Platform::Audio::LayeredHardwareBackend>(
                                     std::make_unique<Platform::Audio::NullHardwareLayer>());
        StudioStore& s = makeStore(env);
        s.refreshDevices();
        PodcastCore::Session session = s.session();
        // The tests read s.session().audioConfiguration without checking that it is there, so the
        // session must have one before they start. Its default rate is the 48 000 that a failed
        // apply has to leave in place.
        session.audioConfiguration = PodcastCore::SessionAudioConfiguration{};
        s.commit(session, {});
        return s;
    }
    // Readouts and applies finish later on the event loop, so a test must wait here before it
    // looks at results. False means that ten seconds passed; callers assert on it, since the state
    // would still be in motion.
    bool settled(StudioStore& s) {
        return AppTest::runUntil(
            [&] { return !studioSettings(s).loading() && !studioSettings(s).applying(); },
            std::chrono::seconds(10));
    }
};

} // namespace

TEST_F(StudioSettingsTest, NullInterfaceTakesTheRateAndTheSessionFollowsInOneUndoStep) {
    StudioStore& s = make();
    Settings::reloadAudioSettings(s, true);
    ASSERT_TRUE(settled(s));
    ASSERT_TRUE(studioSettings(s).input() && studioSettings(s).output());
    // The same id on both sides is what makes this a single interface, and the expectations on
    // shared requests below depend on it.
    EXPECT_EQ(studioSettings(s).input()->id, studioSettings(s).output()->id);
    EXPECT_EQ(Settings::readoutLine(*studioSettings(s).input()), "Null-Gerät · 48000 Hz · 256 Samples");
    EXPECT_EQ(studioSettings(s).input()->rateChoices(), (std::vector<double>{44'100, 48'000, 96'000}));

    // One interface: a request on either side is a request for both.
    Settings::requestHardwareRate(s, 44'100, false);
    EXPECT_EQ(studioSettings(s).inputRate(), 44'100);
    // Taken after make() has committed its session, so the comparison below counts the steps of
    // the apply alone.
    const auto undo = undoCounts(s).undoCount();
    Settings::applyAudioSettings(s);
    // Checked before the event loop runs again: the store has to be busy as soon as the call
    // returns, so that no other command slips in before the hardware has answered.
    EXPECT_TRUE(s.isBusy());
    EXPECT_EQ(studioSettings(s).message(), Settings::configuring);
    ASSERT_TRUE(settled(s));
    // The streamed part is evaluated only when the expectation fails, which here means that an
    // error exists, so the optional is not dereferenced while empty.
    EXPECT_FALSE(studioSettings(s).error()) << *studioSettings(s).error();
    EXPECT_EQ(studioSettings(s).message(), Settings::confirmed);
    EXPECT_EQ(studioStatus(s).status(), Settings::appliedStatus);
    EXPECT_FALSE(s.isBusy());
    EXPECT_EQ(s.session().audioConfiguration->sampleRate, 44'100);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    // Zero stands for "no request". A successful apply clears the request, while the refused one
    // further down keeps it.
    EXPECT_EQ(studioSettings(s).inputRate(), 0);
    EXPECT_EQ(studioSettings(s).input()->sampleRate, 44'100);
    EXPECT_EQ(s.settingsStore().text(Settings::inputDeviceKey), "");

    // Two rates on one interface are refused before anything changes.
    studioSettings(s).setInputRate(48'000);
    studioSettings(s).setOutputRate(44'100);
    Settings::applyAudioSettings(s);
    ASSERT_TRUE(settled(s));
    ASSERT_TRUE(studioSettings(s).error());
    // rfind with position 0 can match only at the very start, so this asks whether the error
    // begins with the given text and leaves the detail after it open.
    EXPECT_EQ(studioSettings(s).error()->rfind(Settings::sharedRate, 0), 0u) << *studioSettings(s).error();
    EXPECT_EQ(studioSettings(s).message(), Settings::failed);
    // Still the rate of the first apply: the refusal came before a write to the hardware.
    EXPECT_EQ(studioSettings(s).input()->sampleRate, 44'100);
    EXPECT_EQ(studioSettings(s).inputRate(), 48'000) << "requests stay for a correction";
}

TEST_F(StudioSettingsTest, AMisbehavingDriverRollsBackAndLeavesDevicesAndPreferences) {
    // Each mode gets a new driver and store, but the home folder with its settings file is shared
    // by all three rounds.
    for (auto mode : {Misbehaving::Mode::late, Misbehaving::Mode::never, Misbehaving::Mode::movedLater}) {
        auto driver = std::make_shared<Misbehaving>();
        driver->mode = mode;
        // The late round succeeds and writes "null" under this key. Left there, it would give the
        // next store device 1 at start-up, and the later expectations of device 0 and a missing
        // key would fail for the wrong reason.
        Platform::IniSettingsStore(home.iniFile()).remove(Settings::outputDeviceKey);
        StudioStore& s = make(driver);
        // This selects the device in the settings window's state. The store's own output device
        // and the stored preference are to change only once the apply has succeeded.
        studioSettings(s).setOutputDevice(1);
        Settings::reloadAudioSettings(s, true);
        ASSERT_TRUE(settled(s));
        Settings::requestHardwareRate(s, 44'100, true);
        Settings::applyAudioSettings(s);
        ASSERT_TRUE(settled(s));
        // Success here shows that the apply goes on reading after a mismatch, since two reads
        // still return the old rate before the new one appears.
        if (mode == Misbehaving::Mode::late) {
            EXPECT_FALSE(studioSettings(s).error());
            EXPECT_EQ(s.audioDevices().outputDevice(), 1u);
            EXPECT_EQ(s.settingsStore().text(Settings::outputDeviceKey), "null");
            continue;
        }
        // Both other modes must fail. movedLater does report 44 100 once, so a single matching
        // read must not be enough for the apply to confirm the rate.
        ASSERT_TRUE(studioSettings(s).error());
        EXPECT_EQ(studioSettings(s).error()->rfind("Audioeinstellungen nicht übernommen: ", 0), 0u)
            << *studioSettings(s).error();
        EXPECT_EQ(studioSettings(s).message(), Settings::failed);
        // Device 0 is the system default, the state before the apply, although device 1 had been
        // chosen in the window.
        EXPECT_EQ(s.audioDevices().outputDevice(), 0u);
        EXPECT_FALSE(s.settingsStore().text(Settings::outputDeviceKey));
        // The session must not keep 44 100 when the hardware did not hold it, or its rate and the
        // interface's would differ.
        EXPECT_EQ(s.session().audioConfiguration->sampleRate, 48'000);
        EXPECT_FALSE(s.isBusy());
    }
}

TEST_F(StudioSettingsTest, ReadoutsDuringAnApplyAndOverlappingReadouts) {
    StudioStore& s = make();
    Settings::reloadAudioSettings(s, true);
    // Copied before the second reload, which has to take a new generation while the first readout
    // is still under way.
    const Base::UUID first = studioSettings(s).generation;
    Settings::reloadAudioSettings(s, true);
    EXPECT_FALSE(studioSettings(s).generation == first);
    EXPECT_TRUE(studioSettings(s).loading());
    ASSERT_TRUE(settled(s));
    EXPECT_TRUE(studioSettings(s).output());

    // No rate was requested, yet this runs the full course and ends in the confirmed message
    // checked at the end.
    Settings::applyAudioSettings(s);
    // Read after the apply has started, so that a new value set by the apply itself would not be
    // taken for one set by the reload below.
    const Base::UUID during = studioSettings(s).generation;
    Settings::reloadAudioSettings(s, true);
    EXPECT_TRUE(studioSettings(s).generation == during) << "no readout while applying";
    EXPECT_FALSE(studioSettings(s).loading());
    ASSERT_TRUE(settled(s));
    EXPECT_EQ(studioSettings(s).message(), Settings::confirmed);
}

TEST_F(StudioSettingsTest, RememberedDevicesNeedTheirChannels) {
    // The ids follow the UIDs that the list hands out: 2 is "mono" with one channel each way, 3 is
    // "usb" with two.
    machine->devices = {{1, "Null-Gerät", 2, 2}, {2, "Mono", 1, 1}, {3, "USB", 2, 2}};
    {
        // The preferences have to be in the file before make(), because the store restores its
        // devices while it is set up. The block also ends this second view of the file before the
        // store opens its own.
        Platform::IniSettingsStore ini(home.iniFile());
        ini.setText(Settings::inputDeviceKey, "mono");
        ini.setText(Settings::outputDeviceKey, "mono");
    }
    StudioStore& s = make();
    EXPECT_EQ(s.audioDevices().inputDevice(), 2u) << "one input channel is enough";
    EXPECT_EQ(s.audioDevices().outputDevice(), 0u) << "a one-channel output is the system default";
    // Falling back must not overwrite the preference, otherwise the chosen device would be
    // forgotten by a start at which it could not be used.
    EXPECT_EQ(s.settingsStore().text(Settings::outputDeviceKey), "mono") << "its UID is kept";
    s.settingsStore().setText(Settings::outputDeviceKey, "usb");
    // Writing the key does not move the device by itself; the restore reads the key again and
    // finds device 3 by its UID.
    s.restoreAudioDevicePreferences();
    EXPECT_EQ(s.audioDevices().outputDevice(), 3u);
}

TEST_F(StudioSettingsTest, DisplayRateAndReadoutTexts) {
    StudioStore& s = make();
    // 45 is not taken as it stands but becomes 60, whereas 30 below is kept.
    Settings::setDisplayFPS(s, 45);
    EXPECT_EQ(s.workflow().displayFPS, 60);
    Settings::setDisplayFPS(s, 30);
    EXPECT_EQ(s.workflow().displayFPS, 30);

    EXPECT_EQ(Settings::systemLine(8, 17'179'869'184ull), "8 aktive logische Prozessoren · 16 GB RAM");
    // 13 421 772 800 bytes are 12.5 times 1024³ and must read as 12, so a half is not rounded up
    // to 13. The line above is an exact 16.
    EXPECT_EQ(Settings::systemLine(8, 13'421'772'800ull), "8 aktive logische Prozessoren · 12 GB RAM");
    // Copied into a string because setlocale returns a pointer to storage that the next call may
    // overwrite.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // The decimal comma comes from the C locale, which therefore has to be installed. If the call
    // fails it leaves the locale as it was, so leaving the test here needs no restore.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    EXPECT_EQ(Settings::rateOption(44'100), "44,1 kHz");
    EXPECT_EQ(Settings::milliseconds(5.333), "5,33 ms");
    // 96 samples are 2 ms at 48 000 Hz, the rate of the session that make() sets up.
    EXPECT_EQ(Settings::pluginLatency(96), "96 Samples · 2,00 ms");
    std::setlocale(LC_ALL, previous.c_str());

    // Replaces the list of programs to try with one that is not expected to exist, so that the
    // command ends in its error text and starts no real tool during the test.
    Settings::audioSetupPrograms() = {"gibt-es-nicht-brisolette"};
    Settings::openAudioMIDISetup(s);
    EXPECT_EQ(studioSettings(s).error(), std::string(Settings::noAudioSetup));
}

TEST_F(StudioSettingsTest, WindowOpensOnItsPageAndIsBuiltAnewAfterClosing) {
    StudioStore& s = make();
    Settings::showSettings(s, StudioSettingsTab::shortcuts);
    QWidget* window = s.settingsWindow().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Brisolette Pro · Einstellungen");
    EXPECT_EQ(window->size(), QSize(740, 590));
    // The page is read after the queue has run, here and after the later reopening. Pages are
    // identified by position, so a page inserted before these shifts the numbers.
    AppTest::drainMainQueue();
    EXPECT_EQ(s.settingsWindow().view()->tabs()->currentIndex(), 4);
    EXPECT_TRUE(s.settingsWindow().view()->tabs()->isTabEnabled(3));
    EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("aiIntegrationSettings")), nullptr) << "the AI page";

    // Open: a second call switches the page and keeps the requests.
    studioSettings(s).setInputRate(96'000);
    Settings::showSettings(s, StudioSettingsTab::audio);
    EXPECT_EQ(studioSettings(s).inputRate(), 96'000);
    ASSERT_TRUE(settled(s));
    window->close();
    // The window goes away once the queue has run, not inside close(). From here on the local
    // pointer must not be used; the test asks the store again.
    AppTest::drainMainQueue();
    EXPECT_EQ(s.settingsWindow().window(), nullptr);
    Settings::showSettings(s, StudioSettingsTab::system);
    EXPECT_EQ(studioSettings(s).inputRate(), 0) << "a closed window starts afresh";
    ASSERT_NE(s.settingsWindow().window(), nullptr);
    AppTest::drainMainQueue();
    EXPECT_EQ(s.settingsWindow().view()->tabs()->currentIndex(), 2);
    // Waits for work begun by the reopened window, so that none is still running when the fixture
    // takes the store down.
    ASSERT_TRUE(settled(s));
}

// The workflow page names the keys the shortcut table gives the switch (Strg+N makes a new session), and
// follows a changed set while the window is open.
TEST_F(StudioSettingsTest, TheInsertionHintNamesTheTablesKeys) {
    StudioStore& s = make();
    Settings::showSettings(s, StudioSettingsTab::workflow);
    QWidget* window = s.settingsWindow().window();
    ASSERT_NE(window, nullptr);
    auto* hint = window->findChild<QLabel*>(QStringLiteral("insertionFollowsHint"));
    ASSERT_NE(hint, nullptr);
    // Only the end of the hint is compared, which holds the key names; the explanation before it
    // may change freely up to the words quoted here.
    EXPECT_TRUE(hint->text().endsWith(QStringLiteral("bleibt bestehen. Meta+N oder N im a–z-Fokus.")))
        << hint->text().toStdString();
    // A copy: changes to it reach the store and the open window only through setShortcuts(), which
    // is why each change below is followed by that call.
    PodcastCore::UserShortcuts set = s.shortcuts();
    // set() replaces all chords of the command, so both default keys vanish from the hint. The
    // option modifier is written as Alt and the letter as a capital.
    set.set(PodcastCore::ShortcutCommand::toggleInsertionFollowsPlayback,
            {PodcastCore::ShortcutChord("i", PodcastCore::ShortcutModifiers::option, false)});
    s.setShortcuts(set);
    EXPECT_TRUE(hint->text().endsWith(QStringLiteral("bleibt bestehen. Alt+I."))) << hint->text().toStdString();
    auto* toggle = window->findChild<QCheckBox*>(QStringLiteral("insertionFollows"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->accessibleDescription(), hint->text()) << "the switch is described by its hint";
    // An empty list means that the command has no key at all, and the hint must say so instead of
    // ending in a gap.
    set.set(PodcastCore::ShortcutCommand::toggleInsertionFollowsPlayback, {});
    s.setShortcuts(set);
    EXPECT_TRUE(hint->text().endsWith(QStringLiteral("bleibt bestehen. Nicht belegt.")))
        << hint->text().toStdString();
    window->close();
    AppTest::drainMainQueue();
}

// Runs one editor through recording, refusal, key repeats and a preset change. The steps build on
// each other: the preset question below counts the chord recorded first.
TEST_F(StudioSettingsTest, RecorderTakesRealKeysAndTheEditorShowsConflictsAndRefusals) {
    StudioStore& s = make();
    QWidget window;
    // The window owns the view and deletes it on leaving the test, which happens before the
    // fixture lets go of the store the view refers to.
    auto* view = new ShortcutSettingsView(s, &window);
    window.resize(700, 500);
    window.show();
    QApplication::setActiveWindow(&window);
    // The keys go to the window and not to a field in it, so it must be active before recording
    // starts.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    view->toggleRecording(ShortcutCommand::split);
    // Qt's Control modifier arrives as command in the stored chord. One accepted chord ends the
    // recording without a second toggle.
    QTest::keyClick(&window, Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(view->recording());
    EXPECT_EQ(s.shortcuts().chords(ShortcutCommand::split),
              (std::vector<ShortcutChord>{
                  ShortcutChord("j", ShortcutModifiers::command | ShortcutModifiers::shift, false)}));
    // A conflict does not block the change: the chord is stored although another command has it,
    // and the line names that command.
    EXPECT_TRUE(view->conflictLines()->text().contains("„Clips zusammenkleben“"))
        << view->conflictLines()->text().toStdString();
    // The rows are looked up after the queue has run, so that they reflect the new chord.
    AppTest::drainMainQueue();
    ASSERT_NE(view->row(ShortcutCommand::split), nullptr);
    EXPECT_NE(view->row(ShortcutCommand::split)->findChild<QLabel*>("badge"), nullptr);
    EXPECT_NE(view->row(ShortcutCommand::split)->findChild<QLabel*>("conflict"), nullptr);
    // A row's "…" button draws its dots alone, as a button without a menu does: no arrow over them.
    {
        QWidget* row = view->row(ShortcutCommand::split);
        auto* more = row->findChild<QToolButton*>(QStringLiteral("menu"));
        ASSERT_NE(more, nullptr);
        ASSERT_NE(more->menu(), nullptr);
        // A child of the same row, with the same text and size, inherits the same style and
        // surroundings. The menu is then the one difference left, and the two pictures must match
        // pixel for pixel.
        QToolButton plain(row);
        plain.setText(more->text());
        plain.setFixedSize(more->size());
        EXPECT_EQ(more->grab().toImage(), plain.grab().toImage());
    }

    // A reserved chord is refused and recording goes on; Shift+Escape ends it without change.
    view->toggleRecording(ShortcutCommand::duplicate);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(view->error(), std::string("Strg+Q ist für das System oder Projektbefehle reserviert."));
    EXPECT_EQ(view->recording(), ShortcutCommand::duplicate);
    const auto before = s.shortcuts();
    // The last argument marks the event as an auto-repeat. sendEvent delivers it before returning,
    // so the comparison can follow at once.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, QStringLiteral("k"), true);
    QApplication::sendEvent(&window, &repeat);
    EXPECT_EQ(s.shortcuts(), before) << "a held key's repeats are not recorded";
    QTest::keyClick(&window, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_FALSE(view->recording());
    EXPECT_EQ(s.shortcuts(), before);

    // Keypad 5 and the 5 of the main keys are two chords.
    QKeyEvent pad(QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier, QStringLiteral("5"));
    QKeyEvent main(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    EXPECT_TRUE(StudioKeyEvents::chord(pad).numericPad);
    EXPECT_FALSE(StudioKeyEvents::chord(main).numericPad);
    EXPECT_FALSE(StudioKeyEvents::chord(pad) == StudioKeyEvents::chord(main));

    // Two own changes: switching the preset asks, with three buttons; keeping keeps both.
    view->disable(ShortcutCommand::fadeIn);
    EXPECT_TRUE(view->presetLine()->text().endsWith(" Eigene Änderungen: 2."));
    view->choose(PodcastCore::ShortcutPreset::logicPro);
    QMessageBox* alert = view->confirmation();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), "Eigene Änderungen verwerfen?");
    EXPECT_TRUE(
        alert->text().startsWith("Du hast 2 Funktionen selbst belegt. Beim Wechsel zu „Logic Pro“"));
    QStringList buttons;
    for (QAbstractButton* b : alert->buttons())
        buttons << b->text();
    // Sorted so that the check does not depend on the order in which the box returns its buttons.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Abbrechen", "Eigene behalten", "Verwerfen und wechseln"}));
    // Discarding takes a deliberate press: Return with no button focused cancels.
    ASSERT_NE(alert->defaultButton(), nullptr);
    EXPECT_EQ(alert->defaultButton()->text(), "Abbrechen");
    // choose() has changed nothing yet; the preset waits for the answer.
    EXPECT_EQ(s.shortcuts().preset, PodcastCore::ShortcutPreset::proTools);
    for (QAbstractButton* b : alert->buttons())
        if (b->text() == "Eigene behalten")
            b->click();
    EXPECT_EQ(s.shortcuts().preset, PodcastCore::ShortcutPreset::logicPro);
    // The recorded split and the disabled fadeIn both survive the change of preset.
    EXPECT_EQ(s.shortcuts().overrides.size(), 2u);
    view->restoreAll();
    EXPECT_FALSE(s.shortcuts().isCustomized());
}
