/*
 * Builds the import preview dialog once in the constructor and from then on redraws it from
 * outside state. The sheet keeps no copy of the preview, the error or the edit permission:
 * refresh() reads all three from the store and its display each time one of the connected signals
 * fires. The buttons change nothing in the widgets themselves. One starts the apply command and
 * the other clears the presented flag, and the result comes back through those signals.
 */
#include "KorvelPodcast/Exchange/SessionXMLSheet.hpp"

#include "KorvelPodcast/Displays/SessionXMLDisplay.hpp"
#include "KorvelPodcast/Exchange/SessionXMLCommands.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace KorvelPodcast {

SessionXMLSheet::SessionXMLSheet(StudioStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setObjectName(QStringLiteral("sessionXMLSheet"));
    setWindowTitle(QStringLiteral("XML-Schnittliste prüfen"));
    setFixedWidth(690);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(24, 24, 24, 24);

    auto* title = new QLabel(QStringLiteral("XML-Schnittliste prüfen"), this);
    title->setObjectName(QStringLiteral("sessionXMLTitle"));
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    layout->addWidget(title);

    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("sessionXMLCount"));
    count_->setWordWrap(true);
    layout->addWidget(count_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("sessionXMLList"));
    scroll_->setMinimumHeight(220);
    scroll_->setMaximumHeight(420);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setWidgetResizable(true);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: rgb(9, 9, 9); }"));
    // Created without a parent because setWidget() below takes ownership. Its layout has to be in
    // place before that call, or Qt would not show the contents.
    rows_ = new QWidget;
    rows_->setStyleSheet(QStringLiteral("background: rgb(9, 9, 9);"));
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(10, 10, 10, 10);
    rowsLayout_->setSpacing(7);
    scroll_->setWidget(rows_);
    layout->addWidget(scroll_);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("sessionXMLError"));
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_->setStyleSheet(QStringLiteral("color: #ff453a;"));
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    // Without this, Cancel would become the default button whenever it has focus, and Return would
    // then cancel instead of apply.
    cancel->setAutoDefault(false);
    apply_ = new QPushButton(QStringLiteral("Schnittliste übernehmen"), this);
    apply_->setObjectName(QStringLiteral("sessionXMLApply"));
    apply_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(apply_);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    // The click handler tests a guarded pointer, while refresh() and reject() use the plain
    // reference, so the store has to outlive the sheet.
    QPointer<StudioStore> weak(&store_);
    connect(apply_, &QPushButton::clicked, this, [weak] {
        if (weak)
            SessionXMLUI::applySessionXML(*weak);
    });
    connect(&sessionXML(store_), &SessionXMLDisplay::changed, this, &SessionXMLSheet::refresh);
    // canEdit() is read only inside refresh(), so these store signals are what keep the apply
    // button in step while the sheet is open.
    connect(&store_, &StudioStore::isBusyChanged, this, &SessionXMLSheet::refresh);
    connect(&store_, &StudioStore::isRecordingChanged, this, &SessionXMLSheet::refresh);
    connect(&store_, &StudioStore::heldByAssistantChanged, this, &SessionXMLSheet::refresh);
    refresh();
}

void SessionXMLSheet::refresh() {
    const SessionXMLDisplay& display = sessionXML(store_);
    const auto& preview = display.preview();
    count_->setVisible(preview.has_value());
    scroll_->setVisible(preview.has_value());
    // takeAt() only detaches an item, so the label and its layout item are deleted separately. The
    // trailing stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (preview) {
        // Zero operations still counts as a preview: the text says the session stays unchanged,
        // and apply stays enabled if editing is allowed.
        const std::size_t count = preview->operationCount();
        count_->setText(
            count > 0 ? QString::number(count) +
                            QStringLiteral(" Operation(en). Nach der Übernahme steht ein gemeinsamer "
                                           "Undo-Schritt zur Verfügung.")
                      : QStringLiteral("Sessionstand stimmt überein. Die edit-list ist leer; die Session "
                                       "bleibt unverändert."));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSize(11);
        for (std::size_t i = 0; i < preview->summaries.size(); ++i) {
            auto* row = new QLabel(QString::number(i + 1) + QStringLiteral(". ") +
                                       QString::fromStdString(preview->summaries[i]),
                                   rows_);
            row->setFont(mono);
            row->setObjectName(QStringLiteral("sessionXMLRow"));
            rowsLayout_->addWidget(row);
        }
        // The stretch takes the spare height, so two summaries sit as "1. …" and "2. …" at the top
        // instead of spreading out.
        rowsLayout_->addStretch(1);
    }
    error_->setVisible(display.error().has_value());
    error_->setText(display.error() ? QString::fromStdString(*display.error()) : QString());
    apply_->setEnabled(preview.has_value() && store_.canEdit());
    // The width is fixed, so only the height follows the parts just shown or hidden.
    adjustSize();
}

// QDialog::reject() is deliberately not called: Cancel and Escape only clear the flag, and closing
// is left to the presenter that watches the display.
void SessionXMLSheet::reject() {
    sessionXML(store_).setIsPresented(false);
}

SheetPresenter<SessionXMLSheet>* presentSessionXML(StudioStore& store, QWidget* parent) {
    return present(parent, sessionXML(store), &SessionXMLDisplay::changed,
                   [&store](QWidget* window) { return new SessionXMLSheet(store, window); });
}

} // namespace KorvelPodcast
