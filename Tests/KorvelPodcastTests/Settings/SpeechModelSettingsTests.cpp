// The settings' place "Spracherkennung" over a real Models folder, and the first-use question.

#include "KorvelPodcast/Assistant/AssistantPanel.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/Settings/SpeechModelSettings.hpp"
#include "KorvelPodcast/Settings/StudioSettingsWindow.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/SpeechModelOffer.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TinyWhisperModel.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>

using namespace KorvelPodcast;
namespace fs = std::filesystem;

namespace {

class SpeechModelPlace : public AppTest::StoreTest {
  protected:
    std::string models() const { return home.dataHome() + "/Korvel Brenhal Studio/Models"; }
    void writeModels() {
        fs::create_directories(models());
        TestSupport::TinyWhisperModel().write(models() + "/ggml-tiny.bin");
        TestSupport::TinyWhisperModel english;
        english.vocab = 51864;
        english.write(models() + "/ggml-tiny.en.bin");
        TestSupport::TinyWhisperModel().write(models() + "/cut.bin");
        fs::resize_file(models() + "/cut.bin", 3000);
    }
};

QStringList rows(QTreeWidget* list) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        auto* item = list->topLevelItem(i);
        out << item->text(0) + " | " + item->text(4);
    }
    return out;
}

QStringList choices(QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

TEST_F(SpeechModelPlace, ListsTheFolderAndWritesTheChoiceThatRecognitionReads) {
    StudioStore& s = makeStore();
    writeModels();
    SpeechModelSettings::show(s);
    ASSERT_EQ(s.settings().tab, StudioSettingsTab::system);
    auto* view = s.settingsWindow().view();
    ASSERT_NE(view, nullptr);
    auto* list = view->findChild<QTreeWidget*>("speechModelList");
    auto* combo = view->findChild<QComboBox*>("speechModelChoice");
    auto* remove = view->findChild<QPushButton*>("speechModelRemove");
    ASSERT_TRUE(list && combo && remove);
    EXPECT_EQ(rows(list),
              (QStringList{"cut.bin | Nicht nutzbar: ist unvollständig oder beschädigt",
                           "ggml-tiny.bin | Bereit", "ggml-tiny.en.bin | Bereit, nur für Englisch"}));
    // Each file's SHA-256 (as sha256sum computes it) follows from a worker; the list starts it, whole in the
    // tooltip.
    const auto sha256 = [&](const std::string& name) {
        const std::string out = TestSupport::commandOutput("sha256sum '" + models() + "/" + name + "'");
        return QString::fromStdString(out.substr(0, out.find(' ')));
    };
    EXPECT_TRUE(AppTest::runUntil(
        [&] { return list->topLevelItem(2)->text(3) != QStringLiteral("wird berechnet …"); },
        std::chrono::seconds(30)));
    for (int i = 0; i < 3; ++i) {
        const auto* item = list->topLevelItem(i);
        SCOPED_TRACE(item->text(0).toStdString());
        const QString whole = sha256(item->text(0).toStdString());
        EXPECT_EQ(item->text(3), whole.left(12) + QStringLiteral("…"));
        EXPECT_EQ(item->toolTip(3), QStringLiteral("SHA-256 ") + whole);
    }
    // Only loadable whisper.cpp models can be chosen.
    EXPECT_EQ(choices(combo), (QStringList{"Automatisch: erstes passendes Modell", "ggml-tiny.bin",
                                           "ggml-tiny.en.bin (nur Englisch)"}));

    const std::string tiny = models() + "/ggml-tiny.bin";
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    EXPECT_EQ(s.settingsStore().text(SpeechModelSettings::modelKey), tiny);
    const auto options = Platform::LocalSpeechEngine::optionsFor("de-DE", &s.settingsStore());
    EXPECT_EQ(Platform::LocalSpeechEngine(options).whisperModel("de-DE"), fs::path(tiny));
    EXPECT_TRUE(SpeechModelSettings::hasModelFor("de", &s.settingsStore()));

    // Removing the chosen model drops the choice; the English-only model left does not serve German.
    list->setCurrentItem(list->topLevelItem(1));
    remove->click();
    EXPECT_FALSE(fs::exists(tiny));
    EXPECT_FALSE(s.settingsStore().text(SpeechModelSettings::modelKey));
    EXPECT_FALSE(SpeechModelSettings::hasModelFor("de", &s.settingsStore()));
    EXPECT_TRUE(SpeechModelSettings::hasModelFor("en", &s.settingsStore()));
    EXPECT_EQ(rows(list), (QStringList{"cut.bin | Nicht nutzbar: ist unvollständig oder beschädigt",
                                       "ggml-tiny.en.bin | Bereit, nur für Englisch"}));
    EXPECT_EQ(view->findChild<QLabel*>("speechModelMessage")->text(), "„ggml-tiny.bin“ entfernt.");
}

QMessageBox* offer() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "speechModelOffer" && w->isVisible())
            return qobject_cast<QMessageBox*>(w);
    return nullptr;
}

TEST_F(SpeechModelPlace, TheFirstGermanRequestAsksOnceAndRemembersNo) {
    StudioStore& s = makeStore();
    int ran = 0;
    EXPECT_FALSE(SpeechModelOffer::ask(s, "en-US", nullptr, [&] { ++ran; })); // pocketsphinx hears English
    ASSERT_TRUE(SpeechModelOffer::ask(s, "de-DE", nullptr, [&] { ++ran; }));
    QMessageBox* box = offer();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->informativeText().contains("„Whisper Base (mehrsprachig)“ (149 MB)"))
        << box->informativeText().toStdString();
    QPushButton* no = nullptr;
    for (auto* b : box->buttons())
        if (b->text() == "Nein")
            no = qobject_cast<QPushButton*>(b);
    ASSERT_NE(no, nullptr);
    no->click();
    AppTest::drainMainQueue();
    EXPECT_EQ(ran, 1); // the request goes on to its own failure
    EXPECT_EQ(s.settingsStore().text(SpeechModelOffer::declinedKey), "true");
    EXPECT_FALSE(SpeechModelOffer::ask(s, "de-DE", nullptr, [&] { ++ran; }));
    EXPECT_EQ(offer(), nullptr);

    // With a model for German there is nothing to offer, "Nein" or not.
    s.settingsStore().remove(SpeechModelOffer::declinedKey);
    fs::create_directories(models());
    TestSupport::TinyWhisperModel().write(models() + "/ggml-tiny.bin");
    EXPECT_FALSE(SpeechModelOffer::ask(s, "de-DE", nullptr, [&] { ++ran; }));
}

TEST_F(SpeechModelPlace, TheTalkButtonIsOffWithTheReasonWhileNoModelHearsTheLanguage) {
    StudioStore& s = makeStore();
    auto& supported = assistantSpeechSupported();
    const auto saved = supported;
    supported = [] { return true; };
    AssistantTalkButton talk(s);
    auto& voice = s.assistant().voice;
    voice.setSpeechStatus(AssistantSpeechStatus::languageMissing);
    talk.refresh();
    EXPECT_FALSE(talk.isEnabled());
    EXPECT_EQ(talk.toolTip().toStdString(),
              "Für " + voice.language() +
                  " gibt es auf diesem Computer keine Spracherkennung. Ein Modell "
                  "unter Einstellungen › System › Spracherkennung herunterladen.");
    voice.setSpeechStatus(AssistantSpeechStatus::installed);
    talk.refresh();
    EXPECT_TRUE(talk.isEnabled());
    EXPECT_TRUE(talk.toolTip().startsWith("Halten: sprechen"));
    supported = saved;
}

} // namespace
