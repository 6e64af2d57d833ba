#pragma once

#include "app/ActionManager.h"
#include "app/Vantrove.h"
#include "engine/FileDownloader.h"
#include "engine/SendQuery.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "tests/support/ArchiveServer.h"
#include "tests/support/RunSettings.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestMain.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMainWindow>
#include <QMenuBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A real window, offscreen, with the dialog double answering and a test archive server
// behind the query-server address. Commands are chosen through their shared QActions.
class RunFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Left alive on purpose: an abandoned worker may still write to it after the test.
        v = new Vantrove;
        Vantrove::frame = new QMainWindow;
        Vantrove::frame->setCentralWidget(v->getContent());
        Vantrove::frame->setMenuBar(v->getMenuBar());
        v->setLabelText(Vantrove::DLDIR, dir.path());
        setQueryServer(*v, server.baseUrl());
        // The row numbering is class-wide; every test starts as a fresh program would.
        q()->resetRowNumber();
        QObject::connect(v->getAction(Vantrove::START_DOWNLOAD), &QAction::enabledChanged,
                         [this](bool on) { startEnabledChanges.push_back(on); });
        QObject::connect(v->getAction(Vantrove::STOP_DOWNLOAD), &QAction::enabledChanged,
                         [this](bool on) { stopEnabledChanges.push_back(on); });
    }

    QAction* action(const QString& name) const { return v->getAction(name); }
    // Chooses a command as the menu would; a disabled command cannot be chosen.
    void choose(const QString& name) {
        ASSERT_TRUE(action(name)->isEnabled()) << name.toStdString() << " is disabled";
        action(name)->trigger();
    }
    MyTableModel* q() const { return v->getQModel(); }
    MyTableModel* r() const { return v->getRModel(); }

    // Appends a query row with "Add Row" and fills its cells as the user would.
    int addRow(const QString& product, const QString& type = QStringLiteral("QEB_ZIP"),
               bool downloaded = false, const QString& productServer = QStringLiteral("QEB.Ostrel.Product")) {
        choose(Vantrove::ADD_ROW);
        const int row = q()->getRowCount() - 1;
        q()->setValueAt(productServer, row, QueryColumn::ProductServer);
        q()->setValueAt(product, row, QueryColumn::Product);
        q()->setValueAt(type, row, QueryColumn::ReturnType);
        q()->setValueAt(downloaded, row, QueryColumn::Downloaded);
        return row;
    }

    // "Start Download", answered "Yes"; waits until the run has switched the commands. The
    // command switches itself off at once, so only "Stop Download" coming on shows the run's
    // own switch.
    void startRun() {
        dialogs.answerChoice(0);
        startEnabledChanges.clear();
        stopEnabledChanges.clear();
        choose(Vantrove::START_DOWNLOAD);
        ASSERT_TRUE(waitUntil([&] { return !stopEnabledChanges.empty() && stopEnabledChanges.front(); }))
            << "the run never started";
    }
    // The run is over once "Start Download" is back on and the query list editable again;
    // the scheduler touches nothing of the window after that.
    bool runEnded(std::chrono::milliseconds deadline = std::chrono::seconds(120)) {
        const bool ended = waitUntil(
            [&] {
                return !startEnabledChanges.empty() && startEnabledChanges.back() &&
                       q()->isCellEditable(0, QueryColumn::Number) && v->getRunState() == Vantrove::STOP;
            },
            deadline);
        // The switch-off of the download commands was handed to the GUI thread before the
        // list became editable, but may still wait in the queue behind the switch-on seen here.
        QCoreApplication::sendPostedEvents();
        return ended;
    }

    QString cell(int row, int column) const { return r()->getValueAt(row, column).toString(); }
    QString label(const QString& name) const { return v->getLabelText(name); }

    // Every command of the group is in the given state.
    void expectGroup(const QStringList& names, bool enabled) const {
        for (const QString& name : names) EXPECT_EQ(action(name)->isEnabled(), enabled) << name.toStdString();
    }
    void expectIdleCommands() const {
        expectGroup(FileDownloader::enableItemsForStop, true);
        expectGroup(FileDownloader::disableItemsForStop, false);
        expectGroup({Vantrove::EXIT, Vantrove::ABOUT}, true);
        EXPECT_TRUE(q()->isCellEditable(0, QueryColumn::ProductServer));
    }
    void expectDownloadCommands() const {
        expectGroup(FileDownloader::enableItemsForDownload, true);
        expectGroup(FileDownloader::disableItemsForDownload, false);
        EXPECT_FALSE(q()->isCellEditable(0, QueryColumn::ProductServer));
    }

    static bool isRunlogTime(const QString& text) {
        return QDateTime::fromString(text, FileDownloader::runlogFormat).isValid();
    }

    QTemporaryDir dir;
    ArchiveServer server;
    ScriptedDialogs dialogs;
    Vantrove* v = nullptr;
    std::vector<bool> startEnabledChanges;
    std::vector<bool> stopEnabledChanges;
};
