#pragma once
// Settings of mail sending and of the mail provider (OAuth2 client, endpoints, TLS).
// Process-wide values read once from the environment (variables named below, each
// optional) over the built-in defaults; SetAjustesCorreo replaces them at start-up or in tests.
#include <string>

namespace brl {

struct TbrlAjustesCorreo {
    // Provider (Google) endpoints and the program's OAuth2 client.
    std::string AuthURL = "https://accounts.google.com/o/oauth2/v2/auth";   // BRL_GOOGLE_AUTH_URL
    std::string TokenURL = "https://www.googleapis.com/oauth2/v4/token";    // BRL_GOOGLE_TOKEN_URL
    std::string TokenInfoURL = "https://oauth2.googleapis.com/tokeninfo";   // BRL_GOOGLE_TOKENINFO_URL
    std::string SendURL = "https://www.googleapis.com/gmail/v1/users/me/messages/send";  // BRL_GOOGLE_SEND_URL
    std::string PeopleURL = "https://www.googleapis.com/plus/v1/people/me";  // BRL_GOOGLE_PEOPLE_URL
    std::string ScopeURL = "https://www.googleapis.com/auth";               // BRL_GOOGLE_SCOPE_URL
    std::string TargetHost = "www.googleapis.com";                          // BRL_GOOGLE_TARGET_HOST
    std::string ClientID = "605172936041-q8w3e7r1t6y2u9i4o5p0a8s3d7f1g6h2.apps.googleusercontent.com";  // BRL_GOOGLE_CLIENT_ID
    std::string ClientSecret = "Qm7TzR4cLx9bVw2HsN6pYe3F";                  // BRL_GOOGLE_CLIENT_SECRET
    std::string SmtpHostGoogle = "smtp.gmail.com";                          // BRL_GOOGLE_SMTP_HOST
    int RedirectPort = 5050;              // BRL_OAUTH_REDIRECT_PORT: loopback listener of the browser flow
    int OAuthTimeoutMs = 90000;           // wait for the browser's redirect
    std::string HttpsCaFile;              // BRL_HTTPS_CA_FILE: trusted roots of the OAuth2 calls (empty: system)

    // SMTP
    std::string SmtpCaFile;               // BRL_SMTP_CA_FILE: trusted roots (empty: the system's store)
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
