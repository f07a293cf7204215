/*
 * An HTTPS server on loopback for tests, built on Poco. Factory makes a Handler for each request;
 * the Handler turns it into a StandInRequest and asks the owning HttpsStandIn for a planned stall,
 * then for the answer, which comes from a handler function or from scripted responses. Scripts,
 * recorded requests and stall counts are shared between the server's threads and the test, and
 * mutex_ guards them. Destruction wakes sleeping handlers first, then stops the server and joins
 * its threads.
 */
#include "support/HttpsStandIn.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <sstream>

#include <Poco/DeflatingStream.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>
#include <openssl/ssl.h>

namespace brl::test {

// Names compare without regard to case and the first match wins. A missing header and an empty one
// both give ""; HasHeader tells them apart.
std::string StandInRequest::Header(const std::string& name) const {
    for (const auto& [n, v] : Headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return {};
}

bool StandInRequest::HasHeader(const std::string& name) const {
    for (const auto& [n, v] : Headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return true;
    return false;
}

namespace {

std::string Gzip(const std::string& data) {
    std::ostringstream out;
    {
        Poco::DeflatingOutputStream z(out, Poco::DeflatingStreamBuf::STREAM_GZIP);
        z << data;
        // close() writes the rest of the compressed data and the gzip trailer, so it must come
        // before out.str() is read.
        z.close();
    }
    return out.str();
}

class Handler : public Poco::Net::HTTPRequestHandler {
public:
    explicit Handler(HttpsStandIn& owner) : owner_(owner) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        StandInRequest r;
        r.Method = request.getMethod();
        r.Target = request.getURI();
        auto q = r.Target.find('?');
        // For /a?b=1 the path is /a and the query b=1. Without a question mark q is npos, and
        // substr takes the whole target.
        r.Path = r.Target.substr(0, q);
        if (q != std::string::npos) r.Query = r.Target.substr(q + 1);
        r.HttpVersion = request.getVersion();
        for (const auto& [n, v] : request) r.Headers.emplace_back(n, v);
        // Asked before the body is read, since a stall has to leave the rest unread. A stalled
        // request never reaches Answer(), so it does not show up in Requests().
        if (const std::size_t stall = owner_.TakeStall(r.Path)) {
            // Part of the body read, then no more: the connection goes when the stand-in ends.
            std::string part(stall, '\0');
            request.stream().read(part.data(), static_cast<std::streamsize>(stall));
            // Counted once the partial read has returned, so a test that sees Stalls() rise knows
            // the request is already hanging.
            owner_.NoteStall();
            owner_.Sleep(24 * 3600 * 1000);
            throw Poco::Exception("stalled request dropped");
        }
        Poco::StreamCopier::copyToString(request.stream(), r.Body);
        // The TLS details are optional: if reading them throws, the fields not yet set keep their
        // defaults and the request is answered all the same.
        try {
            auto& impl = dynamic_cast<Poco::Net::HTTPServerRequestImpl&>(request);
            Poco::Net::SecureStreamSocket socket(impl.socket());
            if (socket.havePeerCertificate()) r.ClientCertSubject = socket.peerCertificate().commonName();
            if (auto session = socket.currentSession(); session && session->sslSession()) {
                int v = SSL_SESSION_get_protocol_version(session->sslSession());
                r.TlsVersion = v == TLS1_3_VERSION ? "TLSv1.3" : v == TLS1_2_VERSION ? "TLSv1.2"
                             : v == TLS1_1_VERSION ? "TLSv1.1" : "other";
            }
        } catch (...) {
        }

        StandInResponse a = owner_.Answer(r);
        // The request is already recorded at this point, so a test can see it in Requests() while
        // the client still waits.
        if (a.DelayMs > 0) owner_.Sleep(a.DelayMs);
        if (a.Reset) {
            // No TLS close: the connection goes with a reset. The descriptor is left to
            // /dev/null, so that the server's own close of it closes nothing else.
            auto& impl = dynamic_cast<Poco::Net::HTTPServerRequestImpl&>(request);
            Poco::Net::StreamSocket socket(impl.socket());
            // Linger with zero seconds makes the kernel send a reset, not an orderly close, once
            // dup2 below closes the connection's descriptor.
            socket.setLinger(true, 0);
            const int nulo = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (nulo >= 0) {
                ::dup2(nulo, static_cast<int>(socket.impl()->sockfd()));
                ::close(nulo);
            }
            throw Poco::Exception("request answered with a reset");
        }
        response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(a.Status));
        response.setContentType(a.ContentType);
        // set() replaces an existing value, so a Content-Type among the extra headers overrides
        // a.ContentType, and the last of two equal names wins.
        for (const auto& [n, v] : a.Headers) response.set(n, v);
        std::string body = a.Body;
        if (a.Gzip) {
            body = Gzip(body);
            response.set("Content-Encoding", "gzip");
        }
        // The length is taken after compression because it must count the bytes actually sent.
        response.setContentLength(static_cast<std::streamsize>(body.size()));
        response.send() << body;
    }

private:
    HttpsStandIn& owner_;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit Factory(HttpsStandIn& owner) : owner_(owner) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        // Poco's server deletes the handler after the request, so nothing here keeps the pointer.
        return new Handler(owner_);
    }

private:
    HttpsStandIn& owner_;
};

// Poco counts a socket's owners with an atomic that ThreadSanitizer does not see. When the
// acceptor's copy of a connection's socket is the last to go (its thread paused between
// handing the socket over and dropping its copy while the connection ran to its end), the
// TLS session is freed on the acceptor's thread after the connection's thread used it, with
// nothing between them the checker sees. The filter, called on the acceptor's thread, keeps
// a copy of each socket; it goes with the server, after the server's threads are joined, so
// the last copy goes on the thread that joined them. A connection still closes its socket
// when it ends (its HTTP session closes it).
class Conserva : public Poco::Net::TCPServerConnectionFilter {
public:
    // Accepts every connection. The list grows by one socket per connection and is not trimmed
    // while the server lives.
    bool accept(const Poco::Net::StreamSocket& socket) override {
        sockets_.push_back(socket);
        return true;
    }

private:
    std::vector<Poco::Net::StreamSocket> sockets_;
};

}  // namespace

