// The settings' place "Spracherkennung" over a real Models folder (rescanned as it changes), a file chosen
// anywhere on the disk, the removal's question, the recommendation for this computer, a download's step
// against an unreachable hub, and the first-use question.

#include "KorvelPodcast/Assistant/AssistantPanel.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/Settings/SpeechModelSettings.hpp"
#include "KorvelPodcast/Settings/StudioSettingsWindow.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/SpeechModelOffer.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TinyLanguageModel.hpp"
#include "Support/TinyWhisperModel.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>

using namespace KorvelPodcast;
namespace fs = std::filesystem;

namespace {

class SpeechModelPlace : public AppTest::StoreTest {
  protected:
    // The recommendation depends on the computer: the tests pin one with room for Base.
    SpeechModelSettings::Computer saved = SpeechModelSettings::thisComputer();
    void SetUp() override { SpeechModelSettings::thisComputer() = {8, 16'000'000'000ULL}; }
    void TearDown() override {
        SpeechModelSettings::thisComputer() = saved;
        StoreTest::TearDown();
    }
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

// The folder is read on a worker: the rows once they are what the test expects, else as they were last.
QStringList rowsOnceThey(QTreeWidget* list, const QStringList& expected) {
    AppTest::runUntil([&] { return rows(list) == expected; }, std::chrono::seconds(10));
    return rows(list);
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
    const QStringList three{"cut.bin | Nicht nutzbar: ist unvollständig oder beschädigt",
                            "ggml-tiny.bin | Bereit · sehr schnell",
                            "ggml-tiny.en.bin | Bereit, nur für Englisch"};
    EXPECT_EQ(rowsOnceThey(list, three), three);
    // Each file's SHA-256 (as sha256sum computes it) follows from a worker; the list starts it, whole in the
    // tooltip.
    const auto sha256 = [&](const std::string& name) {
        const std::string out = TestSupport::commandOutput("sha256sum '" + models() + "/" + name + "'");
        return QString::fromStdString(out.substr(0, out.find(' ')));
    };
    // Every row, each once its own digest has come (a row may show "–" until the worker has started).
    EXPECT_TRUE(AppTest::runUntil(
        [&] {
            for (int i = 0; i < 3; ++i)
                if (list->topLevelItem(i)->text(3) != sha256(list->topLevelItem(i)->text(0).toStdString()).left(12) +
                                                           QStringLiteral("…"))
                    return false;
            return true;
        },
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

    // "Entfernen" asks first, "Abbrechen" the default; cancelled, the file stays.
    list->setCurrentItem(list->topLevelItem(1));
    prompts->answer(ButtonRole::reject);
    remove->click();
    ASSERT_EQ(prompts->shownAlerts.size(), 1U);
    const Alert& question = prompts->shownAlerts.front();
    EXPECT_EQ(question.title, "„ggml-tiny.bin“ entfernen?");
    ASSERT_EQ(question.buttons.size(), 2U);
    EXPECT_EQ(question.buttons[0].title, "Abbrechen");
    EXPECT_EQ(question.buttons[0].role, ButtonRole::reject);
    EXPECT_EQ(question.buttons[1].role, ButtonRole::destructive);
    EXPECT_TRUE(fs::exists(tiny));
    EXPECT_EQ(s.settingsStore().text(SpeechModelSettings::modelKey), tiny);

    // Removing the chosen model drops the choice; the English-only model left does not serve German.
    prompts->answer(ButtonRole::destructive);
    remove->click();
    EXPECT_FALSE(fs::exists(tiny));
    EXPECT_FALSE(s.settingsStore().text(SpeechModelSettings::modelKey));
    EXPECT_FALSE(SpeechModelSettings::hasModelFor("de", &s.settingsStore()));
    EXPECT_TRUE(SpeechModelSettings::hasModelFor("en", &s.settingsStore()));
    const QStringList two{"cut.bin | Nicht nutzbar: ist unvollständig oder beschädigt",
                          "ggml-tiny.en.bin | Bereit, nur für Englisch"};
    EXPECT_EQ(rowsOnceThey(list, two), two);
    EXPECT_EQ(view->findChild<QLabel*>("speechModelMessage")->text(), "„ggml-tiny.bin“ entfernt.");
}

TEST_F(SpeechModelPlace, AFileAnywhereIsChosenWhereItLiesOrRefusedWithTheReason) {
    StudioStore& s = makeStore();
    SpeechModelSettings::show(s);
    auto* view = s.settingsWindow().view();
    auto* pick = view->findChild<QPushButton*>("speechModelPick");
    auto* message = view->findChild<QLabel*>("speechModelMessage");
    auto* combo = view->findChild<QComboBox*>("speechModelChoice");
    ASSERT_TRUE(pick && message && combo);
    const std::string elsewhere = home.home + "/Downloads";
    fs::create_directories(elsewhere);
    TestSupport::TinyWhisperModel().write(elsewhere + "/ggml-tiny.bin");
    TestSupport::TinyWhisperModel().write(elsewhere + "/cut.bin");
    fs::resize_file(elsewhere + "/cut.bin", 3000);
    TestSupport::TinyLanguageModel().write(elsewhere + "/assistant.gguf");
    TestSupport::writeFile(elsewhere + "/notes.txt", "keine Modelldatei\n");
    const auto pickFile = [&](const std::string& path) {
        message->clear();
        prompts->choose({path});
        pick->click();
        AppTest::runUntil([&] { return !message->text().isEmpty() && !message->text().endsWith("wird geprüft …"); },
                          std::chrono::seconds(10));
        return message->text().toStdString();
    };

    const struct {
        const char* file;
        const char* refusal;
    } refused[] = {
        {"cut.bin", "„cut.bin“ lässt sich nicht wählen: Die Datei ist unvollständig oder beschädigt."},
        {"notes.txt",
         "„notes.txt“ lässt sich nicht wählen: Die Datei ist weder ein whisper.cpp- noch ein GGUF-Modell."},
        {"assistant.gguf", "„assistant.gguf“ lässt sich nicht wählen: Es ist ein GGUF-Sprachmodell für freie "
                           "Befehle, kein whisper.cpp-Modell; solche Modelle wirken aus dem Modellordner."},
        {"gone.bin", "„gone.bin“ lässt sich nicht wählen: Die Datei fehlt."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(pickFile(elsewhere + "/" + c.file), c.refusal);
        EXPECT_FALSE(s.settingsStore().text(SpeechModelSettings::modelKey));
    }

    const std::string tiny = elsewhere + "/ggml-tiny.bin";
    EXPECT_EQ(pickFile(tiny), "„ggml-tiny.bin“ ist gewählt; die Datei bleibt in „" + elsewhere + "“.");
    EXPECT_EQ(s.settingsStore().text(SpeechModelSettings::modelKey), tiny);
    EXPECT_FALSE(fs::exists(models())); // not copied
    const auto options = Platform::LocalSpeechEngine::optionsFor("de-DE", &s.settingsStore());
    EXPECT_EQ(Platform::LocalSpeechEngine(options).whisperModel("de-DE"), fs::path(tiny));
    EXPECT_TRUE(SpeechModelSettings::hasModelFor("de", &s.settingsStore()));
    EXPECT_TRUE(AppTest::runUntil(
        [&] { return combo->currentText() == "ggml-tiny.bin (außerhalb des Modellordners)"; },
        std::chrono::seconds(10)))
        << combo->currentText().toStdString();

    // A cancelled panel changes nothing.
    prompts->choose({});
    pick->click();
    EXPECT_EQ(s.settingsStore().text(SpeechModelSettings::modelKey), tiny);
}

TEST_F(SpeechModelPlace, TheListFollowsTheFolderFromBeforeItExists) {
    StudioStore& s = makeStore();
    SpeechModelSettings::show(s);
    auto* list = s.settingsWindow().view()->findChild<QTreeWidget*>("speechModelList");
    const QStringList none{"Noch kein Modell installiert | "};
    ASSERT_EQ(rowsOnceThey(list, none), none);
    // The folder does not exist yet; a file copied in by hand shows without a click.
    ASSERT_FALSE(fs::exists(models()));
    fs::create_directories(models());
    TestSupport::TinyWhisperModel().write(models() + "/.ggml-tiny.bin.part");
    fs::rename(models() + "/.ggml-tiny.bin.part", models() + "/ggml-tiny.bin");
    const QStringList tiny{"ggml-tiny.bin | Bereit · sehr schnell"};
    EXPECT_EQ(rowsOnceThey(list, tiny), tiny);
    fs::remove(models() + "/ggml-tiny.bin");
    EXPECT_EQ(rowsOnceThey(list, none), none);
}

TEST_F(SpeechModelPlace, MarksTheModelThatSuitsGermanOnThisComputer) {
    // Base from four cores and 8 GB (a computer sold with 8 GB reports a little less), else Tiny.
    const struct {
        unsigned cores;
        std::uint64_t memory;
        const char* model;
    } rule[] = {{4, 8'000'000'000ULL, "base"}, {16, 7'600'000'000ULL, "base"}, {3, 64'000'000'000ULL, "tiny"},
                {16, 4'000'000'000ULL, "tiny"}, {1, 2'000'000'000ULL, "tiny"}};
    for (const auto& c : rule)
        EXPECT_EQ(SpeechModelSettings::recommendedFor(c.cores, c.memory), c.model) << c.cores << " " << c.memory;

    StudioStore& s = makeStore();
    fs::create_directories(models());
    TestSupport::TinyWhisperModel().write(models() + "/ggml-base.bin");
    TestSupport::TinyWhisperModel().write(models() + "/ggml-tiny.bin");
    const auto menuTexts = [&] {
        auto* view = s.settingsWindow().view();
        view->findChild<QPushButton*>("speechModelDownload")->click();
        QStringList out;
        QMenu* menu = view->findChild<QMenu*>("speechModelCatalogue");
        if (menu == nullptr)
            return out;
        for (QAction* a : menu->actions())
            out << a->text() + (menu->defaultAction() == a ? " [default]" : "");
        menu->close();
        AppTest::drainMainQueue();
        return out;
    };
    SpeechModelSettings::show(s);
    auto* list = s.settingsWindow().view()->findChild<QTreeWidget*>("speechModelList");
    const QStringList roomy{"ggml-base.bin | Bereit · schnell · empfohlen", "ggml-tiny.bin | Bereit · sehr schnell"};
    EXPECT_EQ(rowsOnceThey(list, roomy), roomy);
    EXPECT_EQ(list->topLevelItem(0)->toolTip(4), "Bereit · schnell · Empfohlen für Deutsch auf diesem Computer");
    EXPECT_EQ(menuTexts(),
              (QStringList{"Whisper Tiny (mehrsprachig) · 79 MB · sehr schnell",
                           "Whisper Base (mehrsprachig) · 149 MB · schnell · Empfohlen für Deutsch auf diesem "
                           "Computer [default]",
                           "Whisper Small (mehrsprachig) · 489 MB · langsamer",
                           "Whisper Medium (mehrsprachig) · 1,6 GB · langsam",
                           "Qwen2.5 0.5B Instruct (freie Befehle) · 493 MB",
                           "SmolLM2 135M Instruct (freie Befehle) · 146 MB",
                           "SmolLM2 360M Instruct (freie Befehle) · 387 MB"}));
    EXPECT_EQ(s.settingsWindow().view()->findChild<QLabel*>("speechModelAdvice")->text(),
              "Empfohlen für Deutsch auf diesem Computer: Whisper Base (mehrsprachig) · 149 MB · schnell.");

    // Two cores and 4 GB: Tiny, and Base is slow there.
    SpeechModelSettings::thisComputer() = {2, 4'000'000'000ULL};
    SpeechModelSettings::show(s);
    const QStringList small{"ggml-base.bin | Bereit · langsam", "ggml-tiny.bin | Bereit · sehr schnell · empfohlen"};
    EXPECT_EQ(rowsOnceThey(list, small), small);
    const QStringList menu = menuTexts();
    ASSERT_EQ(menu.size(), 7);
    EXPECT_EQ(menu[0], "Whisper Tiny (mehrsprachig) · 79 MB · sehr schnell · Empfohlen für Deutsch auf diesem "
                       "Computer [default]");
    EXPECT_EQ(menu[1], "Whisper Base (mehrsprachig) · 149 MB · langsam");
}

TEST_F(SpeechModelPlace, ADownloadShowsItsStepAndAnUnreachableHubSaysSo) {
    // Nothing listens on port 1: the hub is out of reach, as without a network.
    home.set("HF_ENDPOINT", "https://127.0.0.1:1");
    home.set("NO_PROXY", "*");
    home.set("no_proxy", "*");
    StudioStore& s = makeStore();
    SpeechModelSettings::show(s);
    auto* message = s.settingsWindow().view()->findChild<QLabel*>("speechModelMessage");
    auto& downloads = SpeechModelDownloads::instance();
    QStringList shown;
    // After the section's own handler, so the line is already written.
    QObject::connect(&downloads, &SpeechModelDownloads::changed, message,
                     [&] { shown << message->text(); });
    downloads.start("tiny");
    ASSERT_TRUE(AppTest::runUntil([&] { return !downloads.running(); }, std::chrono::seconds(30)));
    ASSERT_GE(shown.size(), 2);
    EXPECT_TRUE(shown.contains("„Whisper Tiny (mehrsprachig)“: ggml-tiny.bin wird geladen … 0 %")) << shown.join(" / ").toStdString();
    EXPECT_TRUE(shown.back().startsWith("Download fehlgeschlagen: Keine Verbindung zum Server"))
        << shown.back().toStdString();
    EXPECT_FALSE(fs::exists(models() + "/ggml-tiny.bin"));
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
    // The words a turn that tries fails with: the missing model and where to get one.
    EXPECT_TRUE(talk.toolTip().startsWith(QString::fromStdString(
        "Für " + voice.language() + " gibt es auf diesem Computer keine Spracherkennung. ")))
        << talk.toolTip().toStdString();
    EXPECT_TRUE(talk.toolTip().contains(QString::fromUtf8("Einstellungen › System › Spracherkennung")))
        << talk.toolTip().toStdString();
    voice.setSpeechStatus(AssistantSpeechStatus::installed);
    talk.refresh();
    EXPECT_TRUE(talk.isEnabled());
    EXPECT_TRUE(talk.toolTip().startsWith("Halten: sprechen"));
    supported = saved;
}

} // namespace
