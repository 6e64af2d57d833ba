#pragma once

#include "app/ActionManager.h"
#include "app/Vantrove.h"
#include "model/MyTableModel.h"
#include "tests/support/ScriptedDialogs.h"

#include <QMainWindow>
#include <QSet>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

// The real window, built the way start-up builds it: content first, then the menu bar.
class CommandsTest : public ::testing::Test {
public:
    void SetUp() override {
        vantrove = std::make_unique<Vantrove>();
        frame = new QMainWindow;
        Vantrove::frame = frame;
        frame->setWindowTitle(QStringLiteral("Vantrove"));
        frame->setCentralWidget(vantrove->getContent());
        frame->setMenuBar(vantrove->getMenuBar());
        frame->move(200, 200);
        frame->adjustSize();
        frame->show();
        // As in a fresh process: the row numbering is shared by every model.
        qModel()->resetRowNumber();
        Vantrove::totalProducts = 0;
        Vantrove::totalBytes = 0;
    }

    void TearDown() override {
        delete frame;
        Vantrove::frame = nullptr;
        vantrove.reset();
    }

    // Chooses a command as the user would; a disabled command cannot be chosen.
    void choose(const QString& command) {
        ActionManager* action = vantrove->getAction(command);
        ASSERT_NE(action, nullptr) << command.toStdString();
        ASSERT_TRUE(action->isEnabled()) << command.toStdString() << " cannot be chosen now";
        action->trigger();
    }

    QSet<QString> enabledCommands() const {
        QSet<QString> on;
        for (const QString& name : Vantrove::commandNames)
            if (vantrove->getAction(name)->isEnabled()) on.insert(name);
        return on;
    }

    QTabWidget* tabs() const {
        return qobject_cast<QTabWidget*>(vantrove->getComponent(Vantrove::TABBEDPANE));
    }
    MyTableModel* qModel() const { return vantrove->getQModel(); }

    ScriptedDialogs dialogs;
    std::unique_ptr<Vantrove> vantrove;
    QMainWindow* frame = nullptr;
};

// Readable failure output for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Readable failure output for command sets.
inline std::string describe(const QSet<QString>& names) {
    QStringList sorted(names.begin(), names.end());
    sorted.sort();
    return sorted.join(QStringLiteral(", ")).toStdString();
}
