#include "OpenFileAction.h"

#include "LineReader.h"
#include "MyTableModel.h"
#include "Vantrove.h"

#include <QTabWidget>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

const QString OpenFileAction::mf3FileArgs =
    QStringLiteral("object={0}&keywordQuery=OFSN+%3D+{1}+AND+RT+%3D+{2}");

namespace {
// The fixed pieces of mf3FileArgs: before field 0, between 0 and 1, between 1 and 2.
std::array<QString, 3> patternPieces() {
    const QString& p = OpenFileAction::mf3FileArgs;
    const qsizetype f0 = p.indexOf(u"{0}");
    const qsizetype f1 = p.indexOf(u"{1}");
    const qsizetype f2 = p.indexOf(u"{2}");
    return {p.left(f0), p.mid(f0 + 3, f1 - f0 - 3), p.mid(f1 + 3, f2 - f1 - 3)};
}

// Strips what String.trim strips: every character up to U+0020 at either end.
QString trimControls(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin).unicode() <= 0x20) ++begin;
    while (end > begin && s.at(end - 1).unicode() <= 0x20) --end;
    return s.mid(begin, end - begin);
}

QString decode(const QByteArray& bytes) {
    // Plain ASCII, as a list's lines mostly are, reads the same in every encoding of the
    // platform, and Latin-1 is the quickest of them to decode.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return QString::fromLatin1(bytes);
    QString text = QString::fromLocal8Bit(bytes);
    // A byte-order mark is text like any other here and must not vanish in decoding.
    if (bytes.startsWith("\xEF\xBB\xBF") && !text.startsWith(QChar(0xFEFF))) text.prepend(QChar(0xFEFF));
    return text;
}

// The three fields of a query line, as parts of it; nothing when it does not match mf3FileArgs.
// The first occurrence of piece in line from `from` on, or -1: found by its first character,
// which the fixed pieces hold seldom elsewhere in a line.
qsizetype find(QStringView line, QStringView piece, qsizetype from) {
    for (;;) {
        from = line.indexOf(piece.front(), from);
        if (from < 0 || line.sliced(from).startsWith(piece)) return from;
        ++from;
    }
}

std::optional<std::array<QStringView, 3>> splitQueryLine(QStringView line) {
    static const std::array<QString, 3> pieces = patternPieces();
    if (!line.startsWith(pieces[0])) return std::nullopt;
    const qsizetype serverStart = pieces[0].size();
    const qsizetype serverEnd = find(line, pieces[1], serverStart);
    if (serverEnd < 0) return std::nullopt;
    const qsizetype fileStart = serverEnd + pieces[1].size();
    const qsizetype fileEnd = find(line, pieces[2], fileStart);
    if (fileEnd < 0) return std::nullopt;
    const qsizetype typeStart = fileEnd + pieces[2].size();
    return std::array<QStringView, 3>{line.sliced(serverStart, serverEnd - serverStart),
                                      line.sliced(fileStart, fileEnd - fileStart), line.sliced(typeStart)};
}

// An empty field is empty text, never no value.
QString fieldText(QStringView field) { return field.isEmpty() ? QStringLiteral("") : field.toString(); }

void error(const QString& message, const QString& title) {
    Dialogs::instance().showMessage(Vantrove::getFrame(), message, title, Dialogs::Icon::Error);
}

QString describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown failure");
    }
}

void readError(const QString& file, const QString& why) {
    try {
        error("Error reading file: " + file + "\nError: " + why, "Read Error");
    } catch (...) {
        // Not even the box could be shown.
        std::fputs("Read Error: the message could not be shown\n", stderr);
    }
}
}  // namespace

OpenFileAction::OpenFileAction(Vantrove* mainObject)
    : AbstractAction(Vantrove::OPENFILE),
      vantrove(mainObject),
      tabbedPane(qobject_cast<QTabWidget*>(mainObject->getComponent(Vantrove::TABBEDPANE))),
      qModel(mainObject->getQModel()),
      version(QStringLiteral("Vantrove Query List ")) {}

