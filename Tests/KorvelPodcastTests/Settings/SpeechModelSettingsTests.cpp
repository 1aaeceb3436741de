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
#include "Platform/Speech/Recognizers.hpp"
#include "Platform/Speech/SpeechModelStore.hpp"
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

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace KorvelPodcast;
namespace fs = std::filesystem;

namespace {

// Runs the speech model page, its downloads, the first-use question and the talk button against
// real files in the test's own home. Miniature models are written to the Models folder or
// elsewhere, the page is shown, and its widgets are polled, because folder and files are read on
// workers. A choice made on the page ends in the settings store, and the tests build the speech
// engine's options from that same store to see that both name the same file. The computer's
// description is shared by the whole process, so it is pinned before each test and put back
// afterwards.
class SpeechModelPlace : public AppTest::StoreTest {
  protected:
    // The recommendation depends on the computer's memory and measured speeds: the tests pin the memory.
    SpeechModelSettings::Computer saved = SpeechModelSettings::thisComputer();
    void SetUp() override { SpeechModelSettings::thisComputer() = {16'000'000'000ULL}; }
    void TearDown() override {
        SpeechModelSettings::thisComputer() = saved;
        StoreTest::TearDown();
    }
    // Only names the folder. Several tests depend on it not existing until they create it.
    std::string models() const { return home.dataHome() + "/Korvel Brenhal Studio/Models"; }
    // Speeds as the first transcriptions on this computer would have kept them (in the test's HOME).
    void measured(const std::vector<std::pair<std::string, double>>& speeds) {
        // Starts from an empty record, so a second call in one test replaces the earlier speeds
        // instead of adding to them.
        fs::remove(Platform::SpeechModels::defaultSpeedFile());
        for (const auto& [id, realTime] : speeds) {
            // The entry is used without a null check: the ids passed in have to be in the
            // catalogue.
            const auto* entry = Platform::SpeechModels::catalogueEntry(id);
            // The speed is processing time relative to the audio's length, so smaller is faster:
            // at 0.19, ten seconds of speech take 1.9 s. It is stored together with the number of
            // usable cores.
            Platform::SpeechModels::recordSpeed(Platform::SpeechModels::defaultSpeedFile(),
                                                {entry->file, entry->approximateBytes,
                                                 Platform::SpeechRecognizers::usableCores(), realTime});
        }
    }
    void writeModels() {
        fs::create_directories(models());
        TestSupport::TinyWhisperModel().write(models() + "/ggml-tiny.bin");
        TestSupport::TinyWhisperModel english;
        // The vocabulary size is what makes this model count as English-only; the default of the
        // miniature model is multilingual.
        english.vocab = 51864;
        english.write(models() + "/ggml-tiny.en.bin");
        TestSupport::TinyWhisperModel().write(models() + "/cut.bin");
        // Written whole and then cut to 3,000 bytes: it still begins like a model and is reported
        // as damaged, not as a foreign file.
        fs::resize_file(models() + "/cut.bin", 3000);
    }
};

// Name and status only. The digest in column 3 is left out because it arrives later, from a worker
// of its own, and would make the rows change under a comparison.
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
    // The outcome of the wait is dropped on purpose: after ten seconds the rows are returned as
    // they are, and the caller's comparison prints the difference.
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
    ASSERT_EQ(studioSettings(s).tab(), StudioSettingsTab::system);
    auto* view = s.settingsWindow().view();
    ASSERT_NE(view, nullptr);
    auto* list = view->findChild<QTreeWidget*>("speechModelList");
    auto* combo = view->findChild<QComboBox*>("speechModelChoice");
    auto* remove = view->findChild<QPushButton*>("speechModelRemove");
    // Stops here if a widget was renamed, before any of the pointers is used.
    ASSERT_TRUE(list && combo && remove);
    const QStringList three{"cut.bin | Nicht nutzbar: ist unvollständig oder beschädigt",
                            "ggml-tiny.bin | Bereit",
                            "ggml-tiny.en.bin | Bereit, nur für Englisch"};
    EXPECT_EQ(rowsOnceThey(list, three), three);
    // Each file's SHA-256 (as sha256sum computes it) follows from a worker; the list starts it, whole in the
    // tooltip.
    const auto sha256 = [&](const std::string& name) {
        // An independent digest from the command line tool, whose output is the digest, a space
        // and the file name; everything from the first space on is cut off.
        const std::string out = TestSupport::commandOutput("sha256sum '" + models() + "/" + name + "'");
        return QString::fromStdString(out.substr(0, out.find(' ')));
    };
    // Every row, each once its own digest has come (a row may show "–" until the worker has started).
    EXPECT_TRUE(AppTest::runUntil(
        [&] {
            // The column shows the first 12 hex digits and an ellipsis. Rows are matched by the
            // name they show, not by a fixed order.
            for (int i = 0; i < 3; ++i)
                if (list->topLevelItem(i)->text(3) != sha256(list->topLevelItem(i)->text(0).toStdString()).left(12) +
                                                           QStringLiteral("…"))
                    return false;
            return true;
        },
        std::chrono::seconds(30)));
    // Checked once more row by row, since the wait above only says yes or no: a failure now names
    // the file and both digests.
    for (int i = 0; i < 3; ++i) {
        const auto* item = list->topLevelItem(i);
        SCOPED_TRACE(item->text(0).toStdString());
        const QString whole = sha256(item->text(0).toStdString());
        EXPECT_EQ(item->text(3), whole.left(12) + QStringLiteral("…"));
        EXPECT_EQ(item->toolTip(3), QStringLiteral("SHA-256 ") + whole);
    }
    // Only loadable whisper.cpp models can be chosen; "Automatisch" names the file it uses.
    EXPECT_EQ(choices(combo), (QStringList{"Automatisch: ggml-tiny.bin", "ggml-tiny.bin",
                                           "ggml-tiny.en.bin (nur Englisch)"}));
    EXPECT_EQ(view->findChild<QLabel*>("speechModelInUse")->text(),
              "In Gebrauch: „ggml-tiny.bin“, automatisch: das beste installierte Modell.");

    const std::string tiny = models() + "/ggml-tiny.bin";
    // Setting the index from code does not emit activated(), which Qt keeps for a user's pick, so
    // the signal is sent by hand.
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    // The whole path is stored, not the bare name; that is how a file outside the folder can be
    // chosen as well.
    EXPECT_EQ(s.settingsStore().text(SpeechModelSettings::modelKey), tiny);
    // Goes the way recognition goes: the options are built from the store, and the engine resolves
    // the model for the language.
    const auto options = Platform::LocalSpeechEngine::optionsFor("de-DE", &s.settingsStore());
    EXPECT_EQ(Platform::LocalSpeechEngine(options).whisperModel("de-DE"), fs::path(tiny));
    EXPECT_TRUE(SpeechModelSettings::hasModelFor("de", &s.settingsStore()));

    // "Entfernen" asks first, "Abbrechen" the default; cancelled, the file stays.
    list->setCurrentItem(list->topLevelItem(1));
    // The answer has to be queued before the click, because the question is asked and answered
    // within it.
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
    // The key is gone, not left behind with the path of a deleted file.
    EXPECT_FALSE(s.settingsStore().text(SpeechModelSettings::modelKey));
    // The cut file is still in the folder but does not count as a model for any language, and the
    // one left hears only English.
    EXPECT_FALSE(SpeechModelSettings::hasModelFor("de", &s.settingsStore()));
    EXPECT_TRUE(SpeechModelSettings::hasModelFor("en", &s.settingsStore()));
    const QStringList two{"cut.bin | Nicht nutzbar: ist unvollständig oder beschädigt",
                          "ggml-tiny.en.bin | Bereit, nur für Englisch"};
    // The file is gone at once, but the list is read again on a worker, hence the wait.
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
    // Picks one file and returns the page's final word on it. The label is cleared first, so that
    // the text of the previous pick cannot pass for the new one, and the interim "wird geprüft …"
    // is waited out.
    const auto pickFile = [&](const std::string& path) {
        message->clear();
        prompts->choose({path});
        pick->click();
        AppTest::runUntil([&] { return !message->text().isEmpty() && !message->text().endsWith("wird geprüft …"); },
                          std::chrono::seconds(10));
        return message->text().toStdString();
    };

    // One file for each reason to refuse; gone.bin is never written, so it stands for a file that
    // vanished after being picked.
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
        // Nothing was chosen before, so a refused file must leave the key absent.
        EXPECT_FALSE(s.settingsStore().text(SpeechModelSettings::modelKey));
    }

