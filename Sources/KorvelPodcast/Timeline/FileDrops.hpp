#pragma once

// Drops onto the timeline: files and folders from a file manager, and media-pool items of the open
// session. A drop target stands for one audio track, one video track or neither; its x position (plus the
// scroll offset) gives the frame. Dropped files run as a main-thread task that expands folders one level,
// sorts them in file-manager order, drops repeats, inserts files of the session's own Media folder as their
// assets and hands the rest to the imports, each step waiting until the store is no longer busy.
// Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#endif

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace KorvelPodcast {

class StudioStore;

namespace FileDropImport {

// Pool payloads of this size or more are not read.
inline constexpr qsizetype payloadLimit = 64 * 1024;

enum class Kind { video, audio, other };
Kind kind(const std::string& path);

// The dropped local files, in order: file URLs (other schemes and remote hosts are left out), else the
// legacy path list.
std::vector<QUrl> fileURLs(const QMimeData& data);

// Expanded (folders one level deep, hidden entries skipped, sorted by name with numbers by value),
// cleaned and without repeats, keeping the first occurrence.
std::vector<std::string> expand(const std::vector<QUrl>& urls);

// Starts the import task for the dropped URLs and returns at once.
void loadURLs(const std::vector<QUrl>& urls, StudioStore& store, std::optional<Base::UUID> audioTrack,
              std::optional<std::int64_t> videoTrack, std::optional<std::int64_t> at);

} // namespace FileDropImport

class MediaDropTarget final : public QWidget {
    Q_OBJECT

  public:
    MediaDropTarget(StudioStore& store, std::optional<Base::UUID> audioTrack,
                    std::optional<std::int64_t> videoTrack, QWidget* parent = nullptr);

    // The timeline's horizontal scroll offset in points, added to the drop x; 0 when unset.
    std::function<double()> scrollOffset;

    bool accepts(const QMimeData& data) const;
    // Performs the drop at x (view points); false when refused.
    bool receive(const QMimeData& data, double x);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    QPointer<StudioStore> store_;
    std::optional<Base::UUID> audioTrack_;
    std::optional<std::int64_t> videoTrack_;
};

} // namespace KorvelPodcast
