// Whole runs through the download scheduler on a live window, against curl and wget fetching
// the same URLs from the same nginx into a folder of the same kind.
//   bench_run [--count 2000] [--small 4096] [--large 1073741824] [--dir DIR] [--rounds 5]
// 1. N small products in one run, against `curl -s -K` (one process, an output file per URL)
//    and `wget -q -i` (one process, the URLs in a list); products per second.
// 2. One large product in one run, against `curl -s -o FILE`. --large 0 leaves it out.
// In every round each contender runs once, the order rotated; outputs are emptied and synced
// between runs, outside the timing.
#include "app/Vantrove.h"
#include "bench/LoopbackNginx.h"
#include "bench/Rounds.h"
#include "engine/FileDownloader.h"
#include "engine/SendQuery.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

#include <unistd.h>

namespace {
// Fills a 1 MiB block once with a pattern computed from each byte's index, then writes that block
// again and again until size bytes are written; the last write is partial. For example, size 4096
// gives one 4096-byte write. Returns false if the file cannot be opened or a write comes up short;
// size 0 gives an empty file and true.
bool writeFile(const QString& path, std::int64_t size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) ^ (i >> 9));
    for (std::int64_t at = 0; at < size;) {
        const qint64 n = std::min<std::int64_t>(size - at, block.size());
        if (f.write(block.constData(), n) != n) return false;
        at += n;
    }
    return true;
}

// Returns the number after key on the first line of /proc/self/status that starts with key. For
// example, "VmRSS:    123456 kB" gives 123456. Returns -1 if the file cannot be opened or no line
// matches.
long statusKb(const char* key) {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<qsizetype>(std::strlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

// Removes the whole folder and makes it again, so the next run starts with no files. The sync
// writes dirty pages to disk first, so writeback from the previous run is not timed in the next
// one.
void emptyDir(const QString& dir) {
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    ::sync();
}

// One run of the whole query list, as "Start Download" starts it, with the GUI loop running.
double runSeconds(Vantrove& v) {
    // The scheduler runs on a thread of its own while this thread runs the GUI loop. The quit is
    // queued into that loop's thread. If the run ends before exec starts, the queued quit waits in
    // the queue and still ends the loop.
    QEventLoop loop;
    QElapsedTimer t;
    t.start();
    std::thread scheduler([&] {
        FileDownloader(&v).run();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The time is taken as soon as the loop returns, before the join.
    const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
    scheduler.join();
    // Handles events still queued after the run, before the caller reads the run log.
    QApplication::processEvents();
    return s;
}

// Returns -1 when the program cannot start, crashes or exits non-zero; otherwise the wall time,
// process start included. With an empty workingDir the child keeps the current directory.
double timedCommand(const QString& program, const QStringList& args, const QString& workingDir = QString()) {
    QProcess p;
    if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return -1;
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

// Counts run-log rows whose Status text is exactly "Complete".
int completeRows(Vantrove& v) {
    int n = 0;
    for (int r = 0; r < v.getRModel()->getRowCount(); ++r)
        if (v.getRModel()->getValueAt(r, RunlogColumn::Status).toString() == "Complete") ++n;
    return n;
}

// A fresh list of the products, as a load of a query-list file gives it.
void fillList(Vantrove& v, const QStringList& products, const QString& type) {
    // Clears the tabs, then adds one query row per product, all with the same server and type.
    v.clearTabs();
    for (const QString& product : products) v.getQModel()->addQueryRow("QEB.Ostrel.Product", product, type);
}
}  // namespace

int main(int argc, char** argv) {
    // An existing QT_QPA_PLATFORM is kept; otherwise the offscreen platform lets the window run
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 2000;
    std::int64_t small = 4096;
    std::int64_t large = std::int64_t(1) << 30;
    int rounds = 5;
    // --only ours: no other contender, for profiling.
    QString only;
    QString base = QDir::tempPath();
    const QStringList args = QApplication::arguments();
    // Options are read in pairs. A trailing option with no value is ignored, and an unknown option
    // also skips the token after it. For example, "--rounds 3 --count" sets rounds to 3 and leaves
    // count at 2000.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--count")
            count = args[i + 1].toInt();
        else if (args[i] == "--small")
            small = args[i + 1].toLongLong();
        else if (args[i] == "--large")
            large = args[i + 1].toLongLong();
        else if (args[i] == "--dir")
            base = args[i + 1];
        else if (args[i] == "--rounds")
            rounds = args[i + 1].toInt();
        else if (args[i] == "--only")
            only = args[i + 1];
    }
    // The work folder goes under --dir, so the output lands on the chosen filesystem.
    // QTemporaryDir removes it when main returns.
    QTemporaryDir work(base + "/bench_run-XXXXXX");
    const QString out = work.path() + "/out";
    QDir().mkpath(out);

    Vantrove v;
    // The window shows v's content and menu bar, so the runs happen on a live window.
    Vantrove::frame = new QMainWindow;
    Vantrove::frame->setCentralWidget(v.getContent());
    Vantrove::frame->setMenuBar(v.getMenuBar());
    Vantrove::frame->show();
    // The DLDIR label is set to out, the same folder that the curl and wget outputs use.
    v.setLabelText(Vantrove::DLDIR, out);
    QApplication::processEvents();
    bool ok = true;

    // 1. Many small products.
    {
        const QString file = work.path() + "/small.bin";
        QProcess nginx;
        // If the file cannot be written, url stays empty and the test reports the same error as
        // when nginx fails to start.
        const QString url = writeFile(file, small) ? startNginx(nginx, work.path() + "/n1", file) : QString();
        if (url.isEmpty()) {
            std::cerr << "nginx did not start" << std::endl;
            return 1;
        }
        {
            // Settings are copied, changed and set back as a whole.
            DownloadSettings settings = v.getDownloadSettings();
            settings.queryServer = url;
            v.setDownloadSettings(settings);
        }
        QStringList products;
        QFile curlConfig(work.path() + "/curl.cfg");
        QFile wgetList(work.path() + "/wget.txt");
        // The curl config holds a url line and an output line for each product, so a single curl
        // -K process fetches every URL. The wget list holds one URL per line.
        curlConfig.open(QIODevice::WriteOnly);
        wgetList.open(QIODevice::WriteOnly);
        for (int i = 0; i < count; ++i) {
            products << QString("/bench/small_%1.dat").arg(i);
            // All contenders fetch URLs built by the same queryUrl call, so they fetch the same
            // URLs.
            const QString u = SendQuery::queryUrl(url, "QEB.Ostrel.Product", products.last(), "RAW");
            curlConfig.write(
                QString("url = \"%1\"\noutput = \"%2/curl_%3.txt\"\n").arg(u, out).arg(i).toUtf8());
            wgetList.write((u + "\n").toUtf8());
        }
        curlConfig.close();
        wgetList.close();

        int complete = count;
        long rssBefore = 0;
        long rssAfter = 0;
        // Each contender has a name, an untimed step that empties the output and, for ours,
        // refills the list, and a timed run that returns seconds or -1.
        std::vector<Contender> contenders{
            {"ours",
             [&] {
                 emptyDir(out);
                 fillList(v, products, "RAW");
             },
             [&]() -> double {
                 // These values are overwritten on every round, so the RSS line printed later
                 // shows our last round.
                 rssBefore = statusKb("VmRSS:");
                 const double s = runSeconds(v);
                 rssAfter = statusKb("VmRSS:");
                 complete = std::min(complete, completeRows(v));
                 // A round counts only when every product reached Complete; otherwise -1 marks it
                 // failed.
                 return completeRows(v) == count ? s : -1;
             }},
            {"curl -K", [&] { emptyDir(out); },
             [&] {
                 return timedCommand("curl", {"-s", "-K", curlConfig.fileName()});
             }},
            {"wget -i", [&] { emptyDir(out); },
             [&] {
                 return timedCommand("wget", {"-q", "-i", wgetList.fileName()}, out);
             }},
        };
        // With --only ours, just the first contender stays.
        if (only == "ours") contenders.resize(1);
        std::printf("%d products of %lld bytes, one run per round; seconds per run\n", count,
                    static_cast<long long>(small));
        const auto times = runRounds(contenders, rounds);
        // Ratios of rates are the inverse ratios of times: ours/curl time 2.0 is a rate of 0.5.
        printRounds(contenders, times);
        std::printf("  products per second (medians):");
        for (std::size_t c = 0; c < contenders.size(); ++c)
            std::printf("  %s %.0f", contenders[c].name.c_str(), count / median(times[c]));
        if (contenders.size() > 1) {
            // Per round, this is the curl time divided by our time, the inverse ratio of rates.
            // For example, curl 3 s and ours 2 s gives 1.50, so ours is faster.
            std::printf("\n  rate of ours relative to curl -K (median of rounds): ");
            std::vector<double> rel;
            rel.reserve(static_cast<std::size_t>(rounds));
            for (int r = 0; r < rounds; ++r)
                rel.push_back(times[1][static_cast<std::size_t>(r)] / times[0][static_cast<std::size_t>(r)]);
            std::printf("%.2f", median(rel));
        }
        std::printf("\n");
        // For example, 2000 kB of growth over 2000 products prints 1.00 kB per product.
        std::printf("  RSS across the last run: %ld kB before, %ld kB after, %.2f kB per product\n",
                    rssBefore, rssAfter, static_cast<double>(rssAfter - rssBefore) / count);
        // Any round of any contender that returned -1 makes the exit status 1.
        for (const auto& t : times)
            for (double s : t) ok = ok && s > 0;
        nginx.terminate();
        nginx.waitForFinished(5000);
        // The output folder is emptied so the large test starts from an empty folder.
        emptyDir(out);
    }

    // 2. One large product.
    if (large > 0) {
        const QString file = work.path() + "/large.bin";
        std::printf("\none product of %lld bytes, one run per round\n", static_cast<long long>(large));
        QProcess nginx;
        const QString url = writeFile(file, large) ? startNginx(nginx, work.path() + "/n2", file) : QString();
        if (url.isEmpty()) {
            std::cerr << "nginx did not start" << std::endl;
            return 1;
        }
        {
            DownloadSettings settings = v.getDownloadSettings();
            settings.queryServer = url;
            v.setDownloadSettings(settings);
        }
        // curl gets the same URL that queryUrl builds for the single list row below.
        const QString target = SendQuery::queryUrl(url, "QEB.Ostrel.Product", "/bench/large.dat", "QEB_ZIP");
        const std::vector<Contender> contenders{
            {"ours",
             [&] {
                 emptyDir(out);
                 fillList(v, {"/bench/large.dat"}, "QEB_ZIP");
             },
             [&]() -> double {
                 const double s = runSeconds(v);
                 // Success needs exactly one Complete row whose Size equals the full product size.
                 return completeRows(v) == 1 &&
                                v.getRModel()->getValueAt(0, RunlogColumn::Size).toLongLong() == large
                            ? s
                            : -1;
             }},
            {"curl -o", [&] { emptyDir(out); },
             [&] {
                 return timedCommand("curl", {"-s", "-o", out + "/curl.out", target});
             }},
        };
        const auto times = runRounds(contenders, rounds);
        printRounds(contenders, times);
        for (const auto& t : times)
            for (double s : t) ok = ok && s > 0;
        nginx.terminate();
        nginx.waitForFinished(5000);
        emptyDir(out);
    }
    // Exits 0 only if every timed run of every contender succeeded.
    return ok ? 0 : 1;
}
