/*
 * Shows the editing commands' three questions as modal dialogs and returns the answers, with an
 * empty optional for a cancelled one. Each method of the presenter builds a local Alert, puts its
 * fields into the accessory layout, calls run, and reads the fields while the Alert still lives,
 * because its dialog owns them. Fade lengths leave here as typed text; fadeMilliseconds is the
 * separate step that turns them into a number.
 */
#include "KorvelPodcast/Store/EditingDialogs.hpp"
#include "KorvelPodcast/Widgets/NumberText.hpp"
#include "KorvelPodcast/Widgets/SheetPresentation.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace KorvelPodcast {

namespace Editing {

std::optional<double> fadeMilliseconds(const std::string& text) {
    // The fields' one reading ("2,5", "10.000"); then only what a fade can be.
    const std::optional<double> value = NumberText::parse(QString::fromStdString(text));
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too. Zero and 10001 give none, 10000 passes.
    if (!value || !(*value > 0 && *value <= 10000))
        return std::nullopt;
    return value;
}

} // namespace Editing

namespace {

// A window-modal dialog over the active window: message, informative text, accessory widgets and the
// confirming button first. The buttons come last, once the accessories are in: the confirming one is the
// dialog's default (Return from the field), "Abbrechen" its escape, and the focus starts in the given field.
// Return on a focused button presses that button (WindowParts::returnPressesFocusedButton).
class Alert {
  public:
    Alert(const QString& message, const QString& informative, const QString& confirm) : confirm_(confirm) {
        // Setting the parent replaces the window flags, so Qt::Dialog is passed along to keep it a
        // window of its own. Window modality then blocks that parent.
        dialog.setParent(QApplication::activeWindow(), Qt::Dialog);
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setWindowTitle(message);
        // Plain text keeps Qt from reading markup into the message.
        auto* title = new QLabel(message);
        title->setTextFormat(Qt::PlainText);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        layout->addWidget(title);
        if (!informative.isEmpty()) {
            auto* info = new QLabel(informative);
            info->setTextFormat(Qt::PlainText);
            info->setWordWrap(true);
            layout->addWidget(info);
        }
        accessory->setSpacing(9);
        layout->addLayout(accessory);
    }
    // Call it once per Alert, after the accessories are added: each call appends another row of
    // buttons.
    bool run(QWidget* focus) {
        auto* buttons = new QDialogButtonBox;
        layout->addWidget(buttons);
        QPushButton* ok = buttons->addButton(confirm_, QDialogButtonBox::AcceptRole);
        buttons->addButton("Abbrechen", QDialogButtonBox::RejectRole);
        ok->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        if (focus != nullptr) {
            focus->setFocus(Qt::OtherFocusReason);
            // Selecting the text lets the first key typed replace the suggested value.
            if (auto* field = qobject_cast<QLineEdit*>(focus))
                field->selectAll();
        }
        // Blocks in a nested event loop until the dialog closes; Escape and the window's close
        // button count as rejection, like the cancel button.
        const bool accepted = dialog.exec() == QDialog::Accepted;
        // The window below takes the keys back, unless another window already has them.
        if (QApplication::activeWindow() == nullptr || holdsActiveWindow(&dialog))
            giveKeysBack(&dialog);
        return accepted;
    }

    // Declared before the layouts, since members are initialized in this order and the first
    // layout takes the dialog as its parent.
    QDialog dialog;
    QVBoxLayout* layout = new QVBoxLayout(&dialog);
    QVBoxLayout* accessory = new QVBoxLayout;

  private:
    QString confirm_;
};

class WidgetEditingDialogs final : public EditingDialogs {
  public:
    std::optional<int> newTrack(const NewTrack& d) override {
        Alert alert("Neue Audiospur", {}, "Anlegen");
        auto* choice = new QComboBox;
        choice->setFixedSize(280, 26);
        choice->addItem(QString::fromStdString(d.monoTitle));
        choice->addItem(QString::fromStdString(d.stereoTitle));
        // A combo box has no call to disable one item, so it goes through the standard model the
        // box uses by default.
        auto* model = qobject_cast<QStandardItemModel*>(choice->model());
        if (model != nullptr) {
            model->item(0)->setEnabled(d.monoEnabled);
            model->item(1)->setEnabled(d.stereoEnabled);
        }
        // This selects a disabled item as well, so the caller has to preselect one that is
        // enabled.
        choice->setCurrentIndex(d.preselected);
        alert.accessory->addWidget(choice);
        if (!alert.run(choice))
            return std::nullopt;
        return choice->currentIndex();
    }

    std::optional<std::string> renameTrack(const std::string& current) override {
        Alert alert("Spur umbenennen", {}, "Übernehmen");
        auto* field = new QLineEdit(QString::fromStdString(current));
        field->setFixedSize(280, 24);
        alert.accessory->addWidget(field);
        if (!alert.run(field))
            return std::nullopt;
        return field->text().toStdString();
    }

    std::optional<FadeChoice> fades(int preselectedKind) override {
        Alert alert("Fades", "Lineare Fades. Crossfades benötigen Audioreserven vor und nach dem Schnitt.",
                    "Anwenden");
        auto* kind = new QComboBox;
        kind->setFixedSize(280, 26);
        kind->addItem("Fade-in und Fade-out");
        kind->addItem("Crossfades an Schnittstellen");
        kind->setCurrentIndex(preselectedKind);
        auto* label = new QLabel("Länge in Millisekunden");
        auto* field = new QLineEdit("5");
        field->setFixedSize(100, 24);
        alert.accessory->addWidget(kind);
        alert.accessory->addWidget(label);
        alert.accessory->addWidget(field);
        if (!alert.run(field))
            return std::nullopt;
        // The length is returned unchecked, so even "abc" comes back as a choice.
        return FadeChoice{kind->currentIndex(), field->text().toStdString()};
    }
};

} // namespace

std::unique_ptr<EditingDialogs> makeWidgetEditingDialogs() {
    return std::make_unique<WidgetEditingDialogs>();
}

} // namespace KorvelPodcast
