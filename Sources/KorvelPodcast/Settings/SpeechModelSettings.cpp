#include "KorvelPodcast/Settings/SpeechModelSettings.hpp"

#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Settings/SettingsLabels.hpp"
#include "KorvelPodcast/Settings/StudioSettings.hpp"
#include "KorvelPodcast/Settings/StudioSettingsWindow.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Platform/Speech/SpeechModelStore.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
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

#include <filesystem>

namespace KorvelPodcast {

namespace Models = Platform::SpeechModels;
using SettingsLabels::caption;
using SettingsLabels::headline;
using SettingsLabels::label;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

std::filesystem::path modelFolder() {
    return Platform::LocalSpeechEngine::defaultModelFolder();
}

std::string stateText(const Models::InstalledModel& m) {
    if (m.problem)
        return "Nicht nutzbar: " + *m.problem;
    switch (m.kind) {
    case Models::Kind::whisperMultilingual:
        return "Bereit";
    case Models::Kind::whisperEnglish:
        return "Bereit, nur für Englisch";
    case Models::Kind::gguf:
        return "Bereit für freie Befehle";
    case Models::Kind::unknown:
        break;
    }
    return "Unbekannt";
}

} // namespace

// ---- downloads ----

SpeechModelDownloads& SpeechModelDownloads::instance() {
    static QPointer<SpeechModelDownloads> shared;
    if (!shared)
        shared = new SpeechModelDownloads(QCoreApplication::instance());
    return *shared;
}

SpeechModelDownloads::~SpeechModelDownloads() {
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
}

void SpeechModelDownloads::start(const std::string& id,
                                 std::function<void(const std::optional<std::string>&)> done) {
    const Models::CatalogueEntry* entry = Models::catalogueEntry(id);
    if (running() || entry == nullptr)
        return;
    if (worker_.joinable())
        worker_.join();
    runningId_ = id;
    fraction_ = 0;
    failure_.reset();
    installed_.reset();
    cancel_ = false;
    done_ = std::move(done);
    emit changed();
    QPointer<SpeechModelDownloads> self(this);
    worker_ = std::thread(
        [this, self, entry, folder = modelFolder(), hub = Base::Hub::Settings::fromEnvironment()] {
            std::optional<std::string> failure, installed;
            double reported = 0;
            Models::DownloadControl control;
            control.cancel = &cancel_;
            control.progress = [&](std::uint64_t now, std::uint64_t total) {
                const double f =
                    total > 0 ? std::min(1.0, static_cast<double>(now) / static_cast<double>(total)) : 0;
                if (f < reported + 0.01)
                    return;
                reported = f;
                QMetaObject::invokeMethod(
                    this,
                    [this, f] {
                        fraction_ = f;
                        emit changed();
                    },
                    Qt::QueuedConnection);
            };
            try {
                installed = Models::download(*entry, folder, hub, control).model.name;
            } catch (const std::exception& e) {
                failure = e.what();
            }
            // The object outlives its worker: its destructor joins before it goes.
            QMetaObject::invokeMethod(
                this, [this, failure, installed] { finish(failure, installed); }, Qt::QueuedConnection);
        });
}

void SpeechModelDownloads::finish(const std::optional<std::string>& failure,
                                  const std::optional<std::string>& installed) {
    if (worker_.joinable())
        worker_.join();
    runningId_.clear();
    failure_ = failure;
    installed_ = installed;
    fraction_ = failure ? fraction_ : 1;
    auto done = std::move(done_);
    done_ = nullptr;
    emit changed();
    if (done)
        done(failure);
}

void SpeechModelDownloads::cancel() {
    cancel_ = true;
}

// ---- verbs ----

namespace SpeechModelSettings {

void show(StudioStore& store) {
    StudioSettings::showSettings(store, StudioSettingsTab::system);
    StudioSettingsView* view = store.settingsWindow().view();
    if (view == nullptr)
        return;
    if (auto* section = view->findChild<SpeechModelSection*>()) {
        section->refresh();
        for (QWidget* w = section->parentWidget(); w != nullptr; w = w->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                scroll->ensureWidgetVisible(section, 0, 0);
                break;
            }
    }
}

void openFolder(const std::string& path) {
    const std::filesystem::path folder = path;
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
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [url](QDBusPendingCallWatcher* done) {
                         if (done->isError())
                             QDesktopServices::openUrl(url);
                         done->deleteLater();
                     });
}

