// Delete Row over many scattered rows: the real window and command, the confirmation answered
// OK by a scripted dialog, timed from OK until the view is settled (the event loop drained,
// the view's row count the model's, the table painted).
//
// Each run is a process of its own. A round runs every size in every mode once, and, with
// --vs, the same runs of another build of this program in between, the order turned from round
// to round. Prints every run, then the medians.
//
//   bench_deleterow [--rounds N] [--vs OTHER_BINARY] [size...]   default: 5 rounds, 30000 100000
//
// Modes: "scattered" selects every other row of the table in model order; "sorted" first
// sorts by a column that interleaves the rows, then selects the first half of the view as one
// range (as a click and a Shift+click do), which is every other row of the model.

#include "app/ActionManager.h"
#include "app/Vantrove.h"
#include "bench/Rounds.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "tablesort/TableSorter.h"
#include "tests/support/ScriptedDialogs.h"
#include "toolkit/QtTableAdapter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelection>
#include <QMainWindow>
#include <QProcess>
#include <QTableView>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Until every posted event has run and the view knows every row; false after a minute.
bool settle(QAbstractItemModel* shown, const MyTableModel* model) {
    QElapsedTimer limit;
    limit.start();
    do {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
        if (limit.elapsed() > 60000) return false;
    } while (shown->rowCount() != model->getRowCount());
    return true;
}

int child(int rows, bool sorted) {
    Vantrove vantrove;
    QMainWindow frame;
    Vantrove::frame = &frame;
    frame.setCentralWidget(vantrove.getContent());
    frame.setMenuBar(vantrove.getMenuBar());
    frame.resize(Vantrove::WIDTH, Vantrove::HEIGHT);
    frame.show();
    auto* table = qobject_cast<QTableView*>(vantrove.getComponent(Vantrove::QTABLE));
    auto* adapter = dynamic_cast<QtTableAdapter*>(table->model());
    auto* sorter = dynamic_cast<TableSorter*>(adapter->tableModel());
    MyTableModel* model = vantrove.getQModel();

    model->resetRowNumber();
    for (int i = 0; i < rows; ++i)
        // In sorted mode the names sort as rows 0, 2, 4, ... and then 1, 3, 5, ...
        model->addQueryRow(
            QStringLiteral("QEB.Ostrel.Product"),
            QStringLiteral("/archive/%1/file_%2.img").arg(i % 2).arg(i, 7, 10, QLatin1Char('0')),
            QStringLiteral("RAW"));
    vantrove.enableActions({Vantrove::SAVE, Vantrove::START_DOWNLOAD, Vantrove::DELETE_ROW}, true);
    if (!settle(adapter, model)) return 1;
    if (sorted) {
        sorter->sortByColumn(QueryColumn::Product, true);
        if (!settle(adapter, model)) return 1;
    }

    const int columns = adapter->columnCount();
    QItemSelection selection;
    if (sorted)
        selection.select(adapter->index(0, 0), adapter->index((rows + 1) / 2 - 1, columns - 1));
    else
        for (int r = 0; r < rows; r += 2)
            selection.select(adapter->index(r, 0), adapter->index(r, columns - 1));
    table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    table->viewport()->repaint();

    int removalsTold = 0;
    int resetsTold = 0;
    QObject::connect(adapter, &QAbstractItemModel::rowsAboutToBeRemoved, [&] { ++removalsTold; });
    QObject::connect(adapter, &QAbstractItemModel::modelAboutToBeReset, [&] { ++resetsTold; });

    ScriptedDialogs dialogs;
    QElapsedTimer timer;
    dialogs.onShow([&](const ScriptedDialogs::Call&) { timer.start(); });
    dialogs.answerChoice(Dialogs::OK);
    vantrove.getAction(Vantrove::DELETE_ROW)->trigger();
    if (!settle(adapter, model)) return 1;
    table->viewport()->repaint();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    // What the user keeps: the rows not selected, numbered as they were, in order.
    const int left = rows / 2;
    bool right = model->getRowCount() == left && adapter->rowCount() == left;
    for (int r = 0; right && r < left; ++r)
        right = model->getValueAt(r, QueryColumn::Number).toInt() == 2 * r + 2 &&
                adapter->data(adapter->index(r, QueryColumn::Number)).toInt() == 2 * r + 2;
    if (!right) {
        std::fprintf(stderr, "%d rows, %s: wrong rows left (model %d, view %d)\n", rows,
                     sorted ? "sorted" : "scattered", model->getRowCount(), adapter->rowCount());
        return 1;
    }
    // Rows the user never chose, shown selected after the delete.
    const auto stillSelected = table->selectionModel()->selectedRows().size();
    std::printf("seconds %.4f\nremovals %d\nresets %d\nselected %lld\n", seconds, removalsTold, resetsTold,
                static_cast<long long>(stillSelected));
    std::fflush(stdout);
    // The window and models go with the process.
    std::_Exit(0);
}

struct Run {
    std::string build;
    std::string binary;
    std::string mode;
    int rows;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        QApplication app(argc, argv);
        return child(std::atoi(argv[2]), argc > 3 && std::string(argv[3]) == "sorted");
    }
    QCoreApplication app(argc, argv);
    int rounds = 5;
    std::string other;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--vs" && i + 1 < argc)
            other = argv[++i];
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) sizes = {30000, 100000};

    std::vector<Run> runs;
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    for (const int size : sizes)
        for (const char* mode : {"scattered", "sorted"}) {
            runs.push_back({"this", self, mode, size});
            if (!other.empty()) runs.push_back({"other", other, mode, size});
        }

    // seconds[run index]: one value per round.
    std::map<size_t, std::vector<double>> seconds;
    for (int round = 1; round <= rounds; ++round) {
        for (size_t k = 0; k < runs.size(); ++k) {
            // Turned each round, so that no run always comes first or after the same one.
            const size_t i = (k + static_cast<size_t>(round - 1)) % runs.size();
            const Run& run = runs[i];
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(QString::fromStdString(run.binary),
                    {"--child", QString::number(run.rows), QString::fromStdString(run.mode)});
            if (!p.waitForFinished(-1) || p.exitCode() != 0) {
                std::fprintf(stderr, "round %d, %s %s %d rows: the child failed\n", round, run.build.c_str(),
                             run.mode.c_str(), run.rows);
                return 1;
            }
            std::map<std::string, double> figures;
            for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 2) figures[parts[0].toStdString()] = parts[1].toDouble();
            }
            seconds[i].push_back(figures["seconds"]);
            std::printf(
                "round %d  %-5s %-9s %7d rows  %8.3f s  (view told: %.0f removals, %.0f resets; %.0f rows "
                "left selected)\n",
                round, run.build.c_str(), run.mode.c_str(), run.rows, figures["seconds"], figures["removals"],
                figures["resets"], figures["selected"]);
            std::fflush(stdout);
        }
    }
    std::printf("\nmedians of %d rounds, seconds from OK until the view is settled\n", rounds);
    for (size_t i = 0; i < runs.size(); ++i)
        std::printf("  %-5s %-9s %7d rows  %8.3f\n", runs[i].build.c_str(), runs[i].mode.c_str(),
                    runs[i].rows, median(seconds[i]));
    return 0;
}
