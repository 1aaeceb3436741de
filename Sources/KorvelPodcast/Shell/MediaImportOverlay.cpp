/*
 * Lays a dimmed layer with a centred progress card over the parent widget while an import runs.
 * The constructor builds the card once; refresh() then copies the display's state into it and
 * shows or hides the whole overlay. That happens at construction, whenever the display reports a
 * change, and when the parent is resized with the overlay visible. Cancelling only signals the
 * display's cancellation object; the overlay goes away when a refresh finds the display no longer
 * running.
 */
#include "KorvelPodcast/Shell/MediaImportOverlay.hpp"

#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace KorvelPodcast {

namespace {

QLabel* plainLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText); // file names are shown as typed, never as markup
    return label;
}

// At most two lines of the width, the second elided at its end.
QString twoLines(const QString& text, const QFontMetrics& metrics, int width) {
    QString first = text;
    // Shortens the text one character at a time until it fits, so the break can fall inside a
    // word. If 50 characters fit, 60 become lines of 50 and 10, while with 120 the second line
    // ends in an ellipsis.
    int cut = text.size();
    while (cut > 0 && metrics.horizontalAdvance(text.left(cut)) > width)
        --cut;
    if (cut >= text.size())
        return text;
    first = text.left(cut);
    return first + QLatin1Char('\n') + metrics.elidedText(text.mid(cut), Qt::ElideRight, width);
}

} // namespace

MediaImportOverlay::MediaImportOverlay(MediaImportDisplay& display, QWidget* parent)
    : QWidget(parent), display_(&display) {
    setObjectName(QStringLiteral("mediaImportOverlay"));
    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("mediaImportCard"));
    card_->setFixedWidth(440);
    card_->setAutoFillBackground(true);
    QPalette cardPalette = card_->palette();
    cardPalette.setColor(QPalette::Window, QColor::fromRgbF(0.1f, 0.1f, 0.1f));
    card_->setPalette(cardPalette);
    auto* shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.33f));
    card_->setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(card_);
    // The margins leave 440 - 2 * 22 = 396 pixels for the content, the width refresh() passes to
    // twoLines(); the three numbers have to change together.
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    auto* title = plainLabel(card_, "importTitle");
    title->setText(QStringLiteral("Medien importieren"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    percent_ = plainLabel(card_, "importPercent");
    QFont digits = percent_->font();
    // The style hint guides Qt to a substitute font if the named family is not found.
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QStringLiteral("monospace"));
    percent_->setFont(digits);
    head->addWidget(title);
    head->addStretch(1);
    head->addWidget(percent_);
    column->addLayout(head);
    bar_ = new QProgressBar(card_);
    bar_->setObjectName(QStringLiteral("importProgress"));
    bar_->setTextVisible(false);
    column->addWidget(bar_);
    file_ = plainLabel(card_, "importFile");
    column->addWidget(file_);
    phase_ = plainLabel(card_, "importPhase");
    column->addWidget(phase_);
    auto* foot = new QHBoxLayout;
    remaining_ = plainLabel(card_, "importRemaining");
    cancel_ = new QPushButton(QStringLiteral("Abbrechen"), card_);
    cancel_->setObjectName(QStringLiteral("importCancel"));
    // There may be no cancellation object, in which case the click does nothing. The card stays up
    // until the display reports its end.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (display_ && display_->cancellation() != nullptr)
            display_->cancellation()->cancel();
    });
    foot->addWidget(remaining_);
    foot->addStretch(1);
    foot->addWidget(cancel_);
    column->addLayout(foot);
    for (QLabel* caption : {phase_, remaining_}) {
        QPalette p = caption->palette();
        p.setColor(QPalette::WindowText, QColor::fromRgbF(0.94f, 0.94f, 0.94f, 0.6f));
        caption->setPalette(p);
    }

    // No layout manages the overlay, so it watches its parent to follow its size.
    if (parent != nullptr) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    connect(&display, &MediaImportDisplay::changed, this, &MediaImportOverlay::refresh);
    // Shows an import that is already running. Otherwise it hides the overlay explicitly, which
    // keeps it from appearing along with its parent.
    refresh();
}

void MediaImportOverlay::refresh() {
    if (!display_ || !display_->running()) {
        hide();
        return;
    }
    double fraction = display_->fraction();
    // A fraction that is infinite or not a number must not reach the integer conversions below, so
    // it counts as 0 there. Both conversions cut off: 0.4275 shows "42 %" and sets the bar to 427
    // of 1000, and "100 %" appears only at 1.0 or above.
    bool known = std::isfinite(fraction);
    double shown = known ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    percent_->setText(QString::number(static_cast<int>(shown * 100)) + QStringLiteral(" %"));
    if (known) {
        // Set on every pass, because the busy state leaves the range at 0 to 0.
        bar_->setRange(0, 1000);
        bar_->setValue(static_cast<int>(shown * 1000));
    } else {
        bar_->setRange(0, 0); // busy bar for a fraction that is not a number
    }
    QString file = QStringLiteral("Datei ") + QString::number(display_->current()) + QStringLiteral(" von ") +
                   QString::number(display_->total()) + QStringLiteral(" · ") +
                   QString::fromStdString(display_->filename());
    file_->setText(twoLines(file, file_->fontMetrics(), 396));
    phase_->setText(QString::fromStdString(display_->phase()));
    remaining_->setText(QString::fromStdString(display_->remaining(Base::Date::now())));
    if (parentWidget() != nullptr)
        setGeometry(parentWidget()->rect());
    // The file text may take one line or two, so the card is sized anew before it is centred. In a
    // parent 1000 wide it lands at x = (1000 - 440) / 2 = 280.
    card_->adjustSize();
    card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
    show();
    // Siblings added to the parent later would otherwise lie above the overlay.
    raise();
}

bool MediaImportOverlay::eventFilter(QObject* watched, QEvent* event) {
    // A hidden overlay can skip the resize, since refresh() takes the parent's size before showing
    // it. The event is only observed and goes on to the parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        refresh();
    return QWidget::eventFilter(watched, event);
}

void MediaImportOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Translucent, so the parent's content stays visible beneath; the card is a child with its own
    // background and is painted on top.
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.45f));
}

} // namespace KorvelPodcast
