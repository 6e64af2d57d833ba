// A stand-alone test archive server: archive_server --port N
// A product's body has the size that the first run of digits in its name gives (1 MiB without),
// and the same bytes on every request.
#include "ArchiveServer.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {
std::int64_t sizeOf(const std::string& product) {
    const std::size_t a = product.find_first_of("0123456789");
    if (a == std::string::npos) return 1 << 20;
    const std::size_t b = product.find_first_not_of("0123456789", a);
    return std::stoll(product.substr(a, b == std::string::npos ? std::string::npos : b - a));
}
}  // namespace

int main(int argc, char** argv) {
    std::uint16_t port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = static_cast<std::uint16_t>(std::atoi(argv[++i]));
        } else {
            std::cerr << "usage: archive_server [--port N]\n";
            return 2;
        }
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ArchiveServer server(port);
    server.otherwise([](const std::string& product) {
        try {
            return ArchiveReply::ofSize(sizeOf(product), std::hash<std::string>{}(product));
        } catch (const std::exception&) {
            return ArchiveReply::refused(404, std::string("Not Found"));
        }
    });
    std::cout << "archive_server listening on " << server.baseUrl().toStdString() << std::endl;
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
    return 0;
}
