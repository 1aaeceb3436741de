/*
 * Runs the speech model part of the settings: it lists the files of the model folder, downloads
 * catalogue entries, lets the user choose or delete a model and shows which file recognition
 * opens. Slow work leaves the main thread: a download has a thread of its own, while folder scans,
 * file checks and digests go through longJobs(), and each posts its result back with a queued
 * call. rescan() gathers a Scan and showScan() fills the widgets from it, so a change of folder or
 * setting leads to a new scan, not to an edited row. The download state sits in one shared object
 * whose changed() signal every section follows. Flags such as scanning_, refreshing_ and
 * digesting_ are touched on the main thread only and keep these rounds from overlapping.
 */
#include "KorvelPodcast/Settings/SpeechModelSettings.hpp"

#include "Base/GermanNumber.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Settings/SettingsLabels.hpp"
#include "KorvelPodcast/Settings/StudioSettings.hpp"
#include "KorvelPodcast/Settings/StudioSettingsWindow.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Platform/Speech/Recognizers.hpp"
#include "Platform/Speech/SpeechModelStore.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <utility>

namespace KorvelPodcast {

namespace Models = Platform::SpeechModels;
using SettingsLabels::caption;
using SettingsLabels::headline;
using SettingsLabels::label;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Asked anew at each use. A job takes the result as a captured copy, so it works on one folder
// from start to end.
std::filesystem::path modelFolder() {
    return Platform::LocalSpeechEngine::defaultModelFolder();
}

// One wording for the state tooltip, the download menu and the advice line; the list column itself
// says only "empfohlen".
const std::string recommendation = "Empfohlen für Deutsch auf diesem Computer";

// The catalogue entry a file of the folder was downloaded as, found by its name.
const Models::CatalogueEntry* entryOf(const Models::InstalledModel& m) {
    // A GGUF entry is passed over even when the name fits. The name alone decides, so a file
    // copied in by hand matches too if it is called what the catalogue calls it.
    for (const auto& e : Models::catalogue())
        if (e.file == m.name && e.kind != Models::Kind::gguf)
            return &e;
    // A file of any other name has no entry, so stateText() cannot mark it as recommended.
    return nullptr;
}

// What a scan knows about this computer: the speeds measured and the model they recommend.
struct Here {
    // Only borrowed: showScan() passes its member speeds_, which outlives the Here on its stack.
    const SpeechModelSettings::Speeds& speeds;
    std::string recommended;
};

// "0,31": the factors are shown to the user, so with a decimal comma.
std::string factorText(double value) {
    return Base::GermanNumber::fixed(value, 2);
}

// The list's state: the recommendation short, whole in the tooltip, with the speed measured or estimated.
std::string stateText(const Models::InstalledModel& m, const Here& here, bool whole = false) {
    // A problem wins over the kind, so a damaged file never reads "Bereit".
    if (m.problem)
        return "Nicht nutzbar: " + *m.problem;
    switch (m.kind) {
    case Models::Kind::whisperMultilingual: {
        std::string text = "Bereit";
        // May hold no value. Both forms show the note in words; the number goes into the tooltip
        // only, where a factor of 0.31 adds " (0,31 × Echtzeit)".
        const auto realTime = Models::estimatedRealTime(m.name, m.size, here.speeds.measured, here.speeds.cores);
        if (auto note = Models::speedNote(realTime); !note.empty())
            text += " · " + note;
        const auto* entry = entryOf(m);
        if (entry != nullptr && entry->id == here.recommended)
            text += " · " + (whole ? recommendation : std::string("empfohlen"));
        if (whole && realTime)
            text += " (" + factorText(*realTime) + " × Echtzeit)";
        return text;
    }
    case Models::Kind::whisperEnglish:
        return "Bereit, nur für Englisch";
    case Models::Kind::gguf:
        return "Bereit für freie Befehle";
    // Leaves the switch for the text after it, which also serves a value that no case names.
    case Models::Kind::unknown:
        break;
    }
    return "Unbekannt";
}

} // namespace

// ---- downloads ----

SpeechModelDownloads& SpeechModelDownloads::instance() {
    // The application object must exist before the first call, since it is handed over as the
    // parent. The QPointer reads null once the shared object is deleted, so a later call makes a
    // new one instead of following a dangling pointer.
    static QPointer<SpeechModelDownloads> shared;
    if (!shared)
        shared = new SpeechModelDownloads(QCoreApplication::instance());
    return *shared;
}

// Asks the worker to stop and waits until it has. The join must come before the members go: the
// worker reads cancel_ through a pointer and posts calls to this object, and destroying a
// std::thread that is still joinable would end the program.
SpeechModelDownloads::~SpeechModelDownloads() {
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
}

