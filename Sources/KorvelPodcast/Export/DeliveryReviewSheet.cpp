#include "KorvelPodcast/Export/DeliveryReviewSheet.hpp"

#include "Base/FileIO.hpp"
#include "Base/GermanNumber.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Export/DeliveryReviewDisplay.hpp"
#include "KorvelPodcast/Export/StudioDeliveryReview.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/NumberText.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QComboBox>
#include <QDateTime>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace KorvelPodcast {

namespace {

using PodcastCore::DeliveryDecision;

bool validRate(std::int64_t rate) {
    return rate >= 8000 && rate <= 192000;
}

std::string fixed(double value, int decimals) {
    return Base::GermanNumber::fixed(value, decimals);
}

QLabel* caption(const std::string& text, const char* colour) {
    auto* label = new QLabel(QString::fromStdString(text));
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    return label;
}

constexpr const char* secondary = "palette(mid)";
constexpr const char* orange = "orange";

} // namespace

std::string DeliveryReviewSheet::measurementLine(const PodcastCore::DeliveryReport& report) {
    const bool rate = validRate(report.sampleRate);
    const bool measured = report.measurement.valid;
    return (measured ? fixed(report.measurement.integratedLUFS, 2) : std::string("–")) + " LUFS · " +
           (measured ? fixed(report.measurement.truePeakDBTP, 2) : std::string("–")) + " dBTP · " +
           (rate ? std::to_string(report.sampleRate) : std::string("—")) + " Hz · " +
           std::to_string(report.channels) + (report.channels == 1 ? " Kanal · " : " Kanäle · ") +
           (rate
                ? fixed(static_cast<double>(report.decodedFrames) / static_cast<double>(report.sampleRate), 3)
                : std::string("—")) +
           " s";
}

std::string DeliveryReviewSheet::findingTime(const PodcastCore::DeliveryReport& report, std::int64_t start) {
    if (!validRate(report.sampleRate))
        return "—";
    return PodcastCore::clock(
        PodcastCore::frames(static_cast<double>(start) / static_cast<double>(report.sampleRate)));
}

DeliveryReviewSheet::DeliveryReviewSheet(StudioStore& store, QWidget* parent)
    : QDialog(parent), store_(store) {
    setWindowTitle(QStringLiteral("Exportkontrolle"));
    setObjectName(QStringLiteral("deliveryReviewSheet"));
    setFixedWidth(820);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Exportkontrolle"));
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    layout->addWidget(title);
    layout->addWidget(
        caption("Messung der erneut decodierten Datei. Hinweise sind keine automatische Freigabe. "
                "Hörentscheidungen gelten für diesen Export; Projektänderungen werden separat "
                "angezeigt.",
                secondary));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(240);
    scroll->setMaximumHeight(500);
    auto* inner = new QWidget;
    list_ = new QVBoxLayout(inner);
    list_->setSpacing(18);
    scroll->setWidget(inner);
    layout->addWidget(scroll);
    message_ = caption("", secondary);
    message_->setObjectName(QStringLiteral("deliveryMessage"));
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(message_);
    error_ = caption("", orange);
    error_->setObjectName(QStringLiteral("deliveryError"));
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(error_);
    auto* bottom = new QHBoxLayout;
    stop_ = new QPushButton(QStringLiteral("Vorhören stoppen"));
    busy_ = new QProgressBar;
    busy_->setRange(0, 0);
    busy_->setMaximumWidth(120);
    close_ = new QPushButton(QStringLiteral("Schließen"));
    // No default button: Return in the report list neither plays, stops, removes nor closes.
    for (QPushButton* b : {stop_, close_})
        b->setAutoDefault(false);
    bottom->addWidget(stop_);
    bottom->addWidget(busy_);
    bottom->addStretch();
    bottom->addWidget(close_);
    layout->addLayout(bottom);
    connect(stop_, &QPushButton::clicked, this, [this] { deliveryDisplay(store_).stop(); });
    connect(close_, &QPushButton::clicked, this, [this] { reject(); });

    connect(&deliveryDisplay(store_), &DeliveryReviewDisplay::changed, this, &DeliveryReviewSheet::refresh);
    connect(&store_, &StudioStore::sessionChanged, this, &DeliveryReviewSheet::refresh);
    connect(&store_, &StudioStore::isBusyChanged, this, &DeliveryReviewSheet::refresh);
    connect(&store_, &StudioStore::isRecordingChanged, this, &DeliveryReviewSheet::refresh);
    connect(&store_, &StudioStore::heldByAssistantChanged, this, &DeliveryReviewSheet::refresh);
    refresh();
}

