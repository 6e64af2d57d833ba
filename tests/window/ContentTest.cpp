/*
 * Checks the main window's content through the WindowTest fixture: its three tabs, and the two
 * tables with their titles, widths, tooltips and sorting adapters. It also covers the status
 * panel's labels and grid cells, what clearTabs resets, the drop-down and line editors of query
 * cells, and how the "#" column widens as rows grow. Helpers in the anonymous namespace read combo
 * entries, find the open line edit, record header text as it is drawn, and expose the style option
 * a renderer would paint. Every fixture test calls start() first. The MyTableCellRenderer tests
 * build renderers directly from a column title and check the text and alignment each value gets.
 */
#include "app/MyTableCellRenderer.h"
#include "model/Columns.h"
#include "tests/support/TestMain.h"
#include "tests/window/WindowFixture.h"
#include "toolkit/QtTableAdapter.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QProxyStyle>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <climits>
#include <numeric>
#include <thread>

namespace {
// Text with its line breaks shown as escapes: the cases below are about them.
std::string seen(const QString& text) {
    // text is const, so it is copied before replace() edits it in place; "a\r\nb" prints as a\r\nb
    // with visible escapes, keeping failure messages on one line.
    return QString(text).replace('\n', "\\n").replace('\r', "\\r").toStdString();
}

// Items come back in index order, so comparing two lists also checks their order.
QStringList entries(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// Gives the expected viewport width: the table asks to be exactly as wide as its columns together.
int sum(const QList<int>& widths) { return std::accumulate(widths.begin(), widths.end(), 0); }

// The viewport the table asks for: its size hint less header and frame.
QSize visibleArea(QTableView* table) {
    // The frame is taken off both sides in each direction, the header's height only from the
    // height; e.g. a hint of 402x92 with a 1-pixel frame and a 20-pixel header leaves 400x70.
    return table->sizeHint() -
           QSize(2 * table->frameWidth(),
                 2 * table->frameWidth() + table->horizontalHeader()->sizeHint().height());
}

// Records every text that the style draws.
class RecordingStyle : public QProxyStyle {
public:
    // Records before forwarding, so the list holds every string drawn, empty ones included, and
    // drawing still happens as usual.
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& pal, bool enabled,
                      const QString& text, QPalette::ColorRole role) const override {
        drawn.append(text);
        QProxyStyle::drawItemText(painter, rect, flags, pal, enabled, text, role);
    }
    // Mutable because drawItemText is a const override.
    mutable QStringList drawn;
};

// The line edit open in a table's cell; none while no cell is edited.
QLineEdit* openLineEdit(QTableView* table) {
    // A hidden line edit among the viewport's children does not count as open; the first visible
    // one is returned.
    for (QLineEdit* edit : table->viewport()->findChildren<QLineEdit*>())
        if (edit->isVisible()) return edit;
    return nullptr;
}

QByteArray contents(const QString& path) {
    QFile f(path);
    // A file that cannot be opened yields a marker text rather than empty bytes, so a failed
    // comparison shows it was unreadable rather than empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Subclasses the renderer to call its initStyleOption, giving the text and alignment a cell would
// be drawn with, without painting it.
struct Probe : MyTableCellRenderer {
    using MyTableCellRenderer::MyTableCellRenderer;
    QStyleOptionViewItem optionFor(const QModelIndex& index) const {
        QStyleOptionViewItem o;
        initStyleOption(&o, index);
        return o;
    }
};
}  // namespace

TEST_F(WindowTest, ContentHasItsTabsTablesAndRegisteredWidgets) {
    start();
    QTabWidget* tabs = vantrove->getTabbedPane();
    // The tab widget is also registered under the name "tabbedPane".
    EXPECT_EQ(vantrove->getComponent("tabbedPane"), tabs);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Query List");
    EXPECT_EQ(tabs->tabText(1), "Download Status");
    EXPECT_EQ(tabs->tabText(2), "Run Log");
    EXPECT_EQ(tabs->tabPosition(), QTabWidget::North);

    // One case per table: which tab holds it, its titles, preferred widths, header tooltip,
    // requested viewport and whether query cells are editable.
    struct TableCase {
        QString name;
        int tab;
        QStringList titles;
        QList<int> widths;
        QString toolTip;
        QSize visible;
        bool editable;
    } tables[] = {
        {"qTable",
         0,
         Vantrove::qColNames,
         Columns::widths(Columns::query),
         "Click heading to sort on column",
         {sum(Columns::widths(Columns::query)), 70},
         true},
        {"rTable",
         2,
         Vantrove::rColNames,
         Columns::widths(Columns::runlog),
         "Click to sort on column",
         {sum(Columns::widths(Columns::runlog)), 70},
         false},
    };
    for (const TableCase& t : tables) {
        SCOPED_TRACE(t.name.toStdString());
        auto* table = qobject_cast<QTableView*>(vantrove->getComponent(t.name));
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(tabs->widget(t.tab), table);
        QAbstractItemModel* model = table->model();
        ASSERT_EQ(model->columnCount(), t.titles.size());
        for (int c = 0; c < t.titles.size(); ++c) {
            EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), t.titles[c]);
            EXPECT_EQ(model->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString(), t.toolTip);
            EXPECT_EQ(table->horizontalHeader()->sectionSize(c), t.widths[c]) << c;
        }
        // The viewport asks for the sum of the preferred column widths across and 70 pixels down.
        EXPECT_EQ(visibleArea(table), t.visible);
        EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
        // Every cell goes through the sorted view, not the model itself.
        auto* adapter = qobject_cast<QtTableAdapter*>(model);
        ASSERT_NE(adapter, nullptr);
        EXPECT_NE(adapter->tableModel(),
                  static_cast<TableModel*>(t.tab == 0 ? vantrove->getQModel() : vantrove->getRModel()));
        // Both models are still empty, so editability is probed at row 0 with no row there: it
        // depends on the table and column alone.
        MyTableModel* m = t.tab == 0 ? vantrove->getQModel() : vantrove->getRModel();
        EXPECT_EQ(m->getRowCount(), 0);
        EXPECT_EQ(m->isCellEditable(0, QueryColumn::Product), t.editable);
    }
    auto* qTable = qobject_cast<QTableView*>(vantrove->getComponent("qTable"));
    // Only the query table is checked for extended selection; the run log's mode is left
    // unchecked.
    EXPECT_EQ(qTable->selectionMode(), QAbstractItemView::ExtendedSelection);

    auto* servers = qobject_cast<QComboBox*>(vantrove->getComponent("ServerComboBox"));
    auto* types = qobject_cast<QComboBox*>(vantrove->getComponent("rtComboBox"));
    ASSERT_NE(servers, nullptr);
    ASSERT_NE(types, nullptr);
    EXPECT_FALSE(servers->isEditable());
    EXPECT_EQ(entries(servers), QStringList({"QEB.Ostrel.Product", "QEB.Brenn.Product", "QEB.Sarvik.Product",
                                             "QEB.Kedrin.Product", "QEB.Tavik.Product", "QEB.Quorl.Product",
                                             "QEB.Pellam.Product"}));
    EXPECT_EQ(entries(types), Vantrove::defaultReturnTypes);
    // Lookup is by registered name, exact and case-sensitive: a tab title or "qtable" finds
    // nothing.
    EXPECT_EQ(vantrove->getComponent("Query List"), nullptr);
    EXPECT_EQ(vantrove->getComponent("qtable"), nullptr);
}

