#pragma once
// The system's HTTPS client: GET, DELETE, POST, PUT and PATCH to a URL with URL
// parameters (percent-encoded here), custom headers, an optional client certificate
// and an optional OAuth2 bearer token kept fresh with a refresh token. Requests never
// raise: they return the HTTP status, or 0 with the failure's text and whether it was a
// time-out. TLS 1.2 or later; the server's certificate must chain to a trusted root
// and name the URL's host (see platform/http/HttpsClient.h for the trusted roots).
#include <chrono>
#include <exception>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypto/X509.h"
#include "platform/http/HttpsClient.h"

namespace brl {

class TbrlCertX509;

// OAuth2 settings of a provider; the provider's class derives from it.
class TbrlOAuth2 {
public:
    virtual ~TbrlOAuth2() = default;

    const std::string& ClientID() const { return FClientID; }
    void SetClientID(const std::string& v) { FClientID = v; }
    const std::string& ClientSecret() const { return FClientSecret; }
    void SetClientSecret(const std::string& v) { FClientSecret = v; }
    const std::string& AuthURL() const { return FAuthURL; }
    void SetAuthURL(const std::string& v) { FAuthURL = v; }
    const std::string& TokenURL() const { return FTokenURL; }
    void SetTokenURL(const std::string& v) { FTokenURL = v; }
    const std::string& TargetHost() const { return FTargetHost; }
    void SetTargetHost(const std::string& v) { FTargetHost = v; }
    const std::string& RefreshToken() const { return FRefreshToken; }
    void SetRefreshToken(const std::string& v) { FRefreshToken = v; }
    const std::string& AccessToken() const { return FAccessToken; }
    void SetAccessToken(const std::string& v) { FAccessToken = v; }

protected:
    std::string FClientID;
    std::string FClientSecret;
    std::string FAuthURL;
    std::string FTokenURL;
    std::string FTargetHost;
    std::string FRefreshToken;
    std::string FAccessToken;
};

class TbrlHttpsClient {
public:
    TbrlHttpsClient();
    ~TbrlHttpsClient();
    TbrlHttpsClient(const TbrlHttpsClient&) = delete;
    TbrlHttpsClient& operator=(const TbrlHttpsClient&) = delete;

    // Url may hold placeholders "{name}" for URL parameters. The certificate (with the
    // private key it came with) is copied into the client's own store; none clears it.
    void SetConnectionParams(const std::string& Url, const TbrlCertX509* ACertificado = nullptr);

    int GetTimeout() const { return FTimeout; }
    void SetTimeout(int AMilisegundos) { FTimeout = AMilisegundos; }
    const std::string& GetContentType() const { return FContentType; }
    void SetContentType(const std::string& AValor) { FContentType = AValor; }
    const std::string& GetHttpVersion() const { return FHttpVersion; }
    // "1.0" or "1.1"; any other raises "Error en SetHttpVersion: Versión incorrecta.".
    void SetHttpVersion(const std::string& AValor);
    bool GetUse100Continue() const { return FUse100Continue; }
    void SetUse100Continue(bool AValor) { FUse100Continue = AValor; }
    bool GetRenegotiationAttackPreventionMode() const { return FRenegotiationAttackPreventionMode; }
    // True the first time restricts the client to TLS 1.2; later calls change nothing.
    void SetRenegotiationAttackPreventionMode(bool AValor);

    // Copies the settings into the token client, obtains an access token at once (raises
    // TbrlException when that fails, the token request's http::HttpsError nested in it),
    // keeps the settings object (not owned; its AccessToken and, when the provider sends a
    // new one, RefreshToken are updated) and sends the token as bearer credential from then
    // on, refreshing it once it expires.
    void SetOAuth2(TbrlOAuth2* ASettings);
    TbrlOAuth2* GetOAuth2() const { return FBrlOAuth2; }
    void ClearOAuth2();

    void AddResquestHeaderParam(const std::string& AName, const std::string& AValue);
    void ClearHeaderParams() { FHeaderParams.clear(); }
    void AddUrlParam(const std::string& AName, const std::string& AValue);
    void ClearUrlParams() { FUrlParams.clear(); }
    std::string GetUrlWithParams() const;

