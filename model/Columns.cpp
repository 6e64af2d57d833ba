/*
 * Looks a column up by title, run log first, then the query list.
 */
#include "model/Columns.h"

const ColumnSpec* Columns::byTitle(const QString& title) {
    for (const ColumnSpec& c : runlog)
        if (c.title == title) return &c;
    // Reached only when no run-log title matches, so "#" yields the run log's spec.
    for (const ColumnSpec& c : query)
        if (c.title == title) return &c;
    // Null for an unknown title.
    return nullptr;
}
