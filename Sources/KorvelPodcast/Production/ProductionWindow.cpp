/*
 * Builds the fixed-size dark sheet that shows one of four panels and mirrors the store's
 * ProductionDisplay. A click on a tab goes to StudioProduction::chooseTab, and the panel is
 * swapped when the display's changed signal runs refresh(). The error text, the progress bar and
 * the close button are set from the display in the same pass.
 */
#include "KorvelPodcast/Production/ProductionWindow.hpp"

#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Production/CameraCutsPanel.hpp"
#include "KorvelPodcast/Production/DiagnosticsPanel.hpp"
#include "KorvelPodcast/Production/ProductionPanels.hpp"
#include "KorvelPodcast/Production/StudioProduction.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace KorvelPodcast {

// The two functions give the base sheet the display's busy state and the way to end the
// presentation. They and store_ refer to the store directly, so it has to outlive the sheet.
ProductionSheet::ProductionSheet(StudioStore& store, QWidget* parent)
    : DisplaySheet(
          parent, [&store] { return production(store).busy(); },
          [&store] { production(store).setIsPresented(false); }),
      store_(store) {
    setObjectName(QStringLiteral("productionSheet"));
    setWindowTitle(QStringLiteral("Brisolette Pro · Produktion"));
    setFixedSize(sheetWidth, sheetHeight);
    // Set on the sheet so that child widgets inherit it, including panels made later.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor::fromRgbF(0.065f, 0.065f, 0.065f));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::Button, QColor(45, 45, 45));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    setPalette(dark);
    // Makes the sheet paint its own background with the Window colour set above.
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("Brisolette Pro · Produktion"), this);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() + 5);
    f.setBold(true);
    title->setFont(f);
    column->addWidget(title);

    auto* picker = new QHBoxLayout;
    picker->setSpacing(0);
    picker->addWidget(new QLabel(QStringLiteral("Bereich"), this));
    picker->addSpacing(10);
    tabs_ = new QButtonGroup(this);
    tabs_->setExclusive(true);
    // The position in this list is the tab's number: it becomes the button's id and has to match
    // the cases in showTab().
    const char* names[] = {"Sicherungsstände", "Schnittgruppen", "Multicam-Schnitte", "Diagnose"};
    for (int i = 0; i < 4; ++i) {
        auto* segment = new QPushButton(QString::fromUtf8(names[i]), this);
        segment->setObjectName(QStringLiteral("productionTab%1").arg(i));
        segment->setCheckable(true);
        // The sheet has no default button: Return acts in the tab's own fields and lists only.
        segment->setAutoDefault(false);
        tabs_->addButton(segment, i);
        picker->addWidget(segment);
    }
    picker->addStretch(1);
    column->addLayout(picker);
    // The click only reports the choice. The panel changes when the display answers with its
    // changed signal, so a tab chosen elsewhere takes the same path.
    connect(tabs_, &QButtonGroup::idClicked, this,
            [this](int tab) { StudioProduction::chooseTab(store_, tab); });

    // Holds the current panel; the stretch of 1 gives it the height that the other rows leave
    // over.
    place_ = new QVBoxLayout;
    place_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(place_, 1);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("productionError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette orange = error_->palette();
    orange.setColor(QPalette::WindowText, QColor(255, 149, 0));
    error_->setPalette(orange);
    column->addWidget(error_);

    auto* bottom = new QHBoxLayout;
    progress_ = new QProgressBar(this);
    // An empty range makes Qt show a moving bar without a percentage.
    progress_->setRange(0, 0);
    progress_->setFixedWidth(80);
    progress_->setTextVisible(false);
    bottom->addWidget(progress_);
    bottom->addStretch(1);
    close_ = new QPushButton(QStringLiteral("Schließen"), this);
    close_->setObjectName(QStringLiteral("productionClose"));
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &ProductionSheet::reject);
    bottom->addWidget(close_);
    column->addLayout(bottom);

    connect(&production(store), &ProductionDisplay::changed, this, &ProductionSheet::refresh);
    // Shows the first panel: shownTab_ starts at -1, which refresh() never passes on, so showTab()
    // does not return early this time.
    refresh();
}

void ProductionSheet::showTab(int tab) {
    // refresh() runs on every display change, for instance when work starts or ends. Without this
    // check each of them would replace the panel and lose what was typed in it.
    if (tab == shownTab_)
        return;
    shownTab_ = tab;
    if (content_) {
        // deleteLater() waits for the event loop, so the old panel is hidden at once and does not
        // show beside the new one.
        content_->hide();
        content_->deleteLater();
    }
    // Made afresh on every change of tab, so each panel starts from its initial values.
    switch (tab) {
    case 0:
        content_ = new VersionsPanel(store_, this);
        break;
    case 1:
        content_ = new GroupsPanel(store_, this);
        break;
    case 2:
        content_ = new CameraCutsPanel(store_, this);
        break;
    default:
        content_ = new DiagnosticsPanel(store_, this);
        break;
    }
    place_->addWidget(content_);
    // Goes to the panel's focus proxy where it has one: the name field in VersionsPanel, "Neue
    // Gruppe" in GroupsPanel.
    content_->setFocus();
}

void ProductionSheet::refresh() {
    const ProductionDisplay& display = production(store_);
    const int tab = display.tab();
    if (QAbstractButton* segment = tabs_->button(std::clamp(tab, 0, 3)))
        segment->setChecked(true);
    // Numbers above 2 all become 3: a tab of 7 checks button 3 and shows the diagnostics, and a
    // change from 3 to 7 does not rebuild the panel.
    showTab(tab >= 0 && tab <= 2 ? tab : 3);
    // Hidden without an error, so the empty label takes no room in the column.
    error_->setVisible(display.error().has_value());
    error_->setText(QString::fromStdString(display.error().value_or(std::string())));
    progress_->setVisible(display.busy());
    close_->setEnabled(!display.busy());
}

// Ties the sheet to the display: present() gets the display, its changed signal and a function
// that builds the sheet for a given window. That function keeps a reference to the store, which
// must therefore outlive the presenter.
SheetPresenter<ProductionSheet>* presentProduction(StudioStore& store, QWidget* parent) {
    return present(parent, production(store), &ProductionDisplay::changed,
                   [&store](QWidget* window) { return new ProductionSheet(store, window); });
}

} // namespace KorvelPodcast
