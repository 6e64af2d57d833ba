// The window as first shown, and value labels that give way, on screens of a given size: each
// screen is Qt's offscreen platform with a configuration of its own, so each runs in a child.
#include "tests/support/TestMain.h"
#include "tests/window/WindowFixture.h"
#include "toolkit/ElidingLabel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>

#include <numeric>

// Lets gtest print a QSize in failures as, for example, 1400x900.
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << "x" << s.height(); }

namespace {
// Carries the screen size from the parent to the child. When it is absent, the child test skips
// itself.
constexpr const char* screenVariable = "VANTROVE_SCREEN_CHILD";

int sum(const QList<int>& widths) { return std::accumulate(widths.begin(), widths.end(), 0); }

std::string describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

void settle() {
    // A fixed five rounds, so that events posted while other events are handled also get run.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Every caption and value label of the status tab: the value stands right of its caption and
// inside its panel, and shows its whole text or the start of it cut with an ellipsis.
void expectStatusLabelsApart(QWidget* statusTab) {
    for (QGroupBox* panel : statusTab->findChildren<QGroupBox*>()) {
        auto* grid = qobject_cast<QGridLayout*>(panel->layout());
        ASSERT_NE(grid, nullptr);
        for (int row = 0; row < grid->rowCount(); ++row) {
            QLayoutItem* caption = grid->itemAtPosition(row, 0);
            QLayoutItem* value = grid->itemAtPosition(row, 1);
            // Rows without both a caption and a value are not checked.
            if (!caption || !value) continue;
            auto* label = dynamic_cast<ElidingLabel*>(value->widget());
            ASSERT_NE(label, nullptr);
            const QRect c = caption->widget()->geometry();
            const QRect v = label->geometry();
            SCOPED_TRACE(label->text().left(40).toStdString());
            // QRect::right() is left+width-1, so a strict > means the two labels share no pixel
            // column.
            EXPECT_GT(v.left(), c.right()) << describe(c) << " / " << describe(v);
            EXPECT_LE(v.right(), panel->contentsRect().right()) << describe(v);
            const QString shown = label->shownText();
            // An elided text must end with an ellipsis, and what precedes the ellipsis must be the
            // start of the full text.
            if (shown != label->text()) {
                EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
                EXPECT_TRUE(label->text().startsWith(shown.chopped(1))) << shown.toStdString();
            }
        }
    }
}

// A separate fixture name lets the parent select this test with the filter
// "WindowOnScreenChild.*".
class WindowOnScreenChild : public WindowTest {};

// The child: the screen size comes from the parent, as WIDTHxHEIGHT.
TEST_F(WindowOnScreenChild, FirstSizeAndLabelsThatGiveWay) {
    const QString size = qEnvironmentVariable(screenVariable);
    if (size.isEmpty()) GTEST_SKIP() << "runs only as the child of WindowGeometry";
    // "1024x768" splits at 'x' into the width 1024 and the height 768.
    const QSize screenSize(size.section('x', 0, 0).toInt(), size.section('x', 1, 1).toInt());
    QScreen* screen = QGuiApplication::primaryScreen();
    // Confirms that the offscreen configuration written by the parent took effect.
    ASSERT_EQ(screen->geometry().size(), screenSize);
    const QRect area = screen->availableGeometry();

    start();
    QMainWindow* frame = Vantrove::frame;
    ASSERT_TRUE(waitUntil([&] { return frame->isVisible(); }));
    settle();
    const QRect outer = frame->frameGeometry();
    // The decoration is the frame's extra size over the client area, which is subtracted when
    // working out the room.
    const QSize decoration = outer.size() - frame->size();
    const QSize preferred = frame->sizeHint();
    std::cout << "screen " << size.toStdString() << ": window " << describe(frame->geometry()) << ", frame "
              << describe(outer) << ", preferred " << preferred.width() << "x" << preferred.height()
              << std::endl;

    EXPECT_EQ(frame->pos(), QPoint(200, 200));
    EXPECT_TRUE(area.contains(outer)) << describe(outer) << " on " << describe(area);
    // The preferred size, cut only where the screen ends.
    const QSize room = QSize(area.right() + 1, area.bottom() + 1) - QSize(200, 200) - decoration;
    EXPECT_EQ(frame->size(), preferred.boundedTo(room));

    // Both tables show their columns whole where the screen leaves room for them.
    const bool roomForTables = room.width() >= preferred.width();
    QTabWidget* tabs = vantrove->getTabbedPane();
    const struct {
        int tab;
        QString name;
        int columns;
    } tables[] = {{0, Vantrove::QTABLE, sum(Vantrove::qColumnWidths)},
                  {2, Vantrove::RTABLE, sum(Vantrove::rColumnWidths)}};
    for (const auto& t : tables) {
        SCOPED_TRACE(t.name.toStdString());
        tabs->setCurrentIndex(t.tab);
        settle();
        auto* table = qobject_cast<QTableView*>(vantrove->getComponent(t.name));
        ASSERT_NE(table, nullptr);
        std::cout << t.name.toStdString() << " visible area " << table->viewport()->width() << "x"
                  << table->viewport()->height() << " for columns of " << t.columns << std::endl;
        // The visible width covers the summed column widths exactly when there is room, and
        // otherwise a horizontal scroll bar shows.
        EXPECT_EQ(table->viewport()->width() >= t.columns, roomForTables);
        EXPECT_EQ(table->horizontalScrollBar()->isVisible(), !roomForTables);
        EXPECT_GE(table->viewport()->height(), 70);
    }

    // A long download directory neither widens the window nor holds it wide.
    tabs->setCurrentIndex(1);
    settle();
    const QSize before = frame->size();
    // A path of 300 characters.
    const QString longDir = "/" + QString(299, u'd');
    vantrove->setLabelText(Vantrove::DLDIR, longDir);
    settle();
    EXPECT_EQ(frame->size(), before);
    auto* dlDir = dynamic_cast<ElidingLabel*>(vantrove->getComponent(Vantrove::DLDIR));
    ASSERT_NE(dlDir, nullptr);
    EXPECT_EQ(dlDir->text(), longDir);
    // The label's own size hint is wider than the window, yet the window kept its size and the
    // label shows an elided text.
    EXPECT_GT(dlDir->sizeHint().width(), frame->width());
    EXPECT_TRUE(dlDir->shownText().endsWith(QChar(0x2026)));
    expectStatusLabelsApart(tabs->widget(1));

    // Made as small as it goes, the window still keeps every label apart.
    EXPECT_LT(frame->minimumSizeHint().width(), before.width());
    // The window is shrunk to its minimum size hint, and then two 214-character texts test whether
    // the labels still stay apart.
    frame->resize(frame->minimumSizeHint());
    settle();
    std::cout << "smallest " << describe(frame->geometry()) << std::endl;
    EXPECT_LE(frame->width(), area.width());
    for (const QString& name : {Vantrove::DLSTATUS, Vantrove::DLFILE})
        vantrove->setLabelText(name, "Error writing " + QString(200, u'f'));
    settle();
    expectStatusLabelsApart(tabs->widget(1));
}
}  // namespace

// Each screen size needs its own platform configuration, so each runs in a child process with up
// to 120 s to finish. A skipped child would also exit with 0, so the OK line for the child test is
// required as well.
TEST(WindowGeometry, OnScreensOf1400x900And1024x768) {
    for (const QSize screen : {QSize(1400, 900), QSize(1024, 768)}) {
        const QString size = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
        SCOPED_TRACE(size.toStdString());
        // The directory lives until the end of this iteration, after the child has finished
        // reading the configuration.
        QTemporaryDir dir;
        QFile config(dir.filePath("screen.json"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(
            QStringLiteral(R"({"windowFrameMargins": true, "screens": [{"name": "screen", "x": 0, "y": 0,
                                        "width": %1, "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                .arg(screen.width())
                .arg(screen.height())
                .toUtf8());
        config.close();
        QProcess child;
        startChild(child, "WindowOnScreenChild.*", screenVariable, size,
                   {"QT_QPA_PLATFORM=offscreen:configfile=" + config.fileName()});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[       OK ] WindowOnScreenChild.FirstSizeAndLabelsThatGiveWay"))
            << out.toStdString();
    }
}
