#pragma once
// OAuth2 authorisation of a mail account: the authorisation-code flow in the user's browser
// (loopback redirect, state check, PKCE) and access tokens from a stored refresh token.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace brl::http {
struct OAuth2Token;
}

namespace brl {

class TbrlAutorizadorOAuth2 {
public:
    // For the browser flow; ParentForm is the owner window (none on a server).
    explicit TbrlAutorizadorOAuth2(void* ParentForm = nullptr);
    virtual ~TbrlAutorizadorOAuth2();
    TbrlAutorizadorOAuth2(const TbrlAutorizadorOAuth2&) = delete;
    TbrlAutorizadorOAuth2& operator=(const TbrlAutorizadorOAuth2&) = delete;

    virtual std::string QuitaScopeUrl(const std::string& URL) const = 0;

    // Runs the browser flow for the scopes; failures end in DescError or TextoExcepcion.
    // Raises only for an empty scope list.
    void GetAuthorization(const std::vector<std::string>& LScopeList, std::string& DescError,
                          std::string& TextoExcepcion);
    // A valid access token (refreshed when missing or expired) and the refresh token.
    // Without an authorisation DescError says so; refresh failures are raised.
    void GetTokens(std::string& AccessToken, std::string& RefreshToken, std::string& DescError,
                   std::string& TextoExcepcion);

    bool DetenerAutorizacion() const { return FDetenerAutorizacion.load(); }
    void SetDetenerAutorizacion(bool Value) { FDetenerAutorizacion.store(Value); }
    bool AuthorizationCodeCargado() const { return FAuthorizationCodeCargado; }
    const std::vector<std::string>& ScopesList() const { return FScopesList; }

    // Opens the consent page; by default the desktop's URL handler (xdg-open), with an
    // argument vector. Replaceable, for instance by a test's simulated browser.
    std::function<void(const std::string& AUrl)> LanzadorNavegador;
    // Asked during the wait; true ends the flow (the program is terminating).
    std::function<bool()> ProgramaTerminando;

protected:
    // The stored-refresh-token road: the authorisation is in hand.
    void CargaRefreshToken(const std::string& ARefreshToken);

    std::string FClientID;
    std::string FClientSecret;
    std::string FAuthURL;
    std::string FTokenURL;
    bool FAuthorizationCodeCargado = false;
    void* FParentForm = nullptr;
    std::vector<std::string> FScopesList;
    std::atomic<bool> FDetenerAutorizacion{false};

private:
    void GuardaTokens(const brl::http::OAuth2Token& t);

    std::string FAccessToken;
    std::string FRefreshToken;
    std::chrono::steady_clock::time_point FExpira{};
    bool FExpiraNunca = false;
};

}  // namespace brl
