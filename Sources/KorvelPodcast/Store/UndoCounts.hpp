#pragma once

// How many steps the undo history holds back and forward, as the menus and the tools bar follow them. The
// history itself stays free of Qt; the store publishes its counts here after every step, checkpoint and
// clearing. An attachment the store makes right after the status line (`undoCounts(store)`); every write
// announces through the store first (its `aboutToChange()`), assigns and emits its own signal, also when the
// count is unchanged. Main thread only.

#include <QObject>

#include <cstdint>
#include <functional>

namespace KorvelPodcast {

class StudioStore;

class UndoCounts final : public QObject {
    Q_OBJECT

  public:
    // `announce` runs before every write (the store's aboutToChange).
    explicit UndoCounts(std::function<void()> announce);
    UndoCounts(const UndoCounts&) = delete;
    UndoCounts& operator=(const UndoCounts&) = delete;

    std::int64_t undoCount() const { return undoCount_; }
    std::int64_t redoCount() const { return redoCount_; }
    // The undo count first, then the redo count, each announced and signalled.
    void publish(std::int64_t undo, std::int64_t redo);

  signals:
    void undoCountChanged();
    void redoCountChanged();

  private:
    std::function<void()> announce_;
    std::int64_t undoCount_ = 0;
    std::int64_t redoCount_ = 0;
};

// The store's one, attached by the store itself.
UndoCounts& undoCounts(StudioStore& store);
const UndoCounts& undoCounts(const StudioStore& store);

} // namespace KorvelPodcast
