/*
 * Turns the four meter settings into a popup menu and writes each choice back to the display. A
 * click on the button goes to the controller, which builds a fresh menu with the current values
 * checked. A choice travels as a wire name in the action's data, is parsed back to its enum and
 * stored through the display's `setSettings`. The display's `settingsChanged` signal then
 * refreshes the button's text and tooltip, so the menu code never touches the button's face.
 * Button and controller each hold the display weakly and fall back to default settings once it is
 * gone.
 */
#include "KorvelPodcast/Console/MeterSettingsMenu.hpp"

#include "KorvelPodcast/Console/ContinuousMeters.hpp"
#include "KorvelPodcast/Displays/TransportDisplays.hpp"

#include <QAction>
#include <QMenu>
#include <QPainter>

namespace KorvelPodcast {

using PodcastCore::MeterSettings;

namespace {

QString qtext(const std::string& s) {
    return QString::fromStdString(s);
}

template <class E, std::size_t N>
void addChoices(QMenu* menu, const QString& title, const std::array<E, N>& cases, E current,
                std::function<void(QAction*)> choose) {
    QMenu* sub = menu->addMenu(title);
    sub->setTitle(title);
    for (E value : cases) {
        QAction* item = sub->addAction(qtext(PodcastCore::title(value)));
        // The data carries the wire name, not the visible title, so `chosen` does not depend on
        // the wording shown. The length is passed along because a view need not end in a null
        // byte.
        item->setData(QString::fromUtf8(Base::JSON::wireName(value).data(),
                                        static_cast<qsizetype>(Base::JSON::wireName(value).size())));
        // No action group links the items: a click toggles only its own mark, and the marks
        // reflect the settings at the time of building.
        item->setCheckable(true);
        item->setChecked(value == current);
        item->setEnabled(true);
        QObject::connect(item, &QAction::triggered, item, [choose, item] { choose(item); });
    }
}

// Empty for a null action and for one without string data, such as the clearing entry.
template <class E> std::optional<E> chosen(QAction* item) {
    if (item == nullptr || item->data().typeId() != QMetaType::QString)
        return std::nullopt;
    return Base::JSON::fromWireName<E>(item->data().toString().toStdString());
}

} // namespace

MeterMenuController::MeterMenuController(MasterMeterDisplay& display, std::function<void()> reset,
                                         QObject* parent)
    : QObject(parent), display_(&display), reset_(std::move(reset)) {}

// A menu already open keeps its marks, but its next choice goes to the new display, because the
// select methods read `display_` at the click.
void MeterMenuController::setDisplay(MasterMeterDisplay& display, std::function<void()> reset) {
    display_ = &display;
    reset_ = std::move(reset);
}

// The choice lambdas hold a bare `this`, so the controller must outlive any use of the menu.
QMenu* MeterMenuController::makeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("meterSettingsMenu"));
    menu->setTitle(QStringLiteral("Meter-Einstellungen"));
    const MeterSettings s = display_ ? display_->settings() : MeterSettings();
    addChoices(menu, QStringLiteral("Anzeige"), PodcastCore::allMeterViewModes, s.mode,
               [this](QAction* a) { selectMode(a); });
    addChoices(menu, QStringLiteral("Peak Hold"), PodcastCore::allMeterHolds, s.hold,
               [this](QAction* a) { selectHold(a); });
    addChoices(menu, QStringLiteral("Rücklauf"), PodcastCore::allMeterDecays, s.decay,
               [this](QAction* a) { selectDecay(a); });
    addChoices(menu, QStringLiteral("Skala"), PodcastCore::allMeterRanges, s.range,
               [this](QAction* a) { selectRange(a); });
    menu->addSeparator();
    QAction* clear = menu->addAction(QStringLiteral("Maxima und Übersteuerung zurücksetzen"));
    connect(clear, &QAction::triggered, this, [this, clear] { clearMeters(clear); });
    return menu;
}

void MeterMenuController::open(QWidget* button) {
    if (trackingMenu_)
        trackingMenu_->close();
    QMenu* menu = makeMenu(button);
    // `popup` returns at once, so the menu has to outlive this call and delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    trackingMenu_ = menu;
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        // Only the menu still being tracked clears the pointer; a late hide of an older one leaves
        // its successor alone.
        if (trackingMenu_ == menu)
            trackingMenu_ = nullptr;
    });
    menu->popup(button->mapToGlobal(QPoint(0, button->height() + 4)));
}

// Starts from the settings at the click, not those the menu was built with: if the range changed
// while the menu was open, choosing a mode keeps the new range.
void MeterMenuController::selectMode(QAction* item) {
    if (auto v = chosen<PodcastCore::MeterViewMode>(item); v && display_) {
        MeterSettings s = display_->settings();
        s.mode = *v;
        display_->setSettings(s);
    }
}
void MeterMenuController::selectHold(QAction* item) {
    if (auto v = chosen<PodcastCore::MeterHold>(item); v && display_) {
        MeterSettings s = display_->settings();
        s.hold = *v;
        display_->setSettings(s);
    }
}
void MeterMenuController::selectDecay(QAction* item) {
    if (auto v = chosen<PodcastCore::MeterDecay>(item); v && display_) {
        MeterSettings s = display_->settings();
        s.decay = *v;
        display_->setSettings(s);
    }
}
void MeterMenuController::selectRange(QAction* item) {
    if (auto v = chosen<PodcastCore::MeterRange>(item); v && display_) {
        MeterSettings s = display_->settings();
        s.range = *v;
        display_->setSettings(s);
    }
}
void MeterMenuController::clearMeters(QAction*) {
    // Calling an empty `std::function` would throw.
    if (reset_)
        reset_();
}

// The controller is both member and QObject child; as a member it is destroyed first and leaves
// the child list, so it is not deleted twice.
MeterSettingsMenu::MeterSettingsMenu(MasterMeterDisplay& display, std::function<void()> reset,
                                     QWidget* parent)
    : QToolButton(parent), display_(&display), controller_(display, std::move(reset), this) {
    setObjectName(QStringLiteral("meterSettingsButton"));
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Meter-Einstellungen"));
    QFont f = font();
    f.setPixelSize(8);
    setFont(f);
    connect(this, &QToolButton::clicked, this, [this] { controller_.open(this); });
    connect(&display, &MasterMeterDisplay::settingsChanged, this, &MeterSettingsMenu::updateView);
    // The signal reports only later changes, so the first text is set here.
    updateView();
}

void MeterSettingsMenu::updateView() {
    const MeterSettings s = display_ ? display_->settings() : MeterSettings();
    setText(qtext(PodcastCore::title(s.mode)) + QStringLiteral(" ▾"));
    setToolTip(qtext(PodcastCore::title(s.mode)) + QStringLiteral(" · Hold ") +
               qtext(PodcastCore::title(s.hold)) + QStringLiteral(" · ") +
               qtext(PodcastCore::title(s.decay)) + QStringLiteral(" · ") +
               qtext(PodcastCore::title(s.range)));
    update();
}

// Replaces the tool button's own painting entirely, so hover and press need their own highlight:
// white at alpha 20 or 40 of 255.
void MeterSettingsMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (underMouse() || isDown())
        p.fillRect(rect(), QColor(255, 255, 255, isDown() ? 40 : 20));
    p.setFont(font());
    p.setPen(MeterPanelStyle::label());
    p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, text());
}

} // namespace KorvelPodcast
