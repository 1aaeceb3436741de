#include "KorvelPodcast/Shell/EditorDispatch.hpp"

#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace KorvelPodcast::EditorDispatch {

using Kind = PodcastCore::EditorAction::Kind;

bool routes(const PodcastCore::EditorAction& action) {
    switch (action.kind()) {
    case Kind::playStop:
    case Kind::record:
    case Kind::undo:
    case Kind::redo:
    case Kind::zoomIn:
    case Kind::zoomOut:
        return true;
    default:
        return false;
    }
}

bool mayToggleRecording(const StudioStore& store) {
    if (store.isRecording())
        return true;
    auto& startup = const_cast<StudioStore&>(store).startup();
    return !store.isBusy() && startup.finished() && startup.sessionReady();
}

namespace {

void zoomBy(StudioStore& store, double factor) {
    double next = store.zoom() * factor;
    next = std::isfinite(next) ? std::clamp(next, minimumZoom, maximumZoom) : minimumZoom;
    store.setZoom(next);
    store.focusTimeline(store.transport().display().position);
}

} // namespace

void perform(StudioStore& store, const PodcastCore::EditorAction& action) {
    switch (action.kind()) {
    case Kind::playStop:
        store.playPause(); // also ends a running recording
        return;
    case Kind::record:
        if (store.isRecording() || mayToggleRecording(store))
            store.toggleRecording();
        return;
    case Kind::undo:
        store.undo();
        return;
    case Kind::redo:
        store.redo();
        return;
    case Kind::zoomIn:
        zoomBy(store, 2);
        return;
    case Kind::zoomOut:
        zoomBy(store, 0.5);
        return;
    default:
        return; // the editing commands are not built yet
    }
}

QWidget* focusedText() {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr)
        return nullptr;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
        qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    return nullptr;
}

void performMenuEdit(StudioStore& store, const PodcastCore::EditorAction& action) {
    QWidget* text = focusedText();
    if (text != nullptr) {
        bool undo = action.kind() == Kind::undo;
        bool redo = action.kind() == Kind::redo;
        if (!undo && !redo)
            return;
        if (auto* line = qobject_cast<QLineEdit*>(text))
            undo ? line->undo() : line->redo();
        else if (auto* edit = qobject_cast<QTextEdit*>(text))
            undo ? edit->undo() : edit->redo();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(text))
            undo ? plain->undo() : plain->redo();
        return;
    }
    perform(store, action);
}

} // namespace KorvelPodcast::EditorDispatch