std::optional<std::array<QString, 3>> OpenFileAction::parseQueryLine(const QString& line) {
    const auto parts = splitQueryLine(line);
    if (!parts) return std::nullopt;
    return std::array<QString, 3>{fieldText((*parts)[0]), fieldText((*parts)[1]), fieldText((*parts)[2])};
}

void OpenFileAction::readFile(const QString& file) {
    // Whatever the reader cannot handle (no memory, a fault of its own) ends the load as a
    // read failure: nothing may leave into the event loop or the start-up.
    try {
        vantrove->clearTabs();
        readLines(file);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        try {
            readError(file, describe(failure));
        } catch (...) {
            std::fputs("Read Error: out of memory\n", stderr);
        }
    }
    try {
        if (qModel->getRowCount() > 0) vantrove->enableActions(enableItems, true);
    } catch (...) {
        std::fputs("Open File: the commands could not be switched on\n", stderr);
    }
}

void OpenFileAction::readLines(const QString& file) {
    const QString shouldBe = version + Vantrove::DATA_VERSION;
    LineReader reader;
    if (!reader.open(file)) {
        readError(file, reader.errorString());
        return;
    }
    QByteArray bytes;
    long long n = 0;
    for (;;) {
        const LineReader::Result r = reader.next(bytes);
        if (r == LineReader::End) break;
        if (r == LineReader::Error) {
            readError(file, reader.errorString());
            break;
        }
        const QString line = decode(bytes);
        ++n;
        if (n == 1) {
            // A header too long to hold is refused: as a wrong version if it begins as one.
            const QString t = trimControls(line);
            if (!t.startsWith(version)) {
                error("File: " + file + "\nVersion missing in first line." + "\nShould be: " + shouldBe,
                      "Version Missing Error");
                break;
            }
            if (r == LineReader::LongLine || !t.endsWith(Vantrove::DATA_VERSION)) {
                error("File: " + file + "\nVersion line: " + line + "\nShould be: " + shouldBe, "Version Error");
                break;
            }
            continue;
        }
        const auto number = [n] { return QString::number(n); };
        // A line too long to hold is refused whole; the box shows the part that was kept.
        const auto fields = r == LineReader::LongLine ? std::nullopt : splitQueryLine(line);
        if (!fields) {
            error("Format error in line: " + number() + "\n" + line +
                      "\nFormat is: object=<prodServer>&keywordQuery=OFSN+%3D+<prodFile>+AND+RT+%3D+<returnType>",
                  "Format Error");
            continue;
        }
        const auto& [server, product, type] = *fields;
        // Looked up in place, without a copy of their own: the line outlives the lookups.
        const int serverIndex = vantrove->validateProductServer(QString::fromRawData(server.data(), server.size()));
        const int typeIndex = vantrove->validateReturnType(QString::fromRawData(type.data(), type.size()));
        if (serverIndex < 0)
            error("Error in line: " + number() + "\n" + line + "\nInvalid Product Server", "Server Error");
        if (typeIndex < 0)
            error("Error in line: " + number() + "\n" + line + "\nInvalid Return Type", "Return Type Error");
        // The row keeps the valid list's own texts, equal to the line's and shared between
        // rows: a large list holds each server and return type once.
        if (serverIndex >= 0 && typeIndex >= 0)
            qModel->addQueryRow(vantrove->getValidProductServers().at(serverIndex), fieldText(product),
                                vantrove->getValidReturnTypes().at(typeIndex));
    }
}

void OpenFileAction::actionPerformed(const ::ActionEvent&) {
    tabbedPane->setCurrentIndex(0);
    std::optional<QString> chosen;
    try {
        chosen = Dialogs::instance().showOpenDialog(tabbedPane, fileChooser);
    } catch (...) {
        // A chooser that fails is a chooser that chose nothing.
        return;
    }
    if (chosen) readFile(*chosen);
}
