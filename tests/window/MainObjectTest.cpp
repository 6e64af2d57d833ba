#include "WindowFixture.h"
#include "Columns.h"

#include <QLabel>

TEST_F(WindowTest, ValidQTableLooksAtEveryFieldButTheNumber) {
    start();
    MyTableModel* q = vantrove->getQModel();
    EXPECT_TRUE(vantrove->validQTable());
    struct Case {
        const char* name;
        std::function<void()> change;
        bool valid;
    } cases[] = {
        {"single blanks count as present", [&] { q->addQueryRow(" ", " ", " "); }, true},
        {"no number, not downloaded", [&] { q->setValueAt(QVariant(), 0, QueryColumn::Number); q->setValueAt(QVariant(), 0, QueryColumn::Downloaded); }, false},
        {"number missing only", [&] { q->setValueAt(true, 0, QueryColumn::Downloaded); }, true},
        {"name emptied while editing", [&] { q->setValueAt(QString(""), 0, QueryColumn::FileSpecification); }, false},
        {"filled again", [&] { q->setValueAt(QString("/x"), 0, QueryColumn::FileSpecification); }, true},
        {"blank row from Add Row", [&] { q->addQueryRow(QString(), QString(), QString()); }, false},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(vantrove->validQTable(), c.valid) << c.name;
    }
}

TEST_F(WindowTest, RegistriesAndRunState) {
    start();
    for (const QString& name : Vantrove::commandNames) EXPECT_NE(vantrove->getAction(name), nullptr) << name.toStdString();
    EXPECT_EQ(Vantrove::commandNames.size(), 13);
    EXPECT_EQ(vantrove->getAction("new"), nullptr);

    QList<bool> before;
    for (const QString& name : Vantrove::commandNames) before << vantrove->getAction(name)->isEnabled();
    vantrove->enableActions({}, false);
    vantrove->enableActions({Vantrove::SAVE, Vantrove::START_DOWNLOAD}, true);
    vantrove->enableActions({Vantrove::SAVE, Vantrove::START_DOWNLOAD}, false);
    for (int i = 0; i < Vantrove::commandNames.size(); ++i) {
        const QString& name = Vantrove::commandNames[i];
        const bool expected = (name == Vantrove::SAVE || name == Vantrove::START_DOWNLOAD) ? false : before[i];
        EXPECT_EQ(vantrove->getAction(name)->isEnabled(), expected) << name.toStdString();
    }

    // Widgets are registered only while the content is built.
    Vantrove fresh;
    QLabel* first = fresh.makeJLabel("extra", "one");
    QLabel* second = fresh.makeJLabel("extra", "two");
    EXPECT_EQ(fresh.getComponent("extra"), second);
    delete first;
    delete second;
    EXPECT_THROW(vantrove->makeJLabel("extra", "late"), std::logic_error);
    EXPECT_EQ(vantrove->getComponent("extra"), nullptr);

    EXPECT_EQ(vantrove->getRunState(), Vantrove::STOP);
    for (int state : {Vantrove::RUN, Vantrove::SKIP, Vantrove::PAUSE, Vantrove::STOP}) {
        vantrove->setRunState(state);
        EXPECT_EQ(vantrove->getRunState(), state);
        EXPECT_EQ(qobject_cast<QLabel*>(vantrove->getComponent(Vantrove::DLRUNSTATUS))->text(),
                  Vantrove::runStateNames[state]);
    }
}
