// Outside text (a server's reason phrase, a product name from a file, a file name) reaches the
// value labels and the message boxes. It must be shown as the literal text: rendered as markup,
// an <img> tag makes the GUI thread open a local file, and a pipe with no writer blocks it for
// good.
#include "engine/FileDownloader.h"
#include "engine/SendQuery.h"
#include "model/Columns.h"
#include "tests/support/ArchiveServer.h"
#include "tests/support/RunSettings.h"
#include "tests/support/TestMain.h"
#include "tests/window/ShownMessage.h"
#include "tests/window/WindowFixture.h"
#include "toolkit/QtDialogs.h"
#include "toolkit/Task.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
const QStringList valueLabels{Vantrove::DLRUNSTATUS, Vantrove::DLDIR,      Vantrove::DLSTATUS,
                              Vantrove::DLSERVER,    Vantrove::DLPRODUCT,  Vantrove::DLFILE,
                              Vantrove::DLBYTES,     Vantrove::DLBYTERATE, Vantrove::TOTALPRODUCTS,
                              Vantrove::TOTALBYTES};

const QStringList markup{"<b>bold</b>",
                         "<font size=7>big</font>",
                         "a<i>b</i>.ql\nsecond line",
                         "<a href=\"x\">link</a>",
                         "&lt;escaped&gt; &amp;",
                         "<table><tr><td>cell</td></tr></table>",
                         "<br>",
                         "<h1>head</h1>"};

// A named pipe with no writer. Should the GUI thread open it, it would block there for good;
// after a generous deadline this opens the writing end, so that a failing test ends instead of
// hanging, and says so.
class PipeTrap {
public:
    PipeTrap() : path(dir.filePath("fifo")) {
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        rescuer = std::thread([this] {
            std::unique_lock lock(m);
            if (cv.wait_for(lock, 30s, [this] { return done; })) return;
            lock.unlock();
            while (!isDone()) {
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    rescued = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(50ms);
            }
        });
    }
    ~PipeTrap() {
        {
            std::lock_guard lock(m);
            done = true;
        }
        cv.notify_all();
        rescuer.join();
    }
    QString img() const { return "<img src=\"" + path + "\">"; }
    bool wasOpened() const { return rescued.load(); }

private:
    bool isDone() {
        std::lock_guard lock(m);
        return done;
    }
    QTemporaryDir dir;
    QString path;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> rescued{false};
    std::thread rescuer;
};

QLabel* labelOf(Vantrove* v, const QString& name) { return qobject_cast<QLabel*>(v->getComponent(name)); }

// Lays out and paints a widget as showing it would.
void render(QWidget* w) {
    (void)w->sizeHint();
    (void)w->grab();
}

// Runs act on the next modal dialog once it is up; closes a box left open, failing the test.
void onModal(const std::function<void(QMessageBox*)>& act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(box);
        if (box->isVisible()) box->done(0);
    });
    timer->start();
}
}  // namespace

TEST_F(WindowTest, ValueLabelsShowMarkupAsTheLiteralText) {
    start();
    vantrove->getTabbedPane()->setCurrentIndex(1);
    QCoreApplication::processEvents();
    for (const QString& name : valueLabels) {
        QLabel* label = labelOf(vantrove, name);
        ASSERT_NE(label, nullptr) << name.toStdString();
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name.toStdString();
        for (const QString& text : markup) {
            vantrove->setLabelText(name, text);
            render(label);
            EXPECT_EQ(label->text(), text);
        }
        // From a download thread the text reaches the label later, still as it stands.
        Task writer([&] { vantrove->setLabelText(name, markup[0] + name); });
        ASSERT_TRUE(writer.join(30s));
        ASSERT_TRUE(waitUntil([&] { return label->text() == markup[0] + name; })) << name.toStdString();
    }
    // Drawn as plain text, the tags take the room of their characters.
    QLabel* status = labelOf(vantrove, Vantrove::DLSTATUS);
    vantrove->setLabelText(Vantrove::DLSTATUS, "<font size=7>W</font>");
    QLabel reference("<font size=7>W</font>");
    reference.setTextFormat(Qt::PlainText);
    reference.setFont(status->font());
    EXPECT_EQ(status->sizeHint().width(), reference.sizeHint().width());
}

