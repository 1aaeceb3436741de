/*
 * Builds the modal dialogs behind Prompts and turns what the user did into plain values. An alert
 * with a field or a choice becomes a hand-built QDialog, any other a QMessageBox; both take their
 * default from defaultButton and answer with an index into the alert's own buttons. Opening uses
 * an ordinary QFileDialog, unless files are wanted and some folders count as a choice: then
 * FolderChoosingDialog runs. The dialogs live on the stack of the call that shows them, so fields
 * and selections are read before it returns.
 */
#include "KorvelPodcast/Displays/Prompts.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>

namespace KorvelPodcast {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The suffixes wav and aif give "*.wav *.aif", and with the title Audio "Audio (*.wav *.aif)".
// Without suffixes the filter is empty even when there is a title, which leaves the dialog
// unfiltered.
QString nameFilter(const std::vector<std::string>& suffixes, const std::string& title = {}) {
    if (suffixes.empty())
        return {};
    QStringList patterns;
    for (const auto& s : suffixes)
        patterns << QStringLiteral("*.") + q(s);
    QString filter = patterns.join(QLatin1Char(' '));
    return title.empty() ? filter : q(title) + QStringLiteral(" (") + filter + QLatin1Char(')');
}

// Qt's dialog keeps only the names in its current folder of several quoted full paths typed into its field
// ("/a/mic1.wav" "/b/mic2.wav"); these are all of them, when each one is a file.
QStringList quotedFiles(const QFileDialog& dialog) {
    // The field is found by the object name Qt gives it. Where there is none, the empty result
    // makes open() keep the dialog's own selection.
    const auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (field == nullptr)
        return {};
    // Captures what stands between two quotes, at least one character. A single name typed without
    // quotes matches nothing and yields an empty list.
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    QStringList files;
    for (auto match = quoted.globalMatch(field->text()); match.hasNext();) {
        QString name = match.next().captured(1);
        // Qt does not expand the tilde. mid(1) drops only that character, so "~/a.wav" becomes the
        // home path followed by "/a.wav".
        if (name.startsWith(QLatin1String("~/")))
            name = QDir::homePath() + name.mid(1);
        // A relative name counts from the folder the dialog shows; an absolute one ignores it.
        const QFileInfo info(QDir(dialog.directory()), name);
        // One name that is no file discards the whole list, so the caller never gets part of what
        // was typed.
        if (!info.isFile())
            return {};
        files << QDir::cleanPath(info.absoluteFilePath());
    }
    return files;
}

// The title of an open panel: its message, or where the message is a label in the dialog its own title.
QString panelTitle(const OpenPanel& panel) {
    return panel.messageLabel ? q(panel.title) : q(panel.message);
}

// The message as a label below Qt's own dialog's fields, with its detail on the next line.
void addMessage(QFileDialog& dialog, const OpenPanel& panel) {
    if (!panel.messageLabel)
        return;
    // This comes before layout() is asked for: the grid exists only in Qt's own widget dialog, not
    // in a native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (grid == nullptr)
        return;
    const QString detail = panel.detail.empty() ? QString() : QLatin1Char('\n') + q(panel.detail);
    auto* label = new QLabel(q(panel.message) + detail, &dialog);
    label->setObjectName(QStringLiteral("panelMessage"));
    label->setWordWrap(true);
    // rowCount() is the first row below the existing ones, and the column span of -1 stretches the
    // label to the right edge.
    grid->addWidget(label, grid->rowCount(), 0, 1, -1);
}

// A file dialog that takes some folders (packages, session folders, plug-in bundles) as the choice instead
// of entering them: typed or selected and confirmed, or activated in the list (Return, double-click).
class FolderChoosingDialog final : public QFileDialog {
  public:
    FolderChoosingDialog(QWidget* parent, const OpenPanel& panel)
        : QFileDialog(parent, panelTitle(panel), q(panel.startFolder),
                      nameFilter(panel.suffixes, panel.filterTitle)),
          choosesFolder_(panel.choosesFolder) {
        // The views looked up below exist only in Qt's own dialog, so the native one is switched
        // off first.
        setOption(QFileDialog::DontUseNativeDialog);
        addMessage(*this, panel);
        // Qt's views enter every folder they activate; a chosen one is taken before they see the key.
        for (const char* name : {"listView", "treeView"})
            if (auto* view = findChild<QAbstractItemView*>(QLatin1String(name))) {
                // Keys arrive at the view itself but mouse events at its viewport, so the filter
                // has to sit on both.
                view->installEventFilter(this);
                view->viewport()->installEventFilter(this);
                views_.push_back(view);
            }
    }

    // Reached by the Open button and by a typed name. The base class would enter a folder, so a
    // single path is offered to take() first; files and refused folders go on as usual.
    void accept() override {
        const QStringList files = selectedFiles();
        if (files.size() == 1 && take(files.front()))
            return;
        QFileDialog::accept();
    }

