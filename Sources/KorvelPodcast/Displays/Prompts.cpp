#include "KorvelPodcast/Displays/Prompts.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QFileInfo>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>

namespace KorvelPodcast {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QString nameFilter(const std::vector<std::string>& suffixes, const std::string& title = {}) {
    if (suffixes.empty())
        return {};
    QStringList patterns;
    for (const auto& s : suffixes)
        patterns << QStringLiteral("*.") + q(s);
    QString filter = patterns.join(QLatin1Char(' '));
    return title.empty() ? filter : q(title) + QStringLiteral(" (") + filter + QLatin1Char(')');
}

// A file dialog that takes some folders (packages, session folders) as the choice instead of entering
// them.
class FolderChoosingDialog final : public QFileDialog {
  public:
    FolderChoosingDialog(QWidget* parent, const OpenPanel& panel)
        : QFileDialog(parent, q(panel.message), q(panel.startFolder),
                      nameFilter(panel.suffixes, panel.filterTitle)),
          choosesFolder_(panel.choosesFolder) {}

    void accept() override {
        const QStringList files = selectedFiles();
        if (files.size() == 1) {
            QFileInfo info(files.front());
            if (info.isDir() && choosesFolder_(files.front().toStdString())) {
                chosen_ = files.front();
                done(QDialog::Accepted);
                return;
            }
        }
        QFileDialog::accept();
    }

    QStringList chosen() const { return chosen_.isEmpty() ? selectedFiles() : QStringList{chosen_}; }

  private:
    std::function<bool(const std::string&)> choosesFolder_;
    QString chosen_;
};

class WidgetPrompts final : public Prompts {
  public:
    AlertAnswer alert(const Alert& alert) override {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(q(alert.title));
        box.setText(q(alert.title));
        box.setInformativeText(q(alert.message));
        std::vector<QAbstractButton*> buttons;
        for (const auto& b : alert.buttons) {
            QMessageBox::ButtonRole role = b.role == ButtonRole::accept   ? QMessageBox::AcceptRole
                                           : b.role == ButtonRole::reject ? QMessageBox::RejectRole
                                                                          : QMessageBox::DestructiveRole;
            buttons.push_back(box.addButton(q(b.title), role));
        }
        if (!buttons.empty())
            box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
        QLineEdit* field = nullptr;
        if (alert.field) {
            field = new QLineEdit(q(alert.field->text), &box);
            field->setFixedSize(alert.field->width, alert.field->height);
            box.layout()->addWidget(field);
        }
        box.exec();
        AlertAnswer answer;
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (box.clickedButton() == buttons[i])
                answer.button = i;
        if (field != nullptr)
            answer.text = field->text().toStdString();
        return answer;
    }

    std::vector<std::string> open(const OpenPanel& panel) override {
        if (panel.chooseFiles && panel.choosesFolder) {
            FolderChoosingDialog dialog(QApplication::activeWindow(), panel);
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
            std::vector<std::string> chosen;
            if (dialog.exec() == QDialog::Accepted)
                for (const auto& file : dialog.chosen())
                    chosen.push_back(file.toStdString());
            return chosen;
        }
        QFileDialog dialog(QApplication::activeWindow(), panel.messageLabel ? QString() : q(panel.message),
                           q(panel.startFolder), nameFilter(panel.suffixes, panel.filterTitle));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (panel.messageLabel) {
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
                grid->addWidget(new QLabel(q(panel.message), &dialog), grid->rowCount(), 0, 1, -1);
        }
        if (panel.chooseFolders && !panel.chooseFiles) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
        } else {
            dialog.setFileMode(panel.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
        dialog.setOption(QFileDialog::ReadOnly, !panel.createFolders);
        std::vector<std::string> chosen;
        if (dialog.exec() == QDialog::Accepted)
            for (const auto& file : dialog.selectedFiles())
                chosen.push_back(file.toStdString());
        return chosen;
    }

    std::optional<std::string> save(const SavePanel& panel) override {
        QFileDialog dialog(QApplication::activeWindow(), q(panel.message), q(panel.startFolder),
                           nameFilter(panel.suffixes));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        if (!panel.suffixes.empty())
            dialog.setDefaultSuffix(q(panel.suffixes.front()));
        dialog.selectFile(q(panel.proposedName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().front().toStdString();
    }
};

} // namespace

std::unique_ptr<Prompts> makeWidgetPrompts() {
    return std::make_unique<WidgetPrompts>();
}

} // namespace KorvelPodcast
