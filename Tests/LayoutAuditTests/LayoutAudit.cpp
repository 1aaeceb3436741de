#include "LayoutAuditTests/LayoutAudit.hpp"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAbstractSlider>
#include <QApplication>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedLayout>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <optional>

namespace LayoutAudit {

std::optional<std::pair<QString, QString>> wordingFaultOf(QWidget* w, const QStringList& typed = {});

namespace {

QString className(const QObject* o) {
    QString name = QString::fromLatin1(o->metaObject()->className());
    const auto colons = name.lastIndexOf(QLatin1String("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

QString shortText(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.size() > 48)
        text = text.left(47) + QChar(0x2026);
    return text;
}

// The widget's own text, where it shows one.
QString ownText(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text().isEmpty() ? e->placeholderText() : e->text();
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText();
    return {};
}

// The window, the two nearest named ancestors, then the widget itself with its text: stable across sizes.
std::string pathOf(const QWidget* w, const QString& text) {
    QStringList parts;
    for (const QWidget* up = w->parentWidget(); up != nullptr && !up->isWindow() && parts.size() < 2;
         up = up->parentWidget())
        if (!up->objectName().isEmpty() && !up->objectName().startsWith(QLatin1String("qt_")))
            parts.prepend(className(up) + QLatin1Char('#') + up->objectName());
    QString self = className(w);
    // Rows named by their item's UUID differ from run to run.
    static const QRegularExpression uuid(QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f-]{27}$"));
    if (!w->objectName().isEmpty() && !uuid.match(w->objectName()).hasMatch())
        self += QLatin1Char('#') + w->objectName();
    if (!text.isEmpty())
        self += QStringLiteral(" '") + shortText(text) + QLatin1Char('\'');
    parts.prepend(className(w->window()));
    parts.append(self);
    return parts.join(QLatin1Char('/')).toStdString();
}

QString plain(const QString& text, bool rich) {
    if (!rich)
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

int longestWord(const QFontMetrics& fm, const QString& text) {
    int widest = 0; // whole pixels: a wrapped label breaks at its width
    // A zero-width space is where a wrapped label may break a long word.
    static const QRegularExpression space(QStringLiteral("[\\s\\x{200B}]+"));
    for (const QString& word : text.split(space, Qt::SkipEmptyParts))
        widest = std::max(widest, fm.horizontalAdvance(word));
    return widest;
}

std::string figures(int needed, int available) {
    return "needs " + std::to_string(needed) + " px, has " + std::to_string(available);
}

class Auditor {
  public:
    Auditor(QWidget* window, const Options& options) : window_(window), options_(options) {}

    std::vector<Finding> run() {
        if (options_.within == nullptr)
            tall();
        for (QWidget* w : window_->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->window() != window_)
                continue;
            if (options_.within != nullptr && w != options_.within && !options_.within->isAncestorOf(w))
                continue;
            outside(w);
            overlap(w);
            if (auto* l = qobject_cast<QLabel*>(w))
                label(l);
            else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                button(b);
                scrolledAway(b);
            }
            else if (auto* e = qobject_cast<QLineEdit*>(w))
                lineEdit(e);
            else if (auto* c = qobject_cast<QComboBox*>(w))
                combo(c);
            else if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
                spinBox(s);
            if (auto* v = qobject_cast<QAbstractItemView*>(w))
                cells(v);
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
                sideways(area);
            wording(w);
        }
        return std::move(findings_);
    }

  private:
    void add(const QWidget* w, const char* kind, const QString& text, std::string detail) {
        findings_.push_back({options_.view, kind, pathOf(w, text), std::move(detail)});
    }

    void tall() {
        const QRect screen = window_->screen()->availableGeometry();
        const QSize minimum = window_->layout() ? window_->layout()->totalMinimumSize()
                                                : window_->minimumSizeHint();
        const int height = std::max(window_->height(), minimum.height());
        const int width = std::max(window_->width(), minimum.width());
        if (height > screen.height() + options_.slack)
            findings_.push_back({options_.view, "tall", pathOf(window_, {}),
                                 "content " + std::to_string(height) + " px high, screen " +
                                     std::to_string(screen.height())});
        if (width > screen.width() + options_.slack)
            findings_.push_back({options_.view, "tall", pathOf(window_, {}),
                                 "content " + std::to_string(width) + " px wide, screen " +
                                     std::to_string(screen.width())});
    }

    void wording(QWidget* w) {
        if (const auto fault = wordingFaultOf(w))
            add(w, "wording", fault->first, fault->second.toStdString());
    }

    // A scroll area's content may be larger than its viewport; everything else lies inside its parent.
    void outside(QWidget* w) {
        QWidget* parent = w->parentWidget();
        if (parent == nullptr || w->isWindow() || w->size().isEmpty())
            return;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(parent->parentWidget()))
            if (area->viewport() == parent)
                return;
        const int s = options_.slack;
        if (!parent->rect().adjusted(-s, -s, s, s).contains(w->geometry())) {
            const QRect g = w->geometry();
            add(w, "outside", ownText(w),
                "at " + std::to_string(g.x()) + "," + std::to_string(g.y()) + " " + std::to_string(g.width()) + "×" +
                    std::to_string(g.height()) + " in " + std::to_string(parent->width()) + "×" +
                    std::to_string(parent->height()));
        }
    }

    // Siblings a layout places over each other: a window smaller than its layout's minimum squeezes them.
    void overlap(QWidget* w) {
        QWidget* parent = w->parentWidget();
        if (parent == nullptr || w->isWindow() || parent->layout() == nullptr || w->size().isEmpty() ||
            parent->layout()->indexOf(w) < 0 || qobject_cast<QStackedLayout*>(parent->layout()) != nullptr)
            return;
        const int s = options_.slack;
        for (QObject* o : parent->children()) {
            auto* other = qobject_cast<QWidget*>(o);
            if (other == w)
                break; // each pair once
            if (other == nullptr || !other->isVisible() || other->isWindow() || other->size().isEmpty() ||
                parent->layout()->indexOf(other) < 0)
                continue;
            const QRect both = w->geometry().intersected(other->geometry());
            if (both.width() > s && both.height() > s)
                add(w, "overlap", ownText(w),
                    "covers " + pathOf(other, ownText(other)) + " by " + std::to_string(both.width()) + "×" +
                        std::to_string(both.height()));
        }
    }
    // A dialog's default button and its button box stay in view; content may scroll, they may not.
    void scrolledAway(QAbstractButton* b) {
        auto* push = qobject_cast<QPushButton*>(b);
        if (qobject_cast<QDialog*>(window_) == nullptr || push == nullptr ||
            !(push->isDefault() || qobject_cast<QDialogButtonBox*>(b->parentWidget()) != nullptr))
            return;
        QRect shown = b->rect();
        const QWidget* at = b;
        for (; at != window_ && at->parentWidget() != nullptr; at = at->parentWidget()) {
            shown.translate(at->pos());
            shown &= at->parentWidget()->rect();
        }
        if (shown.size() != b->size())
            add(b, "scrolled", ownText(b),
                "shows " + std::to_string(shown.width()) + "×" + std::to_string(shown.height()) + " of " +
                    std::to_string(b->width()) + "×" + std::to_string(b->height()));
    }
    void label(QLabel* l) {
        const QString text = l->text();
        if (text.isEmpty() || !l->pixmap().isNull())
            return;
        const bool rich = l->textFormat() == Qt::RichText ||
                          (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        const QString shown = plain(text, rich);
        if (elidedOnPurpose(shown, plain(l->toolTip(), Qt::mightBeRichText(l->toolTip()))))
            return;
        const int m = l->margin();
        const QRect room = l->contentsRect().adjusted(m, m, -m, -m);
        const QFontMetrics fm(l->font());
        int wide = 0;
        if (rich) {
            QTextDocument doc;
            doc.setDefaultFont(l->font());
            doc.setDocumentMargin(0);
            doc.setHtml(text);
            wide = l->wordWrap() ? longestWord(fm, shown) : int(std::ceil(doc.idealWidth()));
        } else {
            wide = l->wordWrap() ? longestWord(fm, shown) : textWidth(l, shown);
        }
        if (wide > room.width()) {
            add(l, "text", shown, figures(wide, room.width()));
            return;
        }
        const int high = l->wordWrap() ? l->heightForWidth(l->width())
                                       : int(shown.count(QLatin1Char('\n')) + 1) * fm.height() + 2 * m +
                                             (l->height() - l->contentsRect().height());
        if (high > l->height() + options_.slack)
            add(l, "text", shown, "needs " + std::to_string(high) + " px high, has " + std::to_string(l->height()));
    }

    void button(QAbstractButton* b) {
        QString text = b->text();
        if (text.isEmpty() || elidedOnPurpose(text, b->toolTip()))
            return;
        int needed = 0;
        if (auto* push = qobject_cast<QPushButton*>(b)) {
            const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
            needed = textWidth(b, text) + 2 * frame + 4;
            if (!b->icon().isNull())
                needed += b->iconSize().width() + 4;
            if (push->menu() != nullptr)
                needed += b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, b);
        } else if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) {
            needed = b->sizeHint().width();
        } else if (auto* tool = qobject_cast<QToolButton*>(b)) {
            if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !b->icon().isNull())
                return;
            needed = textWidth(b, text) + 4;
            if (tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
                needed = std::max(needed, b->iconSize().width() + 4);
            else if (!b->icon().isNull() && tool->toolButtonStyle() != Qt::ToolButtonTextOnly)
                needed += b->iconSize().width() + 4;
        } else {
            return;
        }
        if (needed > b->width())
            add(b, "text", text, figures(needed, b->width()));
    }