// Starts the download of one catalogue entry and returns at once. While another runs, or for an
// unknown id, it does nothing and never calls done. Otherwise done is called on the main thread
// after changed(), with no value on success and the failure text if not.
void SpeechModelDownloads::start(const std::string& id,
                                 std::function<void(const std::optional<std::string>&)> done) {
    const Models::CatalogueEntry* entry = Models::catalogueEntry(id);
    if (running() || entry == nullptr)
        return;
    // Assigning a new thread to a std::thread that is still joinable would end the program.
    if (worker_.joinable())
        worker_.join();
    // The state of the last run is cleared before changed() goes out, so that no listener shows an
    // old failure or note beside the new progress. cancel_ must be false before the thread starts,
    // or a cancel meant for the last run would hit this one.
    runningId_ = id;
    fraction_ = 0;
    step_.clear();
    failure_.reset();
    installed_.reset();
    note_.clear();
    cancelled_ = false;
    cancel_ = false;
    done_ = std::move(done);
    emit changed();
    QPointer<SpeechModelDownloads> self(this);
    // The folder and the hub settings are read here, on the calling thread, and travel as copies.
    // entry stays a pointer into the catalogue, which therefore has to outlive the run.
    worker_ = std::thread(
        [this, self, entry, folder = modelFolder(), hub = Base::Hub::Settings::fromEnvironment()] {
            std::optional<std::string> failure, installed;
            std::string note;
            // The last fraction sent on. Both callbacks hold it by reference, so they must not be
            // called after this lambda has ended.
            double reported = 0;
            Models::DownloadControl control;
            // The address is handed over, not the value, so that a cancel() on the main thread
            // reaches a download already under way.
            control.cancel = &cancel_;
            control.progress = [&](std::uint64_t now, std::uint64_t total) {
                // 50 of 200 bytes give 0.25. A total of 0 gives 0 instead of a division by zero,
                // and more bytes than announced stop at 1.
                const double f =
                    total > 0 ? std::min(1.0, static_cast<double>(now) / static_cast<double>(total)) : 0;
                // Passes on steps of at least a hundredth, so that a large file does not flood the
                // main thread's queue with redraws. After 0.25, a value of 0.255 is dropped and
                // 0.27 goes through.
                if (f < reported + 0.01)
                    return;
                reported = f;
                // fraction_ is read by the widgets and changed() redraws them, so both belong to
                // the main thread; the worker only queues a copy of the value.
                QMetaObject::invokeMethod(
                    this,
                    [this, f] {
                        fraction_ = f;
                        emit changed();
                    },
                    Qt::QueuedConnection);
            };
            // Each step's progress starts anew.
            control.step = [&](const std::string& step) {
                // Without the reset a new step would stay silent until it passed the fraction of
                // the last one; after a step that reached 1 it would never report at all.
                reported = 0;
                QMetaObject::invokeMethod(
                    this,
                    [this, step] {
                        // Name and zero change in the same call, so the new step is never shown
                        // with the old step's percentage.
                        step_ = step;
                        fraction_ = 0;
                        emit changed();
                    },
                    Qt::QueuedConnection);
            };
            bool cancelled = false;
            try {
                const auto done = Models::download(*entry, folder, hub, control);
                installed = done.model.name;
                // Only the command line said so before; the user who clicked should read it too.
                if (Models::unchecked(*entry, done))
                    note = "Der Modell-Hub nennt keine SHA-256-Prüfsumme für „" +
                           (entry->checkpoint.empty() ? entry->repository : entry->checkpoint) +
                           "“: Die Datei ist nur an ihrem Aufbau geprüft.";
            } catch (const Base::Hub::Cancelled& e) {
                // A cancel carries a failure text as well. showDownload() relies on that: when
                // cancelled() is true it reads the text without asking whether there is one.
                failure = e.what();
                cancelled = true;
            } catch (const std::exception& e) {
                failure = e.what();
            }
            // The object outlives its worker: its destructor joins before it goes.
            QMetaObject::invokeMethod(
                this,
                [this, failure, installed, note, cancelled] {
                    // Set before finish(), because finish() emits changed() and the listeners read
                    // the note at that moment.
                    note_ = note;
                    finish(failure, installed, cancelled);
                },
                Qt::QueuedConnection);
        });
}

std::string SpeechModelDownloads::progressText() const {
    const auto* entry = Models::catalogueEntry(runningId_);
    const std::string title = "„" + (entry ? entry->title : runningId_) + "“";
    const std::string percent = std::to_string(static_cast<int>(fraction_ * 100)) + " %";
    return step_.empty() ? title + " wird geladen … " + percent : title + ": " + step_ + " " + percent;
}

// Closes a run on the main thread, since a thread cannot join itself. Posting this call is the
// last thing the worker does, so the join hardly waits. All results are stored before changed()
// goes out, as the listeners read them back from this object.
void SpeechModelDownloads::finish(const std::optional<std::string>& failure,
                                  const std::optional<std::string>& installed, bool cancelled) {
    if (worker_.joinable())
        worker_.join();
    runningId_.clear();
    failure_ = failure;
    installed_ = installed;
    cancelled_ = cancelled;
    // A failed run keeps the fraction it had reached; a good one counts as whole even if its last
    // step sent nothing near 1.
    fraction_ = failure ? fraction_ : 1;
    // Taken out before anything is called, because a callback may start the next download, which
    // fills done_ again. The explicit nullptr is there since a std::function that was moved from
    // may hold anything.
    auto done = std::move(done_);
    done_ = nullptr;
    emit changed();
    if (done)
        done(failure);
}

// Only raises the flag and returns. The run goes on until the worker notices it, and then ends
// through finish() like any other. Without a running download it has no lasting effect, as start()
// lowers the flag again.
void SpeechModelDownloads::cancel() {
    cancel_ = true;
}

// ---- verbs ----

namespace SpeechModelSettings {

// Opens the system tab of the settings, has the speech model section read everything anew and
// scrolls it into view. Without a view or a section it ends quietly.
void show(StudioStore& store) {
    StudioSettingsView* view = StudioSettings::showSettings(store, StudioSettingsTab::system);
    if (view == nullptr)
        return;
    if (auto* section = view->findChild<SpeechModelSection*>()) {
        section->refresh();
        // Climbs from the section to the nearest scroll area around it and stops there, so an
        // outer one is not moved.
        for (QWidget* w = section->parentWidget(); w != nullptr; w = w->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                scroll->ensureWidgetVisible(section, 0, 0);
                break;
            }
    }
}

// Shows the folder in the file manager over D-Bus and does not wait for the reply. Without a
// session bus, or when the call comes back with an error, the desktop's handler for the URL is
// used instead.
void openFolder(const std::string& path) {
    const std::filesystem::path folder = path;
    // The folder may not exist yet. With an error code a failure does not throw, and the request
    // goes out all the same.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const QUrl url = QUrl::fromLocalFile(q(folder.string()));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(url);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{url.toString()} << QString();
    // The application is the parent, not a widget, so the reply is still handled after the
    // settings have closed. The watcher deletes itself with deleteLater(), because it is in the
    // middle of its own signal then.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [url](QDBusPendingCallWatcher* done) {
                         if (done->isError())
                             QDesktopServices::openUrl(url);
                         done->deleteLater();
                     });
}

// Tells whether speech in this language can be recognised. For other languages than English the
// engine names the file it would open under these settings, and that file must also pass the
// problem check; a mere entry in the settings is not enough.
bool hasModelFor(const std::string& language, const Platform::SettingsStore* settings) {
    if (language == "en")
        return true; // pocketsphinx
    const auto options = Platform::LocalSpeechEngine::optionsFor(language, settings);
    const auto model = Platform::LocalSpeechEngine(options).whisperModel(language);
    return model && !Platform::whisperModelProblem(*model, true);
}

// The memory is determined once, at the first call. rescan() reads it on the main thread and gives
// its job a copy of the number.
Computer& thisComputer() {
    static Computer computer{Platform::LocalSpeechEngine::physicalMemory()};
    return computer;
}

// Reads the speed file at each call, so a speed measured since the last scan counts in the next
// one.
Speeds speedsHere() {
    return {Models::readSpeeds(Models::defaultSpeedFile()), Platform::SpeechRecognizers::usableCores()};
}

// Takes the speeds and the memory from the caller, so that one reading can serve the
// recommendation and the list beside it.
std::string recommendedFor(const Speeds& speeds, std::uint64_t memoryBytes) {
    return Models::recommended(speeds.measured, speeds.cores, memoryBytes);
}

// Reads the speed file each time; a caller that already holds speeds uses recommendedFor().
std::string recommendedHere() {
    return recommendedFor(speedsHere(), thisComputer().memoryBytes);
}

// Estimates from the catalogue's approximate size, so it works for a model that is not on the
// disk. The note is empty for an unknown id and for GGUF models, which are not used for
// recognition.
std::string speedNote(const std::string& id, const Speeds& speeds) {
    const auto* entry = Models::catalogueEntry(id);
    if (entry == nullptr || entry->kind == Models::Kind::gguf)
        return {};
    return Models::speedNote(Models::estimatedRealTime(entry->file, entry->approximateBytes, speeds.measured,
                                                       speeds.cores));
}

// Checks whether recognition can use a file from anywhere on the disk. A reason against it goes
// into refusal; when that stays empty, path is what belongs in the settings. It opens the file, so
// chooseFile() calls it from a job.
PickedModel checkPicked(const std::filesystem::path& file) {
    PickedModel picked;
    std::error_code error;
    // A link is followed here, once, so that recognition later opens the file itself.
    picked.path = std::filesystem::is_symlink(file, error) ? std::filesystem::canonical(file, error)
                                                           : std::filesystem::absolute(file, error);
    picked.path = picked.path.lexically_normal();
    // The messages name the file the user picked, not the target of a link.
    const std::string shown = "„" + file.filename().string() + "“";
    if (error) {
        picked.refusal = shown + " lässt sich nicht wählen: Die Datei fehlt oder ist nicht lesbar.";
        return picked;
    }
    try {
        // inspect() wants folder and name apart, so the file's own folder stands in for the model
        // folder: "/a/b.bin" goes in as "/a" and "b.bin".
        const auto model = Models::inspect(picked.path.parent_path(), picked.path.filename().string());
        // From the most basic reason to the most general: a damaged file, then a GGUF model with a
        // hint where such models do work, then whatever else speaks against recognition. That last
        // check asks for "en", so a model that knows only English passes and is marked through
        // englishOnly instead.
        if (model.problem) {
            picked.refusal = shown + " lässt sich nicht wählen: Die Datei " + *model.problem + ".";
        } else if (model.kind == Models::Kind::gguf) {
            picked.refusal = shown + " lässt sich nicht wählen: Es ist ein GGUF-Sprachmodell für freie "
                                     "Befehle, kein whisper.cpp-Modell; solche Modelle wirken aus dem "
                                     "Modellordner.";
        } else if (auto problem = Models::speechProblem(model, "en")) {
            picked.refusal = shown + " lässt sich nicht wählen: Die Datei " + *problem + ".";
        }
        picked.englishOnly = model.kind == Models::Kind::whisperEnglish;
    } catch (const std::exception& e) {
        // An exception becomes a refusal too, so the caller has one place to look and the job
        // never throws over a bad file.
        picked.refusal = shown + " lässt sich nicht wählen: " + e.what();
    }
    return picked;
}

} // namespace SpeechModelSettings

// ---- view ----

