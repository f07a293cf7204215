#include "platform/http/HttpServer.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/Net/TCPServerParams.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timestamp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/http/Query.h"
#include "platform/http/WebModule.h"
#include "platform/os/Encoding.h"

namespace brl::http {

namespace {

// The peer as text: an IPv4 client of the socket of both families as IPv4.
std::string Par(const Poco::Net::IPAddress& AHost) {
    if (AHost.family() == Poco::Net::IPAddress::IPv6 && AHost.isIPv4Mapped()) {
        const auto* b = static_cast<const unsigned char*>(AHost.addr());
        return std::to_string(b[12]) + "." + std::to_string(b[13]) + "." + std::to_string(b[14]) + "." +
               std::to_string(b[15]);
    }
    return AHost.toString();
}

using namespace Poco::Net;
using Clock = std::chrono::steady_clock;

// How often a waiting connection looks at the server's state (stop, queued connections).
constexpr std::chrono::milliseconds kSlice{100};
// An idle connection makes room for waiting ones only after this long without a byte.
constexpr std::chrono::milliseconds kIdleBeforeYield{500};
// What a closing connection still reads so that the client gets the answer before the reset.
constexpr std::chrono::milliseconds kLingerTime{1000};
constexpr std::size_t kLingerBytes = 256 * 1024;

// The path and query string of a request target (origin or absolute form).
void SplitTarget(const std::string& target, std::string& path, std::string& query) {
    std::string_view t = target;
    if (auto hash = t.find('#'); hash != std::string_view::npos) t = t.substr(0, hash);
    auto scheme = t.find("://");
    if (scheme != std::string_view::npos && scheme < t.find_first_of("/?")) {
        auto slash = t.find_first_of("/?", scheme + 3);
        t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
    }
    auto q = t.find('?');
    path = UrlDecode(t.substr(0, q), false);
    query = q == std::string_view::npos ? std::string() : std::string(t.substr(q + 1));
}

std::string ReasonFor(int status) {
    std::string reason = HTTPResponse::getReasonForStatus(static_cast<HTTPResponse::HTTPStatus>(status));
    return reason == "???" ? std::string("Error") : reason;
}

struct Shared {
    TWebRequestHandler& handler;
    THttpServerOptions options;
    std::atomic<bool> stopping{false};
    std::atomic<TCPServer*> server{nullptr};

    Shared(TWebRequestHandler& h, THttpServerOptions o) : handler(h), options(std::move(o)) {}
    bool OthersWaiting() const {
        TCPServer* s = server.load();
        return s && s->queuedConnections() > 0 && s->currentThreads() >= s->maxThreads();
    }
};

class Connection : public TCPServerConnection {
public:
    Connection(const StreamSocket& socket, Shared& shared) : TCPServerConnection(socket), shared_(shared) {}

    void run() override {
        try {
            socket().setNoDelay(true);
            Serve();
        } catch (...) {
            // The peer went away or sent what cannot be answered: the connection ends.
        }
    }

private:
    enum class Wait { Data, Closed, Deadline, Stopped, Yield };

    // Reads what is available into buf_, waiting until `deadline`; with `yieldable`
    // the wait also ends when other connections wait for a thread (after a moment).
    Wait Fill(Clock::time_point deadline, bool yieldable) {
        const auto yieldFrom = Clock::now() + kIdleBeforeYield;
        for (;;) {
            if (shared_.stopping) return Wait::Stopped;
            if (yieldable && Clock::now() >= yieldFrom && shared_.OthersWaiting()) return Wait::Yield;
            auto now = Clock::now();
            if (now >= deadline) return Wait::Deadline;
            auto slice = std::min<Clock::duration>(deadline - now, kSlice);
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(slice).count();
            if (!socket().poll(Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(us)), Socket::SELECT_READ))
                continue;
            char chunk[16384];
            int n = socket().receiveBytes(chunk, sizeof chunk);
            if (n <= 0) return Wait::Closed;
            buf_.append(chunk, static_cast<std::size_t>(n));
            return Wait::Data;
        }
    }

    // The end of the head in buf_ (index after the blank line), npos when not there yet.
    std::size_t HeadEnd() const {
        std::size_t crlf = buf_.find("\r\n\r\n");
        std::size_t lf = buf_.find("\n\n");
        std::size_t end = std::string::npos;
        if (crlf != std::string::npos) end = crlf + 4;
        if (lf != std::string::npos && lf + 2 < end) end = lf + 2;
        return end;
    }

    void SendAll(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            int n = socket().sendBytes(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
            if (n <= 0) throw std::runtime_error("send");
            sent += static_cast<std::size_t>(n);
        }
    }

    void SendAnswer(int status, const std::string& contentType, const std::string& body, bool keepAlive,
                    bool head) {
        std::string out = "HTTP/1.1 " + std::to_string(status) + " " + ReasonFor(status) + "\r\n";
        out += "Date: " + Poco::DateTimeFormatter::format(Poco::Timestamp(), Poco::DateTimeFormat::HTTP_FORMAT) +
               "\r\n";
        if (!body.empty()) out += "Content-Type: " + contentType + "\r\n";
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        out += keepAlive ? "Connection: Keep-Alive\r\n\r\n" : "Connection: close\r\n\r\n";
        if (!head) out += body;
        SendAll(out);
    }

    // Ends the connection after an answer: the sending side is shut and what the
    // client still sends is read for a moment, so its answer is not lost to a reset.
    void Linger() {
        try {
            socket().shutdownSend();
            auto deadline = Clock::now() + kLingerTime;
            std::size_t read = 0;
            while (read < kLingerBytes) {
                buf_.clear();
                if (Fill(deadline, false) != Wait::Data) break;
                read += buf_.size();
            }
        } catch (...) {
        }
    }

    void Refuse(int status) {
        SendAnswer(status, "text/html; charset=utf-8", {}, false, false);
        Linger();
    }

    void Serve() {
        const THttpServerOptions& o = shared_.options;
        const auto headerTime = std::chrono::seconds(std::max(1, o.HeaderTimeoutSeconds));
        const auto idleTime = std::chrono::seconds(std::max(1, o.KeepAliveSeconds));
        bool first = true;
        for (;;) {
            // Blank lines between requests are skipped.
            buf_.erase(0, std::min(buf_.find_first_not_of("\r\n"), buf_.size()));
            if (buf_.empty()) {
                // Idle: nothing of the next request yet.
                Wait w = Fill(Clock::now() + (first ? headerTime : idleTime), true);
                if (w != Wait::Data) return;
                continue;
            }
            first = false;
            auto deadline = Clock::now() + headerTime;
            std::size_t end;
            while ((end = HeadEnd()) == std::string::npos) {
                if (buf_.size() > o.MaxHeaderBytes) return Refuse(400);
                Wait w = Fill(deadline, false);
                if (w == Wait::Deadline) return Refuse(408);
                if (w != Wait::Data) return;
            }
            if (end > o.MaxHeaderBytes) return Refuse(400);
            std::string head = buf_.substr(0, end);
            buf_.erase(0, end);
            if (!ServeOne(head)) return;
        }
    }

    // One request whose head has arrived; false when the connection must end.
    bool ServeOne(const std::string& head) {
        const THttpServerOptions& o = shared_.options;
        THttpRequestHead req;
        if (!ParseRequestHead(head, req)) {
            Refuse(400);
            return false;
        }
        const std::uint64_t bodyLength = req.BodyLength;
        const bool chunked = req.Chunked;
        TWebRequest request(req.Method, std::move(req.Path), std::move(req.Query), std::move(req.Headers),
                            Par(socket().peerAddress().host()));
        TWebResponse response;
        shared_.handler.HandleRequest(request, response);

        // A body is discarded after the answer, within the header time; one that
        // cannot be framed or is too large ends the connection.
        bool keepAlive = req.KeepAlive && !shared_.stopping && !chunked && bodyLength <= o.MaxDiscardedBody;
        const std::string& body = response.Content();
        SendAnswer(response.StatusCode(),
                   response.ContentType().empty() ? std::string("text/html; charset=utf-8") : response.ContentType(),
                   body, keepAlive, req.Method == HTTPRequest::HTTP_HEAD);
        if (!keepAlive) {
            if (chunked || bodyLength > 0) Linger();
            return false;
        }
        if (bodyLength > 0) {
            auto deadline = Clock::now() + std::chrono::seconds(std::max(1, o.HeaderTimeoutSeconds));
            while (buf_.size() < bodyLength)
                if (Fill(deadline, false) != Wait::Data) return false;
            buf_.erase(0, static_cast<std::size_t>(bodyLength));
        }
        return true;
    }

    Shared& shared_;
    std::string buf_;
};

class Factory : public TCPServerConnectionFactory {
public:
    explicit Factory(Shared& shared) : shared_(shared) {}
    TCPServerConnection* createConnection(const StreamSocket& socket) override {
        return new Connection(socket, shared_);
    }

private:
    Shared& shared_;
};

}  // namespace

bool ParseRequestHead(const std::string& Head, THttpRequestHead& Out) {
    HTTPRequest req;
    try {
        std::istringstream in(Head);
        req.read(in);
        if (req.getVersion() != HTTPMessage::HTTP_1_1 && req.getVersion() != HTTPMessage::HTTP_1_0) return false;
        Out.Chunked = req.has("Transfer-Encoding") && !os::EqualsNoCaseAscii(req.get("Transfer-Encoding"), "identity");
        Out.BodyLength = 0;
        if (!Out.Chunked && req.hasContentLength()) {
            Poco::Int64 n = req.getContentLength64();
            if (n < 0) return false;
            Out.BodyLength = static_cast<std::uint64_t>(n);
        }
        Out.KeepAlive = req.getKeepAlive();
    } catch (...) {
        return false;
    }
    SplitTarget(req.getURI(), Out.Path, Out.Query);
    Out.Method = req.getMethod();
    Out.Headers.clear();
    for (const auto& h : req) Out.Headers.emplace_back(h.first, h.second);
    return true;
}

struct THttpServer::Impl {
    Shared shared;
    mutable std::mutex mutex;
    std::unique_ptr<Poco::ThreadPool> pool;
    std::unique_ptr<TCPServer> server;
    std::uint16_t port = 0;
    bool abandoned = false;  // a bounded stop left requests running: never freed
    bool bound = false;      // listening, not serving yet
    ServerSocket listening;

    Impl(TWebRequestHandler& h, THttpServerOptions o) : shared(h, std::move(o)) {}
};

THttpServer::THttpServer(TWebRequestHandler& handler, THttpServerOptions options)
    : impl_(std::make_unique<Impl>(handler, std::move(options))) {}

THttpServer::~THttpServer() {
    try {
        Deactivate();
    } catch (...) {
    }
    // The threads left running still use it.
    if (impl_->abandoned) static_cast<void>(impl_.release());
}

void THttpServer::Bind() {
    std::lock_guard lock(impl_->mutex);
    BindLocked();
}

void THttpServer::BindLocked() {
    if (impl_->server || impl_->bound) return;
    const THttpServerOptions& o = impl_->shared.options;
    ServerSocket socket;
    try {
        // Address reuse lets a restart bind at once; port sharing stays off so a
        // second server on the same port fails. Without an address: one socket of both
        // families (IPv4 clients as ::ffff:a.b.c.d), or IPv4 alone where the machine has
        // no IPv6.
        bool enlazado = false;
        if (o.BindAddress.empty()) {
            try {
                socket.bind6(SocketAddress(Poco::Net::IPAddress::wildcard(Poco::Net::IPAddress::IPv6), o.Port), true,
                             false, false);
                enlazado = true;
            } catch (const Poco::Exception&) {
                // A port taken fails the IPv4 bind below too, with its own message.
                socket = ServerSocket();
            }
        }
        if (!enlazado)
            socket.bind(o.BindAddress.empty() ? SocketAddress(o.Port) : SocketAddress(o.BindAddress, o.Port), true,
                        false);
        socket.listen(128);
    } catch (const Poco::Exception& e) {
        throw EHttpBindError("No fue posible abrir el puerto " + std::to_string(o.Port) + ": " + e.displayText());
    }
    impl_->listening = socket;
    impl_->bound = true;
    impl_->port = socket.address().port();
}

void THttpServer::Activate() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->server) return;
    BindLocked();
    const THttpServerOptions& o = impl_->shared.options;
    ServerSocket socket = impl_->listening;
    impl_->bound = false;
    impl_->listening = ServerSocket();
    auto params = new TCPServerParams;
    params->setMaxThreads(o.MaxThreads);
    params->setMaxQueued(o.MaxQueued);
    // The dispatcher's stop wakes only the threads already waiting for a connection; one
    // on its way to that wait sleeps its idle time, which the stop's join then waits out.
    params->setThreadIdleTime(Poco::Timespan(0, 200000));
    impl_->shared.stopping = false;
    impl_->pool = std::make_unique<Poco::ThreadPool>(2, o.MaxThreads + 4, 60);
    impl_->server = std::make_unique<TCPServer>(new Factory(impl_->shared), *impl_->pool, socket, params);
    impl_->shared.server = impl_->server.get();
    impl_->server->start();
}

void THttpServer::Deactivate() { Deactivate(Clock::time_point::max()); }

bool THttpServer::Deactivate(Clock::time_point ALimit) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->bound) {
        impl_->listening.close();
        impl_->bound = false;
    }
    if (!impl_->server) return !impl_->abandoned;
    // Connections see the flag within a slice; one serving a request ends after it.
    impl_->shared.stopping = true;
    impl_->server->stop();
    // The listening socket goes now (a copy shares it), not when the server object does.
    ServerSocket listening = impl_->server->socket();
    listening.close();
    if (ALimit != Clock::time_point::max()) {
        while (impl_->pool->used() > 0 && Clock::now() < ALimit)
            std::this_thread::sleep_for(std::min<Clock::duration>(ALimit - Clock::now(), std::chrono::milliseconds(10)));
        if (impl_->pool->used() > 0) {
            impl_->abandoned = true;
            static_cast<void>(impl_->server.release());
            static_cast<void>(impl_->pool.release());
            return false;
        }
    }
    impl_->pool->joinAll();
    impl_->shared.server = nullptr;
    impl_->server.reset();
    impl_->pool.reset();
    return true;
}

bool THttpServer::Active() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<bool>(impl_->server);
}

std::uint16_t THttpServer::Port() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->port;
}

}  // namespace brl::http
