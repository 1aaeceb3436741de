/*
 * Builds the header and status bands and keeps their widgets in step with the store. Each band
 * follows the same path: a signal calls refresh(), which takes a new snapshot, compares it with
 * the kept one and calls apply() only if they differ. apply() reads the snapshot, not the store,
 * so a new condition for a widget has to become part of the snapshot first. The constructors skip
 * the comparison and call apply() directly once all widgets exist. The store is held through a
 * QPointer and tested before use, because a band may outlive it.
 */
#include "KorvelPodcast/Window/StudioBars.hpp"

#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Production/DiagnosticsPanel.hpp"
#include "KorvelPodcast/Store/FollowEditable.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "PodcastCore/Mixer/Diagnostics.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace KorvelPodcast {

namespace {

// The text is set as plain text, so characters such as "<" appear as they are. spacing is
// absolute, in pixels between letters, and secondary switches to the palette's placeholder colour.
QLabel* text(QWidget* parent, const QString& value, int pixels, QFont::Weight weight, double spacing,
             bool secondary) {
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = WindowParts::font(label, pixels, weight);
    f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    label->setFont(f);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A string_view need not end in a null, so its length is passed along.
QString fromView(std::string_view v) {
    return QString::fromUtf8(v.data(), static_cast<int>(v.size()));
}

} // namespace

StudioHeaderDisplay StudioHeaderDisplay::of(const StudioStore& store) {
    return {store.canEdit(), store.hasAudio(), store.hasVideo()};
}

// With version "2.1", stage "beta" and display version "2.1 beta" the result is "2.1 BETA"; with
// an empty stage it is "2.1".
QString releaseText(std::string_view version, std::string_view stage, std::string_view displayVersion) {
    return stage.empty() ? fromView(version) : fromView(displayVersion).toUpper();
}

StudioHeaderBar::StudioHeaderBar(StudioStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("headerBar"));
    setFixedHeight(72);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(22, 0, 22, 0);
    row->setSpacing(16);
    // Without a logo no label is added, and the brand text starts at the left margin.
    if (const auto& logo = StudioBrand::logo()) {
        auto* image = new QLabel(this);
        image->setObjectName(QStringLiteral("logo"));
        // The aspect ratio is kept, so a square logo becomes 45 by 45 and is centred in the 45 by
        // 48 label.
        image->setPixmap(
            QPixmap::fromImage(logo->scaled(45, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        image->setFixedSize(45, 48);
        image->setAlignment(Qt::AlignCenter);
        image->setAccessibleName(QStringLiteral("Korvel Brenhal Studio Logo"));
        row->addWidget(image);
    }
    auto* brand = new QVBoxLayout;
    brand->setSpacing(4);
    brand->addWidget(text(this, QStringLiteral("KORVEL BRENHAL STUDIO"), 17, QFont::DemiBold, 1, false));
    brand->addWidget(text(this, QStringLiteral("BRISOLETTE PRO"), 8, QFont::Medium, 2.1, true));
    row->addLayout(brand);
    row->addSpacing(25);
    // This stretch and the equal one after the release text share the free width, which holds the
    // text midway between the brand and the buttons.
    row->addStretch(1);
    auto* release = text(this,
                         releaseText(PodcastCore::StudioRelease::version, PodcastCore::StudioRelease::stage,
                                     PodcastCore::StudioRelease::displayVersion),
                         8, QFont::Normal, 1.2, true);
    release->setObjectName(QStringLiteral("releaseText"));
    row->addWidget(release);
    row->addStretch(1);
    // Adds each button to the row as it is made, so the order of the calls below is the order on
    // screen.
    auto button = [&](const char* name, const QString& title) {
        auto* b = new QPushButton(WindowParts::buttonText(title), this);
        b->setObjectName(QString::fromLatin1(name));
        row->addWidget(b);
        return b;
    };
    open_ = button("open", QStringLiteral("Öffnen"));
    save_ = button("save", QStringLiteral("Sichern"));
    production_ = button("autoProduction", QStringLiteral("Auto-Produktion"));
    exportAudio_ = button("exportAudio", QStringLiteral("Audio exportieren"));
    exportAudio_->setToolTip(QStringLiteral("Strg+Alt+B"));
    exportVideo_ = button("exportVideo", QStringLiteral("Video exportieren"));
    exportVideo_->setToolTip(QStringLiteral("Strg+Alt+Umschalt+B"));

    connect(open_, &QPushButton::clicked, this, [this] {
        if (store_)
            store_->openDialog();
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        if (store_)
            store_->saveProject(false);
    });
    // Both sheets check the store again at the click; a refused pause keeps them closed.
    connect(production_, &QPushButton::clicked, this, [this] {
        // pause() stands last on purpose: the conditions are evaluated from left to right, so
        // playback is not interrupted by a click that could not open the sheet anyway.
        if (store_ && autopilot_ && store_->canEdit() && store_->pause())
            autopilot_();
    });
    connect(exportAudio_, &QPushButton::clicked, this, [this] {
        if (store_ && audioExport_ && store_->canEdit() && store_->hasAudio() && store_->pause())
            audioExport_();
    });

    connect(exportVideo_, &QPushButton::clicked, this, [this] {
        if (store_ && videoExport_ && store_->canEdit() && store_->hasVideo())
            videoExport_();
    });

    connect(&store, &StudioStore::sessionChanged, this, &StudioHeaderBar::refresh);
    followEditable(store, this, [this] { refresh(); });
    // The snapshot is stored and applied without going through refresh(). For a store whose three
    // values are all false, refresh() would find it equal to the default display_ and return,
    // leaving the new buttons enabled.
    display_ = StudioHeaderDisplay::of(store);
    // The audio export has an opening from the start, while the other two actions stay empty until
    // they are set. The captured pointer does not own the store; the click handler tests store_
    // before calling this.
    audioExport_ = [owner = &store] { owner->showAudioExport(); };
    apply();
    WindowParts::clicksKeepTheKeyboard(this);
}

// An empty function is allowed and disables the button. apply() is called directly because the
// action is not part of the snapshot, so refresh() would not notice it.
void StudioHeaderBar::setAutopilotAction(std::function<void()> open) {
    autopilot_ = std::move(open);
    apply();
}

void StudioHeaderBar::setAudioExportAction(std::function<void()> open) {
    audioExport_ = std::move(open);
    apply();
}

void StudioHeaderBar::setVideoExportAction(std::function<void()> open) {
    videoExport_ = std::move(open);
    apply();
}

void StudioHeaderBar::refresh() {
    if (!store_)
        return;
    auto next = StudioHeaderDisplay::of(*store_);
    if (next == display_)
        return;
    display_ = next;
    apply();
}

// Needs all five buttons to exist. An editable session with audio but no video enables open, save
// and, given its action, the audio export, while the video export stays off.
void StudioHeaderBar::apply() {
    ++applies_;
    const auto& d = display_;
    open_->setEnabled(d.canEdit);
    save_->setEnabled(d.canEdit);
    production_->setEnabled(d.canEdit && autopilot_ != nullptr);
    exportAudio_->setEnabled(d.canEdit && d.hasAudio && audioExport_ != nullptr);
    exportVideo_->setEnabled(d.canEdit && d.hasVideo && videoExport_ != nullptr);
}

// ---- status ----

StudioStatusDisplay StudioStatusDisplay::of(const StudioStore& store) {
    StudioStatusDisplay d;
    d.status = studioStatus(store).status();
    // The scan text is taken only while a scan runs. Otherwise the optional stays empty, whatever
    // text the store still holds, and apply() hides the label.
    if (store.isScanningPlugins())
        d.pluginScanStatus = store.pluginScanStatus();
    return d;
}

StudioStatusBar::StudioStatusBar(StudioStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("statusBar"));
    setMinimumHeight(36);
    QFont f = WindowParts::font(this, 11);
    // Set before the labels are made, so that they inherit the font and the height limit of the
    // status label below is measured with it.
    setFont(f);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 18, 0);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("statusLine"));
    status_->setTextFormat(Qt::PlainText);
    // An error on the status line can be copied.
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setWordWrap(true);
    // Room for two lines: with a line spacing of 14 the label grows to at most 28 pixels, which
    // fits the bar's minimum height of 36.
    status_->setMaximumHeight(2 * status_->fontMetrics().lineSpacing());
    // A long message (an error with a path) wraps or is cut; it never widens the window.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(status_, 1);
    indicator_ = new QWidget(this);
    indicator_->setObjectName(QStringLiteral("externalAccessSlot"));
    // Without margins the slot adds no space of its own around the indicator.
    auto* place = new QHBoxLayout(indicator_);
    place->setContentsMargins(0, 0, 0, 0);
    row->addWidget(indicator_);
    // The diagnostics readout opens the production window's diagnostics page.
    row->addWidget(new DiagnosticStatusButton(store, this));
    row->addStretch(0);
    scan_ = new QLabel(this);
    scan_->setObjectName(QStringLiteral("pluginScanText"));
    scan_->setTextFormat(Qt::PlainText);
    scan_->setForegroundRole(QPalette::PlaceholderText);
    scan_->setMaximumWidth(scanTextWidth);
    row->addWidget(scan_);

