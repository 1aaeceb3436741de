// The voice output's settings and speaking line, offscreen: what each picker offers, the texts, and which
// rows are disabled.

#include "KorvelPodcast/Voice/AssistantSpeechViews.hpp"
#include "KorvelPodcastTests/Support/AppRig.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace KorvelPodcast;

namespace {

// A speaker that makes no sound and never calls Ended, so an utterance counts as running until it
// is stopped. That lets the tests look at the speaking state without timing.
struct Keeper final : AssistantSpeaking {
    void speak(const AssistantSpeechRequest&, Ended) override {}
    void stop() override {}
};

class SpeechSettingsView : public testing::Test {
  protected:
    // The body runs after all members are initialized, so the device and voice lists declared
    // further down are ready.
    SpeechSettingsView() : speech(settings) {
        speech.setSpeaker(std::make_unique<Keeper>());
        // Both functions read the fixture's lists at each call, so a test can change them after
        // the view exists.
        speech.listOutputs = [this](bool) { return devices; };
        speech.listVoices = [this] { return voices; };
    }
    std::unique_ptr<AssistantSpeechSettings> view(bool assistantOn = true) {
        AssistantSpeechHooks hooks;
        // Captured by value, because the hook outlives this call and its parameter.
        hooks.assistantEnabled = [assistantOn] { return assistantOn; };
        // Records the text without speaking it, so a click on the probe button does not start
        // speech in these tests.
        hooks.probe = [this](const std::string& text) { probes.push_back(text); };
        auto made = std::make_unique<AssistantSpeechSettings>(speech, hooks);
        // Qt reports children of a window that was never shown as not visible, so the visibility
        // checks need this.
        made->show();
        return made;
    }
    template <class W> W* find(QWidget& in, const char* name) {
        W* found = in.findChild<W*>(QString::fromLatin1(name));
        // EXPECT instead of ASSERT, since gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Returns all rows of the box, including the language headings of the voice picker.
    QStringList entries(QComboBox* box) {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list << box->itemText(i);
        return list;
    }

    // Must stay above speech, which is built from it: members are initialized in this order and
    // destroyed in reverse.
    Platform::MemorySettingsStore settings;
    AssistantSpeechDisplay speech;
    // Covers the kinds of channel names: eight empty ones, some filled in, and no list at all.
    std::vector<AssistantSpeechDevice> devices = {
        {"octa", 2, "Achtkanal", 8, std::vector<std::string>(8)},
        {"penta", 3, "Fünfkanal", 5, {"Links", "Rechts", "", "", "Mitte"}},
        {"quad", 4, "Vierkanal", 4, {}},
        {"stereo", 5, "Stereo", 2, {}},
    };
    std::vector<AssistantSpeechVoice> voices = {{"gmw/de", "German", "de-DE", 1},
                                                {"gmw/en", "English (GB)", "en-GB", 1}};
    std::vector<std::string> probes;
};

} // namespace

TEST_F(SpeechSettingsView, TheChannelPickerFollowsTheDevice) {
    speech.setEnabled(true);
    struct Case {
        std::string uid;
        std::int64_t first;
        QStringList pairs; // empty: no picker
    };
    // Five channels leave the last one alone. Quad has four channels but first 6 is chosen, so
    // that pair stays in the list as 7/8 with its mark. Stereo has a single pair and needs no
    // picker.
    const std::vector<Case> cases = {
        {"octa", 0, {"Ausgang 1/2", "Ausgang 3/4", "Ausgang 5/6", "Ausgang 7/8"}},
        {"penta", 0, {"Ausgang 1/2 · Links / Rechts", "Ausgang 3/4", "Ausgang 5 · Mitte"}},
        {"quad", 6, {"Ausgang 1/2", "Ausgang 3/4", "Ausgang 7/8 (fehlt)"}},
        {"stereo", 0, {}},
    };
    // One view serves all cases, so the picker has to follow each change of the output while it is
    // shown.
    auto shown = view();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        speech.setOutput({c.uid, "", c.first});
        auto* picker = find<QComboBox>(*shown, "channelPicker");
        EXPECT_EQ(picker->isVisible(), !c.pairs.isEmpty());
        if (!c.pairs.isEmpty()) {
            EXPECT_EQ(entries(picker), c.pairs);
            // First 6 occurs only for quad, where the missing pair is the third entry; the other
            // cases choose the first.
            EXPECT_EQ(picker->currentText(), c.pairs[c.first == 6 ? 2 : 0]);
        }
    }
    // Choosing the pair at 3/4 and marking it marks that pair only.
    speech.setOutput({"octa", "Achtkanal", 0});
    // Index 1 is the pair 3/4, whose first channel is 2 counted from zero, hence the key octa#2.
    // The pair must be chosen before the box is ticked, as the mark goes to the current pair.
    find<QComboBox>(*shown, "channelPicker")->setCurrentIndex(1);
    find<QCheckBox>(*shown, "headphones")->setChecked(true);
    EXPECT_EQ(speech.headphones(), (std::set<std::string>{"octa#2"}));
}

