/*
 * Builds the export dialog and keeps its controls in step with the store's AudioExportDisplay. The
 * display holds the state and the widgets mirror it: edited copies the controls into the display,
 * the display's changed signal calls refresh, and refresh writes the controls again and decides
 * which rows and buttons show. refreshing_ breaks that circle, since the handlers return while it
 * is set. The format box has its own handler, because a new format alters which rates and depths
 * can be picked. Starting, cancelling and closing go through the store or the display as well, so
 * the sheet keeps no export state of its own.
 */
#include "KorvelPodcast/Export/AudioExportSheet.hpp"

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Export/DeliveryReviewDisplay.hpp"
#include "KorvelPodcast/Export/DeliveryReviewSheet.hpp"
#include "KorvelPodcast/Export/StudioAudioExport.hpp"
#include "KorvelPodcast/Lifecycle/DarkAppearance.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/NumericField.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>


namespace KorvelPodcast {

namespace {

using AudioFileSupport::AudioExportFormat;
using AudioFileSupport::AudioExportSettings;
using AudioFileSupport::ExportNormalization;

// The length goes along because a string_view need not end in a null byte.
QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Takes Hz and shows kHz: 44100 is handed on as 44.1.
QString rateLabel(int rate) {
    return NumberText::withUnit(rate / 1000.0, 1, QStringLiteral("kHz"));
}

// The label is read as UTF-8 for its umlauts, while the object name is plain ASCII. Like combo and
// field, this returns a widget without a parent; the form layout adopts it in addRow.
QCheckBox* checkBox(const char* label, const char* name) {
    auto* box = new QCheckBox(QString::fromUtf8(label));
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QComboBox* combo(const char* name) {
    auto* box = new QComboBox;
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QLineEdit* field(const char* name) {
    auto* line = new QLineEdit;
    line->setObjectName(QString::fromLatin1(name));
    return line;
}

// Picks the entry by its stored value, not by its position. findData gives -1 for a value that is
// not in the list, which leaves the box without a selection; edited checks rate_ and bits_ for
// that before reading them.
void select(QComboBox* box, int value) {
    const int index = box->findData(value);
    box->setCurrentIndex(index);
}

// Replaces the whole list. Clearing and refilling moves the current index and so emits
// currentIndexChanged; refresh calls this with refreshing_ set, and the constructor calls it
// before the handlers are connected.
void fillInts(QComboBox* box, const std::vector<std::pair<QString, int>>& items) {
    box->clear();
    for (const auto& [label, value] : items)
        box->addItem(label, value);
}

// Shared by refresh and by the put-back in edited, so a level looks the same after either.
QString number(double value) {
    return NumberText::shown(value, 1);
}

} // namespace

// Creates each control once; refresh later hides the rows that do not suit the format. The lists
// that never change are filled here, while rate_ and bits_ stay empty until refresh, because their
// entries depend on the format.
AudioExportSheet::AudioExportSheet(StudioStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setObjectName(QStringLiteral("audioExportSheet"));
    setWindowTitle(QStringLiteral("Audio exportieren"));
    setFixedWidth(590);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* heading = new QLabel(QStringLiteral("Audio exportieren"));
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);

    // The form sits in a widget of its own so that refresh can disable all settings with one call
    // during a run, while the buttons below stay usable.
    formBox_ = new QWidget;
    form_ = new QFormLayout(formBox_);
    form_->setContentsMargins(0, 0, 8, 0);
    // Entries carry the enum value as item data, so reading and selecting do not depend on their
    // order in the list.
    format_ = combo("exportFormat");
    for (AudioExportFormat f : AudioFileSupport::allExportFormats)
        format_->addItem(text(AudioFileSupport::title(f)), static_cast<int>(f));
    channels_ = combo("exportChannels");
    for (auto c : AudioFileSupport::allExportChannels)
        channels_->addItem(text(AudioFileSupport::title(c)), static_cast<int>(c));
    rate_ = combo("exportSampleRate");
    vbr_ = checkBox("Variable Datenrate (VBR)", "exportVBR");
    vbrQuality_ = combo("exportVBRQuality");
    for (int q = 0; q <= 9; ++q)
        vbrQuality_->addItem(
            QStringLiteral("V%1").arg(q) + (q == 0 ? QStringLiteral(" · höchste Qualität") : QString()), q);
    bitrate_ = combo("exportBitrate");
    for (int rate : AudioExportSettings::bitrates)
        bitrate_->addItem(QStringLiteral("%1 kbit/s").arg(rate), rate);
    encoderQuality_ = combo("exportEncoderQuality");
    // The stored numbers are 0, 2 and 5, not positions: "Schnell" is the third entry but writes 5
    // to the settings.
    fillInts(encoderQuality_,
             {{QStringLiteral("Maximal"), 0}, {QStringLiteral("Hoch"), 2}, {QStringLiteral("Schnell"), 5}});
    bits_ = combo("exportBits");
    dither_ = checkBox("TPDF-Dither", "exportDither");
    selectionOnly_ = checkBox("Nur ausgewählten Zeitbereich exportieren", "exportSelectionOnly");
    includeTail_ = checkBox("Effektnachklang einschließen", "exportIncludeTail");
    separateTracks_ = checkBox("Ausgewählte Spuren einzeln exportieren", "exportSeparateTracks");
    verify_ = checkBox("Fertige Exportdateien erneut decodieren und prüfen", "exportVerify");
    normalization_ = combo("exportNormalization");
    for (auto n : AudioFileSupport::allExportNormalizations)
        normalization_->addItem(text(AudioFileSupport::title(n)), static_cast<int>(n));
    peak_ = field("exportPeakDBFS");
    loudness_ = field("exportLoudnessLUFS");
    truePeak_ = field("exportTruePeakDBTP");
    title_ = field("exportTitle");
    artist_ = field("exportArtist");
    album_ = field("exportAlbum");
    comment_ = field("exportComment");

    form_->addRow(QStringLiteral("Format / Codec"), format_);
    form_->addRow(QStringLiteral("Kanäle"), channels_);
    form_->addRow(QStringLiteral("Samplerate"), rate_);
    form_->addRow(QString(), vbr_);
    form_->addRow(QStringLiteral("VBR-Qualität"), vbrQuality_);
    form_->addRow(QStringLiteral("Datenrate"), bitrate_);
    form_->addRow(QStringLiteral("Encoder-Qualität"), encoderQuality_);
    form_->addRow(QStringLiteral("Auflösung"), bits_);
    form_->addRow(QString(), dither_);
    form_->addRow(QString(), selectionOnly_);
    form_->addRow(QString(), includeTail_);
    form_->addRow(QString(), separateTracks_);
    form_->addRow(QString(), verify_);
    form_->addRow(QStringLiteral("Normalisierung"), normalization_);
    form_->addRow(QStringLiteral("Ziel dBFS"), peak_);
    form_->addRow(QStringLiteral("Ziel LUFS"), loudness_);
    form_->addRow(QStringLiteral("True-Peak-Obergrenze dBTP"), truePeak_);
    form_->addRow(QStringLiteral("Titel"), title_);
    form_->addRow(QStringLiteral("Sprecher / Artist"), artist_);
    form_->addRow(QStringLiteral("Album / Podcast"), album_);
    form_->addRow(QStringLiteral("Kommentar"), comment_);

    // The height is capped so that the form scrolls inside the dialog and the messages and buttons
    // stay in view. The scroll area takes ownership of formBox_.
    auto* scroll = new QScrollArea;
    scroll->setWidget(formBox_);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setMaximumHeight(450);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll);

    auto caption = [](const QString& s) {
        auto* label = new QLabel(s);
        label->setWordWrap(true);
        QFont small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        label->setFont(small);
        label->setStyleSheet(QStringLiteral("color: palette(mid);"));
        return label;
    };
    layout->addWidget(caption(QStringLiteral(
        "Offline-Mix mit Inserts, Automation und Latenzausgleich. Einzelspuren laufen durch ihr Routing und "
        "den "
        "Master. LUFS-Gain wird am True Peak begrenzt; bei wenig Headroom kann das LUFS-Ziel unterschritten "
        "werden. Komprimierte Dateien anschließend abhören.")));
    boundary_ = caption(QStringLiteral("Zeitbereich endet exakt an der Auswahlgrenze."));
    layout->addWidget(boundary_);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("exportProgress"));
    // A thousand steps, to match refresh, which scales the fraction by 1000: 0.425 becomes 425.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    layout->addWidget(progress_);
    message_ = new QLabel;
    message_->setObjectName(QStringLiteral("exportMessage"));
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setWordWrap(true);
    layout->addWidget(message_);
    // A missed loudness target is said where the finished export is read, as the video export does.
    loudnessNote_ = new QLabel;
    loudnessNote_->setObjectName(QStringLiteral("exportLoudness"));
    loudnessNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    loudnessNote_->setWordWrap(true);
    loudnessNote_->setStyleSheet(QStringLiteral("color: orange;"));
    layout->addWidget(loudnessNote_);
    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("exportError"));
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: orange;"));
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    review_ = new QPushButton(QStringLiteral("Exportkontrolle …"));
    review_->setObjectName(QStringLiteral("exportReview"));

    close_ = new QPushButton(QStringLiteral("Schließen"));
    close_->setObjectName(QStringLiteral("exportClose"));
    start_ = new QPushButton(QStringLiteral("Exportieren …"));
    start_->setObjectName(QStringLiteral("exportStart"));
    // Return presses this button. In a text field, editingFinished comes first, so the typed value
    // has reached the display before the export begins.
    start_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Export abbrechen"));
    cancel_->setObjectName(QStringLiteral("exportCancel"));
    buttons->addWidget(review_);
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(close_);
    buttons->addWidget(start_);
    layout->addLayout(buttons);
    applyDarkAppearance(*this);

    connect(review_, &QPushButton::clicked, this, [this] { showDeliveryReview(store_); });
    // Clears the display's flag instead of closing the dialog directly, so the display and the
    // presentation agree on whether the sheet is open.
    connect(close_, &QPushButton::clicked, this, [this] {
        audioExport(store_).setIsPresented(false);
    });
    connect(start_, &QPushButton::clicked, this, [this] { beginAudioExport(store_); });
    // There may be no token, hence the check. Cancelling leaves the sheet open; the buttons change
    // back once the display no longer reports a running export.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (const auto& token = audioExport(store_).cancellation)
            token->cancel();
    });
    // These boxes also emit when refresh sets them; edited filters that out through refreshing_.
    for (QComboBox* box : {channels_, rate_, vbrQuality_, bitrate_, encoderQuality_, bits_, normalization_})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { edited(); });
    // Kept apart from edited, which does not read format_ at all: at this moment rate_ and bits_
    // still list the old format's entries. Only the format is replaced here, and the refresh that
    // follows rebuilds both lists.
    connect(format_, &QComboBox::currentIndexChanged, this, [this] {
        if (refreshing_)
            return;
        AudioExportSettings settings = audioExport(store_).settings();
        settings.format = static_cast<AudioExportFormat>(format_->currentData().toInt());
        // Must run after the new format is set and before the settings are stored, so that the
        // display receives a set already reconciled with that format.
        settings.reconcile();
        audioExport(store_).setSettings(std::move(settings));
    });
    for (QCheckBox* box : {vbr_, dither_, selectionOnly_, includeTail_, separateTracks_, verify_})
        connect(box, &QCheckBox::toggled, this, [this] { edited(); });
    // editingFinished comes on Return or when the focus leaves, not on each key, so a half-typed
    // level such as a lone minus sign is not read. setText does not emit it either.
    for (QLineEdit* line : {peak_, loudness_, truePeak_, title_, artist_, album_, comment_})
        connect(line, &QLineEdit::editingFinished, this, [this] { edited(); });

    // The settings are adjusted before changed is connected, and the explicit refresh then fills
    // the controls once from the final state.
    adjustOnShow();
    connect(&audioExport(store_), &AudioExportDisplay::changed, this, &AudioExportSheet::refresh);
    refresh();
    format_->setFocus();
}

