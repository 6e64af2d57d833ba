// The scheduler's walk over the list with the attempts replaced: which row comes next after
// an attempt, by its retry flag and the run state found after it.
#include "model/Columns.h"
#include "tests/scheduler/RunFixture.h"

namespace {
class ScriptedAttempts : public FileDownloader {
public:
    // Each attempt times out, and the run state is set to `state` while it lasts.
    ScriptedAttempts(Vantrove* mainObject, int during)
        : FileDownloader(mainObject), v(mainObject), state(during) {}
    bool downloadFile(int row) override {
        rows.push_back(row);
        if (rows.size() == 1) v->setRunState(state);
        return true;
    }
    Vantrove* v;
    int state;
    std::vector<int> rows;
};

struct Case {
    const char* name;
    int stateDuringFirstAttempt;
    std::vector<int> expectedRows;
};
}  // namespace

class SchedulerLoop : public RunFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(SchedulerLoop, NextRowAfterATimedOutAttempt) {
    for (const char* product : {"/a", "/b", "/c"}) q()->addQueryRow("QEB.Ostrel.Product", product, "RAW");
    q()->setValueAt(true, 1, QueryColumn::Downloaded);
    ScriptedAttempts downloader(v, GetParam().stateDuringFirstAttempt);
    downloader.run();
    EXPECT_EQ(downloader.rows, GetParam().expectedRows);
    EXPECT_EQ(v->getRunState(), Vantrove::STOP);
    EXPECT_TRUE(q()->isCellEditable(0, QueryColumn::ProductServer));
}

INSTANTIATE_TEST_SUITE_P(
    ByRunState, SchedulerLoop,
    ::testing::Values(
        // Six attempts per row; a row already downloaded gets none.
        Case{"Run", Vantrove::RUN, {0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2}},
        // A pause found between attempts holds nothing here: the next attempt's worker holds.
        Case{"Pause", Vantrove::PAUSE, {0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2}},
        // A skip chosen while the attempt hung still means: the next row.
        Case{"Skip", Vantrove::SKIP, {0, 2, 2, 2, 2, 2, 2}},
        // A stop still means: no further attempt.
        Case{"Stop", Vantrove::STOP, {0}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });
