#pragma once
// HTTP server over a thread pool: every connection is served on one thread, its
// requests one after another; each request goes to a TWebRequestHandler. Request
// bodies are never given to the handler (they are discarded to keep the connection
// in step). An answer with a body and no content type is labelled
// "text/html; charset=utf-8".
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace brl::http {

class TWebRequestHandler;

// The server could not bind or listen on its port.
class EHttpBindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct THttpServerOptions {
    std::uint16_t Port = 0;           // 0: a free port chosen by the system
    std::string BindAddress;          // empty: every local IPv4 address
    int MaxThreads = 128;             // connection threads
    int MaxQueued = 256;              // accepted connections waiting for a thread
    int KeepAliveSeconds = 15;        // idle time allowed between two requests
    int ReceiveTimeoutSeconds = 60;   // time allowed to receive one request
    std::size_t MaxDiscardedBody = 1 << 20;  // larger bodies close the connection
};

class THttpServer {
public:
    THttpServer(TWebRequestHandler& handler, THttpServerOptions options);
    ~THttpServer();  // stops the server
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    // Binds and starts listening; raises EHttpBindError when the port cannot be bound.
    void Activate();
    // Stops listening, closes the connections and waits for their threads.
    void Deactivate();
    bool Active() const;
    // The port bound (after Activate).
    std::uint16_t Port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brl::http
