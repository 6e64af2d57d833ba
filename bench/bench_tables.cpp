// Large tables: appending query rows to a shown table, and sorting it by a header click, a
// shuffled column and a column already in order, by text and by number.
//
// Each size runs in a process of its own, once per round; the rounds take the sizes in turn,
// so a change of the machine's load reaches every size alike. Prints every round, then the
// medians and the ratios of the append times.
//
//   bench_tables [rounds] [size...]     default: 5 rounds of 100000, 200000 and 1000000 rows

#include "app/Vantrove.h"
#include "bench/PeakMemory.h"
#include "bench/Rounds.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "tablesort/TableSorter.h"
#include "toolkit/NumberColumnWidth.h"
#include "toolkit/QtTableAdapter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QProcess>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

struct ShownTable {
    MyTableModel model{Vantrove::qColNames, 0};
    TableSorter sorter{&model};
    QtTableAdapter adapter{&sorter};
    QTableView view;

    ShownTable() {
        model.setEditable(true);
        view.setModel(&adapter);
        // As the window's query list: "#" widens with the row numbers. A child of the view.
        new NumberColumnWidth(&view, &model, QueryColumn::Number, Columns::query[QueryColumn::Number].width);
        sorter.addMouseListenerToHeaderInTable(&view);
        view.resize(Vantrove::WIDTH, Vantrove::HEIGHT);
        view.show();
        QApplication::processEvents();
    }
    // Until the view has been told of every row and has painted.
    void waitUntilShown() {
        while (adapter.rowCount() != model.getRowCount()) QApplication::processEvents();
        view.viewport()->repaint();
    }
    // A click on a title, until the view has been told of the new order and has painted it.
    void clickTitle(int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QHeaderView* header = view.horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, at);
        QCoreApplication::sendPostedEvents(&adapter, QEvent::MetaCall);
        view.viewport()->repaint();
    }
    // Back to model order, as any change of the model does.
    void backToModelOrder() {
        model.setValueAt(model.getValueAt(0, QueryColumn::Downloaded), 0, QueryColumn::Downloaded);
        QCoreApplication::sendPostedEvents(&adapter, QEvent::MetaCall);
        QApplication::processEvents();
    }
};

// One round at one size: prints "name seconds" lines.
int child(int rows) {
    ShownTable table;
    table.model.resetRowNumber();
    std::mt19937 random(static_cast<unsigned>(rows));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rows; ++i) {
        const unsigned r = random() % 1000000;
        table.model.addQueryRow(QStringLiteral("QEB.Ostrel.Product"),
                                QStringLiteral("/archive/volume_%1/data/file_%2.img").arg(r % 97).arg(r),
                                QStringLiteral("RAW"));
        if (i % 1000 == 999) QApplication::processEvents();
    }
    table.waitUntilShown();
    std::printf("append %.4f\n", static_cast<double>(timer.nsecsElapsed()) / 1e9);

    // The "#" column holds shuffled numbers as well.
    for (int i = 0; i < rows; ++i)
        table.model.setValueAt(static_cast<int>(random() % 1000000), i, QueryColumn::Number);
    table.waitUntilShown();

    const struct {
        const char* name;
        int column;
        Qt::KeyboardModifiers modifiers;
        bool fromModelOrder;
    } clicks[] = {
        {"sort-text-shuffled", 2, Qt::NoModifier, true},
        {"sort-text-sorted", 2, Qt::NoModifier, false},
        {"sort-text-descending-shuffled", 2, Qt::ShiftModifier, true},
        {"sort-number-shuffled", 0, Qt::NoModifier, true},
        {"sort-number-sorted", 0, Qt::NoModifier, false},
        {"sort-number-descending-shuffled", 0, Qt::ShiftModifier, true},
    };
    for (const auto& click : clicks) {
        if (click.fromModelOrder) table.backToModelOrder();
        timer.restart();
        table.clickTitle(click.column, click.modifiers);
        std::printf("%s %.4f\n", click.name, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        QApplication::processEvents();
    }
    std::printf("peak-rss-MiB %.1f\n", static_cast<double>(peakKiB()) / 1024.0);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && std::string(argv[1]) == "--child") {
        QApplication app(argc, argv);
        return child(std::atoi(argv[2]));
    }
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {100000, 200000, 1000000};

    // figures[size][name]: one value per round.
    std::map<int, std::map<std::string, std::vector<double>>> figures;
    std::vector<std::string> names;
    for (int round = 1; round <= rounds; ++round) {
        for (const int size : sizes) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(QCoreApplication::applicationFilePath(), {"--child", QString::number(size)});
            if (!p.waitForFinished(-1) || p.exitCode() != 0) {
                std::fprintf(stderr, "round %d, %d rows: the child failed\n", round, size);
                return 1;
            }
            for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() != 2) continue;
                const std::string name = parts[0].toStdString();
                if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
                figures[size][name].push_back(parts[1].toDouble());
            }
        }
        std::printf("round %d:", round);
        for (const int size : sizes)
            std::printf("  %d rows append %.3f s, text %.3f s, number %.3f s", size,
                        figures[size]["append"].back(), figures[size]["sort-text-shuffled"].back(),
                        figures[size]["sort-number-shuffled"].back());
        std::printf("\n");
        std::fflush(stdout);
    }

    std::printf("\nmedians of %d rounds (seconds; peak RSS in MiB)\n%-34s", rounds, "");
    for (const int size : sizes) std::printf("%12d", size);
    std::printf("\n");
    for (const std::string& name : names) {
        std::printf("%-34s", name.c_str());
        for (const int size : sizes) std::printf("%12.3f", median(figures[size][name]));
        std::printf("\n");
    }
    // The append time per row should not grow with the size: the ratio of each size's append
    // to the first size's, per round, and its median.
    for (size_t s = 1; s < sizes.size(); ++s) {
        std::vector<double> ratios;
        const auto& base = figures[sizes[0]]["append"];
        const auto& other = figures[sizes[s]]["append"];
        for (size_t r = 0; r < base.size() && r < other.size(); ++r) ratios.push_back(other[r] / base[r]);
        std::printf("append ratio %d / %d rows: median %.2f (linear: %.2f); per round", sizes[s], sizes[0],
                    median(ratios), double(sizes[s]) / sizes[0]);
        for (const double r : ratios) std::printf(" %.2f", r);
        std::printf("\n");
    }
    return 0;
}