bool hasModelFor(const std::string& language, const Platform::SettingsStore* settings) {
    if (language == "en")
        return true; // pocketsphinx
    const auto options = Platform::LocalSpeechEngine::optionsFor(language, settings);
    const auto model = Platform::LocalSpeechEngine(options).whisperModel(language);
    return model && !Platform::whisperModelProblem(*model, true);
}

} // namespace SpeechModelSettings

// ---- view ----

SpeechModelSection::SpeechModelSection(StudioStore& store, QWidget* parent)
    : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("speechModels"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(headline(QStringLiteral("Spracherkennung"), this));
    column->addWidget(
        caption(QStringLiteral("whisper.cpp erkennt Deutsch und jede andere Sprache, pocketsphinx "
                               "Englisch. Modelle werden nur auf Wunsch geladen."),
                this));

    models_ = new QTreeWidget(this);
    models_->setObjectName(QStringLiteral("speechModelList"));
    models_->setHeaderLabels({QStringLiteral("Modell"), QStringLiteral("Art"), QStringLiteral("Größe"),
                              QStringLiteral("SHA-256"), QStringLiteral("Zustand")});
    models_->setRootIsDecorated(false);
    models_->setMinimumHeight(110);
    models_->setMaximumHeight(150);
    models_->header()->setStretchLastSection(true);
    // Name, kind, size and the digest's start are short and shown whole; the state takes the rest (with its
    // tooltip).
    for (int column = 0; column < 4; ++column)
        models_->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    column->addWidget(models_);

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
    connect(chosen_, &QComboBox::activated, this, [this](int index) {
        if (!store_ || refreshing_)
            return;
        const QString path = chosen_->itemData(index).toString();
        auto& settings = store_->settingsStore();
        if (path.isEmpty())
            settings.remove(SpeechModelSettings::modelKey);
        else
            settings.setText(SpeechModelSettings::modelKey, path.toStdString());
        store_->assistant().voice.refreshSpeechStatus();
        refresh();
    });

    auto* buttons = new QHBoxLayout;
    download_ = new QPushButton(QStringLiteral("Herunterladen …"), this);
    download_->setObjectName(QStringLiteral("speechModelDownload"));
    connect(download_, &QPushButton::clicked, this, &SpeechModelSection::chooseDownload);
    buttons->addWidget(download_);
    remove_ = new QPushButton(QStringLiteral("Entfernen"), this);
    remove_->setObjectName(QStringLiteral("speechModelRemove"));
    connect(remove_, &QPushButton::clicked, this, [this] {
        QTreeWidgetItem* item = models_->currentItem();
        if (!store_ || item == nullptr)
            return;
        const std::string name = item->text(0).toStdString();
        try {
            const auto path = Models::pathOf(modelFolder(), name);
            Models::remove(modelFolder(), name);
            auto& settings = store_->settingsStore();
            if (settings.text(SpeechModelSettings::modelKey) == path.string())
                settings.remove(SpeechModelSettings::modelKey);
            message_->setText(QStringLiteral("„%1“ entfernt.").arg(q(name)));
            store_->assistant().voice.refreshSpeechStatus();
        } catch (const std::exception& e) {
            message_->setText(q(e.what()));
        }
        refresh();
    });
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
    progress_->setRange(0, 1000);
    progressRow->addWidget(progress_, 1);
    cancel_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel_->setObjectName(QStringLiteral("speechModelCancel"));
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
    column->addWidget(folder_);

    connect(&SpeechModelDownloads::instance(), &SpeechModelDownloads::changed, this, [this] {
        const auto& downloads = SpeechModelDownloads::instance();
        if (store_ && !downloads.running() && downloads.installed())
            store_->assistant().voice.refreshSpeechStatus();
        refresh();
    });
    refresh();
}

void SpeechModelSection::chooseDownload() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("speechModelCatalogue"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& entry : Models::catalogue()) {
        const QString text =
            QStringLiteral("%1 · %2").arg(q(entry.title), q(Models::sizeText(entry.approximateBytes)));
        QAction* action = menu->addAction(text);
        const std::string id = entry.id;
        connect(action, &QAction::triggered, this, [id] { SpeechModelDownloads::instance().start(id); });
    }
    menu->popup(download_->mapToGlobal(QPoint(0, download_->height())));
}

