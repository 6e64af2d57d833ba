// "Save File" on a full disk, past the file-size limit, over a target that is no regular file and
// under a signal: the user keeps the old list or the whole new one, and a failure says so.
#include "app/SaveQueriesAction.h"
#include "tests/window/SaveFormFixture.h"
#include "toolkit/DeleteOnExit.h"

#include "tests/support/GiveRootUp.h"
#include "tests/support/Mounted.h"
#include "tests/support/TestMain.h"

#include <QProcess>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Every name in a folder, hidden ones included: what a save leaves beside the list.
QStringList everyEntry(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

const QByteArray oldList =
    "Vantrove Query List v1.2\nobject=QEB.Brenn.Product&keywordQuery=OFSN+%3D+/old+AND+RT+%3D+RAW\n";
const QByteArray newLine = "object=QEB.Tavik.Product&keywordQuery=OFSN+%3D+/some/long/path+AND+RT+%3D+RAW\n";

QByteArray newList(int rows) { return "Vantrove Query List v1.2\n" + newLine.repeated(rows); }

void addRows(Vantrove* vantrove, int rows) {
    for (int r = 0; r < rows; ++r)
        vantrove->getQModel()->addQueryRow("QEB.Tavik.Product", "/some/long/path", "RAW");
}

class SaveFaultTest : public SaveFormTest {};
INSTANTIATE_TEST_SUITE_P(NewFile, SaveFaultTest, ::testing::ValuesIn(newFileForms), formName);

// Exactly one box, and every line of it.
void expectWriteError(const ScriptedDialogs& dialogs, const QString& path, const QString& why) {
    ASSERT_EQ(dialogs.messages().size(), 1) << (dialogs.messages().isEmpty() ? "no box" : "more boxes");
    EXPECT_EQ(dialogs.messages()[0].first.toStdString(), "Write Error");
    EXPECT_EQ(dialogs.messages()[0].second.toStdString(),
              ("Error writing file: " + path + "\nError " + why).toStdString());
    EXPECT_EQ(dialogs.calls().last().parent, Vantrove::frame);
    EXPECT_EQ(dialogs.calls().last().icon, Dialogs::Icon::Error);
}

// Fills the file system of folder: its blocks with the file "filler", and, when asked, its inodes
// with empty files. Either ends on "No space left on device".
void fill(const QString& folder, bool inodesToo) {
    const int fd =
        ::open(QFile::encodeName(folder + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::array<char, 4096> block{};
    while (::write(fd, block.data(), block.size()) > 0) {}
    const int blocksFull = errno;
    ::close(fd);
    ASSERT_EQ(blocksFull, ENOSPC);
    for (int i = 0; inodesToo; ++i) {
        ASSERT_LT(i, 100000) << "the inodes do not run out";
        const int empty = ::open(QFile::encodeName(folder + "/inode-" + QString::number(i)).constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (empty < 0) {
            ASSERT_EQ(errno, ENOSPC);
            break;
        }
        ::close(empty);
    }
}

// On a full disk the box says so and the old list stays, whether the whole new list waited in the
// buffer until the end or the writing failed part-way; no half-written file is left beside it.
// Where the folder would take a new file but the disk has no room for one (no inode left), the
// list is not written in place instead: that write would fail too, and by then the old list
// would be gone.
TEST_P(SaveFaultTest, SaveOnAFullDiskSaysWriteErrorAndKeepsTheOldList) {
    const QString small = dir.filePath("small");
    Mounted disk(small, "size=64k,nr_inodes=64");
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a small file system (needs root)";
    start();
    const QString path = small + "/list.ql";
    const struct Case {
        int rows;
        bool inodesToo;
    } cases[] = {{1, false}, {2000, false}, {2000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows" << (c.inodesToo ? ", no inode left" : ""));
        for (const QString& name : QDir(small).entryList(QDir::Files | QDir::Hidden))
            ASSERT_TRUE(QFile::remove(small + "/" + name));
        writeFile("small/list.ql", oldList);
        ASSERT_NO_FATAL_FAILURE(fill(small, c.inodesToo));
        const QStringList files = QDir(small).entryList(QDir::Files | QDir::Hidden);
        vantrove->clearTabs();
        addRows(vantrove, c.rows);
        const QList<QStringList> before = this->rows();
        dialogs.clear();
        dialogs.answerFile(path);
        SaveQueriesAction(vantrove).trigger();
        expectWriteError(dialogs, path, "No space left on device");
        EXPECT_EQ(contents(path), oldList);
        EXPECT_EQ(QDir(small).entryList(QDir::Files | QDir::Hidden), files);
        EXPECT_EQ(this->rows(), before);
    }
}

// For good, in a child: a write past 1024 bytes fails with "File too large".
void limitFileSize() {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    limit.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

constexpr const char* limitChildVariable = "VANTROVE_SAVE_LIMIT_DIR";

class SaveUnderLimitChild : public WindowTest {};

// The child's half: a list a little larger than the file-size limit, small enough to stay in the
// buffer until the end of the save.
TEST_F(SaveUnderLimitChild, SavesAListLargerThanTheLimit) {
    const QString folder = qEnvironmentVariable(limitChildVariable);
    if (folder.isEmpty()) GTEST_SKIP() << "runs only as the child of SaveOverTheFileSizeLimit...";
    useFormOfEnvironment();
    start();
    addRows(vantrove, 20);
    ASSERT_GT(newList(20).size(), 1024);
    ASSERT_NO_FATAL_FAILURE(limitFileSize());
    const QString path = folder + "/list.ql";
    dialogs.answerFile(path);
    SaveQueriesAction(vantrove).trigger();
    expectWriteError(dialogs, path, "File too large");
}

TEST_P(SaveFaultTest, SaveOverTheFileSizeLimitSaysWriteErrorAndKeepsTheOldList) {
    const QString path = writeFile("list.ql", oldList);
    QProcess child;
    startChild(child, "SaveUnderLimitChild.*", limitChildVariable, dir.path(), {formSetting()});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[       OK ] SaveUnderLimitChild.")) << out.toStdString();
    EXPECT_EQ(contents(path), oldList);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"list.ql"}));
}

// Comes as the FIFO's reader once the deadline has passed, so that a save that waits for one goes
// on and the test fails instead of hanging. The read end stays open until stop(): a write
// without a reader would end the process by SIGPIPE.
class FifoWatchdog {
public:
    explicit FifoWatchdog(const QString& fifo)
        : thread([this, path = QFile::encodeName(fifo)] {
              std::unique_lock lock(m);
              if (wake.wait_for(lock, 30s, [this] { return stopped; })) return;
              fired = true;
              readEnd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
              wake.wait(lock, [this] { return stopped; });
          }) {}
    ~FifoWatchdog() { stop(); }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // Whether the deadline passed first.
    bool stop() {
        if (thread.joinable()) {
            {
                std::lock_guard lock(m);
                stopped = true;
            }
            wake.notify_all();
            thread.join();
        }
        if (readEnd >= 0) ::close(readEnd);
        readEnd = -1;
        return fired;
    }

private:
    std::mutex m;
    std::condition_variable wake;
    bool stopped = false;
    bool fired = false;
    int readEnd = -1;
    std::thread thread;
};

// A target that exists and is no regular file is refused at once, without being opened, and is
// left as it was.
TEST_P(SaveFaultTest, SavingOverAFifoASocketOrADeviceSaysWriteErrorAtOnce) {
    start();
    addRows(vantrove, 1);
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString socketPath = dir.filePath("socket");
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(socketPath);
        ASSERT_LT(static_cast<size_t>(name.size()), sizeof address.sun_path);
        std::copy(name.begin(), name.end(), address.sun_path);
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(s, 0);
        EXPECT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(s);
    }
    const struct Case {
        QString path;
        QString why;
        mode_t type;
    } cases[] = {{fifo, "Not a regular file: a named pipe", S_IFIFO},
                 {socketPath, "Not a regular file: a socket", S_IFSOCK},
                 {"/dev/null", "Not a regular file: a device", S_IFCHR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        dialogs.clear();
        dialogs.answerFile(c.path);
        FifoWatchdog watchdog(c.path);
        SaveQueriesAction(vantrove).trigger();
        EXPECT_FALSE(watchdog.stop()) << "the save waited for a reader of the FIFO";
        expectWriteError(dialogs, c.path, c.why);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(c.path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    }
    EXPECT_EQ(rows().size(), 1);
}

constexpr const char* signalChildVariable = "VANTROVE_SAVE_SIGNAL_DIR";
// Large enough that the save is still writing when the signal comes.
constexpr int bigList = 2'000'000;

// The child's half of a test that ends the child by a signal during a save.
class SaveUntilSignalChild : public WindowTest {
public:
    // Saves a big list to path, saying "saving" first; the signal ends the process, nothing else.
    void saveUntilTheSignal(const QString& path) {
        start();
        addRows(vantrove, bigList);
        dialogs.answerFile(path);
        std::cout << "saving" << std::endl;
        SaveQueriesAction(vantrove).trigger();
        waitUntil([] { return false; }, 120s);
        ADD_FAILURE() << "no signal came";
    }
};

// Reads the child's output into out until it holds line, or the child has ended; whether it is
// still running.
bool awaitLine(QProcess& child, QByteArray& out, const QByteArray& line) {
    waitUntil(
        [&] {
            out += child.readAllStandardOutput();
            return out.contains(line + '\n') || child.state() == QProcess::NotRunning;
        },
        300s);
    return child.state() == QProcess::Running;
}

// As a user who is not root (root writes anywhere): makes folder/locked, a folder that takes no
// new file, with the old list in it as list.ql, which the user may write. Its path goes to path.
void lockedListAsUser(QTemporaryDir& rootsDir, const QString& folder, QString& path) {
    if (::geteuid() == 0) rootsDir.remove();
    ASSERT_TRUE(giveRootUp());
    const QString locked = folder + "/locked";
    ASSERT_TRUE(QDir().mkdir(locked));
    path = locked + "/list.ql";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(oldList), oldList.size());
    }
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    QFile probe(locked + "/probe");
    ASSERT_FALSE(probe.open(QIODevice::WriteOnly)) << "the folder must refuse new files";
}

// A folder that a child which gives root up can make its own folder in.
void openToAll(const QString& folder) {
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
}

constexpr const char* inPlaceChildVariable = "VANTROVE_SAVE_IN_PLACE_DIR";
constexpr const char* inPlaceCaseVariable = "VANTROVE_SAVE_IN_PLACE_CASE";

// A save in place on a full disk or past the file-size limit. Without a reason, the new list fits
// in the old one's blocks and saves.
struct InPlaceCase {
    const char* name;
    bool fullDisk;
    int rows;
    const char* why;
};
const InPlaceCase inPlaceCases[] = {
    {"FullDisk", true, 2000, "No room could be set aside for the new list: No space left on device"},
    {"FileSizeLimit", false, 20, "No room could be set aside for the new list: File too large"},
    {"FullDiskRoomInTheOldBlocks", true, 1, nullptr},
};
void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

class SaveInPlaceFaultChild : public WindowTest {};

// The child's half: the list is written in place, the disk full or the file-size limit below the
// new list's size (small enough to stay in the buffer until the end of the save).
TEST_F(SaveInPlaceFaultChild, SavesInPlace) {
    const QString folder = qEnvironmentVariable(inPlaceChildVariable);
    if (folder.isEmpty()) GTEST_SKIP() << "runs only as the child of SaveInPlace...";
    const InPlaceCase* c =
        std::find_if(std::begin(inPlaceCases), std::end(inPlaceCases), [](const InPlaceCase& x) {
            return qEnvironmentVariable(inPlaceCaseVariable) == QLatin1String(x.name);
        });
    ASSERT_NE(c, std::end(inPlaceCases));
    QString path;
    ASSERT_NO_FATAL_FAILURE(lockedListAsUser(dir, folder, path));
    if (c->fullDisk) {
        ASSERT_NO_FATAL_FAILURE(fill(folder, false));
    } else {
        ASSERT_GT(newList(c->rows).size(), 1024);
        ASSERT_NO_FATAL_FAILURE(limitFileSize());
    }
    start();
    addRows(vantrove, c->rows);
    dialogs.answerFile(path);
    SaveQueriesAction(vantrove).trigger();
    if (c->why) {
        expectWriteError(dialogs, path, c->why);
        EXPECT_EQ(contents(path), oldList);
    } else {
        EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().value(0).second.toStdString();
        EXPECT_EQ(contents(path), newList(c->rows));
    }
    EXPECT_EQ(everyEntry(folder + "/locked"), QStringList({"list.ql"}));
}

class SaveInPlace : public ::testing::TestWithParam<InPlaceCase> {};
INSTANTIATE_TEST_SUITE_P(Fault, SaveInPlace, ::testing::ValuesIn(inPlaceCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Where the folder takes no new file and the list is written in place, room for the whole new
// list is set aside before the first old byte is overwritten: a full disk or the file-size
// limit then says "Write Error" with the old list as it was, byte for byte.
TEST_P(SaveInPlace, OnAFullDiskOrPastTheFileSizeLimitKeepsTheOldListOrSavesTheWholeNewOne) {
    const InPlaceCase& c = GetParam();
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    ASSERT_NO_FATAL_FAILURE(openToAll(top.path()));
    QString folder = top.path();
    std::optional<Mounted> disk;
    if (c.fullDisk) {
        folder = top.filePath("small");
        disk.emplace(folder, "size=64k,mode=1777");
        if (!disk->ok()) GTEST_SKIP() << "cannot mount a small file system (needs root)";
    }
    QProcess child;
    startChild(child, "SaveInPlaceFaultChild.*", inPlaceChildVariable, folder,
               {QString::fromLatin1(inPlaceCaseVariable) + "=" + c.name});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[       OK ] SaveInPlaceFaultChild.")) << out.toStdString();
    EXPECT_EQ(contents(folder + "/locked/list.ql"), c.why ? oldList : newList(c.rows));
}

class SaveInPlaceSignalChild : public SaveUntilSignalChild {};

// The child's half: a big list saved in place over the old one. The parent sends SIGTERM during
// the save.
TEST_F(SaveInPlaceSignalChild, SavesABigListInPlace) {
    const QString top = qEnvironmentVariable(signalChildVariable);
    if (top.isEmpty()) GTEST_SKIP() << "runs only as the child of SigtermDuringASaveInPlace...";
    DeleteOnExit::endOnSignals();
    QString path;
    ASSERT_NO_FATAL_FAILURE(lockedListAsUser(dir, top, path));
    saveUntilTheSignal(path);
}

// A signal during a save in place ends the process only once the save is done: the file holds
// the whole new list, never a part of it, and the process ends by the signal.
TEST_F(WindowTest, SigtermDuringASaveInPlaceEndsTheProcessWithTheWholeNewList) {
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    ASSERT_NO_FATAL_FAILURE(openToAll(top.path()));
    const QString path = top.filePath("locked/list.ql");
    QProcess child;
    startChild(child, "SaveInPlaceSignalChild.*", signalChildVariable, top.path());
    QByteArray out;
    ASSERT_TRUE(awaitLine(child, out, "saving")) << out.toStdString();
    // The old list is emptied first: a larger file is the new list under way.
    qint64 sizeAtSignal = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            sizeAtSignal = QFileInfo(path).size();
            return sizeAtSignal > oldList.size() || child.state() == QProcess::NotRunning;
        },
        300s));
    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGTERM), 0);
    ASSERT_TRUE(child.waitForFinished(300000));
    out += child.readAllStandardOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), SIGTERM) << out.toStdString();

    const QByteArray whole = newList(bigList);
    EXPECT_LT(sizeAtSignal, whole.size()) << "the save was over before the signal came";
    const QByteArray after = contents(path);
    EXPECT_TRUE(after == whole) << "the list holds " << after.size() << " of " << whole.size() << " bytes";
}

