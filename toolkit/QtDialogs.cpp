#include "QtDialogs.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace {
QMessageBox::Icon toQt(Dialogs::Icon icon) {
    switch (icon) {
    case Dialogs::Icon::Error: return QMessageBox::Critical;
    case Dialogs::Icon::Information: return QMessageBox::Information;
    case Dialogs::Icon::Warning: return QMessageBox::Warning;
    case Dialogs::Icon::Question: return QMessageBox::Question;
    case Dialogs::Icon::Plain: return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

// QMessageBox turns closing the window (and Escape) into a click on its Cancel button; the
// program must tell a closed dialog from a cancelled one, so both are caught here.
class ChoiceBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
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

std::optional<QString> runChooser(QWidget* parent, FileChooser& chooser, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    if (!chooser.getDialogTitle().isEmpty()) dialog.setWindowTitle(chooser.getDialogTitle());
    dialog.setDirectory(chooser.getCurrentDirectory());
    if (chooser.getFileSelectionMode() == FileChooser::Mode::DirectoriesOnly) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                           : QFileDialog::AnyFile);
    }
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

void QtDialogs::showMessage(QWidget* parent, const QString& message, const QString& title,
                            Icon icon) {
    QMessageBox box(toQt(icon), title, message, QMessageBox::Ok, parent);
    box.exec();
}

int QtDialogs::showConfirm(QWidget* parent, const QString& message, const QString& title,
                           Icon icon) {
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
