#pragma once

// A store in a temporary HOME whose start-up scan runs a shell script standing in for the plug-in
// scanner over one bundle: the script waits until the test releases it, then ends as the test chose.

#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace AppTest {

class ShellTest : public StoreTest {
  public:
    std::string tmp() const { return home.tmp(); }
    std::string scanner() const { return home.tmp() + "/scanner.sh"; }
    std::string release() const { return home.tmp() + "/release"; }

    // body runs once the release file exists; "exit 1" reports an unreadable bundle.
    void writeScanner(const std::string& body, bool executable = true) {
        std::filesystem::create_directories(home.tmp() + "/vst3/Held.vst3");
        std::ofstream(scanner()) << "#!/bin/sh\nwhile [ ! -e '" << release() << "' ]; do sleep 0.02; done\n"
                                 << body << "\n";
        ::chmod(scanner().c_str(), executable ? 0755 : 0644);
    }
    void releaseScanner() { std::ofstream(release()) << "go"; }

    // A store whose scan runs scanner() over the bundle writeScanner() makes.
    KorvelPodcast::StudioStore& makeStoreWithScanner() {
        auto env = environment();
        env.pluginScanner = scanner();
        env.pluginRoots = std::vector<std::string>{home.tmp() + "/vst3"};
        return makeStore(std::move(env));
    }
    KorvelPodcast::StudioStore& makeScanningStore(const std::string& body = "exit 1") {
        writeScanner(body);
        return makeStoreWithScanner();
    }

    // A session folder the model wrote, with its document path.
    std::string sessionDocument(const std::string& name, const std::string& title) {
        auto session = PodcastCore::Session::podcast();
        session.title = title;
        return PodcastCore::ProjectFiles::createFolderSession(session, home.tmp() + "/" + name);
    }
};

// Clicks the button of the next modal dialog whose text is `button`, from a zero-delay timer polling
// activeModalWidget(). Setting the returned flag to false stops a poll that found no dialog.
inline std::shared_ptr<bool> answerModal(const QString& button, bool* shown = nullptr,
                                         std::shared_ptr<bool> active = std::make_shared<bool>(true)) {
    QTimer::singleShot(0, [button, shown, active] {
        if (!*active)
            return;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            answerModal(button, shown, active);
            return;
        }
        *active = false;
        if (shown != nullptr)
            *shown = true;
        std::string seen;
        for (auto* child : modal->findChildren<QAbstractButton*>()) {
            if (child->text().remove(QLatin1Char('&')) == button) {
                child->click();
                return;
            }
            seen += " [" + child->text().toStdString() + "]";
        }
        ADD_FAILURE() << "no button " << button.toStdString() << " in " << modal->windowTitle().toStdString()
                      << seen;
        modal->close();
    });
    return active;
}

} // namespace AppTest
