/*
 * Runs the export dialog on top of a shared display object that holds the settings and the state
 * of the export. A user's change is written into the display's settings and announced with
 * notify(); refresh() then sets the controls from the display again, so the display is the one
 * source of what is shown. The refreshing_ flag keeps these two directions from calling each other
 * in a circle. Starting an export is left to the callbacks in the actions, cancelling goes through
 * the display's token, and progress comes back through apply().
 */
#include "KorvelPodcast/Video/VideoExportViews.hpp"

#include "PodcastCore/Video/ShownFrameRate.hpp"
#include "Base/JSONCoding.hpp"
#include "KorvelPodcast/Widgets/NumberText.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace KorvelPodcast {

namespace {

using PodcastCore::VideoCanvasFormat;
using PodcastCore::VideoExportCodec;
using PodcastCore::VideoExportContainer;
using PodcastCore::VideoExportSettings;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QComboBox* combo(const char* name) {
    auto* box = new QComboBox;
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QCheckBox* checkBox(const char* label, const char* name) {
    auto* box = new QCheckBox(QString::fromUtf8(label));
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QPushButton* button(const char* label, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(label));
    b->setObjectName(QString::fromLatin1(name));
    // Return always means "Exportieren …", whichever button has the focus.
    b->setAutoDefault(false);
    return b;
}

QLabel* caption(const QString& content, const char* name) {
    auto* label = new QLabel(content);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

// A missing key leaves the default settings. Whichever way they came about, the settings pass
// through reconcile() before they are returned, so stored combinations are not taken over as they
// stand.
VideoExportSettings loaded(const Platform::SettingsStore& store, const char* key) {
    VideoExportSettings settings;
    if (const auto stored = store.text(key)) {
        try {
            settings = Base::JSON::decodeText<VideoExportSettings>(*stored);
        } catch (const std::exception&) {
            // Unreadable data gives the defaults, without a word.
            settings = VideoExportSettings();
        }
    }
    settings.reconcile();
    return settings;
}

} // namespace

VideoExportDisplay::VideoExportDisplay(const Platform::SettingsStore& store, const char* key)
    : settings(loaded(store, key)), key_(key) {}

bool VideoExportDisplay::apply(const AutopilotCore::PipelineCancellation* token, double newFraction,
                               const std::string& text) {
    if (token == nullptr || cancellation.get() != token || !isRunning || !(newFraction >= fraction))
        return false;
    fraction = newFraction;
    message = text;
    notify();
    return true;
}

// Keeps a reference to the display, which must therefore outlive the sheet. The order matters:
// controls are created and filled first, signals are connected next, and the first refresh() comes
// last.
VideoExportSheet::VideoExportSheet(VideoExportDisplay& display, VideoExportActions actions, QWidget* parent)
    : QDialog(parent), display_(display), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("videoExportSheet"));
    setWindowTitle(QStringLiteral("Video exportieren"));
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Video exportieren"));
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    column->addWidget(title);

    // One widget holds all the settings rows, so refresh() can lock them with a single call while
    // an export runs.
    formBox_ = new QWidget;
    formBox_->setObjectName(QStringLiteral("videoExportForm"));
    form_ = new QFormLayout(formBox_);
    form_->setContentsMargins(0, 0, 0, 0);

    auto* templates = new QWidget;
    auto* templateRow = new QHBoxLayout(templates);
    templateRow->setContentsMargins(0, 0, 0, 0);
    templateRow->addStretch(1);
    auto* youtube = button("YouTube 1080p", "videoTemplateYouTube");
    auto* reel = button("Reel 1080×1920", "videoTemplateReel");
    templateRow->addWidget(youtube);
    templateRow->addWidget(reel);
    form_->addRow(QStringLiteral("Vorlagen"), templates);

    // Every choice carries its enum value as item data. Reading and selecting go by that data, so
    // the order of the items is free here.
    canvas_ = combo("videoCanvasFormat");
    for (const auto format : PodcastCore::allVideoCanvasFormats)
        canvas_->addItem(text(PodcastCore::title(format)), static_cast<int>(format));
    form_->addRow(QStringLiteral("Bildformat"), canvas_);

    container_ = combo("videoContainer");
    for (const auto container : PodcastCore::allVideoExportContainers)
        container_->addItem(text(PodcastCore::title(container)), static_cast<int>(container));
    form_->addRow(QStringLiteral("Format"), container_);

    codec_ = combo("videoCodec");
    for (const auto codec : PodcastCore::allVideoExportCodecs)
        codec_->addItem(text(PodcastCore::title(codec)), static_cast<int>(codec));
    form_->addRow(QStringLiteral("Videocodec"), codec_);