TEST_F(WindowTest, AnImageTagNamingAPipeNeverReachesTheFileSystem) {
    PipeTrap trap;
    start();
    vantrove->getTabbedPane()->setCurrentIndex(1);
    for (const QString& name : valueLabels) vantrove->setLabelText(name, trap.img());
    for (const QString& name : valueLabels) render(labelOf(vantrove, name));
    QCoreApplication::processEvents();
    EXPECT_FALSE(trap.wasOpened()) << "a label opened the file named in its text";

    QtDialogs realDialogs;
    onModal([](QMessageBox* box) { box->done(0); });
    realDialogs.showMessage(Vantrove::frame, "Format error in line: 2\n" + trap.img(), "Format Error",
                            Dialogs::Icon::Error);
    EXPECT_FALSE(trap.wasOpened()) << "a message box opened the file named in its text";
}

TEST(PlainTextBoxes, EveryKindShowsItsMessageAsTheLiteralText) {
    QWidget parent;
    parent.show();
    QtDialogs dialogs;
    const QList<std::function<void(const QString&)>> kinds{
        [&](const QString& m) { dialogs.showMessage(&parent, m, "Read Error", Dialogs::Icon::Error); },
        [&](const QString& m) { dialogs.showConfirm(&parent, m, "Delete Row", Dialogs::Icon::Question); },
        [&](const QString& m) {
            dialogs.showOption(&parent, m, "Download Directory", Dialogs::Icon::Question,
                               {"Yes", "Change", "Cancel"}, 0);
        },
    };
    for (int kind = 0; kind < kinds.size(); ++kind) {
        for (const QString& text : markup) {
            bool seen = false;
            onModal([&](QMessageBox* box) {
                seen = true;
                EXPECT_EQ(box->textFormat(), Qt::PlainText) << kind;
                EXPECT_EQ(box->text(), "File: " + text) << kind;
            });
            kinds[kind]("File: " + text);
            EXPECT_TRUE(seen) << kind;
        }
    }
}

// A line far beyond reading is cut, and is what keeps the box quick; a long list is not cut.
TEST(PlainTextBoxes, OnlyAHugeLineIsCut) {
    QWidget parent;
    parent.show();
    QtDialogs dialogs;
    const QString line = "object=" + QString(1 << 20, u'x');
    QString manyLines;
    for (int i = 0; i < 5000; ++i) manyLines += "line " + QString::number(i) + "\n";
    for (const QString& message : {"Format error in line: 2\n" + line + "\nFormat is: ...", manyLines}) {
        bool seen = false;
        onModal([&](QMessageBox* box) {
            seen = true;
            expectBoxAndButtonsOnScreen(box);
            const QString text = shownMessage(box);
            EXPECT_EQ(box->text(), text);
            if (message.startsWith("Format")) {
                // What is cut ends with an ellipsis; the start of the line is kept.
                EXPECT_LT(text.size(), 20'000);
                const QStringList shown = text.split('\n');
                ASSERT_EQ(shown.size(), 3);
                EXPECT_EQ(shown[0], "Format error in line: 2");
                EXPECT_TRUE(shown[1].startsWith("object=xxx"));
                EXPECT_TRUE(shown[1].endsWith(QChar(0x2026)));
                EXPECT_EQ(shown[2], "Format is: ...");
            } else {
                EXPECT_EQ(text, message);
            }
        });
        dialogs.showMessage(&parent, message, "Format Error", Dialogs::Icon::Error);
        EXPECT_TRUE(seen);
    }
}

// A reason phrase that looks like markup, from a real server through a real attempt.
TEST_F(WindowTest, AReasonPhraseFromTheServerIsShownAsItStands) {
    PipeTrap trap;
    ArchiveServer server;
    const std::string reason = "<b>Not</b> Found " + trap.img().toStdString();
    server.on("p", ArchiveReply::refused(404, reason));
    start();
    setQueryServer(*vantrove, server.baseUrl());
    vantrove->getTabbedPane()->setCurrentIndex(1);
    vantrove->setLabelText(Vantrove::DLDIR, dir.path());
    vantrove->getQModel()->addQueryRow("QEB.Ostrel.Product", "p", "QEB_ZIP");
    Task run([this] { FileDownloader(vantrove).run(); });
    ASSERT_TRUE(waitUntil([&] { return !run.isAlive(); }, 60s));
    QLabel* status = labelOf(vantrove, Vantrove::DLSTATUS);
    ASSERT_TRUE(waitUntil([&] { return status->text() == QString::fromStdString(reason); }));
    render(status);
    EXPECT_FALSE(trap.wasOpened());
    EXPECT_EQ(vantrove->getRModel()->getValueAt(0, RunlogColumn::Status).toString(),
              QString::fromStdString(reason));
}
