#pragma once

#include <chrono>
#include <functional>

#include <QStringList>

class QProcess;

// Runs the GUI event loop until the condition holds or the deadline passes.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(30));

// Starts this test program again, running only the tests that match `filter`, with the
// environment variable `variable` set to `value`: it tells those tests that they are the child.
// `more` sets further variables, each "NAME=value".
void startChild(QProcess& child, const QString& filter, const char* variable, const QString& value,
                const QStringList& more = {});
