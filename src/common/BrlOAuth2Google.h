#pragma once
// The provider's (Google) OAuth2 settings, from the mail settings.
#include "common/HttpsClientBrl.h"

namespace brl {

class TbrlOAuth2Google : public TbrlOAuth2 {
public:
    TbrlOAuth2Google();
};

}  // namespace brl
