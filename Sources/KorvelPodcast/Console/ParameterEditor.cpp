/*
 * Shows plug-in parameters as slider rows on a scrolled content widget. The constructor makes the
 * title and notices, then layoutContent reserves height for the full row count and places what
 * exists. Scrolling and resizing both end in buildVisible, which creates the missing rows in view.
 * A slider signal runs move, which stores the value in parameters_, corrects the row and then
 * calls the plug-in. parameters_ and rows_ share one index and keep the length given at
 * construction, so a row number stays valid in the slider callbacks.
 */
#include "KorvelPodcast/Console/ParameterEditor.hpp"

#include "KorvelPodcast/Console/ConsoleControls.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSlider>

#include <cmath>

namespace KorvelPodcast {

namespace {
constexpr int padding = 22;
constexpr int spacing = 16;
constexpr int rowHeight = 22;
// QSlider holds whole numbers, so 0 ... 1 is spread over a million positions: 0.25 is position
// 250000. That is finer than the three decimals of the value label.
constexpr int sliderScale = 1'000'000;

QColor background() {
    return QColor::fromRgbF(0.065f, 0.065f, 0.065f, 1);
}
} // namespace

ParameterEditor::ParameterEditor(std::shared_ptr<NativePlugin> plugin,
                                 std::vector<PluginParameter> parameters, QWidget* parent)
    : QScrollArea(parent), plugin_(std::move(plugin)), parameters_(std::move(parameters)) {
    setObjectName(QStringLiteral("parameterEditor"));
    setMinimumSize(680, 300);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, background());
    dark.setColor(QPalette::Base, background());
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Highlight, Qt::white);
    setPalette(dark);
    setAutoFillBackground(true);

    content_ = new QWidget;
    content_->setPalette(dark);
    content_->setAutoFillBackground(true);
    title_ = new QLabel(content_);
    // Plain text keeps a name that contains markup from being rendered as rich text.
    title_->setTextFormat(Qt::PlainText);
    title_->setText(QString::fromStdString(plugin_ ? plugin_->descriptor().name : std::string()));
    QFont titleFont = title_->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    title_->setObjectName(QStringLiteral("parameterEditorTitle"));
    // Without a plug-in, without a problem or with an empty text, problem_ stays null and
    // layoutContent leaves no gap for it.
    if (auto problem = plugin_ ? plugin_->editorProblem() : std::nullopt; problem && !problem->empty()) {
        problem_ = new QLabel(content_);
        problem_->setTextFormat(Qt::PlainText);
        problem_->setWordWrap(true);
        problem_->setText(QString::fromStdString(*problem));
        problem_->setStyleSheet(QStringLiteral("color: #ff9500;"));
        problem_->setObjectName(QStringLiteral("parameterEditorProblem"));
    }
    if (parameters_.empty()) {
        empty_ = new QLabel(content_);
        empty_->setTextFormat(Qt::PlainText);
        empty_->setWordWrap(true);
        empty_->setText(
            QStringLiteral("Keine Parameter fuer den Ersatzeditor verfuegbar. Falls installiert, die "
                           "AU-Version dieses Effekts versuchen."));
        empty_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.55);"));
        empty_->setObjectName(QStringLiteral("parameterEditorEmpty"));
    }
    // Must come before layoutContent, because buildVisible indexes rows_ with parameter indices.
    // The entries start with null pointers, which mark rows not yet built.
    rows_.resize(parameters_.size());
    setWidget(content_);
    // layoutContent sets the content size itself; a resizable widget would be fitted to the
    // viewport instead.
    setWidgetResizable(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildVisible(); });
    resize(680, 430);
    // Called directly because a hidden widget gets its resize event only when it is shown, while
    // rows should exist already.
    layoutContent();
}

QString ParameterEditor::valueText(double v) {
    return ConsoleText::fixed(v, 3); // shown only, never read back
}

// Pixel position inside content_, not the viewport. One row takes 22 + 16 = 38 pixels, so row 3
// starts 114 below rowsTop_.
int ParameterEditor::rowTop(std::size_t row) const {
    return rowsTop_ + int(row) * (rowHeight + spacing);
}