TEST_F(SpeechSettingsView, MissingChoicesStayChosenWithTheirMarks) {
    speech.setEnabled(true);
    // Neither this voice nor the output below is in the fixture's lists, so the view has to show
    // choices it cannot find.
    speech.setVoiceID("gmw/fr");
    speech.setOutput({"gone", "Altes Interface", 0});
    auto shown = view();
    auto* voice = find<QComboBox>(*shown, "voicePicker");
    // The two language names are headings within the list, and the missing voice is added after
    // the installed ones.
    EXPECT_EQ(entries(voice), (QStringList{"Automatisch · beste deutsche Stimme", "Deutsch",
                                           "German · Deutschland · Standard", "English",
                                           "English (GB) · Vereinigtes Königreich · Standard",
                                           "Gewählte Stimme (nicht installiert)"}));
    EXPECT_EQ(voice->currentText(), "Gewählte Stimme (nicht installiert)");
    auto* output = find<QComboBox>(*shown, "outputPicker");
    EXPECT_EQ(output->itemText(0), "Standard-Ausgang des Systems");
    EXPECT_EQ(output->currentText(), "Altes Interface (nicht angeschlossen)");
    // The only German voice has quality 1, whose title says Standard, so the text points to better
    // ones.
    EXPECT_TRUE(find<QLabel>(*shown, "voiceText")
                    ->text()
                    .startsWith("Installiert sind nur deutsche Standard-Stimmen. "));
    EXPECT_FALSE(find<QLabel>(*shown, "outputText")->text().startsWith("Der Standard-Ausgang"));
    // Emptied in both places: the list that would be read on asking again and the one the display
    // holds.
    voices.clear();
    speech.setVoices({});
    EXPECT_TRUE(find<QLabel>(*shown, "voiceText")->text().startsWith("Weitere Stimmen bringt espeak-ng mit"));
    // An unknown id beginning with ki. brings up the row for a missing neural voice.
    speech.setVoiceID("ki.unbekannt");
    EXPECT_TRUE(find<QLabel>(*shown, "neuralMissing")->isVisible());
}

TEST_F(SpeechSettingsView, PercentagesAndDisabledRows) {
    // first is the expected state of the main switch, rest that of all other rows. Qt also reports
    // a widget as disabled when its parent is, so it does not matter which level was switched off.
    auto check = [&](AssistantSpeechSettings& v, bool first, bool rest) {
        EXPECT_EQ(find<QCheckBox>(v, "speechEnabled")->isEnabled(), first);
        for (const char* name : {"speechStatus", "probe"})
            EXPECT_EQ(find<QWidget>(v, name)->isEnabled(), rest) << name;
        for (const char* name : {"voicePicker", "rate", "volume", "outputPicker"})
            EXPECT_EQ(find<QWidget>(v, name)->isEnabled(), rest) << name;
    };
    {
        auto off = view(false);
        check(*off, false, false);
    }
    auto shown = view();
    // With the assistant on and speech still off, the switch is the one row that can be used.
    check(*shown, true, false);
    EXPECT_EQ(find<QLabel>(*shown, "ratePercent")->text(), "100 %");
    EXPECT_EQ(find<QLabel>(*shown, "volumePercent")->text(), "80 %");
    // Set through the widget, so the next line proves that the change reaches the speech object
    // and not just the box.
    find<QCheckBox>(*shown, "speechEnabled")->setChecked(true);
    EXPECT_TRUE(speech.enabled());
    check(*shown, true, true);
    EXPECT_FALSE(find<QCheckBox>(*shown, "headphones")->isEnabled()); // the system default output
    // The slider's value is not the percentage: 25 means tempo 1.25, shown as 125 %.
    find<QSlider>(*shown, "rate")->setValue(25);
    EXPECT_DOUBLE_EQ(speech.rate(), 1.25);
    EXPECT_EQ(find<QLabel>(*shown, "ratePercent")->text(), "125 %");

    find<QPushButton>(*shown, "probe")->click();
    EXPECT_EQ(probes, std::vector<std::string>{"So klingt der Assistent."});
    // The probe hook only recorded the text, so nothing is speaking yet and the stop button stays
    // hidden.
    EXPECT_FALSE(find<QPushButton>(*shown, "stop")->isVisible());
    // The silent speaker never reports an end, so the speaking state holds until the click on
    // stop.
    speech.say("Probe.", 0, 0);
    EXPECT_TRUE(find<QPushButton>(*shown, "stop")->isVisible());
    EXPECT_FALSE(find<QPushButton>(*shown, "probe")->isEnabled());
    find<QPushButton>(*shown, "stop")->click();
    EXPECT_FALSE(speech.isSpeaking());
}

TEST_F(SpeechSettingsView, TheSpeakingLineShowsWhileSpeakingAndStops) {
    int ended = 0;
    // The callback counts how often the line reports that it stopped the speech.
    AssistantSpeakingLine line(speech, [&] { ++ended; });
    line.show();
    auto* text = line.findChild<QLabel*>(QStringLiteral("speakingText"));
    // ASSERT, because the following lines use the pointer.
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->isVisible());
    speech.say("Hallo.", 0, 0);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), "Spricht … Esc oder Alt+Leertaste stoppt");
    auto* stop = line.findChild<QToolButton*>(QStringLiteral("stopSpeaking"));
    EXPECT_EQ(stop->toolTip(), "Sprachausgabe stoppen (Esc)");
    stop->click();
    EXPECT_FALSE(speech.isSpeaking());
    EXPECT_EQ(ended, 1);
    stop->click(); // hidden, and nothing was speaking
    // click() does not depend on visibility, so this shows that a stop without speech is not
    // reported a second time.
    EXPECT_EQ(ended, 1);
}