// "Downloaded" is wider than its 60-pixel column: it shows its start, cut with an ellipsis;
// titles that fit are drawn whole.
TEST_F(WindowTest, AColumnTitleWiderThanItsColumnShowsItsStartAndAnEllipsis) {
    start();
    auto* table = qobject_cast<QTableView*>(vantrove->getComponent(Vantrove::QTABLE));
    ASSERT_NE(table, nullptr);
    // Wide enough for every column, whatever the screen.
    Vantrove::frame->resize(Vantrove::frame->sizeHint());
    QCoreApplication::processEvents();
    QHeaderView* header = table->horizontalHeader();
    // The style is set on the header alone, so only header section text is recorded.
    auto* style = new RecordingStyle;
    header->setStyle(style);
    (void)header->grab();
    // Column 4 is "Downloaded"; the assertion makes sure it really is too narrow for its title
    // before the cut is checked.
    const int downloaded = 4;
    ASSERT_LT(header->sectionSize(downloaded), header->fontMetrics().horizontalAdvance("Downloaded"));
    QStringList titles = style->drawn;
    // Empty strings are dropped before counting; what remains must be one title per column, in
    // section order.
    titles.removeAll(QString());
    ASSERT_EQ(titles.size(), Vantrove::qColNames.size()) << titles.join('|').toStdString();
    for (int c = 0; c < downloaded; ++c) EXPECT_EQ(titles[c], Vantrove::qColNames[c]);
    const QString cut = titles[downloaded];
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    EXPECT_GT(cut.size(), 1);
    // chopped(1) removes the ellipsis; the rest must be a prefix of the full title, e.g. "Downl…"
    // leaves "Downl".
    EXPECT_TRUE(QString("Downloaded").startsWith(cut.chopped(1))) << cut.toStdString();
    // setStyle does not take ownership, so the style is detached from the header before it is
    // deleted.
    header->setStyle(nullptr);
    delete style;
}

