#include "queryline/QueryLine.h"

namespace QueryLine {
namespace {
// The first occurrence of piece in line from `from` on, or -1: found by its first character,
// which the fixed pieces hold seldom elsewhere in a line.
qsizetype find(QStringView line, QStringView piece, qsizetype from) {
    for (;;) {
        from = line.indexOf(piece.front(), from);
        if (from < 0 || line.sliced(from).startsWith(piece)) return from;
        ++from;
    }
}

// Every character up to U+0020 at either end goes: blanks, tabs and the other control characters.
QStringView trimControls(QStringView s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin).unicode() <= 0x20) ++begin;
    while (end > begin && s.at(end - 1).unicode() <= 0x20) --end;
    return s.sliced(begin, end - begin);
}
}  // namespace

QString build(QStringView server, QStringView name, QStringView type) {
    QString line;
    line.reserve(serverPiece.size() + server.size() + namePiece.size() + name.size() + typePiece.size() +
                 type.size());
    line.append(serverPiece).append(server).append(namePiece).append(name).append(typePiece).append(type);
    return line;
}

std::optional<FieldViews> splitInPlace(QStringView line) {
    if (!line.startsWith(serverPiece)) return std::nullopt;
    const qsizetype serverStart = serverPiece.size();
    const qsizetype serverEnd = find(line, namePiece, serverStart);
    if (serverEnd < 0) return std::nullopt;
    const qsizetype nameStart = serverEnd + namePiece.size();
    const qsizetype nameEnd = find(line, typePiece, nameStart);
    if (nameEnd < 0) return std::nullopt;
    const qsizetype typeStart = nameEnd + typePiece.size();
    return FieldViews{line.sliced(serverStart, serverEnd - serverStart),
                      line.sliced(nameStart, nameEnd - nameStart), line.sliced(typeStart)};
}

std::optional<Fields> split(QStringView line) {
    const std::optional<FieldViews> views = splitInPlace(line);
    if (!views) return std::nullopt;
    return Fields{fieldText(views->server), fieldText(views->name), fieldText(views->type)};
}

QString fieldText(QStringView field) { return field.isEmpty() ? QStringLiteral("") : field.toString(); }

HeaderCheck checkHeader(QStringView line) {
    const QStringView t = trimControls(line);
    if (!t.startsWith(headerPrefix)) return HeaderCheck::Missing;
    if (!t.endsWith(DATA_VERSION)) return HeaderCheck::WrongVersion;
    return HeaderCheck::Accepted;
}
}  // namespace QueryLine