    resolution_ = combo("videoResolution");
    // The labels stay empty for now because the pixel size in them depends on the picture format;
    // refresh() writes them.
    for (const auto resolution : PodcastCore::allVideoResolutions)
        resolution_->addItem(QString(), static_cast<int>(resolution));
    form_->addRow(QStringLiteral("Auflösung"), resolution_);

    frameRate_ = combo("videoFrameRate");
    for (const auto rate : PodcastCore::allVideoFrameRates)
        frameRate_->addItem(text(PodcastCore::shownTitle(rate)), static_cast<int>(rate));
    form_->addRow(QStringLiteral("Bildrate"), frameRate_);

    // The field and its unit label share one widget, which lets the form hide the whole row
    // through it.
    bitrateRow_ = new QWidget;
    auto* bitrateLine = new QHBoxLayout(bitrateRow_);
    bitrateLine->setContentsMargins(0, 0, 0, 0);
    bitrate_ = new QLineEdit;
    bitrate_->setObjectName(QStringLiteral("videoBitrate"));
    bitrate_->setPlaceholderText(QStringLiteral("Mbit/s"));
    bitrate_->setFixedWidth(90);
    bitrateLine->addWidget(bitrate_);
    bitrateLine->addWidget(new QLabel(QStringLiteral("Mbit/s · Zielwert, variabel")));
    bitrateLine->addStretch(1);
    form_->addRow(QStringLiteral("Video-Datenrate"), bitrateRow_);

    includeAudio_ = checkBox("Fertigen Stereo-DAW-Mix einschließen", "videoIncludeAudio");
    form_->addRow(includeAudio_);
    audioBitrate_ = combo("videoAudioBitrate");
    for (int kbps : {128, 192, 256, 320})
        audioBitrate_->addItem(QString::number(kbps) + QStringLiteral(" kbit/s · Stereo · 48 kHz"), kbps);
    form_->addRow(QStringLiteral("AAC-Datenrate"), audioBitrate_);
    pcmLine_ = new QLabel(QStringLiteral("Audio: Linear PCM · Stereo · 48 kHz · 24 Bit"));
    pcmLine_->setObjectName(QStringLiteral("videoPCMLine"));
    form_->addRow(pcmLine_);
    // The order of these three items is fixed: refresh() writes their labels by index 0, 1 and 2.
    normalization_ = combo("videoNormalization");
    for (const auto n :
         {PodcastCore::VideoSoundNormalization::off, PodcastCore::VideoSoundNormalization::peak,
          PodcastCore::VideoSoundNormalization::loudness})
        normalization_->addItem(QString(), static_cast<int>(n));
    form_->addRow(QStringLiteral("Normalisierung"), normalization_);
    selectionOnly_ = checkBox("Nur ausgewählten Zeitbereich exportieren", "videoSelectionOnly");
    form_->addRow(selectionOnly_);
    network_ = checkBox("Für Streaming optimieren", "videoOptimizeForNetwork");
    form_->addRow(network_);
    column->addWidget(formBox_);

    auto* note =
        caption(QStringLiteral("Programmbild mit Kameraschnitten, Bildkorrekturen und dem Stereo-Master "
                               "nach Inserts, Routing und Fadern. SDR-Ausgabe; Quellmedien bleiben "
                               "unverändert."),
                "videoExportCaption");
    note->setStyleSheet(QStringLiteral("color: palette(mid);"));
    column->addWidget(note);

    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("videoExportProgress"));
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    column->addWidget(progress_);
    message_ = caption(QString(), "videoExportMessage");
    // Limits the progress text to about three lines, so a long message cannot keep stretching the
    // sheet.
    message_->setMaximumHeight(message_->fontMetrics().lineSpacing() * 3 + 4);
    column->addWidget(message_);
    loudnessNote_ = caption(QString(), "videoExportLoudness");
    loudnessNote_->setStyleSheet(QStringLiteral("color: orange;"));
    loudnessNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(loudnessNote_);
    error_ = caption(QString(), "videoExportError");
    error_->setStyleSheet(QStringLiteral("color: orange;"));
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = button("Export abbrechen", "videoExportCancel");
    close_ = button("Schließen", "videoExportClose");
    start_ = button("Exportieren …", "videoExportStart");
    // button() has switched autoDefault off, so the one button meant for Return switches it on
    // again.
    start_->setDefault(true);
    start_->setAutoDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(close_);
    buttons->addWidget(start_);
    column->addLayout(buttons);

    connect(youtube, &QPushButton::clicked, this, [this] { applyTemplate(false); });
    connect(reel, &QPushButton::clicked, this, [this] { applyTemplate(true); });
    // Connected only after the boxes are filled, because adding the first item already changes the
    // current index and would have called edited() on a half-built form.
    for (QComboBox* box : {canvas_, container_, resolution_, frameRate_, audioBitrate_, normalization_})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { edited(); });
    // The codec has its own handler because other settings depend on it: reconcile() adjusts them
    // before the display announces the change. edited() neither reads this box nor reconciles.
    connect(codec_, &QComboBox::currentIndexChanged, this, [this] {
        if (refreshing_)
            return;
        display_.settings.codec = static_cast<VideoExportCodec>(codec_->currentData().toInt());
        display_.settings.reconcile();
        display_.notify();
    });
    // textEdited reports typing only, so the setText() in refresh() does not come back as an edit.
    connect(bitrate_, &QLineEdit::textEdited, this, [this] { edited(); });
    for (QCheckBox* box : {includeAudio_, selectionOnly_, network_})
        connect(box, &QCheckBox::toggled, this, [this] { edited(); });
    // Only asks the export to stop. The running state is left alone, so the sheet keeps its
    // progress view until the display reports the end.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (display_.cancellation)
            display_.cancellation->cancel();
    });
    connect(close_, &QPushButton::clicked, this, [this] {
        display_.isPresented = false;
        display_.notify();
    });
    connect(start_, &QPushButton::clicked, this, [this] {
        if (actions_.run)
            actions_.run();
    });
    connect(&display_, &VideoExportDisplay::changed, this, &VideoExportSheet::refresh);
    refresh();
}