    const std::string tiny = elsewhere + "/ggml-tiny.bin";
    // The last case is the accepted one, as a choice made earlier would spoil the checks for an
    // absent key.
    EXPECT_EQ(pickFile(tiny), "„ggml-tiny.bin“ ist gewählt; die Datei bleibt in „" + elsewhere + "“.");
    EXPECT_EQ(s.settingsStore().text(SpeechModelSettings::modelKey), tiny);
    EXPECT_FALSE(fs::exists(models())); // not copied
    const auto options = Platform::LocalSpeechEngine::optionsFor("de-DE", &s.settingsStore());
    EXPECT_EQ(Platform::LocalSpeechEngine(options).whisperModel("de-DE"), fs::path(tiny));
    EXPECT_TRUE(SpeechModelSettings::hasModelFor("de", &s.settingsStore()));
    // The combo box is filled again only after a rescan, later than the message, so it is waited
    // for separately.
    EXPECT_TRUE(AppTest::runUntil(
        [&] { return combo->currentText() == "ggml-tiny.bin (außerhalb des Modellordners)"; },
        std::chrono::seconds(10)))
        << combo->currentText().toStdString();
    // The chosen file is a row of the list (never removed from here), and the page names it as the one used.
    auto* list = view->findChild<QTreeWidget*>("speechModelList");
    const QStringList row{"ggml-tiny.bin | Bereit · außerhalb"};
    // The Models folder does not even exist here; the row comes from the stored choice alone.
    EXPECT_EQ(rowsOnceThey(list, row), row);
    // The row shows only the bare name, so the tooltip is where the file's place can be read.
    EXPECT_EQ(list->topLevelItem(0)->toolTip(0).toStdString(), tiny);
    EXPECT_FALSE(view->findChild<QPushButton*>("speechModelRemove")->isEnabled());
    EXPECT_EQ(view->findChild<QLabel*>("speechModelInUse")->text(), "In Gebrauch: „ggml-tiny.bin“, gewählt.");

