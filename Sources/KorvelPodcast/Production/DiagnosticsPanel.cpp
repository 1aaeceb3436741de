/*
 * Turns the production display's measurements into short German texts, paints them as a status row
 * that stays still while its digits change, and shows them with device details, notes and an
 * export button on a page. When the display signals a change, the readout builds a fresh set of
 * texts and compares it with the shown one, while the page rewrites its labels. Next to each set
 * stands a templated copy, used only to measure widths. The notes alone run both ways: from the
 * field to the display while typing, and back in the page's refresh.
 */
#include "KorvelPodcast/Production/DiagnosticsPanel.hpp"

#include "Base/GermanNumber.hpp"

#include "KorvelPodcast/Displays/LiveReadout.hpp"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Production/StudioProduction.hpp"
#include "KorvelPodcast/Widgets/PlainTextField.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace KorvelPodcast {

namespace {

const QColor orange(255, 149, 0);
constexpr int gap = 12;

QFont readoutFont(const QWidget* widget) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(10);
    Q_UNUSED(widget);
    return f;
}

QLabel* caption(const QString& text, QWidget* parent, bool dimmed = true) {
    auto* label = new QLabel(text, parent);
    // Device names end up in one of these labels; as plain text, characters that look like markup
    // are shown as they are.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    // Two points smaller than the normal font but not below 7: 13 becomes 11, while 8 becomes 7
    // instead of 6.
    f.setPointSizeF(std::max(7.0, f.pointSizeF() - 2));
    label->setFont(f);
    if (dimmed)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

std::string DiagnosticText::fixed(double value, int precision) {
    return Base::GermanNumber::fixed(value, precision);
}

// Describes one device in a line, or returns nothing without a device so that the caller can leave
// the line out. A latency that was not reported appears as a dash, as in "Out – ms", and so cannot
// be mistaken for zero.
std::optional<std::string> DiagnosticText::device(const std::optional<PodcastCore::DiagnosticDevice>& device,
                                                  const std::string& title) {
    if (!device)
        return std::nullopt;
    auto latency = [](const std::optional<double>& ms) { return ms ? fixed(*ms, 1) : std::string("–"); };
    return title + ": " + device->name + " · " + fixed(device->rate, 0) + " Hz · " +
           std::to_string(device->buffer) + " Samples · Latenz In " + latency(device->inputLatencyMS) +
           " / Out " + latency(device->outputLatencyMS) + " ms";
}

// The CPU text is there even without a value, as "CPU –"; the other items stay unset when there is
// nothing to tell. Free disk space is set only inside the sample's branch, so it never appears
// without the memory text, which row() and paintEvent rely on.
DiagnosticStatusTexts DiagnosticStatusTexts::of(const ProductionDisplay& display) {
    DiagnosticStatusTexts t;
    t.cpu = display.cpu() ? "CPU " + DiagnosticText::fixed(*display.cpu(), 0) + " %" : "CPU –";
    if (const auto& sample = display.sample()) {
        // Memory is counted in units of 1,048,576 bytes, disk space in units of 1,000,000,000:
        // 524,288,000 bytes of memory read as 500 MB.
        t.memory =
            "RAM " + DiagnosticText::fixed(static_cast<double>(sample->memoryBytes) / 1'048'576.0, 0) + " MB";
        if (sample->freeDiskBytes)
            t.freeDisk =
                "frei " + DiagnosticText::fixed(static_cast<double>(*sample->freeDiskBytes) / 1e9, 1) + " GB";
    }
    if (display.captureFailures() >= 1)
        t.failures = "REC-Fehler " + std::to_string(display.captureFailures());
    return t;
}

// Replaces each text by its template and leaves unset items unset. A templated set therefore has
// exactly the items of its source, which is why paintEvent may dereference both after checking
// one.
DiagnosticStatusTexts DiagnosticStatusTexts::templated() const {
    auto shape = [](const std::string& text) {
        return LiveReadout::templateText(QString::fromStdString(text)).toStdString();
    };
    DiagnosticStatusTexts t;
    t.cpu = shape(cpu);
    if (memory)
        t.memory = shape(*memory);
    if (freeDisk)
        t.freeDisk = shape(*freeDisk);
    if (failures)
        t.failures = shape(*failures);
    return t;
}

// Joins the items in the order in which they are painted; applied to a templated set it gives the
// text that sizeHint measures.
std::string DiagnosticStatusTexts::row() const {
    std::string out = cpu;
    if (memory) {
        out += "   " + *memory;
        if (freeDisk)
            out += "   " + *freeDisk;
    }
    if (failures)
        out += "   " + *failures;
    return out;
}

// ---- readout ----

DiagnosticStatus::DiagnosticStatus(ProductionDisplay& display, QWidget* parent)
    : QWidget(parent), display_(display) {
    setObjectName(QStringLiteral("diagnosticStatus"));
    setFont(readoutFont(this));
    // Lets clicks pass to the widget below, which is how DiagnosticStatusButton gets them although
    // the readout covers it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&display_, &ProductionDisplay::changed, this, &DiagnosticStatus::refresh);
    // Filled at once, since the first size hint and the first painting may come before the
    // display's next change.
    texts_ = DiagnosticStatusTexts::of(display_);
}

void DiagnosticStatus::refresh() {
    auto next = DiagnosticStatusTexts::of(display_);
    if (next == texts_)
        return;
    // Compared before the move, which empties next. Despite its name the flag is set by any change
    // of shape, a narrower one included; while the shape stays the same, a repaint is enough and
    // the layout is left alone.
    const bool wider = next.templated() != texts_.templated();
    texts_ = std::move(next);
    if (wider)
        updateGeometry();
    update();
}

QSize DiagnosticStatus::sizeHint() const {
    const QFontMetrics metrics(font());
    // The width comes from the template, not from the current digits. The 4 extra pixels match the
    // margin of 2 at which painting starts, once for each side.
    return {metrics.horizontalAdvance(q(texts_.templated().row())) + 4, metrics.height() + 2};
}

void DiagnosticStatus::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // Centres the text vertically: with height 20, ascent 10 and descent 3 the baseline is at 13,
    // so the glyphs span 3 to 16.
    const int baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
    const QColor dimmed = palette().color(QPalette::PlaceholderText);
    int x = 2;
    auto draw = [&](const std::string& text, const std::string& shape, const QColor& colour) {
        painter.setPen(colour);
        painter.drawText(x, baseline, q(text));
        // Each item starts where its template ends, so the items never shift.
        x += metrics.horizontalAdvance(q(shape)) + gap;
    };
    const DiagnosticStatusTexts shape = texts_.templated();
    draw(texts_.cpu, shape.cpu, dimmed);
    if (texts_.memory) {
        draw(*texts_.memory, *shape.memory, dimmed);
        if (texts_.freeDisk)
            draw(*texts_.freeDisk, *shape.freeDisk, dimmed);
    }
    if (texts_.failures)
        draw(*texts_.failures, *shape.failures, orange);
}

