#include "toolkit/QtDialogs.h"

#include "toolkit/FittedBox.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {
QMessageBox::Icon toQt(Dialogs::Icon icon) {
    switch (icon) {
        case Dialogs::Icon::Error:
            return QMessageBox::Critical;
        case Dialogs::Icon::Information:
            return QMessageBox::Information;
        case Dialogs::Icon::Warning:
            return QMessageBox::Warning;
        case Dialogs::Icon::Question:
            return QMessageBox::Question;
        case Dialogs::Icon::Plain:
            return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

// QMessageBox turns closing the window (and Escape) into a click on its Cancel button; the
// program must tell a closed dialog from a cancelled one, so both are caught here.
class ChoiceBox : public FittedBox {
public:
    using FittedBox::FittedBox;
    bool wasClosed() const { return closed; }

protected:
    void closeEvent(QCloseEvent* e) override {
        closed = true;
        e->accept();
        reject();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->matches(QKeySequence::Cancel)) {
            closed = true;
            reject();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }

private:
    bool closed = false;
};

// Qt's directory mode approves only a folder that exists: it greys out its approve button for
// any other name, answers Return on a new name with a box of its own and ignores a plain file.
// The program checks the path itself (it offers to create a new folder, and says what is wrong
// with a file), so this dialog still browses and lists folders only, but hands back whatever
// path the user typed or picked.
class AnyPathDirectoryDialog : public QFileDialog {
public:
    explicit AnyPathDirectoryDialog(QWidget* parent) : QFileDialog(parent) {
        // A platform's own dialog would apply its own rules.
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly);
        if (auto* buttons = findChild<QDialogButtonBox*>()) approve = buttons->button(QDialogButtonBox::Open);
        if (approve) approve->installEventFilter(this);
    }

    QString chosen() const { return chosenPath; }

    void accept() override {
        const QStringList files = selectedFiles();
        auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // ".." typed climbs to the parent folder, as in every Qt file dialog.
        if (files.isEmpty() || (name && name->text() == QStringLiteral(".."))) {
            QFileDialog::accept();
            return;
        }
        chosenPath = files.first();
        // Past QFileDialog's own accept, which refuses a folder that does not exist yet.
        QDialog::accept();  // NOLINT(bugprone-parent-virtual-call)
    }

protected:
    // Qt switches the approve button off whenever the typed name is not an existing folder.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == approve && event->type() == QEvent::EnabledChange && !approve->isEnabled())
            approve->setEnabled(true);
        return QFileDialog::eventFilter(watched, event);
    }

private:
    QPushButton* approve = nullptr;
    QString chosenPath;
};

std::optional<QString> runDirectoryChooser(QWidget* parent, FileChooser& chooser) {
    AnyPathDirectoryDialog dialog(parent);
    if (!chooser.getDialogTitle().isEmpty()) dialog.setWindowTitle(chooser.getDialogTitle());
    dialog.setDirectory(chooser.getCurrentDirectory());
    const bool approved = dialog.exec() == QDialog::Accepted;
    chooser.setCurrentDirectory(dialog.directory().absolutePath());
    if (!approved || dialog.chosen().isEmpty()) return std::nullopt;
    return dialog.chosen();
}

std::optional<QString> runChooser(QWidget* parent, FileChooser& chooser, QFileDialog::AcceptMode mode) {
    if (chooser.getFileSelectionMode() == FileChooser::Mode::DirectoriesOnly)
        return runDirectoryChooser(parent, chooser);
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    if (!chooser.getDialogTitle().isEmpty()) dialog.setWindowTitle(chooser.getDialogTitle());
    dialog.setDirectory(chooser.getCurrentDirectory());
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The program replaces a chosen file without asking.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const bool approved = dialog.exec() == QDialog::Accepted;
    chooser.setCurrentDirectory(dialog.directory().absolutePath());
    if (!approved) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.first();
}
}  // namespace

void QtDialogs::showMessage(QWidget* parent, const QString& message, const QString& title, Icon icon) {
    FittedBox box(toQt(icon), title, message, QMessageBox::Ok, parent);
    box.exec();
}

int QtDialogs::showConfirm(QWidget* parent, const QString& message, const QString& title, Icon icon) {
    ChoiceBox box(toQt(icon), title, message, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    if (box.wasClosed()) return CLOSED;
    return box.clickedButton() == box.button(QMessageBox::Ok) ? OK : CANCEL;
}

int QtDialogs::showOption(QWidget* parent, const QString& message, const QString& title, Icon icon,
                          const QStringList& options, int initialOption) {
    ChoiceBox box(toQt(icon), title, message, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> buttons;
    for (const QString& option : options) buttons.append(box.addButton(option, QMessageBox::ActionRole));
    if (initialOption >= 0 && initialOption < buttons.size()) {
        auto* initial = qobject_cast<QPushButton*>(buttons.at(initialOption));
        box.setDefaultButton(initial);
        initial->setFocus();
    }
    box.exec();
    if (box.wasClosed()) return CLOSED;
    const int index = static_cast<int>(buttons.indexOf(box.clickedButton()));
    return index < 0 ? CLOSED : index;
}

std::optional<QString> QtDialogs::showOpenDialog(QWidget* parent, FileChooser& chooser) {
    return runChooser(parent, chooser, QFileDialog::AcceptOpen);
}

std::optional<QString> QtDialogs::showSaveDialog(QWidget* parent, FileChooser& chooser) {
    return runChooser(parent, chooser, QFileDialog::AcceptSave);
}
