/*
 * Tests the dialog layer in two forms: QtDialogs, which opens real Qt message boxes and file
 * dialogs, and ScriptedDialogs, which answers from a queued script and records the calls made to
 * it. Each Qt test registers a handler with whenModal before making the show call, and that show
 * call blocks until the box is answered. The handler inspects the modal widget's title, text,
 * icon, buttons and placement, then answers it by clicking a button, closing it or rejecting it.
 * The test then checks the value that the show call returned. Helpers find buttons in on-screen
 * order, type a path into a file dialog, and build messages too long for the screen.
 */
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestMain.h"
#include "tests/window/ShownMessage.h"
#include "toolkit/QtDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

namespace {
// Types the file's name into the dialog, as a user would, and approves it.
void selectAndAccept(QFileDialog* d, const QString& path) {
    // The directory is set first so that the bare file name typed below resolves against it.
    // ASSERT_NE inside a void helper returns only from this helper, so a missing name edit fails
    // the test while the caller goes on.
    d->setDirectory(QFileInfo(path).absolutePath());
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QFileInfo(path).fileName());
    // With the default connection type and the dialog in this thread, invokeMethod runs accept
    // synchronously, before the helper returns.
    QMetaObject::invokeMethod(d, "accept");
}

// The box's buttons, left to right as shown.
QList<QPushButton*> buttonsInOrder(QMessageBox* box) {
    // findChildren gives child order, not layout order, and includes hidden buttons. Hidden ones
    // are dropped and the rest are sorted by global x, so index 0 is the leftmost button the user
    // sees.
    QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
    buttons.erase(
        std::remove_if(buttons.begin(), buttons.end(), [](QPushButton* b) { return !b->isVisible(); }),
        buttons.end());
    // Global positions are compared because the buttons can sit in different nested widgets, where
    // local x values would not be comparable.
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    return buttons;
}

// What "Delete Row" asks over rows 1 to count; every seventh name looks like markup.
QString deleteRowsText(int count) {
    QString text = QStringLiteral("Delete the following rows:\n");
    // For count 200, the rows 7, 14, …, 196 (28 rows) get "<b>bold</b>" because row % 7 is zero
    // there. Since arg fills every %1, row 3 reads "3. QEB/run_3/product.fits".
    for (int row = 1; row <= count; ++row)
        text += QStringLiteral("%1. QEB/run_%1/%2.fits\n").arg(row).arg(row % 7 ? "product" : "<b>bold</b>");
    return text;
}

// A "Read Error" over a path of 2,000 characters: of many folders, or one unbroken name.
QString readErrorText(bool folders) {
    QString path = QStringLiteral("/archive/");
    // Each "segment_NNNN/" adds 13 characters, so from the 9 characters of "/archive/" the loop
    // stops after 154 parts at 2,011 characters. leftJustified with truncate set then cuts this to
    // exactly 2,000. Without folders the loop never runs, and the path becomes "/archive/" padded
    // with 'p', one name with no slash to break at.
    for (int part = 0; folders && path.size() < 2000; ++part)
        path += QStringLiteral("segment_%1/").arg(part, 4, 10, QChar(u'0'));
    path = path.leftJustified(2000, u'p', true);
    return "Error reading file: " + path + "\nError: No such file or directory";
}
}  // namespace

// seen proves the handler ran at all, since a failed ASSERT inside the lambda leaves only the
// lambda.
TEST(QtDialogs, MessageHasTitleIconParentAndOneOkButton) {
    QWidget parent;
    parent.show();
    QtDialogs dialogs;
    bool seen = false;
    whenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->windowTitle(), "Read Error");
        EXPECT_EQ(box->text(), "Error reading file: x\nError: gone");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->parentWidget(), &parent);
        // There is exactly one visible button, with AcceptRole. Clicking it is what lets
        // showMessage return.
        const auto buttons = buttonsInOrder(box);
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(box->buttonRole(buttons[0]), QMessageBox::AcceptRole);
        buttons[0]->click();
    });
    dialogs.showMessage(&parent, "Error reading file: x\nError: gone", "Read Error", Dialogs::Icon::Error);
    EXPECT_TRUE(seen);
}

