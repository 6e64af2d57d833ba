#include "app/OpenFileAction.h"

#include "app/LineReader.h"
#include "app/Vantrove.h"
#include "model/MyTableModel.h"
#include "queryline/QueryLine.h"

#include <QTabWidget>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>

namespace {
QString decode(const QByteArray& bytes) {
    // Plain ASCII, as a list's lines mostly are, reads the same in every encoding of the
    // platform, and Latin-1 is the quickest of them to decode.
    const bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return QString::fromLatin1(bytes);
    QString text = QString::fromLocal8Bit(bytes);
    // A byte-order mark is text like any other here and must not vanish in decoding.
    if (bytes.startsWith("\xEF\xBB\xBF") && !text.startsWith(QChar(0xFEFF))) text.prepend(QChar(0xFEFF));
    return text;
}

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
      version(QueryLine::headerPrefix) {}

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
    static const QString formatIs =
        "\nFormat is: " + QueryLine::build(u"<prodServer>", u"<prodFile>", u"<returnType>");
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
            const QueryLine::HeaderCheck header = QueryLine::checkHeader(line);
            if (header == QueryLine::HeaderCheck::Missing) {
                error("File: " + file + "\nVersion missing in first line." + "\nShould be: " + shouldBe,
                      "Version Missing Error");
                break;
            }
            if (r == LineReader::LongLine || header == QueryLine::HeaderCheck::WrongVersion) {
                error("File: " + file + "\nVersion line: " + line + "\nShould be: " + shouldBe,
                      "Version Error");
                break;
            }
            continue;
        }
        const auto number = [n] { return QString::number(n); };
        // A line too long to hold is refused whole; the box shows the part that was kept.
        const auto fields = r == LineReader::LongLine ? std::nullopt : QueryLine::splitInPlace(line);
        if (!fields) {
            error("Format error in line: " + number() + "\n" + line + formatIs, "Format Error");
            continue;
        }
        const auto& [server, product, type] = *fields;
        // Looked up in place, without a copy of their own: the line outlives the lookups.
        const int serverIndex =
            vantrove->validateProductServer(QString::fromRawData(server.data(), server.size()));
        const int typeIndex = vantrove->validateReturnType(QString::fromRawData(type.data(), type.size()));
        if (serverIndex < 0)
            error("Error in line: " + number() + "\n" + line + "\nInvalid Product Server", "Server Error");
        if (typeIndex < 0)
            error("Error in line: " + number() + "\n" + line + "\nInvalid Return Type", "Return Type Error");
        // The row keeps the valid list's own texts, equal to the line's and shared between
        // rows: a large list holds each server and return type once.
        if (serverIndex >= 0 && typeIndex >= 0)
            qModel->addQueryRow(vantrove->getValidProductServers().at(serverIndex),
                                QueryLine::fieldText(product), vantrove->getValidReturnTypes().at(typeIndex));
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
