// The assistant panel's voice side on the offscreen platform: the talk button's press and release times
// and its accessible action, the Alt+Space and Escape key monitor, the click that takes the field's focus,
// the microphone's status lines per phase and purpose, and the rows of the assistant's settings.

#include "KorvelPodcastTests/Assistant/AssistantPanelFixture.hpp"

#include "KorvelPodcast/Shell/KeyboardBridge.hpp"
#include "KorvelPodcast/Widgets/SheetPresentation.hpp"
#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>

using namespace AppTest;
using namespace KorvelPodcast;
using MicPhase = NarrelleDisplay::Phase;
using Purpose = NarrelleDisplay::Purpose;

namespace {

// Replaces the talk button's callbacks with counters, so presses and releases can be counted
// without a microphone. A release entry without a value stands for a release that carries no time.
class AssistantTalkViews : public AssistantPanelTest {
  protected:
    int pressed = 0;
    std::vector<std::optional<double>> released;
    std::function<bool()> supported;
    std::function<AssistantSpeechStatus(const std::string&)> askStatus;

    void SetUp() override {
        AssistantPanelTest::SetUp();
        // This hook is shared beyond the fixture, so the original is kept and put back in
        // TearDown. Otherwise later tests would find speech supported on any machine.
        supported = assistantSpeechSupported();
        assistantSpeechSupported() = [] { return true; };
        // As if a model heard the language: the panel asks when it is shown.
        askStatus = d().voice.askStatus;
        d().voice.askStatus = [](const std::string&) { return AssistantSpeechStatus::installed; };
    }
    void TearDown() override {
        assistantSpeechSupported() = supported;
        AssistantPanelTest::TearDown();
    }
    AssistantPanel& listen() {
        // The panel has to be open before its talk callbacks can be replaced. From here on the
        // button and the key monitor reach only the counters, and no turn starts.
        open();
        AssistantTalk talk;
        talk.pressed = [this] { ++pressed; };
        talk.released = [this](std::optional<double> at) { released.push_back(at); };
        panel->setTalk(talk);
        return *panel;
    }
    // One key event through the application, to the focus widget or else the window.
    void send(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text,
              bool repeat = false) {
        QKeyEvent event(type, key, modifiers, text, repeat);
        // Sent through the application so that its event filters run first, which is how the key
        // monitor gets to see a key before the widget does. sendEvent returns after delivery, so
        // results can be checked at once.
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QApplication::sendEvent(to, &event);
    }
    void speak() {
        d().speech.setEnabled(true);
        // The sentence is long so that the voice is still busy when the test sends its key. A
        // short one could end by itself and make the key look effective.
        d().speech.say(
            "Ein langer Satz, der eine ganze Weile braucht, bis er zu Ende gesprochen ist, und noch "
            "ein wenig länger als das.",
            0, 0);
        ASSERT_TRUE(d().speech.isSpeaking());
    }
};

} // namespace

TEST_F(AssistantTalkViews, AHeldPressCallsOnceAndReleasesWithTheReleaseTime) {
    listen();
    QWidget* button = panel->talkButton();
    ASSERT_FALSE(button->isHidden());
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    // Taken after the press, so the duration computed from it is never longer than the real hold.
    const double pressedAt = assistantUptime();
    // Five waits of 200 ms make a hold of at least one second. The small moves in between must
    // neither count as new presses nor end the hold.
    for (int i = 0; i < 5; ++i) {
        QTest::mouseMove(button, QPoint(6 + i, 6));
        QTest::qWait(200);
    }
    // The two readings enclose the release, so the reported time must be that of the release
    // itself and not of the press or of a later callback.
    const double before = assistantUptime();
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(9, 6));
    const double after = assistantUptime();
    EXPECT_EQ(pressed, 1);
    ASSERT_EQ(released.size(), 1u);
    ASSERT_TRUE(released[0]);
    EXPECT_GE(*released[0], before);
    EXPECT_LE(*released[0], after);
    EXPECT_GE(*released[0] - pressedAt, 1.0);

    // For assistive technology: one button "Sprechen" whose action presses and at once releases untimed.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Sprechen"));
    // Without children a screen reader meets one button, not a button with separate parts inside.
    EXPECT_EQ(element->childCount(), 0);
    ASSERT_TRUE(element->actionInterface());
    // An accessible action has no duration, so the release follows in the same call and without a
    // time. It must not look like a hold of zero length.
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed, 2);
    ASSERT_EQ(released.size(), 2u);
    EXPECT_FALSE(released[1]);

    // Spoken commands off: no button.
    d().voice.setSpeechEnabled(false);
    drainMainQueue();
    EXPECT_TRUE(button->isHidden());
}

