/*
 * Keeps the mail settings as an immutable snapshot behind an atomic shared pointer. Readers copy
 * the current snapshot and writers swap in a whole new one, so a reader never sees half-changed
 * settings. The environment is read at the first use of that pointer, even when this use is
 * SetAjustesCorreo.
 */
#include "common/AjustesCorreoBrl.h"

#include <atomic>
#include <cstdlib>
#include <memory>

namespace brl {

namespace {

// An unset or empty variable leaves the default in place.
void Leer(const char* variable, std::string& valor) {
    if (const char* v = std::getenv(variable); v && *v) valor = v;
}

void Leer(const char* variable, int& valor) {
    if (const char* v = std::getenv(variable); v && *v) {
        char* fin = nullptr;
        long n = std::strtol(v, &fin, 10);
        // The whole text must be a number from 1 to 99999999: "587" is taken, while "587x", "0"
        // and "-1" keep the default.
        if (fin && *fin == '\0' && n > 0 && n < 100000000) valor = static_cast<int>(n);
    }
}

std::atomic<std::shared_ptr<const TbrlAjustesCorreo>>& Actuales() {
    static std::atomic<std::shared_ptr<const TbrlAjustesCorreo>> a{
        std::make_shared<const TbrlAjustesCorreo>(AjustesCorreoDelEntorno())};
    return a;
}

}  // namespace

TbrlAjustesCorreo AjustesCorreoDelEntorno() {
    TbrlAjustesCorreo a;
    Leer("BRL_GOOGLE_AUTH_URL", a.AuthURL);
    Leer("BRL_GOOGLE_TOKEN_URL", a.TokenURL);
    Leer("BRL_GOOGLE_TOKENINFO_URL", a.TokenInfoURL);
    Leer("BRL_GOOGLE_SEND_URL", a.SendURL);
    Leer("BRL_GOOGLE_PEOPLE_URL", a.PeopleURL);
    Leer("BRL_GOOGLE_SCOPE_URL", a.ScopeURL);
    Leer("BRL_GOOGLE_TARGET_HOST", a.TargetHost);
    Leer("BRL_GOOGLE_SMTP_HOST", a.SmtpHostGoogle);
    Leer("BRL_OAUTH_REDIRECT_PORT", a.RedirectPort);
    Leer("BRL_GOOGLE_TIMEOUT_MS", a.GoogleTimeoutMs);
    Leer("BRL_SMTP_CA_FILE", a.SmtpCaFile);
    Leer("BRL_SMTP_EHLO_NAME", a.SmtpNombreEhlo);
    Leer("BRL_SMTP_TIMEOUT_MS", a.SmtpTimeoutMs);
    Leer("BRL_SMTP_IMPLICIT_TLS_PORT", a.SmtpPuertoTlsImplicito);
    // Only the exact text "1" turns this on; "true" or "01" does not.
    if (const char* v = std::getenv("BRL_SMTP_PLAIN_LOOPBACK"); v && std::string(v) == "1") a.SmtpPlainOnLoopback = true;
    return a;
}

TbrlAjustesCorreo AjustesCorreo() { return *Actuales().load(); }

void SetAjustesCorreo(const TbrlAjustesCorreo& AAjustes) {
    Actuales().store(std::make_shared<const TbrlAjustesCorreo>(AAjustes));
}

}  // namespace brl
