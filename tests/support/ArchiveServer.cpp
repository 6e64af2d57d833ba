/*
 * A loopback HTTP/1.1 test server that serves scripted replies. The constructor binds a socket and
 * starts an accept thread, and each accepted socket gets a worker thread running serve. serve
 * splits the incoming bytes into request heads, and answer looks up an ArchiveReply through
 * replyFor and writes it out, with stalls, trickling, chunking, unsolicited bytes or drops as the
 * reply asks. One mutex guards the rules, the recorded lines, the counters, the client set and the
 * worker list, and stallChanged wakes waiters on release or stop. Body bytes are a pure function
 * of seed and offset, so digest and bodyPrefix can rebuild what was sent.
 */
#include "tests/support/ArchiveServer.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Caps the bytes read while looking for the end of a head. answer also uses it as the largest body
// that goes out in one write together with the head.
constexpr std::size_t maxHead = std::size_t{64} * 1024;
// Size of each generated, sent or hashed slice of a body.
constexpr std::size_t piece = std::size_t{256} * 1024;

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL turns a write to a closed peer
// into an error rather than SIGPIPE, and EINTR is retried. On any other error it returns false and
// the rest stays unsent.
bool sendAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Scrambles a 64-bit value so that neighbouring inputs give unrelated outputs; body uses it to
// turn a word index into eight bytes.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Returns -1 for a non-hex character, which tells productOf that a '%' does not start an escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// Port 0 lets the kernel pick a port, and the real one is read back with getsockname. SO_REUSEADDR
// lets a fixed port be bound again soon after an earlier server closed it. The constructor throws
// if socket, bind or listen fails.
ArchiveServer::ArchiveServer(std::uint16_t port) {
    // Set first, so replyFor always has a rule, even before otherwise is called.
    fallback = [](const std::string&) { return ArchiveReply::refused(404, std::string("Not Found")); };
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) throw std::runtime_error("socket: " + std::generic_category().message(errno));
    const int one = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(listenFd, 64) < 0) {
        // errno is captured before close, which could overwrite it.
        const std::string why = std::generic_category().message(errno);
        ::close(listenFd);
        throw std::runtime_error("bind/listen: " + why);
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // stop writes to this eventfd so that the accept thread's poll returns.
    wakeFd = ::eventfd(0, EFD_CLOEXEC);
    // Started last, once every field the loop reads has been set.
    acceptThread = std::thread([this] { acceptLoop(); });
}

ArchiveServer::~ArchiveServer() { stop(); }

QString ArchiveServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

// Replaces any earlier reply for the same name. Only requests answered after this call see it.
void ArchiveServer::on(const std::string& product, ArchiveReply reply) {
    std::lock_guard guard(lock);
    replies[product] = std::move(reply);
}

void ArchiveServer::otherwise(Rule rule) {
    std::lock_guard guard(lock);
    fallback = std::move(rule);
}

std::vector<std::string> ArchiveServer::requestLines() const {
    std::lock_guard guard(lock);
    return lines;
}

namespace {
// Returns the second space-separated field, e.g. "GET /prod?x HTTP/1.1" gives "/prod?x". With no
// space it returns empty, and with one space it returns the rest of the line.
std::string targetOf(const std::string& requestLine) {
    const std::size_t sp1 = requestLine.find(' ');
    if (sp1 == std::string::npos) return {};
    const std::size_t sp2 = requestLine.find(' ', sp1 + 1);
    return requestLine.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
}
}  // namespace

// Recomputes the count over all recorded lines on each call. A line without the product marker
// counts toward the empty name.
int ArchiveServer::requestsFor(const std::string& product) const {
    std::lock_guard guard(lock);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return productOf(targetOf(line)) == product;
    }));
}

int ArchiveServer::stalled() const {
    std::lock_guard guard(lock);
    return stalledNow;
}

// A generation counter, not a flag: each stall waits for releases to differ from the value it saw
// on entry. One call therefore ends every stall waiting now, but not stalls that begin afterwards.
void ArchiveServer::release() {
    {
        std::lock_guard guard(lock);
        ++releases;
    }
    stallChanged.notify_all();
}

// The stopping flag makes a second call return at once. Client sockets are only shut down, so
// blocked recv and send calls return while each worker still owns and closes its own fd.
void ArchiveServer::stop() {
    {
        std::lock_guard guard(lock);
        if (stopping) return;
        stopping = true;
        for (int fd : clients) ::shutdown(fd, SHUT_RDWR);
    }
    stallChanged.notify_all();
    const std::uint64_t one = 1;
    // Any write makes the eventfd readable; the result is not needed.
    if (::write(wakeFd, &one, sizeof one) < 0) {}
    // Joined before the workers are taken. acceptLoop checks stopping under the same lock, so no
    // worker is added after the swap.
    if (acceptThread.joinable()) acceptThread.join();
    std::vector<std::thread> toJoin;
    {
        std::lock_guard guard(lock);
        // Swapped under the lock but joined outside it, because finishing workers take the lock to
        // erase their fd.
        toJoin.swap(workers);
    }
    for (auto& t : toJoin) t.join();
    ::close(listenFd);
    ::close(wakeFd);
}