// Each case installs a fresh handler before its own showConfirm, because every call opens a new
// box. Closing the box is expected to give CLOSED, distinct from CANCEL.
TEST(QtDialogs, ConfirmTellsOkCancelAndClosedApart) {
    QtDialogs dialogs;
    struct Case {
        std::function<void(QMessageBox*)> act;
        int expected;
    } cases[] = {
        {[](QMessageBox* b) { b->button(QMessageBox::Ok)->click(); }, Dialogs::OK},
        {[](QMessageBox* b) { b->button(QMessageBox::Cancel)->click(); }, Dialogs::CANCEL},
        {[](QMessageBox* b) { b->close(); }, Dialogs::CLOSED},
    };
    for (const Case& c : cases) {
        whenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->icon(), QMessageBox::Question);
            // Two visible buttons, the Ok and Cancel ones that the case actions look up by their
            // standard identifiers.
            EXPECT_EQ(buttonsInOrder(box).size(), 2);
            c.act(box);
        });
        EXPECT_EQ(dialogs.showConfirm(nullptr, "Sure?", "Confirm", Dialogs::Icon::Question), c.expected);
    }
}

// The option labels must appear left to right in the order given, and index 1, the initial-option
// argument, must be the default button. The returned value is the clicked button's index in
// options, so clicking "Cancel" yields 2 and not Dialogs::CANCEL.
TEST(QtDialogs, OptionShowsTheProgramsButtonsInOrderWithTheInitialOneAsDefault) {
    QtDialogs dialogs;
    const QStringList options{"Yes", "Change", "Cancel"};
    whenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        const auto buttons = buttonsInOrder(box);
        ASSERT_EQ(buttons.size(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(buttons[i]->text(), options[i]);
        EXPECT_EQ(box->defaultButton(), buttons[1]);
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        buttons[2]->click();
    });
    EXPECT_EQ(dialogs.showOption(nullptr, "Use this download directory?", "Download Directory",
                                 Dialogs::Icon::Warning, options, 1),
              2);
    // Closing the box without choosing yields CLOSED instead of any option index.
    whenModal([](QWidget* w) { w->close(); });
    EXPECT_EQ(dialogs.showOption(nullptr, "m", "t", Dialogs::Icon::Question, options, 0), Dialogs::CLOSED);
}

// Messages too long for the screen: each kind shows all of one, with the box and its buttons on
// the screen, and still answers as it did.
TEST(QtDialogs, EveryKindShowsAllOfALongMessageWithinTheScreen) {
    // Three kinds times three long messages open nine boxes in turn, each answered by clicking
    // kind.button.
    QWidget parent;
    parent.show();
    QtDialogs dialogs;
    const QStringList options{"Yes", "Change", "Cancel"};
    struct Kind {
        const char* name;
        std::function<int(const QString&)> show;
        QString button;  // the one clicked
        // For message, the OK button is expected not to be the box's default. For confirm and
        // option, the clicked button is expected to be the default.
        bool isDefault;
        int answer;
    } kinds[] = {
        {"message",
         [&](const QString& m) {
             dialogs.showMessage(&parent, m, "Read Error", Dialogs::Icon::Error);
             // showMessage returns nothing, so OK is returned here to let all kinds be compared
             // the same way.
             return Dialogs::OK;
         },
         "OK", false, Dialogs::OK},
        {"confirm",
         [&](const QString& m) {
             return dialogs.showConfirm(&parent, m, "Delete Row", Dialogs::Icon::Question);
         },
         "OK", true, Dialogs::OK},
        {"option",
         [&](const QString& m) {
             return dialogs.showOption(&parent, m, "Download Directory", Dialogs::Icon::Question, options, 1);
         },
         "Change", true, 1},
    };
    for (const Kind& kind : kinds) {
        for (const QString& message : {deleteRowsText(200), readErrorText(true), readErrorText(false)}) {
            SCOPED_TRACE(std::string(kind.name) + ": " + message.left(30).toStdString());
            bool seen = false;
            whenModal([&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                ASSERT_NE(box, nullptr);
                seen = true;
                // The displayed text must equal the whole message, with nothing cut. Plain-text
                // format makes "<b>bold</b>" show literally instead of as bold.
                EXPECT_EQ(shownMessage(box), message);
                EXPECT_EQ(box->text(), message);
                EXPECT_EQ(box->textFormat(), Qt::PlainText);
                expectBoxAndButtonsOnScreen(box);
                const auto buttons = buttonsInOrder(box);
                const auto button = std::find_if(buttons.begin(), buttons.end(),
                                                 [&](QPushButton* b) { return b->text() == kind.button; });
                ASSERT_NE(button, buttons.end());
                EXPECT_EQ(box->defaultButton() == *button, kind.isDefault);
                (*button)->click();
            });
            // The handler is registered first because kind.show blocks until the handler clicks.
            EXPECT_EQ(kind.show(message), kind.answer);
            EXPECT_TRUE(seen);
        }
    }
}