struct HttpsStandIn::Impl {
    // Declared before server so that it is destroyed after it: the server uses this pool's
    // threads.
    Poco::ThreadPool pool{2, 16};
    std::unique_ptr<Poco::Net::HTTPServer> server;
};

HttpsStandIn::HttpsStandIn(const TestCertFiles& serverCert, HttpsStandInOptions options)
    : impl_(std::make_unique<Impl>()) {
    const std::filesystem::path& clientCaFile = options.clientCaFile;
    Poco::Net::initializeSSL();
    // Writing to a client that went away must not end the test process.
    signal(SIGPIPE, SIG_IGN);
    Poco::Net::Context::Params params;
    params.privateKeyFile = serverCert.key.string();
    params.certificateFile = serverCert.cert.string();
    params.caLocation = clientCaFile.string();
    // Relaxed verification asks the client for a certificate and checks one that is sent, but
    // still accepts a client without any. With no CA file none is asked for, and ClientCertSubject
    // stays unset.
    params.verificationMode =
        clientCaFile.empty() ? Poco::Net::Context::VERIFY_NONE : Poco::Net::Context::VERIFY_RELAXED;
    params.loadDefaultCAs = false;
    // OpenSSL 3 refuses TLS 1.1 at its default security level, so that case has to lower the level
    // to 0.
    params.cipherList = options.maxTlsVersion == "1.1" ? "DEFAULT:@SECLEVEL=0" : "DEFAULT";
    Poco::Net::Context::Ptr ctx = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, params);
    // "1.1" pins both ends of the range, so nothing newer is negotiated; "1.2" only sets the upper
    // end. Other values leave the defaults of the context.
    if (options.maxTlsVersion == "1.1") {
        SSL_CTX_set_min_proto_version(ctx->sslContext(), TLS1_1_VERSION);
        SSL_CTX_set_max_proto_version(ctx->sslContext(), TLS1_1_VERSION);
    } else if (options.maxTlsVersion == "1.2") {
        SSL_CTX_set_max_proto_version(ctx->sslContext(), TLS1_2_VERSION);
    }
    Poco::Net::SecureServerSocket socket(ctx);
    socket.bind(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(options.port)));
    // Set before listen(), so that the connections it takes have it from their start.
    if (options.receiveBuffer > 0) socket.setReceiveBufferSize(options.receiveBuffer);
    socket.listen(64);
    // Read back from the socket because with options.port 0 the kernel chooses the number.
    port_ = socket.address().port();
    auto* serverParams = new Poco::Net::HTTPServerParams;
    serverParams->setMaxThreads(16);
    serverParams->setKeepAlive(true);
    impl_->server = std::make_unique<Poco::Net::HTTPServer>(new Factory(*this), impl_->pool, socket, serverParams);
    // The server takes ownership of the filter, which has to be set before start().
    impl_->server->setConnectionFilter(new Conserva);
    // Requests can arrive on other threads from here on, so the members they use must be ready by
    // now.
    impl_->server->start();
}

