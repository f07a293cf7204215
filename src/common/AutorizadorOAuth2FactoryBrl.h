#pragma once
#include <memory>
#include <string>

#include "common/BrlAutorizadorOAuth2.h"

namespace brl {

class TbrlAutorizadorOAuth2Factory {
public:
    // "G": the provider's authoriser for the browser flow; any other key: none.
    std::unique_ptr<TbrlAutorizadorOAuth2> CreateAutorizadorOAuth2(void* AOwner, const std::string& AClaveProveedor) const;
    // "G": the provider's authoriser loaded with a stored refresh token; any other key: none.
    std::unique_ptr<TbrlAutorizadorOAuth2> CreateAutorizadorOAuth2(const std::string& AClaveProveedor,
                                                                   const std::string& ARefreshToken) const;
};

}  // namespace brl