    // A cancelled panel changes nothing.
    prompts->choose({});
    pick->click();
    EXPECT_EQ(s.settingsStore().text(SpeechModelSettings::modelKey), tiny);
}

TEST_F(SpeechModelPlace, TheListFollowsTheFolderFromBeforeItExists) {
    StudioStore& s = makeStore();
    SpeechModelSettings::show(s);
    auto* list = s.settingsWindow().view()->findChild<QTreeWidget*>("speechModelList");
    // A placeholder row with an empty status, hence the bar with nothing after it.
    const QStringList none{"Noch kein Modell installiert | "};
    ASSERT_EQ(rowsOnceThey(list, none), none);
    // The folder does not exist yet; a file copied in by hand shows without a click.
    ASSERT_FALSE(fs::exists(models()));
    // The page was shown while this folder was missing, so noticing the change cannot depend on a
    // watch on the folder itself.
    fs::create_directories(models());
    // Written under a hidden name and then renamed: the file appears under its final name only
    // when complete, and no scan can report it as damaged.
    TestSupport::TinyWhisperModel().write(models() + "/.ggml-tiny.bin.part");
    fs::rename(models() + "/.ggml-tiny.bin.part", models() + "/ggml-tiny.bin");
    const QStringList tiny{"ggml-tiny.bin | Bereit"};
    EXPECT_EQ(rowsOnceThey(list, tiny), tiny);
    fs::remove(models() + "/ggml-tiny.bin");
    // The folder now exists but is empty, which reads the same as no folder.
    EXPECT_EQ(rowsOnceThey(list, none), none);
}

// The recommendation and "schnell"/"langsam" come from the speeds measured here, not from the cores: before
// any measurement Base is offered without a speed; what is installed is not offered again.
TEST_F(SpeechModelPlace, MarksTheModelThatSuitsGermanOnThisComputer) {
    StudioStore& s = makeStore();
    fs::create_directories(models());
    // Both files hold the same miniature model; the file name alone makes one of them Base for the
    // recommendation.
    TestSupport::TinyWhisperModel().write(models() + "/ggml-base.bin");
    TestSupport::TinyWhisperModel().write(models() + "/ggml-tiny.bin");
    // Opens the download menu by its button and writes each entry as one line, with marks for the
    // default and for disabled entries. Without a menu the list is empty.
    const auto menuTexts = [&] {
        auto* view = s.settingsWindow().view();
        view->findChild<QPushButton*>("speechModelDownload")->click();
        QStringList out;
        QMenu* menu = view->findChild<QMenu*>("speechModelCatalogue");
        if (menu == nullptr)
            return out;
        for (QAction* a : menu->actions())
            out << a->text() + (menu->defaultAction() == a ? " [default]" : "") + (a->isEnabled() ? "" : " [off]");
        // Closed and drained, so that the next call does not find this menu again under the same
        // name.
        menu->close();
        AppTest::drainMainQueue();
        return out;
    };
    SpeechModelSettings::show(s);
    auto* view = s.settingsWindow().view();
    auto* list = view->findChild<QTreeWidget*>("speechModelList");
    auto* advice = view->findChild<QLabel*>("speechModelAdvice");
    const QStringList unmeasured{"ggml-base.bin | Bereit · empfohlen", "ggml-tiny.bin | Bereit"};
    EXPECT_EQ(rowsOnceThey(list, unmeasured), unmeasured);
    EXPECT_EQ(advice->text(), "Empfohlen für Deutsch auf diesem Computer: Whisper Base (mehrsprachig) · 149 MB.");

    // Measured fast: Base is "schnell" here, Small too slow to recommend.
    measured({{"tiny", 0.10}, {"base", 0.19}});
    // Shown again after each change of the speeds, before the page is checked against them.
    SpeechModelSettings::show(s);
    const QStringList roomy{"ggml-base.bin | Bereit · schnell · empfohlen", "ggml-tiny.bin | Bereit · sehr schnell"};
    EXPECT_EQ(rowsOnceThey(list, roomy), roomy);
    // The tooltip gives the measured factor itself, with a decimal comma, where the row has only
    // the word for it.
    EXPECT_EQ(list->topLevelItem(0)->toolTip(4),
              "Bereit · schnell · Empfohlen für Deutsch auf diesem Computer (0,19 × Echtzeit)");
    // Only Tiny and Base were measured; the words for Small and Medium are estimated from them.
    // The language models get no word for speed. No entry is the default, as the recommended model
    // is already installed.
    EXPECT_EQ(menuTexts(),
              (QStringList{"Whisper Tiny (mehrsprachig) · 79 MB · sehr schnell · installiert [off]",
                           "Whisper Base (mehrsprachig) · 149 MB · schnell · Empfohlen für Deutsch auf diesem "
                           "Computer · installiert [off]",
                           "Whisper Small (mehrsprachig) · 489 MB · langsam",
                           "Whisper Medium (mehrsprachig) · 1,6 GB · zu langsam",
                           "Qwen2.5 0.5B Instruct (freie Befehle) · 493 MB",
                           "SmolLM2 135M Instruct (freie Befehle) · 146 MB",
                           "SmolLM2 360M Instruct (freie Befehle) · 387 MB"}));
    EXPECT_EQ(advice->text(),
              "Empfohlen für Deutsch auf diesem Computer: Whisper Base (mehrsprachig) · 149 MB · schnell.");

    // Measured slow (one thread, as before): Tiny, and Base is too slow here.
    measured({{"tiny", 0.74}, {"base", 1.40}});
    SpeechModelSettings::show(s);
    const QStringList slow{"ggml-base.bin | Bereit · zu langsam", "ggml-tiny.bin | Bereit · langsam · empfohlen"};
    EXPECT_EQ(rowsOnceThey(list, slow), slow);
    EXPECT_EQ(view->findChild<QLabel*>("speechModelInUse")->text(),
              "In Gebrauch: „ggml-tiny.bin“, automatisch: das empfohlene Modell.");
    // With the recommended model gone, automatic falls back to Base although it is too slow: an
    // installed model is used rather than none.
    fs::remove(models() + "/ggml-tiny.bin");
    SpeechModelSettings::show(s);
    const QStringList baseOnly{"ggml-base.bin | Bereit · zu langsam"};
    EXPECT_EQ(rowsOnceThey(list, baseOnly), baseOnly);
    const QStringList menu = menuTexts();
    // Four Whisper and three language models. The size is asserted because single entries are read
    // next, and an unopened menu would give an empty list.
    ASSERT_EQ(menu.size(), 7);
    // Now the recommended model is not installed, so its entry is enabled and becomes the menu's
    // default.
    EXPECT_EQ(menu[0], "Whisper Tiny (mehrsprachig) · 79 MB · langsam · Empfohlen für Deutsch auf diesem "
                       "Computer [default]");
    EXPECT_EQ(menu[1], "Whisper Base (mehrsprachig) · 149 MB · zu langsam · installiert [off]");
    EXPECT_EQ(view->findChild<QLabel*>("speechModelInUse")->text(),
              "In Gebrauch: „ggml-base.bin“, automatisch: das beste installierte Modell.");
}

// The file the page names is the file the speech helper is given, automatic or chosen: the helper answers
// with the model path of its request.
TEST_F(SpeechModelPlace, ThePageNamesTheModelTheHelperIsGiven) {
    StudioStore& s = makeStore();
    fs::create_directories(models());
    for (const char* name : {"ggml-base.bin", "ggml-small.bin", "ggml-tiny.bin"})
        TestSupport::TinyWhisperModel().write(models() + "/" + name);
    const std::string tone = home.home + "/tone.f32";
    // Ten seconds at 48 kHz, 480,000 frames; the request below states the same number as its
    // length.
    const std::int64_t frames = 10 * 48'000;
    {
        std::vector<float> samples(static_cast<std::size_t>(frames));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(0.2 * std::sin(double(i) * 0.05));
        // Raw 32-bit floats without a header, four bytes each. The stream is a temporary, so the
        // file is closed at the end of the statement, before the helper is started.
        std::ofstream(tone, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    }
    // Returns the name of the model file that reaches the helper process. The options are built
    // from the store as for real recognition, and only the helper's command is exchanged.
    const auto helperIsGiven = [&] {
        auto options = Platform::LocalSpeechEngine::optionsFor("de-DE", &s.settingsStore());
        options.helper = {"python3", "-c",
                          "import json, os, sys\nfor line in sys.stdin:\n"
                          "    r = json.loads(line)\n"
                          "    print(json.dumps({'segments': [{'text': ' ' + os.path.basename(r['model']), "
                          "'start': 1.0, 'end': 1.5}]}), flush=True)"};
        AutopilotCore::PipelineCancellation cancel;
        const auto result = Platform::LocalSpeechEngine(options).transcribeWithReport(
            {{}, "A", tone, "de-DE", frames}, cancel, {});
        // No words give an empty string, which matches none of the expected names and so fails the
        // comparison instead of reading past the end.
        return result.words.empty() ? std::string() : result.words.front().text;
    };
    // Small measured fast enough here: recommended and used.
    measured({{"small", 0.30}});
    SpeechModelSettings::show(s);
    auto* view = s.settingsWindow().view();
    auto* inUse = view->findChild<QLabel*>("speechModelInUse");
    auto* combo = view->findChild<QComboBox*>("speechModelChoice");
    const QString automatic = "In Gebrauch: „ggml-small.bin“, automatisch: das empfohlene Modell.";
    EXPECT_TRUE(AppTest::runUntil([&] { return inUse->text() == automatic; }, std::chrono::seconds(10)))
        << inUse->text().toStdString();
    EXPECT_EQ(combo->itemText(0), "Automatisch: ggml-small.bin");
    EXPECT_EQ(helperIsGiven(), "ggml-small.bin");

    // Base chosen in the list: the page and the helper follow.
    const int base = combo->findText("ggml-base.bin");
    ASSERT_GE(base, 0);
    combo->setCurrentIndex(base);
    emit combo->activated(base);
    const QString chosen = "In Gebrauch: „ggml-base.bin“, gewählt.";
    // The label is waited for before the helper is asked, so both are compared after the new
    // choice has reached the page.
    EXPECT_TRUE(AppTest::runUntil([&] { return inUse->text() == chosen; }, std::chrono::seconds(10)))
        << inUse->text().toStdString();
    EXPECT_EQ(helperIsGiven(), "ggml-base.bin");
}

TEST_F(SpeechModelPlace, ADownloadShowsItsStepAndAnUnreachableHubSaysSo) {
    // Nothing listens on port 1: the hub is out of reach, as without a network.
    home.set("HF_ENDPOINT", "https://127.0.0.1:1");
    // Set in both spellings, so that a proxy configured on the machine cannot take the request and
    // answer in place of the unreachable address.
    home.set("NO_PROXY", "*");
    home.set("no_proxy", "*");
    StudioStore& s = makeStore();
    SpeechModelSettings::show(s);
    auto* message = s.settingsWindow().view()->findChild<QLabel*>("speechModelMessage");
    // One object for the whole process, not one for each page.
    auto& downloads = SpeechModelDownloads::instance();
    // Collects the label's text at each change, because the progress line is soon overwritten by
    // the failure and could be missed by polling.
    QStringList shown;
    // After the section's own handler, so the line is already written.
    QObject::connect(&downloads, &SpeechModelDownloads::changed, message,
                     [&] { shown << message->text(); });
    downloads.start("tiny");
    ASSERT_TRUE(AppTest::runUntil([&] { return !downloads.running(); }, std::chrono::seconds(30)));
    // At least the progress line and the final failure; this also makes back() below valid.
    ASSERT_GE(shown.size(), 2);
    EXPECT_TRUE(shown.contains("„Whisper Tiny (mehrsprachig)“: ggml-tiny.bin wird geladen … 0 %")) << shown.join(" / ").toStdString();
    // The address is the user's own (HF_ENDPOINT): it is named, not the internet connection.
    EXPECT_TRUE(shown.back().startsWith("Download fehlgeschlagen: Der Modell-Hub „https://127.0.0.1:1“ aus "
                                        "HF_ENDPOINT ist nicht erreichbar. Die Adresse prüfen oder HF_ENDPOINT "
                                        "entfernen, dann erneut „Herunterladen …“ wählen."))
        << shown.back().toStdString();
    // A failed download must leave nothing under the final name, where the list would take it for
    // a model.
    EXPECT_FALSE(fs::exists(models() + "/ggml-tiny.bin"));
}

// Finds the question among the application's windows, as ask() does not hand it out. Hidden boxes
// are skipped: an answered one may still exist for a while.
QMessageBox* offer() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "speechModelOffer" && w->isVisible())
            return qobject_cast<QMessageBox*>(w);
    return nullptr;
}

