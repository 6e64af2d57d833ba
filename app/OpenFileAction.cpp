#include "OpenFileAction.h"

#include "MyTableModel.h"
#include "Vantrove.h"

#include <QFile>
#include <QTabWidget>

#include <algorithm>

const QString OpenFileAction::mf3FileArgs =
    QStringLiteral("object={0}&keywordQuery=OFSN+%3D+{1}+AND+RT+%3D+{2}");
const QStringList OpenFileAction::enableItems{Vantrove::NEW, Vantrove::SAVE, Vantrove::START_DOWNLOAD,
                                              Vantrove::DELETE_ROW};

namespace {
// The fixed pieces of mf3FileArgs: before field 0, between 0 and 1, between 1 and 2.
std::array<QString, 3> patternPieces() {
    const QString& p = OpenFileAction::mf3FileArgs;
    const qsizetype f0 = p.indexOf(u"{0}");
    const qsizetype f1 = p.indexOf(u"{1}");
    const qsizetype f2 = p.indexOf(u"{2}");
    return {p.left(f0), p.mid(f0 + 3, f1 - f0 - 3), p.mid(f1 + 3, f2 - f1 - 3)};
}

// Lines of a file, ended by LF, CR or CRLF, read through a small buffer: only the line being
// handed out is ever held whole.
class LineReader {
public:
    enum Result { Line, End, Error };

    explicit LineReader(QFile& file) : file(file) {}

    Result next(QByteArray& line) {
        for (;;) {
            const char* data = buffer.constData();
            for (qsizetype i = std::max(pos, scanned); i < buffer.size(); ++i) {
                if (data[i] != '\n' && data[i] != '\r') continue;
                line = buffer.mid(pos, i - pos);
                pos = i + 1;
                if (data[i] == '\r') {
                    if (pos < buffer.size()) {
                        if (data[pos] == '\n') ++pos;
                    } else {
                        skipLineFeed = true;
                    }
                }
                return Line;
            }
            if (atEnd) {
                if (pos >= buffer.size()) return End;
                line = buffer.mid(pos);
                pos = buffer.size();
                return Line;
            }
            // What was looked through holds no line end; a long line is not scanned again.
            scanned = buffer.size();
            if (!fill()) return Error;
        }
    }

private:
    bool fill() {
        buffer.remove(0, pos);
        scanned -= pos;
        pos = 0;
        const qsizetype old = buffer.size();
        // Grown by doubling, so that a very long line is not copied at every chunk.
        if (buffer.capacity() < old + chunk) buffer.reserve(std::max(2 * buffer.capacity(), old + chunk));
        buffer.resize(old + chunk);
        const qint64 n = file.read(buffer.data() + old, chunk);
        if (n < 0) {
            buffer.resize(old);
            return false;
        }
        buffer.resize(old + n);
        if (n == 0) atEnd = true;
        if (skipLineFeed && buffer.size() > old) {
            if (buffer.at(old) == '\n') buffer.remove(old, 1);
            skipLineFeed = false;
        }
        return true;
    }

    static constexpr qsizetype chunk = 64 * 1024;
    QFile& file;
    QByteArray buffer;
    qsizetype pos = 0;
    // Bytes before this index hold no line end.
    qsizetype scanned = 0;
    bool atEnd = false;
    // A CR ended the last buffer: an LF opening the next one belongs to it.
    bool skipLineFeed = false;
};

// Strips what String.trim strips: every character up to U+0020 at either end.
QString trimControls(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin).unicode() <= 0x20) ++begin;
    while (end > begin && s.at(end - 1).unicode() <= 0x20) --end;
    return s.mid(begin, end - begin);
}

QString decode(const QByteArray& bytes) {
    QString text = QString::fromLocal8Bit(bytes);
    // A byte-order mark is text like any other here and must not vanish in decoding.
    if (bytes.startsWith("\xEF\xBB\xBF") && !text.startsWith(QChar(0xFEFF))) text.prepend(QChar(0xFEFF));
    return text;
}