QWidget* DeliveryReviewSheet::reportRow(const PodcastCore::DeliveryReport& report, bool sameAudio) {
    const bool editable = store_.canEdit();
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("deliveryReport"));
    row->setStyleSheet(QStringLiteral("#deliveryReport { background: rgba(255, 255, 255, 10); }"));
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(9);
    auto* header = new QHBoxLayout;
    auto* name = new QLabel(QString::fromStdString(Base::FileIO::lastComponent(report.filePath)));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    header->addWidget(name);
    header->addStretch();
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround(report.created.unixSeconds() * 1000)));
    header->addWidget(
        caption(NumberText::timeOfDay(created.time()).toStdString(), secondary));
    layout->addLayout(header);
    auto* measurement = new QLabel(QString::fromStdString(measurementLine(report)));
    measurement->setObjectName(QStringLiteral("deliveryMeasurement"));
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(11);
    measurement->setFont(mono);
    layout->addWidget(measurement);
    QLabel* audio = sameAudio
                        ? caption("Audiostand des Projekts unverändert", secondary)
                        : caption("Projekt-Audio geändert · Bericht gehört zu einem früheren Export", orange);
    audio->setObjectName(QStringLiteral("deliveryAudioState"));
    layout->addWidget(audio);
    const std::size_t failures = report.technicalFailures();
    const std::size_t open = report.openFindings();
    // One of each is singular: "1 offener Prüfpunkt · 1 technischer Fehler".
    auto* summary = caption(std::to_string(open) + (open == 1 ? " offener Prüfpunkt · " : " offene Prüfpunkte · ") +
                                std::to_string(failures) +
                                (failures == 1 ? " technischer Fehler" : " technische Fehler"),
                            failures > 0 ? orange : secondary);
    summary->setObjectName(QStringLiteral("deliverySummary"));
    layout->addWidget(summary);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* text, std::function<void()> run) {
        auto* b = new QPushButton(QString::fromUtf8(text));
        b->setAutoDefault(false);
        b->setEnabled(editable);
        connect(b, &QPushButton::clicked, this, [run = std::move(run)] { run(); });
        buttons->addWidget(b);
    };
    StudioStore* store = &store_;
    button("Datei prüfen",
           [store, report] { StudioDeliveryReview::verifyDeliveryFile(*store, report, std::nullopt); });
    button("Offene Stellen nacheinander", [store, report] {
        std::vector<PodcastCore::DeliveryFinding> open;
        for (const auto& finding : report.findings)
            if (finding.decision == DeliveryDecision::pending)
                open.push_back(finding);
        StudioDeliveryReview::verifyDeliveryFile(*store, report, open);
    });
    button("Bericht speichern …",
           [store, report] { StudioDeliveryReview::exportDeliveryReport(*store, report); });
    button("Entfernen", [store, id = report.id] { StudioDeliveryReview::removeDeliveryReport(*store, id); });
    buttons->addStretch();
    layout->addLayout(buttons);

    for (const auto& finding : report.findings) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("deliveryFinding"));
        line->setEnabled(editable);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(8, 8, 8, 8);
        h->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* time = caption(findingTime(report, finding.start), secondary);
        time->setObjectName(QStringLiteral("deliveryFindingTime"));
        texts->addWidget(time);
        auto* text = caption(finding.message, "palette(text)");
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(text);
        h->addLayout(texts);
        h->addStretch();
        auto* listen = new QPushButton(QStringLiteral("Vorhören"));
        listen->setAutoDefault(false);
        connect(listen, &QPushButton::clicked, this, [store, report, finding] {
            StudioDeliveryReview::verifyDeliveryFile(*store, report, std::vector{finding});
        });
        h->addWidget(listen);
        auto* decision = new QComboBox;
        decision->setObjectName(QStringLiteral("deliveryDecision"));
        decision->setAccessibleName(QStringLiteral("Prüfung"));
        decision->setFixedWidth(170);
        decision->addItems(
            {QStringLiteral("Offen"), QStringLiteral("Abgehört"), QStringLiteral("Bewusst akzeptiert")});
        decision->setCurrentIndex(static_cast<int>(finding.decision));
        connect(decision, &QComboBox::activated, this,
                [store, reportID = report.id, findingID = finding.id](int index) {
                    StudioDeliveryReview::setDeliveryDecision(*store, reportID, findingID,
                                                              static_cast<DeliveryDecision>(index));
                });
        h->addWidget(decision);
        layout->addWidget(line);
    }
    if (report.findings.empty())
        layout->addWidget(caption("Keine Auffälligkeit in den implementierten technischen Prüfungen. Die "
                                  "vollständige redaktionelle Hörabnahme bleibt offen.",
                                  secondary));
    return row;
}

