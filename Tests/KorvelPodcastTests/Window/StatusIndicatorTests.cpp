// The external access indicator handed to the main window before and after the studio view exists.

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Shell/StudioApplication.hpp"
#include "KorvelPodcast/Shell/StudioView.hpp"
#include "KorvelPodcastTests/Shell/ShellFixture.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

using namespace AppTest;

TEST_F(ShellTest, ExternalAccessIndicatorLandsInTheStatusBar) {
    auto& s = makeStore();
    KorvelPodcast::StudioApplication shell(s);
    auto& window = shell.mainWindow();
    auto* early = new QLabel(QStringLiteral("früh"));
    window.setExternalAccessIndicator(early); // no studio view yet: kept by the window
    EXPECT_EQ(window.studioView(), nullptr);

    startup(s).setFinished(true);
    startup(s).setSessionReady(true);
    window.updateContent();
    ASSERT_NE(window.studioView(), nullptr);
    auto* place = window.studioView()->findChild<QWidget*>(QStringLiteral("externalAccessSlot"));
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(early->parentWidget(), place);

    // A replacement takes the place and the old one goes.
    QPointer<QLabel> old(early);
    auto* late = new QLabel(QStringLiteral("spät"));
    window.setExternalAccessIndicator(late);
    EXPECT_EQ(late->parentWidget(), place);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}
