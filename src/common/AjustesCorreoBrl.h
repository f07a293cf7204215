#pragma once
// Settings of mail sending and of the mail provider (OAuth2 client, endpoints, TLS).
// The trusted roots of the HTTPS calls are those of the HTTPS layer (BRL_HTTPS_CA_FILE).
// Process-wide values read once from the environment (variables named below, each
// optional) over the built-in defaults; SetAjustesCorreo replaces them at start-up or in tests.
#include <string>

namespace brl {

struct TbrlAjustesCorreo {
    // Provider (Google) endpoints. The program's OAuth2 client id and secret are secrets
    // (SecretosBrl.h).
    std::string AuthURL = "https://accounts.google.com/o/oauth2/v2/auth";   // BRL_GOOGLE_AUTH_URL
    std::string TokenURL = "https://www.googleapis.com/oauth2/v4/token";    // BRL_GOOGLE_TOKEN_URL
    std::string TokenInfoURL = "https://oauth2.googleapis.com/tokeninfo";   // BRL_GOOGLE_TOKENINFO_URL
    std::string SendURL = "https://www.googleapis.com/gmail/v1/users/me/messages/send";  // BRL_GOOGLE_SEND_URL
    std::string PeopleURL = "https://www.googleapis.com/plus/v1/people/me";  // BRL_GOOGLE_PEOPLE_URL
    std::string ScopeURL = "https://www.googleapis.com/auth";               // BRL_GOOGLE_SCOPE_URL
    std::string TargetHost = "www.googleapis.com";                          // BRL_GOOGLE_TARGET_HOST
    std::string SmtpHostGoogle = "smtp.gmail.com";                          // BRL_GOOGLE_SMTP_HOST
    int RedirectPort = 5050;              // BRL_OAUTH_REDIRECT_PORT: loopback listener of the browser flow
    int OAuthTimeoutMs = 90000;           // wait for the browser's redirect
    // BRL_GOOGLE_TIMEOUT_MS: the provider's send request: its connection, each stretch of its
    // sending without progress and the wait for its answer.
    int GoogleTimeoutMs = 10000;

    // SMTP
    std::string SmtpCaFile;               // BRL_SMTP_CA_FILE: trusted roots (empty: the system's store)
    // BRL_SMTP_EHLO_NAME: the name EHLO gives (empty: the machine's fully qualified name, or
    // else an address literal of the connection's own address).
    std::string SmtpNombreEhlo;
    int SmtpTimeoutMs = 30000;            // BRL_SMTP_TIMEOUT_MS
    // The port on which TLS starts with the connection; every other port uses STARTTLS.
    int SmtpPuertoTlsImplicito = 465;     // BRL_SMTP_IMPLICIT_TLS_PORT
    // BRL_SMTP_PLAIN_LOOPBACK=1: a server without TLS is accepted when it is on a loopback
    // address (test servers only). Never for other addresses.
    bool SmtpPlainOnLoopback = false;
};

// The settings in force (a copy).
TbrlAjustesCorreo AjustesCorreo();
void SetAjustesCorreo(const TbrlAjustesCorreo& AAjustes);
// The built-in values with the environment's overrides.
TbrlAjustesCorreo AjustesCorreoDelEntorno();

}  // namespace brl
