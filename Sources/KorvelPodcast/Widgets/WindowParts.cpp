/*
 * Keeps names readable in narrow columns and the keyboard where the user left it. Two event
 * filters on the application, each installed once, adjust widgets at their first polish and see
 * their mouse or wheel events before the widgets do. The eliding labels and tool buttons always
 * cut and measure from the whole text they keep, so a part once cut can grow again. FlowLayout
 * uses one routine both to measure its height and to place its items.
 */
#include "KorvelPodcast/Widgets/WindowParts.hpp"

#include "KorvelPodcast/Widgets/TextFocus.hpp"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QFontMetrics>
#include <QHash>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QStringList>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace KorvelPodcast::WindowParts {

QIcon icon(const char* name) {
    // Each file is read once: making a QIcon of an SVG parses it, and the views set the same icons again on
    // every refresh. GUI thread only; never freed, so no icon is destroyed after the application.
    static auto* made = new QHash<QString, QIcon>;
    const QString key = QString::fromLatin1(name);
    if (const auto found = made->constFind(key); found != made->constEnd())
        return *found;
    return *made->insert(key, QIcon(QStringLiteral(":/Widgets/Icons/") + key + QStringLiteral(".svg")));
}

namespace {

constexpr const char* keepsKeyboard = "brisoletteClicksKeepTheKeyboard";

constexpr const char* keptButton = "brisoletteButtonKeepsTheKeyboard";

// Takes only the click bit away: StrongFocus, 11, becomes 9, whose Tab bit still lets the keyboard
// reach the button.
void keepKeyboard(QAbstractButton* button) {
    const auto policy = button->focusPolicy();
    if (policy & Qt::ClickFocus)
        button->setFocusPolicy(static_cast<Qt::FocusPolicy>(policy & ~Qt::ClickFocus));
    button->setProperty(keptButton, true);
}

// A verb run by the button's click (a tool, a mode, a selection) would hand the keyboard to the editor; the
// text field the user typed in keeps it until the click has been handled.
void holdTheTextFocusForThisClick() {
    // One hold serves the whole event: the zero timer ends it once control is back in an event
    // loop. While it lives, a second call returns early and queues no further timer.
    static std::optional<Editing::TextFocusHold> hold;
    if (hold)
        return;
    hold.emplace();
    QTimer::singleShot(0, qApp, [] { hold.reset(); });
}

// Buttons built after their panel (rows, sections) are caught when they are first polished.
class KeyboardKeeper final : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
            type == QEvent::MouseButtonDblClick) {
            if (watched->isWidgetType() && watched->property(keptButton).toBool())
                holdTheTextFocusForThisClick();
            return false;
        }
        if (type != QEvent::Polish)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button == nullptr)
            return false;
        // The walk does not stop at a window's edge: a dialog whose parent lies in a marked panel
        // has its buttons kept too.
        for (QWidget* w = button->parentWidget(); w != nullptr; w = w->parentWidget())
            if (w->property(keepsKeyboard).toBool()) {
                keepKeyboard(button);
                break;
            }
        return false;
    }
};

// A number, choice or slider; scroll bars keep the wheel.
bool isField(const QObject* object) {
    if (qobject_cast<const QAbstractSpinBox*>(object) != nullptr ||
        qobject_cast<const QComboBox*>(object) != nullptr)
        return true;
    return qobject_cast<const QAbstractSlider*>(object) != nullptr &&
           qobject_cast<const QScrollBar*>(object) == nullptr;
}

class WheelGuard final : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish && isField(watched)) {
            // Qt's fields take the keyboard from the wheel; then the next turn would change them.
            auto* field = static_cast<QWidget*>(watched);
            // WheelFocus contains the StrongFocus bits, so all of its bits are asked for; a
            // non-zero test would also match fields that take only Tab or clicks.
            if ((field->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
                field->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (event->type() != QEvent::Wheel || !isField(watched) || static_cast<QWidget*>(watched)->hasFocus())
            return false;
        // Ignored and taken: the application hands the turn on to the parents, the column scrolls.
        event->ignore();
        // Both halves matter: returning false would let the field change its value, and an event
        // left accepted would end here.
        return true;
    }
};

} // namespace

