#pragma once

// The diagnostics page of the production window and the compact readout (CPU, memory, free disk, failed
// recordings) that heads it and sits in the status bar, where it is a button opening that page. Every
// number is written with a point whatever the locale. The readout takes the width of its template (each
// digit a "0"), so it does not jitter as the figures change.
//
// Texts are DiagnosticStatusTexts through std::to_chars, widths from Displays/LiveReadout; DiagnosticStatusButton is
// the status bar's button.

#ifndef Q_MOC_RUN
#include "PodcastCore/Mixer/Diagnostics.hpp"
#endif

#include <QPushButton>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;

namespace KorvelPodcast {

class ProductionDisplay;
class StudioStore;

namespace DiagnosticText {
// N decimals in the studio's German form ("5,3", "−1,0"), "–" for a non-finite value.
std::string fixed(double value, int precision);
// "Eingang: name · 48000 Hz · 256 Samples · Latenz In 2,5 / Out – ms"; none without a device.
std::optional<std::string> device(const std::optional<PodcastCore::DiagnosticDevice>& device,
                                  const std::string& title);
// "Speichervorrat ca. 13,0 Stunden PCM (inkl. Reserve)"; none without a sample or free-space figure.
std::optional<std::string> recordingEstimate(StudioStore& store);
} // namespace DiagnosticText

struct DiagnosticStatusTexts {
    std::string cpu;
    std::optional<std::string> memory;
    std::optional<std::string> freeDisk;
    std::optional<std::string> failures;

    static DiagnosticStatusTexts of(const ProductionDisplay& display);
    DiagnosticStatusTexts templated() const;
    // The one line, items separated by wide spaces.
    std::string row() const;
    bool operator==(const DiagnosticStatusTexts&) const = default;
};

// The readout: 10-point monospaced, dimmed, the failure count orange.
class DiagnosticStatus final : public QWidget {
    Q_OBJECT

  public:
    explicit DiagnosticStatus(ProductionDisplay& display, QWidget* parent = nullptr);
    const DiagnosticStatusTexts& texts() const { return texts_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh();
    ProductionDisplay& display_;
    DiagnosticStatusTexts texts_;
};

// The status bar's readout: a flat button showing the readout, opening the diagnostics page.
class DiagnosticStatusButton final : public QPushButton {
    Q_OBJECT

  public:
    explicit DiagnosticStatusButton(StudioStore& store, QWidget* parent = nullptr);
    DiagnosticStatus* readout() const { return readout_; }
    QSize sizeHint() const override;

  private:
    DiagnosticStatus* readout_ = nullptr;
};

class DiagnosticsPanel final : public QWidget {
    Q_OBJECT

  public:
    explicit DiagnosticsPanel(StudioStore& store, QWidget* parent = nullptr);
    QPlainTextEdit* notes() const { return notes_; }
    QString deviceText() const;

  private:
    void refresh();
    StudioStore& store_;
    QLabel* devices_ = nullptr;
    QLabel* failures_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QPushButton* export_ = nullptr;
};

} // namespace KorvelPodcast
