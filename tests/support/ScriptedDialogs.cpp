/*
 * Implements the scripted Dialogs double. Each show method builds a Call snapshot and records it,
 * which also runs the onShow hook, before it answers from the front of the single answer queue.
 * Questions take choice answers and choosers take file answers. If the front answer is missing or
 * of the wrong kind, the failure is reported with ADD_FAILURE, CLOSED or nullopt is returned, and
 * the queue is left as it was. Message boxes take no answer. Once passChoosersTo has set another
 * Dialogs, choosers are still recorded but are forwarded to it instead of being answered from the
 * script.
 */
#include "tests/support/ScriptedDialogs.h"

#include <gtest/gtest.h>

// Gives the kind a name for failure messages; the final return covers a value outside the enum,
// which no case of the switch matches.
const char* toString(ScriptedDialogs::Kind kind) {
    switch (kind) {
        case ScriptedDialogs::Kind::Message:
            return "message";
        case ScriptedDialogs::Kind::Confirm:
            return "confirm";
        case ScriptedDialogs::Kind::Option:
            return "option";
        case ScriptedDialogs::Kind::Open:
            return "open chooser";
        case ScriptedDialogs::Kind::Save:
            return "save chooser";
    }
    return "?";
}

// The destructor sets the instance to nullptr rather than restoring whatever was installed before
// this object.
ScriptedDialogs::ScriptedDialogs() { Dialogs::setInstance(this); }

ScriptedDialogs::~ScriptedDialogs() {
    Dialogs::setInstance(nullptr);
    // The instance is cleared first, so dialogs shown during teardown no longer reach this object;
    // leftover answers mean scripted dialogs never appeared, reported as a non-fatal failure.
    EXPECT_TRUE(answers_.empty()) << answers_.size() << " scripted dialog answer(s) never used";
}

// Both kinds of answer share one queue, so a test must script them in the exact order the program
// asks; CLOSED fills the unused choice field of file answers.
void ScriptedDialogs::answerChoice(int choice) { answers_.push_back({true, choice, {}, {}}); }

void ScriptedDialogs::answerFile(const QString& path, const std::optional<QString>& browseTo) {
    answers_.push_back({false, CLOSED, path, browseTo});
}

// A path of nullopt marks the cancel, and the show methods return it unchanged.
void ScriptedDialogs::answerCancel(const std::optional<QString>& browseTo) {
    answers_.push_back({false, CLOSED, std::nullopt, browseTo});
}

// Filters the recorded calls, so clear() empties this list too.
QList<std::pair<QString, QString>> ScriptedDialogs::messages() const {
    QList<std::pair<QString, QString>> out;
    for (const Call& c : calls_)
        if (c.kind == Kind::Message) out.append({c.title, c.message});
    return out;
}

// The hook runs after the call is recorded, so calls() already includes it, and before the answer
// is taken, so pendingAnswers() still counts it.
void ScriptedDialogs::record(const Call& call) {
    calls_.append(call);
    if (hook_) hook_(call);
}

// Only the front answer is looked at: a file answer in front makes the question fail instead of
// skipping ahead, and that file answer stays queued.
int ScriptedDialogs::nextChoice(const Call& call) {
    if (answers_.empty() || !answers_.front().isChoice) {
        ADD_FAILURE() << "no scripted answer for " << toString(call.kind) << " \"" << call.title.toStdString()
                      << "\": " << call.message.toStdString();
        return CLOSED;
    }
    const int choice = answers_.front().choice;
    answers_.pop_front();
    return choice;
}

std::optional<QString> ScriptedDialogs::nextFile(const Call& call, FileChooser& chooser) {
    if (answers_.empty() || answers_.front().isChoice) {
        ADD_FAILURE() << "no scripted answer for " << toString(call.kind) << " (chooser title \""
                      << call.chooserTitle.toStdString() << "\")";
        return std::nullopt;
    }
    const Answer answer = answers_.front();
    answers_.pop_front();
    // browseTo changes the live chooser before returning. For example, answerCancel("/data")
    // leaves the chooser at /data and returns nullopt, while the recorded Call keeps the earlier
    // directory.
    if (answer.browseTo) chooser.setCurrentDirectory(*answer.browseTo);
    return answer.path;
}

// Snapshots the title, mode and directory at show time, so later changes to the chooser do not
// alter the recorded call.
ScriptedDialogs::Call ScriptedDialogs::chooserCall(Kind kind, QWidget* parent,
                                                   const FileChooser& chooser) const {
    Call c;
    c.kind = kind;
    c.parent = parent;
    c.chooserTitle = chooser.getDialogTitle();
    c.chooserMode = chooser.getFileSelectionMode();
    c.chooserDirectory = chooser.getCurrentDirectory();
    return c;
}

ScriptedDialogs::Call ScriptedDialogs::boxCall(Kind kind, QWidget* parent, const QString& message,
                                               const QString& title, Icon icon) const {
    Call c;
    c.kind = kind;
    c.parent = parent;
    c.title = title;
    c.message = message;
    c.icon = icon;
    return c;
}

// Recorded only; a message box takes nothing from the answer queue.
void ScriptedDialogs::showMessage(QWidget* parent, const QString& message, const QString& title, Icon icon) {
    const Call c = boxCall(Kind::Message, parent, message, title, icon);
    record(c);
}

int ScriptedDialogs::showConfirm(QWidget* parent, const QString& message, const QString& title, Icon icon) {
    const Call c = boxCall(Kind::Confirm, parent, message, title, icon);
    record(c);
    return nextChoice(c);
}

int ScriptedDialogs::showOption(QWidget* parent, const QString& message, const QString& title, Icon icon,
                                const QStringList& options, int initialOption) {
    Call c = boxCall(Kind::Option, parent, message, title, icon);
    c.options = options;
    c.initialOption = initialOption;
    record(c);
    return nextChoice(c);
}

std::optional<QString> ScriptedDialogs::showOpenDialog(QWidget* parent, FileChooser& chooser) {
    const Call c = chooserCall(Kind::Open, parent, chooser);
    record(c);
    // Forwarded choosers leave the queue alone, so file answers scripted for them stay pending and
    // fail the test at teardown.
    if (realChoosers_) return realChoosers_->showOpenDialog(parent, chooser);
    return nextFile(c, chooser);
}

std::optional<QString> ScriptedDialogs::showSaveDialog(QWidget* parent, FileChooser& chooser) {
    const Call c = chooserCall(Kind::Save, parent, chooser);
    record(c);
    if (realChoosers_) return realChoosers_->showSaveDialog(parent, chooser);
    return nextFile(c, chooser);
}
