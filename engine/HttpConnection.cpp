#include "engine/HttpConnection.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include <poll.h>

namespace {
// Runs before main, so before any thread exists.
const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

constexpr long maxRedirects = 20;
// A receive buffer of this size takes a fast body in few system calls (16 KiB, curl's default,
// made 65,537 of them for a GiB); the body goes from it straight into the caller's buffer.
constexpr long receiveBuffer = 512L * 1024;
// Body bytes held for the next read before curl is paused. Each pause makes curl copy what it
// holds, so it is rare: only when the reader falls this far behind.
constexpr std::size_t spillLimit = std::size_t{1024} * 1024;

// Bytes, or the end of the stream, waiting on an idle connection: an answer nobody asked for,
// or the rest of a body sent past its length. A request sent on it would read them as its own.
bool hasUnreadInput(curl_socket_t socket) {
    if (socket == CURL_SOCKET_BAD) return false;
    pollfd p{socket, POLLIN | POLLRDHUP, 0};
    int rc = 0;
    do {
        rc = ::poll(&p, 1, 0);
    } while (rc < 0 && errno == EINTR);
    return rc != 0;
}

void closePair(CURL* easy, CURLM* multi) {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
}

// Connections and name lookups live in a multi handle's caches. A finished attempt hands its
// pair of handles to the next, so that successive products from one server reuse its
// connection. A pair is used by one thread at a time: the pool's lock hands it over, and the
// pair of an abandoned attempt, whose thread may still run, is never given back.
class HandlePool {
public:
    struct Taken {
        CURL* easy;
        CURLM* multi;
        curl_socket_t socket;
    };
    Taken take() {
        for (;;) {
            Idle pair;
            {
                std::lock_guard guard(lock);
                if (idle.empty()) break;
                pair = idle.back();
                idle.pop_back();
            }
            // Checked again as it is taken: an answer nobody asked for may have come meanwhile.
            if (hasUnreadInput(pair.socket)) {
                closePair(pair.easy, pair.multi);
                continue;
            }
            curl_easy_reset(pair.easy);
            return {pair.easy, pair.multi, pair.socket};
        }
        return {curl_easy_init(), curl_multi_init(), CURL_SOCKET_BAD};
    }
    // socket: the connection kept open in the pair's cache, or CURL_SOCKET_BAD.
    void give(CURL* easy, CURLM* multi, curl_socket_t socket) {
        {
            std::lock_guard guard(lock);
            if (idle.size() < keep) {
                idle.push_back({easy, multi, socket});
                return;
            }
        }
        closePair(easy, multi);
    }

private:
    struct Idle {
        CURL* easy = nullptr;
        CURLM* multi = nullptr;
        curl_socket_t socket = CURL_SOCKET_BAD;
    };
    // A run has one attempt going at a time; a spare covers the next run's start.
    static constexpr std::size_t keep = 2;
    std::mutex lock;
    std::vector<Idle> idle;
};

// Never destroyed: abandoned attempts may still run while the process ends.
HandlePool& handlePool() {
    static auto* pool = new HandlePool;
    return *pool;
}

CURL* asEasy(void* p) { return static_cast<CURL*>(p); }
CURLM* asMulti(void* p) { return static_cast<CURLM*>(p); }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

template <typename T>
void setopt(CURL* easy, CURLoption option, T value) {
    const CURLcode rc = curl_easy_setopt(easy, option, value);
    if (rc != CURLE_OK) throw IOException(curl_easy_strerror(rc));
}
}  // namespace

HttpConnection::HttpConnection(const std::string& address) : url(address), errorText(CURL_ERROR_SIZE, '\0') {
    if (!curlReady) throw IOException("libcurl could not be initialised");
    const auto taken = handlePool().take();
    easy = taken.easy;
    multi = taken.multi;
    keptSocket = taken.socket;
    tookKept = keptSocket != CURL_SOCKET_BAD;
    try {
        configure();
    } catch (...) {
        disconnect();
        throw;
    }
}

void HttpConnection::configure() {
    if (!easy || !multi) throw IOException("Out of memory for an HTTP connection");
    CURL* e = asEasy(easy);
    setopt(e, CURLOPT_ERRORBUFFER, errorText.data());
    setopt(e, CURLOPT_URL, url.c_str());
    setopt(e, CURLOPT_HTTPGET, 1L);
    setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A handle handed on keeps the buffer it got first: libcurl refuses to size it again.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, receiveBuffer);
    setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    setopt(e, CURLOPT_MAXREDIRS, maxRedirects);
    // A proxy's CONNECT answer is not the server's response.
    setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    setopt(e, CURLOPT_HEADERFUNCTION, &HttpConnection::onHeader);
    setopt(e, CURLOPT_HEADERDATA, this);
    setopt(e, CURLOPT_WRITEFUNCTION, &HttpConnection::onBody);
    setopt(e, CURLOPT_WRITEDATA, this);
}

