#pragma once

// The media pool browser of the inspector: the session's media with duration and use count, filtered by
// name, put back on the timeline by double-click, by the context command or by dragging a row onto a
// track. Rows are rebuilt only when the session changed. Main thread only.
//
// A model, delegate and QListView, rows rebuilt only when sessionRevision moved. The drag payload is the
// SessionMediaDrag JSON under "com.korvelbrenhal.session-media" plus a per-run token under "….token" (X11 shows
// in-app drags to other programs); a payload of another run or folder is refused silently. A stereo medium dropped
// on a mono track goes through insertPoolStereo (split on a worker, one undo step).

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Session/SessionMedia.hpp"
#endif

#include <QAbstractListModel>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QMimeData;

namespace KorvelPodcast {

class StudioStore;
class StudioStore;

struct SessionMediaRow {
    PodcastCore::SessionMediaReference reference;
    std::string name;
    std::int64_t duration = 0;
    std::int64_t uses = 0;
    std::string id; // "audio" or "video" and the asset's upper-case id
    bool still = false;

    bool operator==(const SessionMediaRow&) const = default;

    // "01:05.250 · 2 Clip(s)", "Standbild · Nicht verwendet".
    std::string detail() const;
    static std::vector<SessionMediaRow> rows(const PodcastCore::Session& session);
};

// The drag payload of a pooled medium: the JSON of SessionMediaDrag under its type, with this run's
// token beside it, because X11 shows in-app drags to other programs too.
namespace SessionMediaTransfer {
inline constexpr const char* tokenType = "com.korvelbrenhal.session-media.token";
// This process's token.
std::string runToken();
QMimeData* mimeData(const PodcastCore::SessionMediaReference& reference, const StudioStore& store);
// The medium, when the payload comes from this run and from the session the store works in now.
std::optional<PodcastCore::SessionMediaReference> accept(const QMimeData* data, const StudioStore& store);
} // namespace SessionMediaTransfer

class SessionMediaModel final : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role { DetailRole = Qt::UserRole + 1, KindRole, StillRole };

    explicit SessionMediaModel(StudioStore& store, QObject* parent = nullptr);

    // A reset only when the rows differ.
    void setPool(std::vector<SessionMediaRow> pool);
    const std::vector<SessionMediaRow>& pool() const { return pool_; }
    void setSearch(const QString& text);
    // The shown rows: all, or those whose name contains the search text in any letter case.
    const std::vector<SessionMediaRow>& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

  private:
    void filter();

    StudioStore& store_;
    std::vector<SessionMediaRow> pool_;
    std::vector<SessionMediaRow> entries_;
    QString search_;
};

class SessionMediaDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class SessionMediaBrowser final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int filledHeight = 200;
    static constexpr int emptyHeight = 55;

    explicit SessionMediaBrowser(StudioStore& store, QWidget* parent = nullptr);

    SessionMediaModel& model() { return *model_; }
    QListView& list() { return *list_; }
    // 200 high with rows, 55 with the hint about imported files.
    QWidget& scrollArea() { return *scroll_; }
    // Rebuilds the rows when the session changed since the last rebuild.
    void refresh();
    std::int64_t rebuilds() const { return rebuilds_; }
    // The double-click and "Am Cursor einsetzen": at the playhead, errors to the status line.
    void insertAtCursor(const PodcastCore::SessionMediaReference& reference);

  private:
    void layoutList();

    StudioStore& store_;
    SessionMediaModel* model_ = nullptr;
    QLabel* count_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListView* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QStackedWidget* scroll_ = nullptr;
    std::optional<std::int64_t> revision_;
    std::int64_t rebuilds_ = 0;
};

} // namespace KorvelPodcast
