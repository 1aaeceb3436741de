#include "LayoutAuditTests/LayoutAudit.hpp"

#include "KorvelPodcast/Shell/HelpWindows.hpp"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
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
std::optional<std::pair<QString, QString>> keyFaultOf(QWidget* w, const KeyTable& table, const QStringList& typed = {});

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

// A label's text as it reads, rich text as plain.
QString labelText(const QLabel* l) {
    return plain(l->text(), l->textFormat() == Qt::RichText ||
                                (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())));
}

// The texts of a view's first 200 rows in the roles asked.
QStringList cellTexts(const QAbstractItemView* v, std::initializer_list<int> roles) {
    QStringList texts;
    if (v->model() == nullptr)
        return texts;
    const int rows = std::min(v->model()->rowCount(v->rootIndex()), 200);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < v->model()->columnCount(v->rootIndex()); ++column)
            for (const int role : roles)
                texts << v->model()->index(row, column, v->rootIndex()).data(role).toString();
    return texts;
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
        if (options_.keys != nullptr)
            if (const auto fault = keyFaultOf(w, *options_.keys))
                add(w, "key", fault->first, fault->second.toStdString());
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
        texts[0] = labelText(l);
    if (auto* v = qobject_cast<QAbstractItemView*>(w))
        texts << cellTexts(v, {Qt::DisplayRole, Qt::ToolTipRole});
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

std::vector<Finding> wordingOf(QWidget* window, const std::string& view, const QStringList& typed,
                               const KeyTable* keys) {
    std::vector<Finding> found;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        if (!w->isVisible() || w->window() != window)
            continue;
        if (const auto fault = wordingFaultOf(w, typed))
            found.push_back({view, "wording", pathOf(w, fault->first), fault->second.toStdString()});
        if (keys != nullptr)
            if (const auto fault = keyFaultOf(w, *keys, typed))
                found.push_back({view, "key", pathOf(w, fault->first), fault->second.toStdString()});
    }
    return found;
}

// ---- keys ----

namespace {

const QString keyModifiers = QStringLiteral("(?:(?:Meta|Strg|Alt|Umschalt)\\+)");
const QString keyNames = QStringLiteral("(?:Leertaste|Entf|R\\x{FC}cktaste|Eingabe|Enter|Esc|Tab|Pos1|Ende|Einfg|"
                                        "Bild auf|Bild ab|Links|Rechts|Hoch|Runter|F\\d{1,2})");
// A key as the table shows it: with modifiers any key ("Strg+,"), alone a named key or one character.
// "_" stands where the user's own words were taken out: never a key.
const QString oneKey = QStringLiteral("(?<![\\p{L}\\p{N}])"
                                      "(?:%1+(?:%2(?![\\p{L}\\p{N}])|[^\\s_](?![\\p{L}\\p{N}]))"
                                      "|(?:%2(?![\\p{L}\\p{N}])|[^\\s/,()\\x{B7}.:;_](?![\\p{L}\\p{N}])))"
                                      "(?: \\(Num\\))?")
                           .arg(keyModifiers, keyNames);
const QString keyList = QStringLiteral("(?:%1(?:(?: / |, | oder )%1)*)").arg(oneKey);

QString actionName(QString name) {
    name.replace(QLatin1String("&&"), QString(QChar(0x1)));
    name.remove(QLatin1Char('&'));
    name.replace(QChar(0x1), QLatin1Char('&'));
    name = name.trimmed();
    if (name.endsWith(QChar(0x2026)))
        name.chop(1);
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name.trimmed();
}

QStringList keysOf(const QString& list) {
    static const QRegularExpression between(QStringLiteral(" / |, | oder "));
    return list.split(between, Qt::SkipEmptyParts);
}

bool sameKey(QString a, QString b) {
    // A letter is the same key in either case ("n" in a sentence, "N" in the table).
    return a.compare(b, Qt::CaseInsensitive) == 0 && (a.size() == 1 || a == b || a.toUpper() == b.toUpper());
}

bool gives(const KeyAction& action, const QString& key) {
    return std::any_of(action.keys.begin(), action.keys.end(), [&](const QString& k) { return sameKey(k, key); });
}

// The action a text names: a name of the table as it stands, the one name it begins ("Wiedergabe" for
// "Wiedergabe / Stopp"), or a name of several words inside it ("Ausgewählte Clips zusammenkleben / konsolidieren").
const KeyAction* actionNamed(const KeyTable& table, const QString& text) {
    const QString name = actionName(text);
    if (name.isEmpty())
        return nullptr;
    for (const KeyAction& action : table)
        for (const QString& n : action.names)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return &action;
    // A command of two ways ("Wiedergabe / Stopp", "Aufnahme starten / beenden") named by its first word; a
    // menu item's first word ("Auswahl" of "Auswahl duplizieren") names no action.
    const KeyAction* begun = nullptr;
    int begins = 0;
    for (const KeyAction& action : table) {
        const QString& command = action.names.value(0);
        if (name.size() >= 4 && command.contains(QLatin1String(" / ")) &&
            command.startsWith(name + QLatin1Char(' '), Qt::CaseInsensitive)) {
            begun = &action;
            ++begins;
        }
    }
    if (begins == 1)
        return begun;
    const KeyAction* within = nullptr;
    qsizetype longest = 0;
    for (const KeyAction& action : table)
        for (const QString& n : action.names) {
            if (!n.contains(QLatin1Char(' ')) || n.size() <= longest)
                continue;
            const auto at = name.indexOf(n);
            const auto end = at + n.size();
            if (at >= 0 && (at == 0 || !name[at - 1].isLetterOrNumber()) &&
                (end == name.size() || !name[end].isLetterOrNumber())) {
                within = &action;
                longest = n.size();
            }
        }
    return within;
}

// The action a key standing before `after` is named for: a name of the table ("B Schnitt am Cursor"), or the
// verb of one of its actions.
const KeyAction* actionAfter(const KeyTable& table, const QString& after) {
    const KeyAction* named = nullptr;
    qsizetype longest = 0;
    for (const KeyAction& action : table)
        for (const QString& n : action.names)
            if (n.size() > longest && after.startsWith(QLatin1Char(' ') + n) &&
                (after.size() == n.size() + 1 || !after[n.size() + 1].isLetterOrNumber())) {
                named = &action;
                longest = n.size();
            }
    if (named != nullptr)
        return named;
    static const std::pair<QRegularExpression, const char*> verbs[] = {
        {QRegularExpression(QStringLiteral("^ l\\x{F6}scht\\b")), "L\u00f6schen"},
        {QRegularExpression(QStringLiteral("^ (spielt|zum Stoppen)\\b")), "Wiedergabe / Stopp"},
        {QRegularExpression(QStringLiteral("^ nimmt \\S+ zur\\x{FC}ck")), "R\u00fcckg\u00e4ngig"},
    };
    for (const auto& [verb, command] : verbs)
        if (verb.match(after).hasMatch())
            return actionNamed(table, QString::fromUtf8(command));
    return nullptr;
}

QString named(const QString& key, const KeyAction& action) {
    return QStringLiteral("names %1 for \u201E%2\u201C, the key table gives %3")
        .arg(key, action.names.value(0),
             action.keys.isEmpty() ? QStringLiteral("none") : action.keys.join(QStringLiteral(" / ")));
}

} // namespace

