// The widget open panel of sessions, offscreen: a legacy package or a session folder is taken as the
// choice, any other folder is entered.

#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcastTests/Support/AppRig.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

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
    panel.message = "Sessiondatei (.brx, .brp) oder bisheriges .zbpod-Paket öffnen";
    panel.startFolder = start;
    panel.chooseFolders = true;
    panel.suffixes = {"brx", "brp"};
    panel.filterTitle = "Sessiondatei";
    panel.choosesFolder = [](const std::string& folder) {
        return PodcastCore::SessionPaths::extensionOf(folder) == "zbpod" ||
               PodcastCore::SessionPaths::isFolderSession(folder);
    };
    QTimer::singleShot(50, [path, stayedOpen] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no panel";
            return;
        }
        EXPECT_EQ(dialog->nameFilters().join(";").toStdString(), "Sessiondatei (*.brx *.brp)");
        // Typed into the file name field, as the user would.
        auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (field == nullptr) {
            ADD_FAILURE() << "no file name field";
            dialog->reject();
            return;
        }
        field->setText(QString::fromStdString(path));
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        if (dialog->isVisible()) {
            *stayedOpen = true;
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
    TestSupport::writeFile(sessionFolder + "/" + std::string(PodcastCore::SessionPaths::layoutFileName),
                           R"({"version":1,"document":"Folge.brx"})");

    bool stayedOpen = false;
    EXPECT_EQ(chooseInPanel(package, base, &stayedOpen), std::vector<std::string>{package});
    EXPECT_EQ(chooseInPanel(sessionFolder, base, &stayedOpen), std::vector<std::string>{sessionFolder});
    EXPECT_FALSE(stayedOpen);
    EXPECT_TRUE(chooseInPanel(plain, base, &stayedOpen).empty());
    EXPECT_TRUE(stayedOpen);
}
