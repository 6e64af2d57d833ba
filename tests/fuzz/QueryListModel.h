#pragma once

// What reading a query-list file must give, worked out independently of the reader: the
// message boxes in order and the rows loaded. The fuzz targets compare the reader with it.

#include "tests/fuzz/FuzzSupport.h"
#include "toolkit/Dialogs.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>

namespace querylist {

inline const QString prefix = QStringLiteral("Vantrove Query List ");
inline const QString version = QStringLiteral("v1.2");
inline const QString piece0 = QStringLiteral("object=");
inline const QString piece1 = QStringLiteral("&keywordQuery=OFSN+%3D+");
inline const QString piece2 = QStringLiteral("+AND+RT+%3D+");

// A line longer than this is refused; its first this many bytes are what is shown.
inline constexpr qsizetype longestLine = qsizetype{1024} * 1024;

using Message = std::pair<QString, QString>;  // title, text
using Row = std::array<QString, 3>;

struct RawLine {
    QByteArray bytes;
    bool tooLong = false;
};

// The raw lines of a file: ended by LF, CR or CRLF; a last line without an end counts.
inline QList<RawLine> rawLines(const QByteArray& bytes) {
    QList<RawLine> lines;
    QByteArray current;
    bool open = false;
    const auto end = [&] {
        lines.append({current.left(longestLine), current.size() > longestLine});
        current.clear();
        open = false;
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n' || c == '\r') {
            end();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            current.append(c);
            open = true;
        }
    }
    if (open) end();
    return lines;
}

// A line as text; a byte-order mark at its start is a character like any other.
inline QString text(const QByteArray& line) {
    QString t = QString::fromLocal8Bit(line);
    if (line.startsWith("\xEF\xBB\xBF") && !t.startsWith(QChar(0xFEFF))) t.prepend(QChar(0xFEFF));
    return t;
}

inline QString trimmed(const QString& s) {
    qsizetype a = 0, b = s.size();
    while (a < b && s[a].unicode() <= 0x20) ++a;
    while (b > a && s[b - 1].unicode() <= 0x20) --b;
    return s.mid(a, b - a);
}

// The header test: nothing when accepted, else the message box it gives. A header too long to
// hold is never accepted.
inline std::optional<Message> headerMessage(const QString& path, const QString& line, bool tooLong) {
    const QString t = trimmed(line);
    const QString shouldBe = "\nShould be: " + prefix + version;
    if (!t.startsWith(prefix))
        return Message{"Version Missing Error",
                       "File: " + path + "\nVersion missing in first line." + shouldBe};
    if (tooLong || !t.endsWith(version))
        return Message{"Version Error", "File: " + path + "\nVersion line: " + line + shouldBe};
    return std::nullopt;
}

// The query-line split, by plain searching.
inline std::optional<Row> split(const QString& line) {
    if (!line.startsWith(piece0)) return std::nullopt;
    const qsizetype a = line.indexOf(piece1, piece0.size());
    if (a < 0) return std::nullopt;
    const qsizetype b = line.indexOf(piece2, a + piece1.size());
    if (b < 0) return std::nullopt;
    return Row{line.mid(piece0.size(), a - piece0.size()), line.mid(a + piece1.size(), b - a - piece1.size()),
               line.mid(b + piece2.size())};
}

struct Outcome {
    QList<Message> messages;
    QList<Row> rows;
};

inline Outcome expected(const QByteArray& bytes, const QString& path, const QStringList& servers,
                        const QStringList& types) {
    Outcome out;
    const QList<RawLine> lines = rawLines(bytes);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = text(lines[i].bytes);
        const QString n = QString::number(i + 1);
        if (i == 0) {
            if (auto m = headerMessage(path, line, lines[i].tooLong)) {
                out.messages.append(*m);
                break;
            }
            continue;
        }
        const std::optional<Row> row = lines[i].tooLong ? std::nullopt : split(line);
        if (!row) {
            out.messages.append({"Format Error", "Format error in line: " + n + "\n" + line +
                                                     "\nFormat is: object=<prodServer>&keywordQuery=OFSN+%3D+"
                                                     "<prodFile>+AND+RT+%3D+<returnType>"});
            continue;
        }
        const bool serverOk = servers.contains((*row)[0]);
        const bool typeOk = types.contains((*row)[2]);
        if (!serverOk)
            out.messages.append(
                {"Server Error", "Error in line: " + n + "\n" + line + "\nInvalid Product Server"});
        if (!typeOk)
            out.messages.append(
                {"Return Type Error", "Error in line: " + n + "\n" + line + "\nInvalid Return Type"});
        if (serverOk && typeOk) out.rows.append(*row);
    }
    return out;
}

// Records message boxes and answers every one with OK; nothing else may be shown.
class RecordingDialogs : public Dialogs {
public:
    QList<Message> messages;
    void showMessage(QWidget*, const QString& message, const QString& title, Icon) override {
        messages.append({title, message});
    }
    int showConfirm(QWidget*, const QString& message, const QString&, Icon) override { unexpected(message); }
    int showOption(QWidget*, const QString& message, const QString&, Icon, const QStringList&, int) override {
        unexpected(message);
    }
    std::optional<QString> showOpenDialog(QWidget*, FileChooser&) override { unexpected("open chooser"); }
    std::optional<QString> showSaveDialog(QWidget*, FileChooser&) override { unexpected("save chooser"); }

private:
    [[noreturn]] static void unexpected(const QString& what) {
        FUZZ_CHECK(false, "unexpected dialog: " + what);
        std::abort();
    }
};

}  // namespace querylist