    // Both signals feed the one optional in the snapshot: the flag decides whether it is filled,
    // the other signal reports a new text.
    WindowParts::observe(
        store, this, &StudioStatusBar::refresh,
        {&StudioStore::isScanningPluginsChanged, &StudioStore::pluginScanStatusChanged});
    WindowParts::observe(studioStatus(store), this, &StudioStatusBar::refresh,
                         {&StudioStatus::statusChanged});
    display_ = StudioStatusDisplay::of(store);
    // Called directly because an empty status without a scan equals the default snapshot;
    // refresh() would return and the scan label would not be hidden.
    apply();
    WindowParts::clicksKeepTheKeyboard(this);
}

void StudioStatusBar::refresh() {
    if (!store_)
        return;
    auto next = StudioStatusDisplay::of(*store_);
    if (next == display_)
        return;
    display_ = std::move(next);
    apply();
}

void StudioStatusBar::apply() {
    ++applies_;
    status_->setText(QString::fromStdString(display_.status));
    scan_->setVisible(display_.pluginScanStatus.has_value());
    // When the scan ends the label is only hidden. Its old text and tooltip stay until the next
    // scan replaces them.
    if (display_.pluginScanStatus) {
        QString full = QString::fromStdString(*display_.pluginScanStatus);
        // Plug-in names come from the disk: shown as text, never as markup.
        scan_->setToolTip(QStringLiteral("<qt>%1</qt>").arg(full.toHtmlEscaped()));
        scan_->setAccessibleDescription(full); // the text, not the tooltip's markup
        // The cut uses the same 360 pixels as the label's maximum width, so a long text ends in an
        // ellipsis instead of being clipped, and the tooltip still has all of it.
        scan_->setText(scan_->fontMetrics().elidedText(full, Qt::ElideRight, scanTextWidth));
    }
}

} // namespace KorvelPodcast