KeyTable keyTable(const std::vector<KorvelPodcast::ShortcutRow>& rows) {
    KeyTable table;
    for (const auto& row : rows) {
        KeyAction action;
        action.names << actionName(row.command);
        if (!row.menu.isEmpty())
            if (const QString item = actionName(row.menu.section(QStringLiteral(" \u203A "), -1));
                !action.names.contains(item))
                action.names << item;
        for (const QString& key : row.keys.split(QStringLiteral(" / "), Qt::SkipEmptyParts))
            if (key != QLatin1String("Nicht belegt"))
                action.keys << key.trimmed();
        table.push_back(std::move(action));
    }
    return table;
}

QString keyFault(const QString& text, const KeyTable& table, const QString& own, const QStringList& ownKeys) {
    static const QRegularExpression otherForm(
        QStringLiteral("(?<![\\p{L}\\p{N}])(?:Ctrl|Control|Cmd|Command|Shift|Option)\\+|[\\x{2318}\\x{2325}\\x{21E7}\\x{2303}]"));
    if (const auto m = otherForm.match(text); m.hasMatch())
        return QStringLiteral("a key written the other platform's way: ") + m.captured(0);
    // The action of the widget the text belongs to: its row, with its own keys.
    std::optional<KeyAction> mine;
    if (!own.isEmpty()) {
        const KeyAction* row = actionNamed(table, own);
        if (row != nullptr || !ownKeys.isEmpty()) {
            mine = row != nullptr ? *row : KeyAction{{actionName(own)}, {}};
            mine->keys << ownKeys;
        }
    }
    auto check = [&](const QStringList& keys, const KeyAction* action) -> QString {
        if (action != nullptr)
            for (const QString& key : keys)
                if (!gives(*action, key))
                    return named(key, *action);
        return {};
    };
    static const QRegularExpression tail(QStringLiteral("^(.*?) \\x{B7} (%1)\\.?$").arg(keyList));
    static const QRegularExpression bracket(QStringLiteral("^(.*?)\\s*\\((%1)\\)\\.?$").arg(keyList));
    static const QRegularExpression alone(QStringLiteral("^(%1)\\.?$").arg(keyList));
    static const QRegularExpression focus(QStringLiteral("(%1) im a\\x{2013}z-Fokus").arg(keyList));
    static const QRegularExpression free(
        QStringLiteral("(?<![\\p{L}\\p{N}+])(?:%1+(?:%2(?![\\p{L}\\p{N}])|[^\\s_](?![\\p{L}\\p{N}]))"
                       "|(?:Leertaste|Entf|R\\x{FC}cktaste|Esc|Pos1|Einfg)(?![\\p{L}\\p{N}]))(?: \\(Num\\))?")
            .arg(keyModifiers, keyNames));
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        // "Name · Keys" and "Name (Keys)": the name is the last part before the keys.
        for (const QRegularExpression* form : {&tail, &bracket}) {
            if (const auto m = form->match(line); m.hasMatch()) {
                const QString head = m.captured(1).section(QStringLiteral(" \u00B7 "), -1);
                const KeyAction* action = actionNamed(table, head);
                if (const QString fault = check(keysOf(m.captured(2)), action ? action : mine ? &*mine : nullptr);
                    !fault.isEmpty())
                    return fault;
                line = m.captured(1);
                break;
            }
        }
        if (const auto m = alone.match(line); m.hasMatch()) {
            if (const QString fault = check(keysOf(m.captured(1)), mine ? &*mine : nullptr); !fault.isEmpty())
                return fault;
            continue;
        }
        if (const auto m = focus.match(line); m.hasMatch())
            if (const QString fault = check(keysOf(m.captured(1)), mine ? &*mine : nullptr); !fault.isEmpty())
                return fault;
        // Keys in a row ("Strg+B oder Rücktaste löscht …") are named for the action the last of them is: read
        // from the end.
        std::vector<QRegularExpressionMatch> keys;
        for (auto it = free.globalMatch(line); it.hasNext();)
            keys.push_back(it.next());
        const KeyAction* next = nullptr;
        for (auto m = keys.rbegin(); m != keys.rend(); ++m) {
            const KeyAction* action = nullptr;
            const QString between = m == keys.rbegin() ? QString()
                                                       : line.mid(m->capturedEnd(),
                                                                  (m - 1)->capturedStart() - m->capturedEnd());
            static const QRegularExpression joined(QStringLiteral("^(?: / |, | oder | und )$"));
            if (m != keys.rbegin() && joined.match(between).hasMatch())
                action = next;
            else
                action = actionAfter(table, line.mid(m->capturedEnd()));
            if (action == nullptr &&
                line.left(m->capturedStart()).endsWith(QStringLiteral("r\u00FCckg\u00E4ngig mit "), Qt::CaseInsensitive))
                action = actionNamed(table, QStringLiteral("R\u00FCckg\u00E4ngig"));
            next = action;
            if (const QString fault = check({m->captured(0)}, action ? action : mine ? &*mine : nullptr);
                !fault.isEmpty())
                return fault;
        }
    }
    return {};
}