HttpConnection::~HttpConnection() { disconnect(); }

void HttpConnection::setInterruptCheck(std::function<bool()> check, std::chrono::milliseconds interval) {
    interruptCheck = std::move(check);
    interruptInterval = interval;
}

namespace {
// The reason phrase of a status line: what follows the code and one space; empty when none.
std::string reasonOf(std::string_view line) {
    std::size_t i = line.find_first_of(" \t");
    if (i == std::string_view::npos) return {};
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    if (i < line.size() && line[i] == ' ') ++i;
    return std::string(line.substr(i));
}

// One non-negative decimal number that fits in 63 bits, as HTTP requires of a stated length.
std::optional<std::int64_t> parseLength(std::string_view value) {
    if (value.empty()) return std::nullopt;
    for (const char ch : value)
        if (ch < '0' || ch > '9') return std::nullopt;
    while (value.size() > 1 && value.front() == '0') value.remove_prefix(1);
    // Nineteen digits cannot overflow 64 unsigned bits.
    if (value.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (const char ch : value) n = n * 10 + static_cast<std::uint64_t>(ch - '0');
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
}
}  // namespace

std::size_t HttpConnection::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* c = static_cast<HttpConnection*>(self);
    const std::size_t len = size * count;
    // Trailers of a chunked body come here too; the final head is settled by then.
    if (c->headComplete) return len;
    const std::string_view line = trim(std::string_view(data, len));
    if (!c->inHead) {
        // The status line of a new response: the first, or one after a redirect or an
        // interim 1xx answer.
        c->inHead = true;
        c->sawStatusLine = true;
        c->headEnded = false;
        c->status = 0;
        c->reason = reasonOf(line);
        c->length.reset();
        c->lengthInvalid = false;
        c->chunked = false;
        c->hasLocation = false;
        c->closeAsked = false;
    } else if (line.empty()) {
        c->inHead = false;
        c->headEnded = true;
        // libcurl's reading of the status code, so that ours never disagrees with it.
        long code = 0;
        curl_easy_getinfo(asEasy(c->easy), CURLINFO_RESPONSE_CODE, &code);
        c->status = static_cast<int>(code);
        // Interim answers and redirects that curl follows are not final.
        const bool interim = c->status / 100 == 1;
        const bool followed = c->status / 100 == 3 && c->hasLocation;
        if (!interim && !followed) c->headComplete = true;
    } else if (startsWithNoCase(line, "content-length:")) {
        const std::optional<std::int64_t> n = parseLength(trim(line.substr(15)));
        // A length that is no number, or two that disagree: the body's end cannot be known.
        if (!n || (c->length && *c->length != *n))
            c->lengthInvalid = true;
        else
            c->length = n;
    } else if (startsWithNoCase(line, "transfer-encoding:")) {
        std::string value(line.substr(18));
        std::transform(value.begin(), value.end(), value.begin(),
                       [](unsigned char ch) { return std::tolower(ch); });
        if (value.find("chunked") != std::string::npos) c->chunked = true;
    } else if (startsWithNoCase(line, "location:")) {
        c->hasLocation = !trim(line.substr(9)).empty();
    } else if (startsWithNoCase(line, "connection:")) {
        std::string value(line.substr(11));
        std::transform(value.begin(), value.end(), value.begin(),
                       [](unsigned char ch) { return std::tolower(ch); });
        if (value.find("close") != std::string::npos) c->closeAsked = true;
    }
    return len;
}

std::size_t HttpConnection::onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* c = static_cast<HttpConnection*>(self);
    const std::size_t len = size * count;
    // One pass of the transfer reads for as long as the socket has data; what the caller has no
    // room for waits here up to a limit, after which curl holds the rest until the next read.
    if (c->spilled() >= spillLimit) {
        c->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    std::size_t taken = 0;
    if (c->target) {
        taken = static_cast<std::size_t>(
            std::min<std::int64_t>(c->targetRoom - c->targetFilled, static_cast<std::int64_t>(len)));
        std::memcpy(c->target + c->targetFilled, data, taken);
        c->targetFilled += static_cast<std::int64_t>(taken);
    }
    if (taken < len) {
        if (c->spillPos == c->spill.size()) {
            c->spill.clear();
            c->spillPos = 0;
        }
        c->spill.insert(c->spill.end(), data + taken, data + len);
    }
    return len;
}