    // Room inside a field: its contents less the frame, the text margins and the two pixels a side it keeps.
    static int fieldRoom(QLineEdit* e) {
        const int frame = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e) : 0;
        const QMargins t = e->textMargins();
        return e->contentsRect().width() - 2 * frame - t.left() - t.right() - 4;
    }

    // Placeholders and short values must show whole; a long text the user typed may scroll.
    void lineEdit(QLineEdit* e) {
        if (qobject_cast<QAbstractSpinBox*>(e->parentWidget()))
            return;
        const bool empty = e->text().isEmpty();
        const QString text = empty ? e->placeholderText() : e->displayText();
        if (text.isEmpty() || (!empty && !e->isReadOnly() && text.size() > 16))
            return;
        const int room = fieldRoom(e);
        const int needed = textWidth(e, text);
        if (needed > room)
            add(e, "text", text, figures(needed, room));
    }

    void spinBox(QAbstractSpinBox* s) {
        auto* e = s->findChild<QLineEdit*>();
        if (e == nullptr)
            return;
        QStringList texts{e->displayText()};
        if (auto* i = qobject_cast<QSpinBox*>(s))
            for (int v : {i->minimum(), i->maximum()})
                texts << i->prefix() + s->locale().toString(v) + i->suffix();
        if (auto* d = qobject_cast<QDoubleSpinBox*>(s))
            for (double v : {d->minimum(), d->maximum()})
                texts << d->prefix() + s->locale().toString(v, 'f', d->decimals()) + d->suffix();
        const int room = fieldRoom(e);
        for (const QString& text : texts) {
            const int needed = textWidth(e, text);
            if (needed > room) {
                add(s, "text", text, figures(needed, room));
                return;
            }
        }
    }