TEST_F(WindowTest, StatusPanelShowsItsLabelsInTheirGroupsRowsAndFirstTexts) {
    start();
    // Each label's expected group, grid row in that group, caption to its left and first text.
    struct LabelCase {
        QString name;
        QString group;
        int row;
        QString caption;
        QString text;
    } labels[] = {
        {"dlRunStatus", "Status", 1, "Run Status:", "STOP"},
        {"dlDir", "Status", 2, "Download Directory:", ""},
        {"dlStatus", "Current Download", 1, "Status:", ""},
        {"dlServer", "Current Download", 2, "Server:", ""},
        {"dlProduct", "Current Download", 3, "Product:", ""},
        {"dlFile", "Current Download", 4, "File:", ""},
        {"dlBytes", "Current Download", 5, "Bytes:", "0"},
        {"dlBytesRate", "Current Download", 6, "Bytes/Second:", "0"},
        {"totalProducts", "Completed Downloads", 7, "Total Products:", "0"},
        {"totalBytes", "Completed Downloads", 8, "Total Bytes:", "0"},
    };
    // Tab 1 holds the status panel.
    QWidget* panel = vantrove->getTabbedPane()->widget(1);
    const QList<QGroupBox*> groups = panel->findChildren<QGroupBox*>();
    ASSERT_EQ(groups.size(), 3);
    // North, centre, south, ten pixels apart.
    EXPECT_EQ(groups[0]->title(), "Status");
    EXPECT_EQ(groups[1]->title(), "Current Download");
    EXPECT_EQ(groups[2]->title(), "Completed Downloads");
    // Sizing the panel to its hint and activating its layout sets the group geometries without
    // showing the panel.
    panel->resize(panel->sizeHint());
    panel->layout()->activate();
    // QRect::bottom() is top + height - 1, so the gap is top - bottom - 1; e.g. a bottom of 99 and
    // a next top of 110 give 10.
    EXPECT_EQ(groups[1]->geometry().top() - groups[0]->geometry().bottom() - 1, 10);
    EXPECT_EQ(groups[2]->geometry().top() - groups[1]->geometry().bottom() - 1, 10);
    for (const LabelCase& l : labels) {
        SCOPED_TRACE(l.name.toStdString());
        auto* label = qobject_cast<QLabel*>(vantrove->getComponent(l.name));
        ASSERT_NE(label, nullptr);
        // The menu bar may already have given the directory its first value.
        if (l.name != "dlDir") {
            EXPECT_EQ(label->text(), l.text);
        }
        auto* group = qobject_cast<QGroupBox*>(label->parentWidget());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->title(), l.group);
        auto* grid = qobject_cast<QGridLayout*>(group->layout());
        ASSERT_NE(grid, nullptr);
        int row, column, rs, cs;
        // Finds the label's row and column in its group's grid.
        grid->getItemPosition(grid->indexOf(label), &row, &column, &rs, &cs);
        EXPECT_EQ(row, l.row);
        EXPECT_EQ(column, 1);
        // Value labels sit in column 1 aligned left, and captions in column 0 aligned right.
        EXPECT_EQ(grid->itemAtPosition(row, 1)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        QLayoutItem* caption = grid->itemAtPosition(row, 0);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(qobject_cast<QLabel*>(caption->widget())->text(), l.caption);
        EXPECT_EQ(caption->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        // Stretch 100 on column 1 and 0 on column 0 give any extra width to the values, not the
        // captions.
        EXPECT_EQ(grid->columnStretch(1), 100);
        EXPECT_EQ(grid->columnStretch(0), 0);
    }
    // The run status label follows setRunState and shows the state's name.
    vantrove->setRunState(Vantrove::PAUSE);
    EXPECT_EQ(qobject_cast<QLabel*>(vantrove->getComponent("dlRunStatus"))->text(), "PAUSE");
}

TEST_F(WindowTest, ClearTabsEmptiesTablesAndResetsCountersAndCurrentDownloadOnly) {
    start();
    // Gives clearTabs something to reset everywhere: a row in each table, non-zero counters, and
    // "busy" in every status label it may touch.
    vantrove->getQModel()->addQueryRow("QEB.Tavik.Product", "/z", "RAW");
    vantrove->getRModel()->addRunlogRow(1, "s", "p", "f", "Complete", "t", "t", 1.5, qlonglong(9));
    Vantrove::totalProducts = 4;
    // Five billion does not fit in 32 bits, so clearing must reset a 64-bit total.
    Vantrove::totalBytes = 5'000'000'000LL;
    for (const QString& n :
         {Vantrove::DLSTATUS, Vantrove::DLSERVER, Vantrove::DLPRODUCT, Vantrove::DLFILE, Vantrove::DLBYTES,
          Vantrove::DLBYTERATE, Vantrove::TOTALPRODUCTS, Vantrove::TOTALBYTES})
        vantrove->setLabelText(n, "busy");
    // The download directory, run state and current tab are set too, and must come through
    // clearTabs unchanged.
    vantrove->setLabelText(Vantrove::DLDIR, "/keep/this");
    vantrove->setRunState(Vantrove::PAUSE);
    vantrove->getTabbedPane()->setCurrentIndex(2);

    vantrove->clearTabs();
    EXPECT_EQ(vantrove->getQModel()->getRowCount(), 0);
    EXPECT_EQ(vantrove->getRModel()->getRowCount(), 0);
    EXPECT_EQ(Vantrove::totalProducts.load(), 0);
    EXPECT_EQ(Vantrove::totalBytes.load(), 0);
    auto text = [&](const QString& n) { return qobject_cast<QLabel*>(vantrove->getComponent(n))->text(); };
    // Text labels go back to empty and number labels to "0", matching their first texts.
    for (const QString& n : {Vantrove::DLSTATUS, Vantrove::DLSERVER, Vantrove::DLPRODUCT, Vantrove::DLFILE})
        EXPECT_EQ(text(n), "") << n.toStdString();
    for (const QString& n :
         {Vantrove::DLBYTES, Vantrove::DLBYTERATE, Vantrove::TOTALPRODUCTS, Vantrove::TOTALBYTES})
        EXPECT_EQ(text(n), "0") << n.toStdString();
    EXPECT_EQ(text(Vantrove::DLDIR), "/keep/this");
    EXPECT_EQ(text(Vantrove::DLRUNSTATUS), "PAUSE");
    EXPECT_EQ(vantrove->getTabbedPane()->currentIndex(), 2);
    // Query cells stay editable once the table is cleared.
    EXPECT_TRUE(vantrove->getQModel()->isCellEditable(0, QueryColumn::ProductServer));
    vantrove->getQModel()->addQueryRow("QEB.Tavik.Product", "/z", "RAW");
    // Numbering restarts: the first row added after clearing is number 1.
    EXPECT_EQ(vantrove->getQModel()->getValueAt(0, QueryColumn::Number).toInt(), 1);
}

// The drop-down of a query cell offers the list alone and writes the picked entry.
TEST_F(WindowTest, DropDownEditorsPickFromTheirListOnly) {
    start();
    vantrove->getQModel()->addQueryRow("QEB.Tavik.Product", "/z", "RAW");
    auto* table = qobject_cast<QTableView*>(vantrove->getComponent("qTable"));
    // Waits until the table's own model shows the new row before editing it.
    ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() == 1; }));
    // Column 1 holds the server and column 3 the return type; each opens a combo box.
    for (int column : {1, 3}) {
        SCOPED_TRACE(column);
        const QModelIndex index = table->model()->index(0, column);
        table->edit(index);
        QComboBox* open = nullptr;
        // If more than one combo box is visible, the last one found is used.
        for (QComboBox* box : table->findChildren<QComboBox*>())
            if (box->isVisible()) open = box;
        ASSERT_NE(open, nullptr);
        EXPECT_FALSE(open->isEditable());
        const auto* registered =
            qobject_cast<QComboBox*>(vantrove->getComponent(column == 1 ? "ServerComboBox" : "rtComboBox"));
        // const_cast only because entries() takes a non-const pointer.
        EXPECT_EQ(entries(open), entries(const_cast<QComboBox*>(registered)));
        EXPECT_EQ(open->currentText(), column == 1 ? "QEB.Tavik.Product" : "RAW");
        open->setCurrentIndex(0);
        // setCurrentIndex does not emit activated, so it is emitted here as a user's pick would.
        emit open->activated(0);
        // Index 0 of each list is written: the first server, and "QEB_ZIP" as the first return
        // type.
        EXPECT_EQ(vantrove->getQModel()->getValueAt(0, column).toString(),
                  column == 1 ? "QEB.Ostrel.Product" : "QEB_ZIP");
    }
}

