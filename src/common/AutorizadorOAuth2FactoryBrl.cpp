/*
 * Picks the authorizer by provider key: "G" gives the Google one, new for an owner or made from a
 * refresh token, and any other key gives null, which the caller must check.
 */
#include "common/AutorizadorOAuth2FactoryBrl.h"

#include "common/BrlAutorizadorOAuth2Google.h"

namespace brl {

std::unique_ptr<TbrlAutorizadorOAuth2> TbrlAutorizadorOAuth2Factory::CreateAutorizadorOAuth2(
    void* AOwner, const std::string& AClaveProveedor) const {
    if (AClaveProveedor == "G") return std::make_unique<TbrlAutorizadorOAuth2Google>(AOwner);
    return nullptr;
}

std::unique_ptr<TbrlAutorizadorOAuth2> TbrlAutorizadorOAuth2Factory::CreateAutorizadorOAuth2(
    const std::string& AClaveProveedor, const std::string& ARefreshToken) const {
    if (AClaveProveedor == "G") return TbrlAutorizadorOAuth2Google::CreateCargado(ARefreshToken);
    return nullptr;
}

}  // namespace brl
