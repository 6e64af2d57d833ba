// Throughput of one large product through the fetch worker on a live window, against curl,
// wget and a plain socket copy of the same URL from the same nginx into the same folder.
//   bench_throughput [--size 1G] [--dir DIR]... [--rounds 5] [--load N] [--no-pause]
// Each --dir is measured on its own (default: /dev/shm and the temporary directory). In every
// round each contender runs once, the order rotated; the output is emptied and synced between
// runs, outside the timing. Printed: every round's times and ratios, the medians, the RSS
// growth during our download, the longest gap of a 10 ms GUI timer during it, and the CPU time
// of a worker held paused mid-download for 10 s with the event loop running. --load N keeps N
// busy processes running throughout, to see the GUI timer under load.
#include "app/Vantrove.h"
#include "bench/LoopbackNginx.h"
#include "bench/Rounds.h"
#include "engine/SendQuery.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "toolkit/Task.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
// Returns the number after key on the first matching line of /proc/self/status, or -1 if the file
// cannot be opened or the key is missing. Used here for VmRSS, the current RSS, and VmHWM, the
// peak.
long statusKb(const char* key) {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<qsizetype>(std::strlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

// Sums user and system CPU time of this process only; the busy shell processes are separate
// processes and are not counted.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Accepts a G or M suffix in either case. For example, "1G" gives 1 << 30 = 1073741824 and "512m"
// gives 512 << 20. Anything else is read as plain bytes, and text that is not a number gives 0.
std::int64_t parseSize(const QString& s) {
    const QString t = s.trimmed().toUpper();
    if (t.endsWith('G')) return t.chopped(1).toLongLong() << 30;
    if (t.endsWith('M')) return t.chopped(1).toLongLong() << 20;
    return t.toLongLong();
}

// The fixed seed gives the same content on every run. The 4 MiB block gets fresh random words
// before each write, so the file does not repeat block by block; the last write is partial.
bool writeSource(const QString& path, std::int64_t size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    std::mt19937_64 rng(42);
    std::vector<std::uint64_t> block((4 << 20) / 8);
    for (std::int64_t at = 0; at < size;) {
        for (auto& w : block) w = rng();
        const qint64 n = std::min<std::int64_t>(size - at, static_cast<std::int64_t>(block.size() * 8));
        if (f.write(reinterpret_cast<const char*>(block.data()), n) != n) return false;
        at += n;
    }
    return true;
}

// The sizes must match before any read. The files are then compared in 8 MiB chunks; a failed open
// also gives false.
bool sameContent(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(8 << 20) != fb.read(8 << 20)) return false;
    return true;
}

// Removes only the files directly in the folder and keeps the folder itself, which a QTemporaryDir
// owns. Then it syncs so writeback is not timed in the next run.
void emptyDir(const QString& dir) {
    for (const QString& f : QDir(dir).entryList(QDir::Files)) QFile::remove(dir + "/" + f);
    ::sync();
}

// QProcess::execute blocks until the program ends. Any non-zero result, including failure to start
// or a crash, gives -1.
double timedCommand(const QString& program, const QStringList& args) {
    QElapsedTimer t;
    t.start();
    const int rc = QProcess::execute(program, args);
    return rc == 0 ? static_cast<double>(t.nsecsElapsed()) / 1e9 : -1;
}

// The limit: a GET over a plain socket, the body copied into the file with read and write.
double socketCopy(std::uint16_t port, const QString& out, std::int64_t size) {
    QElapsedTimer t;
    t.start();
    // Connects to the loopback address on the nginx port; a failed connect gives -1.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    // Connection: close makes the server close the socket after the body, and that close ends the
    // recv loop below.
    const char request[] = "GET /prod HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, request, sizeof request - 1, 0) < 0) return -1;
    const int file =
        ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> buffer(1 << 20);
    std::int64_t body = 0;
    // Received bytes collect in head until the blank line that ends the HTTP header. Bytes after
    // it in the same read are the first body bytes. For example, a 1000-byte head with the header
    // ending at offset 196 has its body start at 200, so 800 bytes are written at once.
    bool inHead = true;
    std::string head;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // A closed connection or an error ends the copy.
        if (n <= 0) break;
        const char* data = buffer.data();
        std::size_t len = static_cast<std::size_t>(n);
        if (inHead) {
            head.append(data, len);
            const std::size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            inHead = false;
            const std::size_t bodyAt = end + 4;
            const std::size_t rest = head.size() - bodyAt;
            if (::write(file, head.data() + bodyAt, rest) < 0) return -1;
            body += static_cast<std::int64_t>(rest);
            continue;
        }
        if (::write(file, data, len) < 0) return -1;
        body += n;
    }
    ::close(file);
    ::close(fd);
    const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
    // Only the byte count is checked, against size; a short or long body gives -1.
    return body == size ? s : -1;
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::int64_t size = std::int64_t(1) << 30;
    QStringList dirs;
    int rounds = 5;
    int load = 0;
    bool pause = true;
    const QStringList args = QApplication::arguments();
    // Options with a value take the next token. --dir may repeat, --no-pause has no value, and
    // unknown tokens are skipped one at a time.
    for (int i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--size" && hasValue)
            size = parseSize(args[++i]);
        else if (args[i] == "--dir" && hasValue)
            dirs << args[++i];
        else if (args[i] == "--rounds" && hasValue)
            rounds = args[++i].toInt();
        else if (args[i] == "--load" && hasValue)
            load = args[++i].toInt();
        else if (args[i] == "--no-pause")
            pause = false;
    }
    if (dirs.isEmpty()) dirs << "/dev/shm" << QDir::tempPath();

    // Each busy process is a shell spinning forever. All of them are killed at the end of main.
    std::vector<std::unique_ptr<QProcess>> busy;
    for (int i = 0; i < load; ++i) {
        busy.push_back(std::make_unique<QProcess>());
        busy.back()->start("/bin/sh", {"-c", "while :; do :; done"});
    }

    QTemporaryDir work(QDir::tempPath() + "/bench_throughput-XXXXXX");
    QDir(work.path()).mkpath("www");
    const QString source = work.path() + "/www/product.bin";
    std::printf("product %lld bytes, %d rounds, %d busy processes beside\n", static_cast<long long>(size),
                rounds, load);
    if (!writeSource(source, size)) {
        std::cerr << "cannot write " << source.toStdString() << std::endl;
        return 1;
    }
    QProcess nginx;
    // nginx serves the source file. An empty result means nginx did not start.
    const QString serverBase = startNginx(nginx, work.path(), source);
    if (serverBase.isEmpty()) {
        std::cerr << "nginx did not start" << std::endl;
        return 1;
    }
    // The port is the text after the last ':' of the server base, read as an unsigned number;
    // socketCopy connects to it.
    const auto port = static_cast<std::uint16_t>(serverBase.section(':', -1).toUInt());
    const QString url = SendQuery::queryUrl(serverBase, "QEB.Ostrel.Product", "bench", "QEB_ZIP");

    // The real window, offscreen, with its event loop running during every download.
    Vantrove v;
    Vantrove::frame = new QMainWindow;
    Vantrove::frame->setCentralWidget(v.getContent());
    Vantrove::frame->setMenuBar(v.getMenuBar());
    Vantrove::frame->resize(Vantrove::WIDTH, Vantrove::HEIGHT);
    Vantrove::frame->show();
    // The run state is RUN before any worker starts. The pause test later switches it to PAUSE,
    // then STOP.
    v.setRunState(Vantrove::RUN);
    {
        DownloadSettings settings = v.getDownloadSettings();
        settings.queryServer = serverBase;
        v.setDownloadSettings(settings);
    }
    QApplication::processEvents();

    // Adds a query row and a matching run-log row in the "Connecting" state, stamped with the
    // start time, then makes a SendQuery for that query row. The Task holds the shared worker
    // until run returns. When a loop is given, it posts a quit to that loop so the loop returns
    // once the download ends.
    auto startWorker = [&](const QString& product, QEventLoop* loop) {
        v.getQModel()->addQueryRow("QEB.Ostrel.Product", product, "QEB_ZIP");
        // qrow is the index of the row just added.
        const int qrow = v.getQModel()->getRowCount() - 1;
        const QDateTime startTime = QDateTime::currentDateTime();
        v.getRModel()->addRunlogRow(v.getQModel()->getValueAt(qrow, QueryColumn::Number),
                                    "QEB.Ostrel.Product", product, QVariant(), "Connecting",
                                    startTime.toString(SendQuery::runlogFormat), {}, {}, {});
        auto worker =
            std::make_shared<SendQuery>(v, "QEB.Ostrel.Product", product, "QEB_ZIP", startTime, qrow);
        return std::make_unique<Task>([worker, loop] {
            worker->run();
            if (loop) QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    };

    bool ok = true;
    for (const QString& base : dirs) {
        // A base where no folder can be made is skipped with a message and does not fail the run.
        QTemporaryDir outDir(base + "/bench_throughput-out-XXXXXX");
        if (!outDir.isValid()) {
            std::printf("\n%s: cannot make a folder there\n", qPrintable(base));
            continue;
        }
        const QString out = outDir.path() + "/out.bin";
        v.setLabelText(Vantrove::DLDIR, outDir.path());
        std::vector<double> gapsMs;
        std::vector<long> rssGrowthKb;
        // Only the first ours run compares the file byte for byte with the source; later runs
        // check status and size only.
        bool checked = false;

        std::vector<Contender> contenders{
            {"ours", [&] { emptyDir(outDir.path()); },
             [&]() -> double {
                 const long before = statusKb("VmRSS:");
                 // Clearing resets VmHWM to the current RSS, so VmHWM minus before is the peak
                 // growth during this download alone.
                 QFile clear("/proc/self/clear_refs");  // restarts the peak RSS count
                 if (clear.open(QIODevice::WriteOnly)) clear.write("5");
                 qint64 longestGapNs = 0;
                 QElapsedTimer gap;
                 // Each 10 ms tick records the time since the previous tick. For example, ticks at
                 // 0, 10 and 45 ms give a longest gap of 35 ms, a time the GUI thread could not
                 // handle events.
                 QTimer tick;
                 tick.setTimerType(Qt::PreciseTimer);
                 QObject::connect(&tick, &QTimer::timeout, [&] {
                     longestGapNs = std::max(longestGapNs, gap.nsecsElapsed());
                     gap.restart();
                 });
                 QEventLoop loop;
                 QElapsedTimer t;
                 t.start();
                 // The worker starts before the gap timer, so its setup counts in t but not in the
                 // first gap.
                 auto task = startWorker("bench", &loop);
                 gap.start();
                 tick.start(10);
                 loop.exec();
                 const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
                 tick.stop();
                 // The loop ends on the quit posted by the task, but the task itself may still be
                 // finishing, so it is joined with a 60 s limit.
                 task->join(60s);
                 gapsMs.push_back(static_cast<double>(longestGapNs) / 1e6);
                 rssGrowthKb.push_back(statusKb("VmHWM:") - before);
                 QApplication::processEvents();
                 // The last run-log row is the one startWorker added for this download.
                 const int rrow = v.getRModel()->getRowCount() - 1;
                 const QString status = v.getRModel()->getValueAt(rrow, RunlogColumn::Status).toString();
                 const QString file = v.getRModel()->getValueAt(rrow, RunlogColumn::File).toString();
                 const bool whole =
                     status == "Complete" &&
                     v.getRModel()->getValueAt(rrow, RunlogColumn::Size).toLongLong() == size &&
                     (checked || sameContent(file, source));
                 checked = true;
                 return whole ? s : -1;
             }},
            {"curl", [&] { emptyDir(outDir.path()); },
             [&] {
                 // curl and wget fetch the same URL into the same out.bin in the emptied folder.
                 return timedCommand("curl", {"-s", "-o", out, url});
             }},
            {"wget", [&] { emptyDir(outDir.path()); },
             [&] {
                 return timedCommand("wget", {"-q", "-O", out, url});
             }},
            {"socket", [&] { emptyDir(outDir.path()); }, [&] { return socketCopy(port, out, size); }},
        };
        std::printf("\ninto %s\n", qPrintable(base));
        const auto times = runRounds(contenders, rounds);
        printRounds(contenders, times);
        for (const auto& t : times)
            for (double s : t) ok = ok && s > 0;
        // One gap is printed for each ours run, in round order.
        std::printf("  GUI 10 ms timer, longest gap per round (ms):");
        for (double g : gapsMs) std::printf(" %.1f", g);
        std::printf("\n  RSS growth during our download per round (kB):");
        for (long kb : rssGrowthKb) std::printf(" %ld", kb);
        std::printf("\n");
        emptyDir(outDir.path());
    }

    if (pause) {
        // A worker held paused in the middle of a real download.
        QTemporaryDir outDir(dirs.first() + "/bench_throughput-pause-XXXXXX");
        v.setLabelText(Vantrove::DLDIR, outDir.path());
        // No loop is passed, so the worker runs while this thread polls events itself.
        auto task = startWorker("paused", nullptr);
        MyTableModel* r = v.getRModel();
        const int rrow = r->getRowCount() - 1;
        QElapsedTimer waited;
        waited.start();
        // Waits until the run log shows bytes received, or 30 s, so the pause lands mid-download.
        while (r->getValueAt(rrow, RunlogColumn::Size).toLongLong() == 0 && waited.elapsed() < 30000)
            QApplication::processEvents();
        v.setRunState(Vantrove::PAUSE);
        QEventLoop settle;
        // A 500 ms wait with events running comes before the CPU measurement starts.
        QTimer::singleShot(500, &settle, &QEventLoop::quit);
        settle.exec();
        const double cpu0 = cpuSeconds();
        QEventLoop held;
        QTimer::singleShot(10000, &held, &QEventLoop::quit);
        held.exec();
        // This is the CPU of the whole process over 10 s with the event loop running, the paused
        // worker included.
        const double pausedCpu = cpuSeconds() - cpu0;
        std::printf(
            "\npaused worker mid-download: %.4f s CPU over 10 s (whole process, event loop running), "
            "%lld bytes in when paused\n",
            pausedCpu, r->getValueAt(rrow, RunlogColumn::Size).toLongLong());
        // STOP lets the paused worker end; it is joined with a 30 s limit.
        v.setRunState(Vantrove::STOP);
        task->join(30s);
    }

    // The busy processes are killed and waited for, each up to 5 s, before nginx is stopped.
    for (auto& p : busy) p->kill();
    for (auto& p : busy) p->waitForFinished(5000);
    nginx.terminate();
    nginx.waitForFinished(5000);
    return ok ? 0 : 1;
}
