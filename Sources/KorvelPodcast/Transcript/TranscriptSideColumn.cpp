/*
 * Switches one content area between the inspector and the transcript panel according to a single
 * flag in the autopilot display. The flag lives outside this widget, so follow() reads it anew
 * each time and keeps no copy. The button flips the flag and calls follow() itself, while a change
 * made elsewhere shows with the next session change.
 */
#include "KorvelPodcast/Transcript/TranscriptSideColumn.hpp"

#include "KorvelPodcast/Displays/FeatureDisplays.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/TranscriptPanel.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace KorvelPodcast {

TranscriptSideColumn::TranscriptSideColumn(StudioStore& store, QWidget* inspector, QWidget* parent)
    : QWidget(parent), store_(&store), inspector_(inspector) {
    setObjectName(QStringLiteral("sideColumn"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(14, 12, 14, 0);
    toggle_ = new QPushButton(QStringLiteral("Transkript"), this);
    toggle_->setObjectName(QStringLiteral("transcriptToggle"));
    QFont small = toggle_->font();
    small.setPixelSize(11);
    toggle_->setFont(small);
    connect(toggle_, &QPushButton::clicked, this, [this] {
        if (!store_)
            return;
        // A reference, so flipping it writes the display's own state.
        bool& flag = store_->autopilotDisplay().showTranscript;
        flag = !flag;
        // Writing the flag sends no signal here, so the page has to be switched explicitly.
        follow();
    });
    buttons->addWidget(toggle_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    content_ = new QStackedWidget(this);
    // The inspector must not be null: it moves into the stack here and is destroyed with it.
    inspector_->setParent(content_);
    content_->addWidget(inspector_);
    panel_ = new TranscriptPanel(store, content_);
    content_->addWidget(panel_);
    connect(panel_, &TranscriptPanel::closeRequested, this, &TranscriptSideColumn::follow);
    // Other places may set the flag with the session they change (an autopilot run, Word edits).
    connect(&store, &StudioStore::sessionChanged, this, &TranscriptSideColumn::follow);
    column->addWidget(content_, 1);
    // The stack starts on its first page, the inspector; this shows the panel at once if the flag
    // was already set.
    follow();
}

QWidget* TranscriptSideColumn::shown() const {
    return content_->currentWidget();
}

void TranscriptSideColumn::follow() {
    // Once the store is gone, the page last shown stays.
    if (!store_)
        return;
    QWidget* wanted = store_->autopilotDisplay().showTranscript ? static_cast<QWidget*>(panel_) : inspector_;
    if (content_->currentWidget() != wanted)
        content_->setCurrentWidget(wanted);
}

} // namespace KorvelPodcast