// A product name copied from a text file brings its line break along. The cell takes it as one
// line, so that the saved list keeps one line per row and opens again whole.
TEST_F(WindowTest, ALineBreakPastedOrTypedIntoANameCellDoesNotSplitTheSavedRow) {
    start();
    // Paste puts the text on the clipboard and presses Ctrl+V; InputMethod commits the whole text
    // as one input-method event.
    enum class Door { Paste, InputMethod };
    // Breaks at either end of the resulting text go. Each inner break becomes one blank, with \r\n
    // counted as one break. So "/vol/a\n\rb" holds two breaks and gets two blanks, and "\r\n"
    // pasted into the middle of "/vol/frame.img" becomes a blank.
    struct Case {
        QString before;
        int cursor;  // -1: the whole text selected, as when the cell was just opened
        Door door;
        QString in;
        QString name;
    } cases[] = {
        {"/old", -1, Door::Paste, "/vol/frame_0001.img\n", "/vol/frame_0001.img"},
        {"/old", -1, Door::Paste, "\r\n/vol/frame_0002.img\r\n", "/vol/frame_0002.img"},
        {"/old", -1, Door::Paste, "\r/vol/frame_0003.img\r", "/vol/frame_0003.img"},
        {"/old", -1, Door::Paste, "\n\n/vol/frame_0004.img\n\r\n", "/vol/frame_0004.img"},
        {"/old", -1, Door::Paste, "/vol/a\nb", "/vol/a b"},
        {"/old", -1, Door::Paste, "/vol/a\r\nb", "/vol/a b"},
        {"/old", -1, Door::Paste, "/vol/a\rb", "/vol/a b"},
        {"/old", -1, Door::Paste, "/vol/a\n\nb", "/vol/a  b"},
        {"/old", -1, Door::Paste, "/vol/a\n\rb", "/vol/a  b"},
        // Only line breaks go: blanks and tabs stay where they are.
        {"/old", -1, Door::Paste, " /vol/a\tb \n", " /vol/a\tb "},
        // Into the text the cell holds: at its end, and inside it.
        {"/vol/frame", 10, Door::Paste, "_0005.img\n", "/vol/frame_0005.img"},
        {"/vol/frame.img", 10, Door::Paste, "\r\n_0006", "/vol/frame _0006.img"},
        {"/old", -1, Door::InputMethod, "/vol/frame_0007.img\n", "/vol/frame_0007.img"},
        {"/old", -1, Door::InputMethod, "/vol/a\r\nb", "/vol/a b"},
    };
    MyTableModel* q = vantrove->getQModel();
    // One row per case, each holding the case's starting text.
    for (const Case& c : cases) q->addQueryRow("QEB.Tavik.Product", c.before, "RAW");
    // Save and open are enabled so that triggering their actions does something.
    vantrove->enableActions({Vantrove::SAVE, Vantrove::OPENFILE}, true);
    auto* table = qobject_cast<QTableView*>(vantrove->getComponent(Vantrove::QTABLE));
    ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() == int(std::size(cases)); }));

    int r = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(seen(c.in));
        // Case r edits row r's name cell.
        table->edit(table->model()->index(r, QueryColumn::Product));
        QLineEdit* editor = openLineEdit(table);
        ASSERT_NE(editor, nullptr);
        // The editor opens holding the cell's current text.
        ASSERT_EQ(seen(editor->text()), seen(c.before));
        // With all text selected, the input replaces it; with a cursor position, it is inserted
        // there, e.g. at 10, right after "/vol/frame".
        if (c.cursor < 0)
            editor->selectAll();
        else
            editor->setCursorPosition(c.cursor);
        if (c.door == Door::Paste) {
            QApplication::clipboard()->setText(c.in);
            QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        } else {
            // The editor is emptied first, so the committed string becomes the whole text.
            editor->clear();
            QInputMethodEvent typed;
            typed.setCommitString(c.in);
            QCoreApplication::sendEvent(editor, &typed);
        }
        // What the user sees is what goes into the cell.
        EXPECT_EQ(seen(editor->text()), seen(c.name));
        // Return commits the edit; the model is read only once the editor has closed.
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return openLineEdit(table) == nullptr; }));
        EXPECT_EQ(seen(q->getValueAt(r, QueryColumn::Product).toString()), seen(c.name));
        ++r;
    }

    // What goes into the model is one line too, whatever the line edit holds.
    QLineEdit bare;
    bare.setText("/vol/frame_0008.img\r\n");
    // Calls the delegate directly, with no typing. Row 0 is overwritten, which is why the saved
    // and reopened row 0 expects this name.
    table->itemDelegate()->setModelData(&bare, table->model(),
                                        table->model()->index(0, QueryColumn::Product));
    EXPECT_EQ(seen(q->getValueAt(0, QueryColumn::Product).toString()), "/vol/frame_0008.img");

    // answerFile gives the path the save dialog will return.
    const QString path = dir.filePath("pasted.ql");
    dialogs.answerFile(path);
    vantrove->getAction(Vantrove::SAVE)->trigger();
    // The saved list is a header line, then one line per row with the name's local 8-bit bytes
    // between the encoded server and return-type parts.
    QByteArray expected = "Vantrove Query List v1.2\n";
    QList<QStringList> shown;
    r = 0;
    for (const Case& c : cases) {
        const QString name = r == 0 ? QStringLiteral("/vol/frame_0008.img") : c.name;
        expected +=
            "object=QEB.Tavik.Product&keywordQuery=OFSN+%3D+" + name.toLocal8Bit() + "+AND+RT+%3D+RAW\n";
        // Shown rows are numbered from 1 in the order they were added.
        shown << row(++r, "QEB.Tavik.Product", name, "RAW");
    }
    EXPECT_EQ(seen(QString::fromLocal8Bit(contents(path))), seen(QString::fromLocal8Bit(expected)));

    dialogs.answerFile(path);
    vantrove->getAction(Vantrove::OPENFILE)->trigger();
    // Any message dialog raised while opening fails the test with its title and text.
    for (const auto& [title, message] : dialogs.messages()) ADD_FAILURE() << seen(title + ": " + message);
    // Reopening the saved file must show every row as it was before saving.
    EXPECT_EQ(rows(), shown);
}

