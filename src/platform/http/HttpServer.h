#pragma once
// HTTP/1.1 server over a thread pool: every connection is served on one thread, its
// requests one after another; each request goes to a TWebRequestHandler. Request
// bodies are never given to the handler: the answer goes out first and the body is
// then discarded to keep the connection in step (a body too large, chunked or not
// sent in time closes the connection). An answer with a body and no content type is
// labelled "text/html; charset=utf-8".
//
// No connection holds its thread for long without a request: the headers of a
// request must arrive within HeaderTimeoutSeconds of the connection's start (or of
// the request's first byte on a kept-alive connection), an idle kept-alive
// connection is closed after KeepAliveSeconds, and an idle connection is closed at
// once when accepted connections are waiting for a thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brl::http {

class TWebRequestHandler;

// The server could not bind or listen on its port.
class EHttpBindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct THttpServerOptions {
    std::uint16_t Port = 0;           // 0: a free port chosen by the system
    std::string BindAddress;          // empty: every local address, IPv6 and IPv4
    int MaxThreads = 128;             // connection threads
    int MaxQueued = 256;              // accepted connections waiting for a thread
    int HeaderTimeoutSeconds = 5;     // time allowed for a request's headers
    int KeepAliveSeconds = 5;         // idle time allowed between two requests
    std::size_t MaxHeaderBytes = 64 * 1024;  // larger request heads are refused
    std::size_t MaxDiscardedBody = 1 << 20;  // larger bodies close the connection
};

// The head of one request (request line, headers, blank line) as the server reads it.
struct THttpRequestHead {
    std::string Method, Path, Query;  // the path URL-decoded, the query as sent
    std::vector<std::pair<std::string, std::string>> Headers;
    std::uint64_t BodyLength = 0;     // what follows the head (Content-Length)
    bool Chunked = false;             // a body that can't be framed here
    bool KeepAlive = false;
};
// False for a head the server refuses with 400 (malformed, another HTTP version, a
// bad length).
bool ParseRequestHead(const std::string& Head, THttpRequestHead& Out);

class THttpServer {
public:
    THttpServer(TWebRequestHandler& handler, THttpServerOptions options);
    ~THttpServer();  // stops the server
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    // Binds and starts listening; raises EHttpBindError when the port cannot be bound.
    // Connections wait in the backlog until Activate serves them.
    void Bind();
    // Binds (unless Bind did) and serves.
    void Activate();
    // Stops listening, closes the connections and waits for their threads (a request
    // being served is finished first).
    void Deactivate();
    // The same, waiting for the requests being served only until ALimit: false when
    // some still ran then. Their threads go on by themselves; what they use is kept
    // (never freed), so the server object may be destroyed.
    bool Deactivate(std::chrono::steady_clock::time_point ALimit);
    bool Active() const;
    // The port bound (after Activate).
    std::uint16_t Port() const;

private:
    void BindLocked();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brl::http
