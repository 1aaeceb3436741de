/*
 * Builds the studio window's content as one column of bars and thin dividers, with a splitter for
 * the timeline and side column, and keeps the mixer row in step with the session's video switch.
 * The constructor makes the rows and connections; showing the view adds what needs the real
 * window, the title binder and the keyboard focus. Later, sessionChanged turns the store's signal
 * into setShowMixer, which the edit tools' callback uses too, so showMixer_ and the row's
 * visibility change together. Widgets belong to their Qt parents; store_ is a guarded pointer,
 * tested before these later handlers use it.
 */
#include "KorvelPodcast/Shell/StudioView.hpp"

#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"

#include "KorvelPodcast/Assistant/AssistantPanel.hpp"
#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Export/ReviewSheet.hpp"
#include "KorvelPodcast/Export/StudioVideoExport.hpp"
#include "KorvelPodcast/Lifecycle/SessionTitleBinder.hpp"
#include "KorvelPodcast/Previews/AssistantPreviewLists.hpp"
#include "KorvelPodcast/Shell/KeyboardBridge.hpp"
#include "KorvelPodcast/Shell/MediaImportOverlay.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Timeline/FileDrops.hpp"
#include "KorvelPodcast/Transcript/TranscriptPanel.hpp"
#include "KorvelPodcast/Widgets/SheetPresentation.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "KorvelPodcast/Autopilot/AutopilotViews.hpp"
#include "KorvelPodcast/Window/EditToolsBar.hpp"
#include "KorvelPodcast/Window/MixerBuses.hpp"
#include "KorvelPodcast/Autopilot/StudioAutopilot.hpp"
#include "KorvelPodcast/Window/StudioBars.hpp"
#include "KorvelPodcast/Window/StudioInspector.hpp"
#include "KorvelPodcast/Window/TransportBar.hpp"

#include "Platform/Settings/SettingsStore.hpp"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <string>

namespace KorvelPodcast {

namespace {

// A negative height leaves the slot unfixed, so the bar inside decides it: the transport and mixer
// rows pass -1, the header passes 72.
QWidget* slot(QWidget* parent, const char* name, int height) {
    auto* area = new QWidget(parent);
    area->setObjectName(QString::fromLatin1(name));
    if (height >= 0)
        area->setFixedHeight(height);
    return area;
}

// A plain QFrame line is drawn in the palette's WindowText colour, so the border colour goes there
// and not into Window.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, StudioColors::border());
    line->setPalette(p);
    return line;
}

// The bar fills its named slot.
void fill(QWidget* slot, QWidget* bar) {
    // The layout's default margins would take their space out of the slot's fixed height; at zero,
    // the header bar gets all 72 pixels.
    auto* box = new QVBoxLayout(slot);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(bar);
}

} // namespace

