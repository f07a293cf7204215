/*
 * Declares a mail sender that owns an SMTP client and keeps beside it the account's settings, one
 * message of its own and the state of the connection. The sender, subject, body and content type
 * accessors pass straight through to that own message, while EnviarEmail works on the caller's.
 * Both readings of the connection come from the single flag FConnected, and the failure of a
 * connection is kept so that it can be read afterwards.
 */
#pragma once
// The SMTP sender: TLS always (implicit on port 465, STARTTLS on any other), user and password
// or OAUTHBEARER with an access token from the account's refresh token.
#include <memory>
#include <string>
#include <vector>

#include "common/AutorizadorOAuth2FactoryBrl.h"
#include "common/IEmailSenderBrl.h"
#include "common/MensajeCorreoBrl.h"
#include "common/SASLOAuth2Brl.h"
#include "platform/mail/SmtpClient.h"

namespace brl {

class TbrlEmailSmtp : public IbrlEmailSender {
public:
    explicit TbrlEmailSmtp(void* AOwner = nullptr);
    // Around a client supplied by the caller, which the sender then owns.
    TbrlEmailSmtp(void* AOwner, std::unique_ptr<brl::mail::SmtpClient> AIdSMTP);
    ~TbrlEmailSmtp() override;

    // Answers from the flag alone, without asking the client, so a link the server has just
    // dropped can still read as connected.
    bool GetConectado() override { return FConnected; }
    int Conectar(std::string& MsgError, bool aDesconectar) override;
    void ConfigFromInterface(const std::shared_ptr<IBrlConfigServidorCorreo>& config) override;
    void Desconectar() override;
    void EnviarEmail(TbrlMensajeCorreo& AMensajeCorreo) override;
    // Returned by value, so the caller's copy stays as it is even if a later attempt changes the
    // stored failure.
    TbrlFallaEnvioCorreo UltimaFallaConexion() const override { return FFallaConexion; }

    // Sends the given message, or the own one when none is given.
    void Send(TbrlMensajeCorreo* AMensajeCorreo = nullptr);

    const std::string& Host() const { return FHost; }
    // Stores the name and touches nothing in the client, so an open connection stays with the host
    // it has.
    void SetHost(const std::string& v) { FHost = v; }
    int Port() const { return FPort; }
    void SetPort(int v) { FPort = v; }
    const std::string& UserName() const { return FUserName; }
    void SetUserName(const std::string& v) { FUserName = v; }
    // Can be set but not read back: the user name and the refresh token have getters, the password
    // has none.
    void SetPassword(const std::string& v) { FPassword = v; }
    const std::string& FromName() const { return FMailMessage.FromName(); }
    void SetFromName(const std::string& v) { FMailMessage.SetFromName(v); }
    const std::string& FromAddress() const { return FMailMessage.FromAddress(); }
    void SetFromAddress(const std::string& v) { FMailMessage.SetFromAddress(v); }
    const std::string& Subject() const { return FMailMessage.Subject(); }
    void SetSubject(const std::string& v) { FMailMessage.SetSubject(v); }
    const std::vector<std::string>& Body() const { return FMailMessage.Body(); }
    void SetBody(const std::vector<std::string>& v) { FMailMessage.SetBody(v); }
    const std::string& ContentType() const { return FMailMessage.ContentType(); }
    void SetContentType(const std::string& v) { FMailMessage.SetContentType(v); }
    bool Conectado() const { return FConnected; }
    bool UsaOAuth2() const { return FUsaOAuth2; }
    void SetUsaOAuth2(bool Value);
    const std::string& RefreshToken() const { return FRefreshToken; }
    void SetRefreshToken(const std::string& v) { FRefreshToken = v; }
    const std::string& ClaveProveedor() const { return FClaveProveedor; }
    void SetClaveProveedor(const std::string& Value);

private:
    void RefrescaToken();
    brl::mail::SmtpSettings Ajustes() const;

    std::unique_ptr<brl::mail::SmtpClient> FSMTP;
    TbrlMensajeCorreo FMailMessage;
    bool FConnected = false;
    bool FSMTPUseTLS = false;
    std::string FRefreshToken;
    std::unique_ptr<TbrlAutorizadorOAuth2> FAutorizadorOAuth2;
    bool FUsaOAuth2 = false;
    std::unique_ptr<TbrlSASLOAuth2> FSASLList;
    TbrlAutorizadorOAuth2Factory FAutorizadorOAuth2Factory;
    std::string FClaveProveedor;
    std::string FHost;
    // While this default stands, the connection is secured by STARTTLS, since only port 465 starts
    // with TLS.
    int FPort = 25;
    std::string FUserName;
    std::string FPassword;
    TbrlFallaEnvioCorreo FFallaConexion;
};

}  // namespace brl
