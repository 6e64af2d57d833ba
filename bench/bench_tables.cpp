// Large tables: appending query rows to a shown table, and sorting by a header click.

#include "MyTableModel.h"
#include "QtTableAdapter.h"
#include "TableSorter.h"
#include "Vantrove.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include <cstdio>
#include <memory>
#include <random>

namespace {

struct ShownTable {
    MyTableModel model{Vantrove::qColNames, 0};
    TableSorter sorter{&model};
    QtTableAdapter adapter{&sorter};
    QTableView view;

    ShownTable() {
        model.setEditable(true);
        view.setModel(&adapter);
        sorter.addMouseListenerToHeaderInTable(&view);
        view.resize(Vantrove::WIDTH, Vantrove::HEIGHT);
        view.show();
        QApplication::processEvents();
    }
    void waitUntilShown() {
        while (adapter.rowCount() != model.getRowCount()) QApplication::processEvents();
        QApplication::processEvents();
    }
    void clickTitle(int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QHeaderView* header = view.horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, at);
        QCoreApplication::sendPostedEvents(&adapter, QEvent::MetaCall);
    }
};

double appendSeconds(int rows) {
    ShownTable table;
    table.model.resetRowNumber();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rows; ++i) {
        table.model.addQueryRow(QStringLiteral("urn:tov:rmi:SERVER%1.Product").arg(i % 7),
                                QStringLiteral("/data/volume%1/file%2.img").arg(i % 97).arg(i),
                                QStringLiteral("RAW"));
        if (i % 1000 == 999) QApplication::processEvents();
    }
    table.waitUntilShown();
    return timer.nsecsElapsed() / 1e9;
}

void sortTimes(int rows) {
    ShownTable table;
    std::mt19937 random(1);
    for (int i = 0; i < rows; ++i)
        table.model.addQueryRow(QStringLiteral("S"),
                                QStringLiteral("/data/f%1").arg(random() % 1000000),
                                QStringLiteral("RAW"));
    for (int i = 0; i < rows; ++i)
        table.model.setValueAt(static_cast<int>(random() % 1000000), i, 0);
    table.waitUntilShown();

    const struct {
        const char* what;
        int column;
        Qt::KeyboardModifiers modifiers;
    } clicks[] = {
        {"text column, ascending", 2, Qt::NoModifier},
        {"text column, descending", 2, Qt::ShiftModifier},
        {"number column, ascending", 0, Qt::NoModifier},
        {"number column, descending", 0, Qt::ShiftModifier},
        {"number column again (already in order)", 0, Qt::ShiftModifier},
        {"yes/no column", 4, Qt::NoModifier},
    };
    for (const auto& click : clicks) {
        QElapsedTimer timer;
        timer.start();
        table.clickTitle(click.column, click.modifiers);
        const double seconds = timer.nsecsElapsed() / 1e9;
        QApplication::processEvents();
        std::printf("sort %d rows by %-40s %.3f s\n", rows, click.what, seconds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // "sort" runs the sorting part alone.
    if (argc > 1 && QByteArray(argv[1]) == "sort") {
        sortTimes(100000);
        return 0;
    }
    const double t100 = appendSeconds(100000);
    std::printf("append 100000 query rows to a shown table: %.3f s\n", t100);
    const double t200 = appendSeconds(200000);
    std::printf("append 200000 query rows to a shown table: %.3f s\n", t200);
    std::printf("ratio 200k / 100k: %.2f (target <= 2.5; 100k target < 2 s)\n", t200 / t100);

    sortTimes(100000);
    return 0;
}
