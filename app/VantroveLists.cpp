/*
 * Reads the stored lists of product servers and return types and checks values against the lists
 * held by the object. getProperties opens a file under storedListRoot and splits its bytes with
 * splitStoredLines; on failure it returns nothing, and the caller falls back to its defaults.
 * validateProductServer and validateReturnType give the index of an exact match in the loaded
 * lists, or -1.
 */
#include "app/Vantrove.h"

#include <QFile>

#include <iostream>

QStringList Vantrove::splitStoredLines(const QByteArray& bytes) {
    QStringList lines;
    const QString text = QString::fromLocal8Bit(bytes);
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' || c == u'\r') {
            lines.append(text.mid(start, i - start));
            // CRLF counts as one end marker, so "a\r\nb" gives "a" and "b", with no empty entry
            // between them.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
            start = i + 1;
        }
    }
    // "a\nb" gives "a" and "b"; "a\n" gives only "a", since nothing follows the last marker.
    if (start < n) lines.append(text.mid(start));
    return lines;
}

namespace {

int indexOfExact(const QStringList& list, const QString& value) {
    if (value.isNull()) return -1;
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i) == value) return i;
    return -1;
}
}  // namespace

static void initStoredLists() { Q_INIT_RESOURCE(resources); }

std::optional<QStringList> Vantrove::getProperties(const QString& name) {
    initStoredLists();
    QFile resource(storedListRoot + name);
    if (resource.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = resource.readAll();
        // A read error after a successful open also falls back to the defaults.
        if (resource.error() == QFileDevice::NoError) return splitStoredLines(bytes);
    }
    std::cerr << "Error reading properties " << name.toStdString() << ", using defaults." << std::endl;
    return std::nullopt;
}

int Vantrove::validateProductServer(const QString& value) const {
    return indexOfExact(validProductServers, value);
}

int Vantrove::validateReturnType(const QString& value) const { return indexOfExact(validReturnTypes, value); }
