#pragma once

// The place "Spracherkennung" on the settings' System page: the models of the Models folder with size and
// state, the whisper.cpp model for transcription, word protection and spoken orders (settings key
// "speech/whisperModel"), downloads from the catalogue with progress and cancel, "Entfernen" and
// "Ordner öffnen". Every text that sends the user to the speech settings leads here. Main thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace Platform {
class SettingsStore;
}

namespace KorvelPodcast {

class StudioStore;

// The one running model download of the app, on a worker thread; its state changes arrive on the main
// thread as changed(). Lives as long as the application object.
class SpeechModelDownloads final : public QObject {
    Q_OBJECT

  public:
    static SpeechModelDownloads& instance();
    ~SpeechModelDownloads() override;

    bool running() const { return !runningId_.empty(); }
    const std::string& runningId() const { return runningId_; }
    double fraction() const { return fraction_; }
    // The last finished download's failure, or its installed file's name.
    const std::optional<std::string>& failure() const { return failure_; }
    const std::optional<std::string>& installed() const { return installed_; }

    // Starts the catalogue entry's download unless one runs; `done` is called on the main thread with the
    // failure (none on success) once it ends.
    void start(const std::string& id, std::function<void(const std::optional<std::string>&)> done = {});
    void cancel();

  signals:
    void changed();

  private:
    using QObject::QObject;
    void finish(const std::optional<std::string>& failure, const std::optional<std::string>& installed);

    std::string runningId_;
    double fraction_ = 0;
    std::optional<std::string> failure_, installed_;
    std::atomic<bool> cancel_{false};
    std::thread worker_;
    std::function<void(const std::optional<std::string>&)> done_;
};

namespace SpeechModelSettings {
// The settings key of the chosen whisper.cpp model (a path; absent: the first fitting model).
inline constexpr const char* modelKey = "speech/whisperModel";
// Opens the settings at the System page with the place "Spracherkennung" in view.
void show(StudioStore& store);
// Shows the folder in the file manager (FileManager1 over D-Bus, else xdg-open); the path stays on the page.
void openFolder(const std::string& folder);
// Whether a usable whisper.cpp model serves the language now: the chosen one or any of the folder.
bool hasModelFor(const std::string& language, const Platform::SettingsStore* settings);
} // namespace SpeechModelSettings

class SpeechModelSection final : public QWidget {
    Q_OBJECT

  public:
    explicit SpeechModelSection(StudioStore& store, QWidget* parent = nullptr);
    void refresh();

  private:
    void chooseDownload();
    // Reads the listed files without a known digest on a worker, once each, and refreshes after.
    void computeDigests(const std::vector<std::string>& names);

    QPointer<StudioStore> store_;
    QTreeWidget* models_ = nullptr;
    QComboBox* chosen_ = nullptr;
    QLabel* folder_ = nullptr;
    QLabel* message_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* remove_ = nullptr;
    bool refreshing_ = false;
    bool digesting_ = false;
    std::set<std::string> digestsTried_;
};

} // namespace KorvelPodcast