struct SpeechModelSection::Scan {
    // The files of the model folder, damaged ones included with their problem.
    std::vector<Models::InstalledModel> installed;
    // The path as it stands in the settings; empty when the model is picked automatically.
    std::string chosen;
    // The chosen file when it lies outside the folder.
    std::optional<Models::InstalledModel> outside;
    // Speeds and recommendation come from one reading, so the list, the menu and the advice agree
    // until the next scan.
    SpeechModelSettings::Speeds speeds;
    // A catalogue id, not a file name.
    std::string recommended;
    // The file German recognition uses now, as the engine picks it.
    std::optional<std::filesystem::path> inUse;
};

// Builds the widgets, then connects the folder watcher and the shared download, and last asks for
// the first scan. Until that scan arrives the list holds a placeholder and the choice box is
// empty.
SpeechModelSection::SpeechModelSection(StudioStore& store, QWidget* parent)
    : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("speechModels"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(headline(QStringLiteral("Spracherkennung"), this));
    column->addWidget(
        caption(QStringLiteral("whisper.cpp erkennt jede Sprache; ohne whisper-Modell erkennt pocketsphinx "
                               "Englisch. Modelle werden nur auf Wunsch geladen."),
                this));
    // Written by each scan: the measured speeds change the recommendation.
    advice_ = caption({}, this);
    advice_->setObjectName(QStringLiteral("speechModelAdvice"));
    // Stays hidden until showScan() has a recommendation to put in.
    advice_->setVisible(false);
    column->addWidget(advice_);

    models_ = new QTreeWidget(this);
    models_->setObjectName(QStringLiteral("speechModelList"));
    models_->setHeaderLabels({QStringLiteral("Modell"), QStringLiteral("Art"), QStringLiteral("Größe"),
                              QStringLiteral("SHA-256"), QStringLiteral("Zustand")});
    models_->setRootIsDecorated(false);
    // Room for six rows; the line "In Gebrauch" below takes the rest, so the place is no taller than before.
    models_->setMinimumHeight(110);
    models_->setMaximumHeight(125);
    models_->header()->setStretchLastSection(true);
    // Name, kind, size and the digest's start are short and shown whole; the state takes the rest (with its
    // tooltip).
    for (int column = 0; column < 4; ++column)
        models_->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    column->addWidget(models_);
    // Goes with the clear() in showScan(). It carries no file name under Qt::UserRole, so
    // removeChosen() passes over it.
    auto* reading = new QTreeWidgetItem(models_, {QStringLiteral("Modelle werden gelesen …")});
    reading->setFirstColumnSpanned(true);

    auto* choice = new QHBoxLayout;
    QLabel* chosenLabel =
        label(QStringLiteral("Für Transkription, Wortschutz und gesprochene Befehle:"), this);
    choice->addWidget(chosenLabel, 1);
    chosen_ = new QComboBox(this);
    chosen_->setObjectName(QStringLiteral("speechModelChoice"));
    chosen_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    chosenLabel->setBuddy(chosen_);
    choice->addWidget(chosen_);
    column->addLayout(choice);
    inUse_ = label({}, this, -1);
    inUse_->setObjectName(QStringLiteral("speechModelInUse"));
    inUse_->setWordWrap(true);
    inUse_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(inUse_);
    // activated is sent for the user's choice only, not for setCurrentIndex(); refreshing_ guards
    // the time in which showScan() refills the box. The automatic entry has no path and removes
    // the key, so that the engine picks again.
    connect(chosen_, &QComboBox::activated, this, [this](int index) {
        if (!store_ || refreshing_)
            return;
        const QString path = chosen_->itemData(index).toString();
        auto& settings = store_->settingsStore();
        if (path.isEmpty())
            settings.remove(SpeechModelSettings::modelKey);
        else
            settings.setText(SpeechModelSettings::modelKey, path.toStdString());
        // Comes after the setting is written, because refresh() reads the choice back from the
        // store.
        assistant(*store_).voice.refreshSpeechStatus();
        refresh();
    });

    auto* buttons = new QHBoxLayout;
    download_ = new QPushButton(QStringLiteral("Herunterladen …"), this);
    download_->setObjectName(QStringLiteral("speechModelDownload"));
    connect(download_, &QPushButton::clicked, this, &SpeechModelSection::chooseDownload);
    buttons->addWidget(download_);
    pick_ = new QPushButton(QStringLiteral("Datei wählen …"), this);
    pick_->setObjectName(QStringLiteral("speechModelPick"));
    pick_->setToolTip(QStringLiteral("Ein whisper.cpp-Modell von irgendwo auf dem Datenträger wählen; die "
                                     "Datei bleibt, wo sie ist."));
    connect(pick_, &QPushButton::clicked, this, &SpeechModelSection::chooseFile);
    buttons->addWidget(pick_);
    remove_ = new QPushButton(QStringLiteral("Entfernen"), this);
    remove_->setObjectName(QStringLiteral("speechModelRemove"));
    remove_->setEnabled(false);
    connect(remove_, &QPushButton::clicked, this, &SpeechModelSection::removeChosen);
    buttons->addWidget(remove_);
    auto* open = new QPushButton(QStringLiteral("Ordner öffnen"), this);
    open->setObjectName(QStringLiteral("speechModelFolder"));
    connect(open, &QPushButton::clicked, this,
            [] { SpeechModelSettings::openFolder(modelFolder().string()); });
    buttons->addWidget(open);
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* progressRow = new QHBoxLayout;
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("speechModelProgress"));
    // Counts in thousandths: showDownload() sets a fraction of 0.25 as 250.
    progress_->setRange(0, 1000);
    progressRow->addWidget(progress_, 1);
    cancel_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel_->setObjectName(QStringLiteral("speechModelCancel"));
    // Stops the one shared download, whichever section began it.
    connect(cancel_, &QPushButton::clicked, this, [] { SpeechModelDownloads::instance().cancel(); });
    progressRow->addWidget(cancel_);
    column->addLayout(progressRow);

    message_ = label({}, this, -2);
    message_->setObjectName(QStringLiteral("speechModelMessage"));
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(message_);
    // The path is always shown: without a file manager, "Ordner öffnen" shows nothing else.
    folder_ = caption({}, this);
    folder_->setObjectName(QStringLiteral("speechModelPath"));
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folder_->setText(QStringLiteral("Modellordner: %1").arg(q(modelFolder().string())));
    column->addWidget(folder_);

    // Files copied in by hand, or removed, show without a click; a burst of changes reads the folder once.
    watcher_ = new QFileSystemWatcher(this);
    auto* settle = new QTimer(this);
    settle->setSingleShot(true);
    // Each change starts the time over: ten changes 50 ms apart lead to one scan, 250 ms after the
    // last.
    settle->setInterval(250);
    connect(settle, &QTimer::timeout, this, &SpeechModelSection::rescan);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this, settle] {
        // Comes first, because the change may be the model folder itself appearing or going, and
        // then another directory has to be watched.
        watchFolder();
        settle->start();
    });
    watchFolder();

    connect(&SpeechModelDownloads::instance(), &SpeechModelDownloads::changed, this, [this] {
        const auto& downloads = SpeechModelDownloads::instance();
        // True only when a download has ended well: start() clears installed(), so progress
        // signals do not come in here.
        if (store_ && !downloads.running() && downloads.installed())
            assistant(*store_).voice.refreshSpeechStatus();
        // Progress only redraws the message line; the folder is read again once the download ends.
        showDownload(true);
        if (!downloads.running())
            rescan();
    });
    // A download begun from an earlier settings window shows here at once, as does the outcome of
    // the last one.
    showDownload(true);
    rescan();
}

