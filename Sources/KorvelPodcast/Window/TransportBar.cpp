/*
 * Draws the transport band and keeps it in step with the store. Signals from the store and its
 * timeline state lead to refresh(), which takes a StudioTransportDisplay snapshot, compares it
 * with the one held, and calls apply() only on a difference; apply() then writes button states,
 * tooltips, styles and labels from the snapshot alone. The clock bypasses this path and listens to
 * the transport state itself, so a running position does not restyle the buttons.
 * TransportBarLayout places the band's two halves and relies on their order: the controls are
 * added first, the flexible meter row second. Clicks go the other way, into store commands, and
 * the widgets change when the resulting state comes back.
 */
#include "KorvelPodcast/Window/TransportBar.hpp"

#include "KorvelPodcast/Console/ChannelStrips.hpp"
#include "KorvelPodcast/Console/MasterMeter.hpp"
#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditorDispatch.hpp"
#include "KorvelPodcast/Settings/SpectrumAnalyzer.hpp"
#include "KorvelPodcast/Store/FollowEditable.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "KorvelPodcast/Window/SelectionCounterView.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace KorvelPodcast {

using PodcastCore::EditMode;
using PodcastCore::EditTool;
using PodcastCore::ShortcutCommand;

// ---- layout ----

TransportBarLayout::TransportBarLayout(int rowSpacing, int stackSpacing, QWidget* parent)
    : QLayout(parent), rowSpacing_(rowSpacing), stackSpacing_(stackSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// QLayout does not delete the items of a subclass, so the list is emptied here. Deleting an item
// leaves its widget alone; the parent widget owns that.
TransportBarLayout::~TransportBarLayout() {
    while (!items_.isEmpty())
        delete items_.takeFirst();
}

// The layout owns the item from here on. Insertion order matters, because index 0 is measured as
// the rigid child and index 1 as the one that may grow or be stacked.
void TransportBarLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}
// Qt walks a layout by raising the index until it gets null, so an index past the end is a normal
// call and must not reach the list.
QLayoutItem* TransportBarLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}
// The item leaves the list and the caller must delete it; the destructor no longer sees it.
QLayoutItem* TransportBarLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}
int TransportBarLayout::count() const {
    return static_cast<int>(items_.size());
}

// Decides between row and stack for a given width without moving anything, so that sizeFor() and
// setGeometry() come to the same answer. With the bar's gap of 14, a first child 700 wide and a
// second whose ideal is 672, a width of 1400 leaves 686 and gives a row; 1380 leaves 666 and gives
// a stack.
TransportBarLayout::Arrangement TransportBarLayout::arrangement(std::optional<int> width) const {
    // With a child missing there is nothing to arrange; callers check the count themselves and
    // never use these empty sizes.
    if (items_.size() != 2)
        return {true, {}, {}};
    Arrangement a;
    a.first = items_[0]->sizeHint();
    QSize ideal = items_[1]->sizeHint();
    if (!width) {
        a.second = ideal;
        return a;
    }
    // Floored at 0, since a width smaller than the first child would otherwise give a negative
    // remainder.
    int available = std::max(0, *width - a.first.width() - rowSpacing_);
    if (available >= ideal.width()) {
        // Proposed the available width, the second child takes what it accepts of it.
        int accepted =
            std::clamp(available, items_[1]->minimumSize().width(), items_[1]->maximumSize().width());
        // Clamping can raise the value to the second child's minimum. If that no longer fits in
        // the remainder, control falls through to the stack.
        if (available >= accepted) {
            a.second = QSize(accepted, ideal.height());
            return a;
        }
    }
    a.sideBySide = false;
    // Stacked, the second child gets the whole width within its limits: 1380 offered to a child
    // with a maximum of 1072 gives 1072. The inner std::max keeps the upper bound from dropping
    // below the lower one, which std::clamp requires.
    int stackedWidth =
        std::clamp(*width, items_[1]->minimumSize().width(),
                   std::max(items_[1]->minimumSize().width(), items_[1]->maximumSize().width()));
    a.second = QSize(stackedWidth, ideal.height());
    return a;
}

