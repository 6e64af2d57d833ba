/*
 * Converts the process's arguments to strings using the file-name encoding and skips argv[0].
 * While a NoDisplayExit lives, it installs hold as Qt's message handler and buffers each message.
 * A fatal message ends the process at once with its own line. On destruction, the previous handler
 * is put back and the buffered messages are passed on to it.
 */
#include "app/Startup.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {
// The instance that hold appends to; there is only one pointer, so only the latest instance
// receives messages.
NoDisplayExit* active = nullptr;
}  // namespace

QStringList commandLineArguments(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QFile::decodeName(argv[i]);
    return args;
}

NoDisplayExit::NoDisplayExit() : previous(nullptr) {
    // Set before the handler is installed, so the very first message finds a buffer.
    active = this;
    previous = qInstallMessageHandler(&NoDisplayExit::hold);
}

NoDisplayExit::~NoDisplayExit() {
    qInstallMessageHandler(previous);
    active = nullptr;
    // Replayed after the old handler is restored, so none loop back into hold; file, line and
    // function are lost.
    for (const Held& m : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category);
        if (previous)
            previous(m.type, context, m.text);
        else
            qt_message_output(m.type, context, m.text);
    }
}

QString NoDisplayExit::message() {
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString why = display.isEmpty()
                            ? QStringLiteral("no display to show its window on (DISPLAY is not set)")
                            : "cannot reach the display " + display + " to show its window on";
    return "vantrove: " + why +
           ". Start it in a desktop session, or try it headless with: xvfb-run -a vantrove";
}

void NoDisplayExit::hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // The messages held so far only say, at length, that no display was found.
        std::fputs((message() + u'\n').toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        // _Exit runs no destructors or exit handlers, so Qt's own abort never follows.
        std::_Exit(1);
    }
    if (active) active->held.push_back({type, context.category, text});
}