// Stacks title, row area and notices from top to bottom. rowsTop_ has to be set here before rowTop
// or buildVisible use it.
void ParameterEditor::layoutContent() {
    const int width = std::max(680, viewport()->width());
    const int inner = width - 2 * padding;
    int y = padding;
    title_->setGeometry(padding, y, inner, title_->sizeHint().height());
    y += title_->sizeHint().height() + spacing;
    rowsTop_ = y;
    // Height is reserved for unbuilt rows too, so the scroll range is right from the start.
    y += int(parameters_.size()) * (rowHeight + spacing);
    for (QLabel* label : {problem_, empty_}) {
        if (!label)
            continue;
        const int h = label->heightForWidth(inner);
        label->setGeometry(padding, y, inner, h);
        y += h + spacing;
    }
    // y ends with a spacing too many, which is swapped for the bottom padding. With rowsTop_ 62
    // and ten rows, y is 442 and the height 442 - 16 + 22 = 448.
    content_->resize(width, std::max(300, y - spacing + padding));
    // Built rows follow the new width; the others get their geometry when buildVisible makes them.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].widget)
            rows_[i].widget->setGeometry(padding, rowTop(i), inner, rowHeight);
    buildVisible();
}

void ParameterEditor::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    layoutContent();
}

// Builds the rows touching the viewport and leaves existing ones alone; a row scrolled out of view
// is kept.
void ParameterEditor::buildVisible() {
    if (parameters_.empty())
        return;
    const int top = verticalScrollBar()->value();
    const int bottom = top + std::max(viewport()->height(), 1);
    const int stride = rowHeight + spacing;
    // With rowsTop_ 62, scroll value 400 and viewport height 300, first is 338 / 38 = 8 and last
    // is 638 / 38 + 1 = 17, so rows 8 to 16 are built. Above the row area the quotient is not
    // positive and is held at 0.
    const auto first = std::size_t(std::max(0, (top - rowsTop_) / stride));
    const auto last =
        std::min(parameters_.size(), std::size_t(std::max(0, (bottom - rowsTop_) / stride + 1)));
    const int inner = std::max(680, viewport()->width()) - 2 * padding;
    QFont font = this->font();
    font.setPixelSize(12);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    for (std::size_t i = first; i < last; ++i) {
        if (rows_[i].widget)
            continue;
        const PluginParameter& p = parameters_[i];
        auto* row = new QWidget(content_);
        row->setFont(font);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto* name = new QLabel(QString::fromStdString(p.name));
        name->setTextFormat(Qt::PlainText);
        name->setFixedWidth(210);
        line->addWidget(name);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, sliderScale);
        // Clamped for the slider alone; the stored value and the label keep what the parameter
        // holds.
        slider->setValue(int(std::lround(std::clamp(p.value, 0.0, 1.0) * sliderScale)));
        slider->setEnabled(!p.readOnly);
        line->addWidget(slider, 1);
        auto* value = new QLabel(valueText(p.value));
        value->setFont(mono);
        value->setFixedWidth(46);
        value->setAlignment(Qt::AlignCenter);
        line->addWidget(value);
        auto* units = new QLabel(QString::fromStdString(p.units));
        units->setTextFormat(Qt::PlainText);
        units->setFixedWidth(55);
        units->setAlignment(Qt::AlignCenter);
        units->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.55);"));
        line->addWidget(units);
        rows_[i] = {row, slider, value};
        // Connected after setValue, so building a row does not send its starting value to the
        // plug-in.
        connect(slider, &QSlider::valueChanged, this,
                [this, i](int position) { move(i, double(position) / sliderScale); });
        row->setGeometry(padding, rowTop(i), inner, rowHeight);
        // A child added to a parent that is already visible stays hidden until it is shown.
        row->show();
    }
}

// Works for rows not yet built as well: the value is stored and sent, and buildVisible picks it up
// later. An unknown row or a read-only parameter is ignored.
void ParameterEditor::move(std::size_t row, double v) {
    if (row >= parameters_.size())
        return;
    PluginParameter& p = parameters_[row];
    if (p.readOnly)
        return;
    // steps counts the intervals. With 4 steps, 0.3 becomes round(1.2) / 4 = 0.25. Below 1 the
    // value is left continuous.
    if (p.steps >= 1)
        v = std::round(v * double(p.steps)) / double(p.steps); // halves away from zero
    p.value = v;
    if (Row& r = rows_[row]; r.widget) {
        r.value->setText(valueText(v));
        const int position = int(std::lround(v * sliderScale));
        if (r.slider->value() != position) {
            // The handle jumps to the snapped place, for example from 300000 to 250000. Without
            // the blocker this would run move again and send the value a second time.
            const QSignalBlocker quiet(r.slider);
            r.slider->setValue(position);
        }
    }
    if (plugin_)
        plugin_->setParameter(p.id, v);
}

std::size_t ParameterEditor::builtRows() const {
    std::size_t n = 0;
    for (const Row& r : rows_)
        n += r.widget != nullptr;
    return n;
}

// Null for a row out of range and also for one that has not been built yet.
QSlider* ParameterEditor::slider(std::size_t row) const {
    return row < rows_.size() ? rows_[row].slider : nullptr;
}

} // namespace KorvelPodcast