constexpr const char* killChildVariable = "VANTROVE_SAVE_KILL_LIST";

class SaveKilledChild : public SaveUntilSignalChild {};

// The child's half: a big list saved over the old one in a folder that takes new files. The parent
// sends SIGKILL during the save.
TEST_F(SaveKilledChild, SavesABigList) {
    const QString path = qEnvironmentVariable(killChildVariable);
    if (path.isEmpty()) GTEST_SKIP() << "runs only as the child of SigkillDuringASave...";
    saveUntilTheSignal(path);
}

// Whether process pid holds open a file of folder that has grown past a mebibyte: a new list
// under way, named or not.
bool writingInto(qint64 pid, const QString& folder) {
    const QString fds = "/proc/" + QString::number(pid) + "/fd";
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString link = fds + "/" + fd;
        std::array<char, 4096> target{};
        const ssize_t n = ::readlink(QFile::encodeName(link).constData(), target.data(), target.size());
        struct stat st {};
        if (n > 0 && QFile::decodeName(QByteArray(target.data(), n)).startsWith(folder + "/") &&
            ::stat(QFile::encodeName(link).constData(), &st) == 0 && st.st_size > qint64{1024} * 1024)
            return true;
    }
    return false;
}

// A save cut short by SIGKILL, which nothing can hold off, leaves the old list as it was and no
// file beside it: the new list had no name yet.
TEST_F(WindowTest, SigkillDuringASaveLeavesTheOldListAndNothingBesideIt) {
    const QString path = writeFile("list.ql", oldList);
    QProcess child;
    startChild(child, "SaveKilledChild.*", killChildVariable, path);
    QByteArray out;
    ASSERT_TRUE(awaitLine(child, out, "saving")) << out.toStdString();
    ASSERT_TRUE(waitUntil(
        [&] { return writingInto(child.processId(), dir.path()) || child.state() == QProcess::NotRunning; },
        300s));
    ASSERT_EQ(child.state(), QProcess::Running) << out.toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
    ASSERT_TRUE(child.waitForFinished(300000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(child.exitCode(), SIGKILL);
    EXPECT_EQ(everyEntry(dir.path()), QStringList({"list.ql"}));
    EXPECT_EQ(contents(path), oldList);
}
constexpr const char* hangChildVariable = "VANTROVE_SAVE_HANG_LIST";
constexpr const char* hangMarkerVariable = "VANTROVE_SAVE_HANG_MARKER";

// Holds the calling thread for good where no signal reaches it, as a write to a hung network file
// system does: the parent of vfork waits for its child taking no signal, and the child waits
// until this process has ended and its pipe's write end is closed.
void hangWhereNoSignalReaches() {
    std::cout << "hanging" << std::endl;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    if (::vfork() == 0) {
        ::close(ends[1]);
        char byte = 0;
        while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {}
        _exit(0);
    }
}

class SaveHangsChild : public WindowTest {};

// The child's half: a save that hangs in its first write, with a file on the delete-on-exit list.
// The parent sends two signals.
TEST_F(SaveHangsChild, SavesAList) {
    const QString path = qEnvironmentVariable(hangChildVariable);
    if (path.isEmpty()) GTEST_SKIP() << "runs only as the child of ASecondSignal...";
    DeleteOnExit::endOnSignals();
    DeleteOnExit::add(qEnvironmentVariable(hangMarkerVariable));
    ListFileWriter::beforeWrite = &hangWhereNoSignalReaches;
    start();
    addRows(vantrove, 20);
    dialogs.answerFile(path);
    SaveQueriesAction(vantrove).trigger();
    ADD_FAILURE() << "the save went on";
}

// A first signal during a save that hangs begins the ending (the delete-on-exit list runs) and
// waits for the save; a second ends the program at once, by the signal. The list is as it was,
// and nothing is left beside it.
TEST_F(WindowTest, ASecondSignalEndsTheProgramWhileASaveHangs) {
    const QString path = writeFile("list.ql", oldList);
    const QString marker = writeFile("marker", "deleted once the ending has begun");
    QProcess child;
    startChild(child, "SaveHangsChild.*", hangChildVariable, path,
               {QString::fromLatin1(hangMarkerVariable) + "=" + marker});
    QByteArray out;
    ASSERT_TRUE(awaitLine(child, out, "hanging")) << out.toStdString();
    const auto pid = static_cast<pid_t>(child.processId());
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_TRUE(
        waitUntil([&] { return !QFileInfo::exists(marker) || child.state() == QProcess::NotRunning; }, 60s))
        << "the first signal did not begin the ending";
    ASSERT_EQ(child.state(), QProcess::Running) << "the first signal did not wait for the save";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(child.waitForFinished(60000)) << "the second signal did not end the program";
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(child.exitCode(), SIGTERM);
    EXPECT_EQ(everyEntry(dir.path()), QStringList({"list.ql"}));
    EXPECT_EQ(contents(path), oldList);
}
}  // namespace
