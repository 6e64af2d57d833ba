/*
 * Runs a private nginx on a free loopback port for the benchmarks. freeLoopbackPort lets the
 * kernel choose a port, startNginx writes a config that serves one file and starts nginx, and
 * portAnswers is polled until nginx accepts connections.
 */
#include "bench/LoopbackNginx.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}
}  // namespace

// Binding to port 0 lets the kernel assign a free port, and getsockname reads back which one it
// chose.
std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    if (fd >= 0) ::close(fd);
    if (!bound) throw std::runtime_error("no free loopback port: " + std::generic_category().message(errno));
    return ntohs(addr.sin_port);
}

bool portAnswers(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in addr = loopback(port);
    // Each probe uses a socket of its own, closed after the attempt whether or not the connect
    // succeeded.
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

QString startNginx(QProcess& nginx, const QString& work, const QString& file) {
    const std::uint16_t port = freeLoopbackPort();
    // The config points the error log, the pid file and every temp path into work/logs, so that
    // folder must exist before nginx starts.
    QDir(work).mkpath("logs");
    const QString conf = work + "/nginx.conf";
    QFile c(conf);
    // If the config cannot be written, empty text is returned before nginx is started.
    if (!c.open(QIODevice::WriteOnly)) return {};
    // %1 is work, %2 the port and %3 the served file; daemon off and master_process off keep nginx
    // as the one process that QProcess started.
    c.write(QString("daemon off; master_process off; worker_processes 1;\n"
                    "error_log %1/logs/error.log warn; pid %1/logs/nginx.pid;\n"
                    "events { worker_connections 256; }\n"
                    "http { access_log off; sendfile on; tcp_nopush on; keepalive_requests 100000;\n"
                    "  client_body_temp_path %1/logs; proxy_temp_path %1/logs; fastcgi_temp_path %1/logs;\n"
                    "  uwsgi_temp_path %1/logs; scgi_temp_path %1/logs;\n"
                    "  server { listen 127.0.0.1:%2;\n"
                    "    location = /prod { default_type application/octet-stream; alias %3; } } }\n")
                .arg(work)
                .arg(port)
                .arg(file)
                .toUtf8());
    c.close();
    nginx.start("/usr/sbin/nginx", {"-p", work, "-e", work + "/logs/error.log", "-c", conf});
    // Up to 500 probes 10 ms apart, about five seconds, before giving up.
    for (int i = 0; i < 500 && !portAnswers(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return portAnswers(port) ? QString("http://127.0.0.1:%1").arg(port) : QString();
}
