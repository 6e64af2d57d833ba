#pragma once

#include "toolkit/Dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

// A Dialogs double for tests. It installs itself while it lives, records every dialog the
// program shows and answers from a queue of scripted answers. A message box answers OK by
// itself; a question or chooser with no scripted answer fails the test instead of hanging.
// Answers still queued when the double goes away fail the test too.
class ScriptedDialogs : public Dialogs {
public:
    enum class Kind { Message, Confirm, Option, Open, Save };

    struct Call {
        Kind kind = Kind::Message;
        QWidget* parent = nullptr;
        QString title;
        QString message;
        Icon icon = Icon::Plain;
        QStringList options;
        int initialOption = -1;
        // Choosers: the chooser as it was when it was shown.
        QString chooserTitle;
        FileChooser::Mode chooserMode = FileChooser::Mode::FilesOnly;
        QString chooserDirectory;
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // The answer to the next confirmation or option dialog: OK, CANCEL, CLOSED or a button index.
    void answerChoice(int choice);
    // The answer to the next chooser: the path approved. browseTo, when given, becomes the
    // chooser's current directory, as if the user had browsed there.
    void answerFile(const QString& path, const std::optional<QString>& browseTo = std::nullopt);
    // The next chooser is cancelled (or closed).
    void answerCancel(const std::optional<QString>& browseTo = std::nullopt);

    // From now on the choosers are shown by these dialogs (the real ones, say) instead of being
    // answered from the script; they are still recorded. The boxes stay scripted.
    void passChoosersTo(Dialogs* real) { realChoosers_ = real; }

    // Called with each call as it is shown, before it is answered: lets a test look at the
    // program's state while a modal dialog is up.
    void onShow(std::function<void(const Call&)> hook) { hook_ = std::move(hook); }

    const QList<Call>& calls() const { return calls_; }
    // The message boxes only, as (title, message) in the order shown.
    QList<std::pair<QString, QString>> messages() const;
    void clear() { calls_.clear(); }
    int pendingAnswers() const { return static_cast<int>(answers_.size()); }

    void showMessage(QWidget* parent, const QString& message, const QString& title, Icon icon) override;
    int showConfirm(QWidget* parent, const QString& message, const QString& title, Icon icon) override;
    int showOption(QWidget* parent, const QString& message, const QString& title, Icon icon,
                   const QStringList& options, int initialOption) override;
    std::optional<QString> showOpenDialog(QWidget* parent, FileChooser& chooser) override;
    std::optional<QString> showSaveDialog(QWidget* parent, FileChooser& chooser) override;

private:
    struct Answer {
        bool isChoice = false;
        int choice = CLOSED;
        std::optional<QString> path;
        std::optional<QString> browseTo;
    };

    void record(const Call& call);
    int nextChoice(const Call& call);
    std::optional<QString> nextFile(const Call& call, FileChooser& chooser);
    Call chooserCall(Kind kind, QWidget* parent, const FileChooser& chooser) const;
    Call boxCall(Kind kind, QWidget* parent, const QString& message, const QString& title, Icon icon) const;

    QList<Call> calls_;
    std::deque<Answer> answers_;
    std::function<void(const Call&)> hook_;
    Dialogs* realChoosers_ = nullptr;
};

const char* toString(ScriptedDialogs::Kind kind);