    // chosen_ is set only by take(). While it is empty, an accepted dialog ended with an ordinary
    // file selection.
    QStringList chosen() const { return chosen_.isEmpty() ? selectedFiles() : QStringList{chosen_}; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        for (QAbstractItemView* view : views_) {
            if (watched == view && event->type() == QEvent::KeyPress) {
                auto* key = static_cast<QKeyEvent*>(event);
                // Enter on the number pad carries KeypadModifier, which is masked out so that both
                // keys count. With Shift, Ctrl or another modifier the key stays with Qt. take()
                // is tested last, as its success closes the dialog.
                if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                    (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
                    take(view->currentIndex().data(QFileSystemModel::FilePathRole).toString()))
                    return true;
            }
            // The style decides whether one click or two activate an item, and the event waited
            // for follows it, so a folder is chosen by the same gesture that would otherwise enter
            // it.
            const bool singleClick =
                view->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, view);
            if (watched == view->viewport() &&
                event->type() == (singleClick ? QEvent::MouseButtonRelease : QEvent::MouseButtonDblClick)) {
                auto* mouse = static_cast<QMouseEvent*>(event);
                // A click on an empty spot gives an invalid index, whose path is an empty string,
                // and take() refuses that.
                if (mouse->button() == Qt::LeftButton && take(view->indexAt(mouse->position().toPoint())
                                                                  .data(QFileSystemModel::FilePathRole)
                                                                  .toString()))
                    return true;
            }
        }
        // Whatever was not taken reaches Qt's own filter, so files and other folders behave as in
        // any file dialog.
        return QFileDialog::eventFilter(watched, event);
    }

  private:
    bool take(const QString& path) {
        // The callback is asked last and so sees only existing folders. It must not be empty, as
        // calling it would throw; open() builds this class only when it is set.
        if (path.isEmpty() || !QFileInfo(path).isDir() || !choosesFolder_(path.toStdString()))
            return false;
        chosen_ = QDir::cleanPath(path);
        // done() closes the dialog directly; accept() would lead back into this method.
        done(QDialog::Accepted);
        return true;
    }

    std::function<bool(const std::string&)> choosesFolder_;
    std::vector<QAbstractItemView*> views_;
    QString chosen_;
};

// An alert that asks for a text: title, message, the field inside the dialog and the buttons in order.
// The field has the focus with its text selected, Return there presses the default (defaultButton), and
// Escape or the close button answers with the first cancelling one.
AlertAnswer fieldAlert(const Alert& alert) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowModality(Qt::ApplicationModal);
    // Without a title the message names the window, and further down it is set in bold to serve as
    // the heading.
    dialog.setWindowTitle(q(alert.title.empty() ? alert.message : alert.title));
    auto* column = new QVBoxLayout(&dialog);
    column->setSpacing(9);
    if (!alert.title.empty()) {
        auto* title = new QLabel(q(alert.title));
        // Plain text shows a name containing markup characters as it is written instead of
        // formatting it.
        title->setTextFormat(Qt::PlainText);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        column->addWidget(title);
    }
    if (!alert.message.empty()) {
        auto* message = new QLabel(q(alert.message));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        if (alert.title.empty()) {
            QFont bold = message->font();
            bold.setBold(true);
            message->setFont(bold);
        }
        column->addWidget(message);
    }
    QLineEdit* field = nullptr;
    QComboBox* choice = nullptr;
    if (alert.field) {
        field = new QLineEdit(q(alert.field->text));
        field->setObjectName(QStringLiteral("alertField"));
        // The size is fixed only when both numbers are positive; the default of 0 leaves it to the
        // layout.
        if (alert.field->width > 0 && alert.field->height > 0)
            field->setFixedSize(alert.field->width, alert.field->height);
        column->addWidget(field);
    }
    if (alert.choice) {
        choice = new QComboBox;
        choice->setObjectName(QStringLiteral("alertChoice"));
        for (const auto& item : alert.choice->items)
            choice->addItem(q(item));
        if (alert.choice->width > 0 && alert.choice->height > 0)
            choice->setFixedSize(alert.choice->width, alert.choice->height);
        column->addWidget(choice);
    }
    auto* box = new QDialogButtonBox;
    column->addWidget(box);

    AlertAnswer answer;
    // Starts at the last button and walks backwards, so the lowest rejecting index is written last
    // and wins. The roles destructive, reject, accept start at 2 and end at 1; without a rejecting
    // button the last one stays.
    std::size_t escape = alert.buttons.empty() ? 0 : alert.buttons.size() - 1;
    for (std::size_t i = alert.buttons.size(); i-- > 0;)
        if (alert.buttons[i].role == ButtonRole::reject)
            escape = i;
    answer.button = escape;
    const auto preferred = defaultButton(alert);
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        const auto& b = alert.buttons[i];
        QDialogButtonBox::ButtonRole role = b.role == ButtonRole::accept ? QDialogButtonBox::AcceptRole
                                            : b.role == ButtonRole::reject
                                                ? QDialogButtonBox::RejectRole
                                                : QDialogButtonBox::DestructiveRole;
        QPushButton* button = box->addButton(q(b.title), role);
        // A focused button looks like the default, as Return presses it; none else may become it.
        button->setAutoDefault(preferred.has_value());
        // An empty optional equals no index, so no button becomes the default when every one
        // destroys.
        if (preferred == i)
            button->setDefault(true);
        // Every button, a rejecting one too, ends the dialog as Accepted and records its own
        // index. Any other result therefore means Escape or the close button. The index is
        // captured because the box may arrange buttons by role.
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &answer, i] {
            answer.button = i;
            dialog.done(QDialog::Accepted);
        });
    }
    // With both a field and a list the field gets the keyboard.
    if (field) {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    } else if (choice) {
        choice->setFocus(Qt::OtherFocusReason);
    }
    if (dialog.exec() != QDialog::Accepted)
        answer.button = escape;
    // The text is filled in for every button, also after cancelling, so callers have to look at
    // the button first.
    if (field)
        answer.text = field->text().toStdString();
    // An empty list reports -1, which becomes 0; the index then points at no item.
    if (choice)
        answer.choice = std::size_t(std::max(0, choice->currentIndex()));
    return answer;
}

