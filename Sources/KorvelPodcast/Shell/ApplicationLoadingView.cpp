#include "KorvelPodcast/Shell/ApplicationLoadingView.hpp"

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Shell/ApplicationStartup.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "PodcastCore/Mixer/Diagnostics.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <optional>

namespace KorvelPodcast {

namespace {

// The message in at most two lines of 600 points, the rest elided.
QString twoLines(const QString& text, const QFontMetrics& metrics, int width) {
    // Most messages fit one line: one measure instead of one for every word.
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    QStringList words = text.split(QLatin1Char(' '));
    QString first;
    int index = 0;
    for (; index < words.size(); ++index) {
        QString candidate = first.isEmpty() ? words[index] : first + QLatin1Char(' ') + words[index];
        if (metrics.horizontalAdvance(candidate) > width)
            break;
        first = candidate;
    }
    if (index >= words.size())
        return first;
    if (first.isEmpty())
        return metrics.elidedText(text, Qt::ElideRight, width);
    QString rest = words.mid(index).join(QLatin1Char(' '));
    return first + QLatin1Char('\n') + metrics.elidedText(rest, Qt::ElideRight, width);
}

// The picture fitted to `size` and faded out between 75 % and 80 % of its height; nothing of it shows below.
QImage fadedPicture(const QString& path, QSize size) {
    auto image = readBundledImage(path);
    if (!image)
        return {};
    QSize fitted = image->size().scaled(size, Qt::KeepAspectRatio);
    QImage faded(fitted, QImage::Format_ARGB32_Premultiplied);
    faded.fill(Qt::transparent);
    QPainter inner(&faded);
    inner.setRenderHint(QPainter::SmoothPixmapTransform);
    inner.drawImage(QRect(QPoint(0, 0), fitted), *image);
    inner.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QLinearGradient mask(0, 0, 0, fitted.height());
    mask.setColorAt(0, Qt::white);
    mask.setColorAt(0.75, Qt::white);
    mask.setColorAt(0.8, Qt::transparent);
    mask.setColorAt(1.0, Qt::transparent);
    inner.fillRect(faded.rect(), mask);
    return faded;
}

} // namespace

ApplicationLoadingView::ApplicationLoadingView(StudioStore& store, QWidget* parent)
    : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("applicationLoadingView"));
    setFixedSize(panelWidth, panelHeight);
    // The view has a fixed size, so the faded picture is made once, while start-up goes on; each paint
    // only draws it.
    if (const std::optional<QString> picture = bundledImagePath("LoadingScreen.jpg")) {
        // On the pool, not tied to the view: the view may go (the scan can end within milliseconds) while
        // the worker still reads the logo, and its end must not wait for that.
        auto made = std::make_shared<std::promise<QImage>>();
        fading_ = made->get_future();
        QThreadPool::globalInstance()->start([made, path = *picture, fitted = size()] {
            made->set_value(fadedPicture(path, fitted));
            // Then the studio header's logo: the first image file read loads every image format plug-in,
            // which this thread then spares the studio view.
            StudioBrand::logo();
        });
    }
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, StudioColors::text());
    setPalette(p);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(46, 0, 0, 30);
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    outer->addLayout(column);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("loadingMessage"));
    message_->setTextFormat(Qt::PlainText);
    QFont font = message_->font();
    font.setPixelSize(12);
    message_->setFont(font);
    message_->setMaximumWidth(600);
    column->addWidget(message_);

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("loadingProgress"));
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(410);
    QPalette barPalette = bar_->palette();
    barPalette.setColor(QPalette::Highlight, Qt::white);
    bar_->setPalette(barPalette);
    column->addWidget(bar_);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("loadingError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setMaximumWidth(600);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    error_->setPalette(red);
    QFont caption = error_->font();
    caption.setPixelSize(10);
    error_->setFont(caption);
    column->addWidget(error_);

    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    auto* retry = new QPushButton(QStringLiteral("Erneut prüfen"), buttons_);
    retry->setObjectName(QStringLiteral("retryScan"));
    auto* skip = new QPushButton(QStringLiteral("Ohne Plug-in-Scan starten"), buttons_);
    skip->setObjectName(QStringLiteral("skipScan"));
    row->addWidget(retry);
    row->addWidget(skip);
    row->addStretch(1);
    column->addWidget(buttons_);
    connect(retry, &QPushButton::clicked, this, [this] {
        if (store_)
            startApplication(*store_);
    });
    connect(skip, &QPushButton::clicked, this, [this] {
        if (store_)
            finishApplicationStartup(*store_);
    });

    auto* version = new QLabel(
        QStringLiteral("Version ") +
            QString::fromUtf8(PodcastCore::StudioRelease::displayVersion.data(),
                              static_cast<qsizetype>(PodcastCore::StudioRelease::displayVersion.size())),
        this);
    version->setObjectName(QStringLiteral("loadingVersion"));
    QFont small = version->font();
    small.setPixelSize(10);
    version->setFont(small);
    QPalette secondary = version->palette();
    secondary.setColor(QPalette::WindowText, QColor::fromRgbF(0.94f, 0.94f, 0.94f, 0.6f));
    version->setPalette(secondary);
    version->setContentsMargins(0, 5, 0, 0);
    column->addWidget(version);

    connect(&startup(store), &ApplicationStartupDisplay::changed, this, &ApplicationLoadingView::refresh);
    refresh();
}

void ApplicationLoadingView::refresh() {
    if (!store_)
        return;
    auto& display = startup(*store_);
    message_->setText(twoLines(QString::fromStdString(display.message()), message_->fontMetrics(), 600));
    // QProgressBar repaints its window at once on a large step; the step waits for the next paint instead,
    // so the start-up work that reports it does not wait for the display.
    if (const int value = static_cast<int>(display.progress() * 1000); value != bar_->value()) {
        bar_->setUpdatesEnabled(false);
        bar_->setValue(value);
        bar_->setUpdatesEnabled(true);
    }
    bool failed = display.error().has_value();
    error_->setVisible(failed);
    buttons_->setVisible(failed);
    if (failed)
        error_->setText(QString::fromStdString(*display.error()));
}

void ApplicationLoadingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // Taken once; until then the view is black with its texts and looks again a frame later: the first
    // paint does not wait for the image plug-ins, so the start-up work behind it goes on.
    if (fading_.valid()) {
        if (fading_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            faded_ = fading_.get();
        else
            QTimer::singleShot(16, this, [this] { update(); });
    }
    if (faded_.isNull())
        return;
    painter.drawImage(QPoint((width() - faded_.width()) / 2, (height() - faded_.height()) / 2), faded_);
}

} // namespace KorvelPodcast