TEST_F(SpeechModelPlace, TheFirstGermanRequestAsksOnceAndRemembersNo) {
    StudioStore& s = makeStore();
    int ran = 0;
    // False means that no question is asked; the callback is then not run either, as the count of
    // 1 further down covers this call too.
    EXPECT_FALSE(SpeechModelOffer::ask(s, "en-US", nullptr, [&] { ++ran; })); // pocketsphinx hears English
    // Returns while the question is still open, so the box can be looked up and answered below.
    ASSERT_TRUE(SpeechModelOffer::ask(s, "de-DE", nullptr, [&] { ++ran; }));
    QMessageBox* box = offer();
    ASSERT_NE(box, nullptr);
    // Without measured speeds Base is the one offered, with its size, as on the settings page.
    EXPECT_TRUE(box->informativeText().contains("„Whisper Base (mehrsprachig)“ (149 MB)"))
        << box->informativeText().toStdString();
    QPushButton* no = nullptr;
    // Found by its label, so the test does not depend on the order in which the platform arranges
    // the buttons.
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
    // A reference to a function shared by the whole process. It is replaced so the test does not
    // depend on the machine's speech support, and restored at the end for the tests that follow.
    auto& supported = assistantSpeechSupported();
    const auto saved = supported;
    supported = [] { return true; };
    AssistantTalkButton talk(s);
    auto& voice = assistant(s).voice;
    voice.setSpeechStatus(AssistantSpeechStatus::languageMissing);
    // The button is brought up to date by hand after each change of the status.
    talk.refresh();
    EXPECT_FALSE(talk.isEnabled());
    // The words a turn that tries fails with: the missing model and where to get one.
    EXPECT_TRUE(talk.toolTip().startsWith(QString::fromStdString(
        "Für " + voice.language() + " gibt es auf diesem Computer keine Spracherkennung. ")))
        << talk.toolTip().toStdString();
    EXPECT_TRUE(talk.toolTip().contains(QString::fromUtf8("Einstellungen › System › Spracherkennung")))
        << talk.toolTip().toStdString();
    // The same button recovers: once a model is there, the reason gives way to the usual hint.
    voice.setSpeechStatus(AssistantSpeechStatus::installed);
    talk.refresh();
    EXPECT_TRUE(talk.isEnabled());
    EXPECT_TRUE(talk.toolTip().startsWith("Halten: sprechen"));
    supported = saved;
}

} // namespace
