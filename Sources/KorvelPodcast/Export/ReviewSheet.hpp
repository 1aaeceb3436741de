#pragma once

// The outcome of an autopilot run: the quality report card (headline, loudness after production, segment
// and open marker counts) and the review sheet in which the session's review markers are auditioned,
// accepted or rejected and the completed stages switched on or off. Neither keeps state of its own: both
// are rebuilt from the session whenever it changes.

#ifndef Q_MOC_RUN
#include "Base/UUID.hpp"
#include "PodcastCore/Review/AutopilotRecords.hpp"
#endif

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <cstdint>

class QLabel;
class QVBoxLayout;

namespace KorvelPodcast {

class StudioStore;

class QualityReportView final : public QWidget {
    Q_OBJECT

  public:
    QualityReportView(const PodcastCore::ProductionReport& report, std::int64_t reviewCount, QWidget* parent);

    void setReport(const PodcastCore::ProductionReport& report, std::int64_t reviewCount);

    static QString headline(const PodcastCore::ProductionReport& report);
    // The session's markers still waiting for a decision.
    static std::int64_t openMarkers(const StudioStore& store);
    // A card that follows the store's session (for the autopilot sheet; empty while there is no run).
    static QualityReportView* following(StudioStore& store, QWidget* parent);

  private:
    QVBoxLayout* column_ = nullptr;
};

class ReviewSheet final : public QDialog {
    Q_OBJECT

  public:
    ReviewSheet(StudioStore& store, QWidget* parent);

    void refresh();

  private:
    void closeSheet();
    // Makes the marker's row the current one and auditions it.
    void listenTo(const Base::UUID& markerID);
    void nextRow();

    StudioStore& store_;
    QPointer<QObject> alive_;
    QVBoxLayout* content_ = nullptr;
};

} // namespace KorvelPodcast
