#include "common/BrlAutorizadorOAuth2.h"

#include "common/AjustesCorreoBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/mail/OAuth2Client.h"
#include "platform/os/Encoding.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace brl {

namespace {

void AbreEnNavegador(const std::string& url) {
    std::string prog = "xdg-open";
    char* argv[] = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

brl::mail::OAuth2Config Configuracion(const std::string& authUrl, const std::string& tokenUrl,
                                      const std::string& clientId, const std::string& secret) {
    const TbrlAjustesCorreo a = AjustesCorreo();
    brl::mail::OAuth2Config c;
    c.authUrl = authUrl;
    c.tokenUrl = tokenUrl;
    c.clientId = clientId;
    c.clientSecret = secret;
    c.caFile = a.HttpsCaFile;
    return c;
}

const char* const kDenegado = "El acceso a tu cuenta de Google fue denegado.\rInténtalo nuevamente.";

}  // namespace

TbrlAutorizadorOAuth2::TbrlAutorizadorOAuth2(void* ParentForm) : FParentForm(ParentForm) {
    LanzadorNavegador = AbreEnNavegador;
}

TbrlAutorizadorOAuth2::~TbrlAutorizadorOAuth2() = default;

void TbrlAutorizadorOAuth2::CargaRefreshToken(const std::string& ARefreshToken) {
    FAuthorizationCodeCargado = true;
    FRefreshToken = ARefreshToken;
    FAccessToken.clear();
}

void TbrlAutorizadorOAuth2::GetAuthorization(const std::vector<std::string>& LScopeList, std::string& DescError,
                                             std::string& TextoExcepcion) {
    FScopesList = LScopeList;
    if (FScopesList.empty())
        throw TbrlException(
            "Error en método GetAuthorization de clase TbrlAutorizadorOAuth2. Debe especificar por lo menos 1 Scope", 400,
            "TbrlAutorizadorOAuth2", "GetAuthorization", "");
    std::string scope;
    for (const auto& s : FScopesList) scope += (scope.empty() ? "" : " ") + s;
    scope = os::Trim(scope);

    try {
        const TbrlAjustesCorreo ajustes = AjustesCorreo();
        brl::mail::OAuth2Client cliente(Configuracion(FAuthURL, FTokenURL, FClientID, FClientSecret));
        brl::mail::RedirectListener escucha(ajustes.RedirectPort);
        const std::string state = brl::mail::OAuth2Client::NewState();
        const std::string verifier = brl::mail::OAuth2Client::NewCodeVerifier();
        const std::string url = cliente.AuthorizationUrl(escucha.RedirectUri(), scope, state,
                                                         brl::mail::OAuth2Client::CodeChallenge(verifier));
        if (LanzadorNavegador) LanzadorNavegador(url);
        auto r = escucha.Wait(state, ajustes.OAuthTimeoutMs, [this] {
            return FDetenerAutorizacion.load() || (ProgramaTerminando && ProgramaTerminando());
        });
        switch (r.outcome) {
            case brl::mail::RedirectListener::Outcome::Stopped:
                return;  // abandoned by the user: nothing to report
            case brl::mail::RedirectListener::Outcome::TimedOut:
                DescError = "Timeout: no se recibió la autorización del navegador a tiempo.";
                return;
            case brl::mail::RedirectListener::Outcome::Denied:
                DescError = kDenegado;
                return;
            case brl::mail::RedirectListener::Outcome::Code:
                break;
        }
        brl::mail::OAuth2Tokens t = cliente.ExchangeCode(r.code, escucha.RedirectUri(), verifier);
        FAccessToken = t.accessToken;
        FRefreshToken = t.refreshToken;
        FExpira = std::chrono::steady_clock::now() + std::chrono::seconds(t.expiresIn > 60 ? t.expiresIn - 60 : 0);
        FAuthorizationCodeCargado = true;
    } catch (const brl::mail::OAuth2Error& e) {
        DescError = e.what();
    } catch (const std::exception& e) {
        DescError = kDenegado;
        TextoExcepcion = e.what();
    }
}

void TbrlAutorizadorOAuth2::GetTokens(std::string& AccessToken, std::string& RefreshToken, std::string& DescError,
                                      std::string& TextoExcepcion) {
    if (!FAuthorizationCodeCargado) {
        DescError = "Es necesario obtener el código de Autorización";
        return;
    }
    if (FAccessToken.empty() || std::chrono::steady_clock::now() >= FExpira) {
        brl::mail::OAuth2Client cliente(Configuracion(FAuthURL, FTokenURL, FClientID, FClientSecret));
        brl::mail::OAuth2Tokens t = cliente.Refresh(FRefreshToken);
        FAccessToken = t.accessToken;
        FRefreshToken = t.refreshToken;
        FExpira = std::chrono::steady_clock::now() + std::chrono::seconds(t.expiresIn > 60 ? t.expiresIn - 60 : 0);
    }
    AccessToken = FAccessToken;
    RefreshToken = FRefreshToken;
}

}  // namespace brl