// Both templates start from the same 1080p settings and differ only in the picture format. It is
// written after youtube(), so it holds whatever that call has set. Without a session callback the
// rate is 25 frames per second.
void VideoExportSheet::applyTemplate(bool reel) {
    const auto rate =
        actions_.sessionFrameRate ? actions_.sessionFrameRate() : PodcastCore::VideoFrameRate::fps25;
    display_.settings.youtube(PodcastCore::VideoResolution::fullHD, rate);
    display_.settings.canvasFormat = reel ? VideoCanvasFormat::vertical : VideoCanvasFormat::landscape;
    display_.notify();
}

// Copies all controls except the codec into the settings, whichever of them was changed. Changes
// made by refresh() itself end at the guard.
void VideoExportSheet::edited() {
    if (refreshing_)
        return;
    VideoExportSettings& s = display_.settings;
    s.canvasFormat = static_cast<VideoCanvasFormat>(canvas_->currentData().toInt());
    s.container = static_cast<VideoExportContainer>(container_->currentData().toInt());
    s.resolution = static_cast<PodcastCore::VideoResolution>(resolution_->currentData().toInt());
    s.frameRate = static_cast<PodcastCore::VideoFrameRate>(frameRate_->currentData().toInt());
    s.audioBitrate = audioBitrate_->currentData().toInt();
    s.normalization =
        static_cast<PodcastCore::VideoSoundNormalization>(normalization_->currentData().toInt());
    // Typing does not repair: an out-of-range number stays for the export's check to report; text that is no
    // number (or no rate at all) is refused beside the field and the export waits until it reads.
    const NumberText::Reading typed =
        NumberText::read(bitrate_->text(), NumberText::Range::positive, QStringLiteral("Video-Datenrate"));
    // Without a readable number the last good rate stays in the settings, and only the refusal
    // text is renewed. A readable one clears an earlier refusal if the reading carries none.
    if (typed.value)
        s.bitrateMbps = *typed.value;
    bitrateRefusal_ = typed.refusal;
    s.includeAudio = includeAudio_->isChecked();
    s.selectionOnly = selectionOnly_->isChecked();
    s.optimizeForNetwork = network_->isChecked();
    // The flag holds back this sheet's own refresh while other listeners hear of the change; the
    // direct call afterwards then runs it once.
    refreshing_ = true;
    display_.notify();
    refreshing_ = false;
    refresh();
}