// Scans at each showing, since neither the speed file nor the stored choice is watched. Together
// with the scan from the constructor this costs little: a request during a scan is only noted.
void SpeechModelSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchFolder();
    rescan();
}

// Watches the model folder or, while it is missing, its nearest existing parent, so that its
// creation is noticed. The watch moves down as folders appear: for "/a/b/c" with only "/a" there,
// it sits on "/a", then on "/a/b", then on "/a/b/c".
void SpeechModelSection::watchFolder() {
    const QStringList watched = watcher_->directories();
    std::filesystem::path at = modelFolder();
    std::error_code error;
    // has_relative_path() ends the climb at the root, whose parent is the root again; without it
    // the loop might never stop.
    while (!std::filesystem::is_directory(at, error) && at.has_relative_path())
        at = at.parent_path();
    const QString path = q(at.string());
    // Usually nothing has moved and the watch stays. QFileSystemWatcher drops a directory that is
    // deleted, so after that the lists differ and the path is added anew.
    if (watched == QStringList{path})
        return;
    if (!watched.isEmpty())
        watcher_->removePaths(watched);
    if (std::filesystem::is_directory(at, error))
        watcher_->addPath(path);
}

// Offers the catalogue as a menu below the button. Speeds and installed names come from the last
// scan, so opening it reads no folder.
void SpeechModelSection::chooseDownload() {
    // popup() returns at once, so the menu cannot live on the stack; it deletes itself when it
    // closes.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("speechModelCatalogue"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::string recommended =
        SpeechModelSettings::recommendedFor(speeds_, SpeechModelSettings::thisComputer().memoryBytes);
    for (const auto& entry : Models::catalogue()) {
        QString text =
            QStringLiteral("%1 · %2").arg(q(entry.title), q(Models::sizeText(entry.approximateBytes)));
        if (const auto note = SpeechModelSettings::speedNote(entry.id, speeds_); !note.empty())
            text += QStringLiteral(" · ") + q(note);
        if (entry.id == recommended)
            text += QStringLiteral(" · ") + q(recommendation);
        QAction* action = menu->addAction(text);
        // What is there already is not offered again.
        if (installedNames_.contains(entry.converted.empty() ? entry.file : entry.converted) ||
            installedNames_.contains(entry.file)) {
            // Either name counts: the one in entry.converted, if there is one, or entry.file.
            action->setText(text + QStringLiteral(" · installiert"));
            action->setEnabled(false);
            continue;
        }
        // Reached only for entries not yet installed, so a recommended model that is already there
        // does not become the default.
        if (entry.id == recommended)
            menu->setDefaultAction(action);
        const std::string id = entry.id;
        connect(action, &QAction::triggered, this, [id] { SpeechModelDownloads::instance().start(id); });
    }
    menu->popup(download_->mapToGlobal(QPoint(0, download_->height())));
}

