#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"

#include "KorvelPodcast/Displays/Prompts.hpp"

#include <QDir>
#include <QStandardPaths>
#include <QString>

#include <exception>
#include <utility>

namespace KorvelPodcast {

namespace {

// The documents folder as the desktop names it (XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents),
// else the home folder. It need not exist yet: creating the first session makes it.
std::string initialFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty())
        return documents.toStdString();
    return QDir::homePath().toStdString();
}

} // namespace

SessionCreationDisplay::SessionCreationDisplay(Platform::SettingsStore& settings,
                                               std::function<Prompts&()> prompts)
    : store_(settings), prompts_(std::move(prompts)), folder_(initialFolder()) {
    if (auto stored = settings.text(folderKey))
        folder_ = *stored;
    reloadTemplates();
}

void SessionCreationDisplay::chooseFolder() {
    OpenPanel panel;
    panel.message = "Speicherort für die neue Session wählen";
    panel.startFolder = folder_;
    panel.chooseFiles = false;
    panel.chooseFolders = true;
    panel.createFolders = true;
    auto chosen = prompts_().open(panel);
    if (chosen.empty())
        return;
    folder_ = chosen.front();
    try {
        store_.setText(folderKey, folder_);
    } catch (const std::exception&) {
        // The folder holds for this run; the stored path stays as it was.
    }
    emit changed();
}

void SessionCreationDisplay::setIsPresented(bool on) {
    isPresented_ = on;
    emit changed();
}

void SessionCreationDisplay::setSettings(PodcastCore::SessionCreationSettings settings) {
    settings_ = std::move(settings);
    emit changed();
}

void SessionCreationDisplay::setError(std::optional<std::string> error) {
    error_ = std::move(error);
    emit changed();
}

void SessionCreationDisplay::setBusy(bool on) {
    busy_ = on;
    emit changed();
}

void SessionCreationDisplay::setSelectedTemplate(std::optional<Base::UUID> id) {
    selectedTemplate_ = id;
    emit changed();
}

} // namespace KorvelPodcast