void HttpConnection::start() {
    if (started) return;
    if (!multi) throw IOException("Connection closed");
    const CURLMcode rc = curl_multi_add_handle(asMulti(multi), asEasy(easy));
    if (rc != CURLM_OK) throw IOException(curl_multi_strerror(rc));
    started = true;
}

void HttpConnection::collectDone() {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(asMulti(multi), &queued)) {
        if (msg->msg == CURLMSG_DONE) {
            done = true;
            result = msg->data.result;
        }
    }
}

template <typename Ready>
void HttpConnection::pump(Ready ready) {
    start();
    auto lastCheck = std::chrono::steady_clock::now();
    const int pollMs = static_cast<int>(interruptInterval.count());
    for (;;) {
        if (ready() || done) return;
        if (aborted.load()) throw InterruptedIOException("Transfer aborted");
        int running = 0;
        CURLMcode rc = curl_multi_perform(asMulti(multi), &running);
        if (rc != CURLM_OK) throw IOException(curl_multi_strerror(rc));
        collectDone();
        if (ready() || done) return;
        if (interruptCheck) {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastCheck >= interruptInterval) {
                lastCheck = now;
                if (interruptCheck()) throw InterruptedIOException("Transfer interrupted");
            }
        }
        if (idleHook) {
            // Nothing more came for a moment: the caller's chance to catch up before a real
            // wait. A short first wait keeps the hook off the fast path, where the socket is
            // drained and refilled many times a millisecond.
            int woken = 0;
            rc = curl_multi_poll(asMulti(multi), nullptr, 0, static_cast<int>(idleAfter.count()), &woken);
            if (rc != CURLM_OK) throw IOException(curl_multi_strerror(rc));
            if (woken > 0) continue;
            idleHook();
        }
        rc = curl_multi_poll(asMulti(multi), nullptr, 0, std::max(pollMs, 1), nullptr);
        if (rc != CURLM_OK) throw IOException(curl_multi_strerror(rc));
    }
}

std::string HttpConnection::failureText() const {
    const std::string text(errorText.c_str());
    return text.empty() ? std::string(curl_easy_strerror(static_cast<CURLcode>(result))) : text;
}

