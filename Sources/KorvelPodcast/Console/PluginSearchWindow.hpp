#pragma once

// The plug-in search window of an insert slot: a floating panel over the catalog, narrowed by name, format
// and category, that inserts the chosen effect, picks a VST3 bundle by hand or scans again. At most one is
// open; `current` is its only owner and every closing window clears it.
//
// Names are folded once per catalog change. It is a tool window of the studio window it was opened from, placed by
// WindowPlacement, and closes by "Schließen", Escape or Ctrl+W. It reads the store's catalog and scan.

#ifndef Q_MOC_RUN
#include "KorvelPodcast/Engine/PluginCatalog.hpp"
#include "PodcastCore/Mixer/PluginCategory.hpp"
#include "PodcastCore/Mixer/PluginInsert.hpp"
#endif

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace KorvelPodcast {

class StudioStore;

class PluginSearchWindow final : public QWidget {
    Q_OBJECT

  public:
    PluginSearchWindow(StudioStore* store, const PodcastCore::InsertChannel& channel, std::int64_t slot,
                       QWidget* over = nullptr);

    // Closes the open window, if any, and opens one for this slot, key and front.
    // Over the studio window that `from` lies in (else the active window).
    static void show(StudioStore* store, const PodcastCore::InsertChannel& channel, std::int64_t slot,
                     QWidget* from = nullptr);
    static PluginSearchWindow* current();
    static void closeCurrent();

    QPointer<StudioStore> store;
    const PodcastCore::InsertChannel channel;
    const std::int64_t slot;

    // The view's state and what it shows.
    void setQuery(const QString& text);
    void setFormat(std::optional<PodcastCore::PluginFormat> format);
    std::vector<PluginDescriptor> results() const;
    void choose(PluginDescriptor descriptor);
    // Return in the search field.
    void chooseFirst();
    QString emptyText() const;
    QString countText() const;
    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    QPushButton* rescanButton() const { return rescan_; }
    QLabel* scanLine() const { return scanLine_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void foldCatalog();
    void refresh();

    QLineEdit* search_ = nullptr;
    QComboBox* format_ = nullptr;
    QComboBox* category_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* file_ = nullptr;
    QPushButton* rescan_ = nullptr;
    QLabel* scanLine_ = nullptr;
    // The catalog's names folded once per change, not per keystroke.
    std::vector<std::string> folded_;
    std::vector<PluginDescriptor> shown_;
};

} // namespace KorvelPodcast
