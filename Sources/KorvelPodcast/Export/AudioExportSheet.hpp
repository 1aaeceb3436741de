#pragma once

// The audio export sheet: a window-modal dialog over the store's export display in which the user picks
// format, layout, rate, resolution or data rate, range, single tracks, the re-check and normalisation,
// starts the export, follows it and cancels it. It edits the display's settings in place and leaves every
// check to the store. The presentation opens it whenever the display asks to be shown.

#include "KorvelPodcast/Widgets/SheetPresentation.hpp"

#include <QDialog>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace KorvelPodcast {

class StudioStore;

class AudioExportSheet final : public QDialog {
    Q_OBJECT

  public:
    AudioExportSheet(StudioStore& store, QWidget* parent);

    // Pulls every control from the display (signals blocked).
    void refresh();
    // Escape and closing: the sheet goes only while no export runs.
    void reject() override;

  private:
    void edited();
    void adjustOnShow();

    StudioStore& store_;
    bool refreshing_ = false;
    QFormLayout* form_ = nullptr;
    QWidget* formBox_ = nullptr;
    QComboBox* format_ = nullptr;
    QComboBox* channels_ = nullptr;
    QComboBox* rate_ = nullptr;
    QCheckBox* vbr_ = nullptr;
    QComboBox* vbrQuality_ = nullptr;
    QComboBox* bitrate_ = nullptr;
    QComboBox* encoderQuality_ = nullptr;
    QComboBox* bits_ = nullptr;
    QCheckBox* dither_ = nullptr;
    QCheckBox* selectionOnly_ = nullptr;
    QCheckBox* includeTail_ = nullptr;
    QCheckBox* separateTracks_ = nullptr;
    QCheckBox* verify_ = nullptr;
    QComboBox* normalization_ = nullptr;
    QLineEdit* peak_ = nullptr;
    QLineEdit* loudness_ = nullptr;
    QLineEdit* truePeak_ = nullptr;
    QLineEdit* title_ = nullptr;
    QLineEdit* artist_ = nullptr;
    QLineEdit* album_ = nullptr;
    QLineEdit* comment_ = nullptr;
    QLabel* boundary_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* loudnessNote_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* review_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Shows the sheet over its window while the display is presented; a zero-size child of the main window.
SheetPresenter<AudioExportSheet>* presentAudioExport(StudioStore& store, QWidget* parent);

} // namespace KorvelPodcast