// Call it before the fields are first shown: one polished earlier keeps its wheel focus policy.
// The pointer clears when the application deletes the filter, so repeated calls add no second one.
void wheelChangesOnlyFocusedFields() {
    static QPointer<WheelGuard> guard;
    if (!guard && qApp != nullptr) {
        guard = new WheelGuard(qApp);
        qApp->installEventFilter(guard);
    }
}

void closesByKeyboard(QWidget* window, bool escape) {
    if (window->property("brisoletteClosesByKeyboard").toBool())
        return;
    window->setProperty("brisoletteClosesByKeyboard", true);
    // Every close key of the platform (on X11 Ctrl+F4 comes before Ctrl+W), and Ctrl+W wherever it is not one.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    // Two shortcuts on one key would be ambiguous, and Qt then emits activatedAmbiguously instead
    // of activated, so neither would close the window.
    if (!keys.contains(QKeySequence(Qt::CTRL | Qt::Key_W)))
        keys << QKeySequence(Qt::CTRL | Qt::Key_W);
    if (escape)
        keys << QKeySequence(Qt::Key_Escape);
    for (const QKeySequence& key : keys) {
        auto* shortcut = new QShortcut(key, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

// Buttons already inside are treated here, later ones by the filter at their polish. Scroll areas
// are visited only now, so call this once they exist.
void clicksKeepTheKeyboard(QWidget* root) {
    static QPointer<KeyboardKeeper> keeper;
    if (!keeper && qApp != nullptr) {
        keeper = new KeyboardKeeper(qApp);
        qApp->installEventFilter(keeper);
    }
    root->setProperty(keepsKeyboard, true);
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
        keepKeyboard(button);
    // A click on a widget that takes no focus gives it to the first parent that does: a bar's scroller.
    for (QAbstractScrollArea* area : root->findChildren<QAbstractScrollArea*>())
        if (area->focusPolicy() & Qt::ClickFocus)
            area->setFocusPolicy(static_cast<Qt::FocusPolicy>(area->focusPolicy() & ~Qt::ClickFocus));
}

QFont font(const QWidget* widget, int pixels, QFont::Weight weight) {
    QFont f = widget->font();
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// "Q&A" becomes "Q&&A", which the button draws as "Q&A". Apply it only once: a second pass would
// show two ampersands.
QString buttonText(const QString& text) {
    QString doubled = text;
    doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return doubled;
}

void setShown(QWidget* widget, bool shown) {
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

QString buttonText(const std::string& text) {
    return buttonText(QString::fromStdString(text));
}

FlowLayout::FlowLayout(int spacing) : gap_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

// Covers the largest item alone; the height of several rows depends on the width and comes from
// heightForWidth.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    return minimumSize();
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Fills rows from left to right and returns the height used, margins included. With width 100, gap
// 4, no margins and three items of 40 × 20, x runs 0, 44, 88; the third would end at 128, so it
// moves to y = 24 and the result is 44.
int FlowLayout::arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int line = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
        // right() is the last pixel inside, hence the + 1: an item ending exactly at the edge
        // still fits.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += line + gap_;
            line = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + gap_;
        line = std::max(line, size.height());
    }
    return y + line - rect.y() + contentsMargins().bottom();
}

namespace {

class CheckLabel final : public QLabel {
  public:
    CheckLabel(const QString& text, QCheckBox* box, QWidget* parent) : QLabel(text, parent), box_(box) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setEnabled(box->isEnabled());
        box->installEventFilter(this);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release counts only inside the label, so dragging off cancels. click() toggles the
        // box and emits clicked, so its handlers run as for a click on the box itself.
        if (event->button() == Qt::LeftButton && box_->isEnabled() && rect().contains(event->position().toPoint()))
            box_->click();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == box_ && event->type() == QEvent::EnabledChange)
            setEnabled(box_->isEnabled());
        return false;
    }

  private:
    QCheckBox* box_;
};

} // namespace

ElidingComboBox::ElidingComboBox(QWidget* parent, const QString& lead) : QComboBox(parent) {
    setProperty("elidesText", true);
    setToolTip(lead);
    connect(this, &QComboBox::currentTextChanged, this, [this, lead](const QString& text) {
        setToolTip(lead.isEmpty() ? text : text.isEmpty() ? lead : lead + QStringLiteral(": ") + text);
    });
}

// Only the option's copy of the text is cut, so currentText() keeps the whole. A field 100 wide
// with a 16-pixel icon leaves 100 - 2 - 20 = 78 pixels for text.
void ElidingComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    int room = field.width() - 2;
    if (!option.currentIcon.isNull())
        room -= option.iconSize.width() + 4;
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, room);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

