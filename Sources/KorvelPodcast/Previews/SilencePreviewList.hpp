#pragma once

// The silence preview's list under a pending assistant plan: its status (measuring, failed), the six
// values as steppers, the headline, one row per measured track (tick, name, what goes) and one per locked
// track, the audition row, and the plan's "Ausführen" and "Abbrechen". It keeps no state: it redraws from
// the preview and the assistant, and every action is a store command.
//
// The steppers' texts are SilenceText's, never the user's locale.

#include "KorvelPodcast/Production/PreviewListParts.hpp"

#ifndef Q_MOC_RUN
#include "PodcastCore/Cleanup/SilenceStripping.hpp"
#endif

#include <QWidget>

#include <array>
#include <cstdint>
#include <set>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace KorvelPodcast {

class SilencePreviewDisplay;
class StudioStore;
class StudioStore;

namespace SilenceListText {
// "12 Stellen · 0:08,4 Stille · nichts rückt zusammen", or "Keine Stille über 0,5 s gefunden."
std::string summary(const PodcastCore::SilencePlan& plan, const std::set<Base::UUID>& excluded);
// "4 Stellen · 0:06 (31 %) · 1 leise Wort bleibt"
std::string track(const PodcastCore::SilencePlan::Track& track);
// "Gast 2 · Schnittgruppe „Band“ gesperrt · bleibt"
std::string locked(const PodcastCore::SilenceMeasurement::Locked& locked,
                   const PodcastCore::Session& session);
// A stepper's new value: clamped to its range, then to the nearest multiple of the step (halves away from 0).
double stepped(double value, double low, double high, double step);
// Whether "Ausführen" may be pressed.
bool canExecute(const SilencePreviewDisplay& preview, bool alone);
} // namespace SilenceListText

class SilencePreviewList final : public QWidget {
    Q_OBJECT

  public:
    // The six value rows, in order: Schwelle, Stille ab, Kleinste Äußerung, Vorlauf, Nachlauf, Fades.
    static constexpr int valueRows = 6;

    SilencePreviewList(StudioStore& store, SilencePreviewDisplay& preview, bool alone,
                       QWidget* parent = nullptr);
    void setAlone(bool alone);
    // Rebuilds what shows from the preview and the assistant.
    void refresh();

    QPushButton* executeButton() const { return execute_; }
    QLabel* summaryLabel() const { return summary_; }
    QWidget* valuesGrid() const { return values_; }
    QLabel* valueLabel(int row) const { return rows_[static_cast<std::size_t>(row)].value; }
    QLabel* valueTitle(int row) const { return rows_[static_cast<std::size_t>(row)].title; }
    QToolButton* stepButton(int row, bool up) const {
        return up ? rows_[static_cast<std::size_t>(row)].up : rows_[static_cast<std::size_t>(row)].down;
    }
    // The track rows' check boxes and detail texts, then the locked rows' texts, as shown.
    QWidget* trackRows() const { return tracks_; }
    QWidget* auditionRow() const { return audition_; }

  private:
    struct Row {
        QLabel* title = nullptr;
        QLabel* value = nullptr;
        QToolButton* down = nullptr;
        QToolButton* up = nullptr;
    };
    void step(int row, int direction);
    void rebuildTracks();

    StudioStore& store_;
    SilencePreviewDisplay& preview_;
    bool alone_;
    PreviewListParts::StatusRows status_;
    QWidget* values_;
    std::array<Row, valueRows> rows_;
    QLabel* summary_;
    QWidget* tracks_;
    QVBoxLayout* trackLayout_;
    QWidget* audition_;
    QLabel* preparing_;
    QToolButton* before_;
    QToolButton* after_;
    QPushButton* execute_;
    QPushButton* cancel_;
};

} // namespace KorvelPodcast