// Drops choices left from an earlier showing that the session no longer supports. refresh disables
// the boxes for range and tracks under the same conditions, so a tick left standing could not be
// removed by the user.
void AudioExportSheet::adjustOnShow() {
    AudioExportSettings settings = audioExport(store_).settings();
    if (settings.title.empty())
        settings.title = store_.session().title;
    // A range whose ends coincide counts as no range.
    const auto range = store_.editRange();
    if (!range || range->lower == range->upper)
        settings.selectionOnly = false;
    if (store_.selection().selectedTracks().empty())
        settings.separateTracks = false;
    audioExport(store_).setSettings(std::move(settings));
}

// Reads every control except the format into a copy of the settings and hands it to the display.
// Starting from the current settings keeps the format and whatever the controls do not cover.
void AudioExportSheet::edited() {
    if (refreshing_)
        return;
    AudioExportDisplay& display = audioExport(store_);
    AudioExportSettings s = display.settings();
    // Starts from the error already shown, so an edit without a refusal leaves that message
    // standing.
    std::optional<std::string> refusal = display.error();
    s.channels = static_cast<AudioFileSupport::ExportChannels>(channels_->currentData().toInt());
    // Without a selection currentData is invalid and toInt would give 0, so the previous rate
    // stays. The same holds for the depth below.
    if (rate_->currentIndex() >= 0)
        s.sampleRate = rate_->currentData().toInt();
    if (bits_->currentIndex() >= 0)
        s.bits = bits_->currentData().toInt();
    s.bitrate = bitrate_->currentData().toInt();
    s.vbrQuality = vbrQuality_->currentData().toInt();
    s.encoderQuality = encoderQuality_->currentData().toInt();
    s.vbr = vbr_->isChecked();
    s.dither = dither_->isChecked();
    s.selectionOnly = selectionOnly_->isChecked();
    s.includeTail = includeTail_->isChecked();
    s.separateTracks = separateTracks_->isChecked();
    s.normalization = static_cast<ExportNormalization>(normalization_->currentData().toInt());
    // A level the numbers cannot read keeps the last one and says why.
    auto read = [&refusal](QLineEdit* line, const QString& label, double& target) {
        const NumberText::Reading reading = NumberText::read(line->text(), NumberText::Range::any, label);
        if (reading.value) {
            target = *reading.value;
            return;
        }
        // The field goes back to the last good level, so text and setting agree again. If several
        // fields are refused, the message of the last one read is shown.
        line->setText(number(target));
        if (!reading.refusal.isEmpty())
            refusal = reading.refusal.toStdString();
    };
    read(peak_, QStringLiteral("Ziel dBFS"), s.peakDBFS);
    read(loudness_, QStringLiteral("Ziel LUFS"), s.loudnessLUFS);
    read(truePeak_, QStringLiteral("True-Peak-Obergrenze dBTP"), s.truePeakDBTP);
    s.title = title_->text().toStdString();
    s.artist = artist_->text().toStdString();
    s.album = album_->text().toStdString();
    s.comment = comment_->text().toStdString();
    // Settings, check flag and error are handed over inside one change call, as they belong to the
    // same edit. The lambda moves from s and refusal, so neither may be used afterwards.
    display.change([&] {
        display.setSettings(std::move(s));
        display.setVerifyExport(verify_->isChecked());
        display.setError(std::move(refusal));
    });
}