void SpeechModelSection::refresh() {
    if (!store_)
        return;
    refreshing_ = true;
    const auto folder = modelFolder();
    const auto installed = Models::list(folder);
    const QString current = models_->currentItem() ? models_->currentItem()->text(0) : QString();
    models_->clear();
    std::vector<std::string> undigested;
    for (const auto& m : installed) {
        // A regular file has a size; links and the like are never read.
        const bool readable = m.size > 0;
        // Each file once (by name and size), so that one that cannot be read is not read again and again.
        if (readable && m.sha256.empty() && !digesting_ &&
            digestsTried_.insert(m.name + "/" + std::to_string(m.size)).second)
            undigested.push_back(m.name);
        QString digest = QStringLiteral("–");
        if (!m.sha256.empty())
            digest = q(m.sha256.substr(0, 12)) + QStringLiteral("…");
        else if (readable && (digesting_ || !undigested.empty()))
            digest = QStringLiteral("wird berechnet …");
        auto* item = new QTreeWidgetItem(models_, {q(m.name), q(Models::kindText(m.kind)),
                                                   q(Models::sizeText(m.size)), digest, q(stateText(m))});
        if (!m.sha256.empty())
            item->setToolTip(3, QStringLiteral("SHA-256 %1").arg(q(m.sha256)));
        item->setToolTip(4, q(stateText(m)));
        if (item->text(0) == current)
            models_->setCurrentItem(item);
    }
    if (installed.empty()) {
        // Across the row, so that it does not widen the name column.
        auto* none = new QTreeWidgetItem(models_, {QStringLiteral("Noch kein Modell installiert")});
        none->setFirstColumnSpanned(true);
    }
    remove_->setEnabled(!installed.empty());

    const auto chosen = store_->settingsStore().text(SpeechModelSettings::modelKey);
    chosen_->clear();
    chosen_->addItem(QStringLiteral("Automatisch: erstes passendes Modell"), QString());
    for (const auto& m : installed)
        if (!Models::speechProblem(m, "en"))
            chosen_->addItem(m.kind == Models::Kind::whisperEnglish ? q(m.name + " (nur Englisch)")
                                                                    : q(m.name),
                             q(m.path.string()));
    int index = 0;
    if (chosen && !chosen->empty()) {
        index = chosen_->findData(q(*chosen));
        if (index < 0) {
            // A chosen file that is gone or broken stays visible, so the choice is not silently lost.
            chosen_->addItem(q(std::filesystem::path(*chosen).filename().string() + " (nicht nutzbar)"),
                             q(*chosen));
            index = chosen_->count() - 1;
        }
    }
    chosen_->setCurrentIndex(index);

    auto& downloads = SpeechModelDownloads::instance();
    download_->setEnabled(!downloads.running());
    progress_->setVisible(downloads.running());
    cancel_->setVisible(downloads.running());
    progress_->setValue(static_cast<int>(downloads.fraction() * 1000));
    if (downloads.running()) {
        const auto* entry = Models::catalogueEntry(downloads.runningId());
        message_->setText(QStringLiteral("„%1“ wird geladen … %2 %")
                              .arg(q(entry ? entry->title : downloads.runningId()))
                              .arg(static_cast<int>(downloads.fraction() * 100)));
    } else if (downloads.failure()) {
        message_->setText(QStringLiteral("Download fehlgeschlagen: %1").arg(q(*downloads.failure())));
    } else if (downloads.installed()) {
        message_->setText(QStringLiteral("„%1“ ist installiert.").arg(q(*downloads.installed())));
    }
    folder_->setText(QStringLiteral("Modellordner: %1").arg(q(folder.string())));
    refreshing_ = false;
    if (!undigested.empty())
        computeDigests(undigested);
}

void SpeechModelSection::computeDigests(const std::vector<std::string>& names) {
    if (digesting_)
        return;
    digesting_ = true;
    QPointer<SpeechModelSection> self(this);
    // A model of a gigabyte takes seconds to read; the page stays responsive meanwhile.
    QThreadPool::globalInstance()->start([self, names, folder = modelFolder()] {
        for (const auto& name : names) {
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
                self->digesting_ = false;
                self->refresh();
            },
            Qt::QueuedConnection);
    });
}

} // namespace KorvelPodcast
