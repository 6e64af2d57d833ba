#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// What the test archive server answers to one request.
struct ArchiveReply {
    enum class Framing { Length, Chunked, Close };

    int status = 200;
    std::optional<std::string> reason = std::string("OK");  // nothing: a status line without one
    std::int64_t size = 0;                                  // body bytes sent
    std::uint64_t seed = 1;                                 // the body is ArchiveServer::body(seed)
    Framing framing = Framing::Length;
    std::optional<std::int64_t> statedLength;  // a Content-Length other than size: the body ends early
    bool stallBeforeStatus = false;
    std::optional<std::int64_t> stallAfter;      // stall after this many body bytes
    std::string location;                        // a Location header (a redirect)
    bool interimContinue = false;                // a "100 Continue" answer before the reply
    std::size_t headerPadding = 0;               // an extra header line with this many bytes of value
    std::optional<std::int64_t> bytesPerSecond;  // the body trickles out at about this rate
    // With bytesPerSecond: one piece this often (default ten a second).
    std::chrono::microseconds trickleEvery{100'000};
    // Sent instead of the status line and headers, byte for byte (the blank line that ends the
    // head included, or not), followed by `size` body bytes as they are; then the connection
    // closes. For answers no well-behaved server gives.
    std::optional<std::string> rawHead;
    // The connection stays open for the next request, as a keep-alive server's would.
    bool keepAlive = false;
    // Bytes nobody asked for (an answer, or any junk), sent on the same connection after this
    // reply: in the same write as its last bytes; with the answer to the client's next request,
    // once that has come (when the client closes instead, they are not sent); once the test
    // releases the stall that follows the reply; or unsolicitedDelay after the reply, or with
    // the next answer if that comes first. unsolicitedSent() counts the last two.
    enum class Unsolicited { WithReply, BeforeNextAnswer, WhenReleased, AfterDelay };
    std::string unsolicited;
    Unsolicited unsolicitedWhen = Unsolicited::WithReply;
    std::chrono::milliseconds unsolicitedDelay{0};
    // A kept-alive connection that the server drops without saying so, with a FIN or a reset:
    // right after this reply, or once the client's next request on it has come (recorded, and
    // never answered).
    enum class Drop { No, CloseAfterReply, ResetAfterReply, CloseAtNextRequest, ResetAtNextRequest };
    Drop drop = Drop::No;

    static ArchiveReply ofSize(std::int64_t size, std::uint64_t seed = 1) {
        ArchiveReply r;
        r.size = size;
        r.seed = seed;
        return r;
    }
    static ArchiveReply raw(std::string head, std::int64_t size = 0, std::uint64_t seed = 1) {
        ArchiveReply r = ofSize(size, seed);
        r.rawHead = std::move(head);
        return r;
    }
    static ArchiveReply refused(int status, std::optional<std::string> reason) {
        ArchiveReply r;
        r.status = status;
        r.reason = std::move(reason);
        return r;
    }
};

// A real HTTP server on 127.0.0.1 (ephemeral port unless one is given) with threads of its
// own, answering "/prod" by rules the test sets per product name. Stalls last until the test
// releases them or the server stops.
class ArchiveServer {
public:
    using Rule = std::function<ArchiveReply(const std::string& product)>;

    explicit ArchiveServer(std::uint16_t port = 0);
    ~ArchiveServer();
    ArchiveServer(const ArchiveServer&) = delete;
    ArchiveServer& operator=(const ArchiveServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:port"
    QString baseUrl() const;

    // The reply for a product name (the OFSN value of the query, percent-decoded).
    void on(const std::string& product, ArchiveReply reply);
    // The reply for every product without a reply of its own (default: 404 "Not Found").
    void otherwise(Rule rule);

    // Every request line received so far, in order, without its line end.
    std::vector<std::string> requestLines() const;
    // How many of them asked for this product.
    int requestsFor(const std::string& product) const;
    // Connections accepted so far, and those of them still open.
    int connections() const;
    int openConnections() const;
    // Requests that are stalled right now.
    int stalled() const;
    // Unsolicited bytes sent on release, so far.
    int unsolicitedSent() const;
    // Ends every stall going on now.
    void release();
    void stop();

    // The body of a seed: byte i depends only on seed and i, so any part can be made alone.
    static void body(std::uint64_t seed, std::int64_t offset, char* out, std::size_t n);
    static QByteArray digest(std::uint64_t seed, std::int64_t size);
    static QByteArray fileDigest(const QString& path);
    // The first n bytes of a seed's body, and a file's whole contents (empty when unreadable):
    // for comparing partial products byte for byte.
    static QByteArray bodyPrefix(std::uint64_t seed, std::int64_t n);
    static QByteArray fileBytes(const QString& path);
    // A loopback port that nobody listens on.
    static std::uint16_t closedPort();
    // The OFSN value of a query target, percent-decoded; empty when there is none.
    static std::string productOf(const std::string& target);

private:
    void acceptLoop();
    void serve(int fd);
    // What a connection owes after an answer: bytes nobody asked for (before the next answer, or
    // at a given time) and how it is to end.
    struct Owed {
        std::string bytes;
        std::optional<std::chrono::steady_clock::time_point> at;
        ArchiveReply::Drop drop = ArchiveReply::Drop::No;
    };
    // Answers one request, its reply sent after `before` in one write; true when the connection
    // stays open for another.
    bool answer(int fd, const std::string& head, const std::string& before, Owed& owed);
    void record(const std::string& requestLine);
    ArchiveReply replyFor(const std::string& target);
    // False when the server stops during the stall.
    bool stall();
    // Waits until the given time; false when the server stops first.
    bool pauseUntil(std::chrono::steady_clock::time_point until);

    int listenFd = -1;
    int wakeFd = -1;
    std::uint16_t port_ = 0;
    std::thread acceptThread;

    mutable std::mutex lock;
    std::condition_variable stallChanged;
    bool stopping = false;
    std::uint64_t releases = 0;
    int stalledNow = 0;
    int accepted = 0;
    int unsolicitedDone = 0;
    std::map<std::string, ArchiveReply> replies;
    Rule fallback;
    std::vector<std::string> lines;
    std::set<int> clients;
    std::vector<std::thread> workers;
};