void DeliveryReviewSheet::refresh() {
    while (QLayoutItem* item = list_->takeAt(0)) {
        // A row's own picker may be what called: the row leaves the sheet now and goes later.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    std::optional<Base::Bytes> current;
    try {
        current = PodcastCore::AudioVerificationReference::capture(store_.session());
    } catch (const std::exception&) {
    }
    const auto& reports = store_.session().deliveryReports;
    if (reports.empty())
        list_->addWidget(caption("Noch keine geprüften Exporte.", secondary));
    for (auto it = reports.end(); it != reports.begin();) {
        --it;
        list_->addWidget(reportRow(*it, current && *current == it->audioReference));
    }
    list_->addStretch();
    const DeliveryReviewDisplay& display = deliveryDisplay(store_);
    message_->setText(QString::fromStdString(display.message()));
    message_->setVisible(!display.message().empty());
    error_->setText(QString::fromStdString(display.error().value_or("")));
    error_->setVisible(display.error().has_value());
    stop_->setVisible(display.playing());
    busy_->setVisible(store_.isBusy());
    close_->setEnabled(!store_.isBusy());
}

void DeliveryReviewSheet::reject() {
    if (store_.isBusy())
        return;
    DeliveryReviewDisplay& display = deliveryDisplay(store_);
    display.change([&] {
        display.stop();
        display.setIsPresented(false);
    });
}

SheetPresenter<DeliveryReviewSheet>* presentDeliveryReview(StudioStore& store, QWidget* parent) {
    DeliveryReviewDisplay& display = deliveryDisplay(store);
    return present(
        parent, display, &DeliveryReviewDisplay::changed,
        [&store](QWidget* window) { return new DeliveryReviewSheet(store, window); },
        // However the sheet goes, no audition outlives it.
        [&display] { display.stop(); });
}

void showDeliveryReview(StudioStore& store) {
    AudioExportDisplay& exportDisplay = audioExport(store);
    if (exportDisplay.isPresented()) {
        if (exportDisplay.isRunning())
            return;
        exportDisplay.change([&] {
            exportDisplay.setShowReportAfterDismiss(true);
            exportDisplay.setIsPresented(false);
        });
        return;
    }
    deliveryDisplay(store).setIsPresented(true);
}

} // namespace KorvelPodcast
