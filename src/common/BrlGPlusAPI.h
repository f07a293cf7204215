#pragma once
// The people client with its own HTTPS client and the provider's settings loaded with a
// refresh token (an access token is obtained on creation).
#include <memory>
#include <string>

#include "common/BrlGPPeople.h"
#include "common/BrlOAuth2Google.h"
#include "common/HttpsClientBrl.h"

namespace brl {

class TbrlGPlusAPI {
public:
    // Raises TbrlException when no access token can be obtained.
    explicit TbrlGPlusAPI(const std::string& RefreshToken);
    std::string GetRefreshToken() const { return FOAuth2.RefreshToken(); }
    TbrlGPPeople& People() { return *FPeople; }

private:
    TbrlHttpsClient FClienteHttps;
    TbrlOAuth2Google FOAuth2;
    std::unique_ptr<TbrlGPPeople> FPeople;
};

}  // namespace brl
