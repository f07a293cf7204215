#include "platform/http/HttpServer.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/ThreadPool.h>

#include <istream>
#include <mutex>

#include "platform/http/Query.h"
#include "platform/http/WebModule.h"

namespace brl::http {

namespace {

using namespace Poco::Net;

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

class BridgeHandler : public HTTPRequestHandler {
public:
    BridgeHandler(TWebRequestHandler& handler, const THttpServerOptions& options)
        : handler_(handler), options_(options) {}

    void handleRequest(HTTPServerRequest& req, HTTPServerResponse& resp) override {
        std::string path, query;
        SplitTarget(req.getURI(), path, query);
        std::vector<std::pair<std::string, std::string>> headers;
        for (const auto& h : req) headers.emplace_back(h.first, h.second);
        TWebRequest request(req.getMethod(), std::move(path), std::move(query), std::move(headers),
                            req.clientAddress().host().toString());
        TWebResponse response;
        handler_.HandleRequest(request, response);

        // The body is discarded, never read: a small one after the answer keeps the
        // connection usable; a large or unframed one closes the connection.
        bool discard = false;
        if (req.getChunkedTransferEncoding()) {
            resp.setKeepAlive(false);
            discard = true;
        } else if (req.hasContentLength() && req.getContentLength64() > 0) {
            if (static_cast<std::uint64_t>(req.getContentLength64()) > options_.MaxDiscardedBody)
                resp.setKeepAlive(false);
            else
                discard = true;
        }

        resp.setStatus(std::to_string(response.StatusCode()));
        resp.setReason(ReasonFor(response.StatusCode()));
        const std::string& body = response.Content();
        if (!body.empty())
            resp.setContentType(response.ContentType().empty() ? std::string("text/html; charset=utf-8")
                                                               : response.ContentType());
        resp.setContentLength64(static_cast<Poco::Int64>(body.size()));
        resp.sendBuffer(body.data(), body.size());

        if (discard) {
            std::istream& in = req.stream();
            in.ignore(static_cast<std::streamsize>(options_.MaxDiscardedBody));
        }
    }

private:
    TWebRequestHandler& handler_;
    const THttpServerOptions& options_;
};

class BridgeFactory : public HTTPRequestHandlerFactory {
public:
    BridgeFactory(TWebRequestHandler& handler, const THttpServerOptions& options)
        : handler_(handler), options_(options) {}
    HTTPRequestHandler* createRequestHandler(const HTTPServerRequest&) override {
        return new BridgeHandler(handler_, options_);
    }

private:
    TWebRequestHandler& handler_;
    const THttpServerOptions& options_;
};

}  // namespace

struct THttpServer::Impl {
    TWebRequestHandler& handler;
    THttpServerOptions options;
    std::mutex mutex;
    std::unique_ptr<Poco::ThreadPool> pool;
    std::unique_ptr<HTTPServer> server;
    std::uint16_t port = 0;

    Impl(TWebRequestHandler& h, THttpServerOptions o) : handler(h), options(std::move(o)) {}
};

THttpServer::THttpServer(TWebRequestHandler& handler, THttpServerOptions options)
    : impl_(std::make_unique<Impl>(handler, std::move(options))) {}

THttpServer::~THttpServer() {
    try {
        Deactivate();
    } catch (...) {
    }
}

void THttpServer::Activate() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->server) return;
    const THttpServerOptions& o = impl_->options;
    ServerSocket socket;
    try {
        SocketAddress address = o.BindAddress.empty() ? SocketAddress(o.Port) : SocketAddress(o.BindAddress, o.Port);
        // Address reuse lets a restart bind at once; port sharing stays off so a
        // second server on the same port fails.
        socket.bind(address, true, false);
        socket.listen(128);
    } catch (const Poco::Exception& e) {
        throw EHttpBindError("No fue posible abrir el puerto " + std::to_string(o.Port) + ": " + e.displayText());
    }
    auto params = new HTTPServerParams;
    params->setMaxThreads(o.MaxThreads);
    params->setMaxQueued(o.MaxQueued);
    params->setKeepAlive(true);
    params->setMaxKeepAliveRequests(0);
    params->setKeepAliveTimeout(Poco::Timespan(o.KeepAliveSeconds, 0));
    params->setTimeout(Poco::Timespan(o.ReceiveTimeoutSeconds, 0));
    impl_->pool = std::make_unique<Poco::ThreadPool>(2, o.MaxThreads + 4, 60);
    impl_->port = socket.address().port();
    impl_->server = std::make_unique<HTTPServer>(new BridgeFactory(impl_->handler, impl_->options), *impl_->pool,
                                                 socket, params);
    impl_->server->start();
}

void THttpServer::Deactivate() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->server) return;
    impl_->server->stopAll(true);
    impl_->pool->joinAll();
    impl_->server.reset();
    impl_->pool.reset();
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