// Runs on a worker thread. It counts itself in stalledNow, which stalled() reports, while waiting
// for a release. It returns false when stop ends the wait.
bool ArchiveServer::stall() {
    std::unique_lock guard(lock);
    const std::uint64_t seen = releases;
    ++stalledNow;
    stallChanged.wait(guard, [&] { return stopping || releases != seen; });
    --stalledNow;
    return !stopping;
}

// Only stopping ends this wait early. A release wakes it, but the predicate stays false, so it
// keeps waiting.
bool ArchiveServer::pauseUntil(std::chrono::steady_clock::time_point until) {
    std::unique_lock guard(lock);
    stallChanged.wait_until(guard, until, [&] { return stopping; });
    return !stopping;
}

void ArchiveServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // EINTR just loops again, since revents were zeroed in fds.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        // Any event on the eventfd, checked above, ends the loop. A failed accept is skipped.
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard guard(lock);
        if (stopping) {
            ::close(fd);
            return;
        }
        clients.insert(fd);
        workers.emplace_back([this, fd] { serve(fd); });
    }
}

// Takes the text between the two markers, or up to the end when the second marker is absent. It
// then decodes %XX escapes but leaves '+' as it is, e.g. "A%2FB" becomes "A/B".
std::string ArchiveServer::productOf(const std::string& target) {
    static const std::string from = "OFSN+%3D+";
    static const std::string to = "+AND+RT+%3D+";
    const std::size_t a = target.find(from);
    if (a == std::string::npos) return {};
    const std::size_t start = a + from.size();
    const std::size_t b = target.find(to, start);
    const std::string raw = target.substr(start, b == std::string::npos ? std::string::npos : b - start);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return out;
}

// Any path other than /prod gets 404, whatever the rules say. The rule runs with the lock held, so
// a Rule must not call back into this server's locking methods. The reply is copied, so a later
// on() does not change an answer already under way.
ArchiveReply ArchiveServer::replyFor(const std::string& target) {
    std::lock_guard guard(lock);
    if (target.rfind("/prod?", 0) != 0 && target != "/prod")
        return ArchiveReply::refused(404, std::string("Not Found"));
    const std::string product = productOf(target);
    auto it = replies.find(product);
    return it != replies.end() ? it->second : fallback(product);
}

void ArchiveServer::record(const std::string& requestLine) {
    std::lock_guard guard(lock);
    lines.push_back(requestLine);
}

namespace {
// Ends a connection with a reset instead of a FIN.
void resetOnClose(int fd) {
    // A zero linger timeout makes close discard unsent data and send a reset.
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}
}  // namespace

void ArchiveServer::serve(int fd) {
    {
        std::lock_guard guard(lock);
        ++accepted;
    }
    using Clock = std::chrono::steady_clock;
    using Drop = ArchiveReply::Drop;
    // Holds bytes that arrived after one head, so a pipelined next request is parsed on the next
    // pass.
    std::string pending;
    // Holds what the previous answer left owing; it is replaced for each answered request.
    Owed owed;
    bool reset = false;
    for (;;) {
        std::string head = std::move(pending);
        pending.clear();
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < maxHead) {
            // A 100 ms timeout lets the loop notice stop regularly. The wait is cut to the time
            // left until owed bytes are due, e.g. 30.2 ms left gives 31.
            int waitMs = 100;
            if (owed.at) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*owed.at - Clock::now());
                waitMs = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, waitMs));
            }
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, waitMs);
            {
                std::lock_guard guard(lock);
                if (stopping) break;
            }
            // Checked even when poll timed out, which is why the wait above is clipped to the due
            // time.
            if (owed.at && Clock::now() >= *owed.at) {
                // Due while the connection waits for the next request.
                owed.at.reset();
                if (sendAll(fd, owed.bytes.data(), owed.bytes.size())) {
                    std::lock_guard guard(lock);
                    ++unsolicitedDone;
                }
                owed.bytes.clear();
            }
            if (ready <= 0) continue;
            const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
            // Zero means the peer closed and negative means an error; an incomplete head then ends
            // the connection below.
            if (got <= 0) break;
            head.append(buf, static_cast<std::size_t>(got));
        }
        const std::size_t end = head.find("\r\n\r\n");
        // Also reached when maxHead bytes arrive without a blank line.
        if (end == std::string::npos) break;
        // A GET has no body: what follows the head is the next request.
        pending = head.substr(end + 4);
        head.resize(end + 4);
        // The request is recorded and never answered, and any pipelined bytes are dropped.
        if (owed.drop == Drop::CloseAtNextRequest || owed.drop == Drop::ResetAtNextRequest) {
            record(head.substr(0, head.find("\r\n")));
            reset = owed.drop == Drop::ResetAtNextRequest;
            break;
        }
        std::string before;
        // Owed bytes not yet sent, from BeforeNextAnswer or an AfterDelay not yet due, are written
        // in front of this answer.
        before.swap(owed.bytes);
        // Only AfterDelay sets at, so only those bytes are counted. They go out inside answer's
        // write.
        if (owed.at && !before.empty()) {
            // Due later, but the next answer came first: it goes just before that.
            std::lock_guard guard(lock);
            ++unsolicitedDone;
        }
        owed = Owed{};
        // Returns false when the reply is not keep-alive, a send fails, or stop ends a stall.
        if (!answer(fd, head, before, owed)) break;
        if (owed.drop == Drop::CloseAfterReply || owed.drop == Drop::ResetAfterReply) {
            reset = owed.drop == Drop::ResetAfterReply;
            break;
        }
    }
    {
        std::lock_guard guard(lock);
        // Erased before close, so stop cannot shut down an fd number that accept has already
        // reused.
        clients.erase(fd);
    }
    if (reset)
        resetOnClose(fd);
    else
        ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

bool ArchiveServer::answer(int fd, const std::string& head, const std::string& before, Owed& owed) {
    const std::string line = head.substr(0, head.find("\r\n"));
    record(line);
    const ArchiveReply r = replyFor(targetOf(line));
    // A stall ended by stop leaves go false: nothing is sent, and the later WhenReleased step is
    // skipped.
    bool go = !r.stallBeforeStatus || stall();
    const bool withReply = r.unsolicitedWhen == ArchiveReply::Unsolicited::WithReply;
    if (r.unsolicitedWhen == ArchiveReply::Unsolicited::BeforeNextAnswer ||
        r.unsolicitedWhen == ArchiveReply::Unsolicited::AfterDelay)
        owed.bytes = r.unsolicited;
    // The drop mode is stored even when nothing is sent.
    owed.drop = r.drop;
    // The raw form sends only before, rawHead and size body bytes (plus unsolicited with
    // WithReply). No status line or headers are built, and a failed send here does not clear go.
    if (go && r.rawHead) {
        std::string out = before + *r.rawHead;
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(r.size));
        body(r.seed, 0, out.data() + at, static_cast<std::size_t>(r.size));
        if (withReply) out += r.unsolicited;
        sendAll(fd, out.data(), out.size());
    } else if (go) {
        // The interim 100 Continue and the final status line go in the same write.
        std::string out = before + (r.interimContinue ? "HTTP/1.1 100 Continue\r\n\r\n" : "");
        out += "HTTP/1.1 " + std::to_string(r.status);
        if (r.reason) out += " " + *r.reason;
        out += "\r\nContent-Type: application/octet-stream\r\n";
        if (!r.keepAlive) out += "Connection: close\r\n";
        if (!r.location.empty()) out += "Location: " + r.location + "\r\n";
        if (r.headerPadding > 0) out += "X-Padding: " + std::string(r.headerPadding, 'p') + "\r\n";
        // With Close framing neither header is written, so the client finds the end of the body
        // when the connection closes.
        if (r.framing == ArchiveReply::Framing::Length)
            out += "Content-Length: " + std::to_string(r.statedLength.value_or(r.size)) + "\r\n";
        else if (r.framing == ArchiveReply::Framing::Chunked)
            out += "Transfer-Encoding: chunked\r\n";
        out += "\r\n";
        const bool chunked = r.framing == ArchiveReply::Framing::Chunked;
        // Otherwise the head goes alone and the body follows in pieces, each limited by the rate,
        // the stall point and piece.
        if (r.size <= static_cast<std::int64_t>(maxHead) && !r.stallAfter && !chunked && !r.bytesPerSecond) {
            // Head and a small body in one segment, as a fast server sends them.
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(r.size));
            body(r.seed, 0, out.data() + at, static_cast<std::size_t>(r.size));
            if (withReply) out += r.unsolicited;
            go = sendAll(fd, out.data(), out.size());
        } else {
            go = sendAll(fd, out.data(), out.size());
            std::vector<char> data(piece);
            std::int64_t sent = 0;
            bool stalledOnce = false;
            const auto began = std::chrono::steady_clock::now();
            while (go && sent < r.size) {
                std::int64_t n = std::min<std::int64_t>(r.size - sent, piece);
                if (r.bytesPerSecond) {
                    // A piece every trickleEvery, each sent when the rate allows it.
                    const std::int64_t perPiece = *r.bytesPerSecond * r.trickleEvery.count() / 1'000'000;
                    n = std::min<std::int64_t>(n, std::max<std::int64_t>(1, perPiece));
                    // Waits until the moment `sent` bytes are due at this rate; for example, 10000
                    // bytes at 50000 B/s are due 200 ms after began.
                    go = pauseUntil(began + std::chrono::microseconds(sent * 1'000'000 / *r.bytesPerSecond));
                    if (!go) break;
                }
                if (r.stallAfter && !stalledOnce) {
                    if (sent == *r.stallAfter) {
                        stalledOnce = true;
                        go = stall();
                        continue;
                    }
                    // Pieces are clipped to end exactly at stallAfter; the next pass then stalls
                    // before any more bytes, and continue re-checks with stalledOnce set.
                    if (sent < *r.stallAfter) n = std::min(n, *r.stallAfter - sent);
                }
                body(r.seed, sent, data.data(), static_cast<std::size_t>(n));
                if (chunked) {
                    char size[32];
                    const int len =
                        std::snprintf(size, sizeof size, "%llx\r\n", static_cast<unsigned long long>(n));
                    go = sendAll(fd, size, static_cast<std::size_t>(len));
                }
                go = go && sendAll(fd, data.data(), static_cast<std::size_t>(n));
                if (chunked) go = go && sendAll(fd, "\r\n", 2);
                sent += n;
            }
            // Covers stallAfter equal to size, where the loop ends before reaching its own check,
            // including size 0 with stallAfter 0.
            if (go && r.stallAfter && !stalledOnce && sent == *r.stallAfter) go = stall();
            // The zero-size chunk ends a chunked body.
            if (go && chunked) sendAll(fd, "0\r\n\r\n", 5);
            if (go && withReply && !r.unsolicited.empty())
                sendAll(fd, r.unsolicited.data(), r.unsolicited.size());
        }
    }
    // A second release is needed after the reply is sent, and the bytes are counted only if they
    // were sent.
    if (go && r.unsolicitedWhen == ArchiveReply::Unsolicited::WhenReleased) {
        go = stall() && sendAll(fd, r.unsolicited.data(), r.unsolicited.size());
        std::lock_guard guard(lock);
        if (go) ++unsolicitedDone;
    }
    // The due time counts from the end of the whole reply; serve sends the bytes then, or in front
    // of the next answer if that comes first.
    if (go && r.unsolicitedWhen == ArchiveReply::Unsolicited::AfterDelay)
        owed.at = std::chrono::steady_clock::now() + r.unsolicitedDelay;
    return go && r.keepAlive;
}

int ArchiveServer::unsolicitedSent() const {
    std::lock_guard guard(lock);
    return unsolicitedDone;
}

int ArchiveServer::connections() const {
    std::lock_guard guard(lock);
    return accepted;
}

int ArchiveServer::openConnections() const {
    std::lock_guard guard(lock);
    return static_cast<int>(clients.size());
}

// Byte pos is byte pos%8, lowest first, of the word mixed from seed and pos/8; for example, offset
// 13 starts at byte 5 of word 1. Any split of a range therefore yields the same bytes.
void ArchiveServer::body(std::uint64_t seed, std::int64_t offset, char* out, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const std::int64_t pos = offset + static_cast<std::int64_t>(i);
        const std::uint64_t word = mix(seed * 0x100000001B3ull ^ static_cast<std::uint64_t>(pos / 8));
        const int from = static_cast<int>(pos % 8);
        for (int b = from; b < 8 && i < n; ++b, ++i) out[i] = static_cast<char>(word >> (8 * b));
    }
}

QByteArray ArchiveServer::digest(std::uint64_t seed, std::int64_t size) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> data(piece);
    // Hashes in piece-sized parts, so a large size needs no buffer of its full length.
    for (std::int64_t at = 0; at < size;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(size - at, piece));
        body(seed, at, data.data(), n);
        hash.addData(QByteArrayView(data.data(), static_cast<qsizetype>(n)));
        at += static_cast<std::int64_t>(n);
    }
    return hash.result();
}

QByteArray ArchiveServer::fileDigest(const QString& path) {
    QFile file(path);
    // An unreadable file gives an empty result, which never equals a 32-byte SHA-256 digest.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

QByteArray ArchiveServer::bodyPrefix(std::uint64_t seed, std::int64_t n) {
    QByteArray b(static_cast<qsizetype>(n), '\0');
    body(seed, 0, b.data(), static_cast<std::size_t>(n));
    return b;
}

QByteArray ArchiveServer::fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Binds port 0 to get a free port from the kernel, then closes the socket, so nothing is listening
// on that port when it is returned.
std::uint16_t ArchiveServer::closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    if (fd >= 0) ::close(fd);
    if (!bound) throw std::runtime_error("no free loopback port: " + std::generic_category().message(errno));
    return ntohs(addr.sin_port);
}
