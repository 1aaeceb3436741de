#pragma once

// The place "Spracherkennung" on the settings' System page: the models of the Models folder with size and
// state, rescanned when the page is shown and when the folder changes, the model that suits German speech
// on this computer, the whisper.cpp model for transcription, word protection and spoken orders (settings
// key "speech/whisperModel", also a file anywhere on the disk, "Datei wählen …"), downloads from the
// catalogue with their steps, progress and cancel, "Entfernen" after a question and "Ordner öffnen". Every
// text that sends the user to the speech settings leads here. Main thread only.

#include "Platform/Speech/SpeechModelChoice.hpp"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class QComboBox;
class QFileSystemWatcher;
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
    // Of the step under way.
    double fraction() const { return fraction_; }
    // The step under way in German ("config.json wird geladen …"); empty before the first.
    const std::string& step() const { return step_; }
    // "„Whisper Tiny (mehrsprachig)“: Das Modell wird umgewandelt … 40 %" while one runs.
    std::string progressText() const;
    // The last finished download's failure, or its installed file's name.
    const std::optional<std::string>& failure() const { return failure_; }
    // Whether that failure was the user's stop.
    bool cancelled() const { return cancelled_; }
    const std::optional<std::string>& installed() const { return installed_; }
    // What the user should know about the installed file ("… nennt keine SHA-256-Prüfsumme …"); or empty.
    const std::string& note() const { return note_; }

    // Starts the catalogue entry's download unless one runs; `done` is called on the main thread with the
    // failure (none on success) once it ends.
    void start(const std::string& id, std::function<void(const std::optional<std::string>&)> done = {});
    void cancel();

  signals:
    void changed();

  private:
    using QObject::QObject;
    void finish(const std::optional<std::string>& failure, const std::optional<std::string>& installed,
                bool cancelled);

    std::string runningId_;
    double fraction_ = 0;
    std::string step_;
    std::optional<std::string> failure_, installed_;
    std::string note_;
    bool cancelled_ = false;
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

// The computer the recommendation is made for: its physical memory, measured once; the tests set their own.
struct Computer {
    std::uint64_t memoryBytes = 0;
};
Computer& thisComputer();
// The speeds measured on this computer (Platform::SpeechModels::recordSpeed) and its usable cores, which
// they count for. Reads a small cache file.
struct Speeds {
    std::vector<Platform::SpeechModels::Speed> measured;
    unsigned cores = 0;
};
Speeds speedsHere();
// The catalogue entry for German speech from those speeds on a computer with that much memory.
std::string recommendedFor(const Speeds& speeds, std::uint64_t memoryBytes);
// The same for this computer.
std::string recommendedHere();
// How fast the catalogue entry runs here, in German ("schnell"), from the speeds; empty before any was
// measured and for an unknown entry.
std::string speedNote(const std::string& id, const Speeds& speeds);

// A file picked anywhere on the disk as the chosen model: its path as it is stored, or why it cannot be
// used, in German. Reads the file's header: not on the main thread.
struct PickedModel {
    std::filesystem::path path;
    std::optional<std::string> refusal;
    bool englishOnly = false;
};
PickedModel checkPicked(const std::filesystem::path& file);
} // namespace SpeechModelSettings

class SpeechModelSection final : public QWidget {
    Q_OBJECT

  public:
    explicit SpeechModelSection(StudioStore& store, QWidget* parent = nullptr);
    // Shows the download's state at once and reads the folder anew on a worker.
    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct Scan;
    void rescan();
    void showScan(const Scan& scan);
    // The running download's progress; with `outcome` also how the last one ended.
    void showDownload(bool outcome);
    // Watches the folder, or while it is missing the nearest folder above it that exists.
    void watchFolder();
    void chooseDownload();
    void chooseFile();
    void removeChosen();
    // Reads the listed files without a known digest on a worker, once each, and refreshes after.
    void computeDigests(const std::vector<std::string>& names);

    QPointer<StudioStore> store_;
    QTreeWidget* models_ = nullptr;
    QComboBox* chosen_ = nullptr;
    QLabel* folder_ = nullptr;
    QLabel* advice_ = nullptr;
    QLabel* inUse_ = nullptr;
    QLabel* message_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* pick_ = nullptr;
    QFileSystemWatcher* watcher_ = nullptr;
    bool refreshing_ = false;
    bool scanning_ = false;
    bool rescanAgain_ = false;
    bool digesting_ = false;
    std::set<std::string> digestsTried_;
    // Of the last scan: the usable files of the folder (not offered for download again) and the speeds.
    std::set<std::string> installedNames_;
    SpeechModelSettings::Speeds speeds_;
};

} // namespace KorvelPodcast
