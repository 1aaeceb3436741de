#pragma once

// The sheet "Kundenkorrekturen prüfen" over the studio window: the cut wishes and tasks of the customer
// round under review with their selection, acoustic hints and auditions, or the customer history of the
// stored rounds with their task decisions and the studio approval. A window-modal dialog over the store's
// word import display; it keeps no state of its own. The presentation opens it while the display asks to
// be shown, and every way it goes cleans the cut audition.
//
// The sheet reads the store's session; closing it pauses playback (store.pause()).

#include "KorvelPodcast/Widgets/SheetPresentation.hpp"

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace PodcastCore {
struct CustomerRevision;
struct CustomerReviewTask;
struct WordCutProposal;
} // namespace PodcastCore

namespace KorvelPodcast {

class StudioStore;

class WordImportSheet final : public QDialog {
    Q_OBJECT

  public:
    WordImportSheet(StudioStore& view, QWidget* parent);

    void refresh();
    // Escape, "Schließen" and closing the window: only while the store is not busy.
    void reject() override;

    // "Leisere Grenzen verwenden · Anfang −0.52 ms / Ende +1.00 ms"; a boundary moved the other way shows
    // the other sign rather than two.
    static std::string boundaryLabel(std::int64_t proposalStart, std::int64_t proposalEnd,
                                     std::int64_t suggestedStart, std::int64_t suggestedEnd);

  private:
    QWidget* previewContent();
    QWidget* proposalRow(const PodcastCore::WordCutProposal& proposal);
    QWidget* taskRow(const PodcastCore::CustomerReviewTask& task);
    QWidget* historyContent();
    QWidget* revisionCard(const PodcastCore::CustomerRevision& revision, bool currentAudio);

    StudioStore& view_;
    QLabel* title_ = nullptr;
    QPushButton* toggle_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QWidget* busyRow_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* files_ = nullptr;
    QPushButton* analyze_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* apply_ = nullptr;
};

SheetPresenter<WordImportSheet>* presentWordImport(StudioStore& view, QWidget* parent);

} // namespace KorvelPodcast
