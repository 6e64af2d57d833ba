// The two tables' columns as the window shows them. Everything else (the models' value classes,
// the renderers' alignment, the views' widths) follows from these tables, and its tests check
// that it does.
#include "app/Vantrove.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// The size check is fatal, so a column-count mismatch stops before either table is indexed past
// its end. Each column's title, width, value class and alignment are then compared, and
// SCOPED_TRACE names the wanted column in every failure.
template <std::size_t N>
void expectColumns(const std::array<ColumnSpec, N>& got, const std::vector<ColumnSpec>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t c = 0; c < want.size(); ++c) {
        SCOPED_TRACE(want[c].title.toStdString());
        EXPECT_EQ(got[c].title, want[c].title);
        EXPECT_EQ(got[c].width, want[c].width);
        EXPECT_EQ(got[c].valueClass, want[c].valueClass);
        EXPECT_EQ(got[c].alignment, want[c].alignment);
    }
}
}  // namespace

// The query list's five columns in display order; only the row number is right-aligned.
TEST(Columns, QueryList) {
    expectColumns(Columns::query,
                  {
                      {"#", 20, QMetaType::Int, Qt::AlignRight},
                      {"Product Server", 140, QMetaType::QString, Qt::AlignLeading},
                      {"Online File Specification Name", 520, QMetaType::QString, Qt::AlignLeading},
                      {"Return Type", 90, QMetaType::QString, Qt::AlignLeading},
                      {"Downloaded", 60, QMetaType::Bool, Qt::AlignLeading},
                  });
    // The main object's title and width lists must equal the lists derived from Columns::query, so
    // changing either one alone fails here.
    EXPECT_EQ(Vantrove::qColNames, Columns::titles(Columns::query));
    EXPECT_EQ(Vantrove::qColumnWidths, Columns::widths(Columns::query));
}

// Nine run-log columns: #, DL Time and Size are right-aligned, and Server and both times are
// centred.
TEST(Columns, RunLog) {
    expectColumns(Columns::runlog, {
                                       {"#", 30, QMetaType::Int, Qt::AlignRight},
                                       {"Server", 50, QMetaType::QString, Qt::AlignHCenter},
                                       {"Product", 100, QMetaType::QString, Qt::AlignLeading},
                                       {"File", 150, QMetaType::QString, Qt::AlignLeading},
                                       {"Status", 200, QMetaType::QString, Qt::AlignLeading},
                                       {"Start Time", 125, QMetaType::QString, Qt::AlignHCenter},
                                       {"End Time", 125, QMetaType::QString, Qt::AlignHCenter},
                                       {"DL Time", 75, QMetaType::Double, Qt::AlignRight},
                                       {"Size", 75, QMetaType::LongLong, Qt::AlignRight},
                                   });
    EXPECT_EQ(Vantrove::rColNames, Columns::titles(Columns::runlog));
    EXPECT_EQ(Vantrove::rColumnWidths, Columns::widths(Columns::runlog));
}

TEST(Columns, ByTitle) {
    // byTitle returns a pointer into the tables themselves, so the test checks identity with the
    // table entry, not just an equal value.
    EXPECT_EQ(Columns::byTitle("Size"), &Columns::runlog[RunlogColumn::Size]);
    EXPECT_EQ(Columns::byTitle("Downloaded"), &Columns::query[QueryColumn::Downloaded]);
    // Titles compare exactly.
    EXPECT_EQ(Columns::byTitle("size"), nullptr);
    EXPECT_EQ(Columns::byTitle(""), nullptr);
}
