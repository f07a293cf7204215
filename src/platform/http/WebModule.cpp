/*
 * Serves a request by borrowing a module instance from a pool, running the matching action and
 * giving the instance back. The handler's mutex guards the factory, the idle list and the active
 * count, but is not held while an action runs, so requests on different threads proceed in
 * parallel. Each instance serves one request at a time and is reused afterwards, so whatever an
 * action stores in its module is still there for a later request.
 */
#include "platform/http/WebModule.h"

#include <exception>

#include "platform/os/Encoding.h"

namespace brl::http {

const char* const kBusyText = "Se alcanzó el máximo de peticiones simultáneas. Intenta más tarde.";

TWebRequest::TWebRequest(std::string method, std::string pathInfo, std::string query,
                         std::vector<std::pair<std::string, std::string>> headers, std::string remoteAddr)
    : method_(std::move(method)),
      pathInfo_(std::move(pathInfo)),
      query_(std::move(query)),
      headers_(std::move(headers)),
      remoteAddr_(std::move(remoteAddr)) {}

const QueryFields& TWebRequest::QueryFieldsList() const {
    // A separate flag is needed because an empty list is also a valid parse result. The cache has
    // no lock: a request belongs to one thread.
    if (!parsed_) {
        fields_ = ParseQueryString(query_);
        parsed_ = true;
    }
    return fields_;
}

std::string TWebRequest::GetFieldByName(std::string_view name) const {
    for (const auto& h : headers_)
        if (os::EqualsNoCaseAscii(h.first, name)) return h.second;
    return {};
}

// The comparison is exact: "get" doesn't match mtGet, and a HEAD request doesn't match a GET
// action.
bool MethodMatches(TMethodType type, std::string_view method) {
    switch (type) {
        case TMethodType::mtAny: return true;
        case TMethodType::mtGet: return method == "GET";
        case TMethodType::mtPut: return method == "PUT";
        case TMethodType::mtPost: return method == "POST";
        case TMethodType::mtHead: return method == "HEAD";
        case TMethodType::mtDelete: return method == "DELETE";
        case TMethodType::mtPatch: return method == "PATCH";
    }
    return false;
}

TWebModule::~TWebModule() = default;

// Actions are tried in the order they were added and the first match wins. The pointer refers into
// actions_, so a later AddAction may invalidate it.
const TWebActionItem* TWebModule::FindAction(std::string_view method, std::string_view path) const {
    for (const auto& a : actions_)
        if (!a.Default && os::EqualsNoCaseAscii(a.PathInfo, path) && MethodMatches(a.MethodType, method))
            return &a;
    return nullptr;
}

bool TWebModule::BeforeDispatch(TWebRequest&, TWebResponse&) { return true; }

void TWebModule::DispatchAction(TWebRequest& Request, TWebResponse& Response) {
    if (!BeforeDispatch(Request, Response)) return;
    bool handled = false;
    if (const TWebActionItem* a = FindAction(Request.Method(), Request.PathInfo()); a && a->OnAction) {
        // Handled starts as true, so an action that ignores the flag has taken the request.
        // Setting it to false declines and passes the request on to the default actions.
        handled = true;
        a->OnAction(Request, Response, handled);
        if (handled) return;
    }
    for (const auto& a : actions_) {
        if (a.Default && a.OnAction) {
            handled = true;
            a.OnAction(Request, Response, handled);
            if (handled) return;
        }
    }
    // Reached when nothing took the request; status and body left by an action that declined are
    // overwritten.
    Response.SetStatusCode(404);
    Response.SetContent({});
}

TWebRequestHandler::TWebRequestHandler(int maxConnections) : maxConnections_(maxConnections) {}

TWebRequestHandler::~TWebRequestHandler() = default;

void TWebRequestHandler::SetWebModuleClass(TWebModuleFactory factory) {
    std::lock_guard lock(mutex_);
    factory_ = std::move(factory);
    // Idle instances came from the former factory and must not serve under the new one. Their
    // destructors run with the mutex held, so they must not call back into this handler.
    idle_.clear();
}

bool TWebRequestHandler::HasWebModuleClass() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(factory_);
}

int TWebRequestHandler::ActiveCount() const {
    std::lock_guard lock(mutex_);
    return active_;
}

int TWebRequestHandler::InactiveCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(idle_.size());
}

std::unique_ptr<TWebModule> TWebRequestHandler::Acquire() {
    TWebModuleFactory factory;
    {
        std::lock_guard lock(mutex_);
        if (active_ >= maxConnections_ || !factory_) return nullptr;
        // The place is counted before the instance exists; otherwise several threads could pass
        // the limit test while their factories were still running.
        ++active_;
        if (!idle_.empty()) {
            auto m = std::move(idle_.back());
            idle_.pop_back();
            return m;
        }
        // A copy is taken so that the factory can run without the lock: a slow construction
        // doesn't hold up other requests, and SetWebModuleClass may replace factory_ meanwhile.
        factory = factory_;
    }
    try {
        auto m = factory();
        if (m) return m;
    } catch (...) {
    }
    // The factory threw or gave nullptr, so the place reserved above is returned; without this
    // each failure would lower the limit for good.
    std::lock_guard lock(mutex_);
    --active_;
    return nullptr;
}

void TWebRequestHandler::Release(std::unique_ptr<TWebModule> module) noexcept {
    std::lock_guard lock(mutex_);
    // Counted down before the push, so the place is free again even if storing the instance fails.
    --active_;
    try {
        if (module) idle_.push_back(std::move(module));
    } catch (...) {
        // Not kept: the instance is freed and a later request creates another.
    }
}

void TWebRequestHandler::HandleRequest(TWebRequest& Request, TWebResponse& Response) {
    std::unique_ptr<TWebModule> module = Acquire();
    // Besides a full pool, this covers a handler with no factory set and a factory that failed.
    if (!module) {
        Response.SetStatusCode(kBusyStatus);
        Response.SetContentType("text/plain; charset=utf-8");
        Response.SetContent(kBusyText);
        return;
    }
    // From here the lease returns the instance however the function ends, and it stays counted as
    // active while an error page is built.
    TLease lease(*this, std::move(module));
    std::string failure;
    bool failed = false;
    try {
        lease.Module().DispatchAction(Request, Response);
    } catch (const std::exception& e) {
        failed = true;
        failure = e.what();
    } catch (...) {
        failed = true;
        failure = "Error desconocido.";
    }
    if (failed) {
        // Replaces whatever status, type and body the action had set before it threw.
        Response.SetStatusCode(500);
        Response.SetContentType("text/html; charset=utf-8");
        try {
            Response.SetContent(InternalErrorPage(failure, Request.PathInfo()));
        } catch (...) {
            // If the page can't be built, for instance for lack of memory, the answer keeps status
            // 500 with an empty body.
            Response.SetContent({});
        }
    }
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the source, so the "&" of an inserted entity isn't escaped again: "<a>" gives
    // "&lt;a&gt;". UTF-8 bytes above 127 pass through unchanged.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string InternalErrorPage(std::string_view message, std::string_view path) {
    std::string page =
        "<html><head><title>Internal Application Error</title></head><body>"
        "<h1>Internal Application Error</h1><p>";
    page += HtmlEscape(message);
    page += "</p><hr><p>";
    page += HtmlEscape(path);
    page += "</p></body></html>";
    return page;
}

}  // namespace brl::http