    // The request client's own header lines ("Name: value"), sent with every request;
    // callers may edit or clear them.
    std::vector<std::string>& GetRequestHeaders() { return FRequestHeaders; }
    std::vector<std::string>& RequestHeaders() { return FRequestHeaders; }
    // Header lines of the last answer.
    const std::vector<std::string>& ResponseHeaders() const { return FResponseHeaders; }
    // The last answer's body, its bytes as they came (the answer text is it read as UTF-8).
    const std::string& CuerpoRespuesta() const { return FCuerpoRespuesta; }
    std::string GetResponseHeaderByName(const std::string& AName) const;
    void ClearRequest() { FRequestHeaders.clear(); }
    // Connections last one request; nothing stays open.
    void Close(bool Silent = true) {}
    // What the requests with a body run once the server's machine has acknowledged every
    // byte of the request but the body's last; what it raises passes on as it is (not as a result
    // 0), and the server has no request. None: nothing runs.
    void SetAntesDelFinal(std::function<void()> AAntes) { FAntesDelFinal = std::move(AAntes); }

    // Of the last request answered 0: whether its last byte had gone (the server may have
    // the whole request), whether its failure may pass by itself (no connection, a
    // time-out, a reset or a close, a TLS failure the path can make), whether it was a
    // time-out, whether its text is the TLS library's, how its connection ended, and the
    // failed refresh of its OAuth2 token, when that is why it never went (an
    // http::HttpsError; none otherwise).
    bool FinEnviado() const { return FFinEnviado; }
    bool FallaPasajera() const { return FFallaPasajera; }
    bool FallaTimeout() const { return FFallaTimeout; }
    bool FallaTls() const { return FFallaTls; }
    http::HttpsLoss FallaPerdida() const { return FFallaPerdida; }
    std::exception_ptr FallaToken() const { return FFallaToken; }

    int Get(std::string& aRespuesta, std::string& TextoExcepcion, bool& FueTimeOut);
    int Delete(std::string& aRespuesta, std::string& TextoExcepcion, bool& FueTimeOut);
    // Text bodies: UTF-8 for POST and PUT, ANSI (Windows-1252) for PATCH.
    int Post(const std::string& AMensaje, std::string& aRespuesta, std::string& TextoExcepcion, bool& FueTimeOut);
    int Put(const std::string& AMensaje, std::string& aRespuesta, std::string& TextoExcepcion, bool& FueTimeOut);
    int Patch(const std::string& AMensaje, std::string& aRespuesta, std::string& TextoExcepcion, bool& FueTimeOut);
    // Stream bodies: the whole stream from position 0, as bytes.
    int Post(std::istream& AStream, std::string& aRespuesta, std::string& TextoExcepcion, bool& FueTimeOut);
    int Put(std::istream& AStream, std::string& aRespuesta, std::string& TextoExcepcion, bool& FueTimeOut);
    int Patch(std::istream& AStream, std::string& aRespuesta, std::string& TextoExcepcion, bool& FueTimeOut);

private:
    int Ejecuta(const std::string& AMetodo, const std::string* ACuerpo, std::string& aRespuesta,
                std::string& TextoExcepcion, bool& FueTimeOut);
    void ObtieneToken();
    std::string TokenVigente();

    // Client certificate store.
    crypto::X509Cert FClientCert;
    crypto::PKey FClientKey;
    std::vector<crypto::X509Cert> FClientChain;

    std::string FUrl;
    int FTimeout = 10000;
    std::string FContentType = "text/xml";
    std::string FHttpVersion = "1.0";
    bool FUse100Continue = false;
    bool FRenegotiationAttackPreventionMode = false;
    std::vector<std::pair<std::string, std::string>> FHeaderParams;
    std::vector<std::pair<std::string, std::string>> FUrlParams;
    std::vector<std::string> FRequestHeaders;
    std::vector<std::string> FResponseHeaders;
    std::function<void()> FAntesDelFinal;
    bool FFinEnviado = false;
    bool FFallaPasajera = false;
    bool FFallaTls = false;
    bool FFallaTimeout = false;
    http::HttpsLoss FFallaPerdida = http::HttpsLoss::Other;
    std::string FCuerpoRespuesta;
    std::exception_ptr FFallaToken;

    // OAuth2 token client.
    TbrlOAuth2* FBrlOAuth2 = nullptr;
    std::string FAccessToken;
    std::chrono::steady_clock::time_point FExpira;
    bool FExpiraNunca = true;
};

}  // namespace brl
