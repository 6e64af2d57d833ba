// Whole runs through the scheduler on a real window, against curl on the same URLs.
//   bench_run [--count N] [--small BYTES] [--large BYTES] [--dir DIR]
// 1. N small products in one run, against one curl process fetching the N URLs in turn.
// 2. One large product in one run, against curl -s -o FILE URL.
// A private nginx on loopback serves every product (sendfile), so the server is not the bottleneck.
#include "FileDownloader.h"
#include "LoopbackNginx.h"
#include "MyTableModel.h"
#include "SendQuery.h"
#include "Vantrove.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {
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

// One run of the whole query list, as "Start Download" starts it, with the GUI loop running.
double runSeconds(Vantrove& v) {
    QEventLoop loop;
    QElapsedTimer t;
    t.start();
    std::thread scheduler([&] {
        FileDownloader(&v).run();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
    scheduler.join();
    QApplication::processEvents();
    return s;
}

double curlSeconds(const QStringList& args) {
    QElapsedTimer t;
    t.start();
    const int rc = QProcess::execute("curl", args);
    return rc == 0 ? static_cast<double>(t.nsecsElapsed()) / 1e9 : -1;
}

int completeRows(Vantrove& v) {
    int n = 0;
    for (int r = 0; r < v.getRModel()->getRowCount(); ++r)
        if (v.getRModel()->getValueAt(r, 4).toString() == "Complete") ++n;
    return n;
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 2000;
    std::int64_t small = 4096;
    std::int64_t large = std::int64_t(1) << 30;
    QString base = QDir::tempPath();
    const QStringList args = QApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--count") count = args[i + 1].toInt();
        else if (args[i] == "--small") small = args[i + 1].toLongLong();
        else if (args[i] == "--large") large = args[i + 1].toLongLong();
        else if (args[i] == "--dir") base = args[i + 1];
    }
    QTemporaryDir work(base + "/bench_run-XXXXXX");
    QDir(work.path()).mkpath("dl");

    Vantrove v;
    Vantrove::frame = new QMainWindow;
    Vantrove::frame->setCentralWidget(v.getContent());
    Vantrove::frame->setMenuBar(v.getMenuBar());
    Vantrove::frame->show();
    v.setLabelText(Vantrove::DLDIR, work.path() + "/dl");
    QApplication::processEvents();
    bool ok = true;

    // 1. Many small products.
    {
        const QString file = work.path() + "/small.bin";
        QProcess nginx;
        const QString url = writeFile(file, small) ? startNginx(nginx, work.path() + "/n1", file) : QString();
        if (url.isEmpty()) {
            std::cerr << "nginx did not start" << std::endl;
            return 1;
        }
        SendQuery::setQueryServer(url);
        QFile config(work.path() + "/curl.cfg");
        config.open(QIODevice::WriteOnly);
        for (int i = 0; i < count; ++i) {
            const QString product = QString("/bench/small_%1.dat").arg(i);
            v.getQModel()->addQueryRow("QEB.Ostrel.Product", product, "RAW");
            config.write(QString("url = \"%1\"\noutput = \"/dev/null\"\n")
                             .arg(SendQuery::queryUrl("QEB.Ostrel.Product", product, "RAW"))
                             .toUtf8());
        }
        config.close();
        const double ours = runSeconds(v);
        const int complete = completeRows(v);
        const double curl = curlSeconds({"-s", "-K", config.fileName()});
        nginx.terminate();
        nginx.waitForFinished(5000);
        ok = ok && complete == count && curl > 0;
        std::printf("%d products of %lld bytes, one run: %d complete\n", count, static_cast<long long>(small), complete);
        std::printf("  ours   %.3f s  %.0f products/s\n", ours, count / ours);
        std::printf("  curl   %.3f s  %.0f products/s (one process, one URL after another)\n", curl, count / curl);
        std::printf("  ours / curl rate  %.2f\n", (count / ours) / (count / curl));
        for (const QString& f : QDir(work.path() + "/dl").entryList(QDir::Files)) QFile::remove(work.path() + "/dl/" + f);
    }

    // 2. One large product.
    {
        v.clearTabs();
        const QString file = work.path() + "/large.bin";
        std::cout << "writing a product of " << large << " bytes..." << std::endl;
        QProcess nginx;
        const QString url = writeFile(file, large) ? startNginx(nginx, work.path() + "/n2", file) : QString();
        if (url.isEmpty()) {
            std::cerr << "nginx did not start" << std::endl;
            return 1;
        }
        SendQuery::setQueryServer(url);
        const QString target = SendQuery::queryUrl("QEB.Ostrel.Product", "/bench/large.dat", "QEB_ZIP");
        const double curl1 = curlSeconds({"-s", "-o", work.path() + "/curl.out", target});
        QFile::remove(work.path() + "/curl.out");
        v.getQModel()->addQueryRow("QEB.Ostrel.Product", "/bench/large.dat", "QEB_ZIP");
        const double ours = runSeconds(v);
        const bool whole = completeRows(v) == 1 && v.getRModel()->getValueAt(0, 8).toLongLong() == large;
        QFile::remove(v.getRModel()->getValueAt(0, 3).toString());
        const double curl2 = curlSeconds({"-s", "-o", work.path() + "/curl.out", target});
        QFile::remove(work.path() + "/curl.out");
        nginx.terminate();
        nginx.waitForFinished(5000);
        const double curl = std::min(curl1 < 0 ? 1e9 : curl1, curl2 < 0 ? 1e9 : curl2);
        ok = ok && whole;
        std::printf("one product of %lld bytes, one run: %s\n", static_cast<long long>(large), whole ? "complete" : "NOT COMPLETE");
        std::printf("  ours   %.3f s  %.0f MB/s\n", ours, large / ours / 1e6);
        std::printf("  curl   %.3f s, %.3f s (best %.0f MB/s)\n", curl1, curl2, large / curl / 1e6);
        std::printf("  ours / curl best time  %.2f x\n", ours / curl);
    }
    return ok ? 0 : 1;
}
