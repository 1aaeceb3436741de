#include "KorvelPodcast/Widgets/NumericField.hpp"

#include "KorvelPodcast/Widgets/TextFocus.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace KorvelPodcast {

QLabel* fieldCaption(const QString& text, int pixels, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

NumericField::NumericField(const QString& label, double value, const QString& unit, Setter setter,
                           QWidget* parent)
    : NumericField(label, value, unit, NumberText::Range::any, std::move(setter), parent) {}

NumericField::NumericField(const QString& label, double value, const QString& unit, NumberText::Range range,
                           Setter setter, QWidget* parent)
    : QWidget(parent), value_(value), range_(range), label_(label), setter_(std::move(setter)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* title = fieldCaption(label.toUpper(), 8, this);
    title->setObjectName(QStringLiteral("caption"));
    column->addWidget(title);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("value"));
    edit_->setAccessibleName(label);
    // Room for the widest value a field shows (hours of seconds with three decimals) beside its unit.
    edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(QStringLiteral("-00000,000")) + 12);
    row->addWidget(edit_, 1);
    row->addWidget(fieldCaption(unit, 10, this));
    column->addLayout(row);
    setValue(value);
    connect(edit_, &QLineEdit::editingFinished, this, &NumericField::commit);
}

void NumericField::setValue(double value) {
    value_ = value;
    if (edit_->hasFocus() && edit_->isModified())
        return; // the user's typing is not overwritten; the commit compares against what was shown
    shown_ = NumberText::format(value, exactDecimals_);
    edit_->setText(shown_);
    edit_->setModified(false);
}

void NumericField::setExactDecimals(int digits) {
    exactDecimals_ = digits;
    setValue(value_);
}

void NumericField::commit() {
    QString text = edit_->text();
    // Re-reading the rounded text that was shown would move the value by up to half a millisecond.
    if (text == shown_)
        return;
    const NumberText::Reading reading = NumberText::read(text, range_, label_);
    if (reading.value && setter_) {
        Editing::TextFocusHold keep; // a Tab commits on the way to the next field, which keeps the keys
        setter_(*reading.value);
    }
    edit_->setModified(false);
    if (!reading.refusal.isEmpty())
        emit refused(reading.refusal);
    // The store's answer (clamped, rounded or refused) is what the field shows now.
    shown_ = NumberText::format(value_, exactDecimals_);
    edit_->setText(shown_);
}

} // namespace KorvelPodcast
