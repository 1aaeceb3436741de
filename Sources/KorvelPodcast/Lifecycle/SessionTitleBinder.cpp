#include "KorvelPodcast/Lifecycle/SessionTitleBinder.hpp"

#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <QString>

namespace KorvelPodcast {

SessionTitleBinder::SessionTitleBinder(StudioStore& store, QWidget* window, QObject* parent)
    : QObject(parent), store_(&store) {
    connect(&store, &StudioStore::sessionChanged, this, &SessionTitleBinder::apply);
    connect(&store, &StudioStore::dirtyChanged, this, &SessionTitleBinder::apply);
    connect(&store, &StudioStore::projectURLChanged, this, &SessionTitleBinder::apply);
    bind(window);
}

void SessionTitleBinder::bind(QWidget* window) {
    window_ = window;
    apply();
}

void SessionTitleBinder::apply() {
    if (!store_)
        return;
    QWidget* window = window_.data();
    if (window == nullptr)
        return;
    // Qt reads "[*]" as the place of the unsaved marker and "[*][*]" as a literal "[*]": a title that
    // contains it shows as typed, and the marker follows it.
    QString title = QString::fromStdString(store_->session().title);
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    window->setWindowTitle(title + QStringLiteral("[*]"));
    window->setWindowModified(store_->dirty());
    const auto& url = store_->projectURL();
    window->setWindowFilePath(url ? QString::fromStdString(*url) : QString());
}

} // namespace KorvelPodcast
