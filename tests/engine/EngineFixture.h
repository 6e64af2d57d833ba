#pragma once

#include "app/Vantrove.h"
#include "engine/SendQuery.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "tests/support/ArchiveServer.h"
#include "tests/support/RunSettings.h"
#include "tests/support/TestMain.h"
#include "toolkit/Task.h"

#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>

// The main object with its real labels and models; a test may script the run states that the
// worker reads first, after which it reads the real one.
class ScriptedVantrove : public Vantrove {
public:
    int getRunState() const override {
        std::lock_guard lock(scriptLock);
        if (!script.empty()) {
            const int state = script.front();
            script.pop_front();
            return state;
        }
        return Vantrove::getRunState();
    }
    void scriptRunStates(std::initializer_list<int> states) {
        std::lock_guard lock(scriptLock);
        script.assign(states);
    }

private:
    mutable std::mutex scriptLock;
    mutable std::deque<int> script;
};

// A worker that counts its checkpoints, and can have the user choose Skip just before one.
class CountingWorker : public SendQuery {
public:
    CountingWorker(Vantrove& mainObject, const QString& productServer, const QString& productName,
                   const QString& returnType, const QDateTime& started, int queryRow)
        : SendQuery(mainObject, productServer, productName, returnType, started, queryRow), v(mainObject) {}
    int check_for_pause_stop() override {
        if (++checkpoints == skipAt) v.setRunState(Vantrove::SKIP);
        return SendQuery::check_for_pause_stop();
    }
    std::atomic<int> checkpoints{0};
    std::atomic<int> skipAt{0};

private:
    Vantrove& v;
};

// Records every "Size" the worker writes into the run log.
class SizeRecorder : public TableModelListener {
public:
    explicit SizeRecorder(MyTableModel* observed) : model(observed) { model->addTableModelListener(this); }
    ~SizeRecorder() override { model->removeTableModelListener(this); }
    void tableChanged(const TableModelEvent& e) override {
        if (e.getType() != TableModelEvent::UPDATE || e.getColumn() != RunlogColumn::Size) return;
        const QVariant v = model->getValueAt(e.getFirstRow(), RunlogColumn::Size);
        std::lock_guard lock(m);
        sizes.push_back(v.toLongLong());
        if (onSize) onSize(v.toLongLong());
    }
    std::vector<qlonglong> recorded() const {
        std::lock_guard lock(m);
        return sizes;
    }
    std::function<void(qlonglong)> onSize;

private:
    MyTableModel* model;
    mutable std::mutex m;
    std::vector<qlonglong> sizes;
};

// One worker at a time against the test archive server, on its own thread.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        content.reset(v.getContent());
        ASSERT_TRUE(dir.isValid());
        v.setLabelText(Vantrove::DLDIR, dir.path());
        v.setRunState(Vantrove::RUN);
        setQueryServer(v, server.baseUrl());
        setPausePoll(v, std::chrono::milliseconds(20));
        Vantrove::totalProducts.store(0);
        Vantrove::totalBytes.store(0);
    }

    void TearDown() override {
        if (task && task->isAlive()) {
            worker->setTerminate();
            server.release();
            EXPECT_TRUE(task->join(std::chrono::seconds(30)));
        }
        task.reset();
        worker.reset();
    }

    // Adds the query row and its run-log row as the scheduler does, and starts the worker.
    void start(const QString& product, const QString& type = QStringLiteral("QEB_ZIP"),
               const QDateTime& startTime = QDateTime::currentDateTime(),
               const QString& productServer = QStringLiteral("QEB.Ostrel.Product")) {
        prepare(product, type, startTime, productServer);
        launch();
    }
    // The rows and the worker, its thread not yet started.
    void prepare(const QString& product, const QString& type = QStringLiteral("QEB_ZIP"),
                 const QDateTime& startTime = QDateTime::currentDateTime(),
                 const QString& productServer = QStringLiteral("QEB.Ostrel.Product")) {
        qModel()->addQueryRow(productServer, product, type);
        qrow = qModel()->getRowCount() - 1;
        rModel()->addRunlogRow(qModel()->getValueAt(qrow, QueryColumn::Number), productServer, product,
                               QVariant(), QStringLiteral("Connecting"),
                               startTime.toString(SendQuery::runlogFormat), {}, {}, {});
        rrow = rModel()->getRowCount() - 1;
        counting = std::make_shared<CountingWorker>(v, productServer, product, type, startTime, qrow);
        worker = counting;
    }
    void launch() {
        task = std::make_unique<Task>([w = worker] { w->run(); });
    }

    // Waits, with the event loop running, until the worker's thread has ended.
    bool finished() {
        return waitUntil([this] { return !task->isAlive(); }, std::chrono::seconds(60));
    }

    MyTableModel* rModel() { return v.getRModel(); }
    MyTableModel* qModel() { return v.getQModel(); }
    QVariant cell(int column) { return rModel()->getValueAt(rrow, column); }
    QString label(const QString& name) { return v.getLabelText(name); }
    QStringList productFiles() const { return QDir(dir.path()).entryList(QDir::Files); }

    ScriptedVantrove v;
    std::unique_ptr<QWidget> content;
    QTemporaryDir dir;
    ArchiveServer server;
    std::shared_ptr<SendQuery> worker;
    std::shared_ptr<CountingWorker> counting;
    std::unique_ptr<Task> task;
    int qrow = -1;
    int rrow = -1;
};
