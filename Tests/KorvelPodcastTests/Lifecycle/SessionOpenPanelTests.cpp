// The widget open panel of sessions, offscreen: a legacy package or a session folder is taken as the
// choice, any other folder is entered.

#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcastTests/Support/AppRig.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>

using namespace AppTest;
using namespace KorvelPodcast;

namespace {

// Selects the path in the panel once it is up and presses its open button; a panel still up afterwards
// (a folder it does not take is entered, not chosen) is cancelled.
std::vector<std::string> chooseInPanel(const std::string& path, const std::string& start, bool* stayedOpen) {
    auto prompts = makeWidgetPrompts();
    OpenPanel panel;
    panel.title = "Projekt öffnen";
    panel.message = "Sessiondatei (.brx, .brp) oder bisheriges .zbpod-Paket öffnen";
    panel.detail = "Ein .zbpod-Paket ist ein Sessionordner im älteren Format.";
    panel.messageLabel = true;
    panel.startFolder = start;
    panel.chooseFolders = true;
    panel.suffixes = {"brx", "brp"};
    panel.filterTitle = "Sessiondatei";
    // The extension is tested first, so a bare folder named Alt.zbpod is taken without any layout
    // file inside. A folder with another name has to pass isFolderSession.
    panel.choosesFolder = [](const std::string& folder) {
        return PodcastCore::SessionPaths::extensionOf(folder) == "zbpod" ||
               PodcastCore::SessionPaths::isFolderSession(folder);
    };
    // Armed before open() because that call blocks in the panel's own event loop; the lambda runs
    // inside that loop and is what ends it. Each early exit that has found a dialog must therefore
    // reject it, or open() would never return.
    QTimer::singleShot(50, [path, stayedOpen] {
        // The cast gives null both when no modal widget is up and when the one on top is not a
        // QFileDialog.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no panel";
            return;
        }
        // The filter is built from filterTitle and suffixes: "Sessiondatei" with brx and brp
        // becomes "Sessiondatei (*.brx *.brp)". A second filter would show up here after a
        // semicolon.
        EXPECT_EQ(dialog->nameFilters().join(";").toStdString(), "Sessiondatei (*.brx *.brp)");
        // The title is the command's; the message and its detail stand in the panel.
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Projekt öffnen"));
        auto* message = dialog->findChild<QLabel*>("panelMessage");
        // The label holds the message, a line break and then the detail. The null test comes first
        // so that a missing label fails the expectation instead of crashing.
        EXPECT_TRUE(message != nullptr && message->text() == QStringLiteral("Sessiondatei (.brx, .brp) oder bisheriges "
                                                                            ".zbpod-Paket öffnen\nEin .zbpod-Paket ist "
                                                                            "ein Sessionordner im älteren Format."));
        // Typed into the file name field, as the user would.
        auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (field == nullptr) {
            ADD_FAILURE() << "no file name field";
            dialog->reject();
            return;
        }
        field->setText(QString::fromStdString(path));
        // QFileDialog::accept is protected, so it is called by name through the meta-object. The
        // direct connection runs it before the next line, which depends on its outcome.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        // An accepted choice hides the dialog. One that is still visible has entered the folder
        // and waits for another choice.
        if (dialog->isVisible()) {
            *stayedOpen = true;
            // Rejecting ends the modal loop with no choice, which the caller sees as an empty
            // list.
            dialog->reject();
        }
    });
    return prompts->open(panel);
}

} // namespace

TEST(SessionOpenPanel, TakesPackagesAndSessionFoldersAndEntersOtherFolders) {
    TemporaryHome home;
    std::string base = home.home + "/Dokumente";
    std::string package = base + "/Alt.zbpod";
    std::string sessionFolder = base + "/Folge";
    std::string plain = base + "/Ordner";
    for (const auto& folder : {package, sessionFolder, plain})
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // The layout file is what sets Folge apart from Ordner. The document it names, Folge.brx, is
    // never created, so the panel's decision cannot depend on it being there.
    TestSupport::writeFile(sessionFolder + "/" + std::string(PodcastCore::SessionPaths::layoutFileName),
                           R"({"version":1,"document":"Folge.brx"})");

    // The helper only ever sets this flag to true, so the order of the checks matters: it must
    // still be false after the two folders that are taken, and the plain folder goes last.
    bool stayedOpen = false;
    EXPECT_EQ(chooseInPanel(package, base, &stayedOpen), std::vector<std::string>{package});
    EXPECT_EQ(chooseInPanel(sessionFolder, base, &stayedOpen), std::vector<std::string>{sessionFolder});
    EXPECT_FALSE(stayedOpen);
    EXPECT_TRUE(chooseInPanel(plain, base, &stayedOpen).empty());
    EXPECT_TRUE(stayedOpen);
}

// The import panel, several files typed as quoted names: full paths elsewhere or names in the folder shown.
TEST(SessionOpenPanel, TakesEveryQuotedPathTypedIntoTheImportPanel) {
    TemporaryHome home;
    // The space in "Folge 1" matters: the typed text has to be split at the quotes, not at blanks.
    const std::string takes = home.home + "/Aufnahmen/Folge 1";
    // mkdir creates one level at a time, so the parent comes first.
    ASSERT_EQ(::mkdir((home.home + "/Aufnahmen").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(takes.c_str(), 0755), 0);
    for (const char* name : {"mic1.wav", "mic2.wav", "mic3.wav"})
        TestSupport::writeFile(takes + "/" + name, "RIFF");
    struct Case {
        std::string typed;
        std::string start;
        std::vector<std::string> chosen;
    };
    // The first case types full paths while the panel shows another folder, the second bare names
    // resolved against the start folder, the third a single path without quotes although it
    // contains a space.
    const Case cases[] = {
        {"\"" + takes + "/mic1.wav\" \"" + takes + "/mic2.wav\"", home.home,
         {takes + "/mic1.wav", takes + "/mic2.wav"}},
        {"\"mic3.wav\" \"mic1.wav\"", takes, {takes + "/mic3.wav", takes + "/mic1.wav"}},
        {takes + "/mic2.wav", home.home, {takes + "/mic2.wav"}},
    };
    for (const auto& c : cases) {
        auto prompts = makeWidgetPrompts();
        OpenPanel panel;
        panel.message = "Audio importieren";
        panel.startFolder = c.start;
        panel.multiple = true;
        panel.suffixes = {"wav"};
        QTimer::singleShot(50, [typed = c.typed] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // One null field covers both a missing dialog and a missing line edit, so the dialog
            // is checked again before it is rejected.
            auto* field = dialog != nullptr ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
            if (field == nullptr) {
                ADD_FAILURE() << "no panel";
                if (dialog != nullptr)
                    dialog->reject();
                return;
            }
            field->setFocus();
            field->setText(QString::fromStdString(typed));
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the panel refused " << typed;
                dialog->reject();
            }
        });
        auto chosen = prompts->open(panel);
        // Both lists are sorted, so the test fixes which files are chosen but not their order; the
        // second case types mic3 before mic1.
        std::sort(chosen.begin(), chosen.end());
        auto expected = c.chosen;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(chosen, expected) << c.typed;
    }
}
