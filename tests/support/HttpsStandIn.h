#pragma once
// An HTTPS server on 127.0.0.1 for tests (Poco, inside the test process, on a free
// port). It answers scripted responses and records every request it receives.
//
//   brl::test::TempDir dir;
//   brl::test::TestCa ca(dir.path() / "ca");
//   brl::test::HttpsStandIn server(ca.MakeServerCert("server"));
//   brl::http::SetHttpsCaFile(ca.CertFile().string());  // the client trusts the test CA
//   server.Script("POST", "/token", {200, R"({"access_token":"t1","expires_in":3600})"});
//   ... the code under test calls server.BaseUrl() + "/token" ...
//   auto requests = server.Requests();  // method, path, query, headers, body, client CN
//
// Scripts are kept per method and path (the query is not part of the key): each
// request takes the next response of its queue, and the last one keeps answering.
// A request without a script gets 404. SetHandler() answers everything instead.
// Options: with clientCaFile the server asks for a client certificate and accepts only
// those signed by that CA (connections without one still go through); maxTlsVersion
// "1.1" or "1.2" caps the protocol (default: up to TLS 1.3); receiveBuffer sets the
// kernel's receive buffer of the connections (SO_RCVBUF), so that a request the server
// stops reading stays mostly in the client's send queue; port a port of the test's choosing.
//
// StallBodies(path, bytes, times): the next `times` requests to path have `bytes` of their
// body read, then nothing more until the stand-in ends; they are not recorded and get no
// answer. Stalls() counts those reached.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/TestCa.h"

namespace brl::test {

struct StandInRequest {
    std::string Method;
    std::string Target;  // as sent: path and query
    std::string Path;
    std::string Query;   // without "?"
    std::string HttpVersion;  // "HTTP/1.0" or "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> Headers = {};
    std::string Body;
    std::string ClientCertSubject;  // common name of the client's certificate; empty when none
    std::string TlsVersion;         // "TLSv1.2", "TLSv1.3"

    std::string Header(const std::string& name) const;  // first of that name, case ignored
    bool HasHeader(const std::string& name) const;
};

struct StandInResponse {
    int Status = 200;
    std::string Body;
    std::string ContentType = "application/json";
    std::vector<std::pair<std::string, std::string>> Headers = {};
    int DelayMs = 0;    // wait this long before answering
    bool Gzip = false;  // send the body gzip-compressed with Content-Encoding: gzip
    bool Reset = false; // the request read whole, the connection is reset instead of an answer
};

struct HttpsStandInOptions {
    std::filesystem::path clientCaFile;
    std::string maxTlsVersion;
    int receiveBuffer = 0;
    int port = 0;  // listen on this port (FreeTcpPort, where nothing listened before); 0: a free one
};

class HttpsStandIn {
public:
    explicit HttpsStandIn(const TestCertFiles& serverCert, HttpsStandInOptions options = {});
    ~HttpsStandIn();
    HttpsStandIn(const HttpsStandIn&) = delete;
    HttpsStandIn& operator=(const HttpsStandIn&) = delete;

    int Port() const { return port_; }
    // "https://127.0.0.1:port" (or with the host given, e.g. "localhost").
    std::string BaseUrl(const std::string& host = "127.0.0.1") const;

    void Script(const std::string& method, const std::string& path, StandInResponse response);
    void SetHandler(std::function<StandInResponse(const StandInRequest&)> handler);
    std::vector<StandInRequest> Requests() const;
    // The requests to one path, in arrival order.
    std::vector<StandInRequest> RequestsTo(const std::string& path) const;
    void Clear();  // forgets scripts, handler and recorded requests
    void StallBodies(const std::string& path, std::size_t bytes, int times);
    int Stalls() const;

    // Used by the server's threads.
    StandInResponse Answer(const StandInRequest& request);
    // Waits up to ms; returns early when the server stops.
    void Sleep(int ms);
    // How many bytes of this request's body are read before it stalls; 0: none, read it whole.
    std::size_t TakeStall(const std::string& path);
    void NoteStall();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, std::vector<StandInResponse>> scripts_;
    std::function<StandInResponse(const StandInRequest&)> handler_;
    std::vector<StandInRequest> requests_;
    std::map<std::string, std::pair<std::size_t, int>> stalls_;  // path: bytes, times left
    int stalled_ = 0;
};

}  // namespace brl::test
