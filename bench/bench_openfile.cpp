// Opening a large query-list file with the window shown: the time from readFile until the
// table shows every row, and the peak memory of the process.
//
// Each round is a process of its own, so that every round starts from a fresh heap and its
// peak RSS is its own. Prints every round, then the medians.
//
//   bench_openfile [lines] [rounds]     default: 1000000 lines, 5 rounds

#include "app/OpenFileAction.h"
#include "app/Vantrove.h"
#include "bench/PeakMemory.h"
#include "bench/Rounds.h"
#include "model/MyTableModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool writeList(const QString& path, int lines) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write("Vantrove Query List v1.2\n");
    const char* servers[] = {"QEB.Ostrel.Product", "QEB.Kedrin.Product", "QEB.Tavik.Product"};
    const char* types[] = {"QEB_ZIP", "RAW", "QEB_LABEL"};
    for (int i = 0; i < lines; ++i)
        f.write(QByteArray("object=") + servers[i % 3] + "&keywordQuery=OFSN+%3D+/archive/volume_" +
                QByteArray::number(i % 97) + "/data/file_" + QByteArray::number(i) + ".img+AND+RT+%3D+" +
                types[i % 3] + "\n");
    return true;
}

// One round: prints "readFile-ms shown-ms peak-KiB window-KiB".
int child(const QString& path, int lines, int argc, char** argv) {
    QApplication app(argc, argv);
    Vantrove* vantrove = Vantrove::main({});
    QApplication::processEvents();
    auto* table = qobject_cast<QTableView*>(vantrove->getComponent(Vantrove::QTABLE));
    const long window = peakKiB();

    QElapsedTimer t;
    t.start();
    OpenFileAction(vantrove).readFile(path);
    const qint64 readMs = t.elapsed();
    while (table->model()->rowCount() < lines) {
        QApplication::processEvents();
        if (t.elapsed() > 120000) return 2;
    }
    // The first screen of rows painted.
    table->repaint();
    const qint64 shownMs = t.elapsed();
    std::printf("%lld %lld %ld %ld\n", static_cast<long long>(readMs), static_cast<long long>(shownMs),
                peakKiB(), window);
    std::fflush(stdout);
    return vantrove->getQModel()->getRowCount() == lines ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::string(argv[1]) == "--child") return child(argv[2], std::atoi(argv[3]), argc, argv);

    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir dir;
    const QString path = dir.filePath("big.ql");
    if (!dir.isValid() || !writeList(path, lines)) return 1;

    std::vector<double> read, shown, peak, window;
    for (int round = 1; round <= rounds; ++round) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), {"--child", path, QString::number(lines)});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            std::fprintf(stderr, "round %d: the child failed\n", round);
            return 1;
        }
        const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
        if (f.size() != 4) return 1;
        read.push_back(f[0].toDouble());
        shown.push_back(f[1].toDouble());
        peak.push_back(f[2].toDouble() / 1024);
        window.push_back(f[3].toDouble() / 1024);
        std::printf(
            "round %d: readFile %.0f ms, rows shown %.0f ms, peak RSS %.1f MiB (window shown, no rows: %.1f "
            "MiB)\n",
            round, read.back(), shown.back(), peak.back(), window.back());
        std::fflush(stdout);
    }
    const double perRow = (median(peak) - median(window)) * 1024 * 1024 / lines;
    std::printf(
        "%d lines, medians of %d rounds: readFile %.0f ms, rows shown %.0f ms, peak RSS %.1f MiB "
        "(%.1f MB); %.0f bytes per row above the empty window\n",
        lines, rounds, median(read), median(shown), median(peak), median(peak) * 1.048576, perRow);
    return 0;
}
