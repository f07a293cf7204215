/*
 * Fits the general OAuth2 flow to Google: it supplies the endpoints, the client identity and the
 * scope addresses that the base class works with. A caller picks scopes as a bit set, which is
 * turned into the list of texts the base flow expects.
 */
#include "common/BrlAutorizadorOAuth2Google.h"

#include "common/AjustesCorreoBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

TbrlAutorizadorOAuth2Google::TbrlAutorizadorOAuth2Google(void* ParentForm) : TbrlAutorizadorOAuth2(ParentForm) {
    const TbrlAjustesCorreo a = AjustesCorreo();
    FAuthURL = FOauth2.AuthURL();
    FTokenURL = FOauth2.TokenURL();
    FClientID = FOauth2.ClientID();
    FClientSecret = FOauth2.ClientSecret();
    // Positions follow the values of TGoogleOauth2Scope, as ScopeUrl and GetAuthorization index by
    // them; a new kind needs its entry here, a larger array and a higher loop bound.
    FScopesURLs[0] = "profile";
    FScopesURLs[1] = "email";
    FScopesURLs[2] = a.ScopeURL + "/drive";
    FScopesURLs[3] = a.ScopeURL + "/drive.readonly";
    FScopesURLs[4] = a.ScopeURL + "/gmail.send";
}

std::unique_ptr<TbrlAutorizadorOAuth2Google> TbrlAutorizadorOAuth2Google::CreateCargado(const std::string& ARefreshToken) {
    auto a = std::make_unique<TbrlAutorizadorOAuth2Google>(nullptr);
    a->FOauth2.SetRefreshToken(ARefreshToken);
    // GetTokens refreshes with the base class's copy of the token, not with the one in FOauth2.
    a->CargaRefreshToken(ARefreshToken);
    return a;
}

void TbrlAutorizadorOAuth2Google::GetAuthorization(TGoogleOauth2ScopeSet LScopeSet, std::string& DescError,
                                                   std::string& TextoExcepcion) {
    std::vector<std::string> scopes;
    // Set 18 (bits 1 and 4) gives "email" and the gmail.send address. An empty set gives an empty
    // list, for which the base method raises.
    for (unsigned k = 0; k < 5; ++k)
        if (LScopeSet & (1u << k)) scopes.push_back(FScopesURLs[k]);
    GetAuthorization(scopes, DescError, TextoExcepcion);
}

// Removes the first scope parameter, in upper or lower case, up to the next space or "&". The "&"
// before it goes too: in "a?x=1&scope=s&y=2" the piece starts at 6 with length 7, widens to start
// 5 and length 8, and "a?x=1&y=2" remains.
std::string TbrlAutorizadorOAuth2Google::QuitaScopeUrl(const std::string& URL) const {
    const std::string mayus = os::ToUpperAscii(URL);
    const auto p = mayus.find("SCOPE=");
    if (p == std::string::npos) return URL;
    const auto fin = URL.find_first_of(" &", p);
    size_t inicio = p;
    size_t largo = (fin == std::string::npos ? URL.size() : fin) - p;
    if (inicio > 0 && URL[inicio - 1] == '&') {
        --inicio;
        ++largo;
    }
    const std::string pieza = URL.substr(inicio, largo);
    std::string r = URL;
    r.erase(r.find(pieza), pieza.size());
    return r;
}

}  // namespace brl
