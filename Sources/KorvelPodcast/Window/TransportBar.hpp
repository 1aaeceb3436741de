#pragma once

// The transport band: go-to-start, stop, play and record, the running clock, the session length, the
// format, the edit modes and tools, and beside them (or below, when the window is too narrow) the
// selection counter, the master meter and the spectrum analyser. The band is rebuilt from a snapshot of the
// store only when the snapshot changes; the clock alone follows the transport at display rate.
// Main thread only.

#include "KorvelPodcast/Store/ShortcutHints.hpp"
#include "PodcastCore/Editing/Edits.hpp"

#include <QLayout>
#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

class QLabel;
class QToolButton;

namespace KorvelPodcast {

class StudioStore;
class TransportState;

// Two children side by side while the second fits at its ideal width beside the first, else stacked with
// the second centred under the first.
class TransportBarLayout final : public QLayout {
  public:
    struct Arrangement {
        bool sideBySide = true;
        QSize first;
        QSize second;
        bool operator==(const Arrangement&) const = default;
    };

    TransportBarLayout(int rowSpacing, int stackSpacing, QWidget* parent = nullptr);
    ~TransportBarLayout() override;

    // The measurement for a proposed width (none: the ideal size).
    Arrangement arrangement(std::optional<int> width) const;
    QSize sizeFor(std::optional<int> width) const;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

  private:
    int rowSpacing_;
    int stackSpacing_;
    QList<QLayoutItem*> items_;
};

// The clock: minutes and seconds with milliseconds, its width fixed by the all-zero shape of its text.
class TransportClock final : public QWidget {
    Q_OBJECT

  public:
    explicit TransportClock(TransportState& transport, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setRecording(bool on);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    int repaints() const { return repaints_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void follow();

    QPointer<TransportState> transport_;
    QString text_;
    QString template_;
    bool recording_ = false;
    int repaints_ = 0;
};

struct StudioTransportDisplay {
    bool canEdit = false;
    bool isBusy = false;
    bool isPlaying = false;
    bool isRecording = false;
    ShortcutHints hints;
    PodcastCore::EditMode editMode = PodcastCore::EditMode::slip;
    PodcastCore::EditTool editTool = PodcastCore::EditTool::smart;
    std::int64_t duration = 0;

    static StudioTransportDisplay of(const StudioStore& store);
    bool operator==(const StudioTransportDisplay&) const = default;
};

class StudioTransportBar final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int meterMinimum = 310;
    static constexpr int meterMaximum = 600;
    static constexpr int spectrumMinimum = 180;
    static constexpr int spectrumMaximum = 290;

    explicit StudioTransportBar(StudioStore& store, QWidget* parent = nullptr);

    const StudioTransportDisplay& display() const { return display_; }
    // How often the band was redrawn from a new snapshot.
    int applyCount() const { return applies_; }
    TransportClock* clock() const { return clock_; }

  private:
    void refresh();
    void apply();

    QPointer<StudioStore> store_;
    StudioTransportDisplay display_;
    int applies_ = 0;
    TransportBarLayout* layout_ = nullptr;
    QToolButton* start_ = nullptr;
    QToolButton* stop_ = nullptr;
    QToolButton* play_ = nullptr;
    QToolButton* record_ = nullptr;
    TransportClock* clock_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* duration_ = nullptr;
    QWidget* modesAndTools_ = nullptr;
    std::array<QToolButton*, 2> modes_{};
    std::array<QToolButton*, 5> tools_{};
};

} // namespace KorvelPodcast