// Lets the user take a model from any folder and stores its path; the file is not copied. It runs
// in three parts: the panel on the main thread, the check in a job, and the result on the main
// thread again. A refused file leaves the setting as it was.
void SpeechModelSection::chooseFile() {
    if (!store_)
        return;
    OpenPanel panel;
    panel.message = "Whisper.cpp-Modelldatei wählen";
    panel.startFolder = QDir::homePath().toStdString();
    panel.chooseFiles = true;
    // The section may be deleted while the panel is open or the check runs, so both parts that
    // follow test this pointer before they touch a member.
    QPointer<SpeechModelSection> self(this);
    const auto paths = store_->prompts().open(panel);
    // The panel ran its own event loop.
    if (!self || !store_ || paths.empty())
        return;
    const std::filesystem::path file = paths.front();
    message_->setText(QStringLiteral("„%1“ wird geprüft …").arg(q(file.filename().string())));
    // Off until the result is in, so a second check cannot start and overtake the first.
    pick_->setEnabled(false);
    longJobs().start([self, file] {
        auto picked = std::make_shared<SpeechModelSettings::PickedModel>(SpeechModelSettings::checkPicked(file));
        // Posted to the application object, since the job cannot know whether the section still
        // exists. The QPointer is tested on the main thread, where widgets are deleted, so it
        // cannot turn null between the test and its use.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, picked] {
                if (!self || !self->store_)
                    return;
                // Before the refusal is looked at, so that a refused file leaves the button
                // usable.
                self->pick_->setEnabled(true);
                if (picked->refusal) {
                    self->message_->setText(q(*picked->refusal));
                    return;
                }
                self->store_->settingsStore().setText(SpeechModelSettings::modelKey, picked->path.string());
                assistant(*self->store_).voice.refreshSpeechStatus();
                QString text = QStringLiteral("„%1“ ist gewählt; die Datei bleibt in „%2“.")
                                   .arg(q(picked->path.filename().string()),
                                        q(picked->path.parent_path().string()));
                if (picked->englishOnly)
                    text += QStringLiteral(" Sie versteht nur Englisch.");
                self->message_->setText(text);
                // Keeps the message just set: refresh() calls showDownload(false), which writes to
                // that line only while a download runs.
                self->refresh();
            },
            Qt::QueuedConnection);
    });
}

// Deletes the file of the selected row after asking. The placeholder rows and the row of a file
// outside the folder carry no name under Qt::UserRole and are passed over, so only files of the
// model folder can be deleted here.
void SpeechModelSection::removeChosen() {
    QTreeWidgetItem* item = models_->currentItem();
    if (!store_ || item == nullptr || item->data(0, Qt::UserRole).toString().isEmpty())
        return;
    // Name and size text are copied before the question is shown: a scan that arrives while it is
    // open clears the list and deletes the item.
    const std::string name = item->data(0, Qt::UserRole).toString().toStdString();
    Alert question;
    question.title = "„" + name + "“ entfernen?";
    question.message = "Die Datei (" + item->text(2).toStdString() +
                       ") wird aus dem Modellordner gelöscht. Ein Modell des Katalogs lässt sich später "
                       "wieder herunterladen.";
    question.buttons = {{"Abbrechen", ButtonRole::reject}, {"Entfernen", ButtonRole::destructive}};
    QPointer<SpeechModelSection> self(this);
    const AlertAnswer answer = store_->prompts().alert(question);
    // Buttons count from 0, so 1 is "Entfernen". With any other answer the file stays.
    if (!self || !store_ || answer.button != 1)
        return;
    try {
        const auto path = Models::pathOf(modelFolder(), name);
        // A failure throws before the setting is touched, so the choice stays with the file.
        Models::remove(modelFolder(), name);
        auto& settings = store_->settingsStore();
        // If the deleted file was the chosen one, the choice falls back to automatic. The texts
        // can be compared because the choice box stores the same kind of path.
        if (settings.text(SpeechModelSettings::modelKey) == path.string())
            settings.remove(SpeechModelSettings::modelKey);
        message_->setText(QStringLiteral("„%1“ entfernt.").arg(q(name)));
        assistant(*store_).voice.refreshSpeechStatus();
    } catch (const std::exception& e) {
        message_->setText(q(e.what()));
    }
    refresh();
}

// For use after an action of the user: the download widgets are brought up to date, the message
// stays, and the list follows when the scan returns.
void SpeechModelSection::refresh() {
    showDownload(false);
    rescan();
}

// Reads the folder in a job and shows the result, one scan at a time. Requests during a scan are
// merged: three of them lead to a single further scan, which reads the setting as it stands then.
void SpeechModelSection::rescan() {
    if (!store_)
        return;
    if (scanning_) {
        rescanAgain_ = true;
        return;
    }
    scanning_ = true;
    QPointer<SpeechModelSection> self(this);
    // The store is read here on the main thread; the job works with the copy.
    const std::string chosen = store_->settingsStore().text(SpeechModelSettings::modelKey).value_or("");
    // Each file's header is walked, which on a slow disk takes a while for a large model.
    longJobs().start([self, chosen, folder = modelFolder(), memory = SpeechModelSettings::thisComputer().memoryBytes] {
        auto scan = std::make_shared<Scan>();
        scan->installed = Models::list(folder);
        scan->chosen = chosen;
        scan->speeds = SpeechModelSettings::speedsHere();
        scan->recommended = SpeechModelSettings::recommendedFor(scan->speeds, memory);
        {
            // The engine's own choice, so that the page cannot name another file than recognition opens.
            Platform::LocalSpeechEngine::Options options;
            options.modelFolder = folder;
            options.memoryBytes = memory;
            // Without a choice the option keeps its default, which leaves the pick to the engine.
            if (!chosen.empty())
                options.whisperModel = chosen;
            scan->inUse = Platform::LocalSpeechEngine(options).whisperModel("de");
        }
        const std::filesystem::path file = chosen;
        const bool listed = std::any_of(scan->installed.begin(), scan->installed.end(),
                                        [&](const Models::InstalledModel& m) { return m.path == file; });
        // A chosen file of the folder is in the list already. Only one that lies elsewhere, or has
        // gone, is looked at separately.
        if (!chosen.empty() && !listed) {
            try {
                scan->outside = Models::inspect(file.parent_path(), file.filename().string());
            } catch (const std::exception&) {
                // An unsafe name: the choice shows as not usable.
            }
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, scan] {
                if (!self)
                    return;
                // The job has to reach this call on every path, since as long as scanning_ is true
                // further requests are only noted.
                self->scanning_ = false;
                self->showScan(*scan);
                // The note is cleared before the next scan starts, so that a request during that
                // scan is noted afresh.
                if (std::exchange(self->rescanAgain_, false))
                    self->rescan();
            },
            Qt::QueuedConnection);
    });
}

