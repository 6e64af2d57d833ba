// Opening a large query-list file with the window shown: the time from readFile until the
// table shows every row, and the peak memory of the process.
#include "MyTableModel.h"
#include "OpenFileAction.h"
#include "Vantrove.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

#include <sys/resource.h>

namespace {
long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;

    QTemporaryDir dir;
    const QString path = dir.filePath("big.ql");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write("Vantrove Query List v1.2\n");
        const char* servers[] = {"QEB.Ostrel.Product", "QEB.Kedrin.Product", "QEB.Tavik.Product"};
        const char* types[] = {"QEB_ZIP", "RAW", "QEB_LABEL"};
        for (int i = 0; i < lines; ++i)
            f.write(QByteArray("object=") + servers[i % 3] + "&keywordQuery=OFSN+%3D+/archive/volume_" +
                    QByteArray::number(i % 97) + "/data/file_" + QByteArray::number(i) + ".img+AND+RT+%3D+" +
                    types[i % 3] + "\n");
    }
    const long before = peakKiB();

    Vantrove* vantrove = Vantrove::main({});
    QApplication::processEvents();
    auto* table = qobject_cast<QTableView*>(vantrove->getComponent(Vantrove::QTABLE));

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

    std::printf("lines %d: readFile %lld ms, rows shown %lld ms, rows %d, peak RSS %ld KiB (before window %ld KiB)\n",
                lines, static_cast<long long>(readMs), static_cast<long long>(shownMs),
                vantrove->getQModel()->getRowCount(), peakKiB(), before);
    std::fflush(stdout);
    return vantrove->getQModel()->getRowCount() == lines ? 0 : 3;
}