    void combo(QComboBox* c) {
        if (c->isEditable() || c->currentText().isEmpty())
            return;
        // A choice that draws its text elided says so and holds the whole text in its tooltip.
        if (c->property("elidesText").toBool() && c->toolTip().contains(c->currentText()))
            return;
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = false;
        opt.frame = c->hasFrame();
        opt.currentText = c->currentText();
        opt.currentIcon = c->itemIcon(c->currentIndex());
        opt.iconSize = c->iconSize();
        const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        int needed = textWidth(c, opt.currentText);
        if (!opt.currentIcon.isNull())
            needed += opt.iconSize.width() + 4;
        if (needed > field.width())
            add(c, "text", opt.currentText, figures(needed, field.width()));
    }

    // The cells shown: each text whole, or elided by the view with the whole text in its tooltip.
    void cells(QAbstractItemView* v) {
        QAbstractItemModel* model = v->model();
        if (model == nullptr)
            return;
        const QRect viewport = v->viewport()->rect();
        const int margin = 2 * (v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1);
        const int rows = std::min(model->rowCount(v->rootIndex()), 200);
        const int columns = model->columnCount(v->rootIndex());
        auto* tree = qobject_cast<QTreeView*>(v);
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                if (tree != nullptr && tree->isColumnHidden(column))
                    continue;
                const QModelIndex index = model->index(row, column, v->rootIndex());
                const QRect cell = v->visualRect(index);
                if (cell.isEmpty() || !viewport.intersects(cell) || v->indexWidget(index) != nullptr)
                    continue;
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.isEmpty())
                    continue;
                QFont font = v->font();
                if (const QVariant f = index.data(Qt::FontRole); f.isValid())
                    font = f.value<QFont>();
                int needed = QFontMetrics(font).horizontalAdvance(text) + margin;
                if (index.data(Qt::DecorationRole).isValid())
                    needed += (v->iconSize().isValid() ? v->iconSize().width() : 16) + 4;
                if (index.data(Qt::CheckStateRole).isValid())
                    needed += v->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, v) + 4;
                // A cell may be wider than the viewport that shows it.
                const int room = std::min(cell.right(), viewport.right()) - cell.left() + 1;
                if (needed <= room + options_.slack)
                    continue;
                const QString tip = index.data(Qt::ToolTipRole).toString();
                if (v->textElideMode() != Qt::ElideNone && tip.contains(text))
                    continue;
                add(v, "text", text, figures(needed, room) + " in row " + std::to_string(row));
            }
    }

    // In the side column and the tools bar nothing scrolls sideways; elsewhere content wider than a viewport that cannot
    // scroll sideways is cut.
    void sideways(QAbstractScrollArea* area) {
        const QScrollBar* bar = area->horizontalScrollBar();
        int wider = bar != nullptr && bar->isVisible() ? bar->maximum() : 0;
        if (auto* scroll = qobject_cast<QScrollArea*>(area); scroll != nullptr && scroll->widget() != nullptr)
            wider = std::max(wider, scroll->widget()->width() - scroll->viewport()->width());
        if (wider <= options_.slack)
            return;
        const bool kept = std::any_of(options_.noSideways.begin(), options_.noSideways.end(),
                                      [area](const QWidget* w) { return w->isAncestorOf(area); });
        if (kept)
            add(area, "sideways", {}, "content " + std::to_string(wider) + " px wider than its view");
        else if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            add(area, "outside", {}, "content " + std::to_string(wider) + " px wider than its view, no scroll bar");
    }

    QWidget* window_;
    Options options_;
    std::vector<Finding> findings_;
};

} // namespace

