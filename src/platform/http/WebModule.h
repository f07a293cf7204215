#pragma once
// Web modules and their dispatcher: a module holds an action table (method and whole
// path, ASCII letters compared without case) and a default action; the request
// handler hands every request to an idle module instance, creating instances on
// demand up to a limit, and refuses a request when every instance is busy. An
// exception that leaves an action is answered with status 500 and an HTML page.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/Query.h"

namespace brl::http {

// One request as the actions see it. The body is never part of it.
class TWebRequest {
public:
    TWebRequest() = default;
    TWebRequest(std::string method, std::string pathInfo, std::string query,
                std::vector<std::pair<std::string, std::string>> headers, std::string remoteAddr = {});

    const std::string& Method() const { return method_; }
    // The path, percent-decoded, without the query string.
    const std::string& PathInfo() const { return pathInfo_; }
    // The query string as it came (after "?", without "#...").
    const std::string& Query() const { return query_; }
    const std::string& RemoteAddr() const { return remoteAddr_; }
    // The query-string fields in order (parsed once).
    const QueryFields& QueryFieldsList() const;
    // The first header of that name (letter case ignored), "" when absent.
    std::string GetFieldByName(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& Headers() const { return headers_; }

private:
    std::string method_;
    std::string pathInfo_;
    std::string query_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::string remoteAddr_;
    mutable bool parsed_ = false;
    mutable QueryFields fields_;
};

class TWebResponse {
public:
    int StatusCode() const { return status_; }
    void SetStatusCode(int code) { status_ = code; }
    const std::string& Content() const { return content_; }
    void SetContent(std::string body) { content_ = std::move(body); }
    // Empty: the server labels a body "text/html; charset=utf-8".
    const std::string& ContentType() const { return contentType_; }
    void SetContentType(std::string type) { contentType_ = std::move(type); }

private:
    int status_ = 200;
    std::string content_;
    std::string contentType_;
};

enum class TMethodType { mtAny, mtGet, mtPut, mtPost, mtHead, mtDelete, mtPatch };

// True when the request's method is the action's (mtAny takes every method).
bool MethodMatches(TMethodType type, std::string_view method);

using TActionEvent = std::function<void(TWebRequest& Request, TWebResponse& Response, bool& Handled)>;

struct TWebActionItem {
    std::string Name;
    TMethodType MethodType = TMethodType::mtAny;
    std::string PathInfo;
    bool Default = false;
    TActionEvent OnAction;
};

class TWebModule {
public:
    virtual ~TWebModule();

    // Runs BeforeDispatch, then the action of the request's method and whole path,
    // else the default action; a request no action takes is left with status 404
    // and no body.
    void DispatchAction(TWebRequest& Request, TWebResponse& Response);

    const std::vector<TWebActionItem>& Actions() const { return actions_; }
    // The action that would take this request (nullptr when none).
    const TWebActionItem* FindAction(std::string_view method, std::string_view path) const;

protected:
    void AddAction(TWebActionItem item) { actions_.push_back(std::move(item)); }
    // Runs before any action; false when it answered the request itself.
    virtual bool BeforeDispatch(TWebRequest& Request, TWebResponse& Response);

private:
    std::vector<TWebActionItem> actions_;
};

using TWebModuleFactory = std::function<std::unique_ptr<TWebModule>()>;

// Status and body of the refusal given when every module instance is busy.
constexpr int kBusyStatus = 503;
extern const char* const kBusyText;

class TWebRequestHandler {
public:
    explicit TWebRequestHandler(int maxConnections = 32);
    ~TWebRequestHandler();
    TWebRequestHandler(const TWebRequestHandler&) = delete;
    TWebRequestHandler& operator=(const TWebRequestHandler&) = delete;

    void SetWebModuleClass(TWebModuleFactory factory);
    bool HasWebModuleClass() const;
    int MaxConnections() const { return maxConnections_; }
    int ActiveCount() const;
    int InactiveCount() const;

    // Serves one request on the calling thread. Never raises.
    void HandleRequest(TWebRequest& Request, TWebResponse& Response);

private:
    // An instance taken for one request; given back when the lease goes, on every path.
    class TLease {
    public:
        TLease(TWebRequestHandler& owner, std::unique_ptr<TWebModule> module)
            : owner_(owner), module_(std::move(module)) {}
        ~TLease() { owner_.Release(std::move(module_)); }
        TLease(const TLease&) = delete;
        TLease& operator=(const TLease&) = delete;
        TWebModule& Module() { return *module_; }

    private:
        TWebRequestHandler& owner_;
        std::unique_ptr<TWebModule> module_;
    };

    // An instance counted as active, nullptr when none may be taken (not counted).
    std::unique_ptr<TWebModule> Acquire();
    void Release(std::unique_ptr<TWebModule> module) noexcept;

    int maxConnections_;
    mutable std::mutex mutex_;
    TWebModuleFactory factory_;
    std::vector<std::unique_ptr<TWebModule>> idle_;
    int active_ = 0;
};

// The page given for a failure that leaves an action (text HTML-escaped).
std::string InternalErrorPage(std::string_view message, std::string_view path);

std::string HtmlEscape(std::string_view text);

}  // namespace brl::http