// Writes the display's whole state into the controls. Signals still fire while it does;
// refreshing_ makes the handlers ignore them, otherwise edited would read a half-filled form and
// write it back over the settings.
void AudioExportSheet::refresh() {
    refreshing_ = true;
    const AudioExportDisplay& display = audioExport(store_);
    const AudioExportSettings& s = display.settings();
    const AudioExportFormat f = s.format;
    const bool lossy = AudioFileSupport::lossy(f);
    select(format_, static_cast<int>(f));
    select(channels_, static_cast<int>(s.channels));
    {
        // The lists must be rebuilt before the selection is made, since clearing them drops it.
        // Values are matched by data, so a rate that both formats offer stays selected.
        std::vector<std::pair<QString, int>> rates;
        for (int rate : AudioFileSupport::rates(f))
            rates.emplace_back(rateLabel(rate), rate);
        fillInts(rate_, rates);
        select(rate_, s.sampleRate);
        std::vector<std::pair<QString, int>> depths;
        // Only 32 is labelled as float; 24, for instance, reads "24 Bit PCM".
        for (int bits : AudioFileSupport::depths(f))
            depths.emplace_back(
                bits == 32 ? QStringLiteral("32 Bit Float") : QStringLiteral("%1 Bit PCM").arg(bits), bits);
        fillInts(bits_, depths);
        select(bits_, s.bits);
    }
    vbr_->setText(f == AudioExportFormat::aac ? QStringLiteral("Variable Datenrate (CVBR)")
                                              : QStringLiteral("Variable Datenrate (VBR)"));
    vbr_->setChecked(s.vbr);
    select(vbrQuality_, s.vbrQuality);
    select(bitrate_, s.bitrate);
    select(encoderQuality_, s.encoderQuality);
    dither_->setChecked(s.dither);
    // Dither is not offered for 32 bit, which is the float format here.
    dither_->setEnabled(s.bits != 32);
    const auto range = store_.editRange();
    const bool hasRange = range && range->lower != range->upper;
    selectionOnly_->setChecked(s.selectionOnly);
    selectionOnly_->setEnabled(hasRange);
    includeTail_->setChecked(s.includeTail);
    // A range export ends exactly at the selection's edge, so there is no tail to choose;
    // boundary_ says so below.
    includeTail_->setEnabled(!s.selectionOnly);
    separateTracks_->setChecked(s.separateTracks);
    separateTracks_->setEnabled(!store_.selection().selectedTracks().empty());
    verify_->setChecked(display.verifyExport());
    select(normalization_, static_cast<int>(s.normalization));
    // A level field that has the focus keeps its text, so a refresh from elsewhere does not
    // overwrite a number being typed.
    if (!peak_->hasFocus())
        peak_->setText(number(s.peakDBFS));
    if (!loudness_->hasFocus())
        loudness_->setText(number(s.loudnessLUFS));
    if (!truePeak_->hasFocus())
        truePeak_->setText(number(s.truePeakDBTP));
    title_->setText(QString::fromStdString(s.title));
    artist_->setText(QString::fromStdString(s.artist));
    album_->setText(QString::fromStdString(s.album));
    comment_->setText(QString::fromStdString(s.comment));

    // Only MP3 swaps the data rate for a V quality. AAC with variable rate keeps the data rate
    // row, which is then labelled as a target.
    const bool mp3VBR = f == AudioExportFormat::mp3 && s.vbr;
    const bool tags =
        f == AudioExportFormat::wav || f == AudioExportFormat::bwf || f == AudioExportFormat::mp3;
    // setRowVisible hides the label together with its field. The hidden controls keep their
    // values.
    form_->setRowVisible(vbr_, lossy);
    form_->setRowVisible(vbrQuality_, mp3VBR);
    form_->setRowVisible(bitrate_, lossy && !mp3VBR);
    if (auto* label = qobject_cast<QLabel*>(form_->labelForField(bitrate_)))
        label->setText(s.vbr ? QStringLiteral("Zieldatenrate") : QStringLiteral("Datenrate"));
    form_->setRowVisible(encoderQuality_, lossy);
    form_->setRowVisible(bits_, !lossy);
    form_->setRowVisible(dither_, !lossy);
    // At most one kind of target shows: the peak level, or the loudness with its true peak
    // ceiling.
    form_->setRowVisible(peak_, s.normalization == ExportNormalization::peak);
    form_->setRowVisible(loudness_, s.normalization == ExportNormalization::loudness);
    form_->setRowVisible(truePeak_, s.normalization == ExportNormalization::loudness);
    form_->setRowVisible(title_, tags);
    form_->setRowVisible(artist_, tags);
    form_->setRowVisible(album_, f == AudioExportFormat::mp3);
    form_->setRowVisible(comment_, tags);

    // While an export runs the form is locked and the cancel button takes the place of close and
    // start.
    formBox_->setEnabled(!display.isRunning());
    boundary_->setVisible(s.selectionOnly);
    progress_->setVisible(display.isRunning());
    progress_->setValue(static_cast<int>(display.fraction() * 1000));
    message_->setVisible(!display.message().empty());
    message_->setText(QString::fromStdString(display.message()));
    // The note belongs to a finished export, so an earlier run's note is hidden while a new one
    // runs.
    loudnessNote_->setVisible(!display.isRunning() && !display.loudnessNote().empty());
    loudnessNote_->setText(QString::fromStdString(display.loudnessNote()));
    error_->setVisible(display.error().has_value());
    error_->setText(display.error() ? QString::fromStdString(*display.error()) : QString());
    review_->setVisible(!store_.session().deliveryReports.empty());
    cancel_->setVisible(display.isRunning());
    close_->setVisible(!display.isRunning());
    start_->setVisible(!display.isRunning());
    // Has to stay the last step; a control set after it would count as a user's edit.
    refreshing_ = false;
}

void AudioExportSheet::reject() {
    // Escape and the window's close do nothing while an export runs.
    if (audioExport(store_).isRunning())
        return;
    // Does not call QDialog::reject: the presentation takes the sheet down when the display is no
    // longer presented.
    audioExport(store_).setIsPresented(false);
}

// Ties the sheet to the display's changed signal: one function creates the sheet, the other runs
// after it has gone. Both hold references, so the store and its display must outlive the
// presenter.
SheetPresenter<AudioExportSheet>* presentAudioExport(StudioStore& store, QWidget* parent) {
    AudioExportDisplay& display = audioExport(store);
    return present(
        parent, display, &AudioExportDisplay::changed,
        [&store](QWidget* window) { return new AudioExportSheet(store, window); },
        [&store, &display] {
            // The delivery report waits for the export sheet to go, so the two are not open
            // together. The flag is cleared first, so that the next dismissal does not open the
            // report again.
            if (!display.showReportAfterDismiss())
                return;
            display.setShowReportAfterDismiss(false);
            deliveryDisplay(store).setIsPresented(true);
        });
}

} // namespace KorvelPodcast
