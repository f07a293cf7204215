/*
 * Sends HTTPS requests and turns their outcome into a status or a failure text with flags. The
 * verb methods only prepare the body and hand it to Ejecuta, which resets the last request's
 * state, gets a valid bearer token if OAuth2 is set, builds the request from the stored settings
 * and sends it. Settings persist from one request to the next until changed or cleared, while the
 * answer and the failure flags describe the last request alone. The object has no lock, so one
 * instance serves one thread at a time.
 */
#include "common/HttpsClientBrl.h"

#include "common/CapturaGanchoBrl.h"
#include "common/CertX509Brl.h"
#include "common/EncryptBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/http/HttpsClient.h"
#include "platform/http/HttpsClientOAuth2.h"
#include "platform/os/Encoding.h"

#include <exception>

namespace brl {

namespace {

constexpr const char* kClase = "TbrlHttpsClient";

// Recognises a time-out by its wording, in English or Spanish, for failures whose exception
// carries no flag for it. The text is lowered first, so the searched words must stay in lower
// case.
bool EsTimeOut(const std::string& AMensaje) {
    std::string m = os::ToLowerText(AMensaje);
    return m.find("timeout") != std::string::npos || m.find("timed out") != std::string::npos ||
           m.find("tiempo de espera") != std::string::npos;
}

// Keeps the list free of repeated names: a known name keeps its place and spelling and gets the
// new value. Header names are compared without case, so "accept" replaces the value of "Accept";
// URL parameters are compared exactly, because their placeholders are matched exactly too.
template <class List>
void AgregaOReemplaza(List& ALista, const std::string& AName, const std::string& AValue, bool ASinMayusculas) {
    for (auto& [n, v] : ALista) {
        if (ASinMayusculas ? os::EqualsNoCaseAscii(n, AName) : n == AName) {
            v = AValue;
            return;
        }
    }
    ALista.emplace_back(AName, AValue);
}

}  // namespace

TbrlHttpsClient::TbrlHttpsClient() = default;
TbrlHttpsClient::~TbrlHttpsClient() = default;

// The old certificate, key and chain are dropped before the new ones are looked at, so a null or
// unloaded certificate leaves none behind. Headers and URL parameters stay as they were.
void TbrlHttpsClient::SetConnectionParams(const std::string& Url, const TbrlCertX509* ACertificado) {
    FUrl = Url;
    FClientCert = crypto::X509Cert();
    FClientKey = crypto::PKey();
    FClientChain.clear();
    if (ACertificado != nullptr && ACertificado->Loaded()) {
        FClientCert = ACertificado->Cert();
        FClientKey = ACertificado->PrivateKey();
        FClientChain = ACertificado->Chain();
    }
}

void TbrlHttpsClient::SetHttpVersion(const std::string& AValor) {
    // Checked before the assignment, so a rejected value leaves the previous version in force.
    if (AValor != "1.0" && AValor != "1.1")
        throw TbrlException("Error en SetHttpVersion: Versión incorrecta.", 0, kClase, "SetHttpVersion", AValor);
    FHttpVersion = AValor;
}

void TbrlHttpsClient::SetRenegotiationAttackPreventionMode(bool AValor) {
    if (AValor && !FRenegotiationAttackPreventionMode) FRenegotiationAttackPreventionMode = true;
}

// Needs FBrlOAuth2 set. If the refresh throws, nothing has been changed yet: the old token and its
// expiry stay, and the next request tries again.
void TbrlHttpsClient::ObtieneToken() {
    http::OAuth2Token t = http::OAuth2Refresh(FBrlOAuth2->TokenURL(), FBrlOAuth2->ClientID(),
                                              FBrlOAuth2->ClientSecret(), FBrlOAuth2->RefreshToken(), FTimeout);
    FAccessToken = t.AccessToken;
    // A negative lifetime is taken as a token that doesn't expire; FExpira is then not consulted.
    FExpiraNunca = t.ExpiresIn < 0;
    if (!FExpiraNunca)
        FExpira = std::chrono::steady_clock::now() + std::chrono::seconds(t.ExpiresIn) - http::kOAuth2RefreshMargin;
    FBrlOAuth2->SetAccessToken(t.AccessToken);
    // An answer may come without a new refresh token; the old one is kept then, as the next
    // refresh needs it.
    if (!t.RefreshToken.empty()) FBrlOAuth2->SetRefreshToken(t.RefreshToken);
}

std::string TbrlHttpsClient::TokenVigente() {
    if (FAccessToken.empty() || (!FExpiraNunca && std::chrono::steady_clock::now() >= FExpira)) ObtieneToken();
    return FAccessToken;
}

// Null just turns OAuth2 off. The settings are read again at each refresh, so the object must
// outlive its use here. The first refresh already uses FTimeout, so a different wait has to be set
// before this call.
void TbrlHttpsClient::SetOAuth2(TbrlOAuth2* ASettings) {
    ClearOAuth2();
    if (ASettings == nullptr) return;
    // Set before the call because ObtieneToken reads from it, and undone on failure, so later
    // requests go without a bearer token.
    FBrlOAuth2 = ASettings;
    try {
        ObtieneToken();
    } catch (const std::exception& e) {
        FBrlOAuth2 = nullptr;
        FAccessToken.clear();
        // The token endpoint's failure goes nested, with what it met (its answer or the network's).
        std::throw_with_nested(TbrlException(e.what(), 0, kClase, "SetOAuth2", ""));
    }
}

void TbrlHttpsClient::ClearOAuth2() {
    FBrlOAuth2 = nullptr;
    FAccessToken.clear();
    FExpiraNunca = true;
}

void TbrlHttpsClient::AddResquestHeaderParam(const std::string& AName, const std::string& AValue) {
    AgregaOReemplaza(FHeaderParams, AName, AValue, true);
}

void TbrlHttpsClient::AddUrlParam(const std::string& AName, const std::string& AValue) {
    AgregaOReemplaza(FUrlParams, AName, AValue, false);
}

// Works on a copy of FUrl, so parameters can change between requests. A parameter whose
// placeholder is in the URL replaces its first occurrence; the others go to the query. With
// "/a/{id}?x=1", id=7 and q=b the result is "/a/7?x=1&q=b".
std::string TbrlHttpsClient::GetUrlWithParams() const {
    std::string url = FUrl;
    std::string consulta;
    for (const auto& [n, v] : FUrlParams) {
        const std::string marca = "{" + n + "}";
        if (auto pos = url.find(marca); pos != std::string::npos) {
            url.replace(pos, marca.size(), http::PercentEncode(v));
        } else {
            consulta += consulta.empty() ? "" : "&";
            consulta += http::PercentEncode(n) + "=" + http::PercentEncode(v);
        }
    }
    if (!consulta.empty()) url += (url.find('?') == std::string::npos ? "?" : "&") + consulta;
    return url;
}

// The first matching line wins. The cut is at the first colon, so a value with colons comes back
// whole. An absent header and an empty one both give "".
std::string TbrlHttpsClient::GetResponseHeaderByName(const std::string& AName) const {
    for (const auto& linea : FResponseHeaders) {
        auto dos = linea.find(':');
        if (dos != std::string::npos && os::EqualsNoCaseAscii(os::Trim(linea.substr(0, dos)), AName))
            return os::Trim(linea.substr(dos + 1));
    }
    return {};
}

// Common path of all the verbs. A null ACuerpo means no body at all, while a pointer to an empty
// string sends a body of zero length. An HTTP error status such as 404 is an answer, not a
// failure: it is returned with its body and an empty TextoExcepcion.
int TbrlHttpsClient::Ejecuta(const std::string& AMetodo, const std::string* ACuerpo, std::string& aRespuesta,
                             std::string& TextoExcepcion, bool& FueTimeOut) {
    // Everything the accessors tell of the last request is reset first, so an early return can't
    // leave data of the one before.
    aRespuesta.clear();
    TextoExcepcion.clear();
    FueTimeOut = false;
    FResponseHeaders.clear();
    FFinEnviado = false;
    FFallaPasajera = false;
    FFallaTls = false;
    FFallaTimeout = false;
    FFallaPerdida = http::HttpsLoss::Other;
    FCuerpoRespuesta.clear();
    FFallaToken = nullptr;
    // An expired token is refreshed first; when that fails, the request never goes.
    std::string token;
    if (FBrlOAuth2 != nullptr) {
        try {
            token = TokenVigente();
        } catch (const http::HttpsError& e) {
            // Kept as an exception, not only as text, so that a caller can rethrow it and see its
            // type and details. FFinEnviado stays false, since the request itself never went.
            FFallaToken = std::current_exception();
            TextoExcepcion = e.Text;
            FueTimeOut = e.TimedOut || EsTimeOut(TextoExcepcion);
            FFallaPasajera = e.Transient;
            FFallaTls = e.Tls;
            FFallaTimeout = e.TimedOut;
            FFallaPerdida = e.Loss;
            return 0;
        } catch (const std::exception& e) {
            // Other exceptions carry no details: the flags stay at their reset values and the
            // time-out is judged by the text.
            FFallaToken = std::current_exception();
            TextoExcepcion = e.what();
            FueTimeOut = EsTimeOut(TextoExcepcion);
            return 0;
        }
    }
    TbrlCapturaGancho antes;  // what FAntesDelFinal raises passes on
    try {
        http::HttpsRequest req;
        req.Method = AMetodo;
        req.HttpVersion = FHttpVersion;
        req.TimeoutMs = FTimeout;
        req.OnlyTls12 = FRenegotiationAttackPreventionMode;
        req.ClientCert = FClientCert;
        req.ClientKey = FClientKey;
        req.ClientChain = FClientChain;
        if (ACuerpo != nullptr) {
            req.HasBody = true;
            req.Body = *ACuerpo;
            req.ExpectContinue = FUse100Continue;
            if (!FContentType.empty()) req.Headers.emplace_back("Content-Type", FContentType);
            // Wrapped so that what the hook raises can be told from a failure of the send. It is
            // set only with a body; GET and DELETE don't run it.
            req.BeforeBodyEnd = antes.Envuelve(FAntesDelFinal);
        }
        for (const auto& linea : FRequestHeaders) {
            auto dos = linea.find(':');
            // A line without a colon is skipped silently. "X-Hora: 10:30" is cut at the first
            // colon into "X-Hora" and "10:30".
            if (dos == std::string::npos) continue;
            req.Headers.emplace_back(os::Trim(linea.substr(0, dos)), os::Trim(linea.substr(dos + 1)));
        }
        if (FBrlOAuth2 != nullptr) req.Headers.emplace_back("Authorization", "Bearer " + token);
        // These are appended without looking for the same name among the headers above, so a name
        // set in both places is listed twice.
        for (const auto& [n, v] : FHeaderParams) req.Headers.emplace_back(os::Trim(n), os::Trim(v));
        req.Url = GetUrlWithParams();

        http::HttpsResponse resp = http::HttpsSend(req);
        for (const auto& [n, v] : resp.Headers) FResponseHeaders.push_back(n + ": " + v);
        FCuerpoRespuesta = resp.Body;
        aRespuesta = StreamATexto(resp.Body);
        return resp.Status;
    } catch (const http::HttpsError& e) {
        TextoExcepcion = e.Text;
        // FueTimeOut also accepts a text that reads like a time-out, while FFallaTimeout takes the
        // exception's flag alone; the two can differ.
        FueTimeOut = e.TimedOut || EsTimeOut(TextoExcepcion);
        // Tells whether the server may already have the whole request, which matters before
        // sending it again.
        FFinEnviado = e.EndSent;
        FFallaPasajera = e.Transient;
        FFallaTls = e.Tls;
        FFallaTimeout = e.TimedOut;
        FFallaPerdida = e.Loss;
    } catch (const std::exception& e) {
        TextoExcepcion = e.what();
        FueTimeOut = EsTimeOut(TextoExcepcion);
    } catch (...) {
        TextoExcepcion = "Error desconocido.";
    }
    // Placed after the catch blocks so that the hook's own exception reaches the caller instead of
    // becoming a text and a 0.
    antes.Relanza();
    aRespuesta.clear();
    return 0;
}

int TbrlHttpsClient::Get(std::string& aRespuesta, std::string& TextoExcepcion, bool& FueTimeOut) {
    return Ejecuta("GET", nullptr, aRespuesta, TextoExcepcion, FueTimeOut);
}

int TbrlHttpsClient::Delete(std::string& aRespuesta, std::string& TextoExcepcion, bool& FueTimeOut) {
    return Ejecuta("DELETE", nullptr, aRespuesta, TextoExcepcion, FueTimeOut);
}

// The text goes out byte for byte, so the caller must supply it already in the encoding that the
// content type announces.
int TbrlHttpsClient::Post(const std::string& AMensaje, std::string& aRespuesta, std::string& TextoExcepcion,
                          bool& FueTimeOut) {
    return Ejecuta("POST", &AMensaje, aRespuesta, TextoExcepcion, FueTimeOut);
}

int TbrlHttpsClient::Put(const std::string& AMensaje, std::string& aRespuesta, std::string& TextoExcepcion,
                         bool& FueTimeOut) {
    return Ejecuta("PUT", &AMensaje, aRespuesta, TextoExcepcion, FueTimeOut);
}

int TbrlHttpsClient::Patch(const std::string& AMensaje, std::string& aRespuesta, std::string& TextoExcepcion,
                           bool& FueTimeOut) {
    // Changes the length as well as the bytes: "ñ" takes two bytes in UTF-8 and one here.
    const std::string cuerpo = os::Utf8ToAnsi(AMensaje);
    return Ejecuta("PATCH", &cuerpo, aRespuesta, TextoExcepcion, FueTimeOut);
}

// The stream is read whole into memory before anything is sent.
int TbrlHttpsClient::Post(std::istream& AStream, std::string& aRespuesta, std::string& TextoExcepcion,
                          bool& FueTimeOut) {
    const std::string cuerpo = LeeStreamCompleto(AStream);
    return Ejecuta("POST", &cuerpo, aRespuesta, TextoExcepcion, FueTimeOut);
}

int TbrlHttpsClient::Put(std::istream& AStream, std::string& aRespuesta, std::string& TextoExcepcion,
                         bool& FueTimeOut) {
    const std::string cuerpo = LeeStreamCompleto(AStream);
    return Ejecuta("PUT", &cuerpo, aRespuesta, TextoExcepcion, FueTimeOut);
}

// Unlike the text overload, the bytes go out without conversion to ANSI.
int TbrlHttpsClient::Patch(std::istream& AStream, std::string& aRespuesta, std::string& TextoExcepcion,
                           bool& FueTimeOut) {
    const std::string cuerpo = LeeStreamCompleto(AStream);
    return Ejecuta("PATCH", &cuerpo, aRespuesta, TextoExcepcion, FueTimeOut);
}

}  // namespace brl
