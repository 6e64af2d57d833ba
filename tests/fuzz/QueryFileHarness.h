/*
 * One process-wide Harness, built on the first call to get(), keeps a QApplication, a Vantrove
 * window, its content widget and an OpenFileAction alive for every input. Its members are set up
 * in declaration order, so the application exists before the window. The constructor fixes one
 * file path and installs the recording dialogs. Each run writes the input to that same file,
 * clears what the last run recorded, and calls readFile. It then compares the message boxes,
 * loaded rows, run log and Start Download state with the outcome that expected() computes from the
 * same bytes.
 */
#pragma once

// Runs the real reader, OpenFileAction::readFile, on a file holding the input, with a window
// built offscreen and a dialog double that answers at once, and compares what it did with the
// independent model of QueryListModel.h.

#include "app/ActionManager.h"
#include "app/OpenFileAction.h"
#include "app/Vantrove.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "tests/fuzz/QueryListModel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace querylist {

class Harness {
public:
    // A function-local static is built only once, so the application and window are not rebuilt
    // for each input.
    static Harness& get() {
        static Harness h;
        return h;
    }

    void run(const QByteArray& bytes) {
        {
            QFile f(path);
            FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write " + path);
            FUZZ_CHECK(f.write(bytes) == bytes.size(), "cannot write " + path);
        }
        // The dialogs object outlives every run, so the messages of the previous input must go
        // first.
        dialogs.messages.clear();
        // Turning these actions off first means the Start Download check below sees only what
        // reading this input switched on.
        v.enableActions(OpenFileAction::enableItems, false);
        action->readFile(path);
        // Lets work that readFile queued take effect before anything is checked.
        QCoreApplication::processEvents();

        // The servers and return types come from the same window the reader uses, so the model
        // judges rows by the same lists.
        const Outcome want = expected(bytes, path, v.getValidProductServers(), v.getValidReturnTypes());
        FUZZ_CHECK(dialogs.messages.size() == want.messages.size(),
                   QStringLiteral("%1 message boxes, expected %2")
                       .arg(dialogs.messages.size())
                       .arg(want.messages.size()));
        for (qsizetype i = 0; i < want.messages.size(); ++i) {
            FUZZ_CHECK(dialogs.messages[i].first == want.messages[i].first,
                       dialogs.messages[i].first + " where " + want.messages[i].first + " was due");
            FUZZ_CHECK(dialogs.messages[i].second == want.messages[i].second,
                       "message\n" + dialogs.messages[i].second + "\nexpected\n" + want.messages[i].second);
        }
        MyTableModel* q = v.getQModel();
        FUZZ_CHECK(q->getRowCount() == want.rows.size(),
                   QStringLiteral("%1 rows, expected %2").arg(q->getRowCount()).arg(want.rows.size()));
        // Column 0 holds the number and columns 1 to 3 hold server, name and type; the first row
        // must read 1, the second 2.
        for (int r = 0; r < q->getRowCount(); ++r) {
            FUZZ_CHECK(q->getValueAt(r, QueryColumn::Number) == QVariant(r + 1),
                       "rows are not numbered from 1");
            for (int c = 0; c < 3; ++c)
                FUZZ_CHECK(q->getValueAt(r, c + 1).toString() == want.rows[r][c], "a loaded value differs");
            FUZZ_CHECK(q->getValueAt(r, QueryColumn::Downloaded) == QVariant(false),
                       "a loaded row is marked downloaded");
        }
        // Reading a file must leave the run log model with no rows.
        FUZZ_CHECK(v.getRModel()->getRowCount() == 0, "the run log was not cleared");
        FUZZ_CHECK(v.getAction(Vantrove::START_DOWNLOAD)->isEnabled() == !want.rows.isEmpty(),
                   "Start Download enabled wrongly");
    }

private:
    // The application comes before every widget and action of the main object.
    static std::unique_ptr<QApplication> makeApp() {
        // These are static because QApplication keeps the argc reference and the argv pointers, so
        // both must outlive it.
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        // An existing setting is kept, so a run can still choose another platform.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }

    Harness() {
        FUZZ_CHECK(dir.isValid(), "no temporary directory");
        // The same file is overwritten for every input.
        path = dir.filePath("list.ql");
        // Installed globally, so every dialog the reader raises is recorded or aborts the run.
        Dialogs::setInstance(&dialogs);
        content.reset(v.getContent());
        action = std::make_unique<OpenFileAction>(&v);
    }

    // Because it is declared first, the application is also destroyed last, after the widget and
    // the action.
    std::unique_ptr<QApplication> app = makeApp();
    QTemporaryDir dir;
    QString path;
    RecordingDialogs dialogs;
    Vantrove v;
    std::unique_ptr<QWidget> content;
    std::unique_ptr<OpenFileAction> action;
};

}  // namespace querylist
