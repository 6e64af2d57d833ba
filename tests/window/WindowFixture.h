#pragma once

#include "app/ActionManager.h"
#include "app/Vantrove.h"
#include "model/MyTableModel.h"
#include "tests/support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Failures show texts and lists of names as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// A file's bytes as their size and how they begin.
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << b.size() << " bytes \"" << b.left(120).toStdString() << (b.size() > 120 ? "\"..." : "\"");
}

// The program as start-up builds it, with its dialogs answered by the double. The window is
// deleted, never closed: closing it ends the process.
class WindowTest : public ::testing::Test {
public:
    void start(const QStringList& args = {}) { vantrove = Vantrove::main(args); }

    void TearDown() override {
        delete Vantrove::frame;
        Vantrove::frame = nullptr;
        delete vantrove;
        vantrove = nullptr;
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // The query rows as (number, server, file, type, downloaded) text.
    QList<QStringList> rows() const {
        QList<QStringList> out;
        MyTableModel* m = vantrove->getQModel();
        for (int r = 0; r < m->getRowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < m->getColumnCount(); ++c) row << m->getValueAt(r, c).toString();
            out << row;
        }
        return out;
    }

    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    Vantrove* vantrove = nullptr;
};

inline QStringList row(int n, const QString& server, const QString& file, const QString& type) {
    return {QString::number(n), server, file, type, QStringLiteral("false")};
}