// The new row becomes the box's parent and deletes it with itself. The box's own text is emptied
// because the label shows it; AlignTop keeps the box beside the first line.
QWidget* wrappingCheckBox(QCheckBox* box, const QString& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    box->setParent(row);
    box->setText(QString());
    box->setAccessibleName(text);
    line->addWidget(box, 0, Qt::AlignTop);
    auto* label = new CheckLabel(text, box, row);
    label->setFont(box->font());
    line->addWidget(label, 1);
    return row;
}

// A word of 40 letters gets breaks after the 16th and the 32nd; white space restarts the count. A
// break due before a low surrogate or a combining mark waits, as it would split a character.
QString breakable(const QString& text) {
    constexpr int longest = 16;
    QString out;
    out.reserve(text.size());
    int run = 0;
    for (QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longest && !c.isLowSurrogate() && !c.isMark()) {
            out += QChar(0x200B);
            run = 1;
        }
        out += c;
    }
    return out;
}

// Lines are cut one by one because elidedText measures a single line; a negative width counts as
// zero.
QString elidedLines(const QString& text, const QFontMetrics& metrics, int width, Qt::TextElideMode mode) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = metrics.elidedText(line, mode, std::max(width, 0));
    return lines.join(QLatin1Char('\n'));
}

namespace {

int widestLine(const QString& text, const QFontMetrics& metrics) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// A few characters and the ellipsis stay readable however narrow the column gets.
constexpr int shortestText = 48;

} // namespace

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : ElidingText(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFullText(text);
}

// Measured from the whole text: a hint from the cut text would hold the label at its cut width.
QSize ElidingLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    return QSize(widestLine(full_, fontMetrics()) + m.left() + m.right() + 2 * margin() + 1,
                 QLabel::sizeHint().height());
}

QSize ElidingLabel::minimumSizeHint() const {
    return QSize(std::min(sizeHint().width(), shortestText), QLabel::minimumSizeHint().height());
}

void ElidingLabel::setElideMode(Qt::TextElideMode mode) {
    mode_ = mode;
    elide();
}

void ElidingLabel::elide() {
    const QString shown = elidedLines(full_, fontMetrics(), contentsRect().width() - 2 * margin(), mode_);
    // Setting a label's text can ask for a new layout, whose resize calls elide() again; leaving
    // equal text alone ends that circle.
    if (shown != text())
        setText(shown);
    setToolTip(shown == full_ ? QString() : full_);
}

ElidingToolButton::ElidingToolButton(QWidget* parent) : ElidingText(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The room beside the icon: the button's margins and the icon's gap as the style lays them out.
int ElidingToolButton::textRoom() const {
    int room = width() - 8;
    if (!icon().isNull() && toolButtonStyle() == Qt::ToolButtonTextBesideIcon)
        room -= iconSize().width() + 4;
    return room;
}

// Asks for one pixel more than textRoom takes off: text 60 wide with a 16-pixel icon beside it
// gives 60 + 9 + 20 = 89, and at that width the room is 89 - 8 - 20 = 61.
QSize ElidingToolButton::sizeHint() const {
    int width = widestLine(full_, fontMetrics()) + 9;
    if (!icon().isNull() && toolButtonStyle() == Qt::ToolButtonTextBesideIcon)
        width += iconSize().width() + 4;
    return QSize(width, QToolButton::sizeHint().height());
}

QSize ElidingToolButton::minimumSizeHint() const {
    return QSize(std::min(sizeHint().width(), shortestText + iconSize().width()), sizeHint().height());
}

// Cuts first and doubles afterwards: the other way round, each ampersand would be measured twice
// and a pair could be cut in half. The tooltip test compares the undoubled text.
void ElidingToolButton::elide() {
    // Shown as it is: "&" would otherwise become a mnemonic.
    const QString shown = elidedLines(full_, fontMetrics(), textRoom());
    if (buttonText(shown) != text())
        setText(buttonText(shown));
    setToolTip(shown == full_ ? QString() : full_);
}

} // namespace KorvelPodcast::WindowParts