bool HttpConnection::mayTryAfresh() const {
    if (triedAfresh || !tookKept || sawStatusLine || !done || aborted.load()) return false;
    // The connection was closed or reset, nothing came, or what came was no status line. A
    // time-out is an abort, and a refused connect is no reused connection.
    switch (result) {
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_UNSUPPORTED_PROTOCOL:  // "Received HTTP/0.9 when not allowed"
        case CURLE_WEIRD_SERVER_REPLY:
            break;
        default:
            return false;
    }
    // No new connection: the request went out on the kept one. (After curl's own second try on
    // a new connection, that one's failure is the answer.)
    long connects = -1;
    return curl_easy_getinfo(asEasy(easy), CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects == 0;
}

void HttpConnection::startAfresh() {
    triedAfresh = true;
    CURL* freshEasy = curl_easy_init();
    CURLM* freshMulti = curl_multi_init();
    {
        // Crossing: abort() wakes whichever multi handle is in use, under handleLock; the failed
        // pair is closed, never handed on, and the fresh one, with an empty cache, takes its place.
        std::lock_guard lock(handleLock);
        if (started) curl_multi_remove_handle(asMulti(multi), asEasy(easy));
        closePair(asEasy(easy), asMulti(multi));
        easy = freshEasy;
        multi = freshMulti;
    }
    keptSocket = CURL_SOCKET_BAD;
    started = false;
    done = false;
    result = CURLE_OK;
    errorText[0] = '\0';
    configure();
}

int HttpConnection::getResponseCode() {
    pump([this] { return headComplete; });
    if (!headComplete && mayTryAfresh()) {
        // A GET can be repeated. A kept connection that the server dropped, or wrote something
        // on, just as the request went out failed before any answer to it: once more, on a new
        // connection, within the same attempt.
        startAfresh();
        pump([this] { return headComplete; });
    }
    if (!headComplete) {
        // Said so whatever libcurl makes of it: its text would speak of the body.
        if (inHead) throw IOException("The response ended inside its header");
        if (result != CURLE_OK) throw IOException(failureText());
        if (!headEnded) throw IOException("The response ended before its header");
        // A redirect curl did not follow ended the transfer: its head is the final one.
        headComplete = true;
    }
    if (lengthInvalid) {
        rejected = true;
        throw IOException("The response states no valid Content-Length");
    }
    return status;
}

std::string HttpConnection::getResponseMessage() {
    getResponseCode();
    return reason;
}

std::optional<std::int64_t> HttpConnection::getContentLength() {
    getResponseCode();
    if (chunked) return std::nullopt;
    return length;
}

std::int64_t HttpConnection::takeSpill(char* buffer, std::int64_t max) {
    const auto n =
        static_cast<std::size_t>(std::min<std::int64_t>(max, static_cast<std::int64_t>(spilled())));
    std::memcpy(buffer, spill.data() + spillPos, n);
    spillPos += n;
    if (spillPos == spill.size()) {
        spill.clear();
        spillPos = 0;
    }
    delivered += static_cast<std::int64_t>(n);
    return static_cast<std::int64_t>(n);
}

std::int64_t HttpConnection::read(char* buffer, std::int64_t max) {
    if (max <= 0) return 0;
    getResponseCode();
    if (spilled() > 0) {
        const std::int64_t n = takeSpill(buffer, max);
        // What curl held comes into the room made now, without waiting.
        if (paused && spilled() == 0) resume();
        return n;
    }

    struct Target {
        HttpConnection* c;
        ~Target() { c->target = nullptr; }
    } guard{this};
    target = buffer;
    targetRoom = max;
    targetFilled = 0;
    if (paused) resume();
    pump([this] { return targetFilled > 0 || spilled() > 0; });
    if (targetFilled > 0) {
        delivered += targetFilled;
        return targetFilled;
    }
    if (spilled() > 0) return takeSpill(buffer, max);
    // The transfer has ended.
    if (result == CURLE_PARTIAL_FILE && length && !chunked)
        throw IOException("Transfer ended after " + std::to_string(delivered) + " of " +
                          std::to_string(*length) + " bytes");
    if (result != CURLE_OK) throw IOException(failureText());
    return 0;
}

void HttpConnection::resume() {
    paused = false;
    const CURLcode rc = curl_easy_pause(asEasy(easy), CURLPAUSE_CONT);
    if (rc != CURLE_OK) throw IOException(curl_easy_strerror(rc));
}

bool HttpConnection::usedOneConnection() const {
    // Every connection an exchange used stays in the pair's cache, and the next attempt may
    // reuse any of them, but only the last one's socket can be looked at: after a redirect (or
    // a second connection for any reason) the others are unchecked, whatever came on them since.
    long redirects = 0;
    long connects = 0;
    return curl_easy_getinfo(asEasy(easy), CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK &&
           curl_easy_getinfo(asEasy(easy), CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && redirects == 0 &&
           connects <= 1;
}

void HttpConnection::disconnect() {
    std::lock_guard lock(handleLock);
    if (!easy && !multi) return;
    // The pair goes to the next attempt only after an exchange on one connection that ended
    // clean: an answer we took, read to its exact end, with nothing more waiting on that
    // connection. Anything else leaves a connection in a state nobody can vouch for, and it is
    // closed with the pair.
    bool reusable = easy && multi && !aborted.load() && !rejected && !closeAsked;
    if (reusable && started) {
        if (!done && !paused) {
            // The whole body may be in while curl has not yet told: let it settle without
            // waiting, so that the connection stays open for the next attempt. A paused
            // transfer still holds data of its own and is not handed on.
            int running = 0;
            if (curl_multi_perform(asMulti(multi), &running) == CURLM_OK) collectDone();
        }
        reusable = done && result == CURLE_OK && !paused && usedOneConnection();
        curl_socket_t socket = CURL_SOCKET_BAD;
        // Asked before the handle leaves the multi, whose cache keeps the connection.
        if (reusable && curl_easy_getinfo(asEasy(easy), CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK)
            reusable = false;
        keptSocket = socket;
    }
    if (reusable && hasUnreadInput(keptSocket)) reusable = false;
    if (started) curl_multi_remove_handle(asMulti(multi), asEasy(easy));
    if (reusable)
        handlePool().give(asEasy(easy), asMulti(multi), keptSocket);
    else
        closePair(asEasy(easy), asMulti(multi));
    easy = nullptr;
    multi = nullptr;
    started = false;
}

void HttpConnection::abort() {
    aborted.store(true);
    std::lock_guard lock(handleLock);
    if (multi) curl_multi_wakeup(asMulti(multi));
}