DiagnosticStatusButton::DiagnosticStatusButton(StudioStore& store, QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("diagnosticStatusButton"));
    setFlat(true);
    // A click on the readout leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Diagnose öffnen"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    ProductionDisplay& display = StudioProduction::display(store);
    readout_ = new DiagnosticStatus(display, this);
    layout->addWidget(readout_);
    // The store's own display dies with it, so it tells whether the store is still there.
    QPointer<ProductionDisplay> weak(&display);
    connect(this, &QPushButton::clicked, this, [weak, store = &store] {
        if (weak)
            StudioProduction::showProduction(*store, 3);
    });
    // The button's size hint is derived from the readout's, so the layout is told to ask for it
    // again.
    connect(&display, &ProductionDisplay::changed, this, [this] { updateGeometry(); });
}

// A QPushButton would size itself by its own text, which is empty here. The 8 pixels are the
// layout's left and right margins of 4 each.
QSize DiagnosticStatusButton::sizeHint() const {
    return readout_->sizeHint() + QSize(8, 6);
}

// ---- page ----

DiagnosticsPanel::DiagnosticsPanel(StudioStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    ProductionDisplay& display = StudioProduction::display(store);
    setObjectName(QStringLiteral("diagnosticsPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* version = new QLabel(QStringLiteral("Version %1 (Build %2)")
                                   .arg(q(std::string(PodcastCore::StudioRelease::displayVersion)))
                                   .arg(PodcastCore::StudioRelease::revision),
                               this);
    column->addWidget(version);
    column->addWidget(new DiagnosticStatus(display, this));
    devices_ = caption(QString(), this, false);
    devices_->setObjectName(QStringLiteral("diagnosticDevices"));
    column->addWidget(devices_);
    failures_ = caption(QString(), this);
    column->addWidget(failures_);
    column->addWidget(caption(QStringLiteral("Notizen für den Testbericht"), this, false));
    notes_ = new PlainTextField(this);
    notes_->setObjectName(QStringLiteral("diagnosticNotes"));
    notes_->setMinimumHeight(120);
    // The stored notes are put in before the signal is connected, so filling the field does not
    // write them back.
    notes_->setPlainText(q(display.notes()));
    connect(notes_, &QPlainTextEdit::textChanged, this,
            [this] { StudioProduction::display(store_).setNotes(notes_->toPlainText().toStdString()); });
    column->addWidget(notes_, 1);
    auto* row = new QHBoxLayout;
    export_ = new QPushButton(QStringLiteral("Diagnose als JSON exportieren"), this);
    export_->setObjectName(QStringLiteral("diagnosticExport"));
    connect(export_, &QPushButton::clicked, this, [this] { StudioProduction::exportDiagnostics(store_); });
    // Focus given to the page lands on the export button rather than in the notes.
    setFocusProxy(export_);
    row->addWidget(export_);
    row->addStretch(1);
    row->addWidget(caption(QStringLiteral("Kein automatischer Upload."), this));
    column->addLayout(row);
    column->addWidget(caption(
        QStringLiteral("Enthält System, Gerätebezeichnungen, Puffer, Fehlerereignisse und Plug-in-Namen. "
                       "Keine Audiodateien, Transkripte, Dateipfade oder Plug-in-Zustände. Freitext vor "
                       "Weitergabe prüfen."),
        this));
    connect(&display, &ProductionDisplay::changed, this, &DiagnosticsPanel::refresh);
    refresh();
}

QString DiagnosticsPanel::deviceText() const {
    return devices_->text();
}

void DiagnosticsPanel::refresh() {
    ProductionDisplay& display = StudioProduction::display(store_);
    QStringList lines;
    // Before the first sample there are no device lines and no recording estimate either, even if
    // one could be computed.
    if (const auto& sample = display.sample()) {
        if (auto in = DiagnosticText::device(sample->input, "Eingang"))
            lines << q(*in);
        if (auto out = DiagnosticText::device(sample->output, "Ausgang"))
            lines << q(*out);
        if (auto estimate = DiagnosticText::recordingEstimate(store_))
            lines << q(*estimate);
    }
    devices_->setText(lines.join(QLatin1Char('\n')));
    // An empty label would still cost the column its spacing, so it is hidden.
    devices_->setVisible(!lines.isEmpty());
    failures_->setText(
        QStringLiteral("Aufnahmefehler: %1 · Render-Dropout-Zähler: nicht verfügbar. CPU = "
                       "Prozesslast, 100 % entspricht einem Kern. Treiberlatenzen sind gemeldete "
                       "Werte, keine gemessene Roundtrip-Latenz.")
            .arg(display.captureFailures()));
    const QString notes = q(display.notes());
    // Setting the text resets the cursor and the undo history, so it happens only if the display
    // holds other notes than the field. While the user types, both are equal and the field is left
    // alone.
    if (notes_->toPlainText() != notes) {
        // Keeps textChanged from sending the text just received back to the display.
        const QSignalBlocker block(notes_);
        notes_->setPlainText(notes);
    }
}

} // namespace KorvelPodcast