HttpsStandIn::~HttpsStandIn() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that a handler about to wait in Sleep() cannot miss it between
        // its check and its wait.
        stopping_ = true;
    }
    stopped_.notify_all();
    // The true argument also ends connections still in progress. The join after it matters because
    // handlers refer to this object.
    impl_->server->stopAll(true);
    impl_->pool.joinAll();
}

std::string HttpsStandIn::BaseUrl(const std::string& host) const {
    return "https://" + host + ":" + std::to_string(port_);
}

void HttpsStandIn::Script(const std::string& method, const std::string& path, StandInResponse response) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Responses queue up per method and path; the path must come without a query string, as
    // Answer() looks up request.Path.
    scripts_[{method, path}].push_back(std::move(response));
}

void HttpsStandIn::SetHandler(std::function<StandInResponse(const StandInRequest&)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    // While a handler is set the scripts are passed over; setting an empty function brings them
    // back.
    handler_ = std::move(handler);
}

std::vector<StandInRequest> HttpsStandIn::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<StandInRequest> HttpsStandIn::RequestsTo(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<StandInRequest> out;
    for (const auto& r : requests_)
        if (r.Path == path) out.push_back(r);
    return out;
}

// Planned stalls and the count of past ones are kept.
void HttpsStandIn::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_.clear();
    handler_ = nullptr;
    requests_.clear();
}

StandInResponse HttpsStandIn::Answer(const StandInRequest& request) {
    std::function<StandInResponse(const StandInRequest&)> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        // Copied so that it runs after the lock is released: a handler may then call Requests() or
        // Script() without deadlock. Several server threads can run it at the same time, so its
        // own state needs protection.
        handler = handler_;
        if (!handler) {
            auto it = scripts_.find({request.Method, request.Path});
            if (it == scripts_.end() || it->second.empty()) {
                StandInResponse none;
                none.Status = 404;
                none.Body = "{\"error\":\"no scripted response\"}";
                return none;
            }
            StandInResponse a = it->second.front();
            // The last response is never removed: with A and B scripted, the answers are A, B, B
            // and so on.
            if (it->second.size() > 1) it->second.erase(it->second.begin());
            return a;
        }
    }
    return handler(request);
}

// Replaces an earlier plan for the same path. bytes must be above 0, because 0 from TakeStall()
// means no stall.
void HttpsStandIn::StallBodies(const std::string& path, std::size_t bytes, int times) {
    std::lock_guard<std::mutex> lock(mutex_);
    stalls_[path] = {bytes, times};
}

int HttpsStandIn::Stalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stalled_;
}

std::size_t HttpsStandIn::TakeStall(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = stalls_.find(path);
    if (it == stalls_.end() || it->second.second <= 0) return 0;
    // With times set to 2, the first two requests for the path stall and the third goes through.
    --it->second.second;
    return it->second.first;
}

void HttpsStandIn::NoteStall() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++stalled_;
}

void HttpsStandIn::Sleep(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The mutex is released while waiting, so other requests go on. If stopping_ is already set,
    // the call returns at once.
    stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

}  // namespace brl::test
