// Throughput of one large product through the fetch worker on a real window, against curl.
//   bench_throughput [--size BYTES|NG|NM] [--dir DIR]
// Serves the product with a private nginx on loopback (sendfile), so the server is not the
// bottleneck; prints our time and curl's, the RSS growth during the download, the longest
// gap of a 10 ms GUI timer, and the CPU time of a worker held paused for 10 s.
#include "LoopbackNginx.h"
#include "MyTableModel.h"
#include "SendQuery.h"
#include "Task.h"
#include "Vantrove.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
long statusKb(const char* key) {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(static_cast<qsizetype>(std::strlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::int64_t parseSize(const QString& s) {
    const QString t = s.trimmed().toUpper();
    if (t.endsWith('G')) return t.chopped(1).toLongLong() << 30;
    if (t.endsWith('M')) return t.chopped(1).toLongLong() << 20;
    return t.toLongLong();
}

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

bool sameContent(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size()) return false;
    while (!fa.atEnd()) {
        if (fa.read(8 << 20) != fb.read(8 << 20)) return false;
    }
    return true;
}

double curlSeconds(const QString& url, const QString& out) {
    QElapsedTimer t;
    t.start();
    const int rc = QProcess::execute("curl", {"-s", "-o", out, url});
    const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
    QFile::remove(out);
    return rc == 0 ? s : -1;
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::int64_t size = std::int64_t(1) << 30;
    QString base = QDir::tempPath();
    const QStringList args = QApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--size") size = parseSize(args[i + 1]);
        else if (args[i] == "--dir") base = args[i + 1];
    }

    QTemporaryDir work(base + "/bench_throughput-XXXXXX");
    QDir(work.path()).mkpath("www");
    QDir(work.path()).mkpath("dl");
    QDir(work.path()).mkpath("logs");
    const QString source = work.path() + "/www/product.bin";
    std::cout << "product size " << size << " bytes; writing it..." << std::endl;
    if (!writeSource(source, size)) {
        std::cerr << "cannot write " << source.toStdString() << std::endl;
        return 1;
    }

    // A private nginx serving the product with sendfile.
    QProcess nginx;
    const QString serverBase = startNginx(nginx, work.path(), source);
    if (serverBase.isEmpty()) {
        std::cerr << "nginx did not start" << std::endl;
        return 1;
    }
    SendQuery::setQueryServer(serverBase);

    // The real window, offscreen, with its event loop running during the download.
    Vantrove v;
    Vantrove::frame = new QMainWindow;
    Vantrove::frame->setCentralWidget(v.getContent());
    Vantrove::frame->setMenuBar(v.getMenuBar());
    Vantrove::frame->resize(Vantrove::WIDTH, Vantrove::HEIGHT);
    Vantrove::frame->show();
    v.setLabelText(Vantrove::DLDIR, work.path() + "/dl");
    v.setRunState(Vantrove::RUN);
    QApplication::processEvents();

    auto runWorker = [&](const QString& product) {
        v.getQModel()->addQueryRow("QEB.Ostrel.Product", product, "QEB_ZIP");
        const int qrow = v.getQModel()->getRowCount() - 1;
        const QDateTime startTime = QDateTime::currentDateTime();
        v.getRModel()->addRunlogRow(v.getQModel()->getValueAt(qrow, 0), "QEB.Ostrel.Product", product, QVariant(),
                                    "Connecting", startTime.toString(SendQuery::runlogFormat), {}, {}, {});
        auto worker = std::make_shared<SendQuery>(v, "QEB.Ostrel.Product", product, "QEB_ZIP", startTime, qrow);
        return std::make_pair(worker, std::make_unique<Task>([worker] { worker->run(); }));
    };

    const QString url = SendQuery::queryUrl("QEB.Ostrel.Product", "bench", "QEB_ZIP");
    const double curl1 = curlSeconds(url, work.path() + "/curl.out");

    const long rssBefore = statusKb("VmRSS:");
    {
        QFile clear("/proc/self/clear_refs");  // restarts the peak RSS count
        if (clear.open(QIODevice::WriteOnly)) clear.write("5");
    }
    qint64 longestGapNs = 0;
    QElapsedTimer gap;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, gap.nsecsElapsed());
        gap.restart();
    });
    QElapsedTimer ours;
    ours.start();
    auto [worker, task] = runWorker("bench");
    gap.start();
    tick.start(10);
    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!task->isAlive()) loop.quit();
    });
    watch.start(1);
    loop.exec();
    const double oursSeconds = static_cast<double>(ours.nsecsElapsed()) / 1e9;
    tick.stop();
    watch.stop();
    const long rssPeak = statusKb("VmHWM:");
    QApplication::processEvents();

    const int rrow = v.getRModel()->getRowCount() - 1;
    const QString status = v.getRModel()->getValueAt(rrow, 4).toString();
    const QString file = v.getRModel()->getValueAt(rrow, 3).toString();
    const qlonglong got = v.getRModel()->getValueAt(rrow, 8).toLongLong();
    const bool whole = status == "Complete" && got == size && sameContent(file, source);
    QFile::remove(file);

    const double curl2 = curlSeconds(url, work.path() + "/curl.out");
    const double curlBest = std::min(curl1 < 0 ? 1e9 : curl1, curl2 < 0 ? 1e9 : curl2);

    // A worker held paused at its first checkpoint for 10 s.
    v.setRunState(Vantrove::PAUSE);
    auto [paused, pausedTask] = runWorker("paused");
    std::this_thread::sleep_for(200ms);
    const double cpu0 = cpuSeconds();
    std::this_thread::sleep_for(10s);
    const double pausedCpu = cpuSeconds() - cpu0;
    v.setRunState(Vantrove::STOP);
    pausedTask->join(5s);

    nginx.terminate();
    nginx.waitForFinished(5000);

    std::printf("status            %s, %lld of %lld bytes, content %s\n", qPrintable(status), got,
                static_cast<long long>(size), whole ? "identical" : "DIFFERENT");
    std::printf("ours              %.3f s  (%.0f MB/s)\n", oursSeconds, static_cast<double>(size) / oursSeconds / 1e6);
    std::printf("curl -s -o        %.3f s, %.3f s  (best %.0f MB/s)\n", curl1, curl2,
                static_cast<double>(size) / curlBest / 1e6);
    std::printf("ours / curl best  %.2f x\n", oursSeconds / curlBest);
    std::printf("RSS before        %ld kB, peak during %ld kB, growth %ld kB\n", rssBefore, rssPeak, rssPeak - rssBefore);
    std::printf("GUI 10 ms timer   longest gap %.1f ms\n", static_cast<double>(longestGapNs) / 1e6);
    std::printf("paused worker     %.4f s CPU over 10 s (whole process)\n", pausedCpu);
    return whole ? 0 : 1;
}