// The order of the rows in the column is the order of the addWidget calls; the widgets' parents do
// not decide it.
StudioView::StudioView(StudioStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("studioView"));
    setMinimumSize(minimumWidth, minimumHeight);
    // Without this a child widget does not paint its own Window colour, and the background set
    // below would not show.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, StudioColors::background());
    p.setColor(QPalette::WindowText, StudioColors::text());
    p.setColor(QPalette::Highlight, StudioColors::accent());
    setPalette(p);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = slot(this, "headerSlot", headerHeight);
    headerBar_ = new StudioHeaderBar(store, header);
    fill(header, headerBar_);
    column->addWidget(header);
    column->addWidget(divider(this));
    auto* tools = slot(this, "editToolsSlot", toolsHeight);
    // The callbacks capture this view and setShowMixer uses mixerSlot_, which is made further
    // down, so the bar may call them only after construction, not from its own constructor.
    fill(tools, new StudioEditToolsBar(
                    store, [this] { return showMixer_; }, [this](bool on) { setShowMixer(on); },
                    tools));
    column->addWidget(tools);
    column->addWidget(divider(this));
    auto* transport = slot(this, "transportSlot", -1);
    fill(transport, new StudioTransportBar(store, transport));
    column->addWidget(transport);
    column->addWidget(divider(this));

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("studioSplitter"));
    splitter_->setChildrenCollapsible(false);
    // The timeline's slot is itself the drop target, so it is built directly instead of through
    // slot(), and the canvas fills it like any other bar.
    timelineSlot_ = new MediaDropTarget(store, std::nullopt, std::nullopt, splitter_);
    timelineSlot_->setObjectName(QStringLiteral("timelineSlot"));
    timelineSlot_->setMinimumWidth(timelineMinimum);
    fill(timelineSlot_, new TimelineCanvas(store, timelineSlot_, timelineSlot_));
    auto* inspector = new QWidget(splitter_);
    inspector->setObjectName(QStringLiteral("inspectorSlot"));
    // The sidebar's own minimum follows its shown panel's content (within the column's limits).
    inspector->setMaximumWidth(inspectorMaximum);
    // The side column: the transcript panel, the review sheet and the quality report plug in here as
    // their features land; the inspector stays the fallback content.
    AutopilotPanels panels;
    // These factories capture nothing, so copies of them stay valid after the constructor returns.
    // The same set goes to the sidebar and to presentAutopilotSheets below.
    panels.reviewSheet = [](StudioStore& s, QWidget* parent) -> QDialog* {
        return new ReviewSheet(s, parent);
    };
    panels.qualityReport = [](StudioStore& s, QWidget* parent) -> QWidget* {
        return QualityReportView::following(s, parent);
    };
    panels.transcriptPanel = [](StudioStore& s, QWidget* parent) -> QWidget* {
        return new TranscriptPanel(s, parent);
    };
    panels.assistantPanel = [](StudioStore& s, QWidget* parent) -> QWidget* {
        return new AssistantPanel(s, assistantPreviewLists(), parent);
    };
    fill(inspector,
         new AutopilotSidebar(store, new StudioInspector(store), panels, inspector));
    splitter_->addWidget(timelineSlot_);
    splitter_->addWidget(inspector);
    // Extra width goes to the timeline; the side column keeps its width when the window grows.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    // The column the user dragged last comes back; the sidebar keeps it at least as wide as its panel needs.
    int side = inspectorIdeal;
    if (auto stored = store.settingsStore().text(sideColumnKey)) {
        int value = 0;
        const auto* end = stored->data() + stored->size();
        // The stored text counts only if the number reaches its end: "300" gives 300, "500" is
        // clamped to 370, and "300px" stops early and keeps the ideal 290.
        if (std::from_chars(stored->data(), end, value).ptr == end)
            side = std::clamp(value, inspectorMinimum, inspectorMaximum);
    }
    // The two sizes share the minimum window width: the ideal side column of 290 leaves 810 for
    // the timeline, and the widest of 370 leaves 730, still above its minimum of 670.
    splitter_->setSizes({minimumWidth - side, side});
    // QSplitter emits this for moves of the handle, not for setSizes, so restoring the width above
    // does not write the setting again.
    connect(splitter_, &QSplitter::splitterMoved, this, [this] {
        if (store_ && splitter_->sizes().size() == 2)
            store_->settingsStore().setText(sideColumnKey, std::to_string(splitter_->sizes()[1]));
    });
    // The only row with a stretch factor, so it takes the height the bars leave over, including
    // the mixer row's when that is hidden.
    column->addWidget(splitter_, 1);

    column->addWidget(divider(this));
    mixerSlot_ = slot(this, "mixerSlot", -1);
    fill(mixerSlot_, new MixerBuses(store, mixerSlot_));
    column->addWidget(mixerSlot_);
    column->addWidget(divider(this));
    auto* status = slot(this, "statusSlot", statusHeight);
    statusBar_ = new StudioStatusBar(store, status);
    fill(status, statusBar_);
    column->addWidget(status);

    // The actions hold the store's plain address, so the store has to be alive whenever one of
    // them runs.
    headerBar_->setAutopilotAction([owner = &store] { StudioAutopilot::presentAutopilot(*owner); });
    headerBar_->setVideoExportAction(
        [owner = &store] { StudioVideoExport::showVideoExport(*owner, std::nullopt); });
    presentAutopilotSheets(store, panels, this);
    // Made after the rows and put in no layout: a later child is stacked above its earlier
    // siblings, which lets it cover them.
    overlay_ = new MediaImportOverlay(mediaImport(store), this);
    keyboard_ = new KeyboardBridge(store, this);
    // A window activated with no widget to focus takes the focus itself: the lanes take it instead, so that
    // the studio's first keys are the timeline's.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now != nullptr && now == window() && isVisible())
            giveEditorKeys(this);
    });
    // Taken before connecting, so that the first sessionChanged is compared with the session as it
    // opened and not with the default false.
    videoEnabled_ = store.session().video.enabled;
    connect(&store, &StudioStore::sessionChanged, this, &StudioView::sessionChanged);
}

StudioView::~StudioView() = default;

void StudioView::setShowMixer(bool on) {
    showMixer_ = on;
    mixerSlot_->setVisible(on);
}

// Null is ignored. Adding the widget to the layout moves it under the status bar's parent, so
// indicatorPlace() must already have a layout.
void StudioView::setExternalAccessIndicator(QWidget* indicator) {
    if (indicator == nullptr)
        return;
    statusBar_->indicatorPlace()->layout()->addWidget(indicator);
    indicator->show();
}

void StudioView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The binder is made once, on show, because window() can still change while the view is being
    // placed; later shows only bind it to the current window.
    if (store_ && title_ == nullptr)
        title_ = new SessionTitleBinder(*store_, window(), this);
    else if (title_ != nullptr)
        title_->bind(window());
    // A session that opens with video shows no mixer row; with video off the row keeps its state.
    if (store_ && store_->session().video.enabled)
        setShowMixer(false);
    // The studio opens with the editor's keys where they answer, whatever widget the window's activation
    // picked before (the first in its tab chain, a page the stack left).
    if (!keysGiven_)
        keysGiven_ = giveEditorKeys(this);
}

void StudioView::sessionChanged() {
    if (!store_)
        return;
    // Only a flip of the video switch moves the mixer row: turning video on hides it and turning
    // it off shows it. Other session changes leave the row as the user set it.
    bool enabled = store_->session().video.enabled;
    if (enabled == videoEnabled_)
        return;
    videoEnabled_ = enabled;
    setShowMixer(!enabled);
}

} // namespace KorvelPodcast
