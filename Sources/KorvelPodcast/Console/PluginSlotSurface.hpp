#pragma once

// One insert slot of a mixer channel strip: shows its effect or that it is empty, opens the search window
// or the effect's editor on a click, drags its insert to another slot (a move, Alt-drag duplicates) and
// takes such drags. Every action ends in a store command; the surface changes nothing itself.
//
// It reads the store's session and canEdit(). Drop payloads are taken only up to a small size with a known channel key and
// a valid slot; tests replace runDrag (QDrag::exec would wait for a real pointer) and send drag events with real
// QMimeData.

#ifndef Q_MOC_RUN
#include "PodcastCore/Mixer/InsertTransfer.hpp"
#include "PodcastCore/Mixer/PluginInsert.hpp"
#endif

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QDrag;
class QMimeData;

namespace KorvelPodcast {

class StudioStore;

class PluginSlotSurface final : public QWidget {
    Q_OBJECT

  public:
    explicit PluginSlotSurface(QWidget* parent = nullptr);

    QPointer<StudioStore> store; // the store's
    PodcastCore::InsertChannel channel = PodcastCore::InsertChannel::master();
    std::int64_t slot = 0;
    std::optional<QPoint> down;
    bool dragging = false;
    bool highlighted = false;
    const QString pasteType = QString::fromUtf8(PodcastCore::pluginInsertPasteboardType.data(),
                                                qsizetype(PodcastCore::pluginInsertPasteboardType.size()));

    // The slot's insert in the store's session; none without a session or for a slot outside the channel.
    std::optional<PodcastCore::PluginInsert> insert() const;
    QSize sizeHint() const override { return {80, 17}; }
    // The click action; true when it acted.
    bool accessibilityPress();
    // The operation a drop with this payload would get: copy, move or none (Qt::IgnoreAction).
    Qt::DropAction proposal(const QMimeData* data, Qt::KeyboardModifiers modifiers) const;

    // Runs a drag session to its end; the toolkit's own by default. Tests run the session themselves.
    std::function<void(QDrag&)> runDrag;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;

  private:
    bool mayEdit() const;
    void click();
    std::optional<PodcastCore::PluginDragSource> payload(const QMimeData* data) const;
};

// What the console's insert list keeps per slot: assigns the slot to its surface with tooltip and
// accessibility label from the console's own view of the insert.
struct NativePluginSlot {
    StudioStore* store = nullptr;
    PodcastCore::InsertChannel channel;
    std::int64_t slot = 0;
    std::optional<PodcastCore::PluginInsert> insert;
    bool canEdit = false;

    PluginSlotSurface* makeView(QWidget* parent = nullptr) const;
    void updateView(PluginSlotSurface& surface) const;
};

} // namespace KorvelPodcast