// A German number has a decimal comma and a true minus whatever the locale; an English word from the other
// platform's vocabulary has no place in the studio's texts. Thousands points, dates, versions, paths and names
// of files are left alone: a number inside a word or after a slash is not one the user reads as a number.
QString wordingFault(const QString& text) {
    static const QRegularExpression allowed(QStringLiteral(
        "\\b\\d{1,2}\\.\\d{1,2}\\.(\\d{2,4})?"                        // a date
        "|(?<![\\d.,])\\d{1,3}(\\.\\d{3})+(?![\\d.])"                 // thousands
        "|\\b\\d+(\\.\\d+)+(?=\\s*(BETA|Beta|beta|~))"                // the release
        "|(Version|version|Build|Qt)\\s+\\d+(\\.\\d+)+"));
    static const QRegularExpression point(
        QStringLiteral("(?<![\\w./:~+#\\x{2212}-])\\d+\\.\\d+(?![\\w./~+-]|\\.\\d|:\\d)"));
    static const QRegularExpression minus(QStringLiteral("(?<![\\w)\\]./:~+#-])-\\d"));
    // Whole words only: "Undo-Schritt" is the studio's own German compound.
    static const QRegularExpression english(QStringLiteral(
        "\\b(Cancel|Apply|Open|Save|Close|Settings|Error|Warning|Loading|Delete|Remove|Browse|Yes|No|Done|"
        "Choose|Select|Failed|Missing|Unknown|Ready|Search|Untitled|Track|Tracks|Ctrl|Shift|Backspace|Space)\\b(?!-)"));
    if (text.isEmpty())
        return {};
    QString rest = text;
    // A quoted path is the user's folder or file, named as it stands.
    static const QRegularExpression quotedPath(QStringLiteral("\\x{201E}[^\\x{201C}]*[/~][^\\x{201C}]*\\x{201C}"));
    rest.replace(quotedPath, QStringLiteral("_"));
    rest.replace(allowed, QStringLiteral(" "));
    if (const auto m = point.match(rest); m.hasMatch())
        return QStringLiteral("a decimal point: ") + m.captured(0);
    if (const auto m = minus.match(rest); m.hasMatch())
        return QStringLiteral("a hyphen-minus before a number: ") + m.captured(0);
    if (const auto m = english.match(rest); m.hasMatch())
        return QStringLiteral("an English word: ") + m.captured(0);
    return {};
}

