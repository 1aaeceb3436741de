#pragma once

// Keeps a window's title bar in step with the store: the session title, the unsaved-changes marker and
// the session file as the window's file path. One way only: nothing in the title bar writes back. The
// values are written when the binder is given its window and on every change of the session, `dirty` or
// `projectURL`; a binder made before its window fills the title bar once it gets one. Nothing is undone
// when the window goes. Main thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

namespace KorvelPodcast {

class StudioStore;

class SessionTitleBinder final : public QObject {
    Q_OBJECT

  public:
    explicit SessionTitleBinder(StudioStore& store, QWidget* window = nullptr, QObject* parent = nullptr);

    void bind(QWidget* window);
    QWidget* window() const { return window_.data(); }

    // Writes the store's values into the window, when there is one.
    void apply();

  private:
    QPointer<StudioStore> store_;
    QPointer<QWidget> window_;
};

} // namespace KorvelPodcast