// Every row number shows whole, however many rows a table holds and whatever a "#" cell is set
// to; a "#" column is never narrower than its preferred width, and keeps that width while its
// numbers fit in it.
TEST_F(WindowTest, RowNumbersShowWholeInBothTablesAtAnyCount) {
    start();
    QTabWidget* tabs = vantrove->getTabbedPane();
    auto* qTable = qobject_cast<QTableView*>(vantrove->getComponent(Vantrove::QTABLE));
    auto* rTable = qobject_cast<QTableView*>(vantrove->getComponent(Vantrove::RTABLE));
    // The preferred widths of the two "#" columns, the floor the columns must never go below.
    const int qPreferred = Vantrove::qColumnWidths.at(QueryColumn::Number);
    const int rPreferred = Vantrove::rColumnWidths.at(RunlogColumn::Number);
    auto width = [](QTableView* t) { return t->horizontalHeader()->sectionSize(0); };
    // What Qt's own fit to contents gives the column, over the rows in view and a thousand more:
    // every text of the column whole, with the style's margins and the grid's line.
    auto needed = [](QTableView* t) { return static_cast<QAbstractItemView*>(t)->sizeHintForColumn(0); };
    // Scrolls the row into view, then allows up to ten seconds for the column to become wide
    // enough.
    auto expectWholeAt = [&](QTableView* t, int preferred, int row) {
        t->scrollTo(t->model()->index(row, 0));
        EXPECT_TRUE(waitUntil([&] { return width(t) >= needed(t); }, std::chrono::seconds(10)))
            << "row " << row << ": " << width(t) << " < " << needed(t);
        EXPECT_GE(width(t), preferred);
    };
    // Waits for the row count, then processes pending events once; the comma expression makes the
    // second part true.
    auto settled = [](QTableView* t, int rows) {
        return waitUntil([&] { return t->model()->rowCount() == rows; }) &&
               (QCoreApplication::processEvents(), true);
    };
    MyTableModel* q = vantrove->getQModel();
    MyTableModel* r = vantrove->getRModel();
    // The numbering is the class's: another test may have moved it on.
    q->resetRowNumber();

    tabs->setCurrentIndex(0);
    for (int i = 1; i <= 9; ++i) q->addQueryRow("QEB.Tavik.Product", "/p", "RAW");
    ASSERT_TRUE(settled(qTable, 9));
    // Nine one-digit numbers fit the preferred width, so the column must keep exactly that width
    // and not shrink.
    ASSERT_LE(needed(qTable), qPreferred);
    EXPECT_EQ(width(qTable), qPreferred);
    // Rows 10 to 120 bring two- and three-digit numbers.
    for (int i = 10; i <= 120; ++i) q->addQueryRow("QEB.Tavik.Product", "/p", "RAW");
    ASSERT_TRUE(settled(qTable, 120));
    expectWholeAt(qTable, qPreferred, 119);

    // A number typed into a "#" cell through its editor.
    qTable->edit(qTable->model()->index(0, QueryColumn::Number));
    // The "#" editor is a spin box.
    auto* spin = qTable->viewport()->findChild<QSpinBox*>();
    ASSERT_NE(spin, nullptr);
    // INT_MIN is the widest int text, "-2147483648" at eleven characters.
    spin->setValue(INT_MIN);
    QTest::keyClick(spin, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return q->getValueAt(0, QueryColumn::Number) == QVariant(INT_MIN); }));
    expectWholeAt(qTable, qPreferred, 0);

    // Run-log rows come from the scheduler's thread.
    tabs->setCurrentIndex(2);
    // Each batch is added on its own thread, which is joined before any waiting, so every row has
    // been added when the count check starts.
    auto addRunlogRows = [&](int from, int to) {
        std::thread scheduler([&] {
            for (int n = from; n <= to; ++n)
                r->addRunlogRow(n, "QEB.Tavik.Product", "/p", {}, "Connecting", "01/02/2026 10:00:00", {}, {},
                                {});
        });
        scheduler.join();
    };
    addRunlogRows(1, 9);
    ASSERT_TRUE(settled(rTable, 9));
    ASSERT_LE(needed(rTable), rPreferred);
    EXPECT_EQ(width(rTable), rPreferred);
    // 100,000 rows bring six-digit numbers.
    addRunlogRows(10, 100'000);
    ASSERT_TRUE(settled(rTable, 100'000));
    expectWholeAt(rTable, rPreferred, 99'999);
}

// The numbers are measured in the table's own font, which need not be the application's.
TEST_F(WindowTest, RowNumbersShowWholeInTheTablesOwnFont) {
    start();
    auto* table = qobject_cast<QTableView*>(vantrove->getComponent(Vantrove::QTABLE));
    QFont large = table->font();
    // Triples the font's point size so the numbers need far more room than in the application's
    // font.
    large.setPointSize(large.pointSize() * 3);
    table->setFont(large);
    MyTableModel* q = vantrove->getQModel();
    q->resetRowNumber();
    for (int i = 1; i <= 120; ++i) q->addQueryRow("QEB.Tavik.Product", "/p", "RAW");
    ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() == 120; }));
    table->scrollToBottom();
    // Measured once, with the last rows in view.
    const int needed = static_cast<QAbstractItemView*>(table)->sizeHintForColumn(0);
    EXPECT_TRUE(waitUntil([&] { return table->horizontalHeader()->sectionSize(0) >= needed; },
                          std::chrono::seconds(10)))
        << table->horizontalHeader()->sectionSize(0) << " < " << needed;
}

