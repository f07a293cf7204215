/*
 * Fills the OAuth2 settings from the mail settings and the configured secrets at construction;
 * later changes to either reach only objects built afterwards.
 */
#include "common/BrlOAuth2Google.h"

#include "common/AjustesCorreoBrl.h"
#include "common/SecretosBrl.h"

namespace brl {

TbrlOAuth2Google::TbrlOAuth2Google() {
    const TbrlAjustesCorreo a = AjustesCorreo();
    FAuthURL = a.AuthURL;
    FTokenURL = a.TokenURL;
    const TbrlSecretosConfig secretos = SecretosConfig();
    FClientSecret = secretos.OAuth2GoogleClientSecret;
    FClientID = secretos.OAuth2GoogleClientID;
    FTargetHost = a.TargetHost;
}

}  // namespace brl
