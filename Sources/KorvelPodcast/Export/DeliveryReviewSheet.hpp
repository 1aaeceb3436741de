#pragma once

// The delivery review sheet "Exportkontrolle": the session's delivery reports, newest first, each with its
// measurement, whether the project's audio changed since, its findings with a listening decision, and the
// review commands. A window-modal dialog over the display; it keeps no state of its own. The presentation
// opens it while the display asks to be shown.

#include "KorvelPodcast/Widgets/SheetPresentation.hpp"

#include <QDialog>
#include <QWidget>

#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace PodcastCore {
struct DeliveryReport;
}

namespace KorvelPodcast {

class StudioStore;

class DeliveryReviewSheet final : public QDialog {
    Q_OBJECT

  public:
    DeliveryReviewSheet(StudioStore& store, QWidget* parent);

    void refresh();
    // Escape and closing: only while nothing is checked.
    void reject() override;

    // "-16,00 LUFS · -1,25 dBTP · 44100 Hz · 2 Kanäle · 3,000 s", with "—" for a rate outside
    // 8,000…192,000 and "–" for a measurement that is not valid.
    static std::string measurementLine(const PodcastCore::DeliveryReport& report);
    // The finding's start as "MM:SS.mmm"; "—" for a rate outside 8,000…192,000.
    static std::string findingTime(const PodcastCore::DeliveryReport& report, std::int64_t start);

  private:
    QWidget* reportRow(const PodcastCore::DeliveryReport& report, bool sameAudio);

    StudioStore& store_;
    QVBoxLayout* list_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* stop_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QPushButton* close_ = nullptr;
};

SheetPresenter<DeliveryReviewSheet>* presentDeliveryReview(StudioStore& store, QWidget* parent);

// Opens the sheet; over a showing export sheet, once that one has gone.
void showDeliveryReview(StudioStore& store);

} // namespace KorvelPodcast
