#pragma once

#include "engine/IOException.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One HTTP GET over libcurl, pulled by its caller: the status line and headers are read when
// the status is first asked for, the body block by block as the caller reads it.
// Not thread-safe, except abort(), which any thread may call at any time.
class HttpConnection {
public:
    // Prepares the request; nothing goes over the network yet.
    explicit HttpConnection(const std::string& address);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // While a call blocks, check runs on the caller's thread about once per interval;
    // when it returns true the transfer is cut loose (InterruptedIOException).
    void setInterruptCheck(std::function<bool()> check, std::chrono::milliseconds interval);
    // Runs on the caller's thread whenever nothing more has been ready for `after` and a call
    // is about to wait for the network. May throw: the call then fails with what it threw.
    void setIdleHook(std::function<void()> hook, std::chrono::milliseconds after) {
        idleHook = std::move(hook);
        idleAfter = after;
    }

    // Sends the request and reads the head of the final response (redirects are followed).
    // When a kept connection fails before any status line of its answer, the request is sent
    // once more on a new connection.
    int getResponseCode();
    // The reason phrase of the final status line; empty when it has none.
    std::string getResponseMessage();
    // The length the final response states; nothing when it states none.
    std::optional<std::int64_t> getContentLength();
    // Reads at most max bytes: what has come, without waiting for more once there is some;
    // blocks until there is data, the body ends (0) or a failure.
    std::int64_t read(char* buffer, std::int64_t max);
    // Ends the transfer. The handles of an exchange on one connection that ended clean go to
    // the next HttpConnection, with the server's connection kept open; any others are closed.
    void disconnect();
    // Any thread: cuts a blocked or later call loose at once.
    void abort();

private:
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
    void configure();
    void start();
    // Drives the transfer until ready() holds or the transfer has ended.
    template <typename Ready>
    void pump(Ready ready);
    void collectDone();
    std::string failureText() const;
    std::size_t spilled() const { return spill.size() - spillPos; }
    std::int64_t takeSpill(char* buffer, std::int64_t max);
    // Lets curl hand over what it held while paused.
    void resume();
    // The finished exchange left no connection in the pair's cache but its last one.
    bool usedOneConnection() const;
    // The request failed on the kept connection before any status line of its answer.
    bool mayTryAfresh() const;
    // Closes the pair and starts the same request on a new one.
    void startAfresh();

    std::string url;
    void* easy = nullptr;   // CURL*
    void* multi = nullptr;  // CURLM*
    std::string errorText;  // curl's error buffer
    // The connection that the pair's cache keeps open, when one is known.
    int keptSocket = -1;  // curl_socket_t
    // The pair came with a connection kept open by the attempt before.
    bool tookKept = false;
    // The request has been sent once more, on a new connection.
    bool triedAfresh = false;
    // A status line of the request's own answer came.
    bool sawStatusLine = false;
    bool started = false;
    bool done = false;
    int result = 0;  // CURLcode once done

    // The head of the response being read; reset at every status line.
    int status = 0;
    std::string reason;
    std::optional<std::int64_t> length;
    bool lengthInvalid = false;
    bool chunked = false;
    bool hasLocation = false;
    // The final head asks for the connection to be closed after it.
    bool closeAsked = false;
    // We refused the head: whatever the server meant, its connection is not handed on.
    bool rejected = false;
    // Between a status line and the blank line that ends its head.
    bool inHead = false;
    // The head of the last response seen ended with its blank line.
    bool headEnded = false;
    // The head of the final response is complete.
    bool headComplete = false;

    // Body bytes of the current read go straight into the caller's buffer; what comes beyond
    // it waits here for the next read, up to a limit beyond which curl is paused.
    char* target = nullptr;
    std::int64_t targetRoom = 0;
    std::int64_t targetFilled = 0;
    std::vector<char> spill;
    std::size_t spillPos = 0;
    bool paused = false;
    std::int64_t delivered = 0;

    std::function<bool()> interruptCheck;
    std::function<void()> idleHook;
    std::chrono::milliseconds idleAfter{2};
    std::chrono::milliseconds interruptInterval{1000};

    std::mutex handleLock;  // abort() against disconnect()
    std::atomic<bool> aborted{false};
};
