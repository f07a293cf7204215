/*
 * Joins the HTTPS client, the refresh token's settings and the people client, in that order.
 */
#include "common/BrlGPlusAPI.h"

namespace brl {

TbrlGPlusAPI::TbrlGPlusAPI(const std::string& RefreshToken) {
    FOAuth2.SetRefreshToken(RefreshToken);
    FClienteHttps.SetOAuth2(&FOAuth2);
    FPeople = std::make_unique<TbrlGPPeople>(FClienteHttps);
}

}  // namespace brl
