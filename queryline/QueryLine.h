#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The text of a query-list file: its header line and its query lines. A query line is also the
// query of the download request for its row, so the reader, the writer and the fetch worker all
// build and split lines here. Needs Qt Core alone.
namespace QueryLine {
// The version of the file format; it ends the header.
inline const QString DATA_VERSION = QStringLiteral("v1.2");
// What the header begins with, before the version.
inline const QString headerPrefix = QStringLiteral("Vantrove Query List ");
// The whole header line, without its line end.
inline const QString header = headerPrefix + DATA_VERSION;

// The fixed pieces of a query line: before the product server, between it and the product
// name, between that and the return type. They are URL-encoded text ("%3D" an
// equals sign, "+" a blank), so a line reads as a request's query.
inline const QString serverPiece = QStringLiteral("object=");
inline const QString namePiece = QStringLiteral("&keywordQuery=OFSN+%3D+");
inline const QString typePiece = QStringLiteral("+AND+RT+%3D+");
// The line as a pattern: field {0} the product server, {1} the product name, {2} the
// return type.
inline const QString pattern = serverPiece + QStringLiteral("{0}") + namePiece + QStringLiteral("{1}") +
                               typePiece + QStringLiteral("{2}");

struct Fields {
    QString server;
    QString name;
    QString type;
    bool operator==(const Fields&) const = default;
};

// The fields as parts of the line they were split from: valid while the line is.
struct FieldViews {
    QStringView server;
    QStringView name;
    QStringView type;
};

// The values go in as they stand: nothing is escaped.
QString build(QStringView server, QStringView name, QStringView type);

// Nothing when the line does not match the pattern. The line must begin with serverPiece; the
// server ends at the first namePiece after it, the name at the first typePiece after that, and
// the rest of the line, whatever it holds, is the return type. Any field may be empty. Nothing
// is trimmed or decoded; the pieces compare exactly, letter case included.
std::optional<FieldViews> splitInPlace(QStringView line);
// The same, as texts of their own; an empty field is empty text, never no value.
std::optional<Fields> split(QStringView line);
// A field as text of its own; an empty one is empty text, never no value.
QString fieldText(QStringView field);

enum class HeaderCheck { Accepted, Missing, WrongVersion };
// Trims every character up to U+0020 at both ends, then: missing unless the rest begins with
// headerPrefix, wrong unless it ends with DATA_VERSION. The two tests are separate, so any text
// between the prefix and the version passes.
HeaderCheck checkHeader(QStringView line);
}  // namespace QueryLine
