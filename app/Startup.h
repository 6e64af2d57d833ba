#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

// The command line as the process received it, without the program's name. Read before Qt
// sees it: no element is taken as an option, Qt's own ("-style", "-reverse") included.
QStringList commandLineArguments(int argc, char** argv);

// Qt ends a process that reaches no display with an abort and a hint to reinstall. While this
// lives (around the making of the application object), Qt's messages are held back; should Qt
// give up, the process ends with status 1 and one line of its own that says what to do. When
// it goes, the held messages go on to the handler that was there before.
class NoDisplayExit {
public:
    NoDisplayExit();
    ~NoDisplayExit();
    NoDisplayExit(const NoDisplayExit&) = delete;
    NoDisplayExit& operator=(const NoDisplayExit&) = delete;

    // The line said when no display can be reached.
    static QString message();

private:
    struct Held {
        QtMsgType type;
        const char* category;
        QString text;
    };
    static void hold(QtMsgType type, const QMessageLogContext& context, const QString& text);

    QtMessageHandler previous;
    std::vector<Held> held;
};