// Fills the list, the choice box, the line "In Gebrauch" and the advice from one scan, so that
// they cannot contradict each other. It also keeps speeds_ and installedNames_ for the download
// menu, and starts the digests that are missing.
void SpeechModelSection::showScan(const Scan& scan) {
    if (!store_)
        return;
    // While this is set, the choice box's handler writes no setting; it has to be lowered again
    // once the box is filled.
    refreshing_ = true;
    const auto& installed = scan.installed;
    speeds_ = scan.speeds;
    const Here here{speeds_, scan.recommended};
    // Remembered by name, because clear() deletes the items; the row is selected again if the file
    // is still there.
    const QString current = models_->currentItem() ? models_->currentItem()->data(0, Qt::UserRole).toString()
                                                   : QString();
    models_->clear();
    installedNames_.clear();
    // Collects the files to digest. In the condition below, insert() stands last because it marks
    // a file as tried: placed before the test of digesting_, it would mark a file that arrives
    // during a run and never gets read. The size is part of the key, so "a.bin/100" replaced by
    // "a.bin/200" gets another try.
    std::vector<std::string> undigested;
    for (const auto& m : installed) {
        // A damaged file does not count as installed, so the download menu offers its entry again.
        if (!m.problem)
            installedNames_.insert(m.name);
        // A regular file has a size; links and the like are never read.
        const bool readable = m.size > 0;
        // Each file once (by name and size), so that one that cannot be read is not read again and again.
        if (readable && m.sha256.empty() && !digesting_ &&
            digestsTried_.insert(m.name + "/" + std::to_string(m.size)).second)
            undigested.push_back(m.name);
        // The dash is what remains for a file without a size and for one whose single try brought
        // no digest.
        QString digest = QStringLiteral("–");
        if (!m.sha256.empty())
            digest = q(m.sha256.substr(0, 12)) + QStringLiteral("…");
        else if (readable && (digesting_ || !undigested.empty()))
            digest = QStringLiteral("wird berechnet …");
        auto* item = new QTreeWidgetItem(models_, {q(m.name), q(Models::kindText(m.kind)),
                                                   q(Models::sizeText(m.size)), digest, q(stateText(m, here))});
        item->setData(0, Qt::UserRole, q(m.name));
        if (!m.sha256.empty())
            item->setToolTip(3, QStringLiteral("SHA-256 %1").arg(q(m.sha256)));
        item->setToolTip(4, q(stateText(m, here, true)));
        if (q(m.name) == current)
            models_->setCurrentItem(item);
    }
    // A file chosen elsewhere is a model of this computer too; it is never removed from here.
    if (scan.outside) {
        const auto& m = *scan.outside;
        auto* item = new QTreeWidgetItem(models_, {q(m.name), q(Models::kindText(m.kind)), q(Models::sizeText(m.size)),
                                                   QStringLiteral("–"), q(stateText(m, here) + " · außerhalb")});
        item->setToolTip(0, q(m.path.string()));
        item->setToolTip(4, q(stateText(m, here, true) + " · gewählt in „" + m.path.parent_path().string() + "“"));
    }
    if (installed.empty() && !scan.outside) {
        // Across the row, so that it does not widen the name column.
        auto* none = new QTreeWidgetItem(models_, {QStringLiteral("Noch kein Modell installiert")});
        none->setFirstColumnSpanned(true);
    }
    // Depends on the folder, not on the selection; removeChosen() looks at the selected row
    // itself.
    remove_->setEnabled(!installed.empty());

    const std::string inUseName = scan.inUse ? scan.inUse->filename().string() : std::string();
    chosen_->clear();
    // The name is added only when nothing is chosen. With a choice, inUse is that choice and says
    // nothing about what the automatic pick would be.
    chosen_->addItem(scan.chosen.empty() && scan.inUse ? q("Automatisch: " + inUseName)
                                                       : QStringLiteral("Automatisch"),
                     QString());
    chosen_->setItemData(0,
                         QStringLiteral("Das empfohlene Modell, wenn es installiert ist, sonst das beste "
                                        "installierte nach gemessener Geschwindigkeit und Größe."),
                         Qt::ToolTipRole);
    // Asks for "en" as checkPicked() does, so that models for English only are offered too, with a
    // remark.
    for (const auto& m : installed)
        if (!Models::speechProblem(m, "en"))
            chosen_->addItem(m.kind == Models::Kind::whisperEnglish ? q(m.name + " (nur Englisch)")
                                                                    : q(m.name),
                             q(m.path.string()));
    int index = 0;
    if (!scan.chosen.empty()) {
        // Finds the entry by its stored path; a result below 0 means that no offered model has it.
        index = chosen_->findData(q(scan.chosen));
        if (index < 0) {
            const std::string name = std::filesystem::path(scan.chosen).filename().string();
            // A chosen file that lies in the folder but was passed over above has no outside
            // entry, so it reads "(nicht nutzbar)" like one that has gone.
            const bool usable = scan.outside && !Models::speechProblem(*scan.outside, "en");
            // A chosen file that is gone or broken stays visible, so the choice is not silently lost.
            chosen_->addItem(q(name + (usable ? " (außerhalb des Modellordners)" : " (nicht nutzbar)")),
                             q(scan.chosen));
            index = chosen_->count() - 1;
            chosen_->setItemData(index, q(scan.chosen), Qt::ToolTipRole);
        }
    }
    chosen_->setCurrentIndex(index);
    chosen_->setToolTip(chosen_->itemData(index, Qt::ToolTipRole).toString());

    // The file recognition opens, named as the engine picked it.
    QString inUse;
    if (!scan.inUse) {
        inUse = QStringLiteral("In Gebrauch: kein Modell. Eines herunterladen oder mit „Datei wählen …“ einsetzen.");
    } else {
        const auto problem = Platform::whisperModelProblem(*scan.inUse, false);
        const QString where = q(scan.inUse->parent_path().string());
        // Comes before the reasons for the pick, so that a damaged file is not presented as chosen
        // or recommended.
        if (problem)
            inUse = QStringLiteral("In Gebrauch: „%1“ ist nicht nutzbar (%2).").arg(q(inUseName), q(*problem));
        else if (!scan.chosen.empty())
            inUse = QStringLiteral("In Gebrauch: „%1“, gewählt.").arg(q(inUseName));
        else if (const auto* entry = Models::catalogueEntry(scan.recommended); entry && entry->file == inUseName)
            inUse = QStringLiteral("In Gebrauch: „%1“, automatisch: das empfohlene Modell.").arg(q(inUseName));
        else
            inUse = QStringLiteral("In Gebrauch: „%1“, automatisch: das beste installierte Modell.").arg(q(inUseName));
        inUse_->setToolTip(where);
    }
    inUse_->setText(inUse);

    if (const auto* entry = Models::catalogueEntry(scan.recommended)) {
        QString text = QStringLiteral("%1: %2 · %3").arg(q(recommendation), q(entry->title),
                                                        q(Models::sizeText(entry->approximateBytes)));
        if (const auto note = SpeechModelSettings::speedNote(entry->id, speeds_); !note.empty())
            text += QStringLiteral(" · ") + q(note);
        advice_->setText(text + QStringLiteral("."));
        // A speed measured with another number of cores does not count, so the tooltip speaks of a
        // measurement only if one fits the present number.
        const bool measured = std::any_of(speeds_.measured.begin(), speeds_.measured.end(),
                                          [&](const Models::Speed& m) { return m.cores == speeds_.cores; });
        advice_->setToolTip(measured ? QStringLiteral("Das größte Modell, das hier höchstens %1 × Echtzeit "
                                                      "braucht, gemessen bei den Transkriptionen.")
                                           .arg(q(factorText(Models::fastEnough)))
                                     : QStringLiteral("Die erste Transkription misst, wie schnell ein Modell "
                                                      "auf diesem Computer läuft; bis dahin gilt Whisper "
                                                      "Base."));
        advice_->setVisible(true);
    }
    refreshing_ = false;
    // Comes last, when the rows already announce the computation; the scan that follows it fills
    // in the digests.
    if (!undigested.empty())
        computeDigests(undigested);
}