TEST(MyTableCellRenderer, TextAndAlignmentByColumn) {
    // A double is written with three decimals and "s", here under "Status" as well as "DL Time". A
    // null value gives empty text, and whole numbers print as they are. A server is cut to its
    // middle only when it both starts with "urn:tov:rmi:QEB." (16 characters) and ends with
    // ".Product" (8), so anything shorter than 24 characters shows whole.
    struct Case {
        QString column;
        QVariant value;
        QString text;
    } cases[] = {
        {"DL Time", 12.3456, "12.346s"},
        {"DL Time", 2.5, "2.500s"},
        {"DL Time", 1234.5, "1234.500s"},
        {"DL Time", 0.0, "0.000s"},
        {"DL Time", 0.25, "0.250s"},
        {"DL Time", 123456789.0, "123456789.000s"},
        // Exact ties in binary go to the even digit.
        {"DL Time", 0.0625, "0.062s"},
        {"DL Time", 0.1875, "0.188s"},
        {"DL Time", 2.0625, "2.062s"},
        // Not a tie in binary: 1.0005 is stored a little below.
        {"DL Time", 1.0005, "1.000s"},
        {"Status", 3.25, "3.250s"},
        {"DL Time", QVariant(), ""},
        {"Size", QVariant(qlonglong(0)), "0"},
        {"Size", QVariant(qlonglong(5'000'000'000LL)), "5000000000"},
        {"#", QVariant(-7), "-7"},
        {"Server", "urn:tov:rmi:QEB.Kedrin.Product", "Kedrin"},
        {"Server", "QEB.Kedrin.Product", "QEB.Kedrin.Product"},
        {"Server", "urn:tov:rmi:QEB.Kedrin.Products", "urn:tov:rmi:QEB.Kedrin.Products"},
        {"Server", "urn:tov:rmi:QEB..Product", ""},
        // Too short for both cuts: shown whole.
        {"Server", "urn:tov:rmi:Product", "urn:tov:rmi:Product"},
        {"Server", "urn:tov:rmi:QEB.Product", "urn:tov:rmi:QEB.Product"},
        {"Product", "urn:tov:rmi:QEB.Kedrin.Product", "urn:tov:rmi:QEB.Kedrin.Product"},
        {"End Time", QVariant(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.column + " " + c.value.toString()).toStdString());
        // A new renderer is built per case from the column title alone.
        MyTableCellRenderer r(c.column);
        QStyleOptionViewItem o;
        r.setValue(&o, c.value);
        EXPECT_EQ(o.text, c.text);
    }
    // Titles are matched exactly: "size" falls back to leading alignment, unlike "Size".
    const std::pair<QString, Qt::Alignment> alignments[] = {
        {"#", Qt::AlignRight},          {"Server", Qt::AlignHCenter}, {"Product", Qt::AlignLeading},
        {"File", Qt::AlignLeading},     {"Status", Qt::AlignLeading}, {"Start Time", Qt::AlignHCenter},
        {"End Time", Qt::AlignHCenter}, {"DL Time", Qt::AlignRight},  {"Size", Qt::AlignRight},
        {"size", Qt::AlignLeading}};
    for (const auto& [title, alignment] : alignments)
        EXPECT_EQ(MyTableCellRenderer(title).getHorizontalAlignment(), alignment) << title.toStdString();
}

TEST(MyTableCellRenderer, WritesTheLocalesDecimalSeparator) {
    const QLocale before;
    // The default locale is restored before the check, so a failure cannot leave German formatting
    // for later tests.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QStyleOptionViewItem o;
    MyTableCellRenderer("DL Time").setValue(&o, 1234.5);
    QLocale::setDefault(before);
    // German writes a comma for the decimal point and, here, no thousands separator.
    EXPECT_EQ(o.text, "1234,500s");
}

TEST_F(WindowTest, RunLogCellsAreDrawnByTheirColumnsRenderer) {
    start();
    auto* table = qobject_cast<QTableView*>(vantrove->getComponent("rTable"));
    // Each run-log column has its own renderer, carrying that column's title.
    for (int c = 0; c < Vantrove::rColNames.size(); ++c) {
        auto* r = dynamic_cast<MyTableCellRenderer*>(table->itemDelegateForColumn(c));
        ASSERT_NE(r, nullptr) << c;
        EXPECT_EQ(r->getColName(), Vantrove::rColNames[c]);
    }
    // The first row's server has the prefix to cut and empty values; the second has no prefix and
    // every value filled in.
    vantrove->getRModel()->addRunlogRow(3, "urn:tov:rmi:QEB.Quorl.Product", "/p", {}, "Connecting",
                                        "01/02/2026 10:00:00", {}, {}, {});
    vantrove->getRModel()->addRunlogRow(3, "QEB.Quorl.Product", "/p", "/d/product_1.zip", "Complete",
                                        "01/02/2026 10:00:00", "01/02/2026 10:00:03", 3.25, qlonglong(512));
    ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() == 2; }));
    // The fresh row shows "Quorl" and empty text for missing values; the finished row keeps its
    // server whole and shows 3.25 as "3.250s".
    const QStringList fresh{"3", "Quorl", "/p", "", "Connecting", "01/02/2026 10:00:00", "", "", ""};
    const QStringList done{"3",
                           "QEB.Quorl.Product",
                           "/p",
                           "/d/product_1.zip",
                           "Complete",
                           "01/02/2026 10:00:00",
                           "01/02/2026 10:00:03",
                           "3.250s",
                           "512"};
    for (int c = 0; c < fresh.size(); ++c) {
        // A probe built from the same title renders as that column's delegate does.
        const Probe probe(Vantrove::rColNames[c]);
        EXPECT_EQ(probe.optionFor(table->model()->index(0, c)).text, fresh[c]) << c;
        const QStyleOptionViewItem o = probe.optionFor(table->model()->index(1, c));
        EXPECT_EQ(o.text, done[c]) << c;
        // The option's alignment must be the renderer's own horizontal alignment.
        EXPECT_EQ(o.displayAlignment & Qt::AlignHorizontal_Mask, probe.getHorizontalAlignment()) << c;
    }
}
