#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <Qt>

#include <array>

// The columns of the two tables, each named once, with everything that follows from it: its
// title, its preferred width, the class of its values and how the run log aligns it. Code
// names a column by its enum, never by its position. A new column is one entry in the enum
// and one in its table; what fills it is the code that owns its values.
struct ColumnSpec {
    QString title;
    int width;  // preferred, in pixels
    QMetaType::Type valueClass;
    Qt::Alignment alignment;  // of the run log's cells; the query list keeps the view's own
};

// The query list: one row per query.
namespace QueryColumn {
enum : int { Number, ProductServer, Product, ReturnType, Downloaded, Count };
}

// The run log: one row per download attempt.
namespace RunlogColumn {
enum : int { Number, Server, Product, File, Status, StartTime, EndTime, DlTime, Size, Count };
}

namespace Columns {
inline const std::array<ColumnSpec, QueryColumn::Count> query{{
    {QStringLiteral("#"), 20, QMetaType::Int, Qt::AlignRight},
    {QStringLiteral("Product Server"), 140, QMetaType::QString, Qt::AlignLeading},
    {QStringLiteral("Online File Specification Name"), 520, QMetaType::QString, Qt::AlignLeading},
    {QStringLiteral("Return Type"), 90, QMetaType::QString, Qt::AlignLeading},
    {QStringLiteral("Downloaded"), 60, QMetaType::Bool, Qt::AlignLeading},
}};

inline const std::array<ColumnSpec, RunlogColumn::Count> runlog{{
    {QStringLiteral("#"), 30, QMetaType::Int, Qt::AlignRight},
    {QStringLiteral("Server"), 50, QMetaType::QString, Qt::AlignHCenter},
    {QStringLiteral("Product"), 100, QMetaType::QString, Qt::AlignLeading},
    {QStringLiteral("File"), 150, QMetaType::QString, Qt::AlignLeading},
    {QStringLiteral("Status"), 200, QMetaType::QString, Qt::AlignLeading},
    {QStringLiteral("Start Time"), 125, QMetaType::QString, Qt::AlignHCenter},
    {QStringLiteral("End Time"), 125, QMetaType::QString, Qt::AlignHCenter},
    {QStringLiteral("DL Time"), 75, QMetaType::Double, Qt::AlignRight},
    {QStringLiteral("Size"), 75, QMetaType::LongLong, Qt::AlignRight},
}};

template <std::size_t N>
QStringList titles(const std::array<ColumnSpec, N>& columns) {
    QStringList out;
    for (const ColumnSpec& c : columns) out << c.title;
    return out;
}

template <std::size_t N>
QList<int> widths(const std::array<ColumnSpec, N>& columns) {
    QList<int> out;
    for (const ColumnSpec& c : columns) out << c.width;
    return out;
}

// A column's value class and the run log's alignment follow from its title: a model or a
// renderer made with any title gets what the tables say for it, text and the leading edge
// for a title they do not hold.
const ColumnSpec* byTitle(const QString& title);
}  // namespace Columns