// An empty field is empty text, never no value.
QString field(const QString& line, qsizetype from, qsizetype length = -1) {
    QString s = line.mid(from, length);
    return s.isNull() ? QStringLiteral("") : s;
}

void error(const QString& message, const QString& title) {
    Dialogs::instance().showMessage(Vantrove::getFrame(), message, title, Dialogs::Icon::Error);
}
}  // namespace

OpenFileAction::OpenFileAction(Vantrove* vantrove)
    : AbstractAction(Vantrove::OPENFILE),
      vantrove(vantrove),
      tabbedPane(qobject_cast<QTabWidget*>(vantrove->getComponent(Vantrove::TABBEDPANE))),
      qModel(vantrove->getQModel()),
      version(QStringLiteral("Vantrove Query List ")) {}

std::optional<std::array<QString, 3>> OpenFileAction::parseQueryLine(const QString& line) {
    static const std::array<QString, 3> pieces = patternPieces();
    if (!line.startsWith(pieces[0])) return std::nullopt;
    const qsizetype serverStart = pieces[0].size();
    const qsizetype serverEnd = line.indexOf(pieces[1], serverStart);
    if (serverEnd < 0) return std::nullopt;
    const qsizetype fileStart = serverEnd + pieces[1].size();
    const qsizetype fileEnd = line.indexOf(pieces[2], fileStart);
    if (fileEnd < 0) return std::nullopt;
    const qsizetype typeStart = fileEnd + pieces[2].size();
    return std::array<QString, 3>{field(line, serverStart, serverEnd - serverStart),
                                  field(line, fileStart, fileEnd - fileStart), field(line, typeStart)};
}

void OpenFileAction::readFile(const QString& file) {
    vantrove->clearTabs();
    const QString shouldBe = version + Vantrove::DATA_VERSION;
    {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            error("Error reading file: " + file + "\nError: " + in.errorString(), "Read Error");
        } else {
            LineReader reader(in);
            QByteArray bytes;
            long long n = 0;
            for (;;) {
                const LineReader::Result r = reader.next(bytes);
                if (r == LineReader::End) break;
                if (r == LineReader::Error) {
                    error("Error reading file: " + file + "\nError: " + in.errorString(), "Read Error");
                    break;
                }
                const QString line = decode(bytes);
                ++n;
                if (n == 1) {
                    const QString t = trimControls(line);
                    if (!t.startsWith(version)) {
                        error("File: " + file + "\nVersion missing in first line." + "\nShould be: " + shouldBe,
                              "Version Missing Error");
                        break;
                    }
                    if (!t.endsWith(Vantrove::DATA_VERSION)) {
                        error("File: " + file + "\nVersion line: " + line + "\nShould be: " + shouldBe,
                              "Version Error");
                        break;
                    }
                    continue;
                }
                const auto fields = parseQueryLine(line);
                const QString number = QString::number(n);
                if (!fields) {
                    error("Format error in line: " + number + "\n" + line +
                              "\nFormat is: object=<prodServer>&keywordQuery=OFSN+%3D+<prodFile>+AND+RT+%3D+<returnType>",
                          "Format Error");
                    continue;
                }
                const auto& [server, product, type] = *fields;
                bool valid = true;
                if (vantrove->validateProductServer(server) < 0) {
                    error("Error in line: " + number + "\n" + line + "\nInvalid Product Server", "Server Error");
                    valid = false;
                }
                if (vantrove->validateReturnType(type) < 0) {
                    error("Error in line: " + number + "\n" + line + "\nInvalid Return Type", "Return Type Error");
                    valid = false;
                }
                if (valid) qModel->addQueryRow(server, product, type);
            }
        }
    }
    if (qModel->getRowCount() > 0) vantrove->enableActions(enableItems, true);
}

void OpenFileAction::actionPerformed(const ::ActionEvent&) {
    tabbedPane->setCurrentIndex(0);
    const std::optional<QString> chosen = Dialogs::instance().showOpenDialog(tabbedPane, fileChooser);
    if (chosen) readFile(*chosen);
}