// Qt lays an open box out anew when its style or font changes; the box stays fitted to the
// screen and the message whole.
TEST(QtDialogs, AnOpenBoxStaysFittedWhenQtLaysItOutAnew) {
    // Changing the style or the font makes Qt relayout a box that is already open. The test checks
    // the message and the on-screen fit again after each change, over 2 changes times 2 messages.
    QWidget parent;
    parent.show();
    QtDialogs dialogs;
    // Held for the whole test so the style stays alive while any box uses it.
    const std::unique_ptr<QStyle> style(QStyleFactory::create("Fusion"));
    ASSERT_NE(style, nullptr);
    const struct {
        const char* name;
        std::function<void(QMessageBox*)> apply;
    } changes[] = {
        {"style", [&](QMessageBox* box) { box->setStyle(style.get()); }},
        {"font",
         [](QMessageBox* box) {
             QFont font = box->font();
             // The point size grows by half, for example from 9 pt to 13.5 pt.
             font.setPointSizeF(font.pointSizeF() * 1.5);
             box->setFont(font);
         }},
    };
    for (const auto& change : changes) {
        for (const QString& message : {deleteRowsText(200), readErrorText(true)}) {
            SCOPED_TRACE(std::string(change.name) + ": " + message.left(30).toStdString());
            bool seen = false;
            whenModal([&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                ASSERT_NE(box, nullptr);
                seen = true;
                change.apply(box);
                // Posted events are flushed and then processed so that the layout requests from
                // the change run before anything is measured.
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                EXPECT_EQ(shownMessage(box), message);
                expectBoxAndButtonsOnScreen(box);
                box->button(QMessageBox::Cancel)->click();
            });
            EXPECT_EQ(dialogs.showConfirm(&parent, message, "Delete Row", Dialogs::Icon::Question),
                      Dialogs::CANCEL);
            EXPECT_TRUE(seen);
        }
    }
}

