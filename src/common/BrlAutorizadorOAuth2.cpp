/*
 * Obtains OAuth2 tokens for a mail account and keeps them for later calls. GetAuthorization
 * listens on a local port, sends the browser to the consent page, waits for the redirect and
 * exchanges the code it brings for tokens. CargaRefreshToken is the other way in, with a token
 * obtained earlier. Both set FAuthorizationCodeCargado, without which GetTokens gives no tokens.
 * GuardaTokens stores the answers of the exchange and of the refreshes, so the expiry rule lives
 * in one place.
 */
#include "common/BrlAutorizadorOAuth2.h"

#include "common/AjustesCorreoBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/http/HttpsClientOAuth2.h"
#include "platform/mail/OAuth2Browser.h"
#include "platform/os/Encoding.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace brl {

namespace {

// The URL travels as one argument with no shell between, so its "&" characters need no quoting.
// posix_spawnp takes non-const argument pointers but leaves the text alone, hence the const_cast.
void AbreEnNavegador(const std::string& url) {
    std::string prog = "xdg-open";
    char* argv[] = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0) {
        int status = 0;
        // Reaps the child, which would otherwise remain as a zombie; the call blocks until
        // xdg-open exits.
        waitpid(pid, &status, 0);
    }
}

std::string UrlAutorizacion(const std::string& authUrl, const std::string& clientId, const std::string& redirectUri,
                            const std::string& scope, const std::string& state, const std::string& challenge) {
    using brl::http::PercentEncode;
    // An address that already has a query is extended: "h/a" gives "h/a?response_type=...", while
    // "h/a?x=1" gives "h/a?x=1&response_type=...".
    std::string url = authUrl + (authUrl.find('?') == std::string::npos ? "?" : "&");
    // Values are percent-encoded because scopes hold spaces and slashes. Google issues a refresh
    // token for access_type=offline, and prompt=consent makes it do so again for an account that
    // had already consented.
    url += "response_type=code&client_id=" + PercentEncode(clientId) + "&redirect_uri=" + PercentEncode(redirectUri) +
           "&scope=" + PercentEncode(scope) + "&state=" + PercentEncode(state) + "&code_challenge=" +
           PercentEncode(challenge) + "&code_challenge_method=S256&access_type=offline&prompt=consent";
    return url;
}

const int kTimeoutToken = 30000;

const char* const kDenegado = "El acceso a tu cuenta de Google fue denegado.\rInténtalo nuevamente.";

}  // namespace

TbrlAutorizadorOAuth2::TbrlAutorizadorOAuth2(void* ParentForm) : FParentForm(ParentForm) {
    LanzadorNavegador = AbreEnNavegador;
}

TbrlAutorizadorOAuth2::~TbrlAutorizadorOAuth2() = default;

// Dropping the access token makes the next GetTokens refresh with the new refresh token instead of
// answering one that belongs to the previous one.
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
    // OAuth2 wants the scopes in one space-separated text: {"profile", "email"} becomes "profile
    // email".
    for (const auto& s : FScopesList) scope += (scope.empty() ? "" : " ") + s;
    scope = os::Trim(scope);

    try {
        const TbrlAjustesCorreo ajustes = AjustesCorreo();
        // The listener exists before the browser is launched, since its RedirectUri goes into the
        // URL and the answer may come at once.
        brl::mail::RedirectListener escucha(ajustes.RedirectPort);
        const std::string state = brl::mail::NewOAuth2State();
        // The URL carries just the challenge derived from the verifier; the verifier itself goes
        // out with the code exchange, which proves that both requests come from the same program.
        const std::string verifier = brl::mail::NewCodeVerifier();
        const std::string url = UrlAutorizacion(FAuthURL, FClientID, escucha.RedirectUri(), scope, state,
                                                brl::mail::CodeChallenge(verifier));
        if (LanzadorNavegador) LanzadorNavegador(url);
        // The wait ends early when the flag is raised, which may happen from another thread as it
        // is atomic, or when the program is terminating.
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
        try {
            // The redirect_uri must equal the one sent in the authorisation URL, or the token
            // endpoint refuses the code.
            GuardaTokens(brl::http::OAuth2TokenRequest(FTokenURL,
                                                       {{"grant_type", "authorization_code"},
                                                        {"code", r.code},
                                                        {"redirect_uri", escucha.RedirectUri()},
                                                        {"client_id", FClientID},
                                                        {"client_secret", FClientSecret},
                                                        {"code_verifier", verifier}},
                                                       kTimeoutToken));
        } catch (const std::exception& e) {
            DescError = e.what();  // the token endpoint's refusal, in its words
            return;
        }
        // Set after the tokens are stored, so a flow that fails on its first run leaves GetTokens
        // asking for an authorisation.
        FAuthorizationCodeCargado = true;
    } catch (const std::exception& e) {
        // Reached by failures outside the exchange, such as a listener that cannot be set up; the
        // actual reason is in TextoExcepcion.
        DescError = kDenegado;
        TextoExcepcion = e.what();
    }
}

// A refresh answer often carries no new refresh token, so an empty one keeps the token in hand. A
// negative ExpiresIn means no expiry, and FExpira is then ignored. Otherwise the token counts as
// expired kOAuth2RefreshMargin early: with 3600 seconds and a margin of 60 it would be renewed
// after 3540. The steady clock keeps this right when the system time is changed.
void TbrlAutorizadorOAuth2::GuardaTokens(const brl::http::OAuth2Token& t) {
    FAccessToken = t.AccessToken;
    if (!t.RefreshToken.empty()) FRefreshToken = t.RefreshToken;
    FExpiraNunca = t.ExpiresIn < 0;
    FExpira = std::chrono::steady_clock::now() + std::chrono::seconds(t.ExpiresIn) - brl::http::kOAuth2RefreshMargin;
}

void TbrlAutorizadorOAuth2::GetTokens(std::string& AccessToken, std::string& RefreshToken, std::string& DescError,
                                      std::string& TextoExcepcion) {
    if (!FAuthorizationCodeCargado) {
        DescError = "Es necesario obtener el código de Autorización";
        return;
    }
    if (FAccessToken.empty() || (!FExpiraNunca && std::chrono::steady_clock::now() >= FExpira))
        GuardaTokens(brl::http::OAuth2Refresh(FTokenURL, FClientID, FClientSecret, FRefreshToken,
                                              AjustesCorreo().GoogleTimeoutMs));
    AccessToken = FAccessToken;
    RefreshToken = FRefreshToken;
}

}  // namespace brl
