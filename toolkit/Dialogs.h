#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// A file or directory chooser that remembers the folder it was last left in.
class FileChooser {
public:
    enum class Mode { FilesOnly, DirectoriesOnly };

    FileChooser() : currentDirectory_(QDir::homePath()) {}

    QString getDialogTitle() const { return title_; }
    void setDialogTitle(const QString& title) { title_ = title; }
    Mode getFileSelectionMode() const { return mode_; }
    void setFileSelectionMode(Mode mode) { mode_ = mode; }
    // Absolute path, no trailing separator.
    QString getCurrentDirectory() const { return currentDirectory_; }
    void setCurrentDirectory(const QString& dir) { currentDirectory_ = QDir::cleanPath(dir); }

private:
    QString title_;
    Mode mode_ = Mode::FilesOnly;
    QString currentDirectory_;
};

// Modal dialogs. The program shows every dialog through the one installed instance, so that
// tests can answer them with a scripted double.
class Dialogs {
public:
    enum class Icon { Error, Information, Warning, Question, Plain };
    // Answers of confirmation and option dialogs.
    static constexpr int CLOSED = -1;
    static constexpr int OK = 0;
    static constexpr int CANCEL = 2;

    virtual ~Dialogs() = default;

    // A message box with a single OK button.
    virtual void showMessage(QWidget* parent, const QString& message, const QString& title, Icon icon) = 0;
    // OK and Cancel; OK, CANCEL or CLOSED.
    virtual int showConfirm(QWidget* parent, const QString& message, const QString& title, Icon icon) = 0;
    // The program's own buttons, in order; the index of the chosen one, or CLOSED.
    virtual int showOption(QWidget* parent, const QString& message, const QString& title, Icon icon,
                           const QStringList& options, int initialOption) = 0;
    // The chosen path, or nothing when the user cancelled or closed the chooser. The chooser's
    // current directory follows the folder the user browsed to.
    virtual std::optional<QString> showOpenDialog(QWidget* parent, FileChooser& chooser) = 0;
    virtual std::optional<QString> showSaveDialog(QWidget* parent, FileChooser& chooser) = 0;

    static Dialogs& instance();
    // Installs the dialogs to use from now on; nullptr returns to the Qt dialogs.
    static void setInstance(Dialogs* dialogs);
};
