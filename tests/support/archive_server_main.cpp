// A stand-alone test archive server: archive_server [--demo] [--port N]
// A product's body has the size that the first run of digits in its name gives (1 MiB without),
// and the same bytes on every request. --demo serves the products of demo/sample.ql instead.
#include "tests/support/ArchiveServer.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <unistd.h>

namespace {
std::int64_t sizeOf(const std::string& product) {
    const std::size_t a = product.find_first_of("0123456789");
    if (a == std::string::npos) return 1 << 20;
    const std::size_t b = product.find_first_not_of("0123456789", a);
    return std::stoll(product.substr(a, b == std::string::npos ? std::string::npos : b - a));
}

// The products of demo/sample.ql: some fast, one slow enough to watch, one missing.
void serveDemo(ArchiveServer& server) {
    constexpr std::int64_t KiB = 1024;
    server.on("/ostrel/orbit_0412/frame_0001.img", ArchiveReply::ofSize(800 * KiB, 11));
    server.on("/brenn/survey/tile_17.jpg", ArchiveReply::ofSize(350 * KiB, 12));
    ArchiveReply slow = ArchiveReply::ofSize(4 * KiB * 1024, 13);
    slow.bytesPerSecond = 200 * KiB;
    server.on("/sarvik/slow/mosaic_full.img", slow);
    server.on("/kedrin/missing/frame_9999.img", ArchiveReply::refused(404, std::string("Product Not Found")));
    server.on("/tavik/labels/frame_0002.lbl", ArchiveReply::ofSize(3 * KiB, 14));
    server.on("/pellam/raw/scan_0003.dat", ArchiveReply::ofSize(2 * KiB * 1024, 15));
}
}  // namespace

int main(int argc, char** argv) {
    std::uint16_t port = 0;
    bool demo = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = static_cast<std::uint16_t>(std::atoi(argv[++i]));
        } else if (arg == "--demo") {
            demo = true;
        } else {
            std::cerr << "usage: archive_server [--demo] [--port N]\n";
            return 2;
        }
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<ArchiveServer> listening;
    try {
        listening = std::make_unique<ArchiveServer>(port);
    } catch (const std::exception& e) {
        std::cerr << "archive_server: cannot listen on port " << port << " (" << e.what() << ")" << std::endl;
        return 1;
    }
    ArchiveServer& server = *listening;
    if (demo)
        serveDemo(server);
    else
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