// Turns an arrangement into an outer size: widths add up in a row and heights in a stack. With
// heights of 50 and 78 and a stack gap of 10, a row is 78 high and a stack 138.
QSize TransportBarLayout::sizeFor(std::optional<int> width) const {
    if (items_.size() != 2)
        return {0, 0};
    Arrangement a = arrangement(width);
    if (a.sideBySide)
        return {rowSpacing_ + a.first.width() + a.second.width(),
                std::max(a.first.height(), a.second.height())};
    // The stacked width is at least the proposed one, because the second child is centred in the
    // full width.
    int w = width ? std::max({a.first.width(), a.second.width(), *width}) : a.first.width();
    return {w, stackSpacing_ + a.first.height() + a.second.height()};
}

QSize TransportBarLayout::sizeHint() const {
    return sizeFor(std::nullopt);
}

// Reports the stacked form, whose width is just that of the first child. Reporting the row's width
// instead would keep the window from ever getting narrow enough to stack.
QSize TransportBarLayout::minimumSize() const {
    if (items_.size() != 2)
        return {0, 0};
    QSize first = items_[0]->sizeHint();
    QSize second = items_[1]->minimumSize();
    return {first.width(), stackSpacing_ + first.height() + second.height()};
}

// Together with hasHeightForWidth() this lets the enclosing layout give the band more height once
// the width forces a stack.
int TransportBarLayout::heightForWidth(int width) const {
    return sizeFor(width).height();
}

// The base call records the rectangle that geometry() returns. The arrangement is computed afresh
// from the width actually granted, so no earlier measurement has to be remembered.
void TransportBarLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    if (items_.size() != 2)
        return;
    Arrangement a = arrangement(rect.width());
    if (a.sideBySide) {
        // Each child is centred on the same middle line by its own height, so children of
        // different heights still line up.
        int midY = rect.center().y();
        items_[0]->setGeometry(QRect(QPoint(rect.left(), midY - a.first.height() / 2), a.first));
        items_[1]->setGeometry(QRect(
            QPoint(rect.left() + a.first.width() + rowSpacing_, midY - a.second.height() / 2), a.second));
        return;
    }
    // The two children and their gap are centred vertically as one block. The first child stays at
    // the left edge, while the second is centred across the full width and cut to it if its
    // minimum is wider.
    int block = a.first.height() + stackSpacing_ + a.second.height();
    int top = rect.top() + (rect.height() - block) / 2;
    items_[0]->setGeometry(QRect(QPoint(rect.left(), top), a.first));
    int secondWidth = std::min(a.second.width(), rect.width());
    items_[1]->setGeometry(
        QRect(QPoint(rect.left() + (rect.width() - secondWidth) / 2, top + a.first.height() + stackSpacing_),
              QSize(secondWidth, a.second.height())));
}

// ---- clock ----

