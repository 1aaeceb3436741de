#pragma once

// The playhead line over the lanes: 1 point wide, white at 80 %, as high as the rows. It is its own small
// widget, moved at display rate, so the lanes below are not repainted while the transport runs.

#include <QPointer>
#include <QWidget>

#include <functional>

namespace KorvelPodcast {

class TransportState;

class LivePlayhead final : public QWidget {
    Q_OBJECT

  public:
    // `zoom` and `offset` are read at every move: points per second and the document x at widget x 0.
    LivePlayhead(TransportState& transport, std::function<double()> zoom, std::function<double()> offset,
                 QWidget* parent);

    // Document x of the displayed playhead position.
    double documentX() const;
    // Rows height; 0 hides the line.
    void setRowsHeight(double height);
    // Places the line after a change of zoom, offset or position.
    void follow();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointer<TransportState> transport_; // the store's; the canvas may outlive it
    std::function<double()> zoom_;
    std::function<double()> offset_;
    double rowsHeight_ = 0;
};

} // namespace KorvelPodcast