// What a widget says that names keys, read as the user reads it, with the action the widget is where it is one: a
// menu's items, a button named as an action (a tool button's action with its shortcut).
std::optional<std::pair<QString, QString>> keyFaultOf(QWidget* w, const KeyTable& table, const QStringList& typed) {
    auto userless = [&](QString text) {
        for (const QString& t : typed)
            text.replace(t, QStringLiteral("_"));
        return text;
    };
    auto shortcutsOf = [](const QAction* a) {
        QStringList keys;
        for (const QKeySequence& k : a->shortcuts())
            keys << KorvelPodcast::germanKeyText(k);
        return keys;
    };
    auto read = [&](const QStringList& texts, const QString& own,
                    const QStringList& ownKeys) -> std::optional<std::pair<QString, QString>> {
        for (const QString& text : texts)
            if (!text.isEmpty())
                if (const QString fault = keyFault(userless(plain(text, Qt::mightBeRichText(text))), table, own, ownKeys);
                    !fault.isEmpty())
                    return std::pair{text, fault};
        return std::nullopt;
    };
    if (w->property("quotedText").toBool())
        return std::nullopt;
    if (auto* m = qobject_cast<QMenu*>(w)) {
        for (const QAction* a : m->actions()) {
            QString text = a->text();
            text = text.section(QLatin1Char('\t'), 0, 0);
            if (auto fault = read({text, a->toolTip(), a->statusTip(), a->whatsThis()}, text, shortcutsOf(a)))
                return fault;
        }
        return std::nullopt;
    }
    QString own;
    QStringList ownKeys;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        own = b->text().isEmpty() ? b->accessibleName() : b->text();
        if (auto* t = qobject_cast<QToolButton*>(w); t != nullptr && t->defaultAction() != nullptr)
            ownKeys = shortcutsOf(t->defaultAction());
    }
    QStringList texts{w->toolTip(), w->accessibleDescription(), w->statusTip(), w->whatsThis()};
    // A button's own text names its action; its hints are what name keys.
    if (auto* l = qobject_cast<QLabel*>(w))
        texts << labelText(l);
    if (auto* v = qobject_cast<QAbstractItemView*>(w))
        texts << cellTexts(v, {Qt::ToolTipRole});
    return read(texts, own, ownKeys);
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