class WidgetPrompts final : public Prompts {
  public:
    AlertAnswer alert(const Alert& alert) override {
        if (alert.field || alert.choice)
            return fieldAlert(alert);
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(q(alert.title));
        box.setText(q(alert.title));
        box.setInformativeText(q(alert.message));
        // Kept in the order of alert.buttons, so a position here is also the index for
        // defaultButton and for the answer.
        std::vector<QAbstractButton*> buttons;
        for (const auto& b : alert.buttons) {
            QMessageBox::ButtonRole role = b.role == ButtonRole::accept   ? QMessageBox::AcceptRole
                                           : b.role == ButtonRole::reject ? QMessageBox::RejectRole
                                                                          : QMessageBox::DestructiveRole;
            buttons.push_back(box.addButton(q(b.title), role));
        }
        // The default has the keyboard as the box opens; a box without one would make the first button it
        // finds the default, so then none may become it.
        if (const auto preferred = defaultButton(alert))
            box.setDefaultButton(qobject_cast<QPushButton*>(buttons[*preferred]));
        else
            for (QAbstractButton* button : buttons)
                qobject_cast<QPushButton*>(button)->setAutoDefault(false);
        box.exec();
        AlertAnswer answer;
        // Escape needs no case of its own: QMessageBox reports a sole rejecting button as the
        // clicked one.
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (box.clickedButton() == buttons[i])
                answer.button = i;
        return answer;
    }

    std::vector<std::string> open(const OpenPanel& panel) override {
        // This branch returns at most one path, whatever `multiple` says.
        if (panel.chooseFiles && panel.choosesFolder) {
            FolderChoosingDialog dialog(QApplication::activeWindow(), panel);
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
            std::vector<std::string> chosen;
            if (dialog.exec() == QDialog::Accepted)
                for (const auto& file : dialog.chosen())
                    chosen.push_back(file.toStdString());
            return chosen;
        }
        QFileDialog dialog(QApplication::activeWindow(), panelTitle(panel), q(panel.startFolder),
                           nameFilter(panel.suffixes, panel.filterTitle));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        addMessage(dialog, panel);
        // A panel that allows both files and folders, but has no choosesFolder, is shown as a file
        // dialog.
        if (panel.chooseFolders && !panel.chooseFiles) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
        } else {
            dialog.setFileMode(panel.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
        // ReadOnly takes away creating folders, and renaming and deleting with it.
        dialog.setOption(QFileDialog::ReadOnly, !panel.createFolders);
        std::vector<std::string> chosen;
        if (dialog.exec() != QDialog::Accepted)
            return chosen;
        QStringList files = dialog.selectedFiles();
        // The typed paths replace the selection only when they are more, so an ordinary selection
        // in the list is left alone.
        if (panel.multiple)
            if (const QStringList typed = quotedFiles(dialog); typed.size() > files.size())
                files = typed;
        for (const auto& file : files)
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
        // Cancelling and an accepted dialog without a file both give nullopt.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().front().toStdString();
    }
};

} // namespace

// A rejecting button qualifies as well as an accepting one: the roles destructive, reject, accept
// give 1.
std::optional<std::size_t> defaultButton(const Alert& alert) {
    for (std::size_t i = 0; i < alert.buttons.size(); ++i)
        if (alert.buttons[i].role != ButtonRole::destructive)
            return i;
    return std::nullopt;
}

std::unique_ptr<Prompts> makeWidgetPrompts() {
    return std::make_unique<WidgetPrompts>();
}

} // namespace KorvelPodcast