// Sets every control from the display. Setting a control sends its change signal, hence the flag:
// without it, selecting the new picture format would call edited(), which would read the container
// box before it was updated and write the old container back over the new setting.
void VideoExportSheet::refresh() {
    if (refreshing_)
        return;
    refreshing_ = true;
    const VideoExportSettings& s = display_.settings;
    // Settings without a picture format are shown as landscape; the next call of edited() then
    // stores that choice explicitly.
    const VideoCanvasFormat format = s.canvasFormat.value_or(VideoCanvasFormat::landscape);
    canvas_->setCurrentIndex(canvas_->findData(static_cast<int>(format)));
    container_->setCurrentIndex(container_->findData(static_cast<int>(s.container)));
    container_->setEnabled(s.codec != VideoExportCodec::proRes422);
    codec_->setCurrentIndex(codec_->findData(static_cast<int>(s.codec)));
    // The labels are rewritten each time because the same resolution has other pixel sizes in
    // another format: full HD reads 1920×1080 in landscape and 1080×1920 in vertical.
    for (int i = 0; i < resolution_->count(); ++i) {
        const auto resolution = static_cast<PodcastCore::VideoResolution>(resolution_->itemData(i).toInt());
        const auto size = PodcastCore::size(format, resolution);
        resolution_->setItemText(i, text(PodcastCore::title(resolution)) + QStringLiteral(" · ") +
                                        QString::number(size.width) + QStringLiteral("×") +
                                        QString::number(size.height));
    }
    resolution_->setCurrentIndex(resolution_->findData(static_cast<int>(s.resolution)));
    frameRate_->setCurrentIndex(frameRate_->findData(static_cast<int>(s.frameRate)));
    // A field in use is left alone, or the text would be reformatted under the cursor while
    // someone types. Once the focus has gone, the next refresh shows the stored rate and drops the
    // refusal with the text it belonged to. An empty field is filled even with the focus.
    if (!bitrate_->hasFocus() || bitrate_->text().isEmpty()) {
        bitrate_->setText(NumberText::shown(s.bitrateMbps, 1));
        bitrateRefusal_.clear();
    }
    const bool prores = s.codec == VideoExportCodec::proRes422;
    form_->setRowVisible(bitrateRow_, !prores);
    includeAudio_->setChecked(s.includeAudio);
    audioBitrate_->setCurrentIndex(audioBitrate_->findData(static_cast<int>(s.audioBitrate)));
    // At most one of the two sound rows shows: the AAC rate for other codecs, the PCM line for
    // ProRes, and neither when the sound is left out.
    form_->setRowVisible(audioBitrate_, s.includeAudio && !prores);
    form_->setRowVisible(pcmLine_, s.includeAudio && prores);
    // The targets are the audio export's; the sheet shows them with the choice.
    const auto decibels = [](double v) { return NumberText::format(v); };
    normalization_->setItemText(0, QStringLiteral("Aus · Mix wie gemischt"));
    normalization_->setItemText(1, QStringLiteral("Sample-Peak · ") + decibels(s.peakDBFS) +
                                       QStringLiteral(" dBFS"));
    normalization_->setItemText(2, QStringLiteral("EBU R128 · ") + decibels(s.loudnessLUFS) +
                                       QStringLiteral(" LUFS · True Peak ") + decibels(s.truePeakDBTP) +
                                       QStringLiteral(" dBTP"));
    normalization_->setCurrentIndex(normalization_->findData(static_cast<int>(s.normalization)));
    form_->setRowVisible(normalization_, s.includeAudio);
    selectionOnly_->setChecked(s.selectionOnly);
    // Without the callback, or without a selection, the box is greyed out but keeps its tick.
    selectionOnly_->setEnabled(actions_.hasSelection && actions_.hasSelection());
    network_->setChecked(s.optimizeForNetwork);

    formBox_->setEnabled(!display_.isRunning);
    progress_->setVisible(display_.isRunning);
    // The bar counts in thousandths, so 0.375 becomes 375; the clamp keeps values outside 0 to 1
    // within the bar's range.
    progress_->setValue(static_cast<int>(std::lround(std::clamp(display_.fraction, 0.0, 1.0) * 1000)));
    message_->setVisible(display_.isRunning);
    message_->setText(text(display_.message));
    loudnessNote_->setVisible(!display_.isRunning && !display_.loudnessNote.empty());
    loudnessNote_->setText(text(display_.loudnessNote));
    // A refused rate counts only while its row is visible, so switching to ProRes frees the start
    // button again. It takes the error line ahead of an error from the display.
    const bool refused = !bitrateRefusal_.isEmpty() && !prores;
    error_->setVisible(refused || display_.error.has_value());
    error_->setText(refused ? bitrateRefusal_ : display_.error ? text(*display_.error) : QString());
    start_->setEnabled(!refused);
    cancel_->setVisible(display_.isRunning);
    close_->setVisible(!display_.isRunning);
    start_->setVisible(!display_.isRunning);
    refreshing_ = false;
}

// QDialog calls this for Escape and for closing the window. The base version is not called, so the
// dialog does not hide itself here: clearing isPresented and notifying leaves that to whoever
// watches the display.
void VideoExportSheet::reject() {
    // Escape and the window's close do nothing while an export runs.
    if (display_.isRunning)
        return;
    display_.isPresented = false;
    display_.notify();
}

// The display is captured by reference and has to outlive the presenter. The actions are stored in
// the factory and copied into each sheet, so the sheet can be opened more than once.
SheetPresenter<VideoExportSheet>* presentVideoExport(VideoExportDisplay& display, VideoExportActions actions,
                                                     QWidget* parent) {
    return present(parent, display, &VideoExportDisplay::changed,
                   [&display, actions = std::move(actions)](QWidget* window) {
                       return new VideoExportSheet(display, actions, window);
                   });
}

} // namespace KorvelPodcast
