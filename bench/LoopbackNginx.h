#pragma once

#include <QProcess>
#include <QString>

#include <cstdint>

// A loopback port that nobody listens on at the moment.
std::uint16_t freeLoopbackPort();
// Whether something accepts connections on the loopback port.
bool portAnswers(std::uint16_t port);
// Starts a private nginx in `work` that serves `file` as "/prod", whatever the query, with
// sendfile and keep-alive; its base URL once it answers, or empty text.
QString startNginx(QProcess& nginx, const QString& work, const QString& file);