// The blocks share one panel and one pair of counters, so their order matters: after the first
// block the counts must stay at one press and one release to the end.
TEST_F(AssistantTalkViews, TheKeyMonitorTable) {
    listen();
    auto altSpace = [&](QEvent::Type type, bool repeat = false) {
        send(type, Qt::Key_Space, Qt::AltModifier, QStringLiteral(" "), repeat);
    };

    {
        SCOPED_TRACE("held with auto-repeat: one press, one release at the last key-up");
        // The field has the focus so that a space slipping past the monitor would show up as typed
        // text.
        panel->field()->setFocus();
        altSpace(QEvent::KeyPress);
        // While a key is held, auto-repeat delivers pairs of release and press, both marked as
        // repeats. Taking such a release for a real one would end the turn while the user is still
        // speaking.
        for (int i = 0; i < 3; ++i) {
            altSpace(QEvent::KeyRelease, true);
            altSpace(QEvent::KeyPress, true);
        }
        EXPECT_EQ(pressed, 1);
        EXPECT_TRUE(released.empty()) << "repeated releases do not end the turn";
        const double before = assistantUptime();
        // Sent without Alt, as when Alt is let go before the space bar. The release must be
        // recognised by its key alone, or the turn would never end.
        send(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        const double after = assistantUptime();
        ASSERT_EQ(released.size(), 1u);
        EXPECT_GE(released[0].value_or(0), before);
        EXPECT_LE(released[0].value_or(0), after);
        EXPECT_EQ(panel->field()->text(), QString()) << "the presses are consumed, no space typed";
        send(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        EXPECT_EQ(released.size(), 1u) << "a space key-up without a press does nothing";
    }
    {
        SCOPED_TRACE("bound by the user to an editor action: it passes and the action runs");
        // The user's own binding takes precedence over the talk key, so the counters must not move
        // while the editor's action runs.
        PodcastCore::UserShortcuts shortcuts = s->shortcuts();
        PodcastCore::ShortcutChord chord;
        chord.key = " ";
        chord.modifiers = PodcastCore::ShortcutModifiers::option;
        shortcuts.set(PodcastCore::ShortcutCommand::chapter, {chord});
        s->setShortcuts(shortcuts);
        KorvelPodcast::holdsEditorKeys(window.get()); // the window stands for the timeline
        KeyboardBridge bridge(*s, panel);
        std::vector<PodcastCore::EditorAction> ran;
        // Records the action instead of running it, so the session stays as it is for the blocks
        // below.
        bridge.setDispatch([&](const PodcastCore::EditorAction& a) { ran.push_back(a); });
        // The monitor sees the key first, as the one installed last.
        qApp->removeEventFilter(panel->talkKeys());
        qApp->installEventFilter(panel->talkKeys());
        // The field gives up the focus first, because a key typed into a text field is not the
        // timeline's to handle.
        panel->field()->clearFocus();
        window->setFocus();
        altSpace(QEvent::KeyPress);
        altSpace(QEvent::KeyRelease);
        EXPECT_EQ(pressed, 1);
        // Exactly one action for a press and its release: the key-up must not run it again.
        ASSERT_EQ(ran.size(), 1u);
        EXPECT_EQ(ran[0], PodcastCore::action(PodcastCore::ShortcutCommand::chapter));
        // The binding is taken back, since the blocks below expect Alt+Space to belong to the
        // assistant again.
        shortcuts.reset(PodcastCore::ShortcutCommand::chapter);
        s->setShortcuts(shortcuts);
    }
    {
        SCOPED_TRACE("a modal dialog open: untouched");
        QDialog dialog(window.get());
        dialog.setModal(true);
        dialog.show();
        ASSERT_TRUE(QApplication::activeModalWidget());
        altSpace(QEvent::KeyPress);
        altSpace(QEvent::KeyRelease);
        EXPECT_EQ(pressed, 1);
        // Closing the dialog does not have to make the window active again by itself, so this is
        // done and awaited here. The next block needs an active window and no modal one.
        dialog.hide();
        drainMainQueue();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    {
        SCOPED_TRACE("Escape while speaking stops the voice and is consumed");
        // A plan is put on show first, so the first Escape has something it could wrongly discard.
        type(QStringLiteral("Spur 1 in Moderator umbenennen"));
        key(Qt::Key_Return);
        ASSERT_TRUE(planShown());
        speak();
        // Conditions for the monitor to act on Escape. Checked one by one, they tell a wrong
        // set-up from a wrong reaction.
        ASSERT_EQ(QApplication::activeWindow(), window.get());
        ASSERT_EQ(QApplication::focusWidget(), panel->field());
        ASSERT_FALSE(QApplication::activeModalWidget());
        send(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, {});
        EXPECT_FALSE(d().speech.isSpeaking());
        EXPECT_TRUE(planShown()) << "the panel never saw that Escape";
        // The same key a second time, now with the voice silent: it reaches the panel, which
        // discards the plan.
        send(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, {});
        EXPECT_FALSE(d().outcome()) << "a silent assistant leaves Escape to the panel";
    }
    {
        SCOPED_TRACE("spoken commands off: Alt+Space only stops the voice");
        d().voice.setSpeechEnabled(false);
        // The spoken answers have a switch of their own, so the voice can speak although spoken
        // commands are off. That leaves Alt+Space with something to stop.
        speak();
        altSpace(QEvent::KeyPress);
        altSpace(QEvent::KeyRelease);
        EXPECT_FALSE(d().speech.isSpeaking());
        // Still the counts from the first block: stopping the voice neither starts a turn nor ends
        // one.
        EXPECT_EQ(pressed, 1);
        EXPECT_EQ(released.size(), 1u);
    }
}

TEST_F(AssistantTalkViews, AClickOutsideTheFieldTakesItsFocus) {
    listen();
    panel->field()->setFocus();
    ASSERT_TRUE(panel->field()->hasFocus());
    QTest::mouseClick(panel->field(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(panel->field()->hasFocus()) << "a click into the field keeps it";
    // A plain label does not accept the focus on a click, so Qt alone would leave it in the field.
    // Only the panel's own handling can take it away.
    auto* elsewhere = new QLabel(QStringLiteral("Timeline"), window.get());
    window->layout()->addWidget(elsewhere);
    drainMainQueue();
    QTest::mouseClick(elsewhere, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(panel->field()->hasFocus());
}

// With no model for German (the test's empty HOME) the talk button is off before anyone presses it, and its
// tooltip and the status line give the reason a press gives: the real recogniser's words.
TEST_F(AssistantTalkViews, WithoutAGermanModelTheButtonSaysWhyBeforeItIsPressed) {
    // Takes back the fixture's two replacements, so both the support check and the status come
    // from what is installed here.
    assistantSpeechSupported() = supported; // this machine's recognisers
    NarrelleDisplay& voice = d().voice;
    voice.askStatus = askStatus;
    if (voice.locale() != "de_DE")
        voice.setLocale("de_DE");
    drainMainQueue();
    // The unknown status makes the panel ask when it opens. It is set after the language, so an
    // answer from the change of language cannot stand in for the one under test.
    voice.setSpeechStatus(AssistantSpeechStatus::unknown); // as a new studio starts
    open();
    drainMainQueue();
    auto* talk = panel->talkButton();
    ASSERT_FALSE(talk->isHidden()) << "no recogniser at all on this machine (pocketsphinx-en-us or whisper.cpp)";
    ASSERT_EQ(voice.speechStatus(), AssistantSpeechStatus::languageMissing);
    EXPECT_FALSE(talk->isEnabled());
    const QString reason = talk->toolTip();
    EXPECT_TRUE(reason.startsWith(QString::fromUtf8("Für Deutsch gibt es auf diesem Computer keine Spracherkennung. ")))
        << reason.toStdString();
    EXPECT_TRUE(reason.contains(QString::fromUtf8("Einstellungen › System › Spracherkennung"))) << reason.toStdString();
    QStringList hints = shownTexts(panel, "statusHint");
    // The panel's label contains zero-width spaces, which let long words wrap, and the tooltip
    // does not. They are removed so that the two texts can be compared.
    for (QString& h : hints)
        h.remove(QChar(0x200B));
    EXPECT_EQ(hints, QStringList{reason}) << "the reason shows in the panel too";
    EXPECT_TRUE(panel->findChild<QLabel*>(QStringLiteral("statusStopWords"))->isHidden());

    // Alt+Space still tries: the turn fails with the same words.
    assistantTalkPressed(*s);
    // The turn fails some time after the call, so the test waits for the notice instead of reading
    // it at once.
    ASSERT_TRUE(runUntil([&] { return voice.notice().has_value(); }));
    EXPECT_EQ(QString::fromStdString(*voice.notice()), reason);
    // Ends the attempt so that no turn is left running when the fixture is taken down.
    cancelAssistantTalk(*s, std::nullopt);
}

TEST_F(AssistantTalkViews, StatusLinesPerPhaseAndPurpose) {
    listen();
    NarrelleDisplay& voice = d().voice;
    const QString wake = QString::fromUtf8("Freihändig · „Hey Brisolette …“ startet einen Auftrag");
    struct Row {
        MicPhase phase;
        Purpose purpose;
        QString text;
        // The state of the dot beside the line: true for an open or working microphone, false for
        // one that only waits, no value for no dot.
        std::optional<bool> active;
    };
    // The purpose counts only in some phases. Starting has a line for each purpose, latched tells
    // talk from answer, and monitoring treats talk like wake. While latched for an answer the line
    // leaves out the second tap, which is offered only for talk.
    const std::vector<Row> rows{
        {MicPhase::starting, Purpose::talk, QString::fromUtf8("Mikrofon startet …"), true},
        {MicPhase::starting, Purpose::wake, QString::fromUtf8("Freihändig startet …"), false},
        {MicPhase::starting, Purpose::answer, QString::fromUtf8("Mikrofon öffnet für die Antwort …"), false},
        {MicPhase::holding, Purpose::wake, QString::fromUtf8("Hört zu … Loslassen beendet."), true},
        {MicPhase::latched, Purpose::talk,
         QString::fromUtf8("Hört zu … Sprechpause oder erneutes Tippen beendet."), true},
        {MicPhase::latched, Purpose::answer, QString::fromUtf8("Hört zu … Sprechpause beendet."), true},
        {MicPhase::finishing, Purpose::talk, QString::fromUtf8("Wird erkannt …"), true},
        {MicPhase::monitoring, Purpose::answer,
         QString::fromUtf8("Wartet auf deine Antwort … ohne Taste antworten"), false},
        {MicPhase::monitoring, Purpose::wake, wake, false},
        {MicPhase::monitoring, Purpose::talk, wake, false},
        {MicPhase::idle, Purpose::talk,
         QString::fromUtf8(
             "Mikro oder Alt+Leertaste halten: sprechen · kurz tippen: hört bis zur Sprechpause"),
         std::nullopt},
    };
    for (const Row& row : rows) {
        voice.setPhase(row.phase);
        voice.setPurpose(row.purpose);
        // The line is computed straight from the store's state, so the loop needs no draining.
        // Only the labels checked after it do.
        auto line = NarrelleStatus::mainLine(*s);
        ASSERT_TRUE(line) << row.text.toStdString();
        EXPECT_EQ(line->text, row.text);
        EXPECT_EQ(line->active, row.active) << row.text.toStdString();
    }
    drainMainQueue();
    // The last row left the phase idle, and there the hint about stop words shows. isHidden asks
    // about the label's own setting, whatever its parents do.
    EXPECT_FALSE(panel->findChild<QLabel*>(QStringLiteral("statusStopWords"))->isHidden());

    // The model download's progress takes the main line with a red dot, and the stop words go.
    voice.setPhase(MicPhase::holding);
    // Holding alone would give the line for letting go of the key. Progress comes before the
    // phase, since the user has to wait for the download first.
    voice.setProgress("Sprachmodell wird geladen … 42 %");
    EXPECT_EQ(NarrelleStatus::mainLine(*s),
              (NarrelleStatus::Main{QString::fromUtf8("Sprachmodell wird geladen … 42 %"), true}));
    drainMainQueue();
    EXPECT_TRUE(panel->findChild<QLabel*>(QStringLiteral("statusStopWords"))->isHidden());
    // Cleared before the next part, or the progress would go on covering the main line.
    voice.setProgress(std::nullopt);

    // Spoken commands off: no hint, no stop words, no button; the monitor's note and the notice stay.
    voice.setPhase(MicPhase::idle);
    voice.setSpeechEnabled(false);
    voice.setMonitorNote("Freihändig pausiert während der Aufnahme.");
    voice.setNotice("Mikrofon fehlt.");
    drainMainQueue();
    EXPECT_EQ(NarrelleStatus::mainLine(*s), std::nullopt);
    EXPECT_TRUE(panel->findChild<QLabel*>(QStringLiteral("statusStopWords"))->isHidden());
    EXPECT_TRUE(panel->talkButton()->isHidden());
    // The note and the notice have labels of their own, so they do not vanish with the main line
    // when spoken commands are off.
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("statusMonitorNote"))->text(),
              QString::fromUtf8("Freihändig pausiert während der Aufnahme."));
    EXPECT_FALSE(panel->findChild<QLabel*>(QStringLiteral("statusNotice"))->isHidden());
}

TEST_F(AssistantTalkViews, SettingsRowsFollowTheSwitchesAndTheRecogniser) {
    open();
    NarrelleDisplay& voice = d().voice;
    auto toggle = std::make_unique<AssistantSettingToggle>(*s, 0);
    auto check = [&](const char* name) { return toggle->findChild<QCheckBox*>(QString::fromLatin1(name)); };
    auto combo = [&](const char* name) { return toggle->findChild<QComboBox*>(QString::fromLatin1(name)); };
    struct Row {
        // The first three values are the situation, the next three say which controls must then be
        // usable.
        bool assistant, speech, supported;
        bool speechToggle, speechRows, model;
    };
    // The speech switch needs the assistant and a recogniser, the rows below it also need speech
    // switched on, and the model switch needs only the assistant. The third row shows the
    // difference: without a recogniser the speech controls are off while the model stays
    // available.
    for (const Row& row :
         {Row{true, true, true, true, true, true}, Row{true, false, true, true, false, true},
          Row{true, true, false, false, false, true}, Row{false, true, true, false, false, false}}) {
        SCOPED_TRACE(testing::Message() << row.assistant << row.speech << row.supported);
        // The row is captured by copy, so the function stays valid after the loop's temporary list
        // is gone.
        assistantSpeechSupported() = [=] { return row.supported; };
        d().setEnabled(row.assistant);
        voice.setSpeechEnabled(row.speech);
        toggle->refresh();
        // The main switch stays usable in each row, or an assistant once switched off could not be
        // switched on again here.
        EXPECT_TRUE(check("assistantEnabled")->isEnabled());
        EXPECT_EQ(check("assistantEnabled")->isChecked(), row.assistant);
        EXPECT_EQ(check("speechEnabled")->isEnabled(), row.speechToggle);
        for (const char* name : {"speechLocale", "speechInput", "answerSeconds"})
            EXPECT_EQ(combo(name)->isEnabled(), row.speechRows) << name;
        EXPECT_EQ(check("handsFree")->isEnabled(), row.speechRows);
        EXPECT_EQ(check("modelEnabled")->isEnabled(), row.model);
        if (!row.supported) {
            EXPECT_EQ(toggle->speechText(),
                      QString::fromUtf8(
                          "Sprachbefehle brauchen pocketsphinx oder whisper.cpp auf diesem Computer."));
        }
    }
    // The last row left the assistant off. From a known state the first click below means "off"
    // and the second "on" again.
    assistantSpeechSupported() = [] { return true; };
    d().setEnabled(true);
    voice.setSpeechEnabled(true);

    // The main switch writes through; the answer times are the five choices.
    check("assistantEnabled")->click();
    EXPECT_FALSE(d().enabled());
    check("assistantEnabled")->click();
    QStringList answers;
    for (int i = 0; i < combo("answerSeconds")->count(); ++i)
        answers << combo("answerSeconds")->itemText(i);
    EXPECT_EQ(answers, (QStringList{QStringLiteral("Aus"), QStringLiteral("5 s"), QStringLiteral("8 s"),
                                    QStringLiteral("12 s"), QStringLiteral("20 s")}));

    // A chosen microphone that is gone stays selectable under its stored name.
    voice.setInputs({{"usb-1", 3, "USB-Mikro"}});
    // This id is not among the connected inputs, so the list cannot look up a name and falls back
    // on the stored one.
    voice.setInputUID("usb-weg");
    voice.setInputName("Altes Headset");
    toggle->refresh();
    QComboBox* input = combo("speechInput");
    // The system's default, the one connected microphone and the missing one, which is added last
    // and stays selected so that opening the settings does not change the choice.
    ASSERT_EQ(input->count(), 3);
    EXPECT_EQ(input->itemText(0), QStringLiteral("Standard-Eingang des Systems"));
    EXPECT_EQ(input->itemText(1), QStringLiteral("USB-Mikro"));
    EXPECT_EQ(input->itemText(2), QStringLiteral("Altes Headset (nicht angeschlossen)"));
    EXPECT_EQ(input->currentIndex(), 2);
    voice.setInputName("");
    toggle->refresh();
    EXPECT_EQ(combo("speechInput")->itemText(2),
              QString::fromUtf8("Gewähltes Mikrofon (nicht angeschlossen)"));
    // Emits the signal that a user's pick sends. Setting the index from code would not emit it,
    // and the choice would not be written.
    combo("speechInput")->activated(0);
    EXPECT_EQ(voice.inputUID(), "");

    // setChecked emits toggled but not clicked, so this also shows that the row listens to the
    // state and not just to the mouse.
    check("modelEnabled")->setChecked(false);
    EXPECT_FALSE(voice.modelEnabled());
    EXPECT_EQ(toggle->modelText(), QString::fromUtf8("Aus: Es gilt nur der feste Befehlsparser."));
}
