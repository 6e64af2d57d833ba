#pragma once

#include <chrono>
#include <functional>

#include <QStringList>

class QProcess;
class QWidget;

// Runs the GUI event loop until the condition holds or the deadline passes.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(30));

// Starts this test program again, running only the tests that match `filter`, with the
// environment variable `variable` set to `value`: it tells those tests that they are the child.
// `more` sets further variables, each "NAME=value". Name the child's suite ...Child: CTest
// leaves such suites out, as they have nothing to do on their own.
void startChild(QProcess& child, const QString& filter, const char* variable, const QString& value,
                const QStringList& more = {});

// Runs act on the next modal dialog as soon as it is up (the dialog's own event loop runs it).
// A dialog still open after 30 s is closed, with the boxes over it, failing the test instead of
// hanging it.
void whenModal(const std::function<void(QWidget*)>& act);