// What a widget shows or says to a screen reader, read as the user reads it: the first text that is not German,
// with the reason. One a widget: its tooltip is also its accessible description.
std::optional<std::pair<QString, QString>> wordingFaultOf(QWidget* w, const QStringList& typed) {
    // What the user types into a field is the user's, not the studio's.
    auto* field = qobject_cast<QLineEdit*>(w);
    if (field != nullptr && !field->isReadOnly() && !field->text().isEmpty())
        return std::nullopt;
    // Another's document shown as it stands: the licences.
    if (w->property("quotedText").toBool())
        return std::nullopt;
    QStringList texts{ownText(w), w->toolTip(), w->accessibleName(), w->accessibleDescription()};
    if (w->isWindow())
        texts << w->windowTitle();
    if (auto* l = qobject_cast<QLabel*>(w))
        texts[0] = plain(l->text(), l->textFormat() == Qt::RichText ||
                                       (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())));
    if (auto* v = qobject_cast<QAbstractItemView*>(w); v != nullptr && v->model() != nullptr) {
        const int rows = std::min(v->model()->rowCount(v->rootIndex()), 200);
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < v->model()->columnCount(v->rootIndex()); ++column) {
                const QModelIndex index = v->model()->index(row, column, v->rootIndex());
                texts << index.data(Qt::DisplayRole).toString() << index.data(Qt::ToolTipRole).toString();
            }
    }
    if (auto* c = qobject_cast<QComboBox*>(w))
        for (int i = 0; i < c->count(); ++i)
            texts << c->itemText(i);
    if (auto* m = qobject_cast<QMenu*>(w))
        for (const QAction* a : m->actions())
            texts << a->text() << a->toolTip();
    // What a screen reader is told, as the accessibility bridge hands it on.
    // A bar's or slider's value goes to the reader as a number of its own (a busy bar's is -1), not as text.
    const bool numeric = qobject_cast<QProgressBar*>(w) != nullptr || qobject_cast<QAbstractSlider*>(w) != nullptr;
    if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w))
        for (auto kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help})
            if (kind != QAccessible::Value || !numeric)
                texts << a->text(kind);
    for (const QString& text : texts) {
        QString studios = text;
        for (const QString& t : typed)
            studios.replace(t, QStringLiteral("_")); // a word of its own kind: "xxx-4" must not become " -4"
        if (const QString fault = wordingFault(studios); !fault.isEmpty())
            return std::pair{text, fault};
    }
    return std::nullopt;
}

std::vector<Finding> wordingOf(QWidget* window, const std::string& view, const QStringList& typed) {
    std::vector<Finding> found;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets)
        if (w->isVisible() && w->window() == window)
            if (const auto fault = wordingFaultOf(w, typed))
                found.push_back({view, "wording", pathOf(w, fault->first), fault->second.toStdString()});
    return found;
}

int textWidth(const QWidget* widget, const QString& text) {
    QString shown = text;
    if (qobject_cast<const QAbstractButton*>(widget)) {
        shown.replace(QLatin1String("&&"), QString(QChar(0x1)));
        shown.remove(QLatin1Char('&'));
        shown.replace(QChar(0x1), QLatin1Char('&'));
    }
    // Fractions count: a glyph drawn past the edge by half a pixel is cut.
    const QFontMetricsF fm(widget->font());
    qreal widest = 0;
    for (const QString& line : shown.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return int(std::ceil(widest - 0.01));
}

bool elidedOnPurpose(const QString& shown, const QString& toolTip) {
    const QString trimmed = shown.trimmed();
    if (!trimmed.endsWith(QChar(0x2026)) || toolTip.isEmpty())
        return false;
    const QString kept = trimmed.chopped(1).trimmed();
    return toolTip.size() > kept.size() && toolTip.contains(kept);
}

std::vector<Finding> wheelOverFields(QWidget* column, const std::string& view) {
    auto valueOf = [](QWidget* w) -> std::optional<double> {
        if (auto* d = qobject_cast<QDoubleSpinBox*>(w))
            return d->value();
        if (auto* s = qobject_cast<QSpinBox*>(w))
            return s->value();
        if (auto* c = qobject_cast<QComboBox*>(w))
            return c->currentIndex();
        auto* a = qobject_cast<QAbstractSlider*>(w);
        if (a != nullptr && qobject_cast<QScrollBar*>(w) == nullptr)
            return a->value();
        return std::nullopt;
    };
    std::vector<Finding> found;
    for (QWidget* w : column->findChildren<QWidget*>()) {
        const auto before = valueOf(w);
        if (!before || !w->isVisible() || !w->isEnabled() || w->hasFocus())
            continue;
        // One notch up, then one down, as a column scrolled past the field turns it; delivered where the
        // pointer is. Either notch that moves the value is a finding.
        QWidget* target = w->childAt(w->rect().center());
        target = target != nullptr ? target : w;
        for (int delta : {120, -120}) {
            const QPointF at = target->mapFrom(w, QPointF(w->rect().center()));
            QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
            if (target != w && !wheel.isAccepted()) { // the pointer's turn goes on to the field itself
                const QPointF centre(w->rect().center());
                QWheelEvent again(centre, w->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(w, &again);
            }
            if (const auto after = valueOf(w); after != before) {
                found.push_back({view, "wheel", pathOf(w, ownText(w)),
                                 "the wheel changed it without focus: " + std::to_string(*before) + " → " +
                                     std::to_string(*after)});
                break;
            }
        }
    }
    return found;
}

std::vector<Finding> audit(QWidget* window, const Options& options) {
    return Auditor(window, options).run();
}

} // namespace LayoutAudit
