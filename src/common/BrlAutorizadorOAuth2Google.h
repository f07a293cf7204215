#pragma once
// The provider's (Google) authoriser and its scope kinds.
#include <memory>
#include <string>

#include "common/BrlAutorizadorOAuth2.h"
#include "common/BrlOAuth2Google.h"

namespace brl {

enum class TGoogleOauth2Scope { gosProfile = 0, gosEmail = 1, gosDrive = 2, gosDriveReadOnly = 3, gosEmailSend = 4 };
// A set of scope kinds: bit n stands for the kind of value n.
using TGoogleOauth2ScopeSet = unsigned;
constexpr TGoogleOauth2ScopeSet ScopeBit(TGoogleOauth2Scope s) { return 1u << static_cast<unsigned>(s); }

class TbrlAutorizadorOAuth2Google : public TbrlAutorizadorOAuth2 {
public:
    explicit TbrlAutorizadorOAuth2Google(void* ParentForm = nullptr);
    static std::unique_ptr<TbrlAutorizadorOAuth2Google> CreateCargado(const std::string& ARefreshToken);

    using TbrlAutorizadorOAuth2::GetAuthorization;
    void GetAuthorization(TGoogleOauth2ScopeSet LScopeSet, std::string& DescError, std::string& TextoExcepcion);

    std::string QuitaScopeUrl(const std::string& URL) const override;

    const std::string& ScopeUrl(TGoogleOauth2Scope s) const { return FScopesURLs[static_cast<unsigned>(s)]; }
    const TbrlOAuth2Google& OAuth2() const { return FOauth2; }

private:
    TbrlOAuth2Google FOauth2;
    std::string FScopesURLs[5];
};

}  // namespace brl
