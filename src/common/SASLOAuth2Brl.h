#pragma once
// SASL mechanism OAUTHBEARER (RFC 7628) with which the SMTP sender logs in with an access token.
#include <string>

#include "platform/mail/SmtpClient.h"

namespace brl {

class TbrlSASLOAuth2 : public brl::mail::SaslMechanism {
public:
    std::string ServiceName() const { return "OAUTHBEARER"; }
    std::string StartAuthenticate() const;
    std::string ContinueAuthenticate(const std::string& AChallenge) const;
    void FinishAuthenticate() {}

    std::string FToken;
    std::string FHost;
    std::string FUser;
    int FPort = 0;

    std::string Name() const override { return ServiceName(); }
    std::string InitialResponse() override { return StartAuthenticate(); }
    std::string Continue(const std::string& challenge) override { return ContinueAuthenticate(challenge); }
};

}  // namespace brl