// Brings the button, the bar and the message line in step with the shared download. outcome says
// whether a finished download may write its result; refresh() passes false so that the user's last
// action stays readable.
void SpeechModelSection::showDownload(bool outcome) {
    auto& downloads = SpeechModelDownloads::instance();
    download_->setEnabled(!downloads.running());
    progress_->setVisible(downloads.running());
    cancel_->setVisible(downloads.running());
    progress_->setValue(static_cast<int>(downloads.fraction() * 1000));
    // The order matters: a cancelled run has a failure text as well and must be asked for first,
    // or it would be reported as a failed download. Before any download none of the branches
    // applies and the line stays as it is.
    if (downloads.running())
        message_->setText(q(downloads.progressText()));
    else if (!outcome)
        return; // the line keeps what the user did last
    else if (downloads.cancelled())
        message_->setText(q(*downloads.failure()));
    else if (downloads.failure())
        message_->setText(QStringLiteral("Download fehlgeschlagen: %1").arg(q(*downloads.failure())));
    else if (downloads.installed())
        message_->setText(QStringLiteral("„%1“ ist installiert.").arg(q(*downloads.installed())) +
                          (downloads.note().empty() ? QString() : QStringLiteral(" ") + q(downloads.note())));
}

// Has the digests computed in one job, file after file, and then scans again. The results of
// inspect() are not kept here; the page gets them through that scan. While a run is on, a further
// call does nothing.
void SpeechModelSection::computeDigests(const std::vector<std::string>& names) {
    if (digesting_)
        return;
    digesting_ = true;
    QPointer<SpeechModelSection> self(this);
    // A model of a gigabyte takes seconds to read; the page stays responsive meanwhile.
    longJobs().start([self, names, folder = modelFolder()] {
        for (const auto& name : names) {
            // Inside the loop, so that one file that fails does not cost the others their digest.
            try {
                Models::inspect(folder, name, true);
            } catch (const std::exception&) {
                // A name that became unsafe or a file that went: it shows "–".
            }
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (!self)
                    return;
                // Lowered before the scan, whose showScan() queues files only when no run is on.
                // As each file is tried once per name and size, digests and scans do not call each
                // other forever.
                self->digesting_ = false;
                self->rescan();
            },
            Qt::QueuedConnection);
    });
}

} // namespace KorvelPodcast