namespace {

QString zeroShape(const QString& text) {
    return LiveReadout::templateText(text);
}

// The family name may not exist on a system; the style hint then steers Qt to another fixed-pitch
// font. Equal digit widths keep the running time from jittering.
QFont clockFont(const QWidget* widget) {
    QFont f = WindowParts::font(widget, 30);
    f.setFamily(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    return f;
}

} // namespace

// Text and template are filled before the first layout pass, because sizeHint() measures the
// template.
TransportClock::TransportClock(TransportState& transport, QWidget* parent)
    : QWidget(parent), transport_(&transport) {
    setObjectName(QStringLiteral("transportClock"));
    setFont(clockFont(this));
    text_ = QString::fromStdString(PodcastCore::clock(transport.display().position));
    template_ = zeroShape(text_);
    connect(&transport, &TransportState::displayChanged, this, &TransportClock::follow);
}

// Runs on every display change and drops out early when the formatted text is the same, so steps
// too small to show cost no repaint.
void TransportClock::follow() {
    if (!transport_)
        return;
    QString next = QString::fromStdString(PodcastCore::clock(transport_->display().position));
    if (next == text_)
        return;
    text_ = next;
    QString shape = zeroShape(next);
    // A new layout pass is requested only when the shape of the text changes, for instance when it
    // gains a digit; otherwise each tick would lay out the whole band. The template is stored
    // first because sizeHint() reads it.
    if (shape != template_) {
        template_ = shape;
        updateGeometry();
    }
    setAccessibleName(text_);
    update();
}

// apply() calls this each time it runs, so an unchanged value returns without a repaint.
void TransportClock::setRecording(bool on) {
    if (recording_ == on)
        return;
    recording_ = on;
    update();
}

// Measures the template and not the current text, so the width holds while digits run. The 6 is
// the left inset used in paintEvent() and must change with it: a template 150 wide asks for 156,
// one 130 wide gets the floor of 142.
QSize TransportClock::sizeHint() const {
    QFontMetrics metrics(font());
    return {std::max(142, metrics.horizontalAdvance(template_) + 6), metrics.height()};
}

void TransportClock::paintEvent(QPaintEvent*) {
    ++repaints_;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(recording_ ? StudioColors::recording() : StudioColors::text());
    painter.drawText(rect().adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

// ---- snapshot ----

StudioTransportDisplay StudioTransportDisplay::of(const StudioStore& store) {
    // Everything apply() shows that can vary has to be collected here. A value left out would not
    // take part in the comparison in refresh(), and a change to it alone would not reach the
    // screen.
    StudioTransportDisplay d;
    d.canEdit = store.canEdit();
    d.isBusy = store.isBusy();
    d.isPlaying = store.isPlaying();
    d.isRecording = store.isRecording();
    d.hints = store.shortcutHints();
    d.editMode = timelineState(store).editMode();
    d.editTool = timelineState(store).editTool();
    d.duration = store.session().duration();
    return d;
}

// ---- bar ----

namespace {

QToolButton* transportButton(QWidget* parent, const char* name, const char* icon) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(WindowParts::icon(icon));
    button->setIconSize(QSize(17, 17));
    button->setFixedSize(36, 34);
    button->setAutoRaise(true);
    return button;
}

// The record flag matters only for an active button: it fills with the recording colour, while an
// active play button gets a light fill. Both take the recording colour as outline.
void styleTransportButton(QToolButton* button, bool active, bool record) {
    QString fill = !active  ? QStringLiteral("rgba(255,255,255,14)")
                   : record ? StudioColors::recording().name()
                            : QStringLiteral("rgba(255,255,255,46)");
    QString outline = active ? StudioColors::recording().name() : StudioColors::border().name();
    button->setStyleSheet(QStringLiteral("QToolButton{background:%1;border:1px solid %2;border-radius:4px;}")
                              .arg(fill, outline));
    button->setProperty("active", active);
}

QLabel* small(QWidget* parent, const QString& text, int pixels, bool secondary) {
    auto* label = new QLabel(text, parent);
    // Plain text stops QLabel from guessing whether a string is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(WindowParts::font(label, pixels));
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame* vertical(QWidget* parent, int height) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedHeight(height);
    return line;
}

// Equal minimum and maximum give a fixed width, as for the counter at 166; different ones leave a
// range for the row to share out.
QWidget* placeholder(QWidget* parent, const char* name, int minimum, int maximum, int height) {
    auto* slot = new QWidget(parent);
    slot->setObjectName(QString::fromLatin1(name));
    slot->setMinimumWidth(minimum);
    slot->setMaximumWidth(maximum);
    slot->setFixedHeight(height);
    return slot;
}

// A slot whose ideal width is its minimum, as the meter panel and spectrum ask for.
class FlexibleRow final : public QWidget {
  public:
    using QWidget::QWidget;
    // The default hint would come from the preferred widths of the children, and arrangement()
    // would then stack the row although it could still fit at its minimum.
    QSize sizeHint() const override { return minimumSizeHint(); }
};

// Order, icons and titles are matched by index, and tools_ in the header has the same five places.
// A new tool needs an entry in all of them.
constexpr std::array<EditTool, 5> toolOrder = {EditTool::zoom, EditTool::trim, EditTool::selector,
                                               EditTool::grabber, EditTool::smart};
constexpr std::array<const char*, 5> toolIcons = {"tool-zoom", "tool-trim", "tool-selector", "tool-grabber",
                                                  "tool-smart"};
constexpr std::array<const char*, 5> toolTitles = {"Zoom", "Trim", "Auswahl", "Greifer", "Smart"};

} // namespace

StudioTransportBar::StudioTransportBar(StudioStore& store, QWidget* parent)
    : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("transportBar"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(22, 12, 22, 12);
    outer->setSpacing(12);
    // Made without a parent, since addLayout() on the next line hands it to the outer layout.
    layout_ = new TransportBarLayout(14, 10);
    outer->addLayout(layout_);

    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("transportAndTools"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    start_ = transportButton(row, "returnToStart", "to-start");
    stop_ = transportButton(row, "stop", "stop");
    play_ = transportButton(row, "play", "play");
    record_ = transportButton(row, "record", "record");
    for (auto* b : {start_, stop_, play_, record_})
        h->addWidget(b);
    clock_ = new TransportClock(store.transport(), row);
    h->addWidget(clock_);
    badge_ = small(row, QStringLiteral("AUFNAHME"), 10, false);
    badge_->setObjectName(QStringLiteral("recordingBadge"));
    badge_->setFont(WindowParts::font(badge_, 10, QFont::Bold));
    QPalette red = badge_->palette();
    red.setColor(QPalette::WindowText, StudioColors::recording());
    badge_->setPalette(red);
    h->addWidget(badge_);
    auto* length = new QVBoxLayout;
    length->setSpacing(5);
    length->addWidget(small(row, QStringLiteral("DAUER"), 8, true));
    duration_ = small(row, QString(), 12, false);
    duration_->setObjectName(QStringLiteral("sessionDuration"));
    QFont mono = duration_->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    duration_->setFont(mono);
    length->addWidget(duration_);
    h->addLayout(length);
    auto* format = new QVBoxLayout;
    format->setSpacing(5);
    format->setContentsMargins(3, 0, 3, 0);
    format->addWidget(small(row, QStringLiteral("FORMAT"), 8, true));
    format->addWidget(small(row, QStringLiteral("48 kHz / PCM"), 10, false));
    h->addLayout(format);
    h->addSpacing(5);
    h->addWidget(vertical(row, 36));
    h->addSpacing(5);

    // A widget of its own, so that apply() can disable both modes and all five tools with one
    // call.
    modesAndTools_ = new QWidget(row);
    modesAndTools_->setObjectName(QStringLiteral("modesAndTools"));
    auto* mt = new QHBoxLayout(modesAndTools_);
    mt->setContentsMargins(0, 0, 0, 0);
    mt->setSpacing(3);
    // apply() repeats this order to match modes_ by index; the two lists must stay the same.
    const std::array<EditMode, 2> modes = {EditMode::slip, EditMode::shuffle};
    for (std::size_t i = 0; i < modes.size(); ++i) {
        auto* b = new QToolButton(modesAndTools_);
        b->setObjectName(i == 0 ? QStringLiteral("modeSlip") : QStringLiteral("modeShuffle"));
        b->setText(i == 0 ? QStringLiteral("Slip") : QStringLiteral("Shuffle"));
        b->setFont(WindowParts::font(b, 10, QFont::Medium));
        b->setFixedHeight(29);
        b->setCheckable(true);
        b->setAutoRaise(true);
        // Copied so that the handler captures the value and not the loop's index.
        EditMode mode = modes[i];
        // Qt toggles a checkable button before this handler runs, so a click on the current mode
        // would uncheck it. apply() sets the checks again from the snapshot, whether or not the
        // mode changed.
        connect(b, &QToolButton::clicked, this, [this, mode] {
            if (store_)
                Editing::setMode(*store_, mode);
            apply();
        });
        modes_[i] = b;
        mt->addWidget(b);
    }
    mt->addSpacing(2);
    mt->addWidget(vertical(modesAndTools_, 24));
    mt->addSpacing(2);
    for (std::size_t i = 0; i < toolOrder.size(); ++i) {
        auto* b = new QToolButton(modesAndTools_);
        b->setObjectName(QStringLiteral("tool_") +
                         QString::fromStdString(PodcastCore::wireName(toolOrder[i])));
        b->setIcon(WindowParts::icon(toolIcons[i]));
        b->setIconSize(QSize(14, 14));
        b->setText(QString::fromLatin1(toolTitles[i]));
        b->setAccessibleName(b->text());
        b->setFont(WindowParts::font(b, 8));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setFixedSize(44, 39);
        b->setCheckable(true);
        b->setAutoRaise(true);
        EditTool tool = toolOrder[i];
        connect(b, &QToolButton::clicked, this, [this, tool] {
            // The tool is set directly on the timeline state, so permission to edit is asked for
            // here.
            if (store_ && store_->canEdit()) {
                timelineState(*store_).setEditTool(tool);
            }
            apply(); // a refused click leaves the shown tool as it was
        });
        tools_[i] = b;
        mt->addWidget(b);
    }
    h->addWidget(modesAndTools_);
    // Has to be added before the meters: it becomes the layout's first, rigid child.
    layout_->addWidget(row);

    auto* meters = new FlexibleRow(this);
    meters->setObjectName(QStringLiteral("meterAndAudioIO"));
    auto* m = new QHBoxLayout(meters);
    m->setContentsMargins(0, 0, 0, 0);
    m->setSpacing(8);
    auto* counterSlot = placeholder(meters, "selectionCounterSlot", 166, 166, 78);
    auto* counterLayout = new QHBoxLayout(counterSlot);
    counterLayout->setContentsMargins(0, 0, 0, 0);
    counterLayout->addWidget(
        new SelectionCounterView(store, store.selection(), store.transport(),
                                 store.selectionRange(), counterSlot));
    m->addWidget(counterSlot);
    auto* meterSlot = placeholder(meters, "meterPanelSlot", meterMinimum, meterMaximum, 78);
    auto* meterLayout = new QHBoxLayout(meterSlot);
    meterLayout->setContentsMargins(0, 0, 0, 0);
    // The callbacks hold guarded pointers instead of this, so they do nothing once the store or
    // the meter display is gone.
    QPointer<StudioStore> guard = &store;
    QPointer<MasterMeterDisplay> masterMeter = &KorvelPodcast::masterMeter(store);
    meterLayout->addWidget(new TransportMeterPanel(
        KorvelPodcast::masterMeter(store),
        [guard] {
            if (guard)
                guard->clearMeterOverloads();
        },
        [masterMeter] {
            if (masterMeter)
                masterMeter->clearCorrelationMemory();
        },
        meterSlot));
    // Meter and spectrum carry the same stretch and share the spare width up to their maximums;
    // the counter slot stays at 166.
    m->addWidget(meterSlot, 1);
    auto* spectrum = new SpectrumAnalyzerView(KorvelPodcast::spectrum(store), meters);
    spectrum->setMinimumWidth(spectrumMinimum);
    spectrum->setMaximumWidth(spectrumMaximum);
    m->addWidget(spectrum, 1);
    // The sum of the three maximums and two gaps of 8, 166 + 600 + 290 + 16 = 1072. arrangement()
    // clamps to this value, which keeps the row from growing past what its children can fill.
    meters->setMaximumWidth(166 + meterMaximum + spectrumMaximum + 16);
    layout_->addWidget(meters);

    connect(start_, &QToolButton::clicked, this, [this] {
        if (store_)
            EditorDispatch::perform(
                *store_, PodcastCore::EditorAction(PodcastCore::EditorAction::Kind::returnToStart));
    });
    connect(stop_, &QToolButton::clicked, this, [this] {
        if (!store_)
            return;
        // Cleared on both paths, before either stop call runs.
        store_->rulerResumePlayback = false;
        if (store_->isRecording())
            store_->stopRecording();
        else
            store_->stopPlayback(std::nullopt);
    });
    connect(play_, &QToolButton::clicked, this, [this] {
        if (store_)
            store_->playPause();
    });
    connect(record_, &QToolButton::clicked, this, [this] {
        if (store_)
            store_->toggleRecording();
    });

    // One user action may set off several of these signals. The comparison in refresh() absorbs
    // the repeats.
    connect(&store, &StudioStore::sessionChanged, this, &StudioTransportBar::refresh);
    followEditable(store, this, [this] { refresh(); });
    WindowParts::observe(store, this, &StudioTransportBar::refresh,
                         {&StudioStore::isPlayingChanged});
    WindowParts::observe(timelineState(store), this, &StudioTransportBar::refresh,
                         {&TimelineState::editModeChanged, &TimelineState::editToolChanged});
    connect(&store, &StudioStore::shortcutsChanged, this, &StudioTransportBar::refresh);
    // The first snapshot is applied directly. Through refresh(), a store whose state equals the
    // default snapshot would count as unchanged and leave the buttons without tooltips, styles or
    // checks.
    display_ = StudioTransportDisplay::of(store);
    apply();
    WindowParts::clicksKeepTheKeyboard(this);
}

// The snapshot is replaced before apply() runs, since apply() reads display_ and not the store.
void StudioTransportBar::refresh() {
    if (!store_)
        return;
    StudioTransportDisplay next = StudioTransportDisplay::of(*store_);
    if (next == display_)
        return;
    display_ = std::move(next);
    apply();
}

// Can be repeated at will, as it sets every property from display_ and accumulates nothing but the
// counter. Mode and tool clicks call it too, so the counter also rises without a new snapshot.
void StudioTransportBar::apply() {
    ++applies_;
    const auto& d = display_;
    auto help = [&](const char* title, ShortcutCommand command) {
        return QString::fromStdString(d.hints.help(title, command));
    };
    // The hint table combines title and shortcut. The finished tooltip doubles as the accessible
    // name, so the two cannot drift apart.
    start_->setToolTip(help("Zum Anfang", ShortcutCommand::returnToStart));
    start_->setAccessibleName(start_->toolTip());
    start_->setEnabled(d.canEdit);
    stop_->setToolTip(QStringLiteral("Stopp"));
    stop_->setAccessibleName(stop_->toolTip());
    stop_->setEnabled(!d.isBusy);
    play_->setToolTip(help("Wiedergabe", ShortcutCommand::playStop));
    play_->setAccessibleName(play_->toolTip());
    // Play is blocked during a recording, while record stays enabled so that a second click can
    // end it.
    play_->setEnabled(!d.isBusy && !d.isRecording);
    record_->setToolTip(help("Aufnahme", ShortcutCommand::record));
    record_->setAccessibleName(record_->toolTip());
    record_->setEnabled(!d.isBusy);
    styleTransportButton(start_, false, false);
    styleTransportButton(stop_, false, false);
    styleTransportButton(play_, d.isPlaying, false);
    styleTransportButton(record_, d.isRecording, true);
    clock_->setRecording(d.isRecording);
    // A hidden badge takes no room in the row. Showing it widens the first child, which near the
    // limit can tip the band from row to stack.
    badge_->setVisible(d.isRecording);
    duration_->setText(QString::fromStdString(PodcastCore::clock(d.duration)));

    modesAndTools_->setEnabled(d.canEdit);
    const std::array<EditMode, 2> modes = {EditMode::slip, EditMode::shuffle};
    // No button group enforces a single choice; comparing each button with the snapshot leaves
    // exactly the matching one checked.
    for (std::size_t i = 0; i < modes.size(); ++i) {
        bool on = d.editMode == modes[i];
        modes_[i]->setChecked(on);
        modes_[i]->setToolTip(help(i == 0 ? "Slip" : "Shuffle",
                                   i == 0 ? ShortcutCommand::slipMode : ShortcutCommand::shuffleMode));
        // Both styles carry the same padding, so the button keeps its width when the mode changes.
        modes_[i]->setStyleSheet(
            on ? QStringLiteral("QToolButton{background:rgba(255,255,255,38);border-radius:3px;"
                                "padding:0 9px;}")
               : QStringLiteral("QToolButton{padding:0 9px;}"));
    }
    for (std::size_t i = 0; i < toolOrder.size(); ++i) {
        bool on = d.editTool == toolOrder[i];
        tools_[i]->setChecked(on);
        // Not every action need have a shortcut of its own; without one the tooltip shows that of
        // the command that cycles through the tools.
        auto command = PodcastCore::shortcutCommand(PodcastCore::EditorAction::tool(toolOrder[i]));
        tools_[i]->setToolTip(help(toolTitles[i], command.value_or(ShortcutCommand::cycleTool)));
        tools_[i]->setStyleSheet(
            on ? QStringLiteral("QToolButton{color:white;background:rgba(255,255,255,31);"
                                "border-radius:4px;}")
               : QStringLiteral("QToolButton{color:gray;}"));
    }
}

} // namespace KorvelPodcast