// One chooser serves three dialogs in a row, each reading and updating its current directory.
TEST(QtDialogs, ChooserStartsInItsDirectoryAndKeepsTheFolderBrowsedTo) {
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("sub"));
    QFile f(tmp.filePath("sub/list.ql"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QtDialogs dialogs;
    FileChooser chooser;
    chooser.setCurrentDirectory(tmp.path());
    chooser.setDialogTitle("Pick");

    whenModal([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), "Pick");
        EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptOpen);
        // Canonical paths are compared because the temporary directory may be reached through a
        // symlink.
        EXPECT_EQ(QDir(d->directory()).canonicalPath(), QDir(tmp.path()).canonicalPath());
        // The handler browses into sub before accepting, so the chooser is expected to remember
        // sub, not the directory it started in.
        d->setDirectory(tmp.filePath("sub"));
        selectAndAccept(d, tmp.filePath("sub/list.ql"));
    });
    const auto chosen = dialogs.showOpenDialog(nullptr, chooser);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(QFileInfo(*chosen).canonicalFilePath(), QFileInfo(f).canonicalFilePath());
    EXPECT_EQ(QDir(chooser.getCurrentDirectory()).canonicalPath(), QDir(tmp.filePath("sub")).canonicalPath());

    // In DirectoriesOnly mode the dialog shows folders only. Rejecting it returns an empty result,
    // yet the folder browsed to, tmp, is still kept.
    chooser.setFileSelectionMode(FileChooser::Mode::DirectoriesOnly);
    whenModal([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(d->testOption(QFileDialog::ShowDirsOnly));
        d->setDirectory(tmp.path());
        d->reject();
    });
    EXPECT_FALSE(dialogs.showOpenDialog(nullptr, chooser));
    EXPECT_EQ(QDir(chooser.getCurrentDirectory()).canonicalPath(), QDir(tmp.path()).canonicalPath());

    // The save dialog does not confirm an overwrite, and new.ql need not exist beforehand.
    chooser.setFileSelectionMode(FileChooser::Mode::FilesOnly);
    whenModal([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_TRUE(d->testOption(QFileDialog::DontConfirmOverwrite));
        selectAndAccept(d, tmp.filePath("new.ql"));
    });
    const auto saved = dialogs.showSaveDialog(nullptr, chooser);
    ASSERT_TRUE(saved);
    EXPECT_EQ(QFileInfo(*saved).fileName(), "new.ql");
}

// Constructing a ScriptedDialogs makes it Dialogs::instance(). Queued answers are taken in order
// by the calls that need one: CANCEL goes to showConfirm and 1 to showOption, while showMessage
// consumes nothing.
TEST(ScriptedDialogs, RecordsEveryCallAndAnswersFromItsScript) {
    ScriptedDialogs dialogs;
    EXPECT_EQ(&Dialogs::instance(), &dialogs);
    QWidget parent;
    FileChooser chooser;
    chooser.setCurrentDirectory("/tmp");
    dialogs.answerChoice(Dialogs::CANCEL);
    dialogs.answerChoice(1);
    // The second argument moves the chooser's current directory to /var when this answer is used.
    dialogs.answerFile("/tmp/a.ql", QString("/var"));
    dialogs.answerCancel();

    Dialogs::instance().showMessage(&parent, "msg", "Format Error", Dialogs::Icon::Error);
    EXPECT_EQ(Dialogs::instance().showConfirm(&parent, "q", "t", Dialogs::Icon::Question), Dialogs::CANCEL);
    EXPECT_EQ(Dialogs::instance().showOption(&parent, "q", "t", Dialogs::Icon::Question, {"A", "B"}, 0), 1);
    EXPECT_EQ(Dialogs::instance().showOpenDialog(&parent, chooser), QString("/tmp/a.ql"));
    EXPECT_EQ(chooser.getCurrentDirectory(), "/var");
    EXPECT_EQ(Dialogs::instance().showSaveDialog(&parent, chooser), std::nullopt);

    // Five calls are recorded in order, each with the chooser directory as it stood at call time:
    // /tmp for the open call and /var for the save call.
    const auto& calls = dialogs.calls();
    ASSERT_EQ(calls.size(), 5);
    EXPECT_EQ(calls[0].kind, ScriptedDialogs::Kind::Message);
    EXPECT_EQ(calls[0].icon, Dialogs::Icon::Error);
    EXPECT_EQ(calls[0].parent, &parent);
    EXPECT_EQ(calls[2].options, QStringList({"A", "B"}));
    EXPECT_EQ(calls[3].chooserDirectory, "/tmp");
    EXPECT_EQ(calls[4].chooserDirectory, "/var");
    // messages() lists (title, text) pairs for message calls only.
    EXPECT_EQ(dialogs.messages(), (QList<std::pair<QString, QString>>{{"Format Error", "msg"}}));
}
