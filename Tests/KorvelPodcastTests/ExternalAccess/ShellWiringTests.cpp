// External access in the real shell: nothing of it is made before the main window's first frame; after it
// the approval presenter is installed and the server the settings ask for starts, the indicator sits in the
// status bar, and the terminate path removes the socket.

#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalAccess.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalApprovalUI.hpp"
#include "KorvelPodcast/Settings/StudioSettingsWindow.hpp"
#include "KorvelPodcast/Shell/StudioApplication.hpp"
#include "KorvelPodcastTests/Shell/ShellFixture.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include "CommandIPC/CommandIPC.hpp"

#include <QTabWidget>
#include <QTest>

#include <unistd.h>

using namespace AppTest;
using KorvelPodcast::ExternalAccessIndicator;
using Kind = KorvelPodcast::ExternalAccessService::Phase::Kind;

TEST_F(ShellTest, ExternalAccessComesWithTheWindowAndGoesAtTerminate) {
    auto& s = makeStore();
    s.settingsStore().setText(KorvelPodcast::ExternalAccessService::enabledKey, "true");
    s.setSession(PodcastCore::Session::podcast());
    startup(s).setSessionReady(true);
    startup(s).setFinished(true);
    const std::string socket = CommandIPC::defaultDirectory() + "/app.sock";

    KorvelPodcast::StudioApplication shell(s);
    // The service is not even made before the window's first frame: it would hash the bridge and write
    // its settings first.
    EXPECT_FALSE(s.settingsStore().text(KorvelPodcast::ExternalAccessService::permissionKey));
    EXPECT_FALSE(shell.mainWindow().findChild<ExternalAccessIndicator*>("externalAccessIndicator"));
    shell.mainWindow().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.mainWindow()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.externalAccess().phase().kind == Kind::listening; }));
    EXPECT_EQ(::access(socket.c_str(), F_OK), 0) << socket;
    ASSERT_TRUE(s.commandAPI().presentApproval);

    auto* indicator = shell.mainWindow().findChild<ExternalAccessIndicator*>("externalAccessIndicator");
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->labelText(), "Externe KI bereit · nur lesen");
    // With nothing waiting, a click opens the settings on "KI & Integrationen".
    indicator->click();
    ASSERT_TRUE(s.settingsWindow().isVisible());
    EXPECT_EQ(studioSettings(s).tab(), KorvelPodcast::StudioSettingsTab::ai);
    EXPECT_EQ(s.settingsWindow().view()->tabs()->currentIndex(), 3);

    // The presenter raises the service's panel; a second showing activates nothing again.
    s.commandAPI().presentApproval();
    ASSERT_TRUE(s.externalAccess().approvalWindow().window());
    EXPECT_TRUE(s.externalAccess().approvalWindow().window()->isVisible());
    auto generation = s.externalAccess().generation();
    shell.mainWindow().hide();
    shell.mainWindow().show();
    EXPECT_EQ(s.externalAccess().generation(), generation);

    // As a signal does it: inside the running event loop, which it ends.
    QTimer::singleShot(0, &shell, [&shell] { shell.terminateNow(); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(s.externalAccess().phase().kind, Kind::off);
    EXPECT_NE(::access(socket.c_str(), F_OK), 0);
    drainMainQueue();
}
