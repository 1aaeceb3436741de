/*
 * Holds the values behind the new-session dialog and tells listeners when they change. The
 * constructor picks a starting folder and the built-in quick starts; after that each setter here
 * stores its value and emits changed() without comparing, so writing an equal value also notifies.
 */
#include "KorvelPodcast/Lifecycle/SessionCreationDisplay.hpp"

#include <QStandardPaths>
#include <QString>

#include <cstdlib>
#include <utility>

namespace KorvelPodcast {

namespace {

// TMPDIR counts only as an absolute path, so the fallback never depends on the working directory.
std::string initialFolder() {
    QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty())
        return documents.front().toStdString();
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

} // namespace

SessionCreationDisplay::SessionCreationDisplay(const Platform::SettingsStore& settings)
    : folder_(initialFolder()) {
    if (auto stored = settings.text(folderKey))
        folder_ = *stored;
    // The saved templates join the quick starts once the template library is read.
    templates_ = PodcastCore::SessionTemplate::quickStarts();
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

// Stores the id alone; selectTemplate also applies the template to the settings.
void SessionCreationDisplay::setSelectedTemplate(std::optional<Base::UUID> id) {
    selectedTemplate_ = id;
    emit changed();
}

} // namespace KorvelPodcast
