/*
 * Implements the parts of the two presets that need more than a constant, above all the Google
 * authorisation flow. The desktop registers its callbacks with SetEscritorioOAuth2 before
 * GetAutorizacion is called. That method opens the dialog and hands the refresh token to
 * ConsultaCuentaCorreo, which asks the people API for the address and reports failures as text.
 * The callbacks sit in one value for the whole process, with no lock around it.
 */
#include "common/ServidorCorreoBrl.h"

#include "common/AjustesCorreoBrl.h"
#include "common/BrlGPlusAPI.h"
#include "common/ExceptionBrl.h"

namespace brl {

bool TbrlServidorSinOAuth::GetAutorizacion(void*, std::string&, std::string&) {
    throw TbrlException("Error en TbrlServidorSinOAuth: No es posible ejecutar el método GetAutorización.", 400,
                        "TbrlServidorSinOAuth", "GetAutorizacion", "");
}

std::string TbrlServidorCorreoGMail::GetHost() const { return AjustesCorreo().SmtpHostGoogle; }

namespace {
// Built on first use, so a registration made while other globals are still being initialised finds
// it ready.
TbrlEscritorioOAuth2& Escritorio() {
    static TbrlEscritorioOAuth2 e;
    return e;
}
}  // namespace

void SetEscritorioOAuth2(TbrlEscritorioOAuth2 AEscritorio) { Escritorio() = std::move(AEscritorio); }

bool TbrlServidorCorreoGMail::GetAutorizacion(void* AOwner, std::string& CuentaCorreo, std::string& RefreshToken) {
    CuentaCorreo.clear();
    RefreshToken.clear();
    // Works on a copy, so a registration made while the dialog is open doesn't replace the
    // callbacks under this call.
    const TbrlEscritorioOAuth2 e = Escritorio();
    if (!e.AutorizaAccesoGoogle)
        throw TbrlException("Error en TbrlServidorCorreoGMail: La autorización de una cuenta de Google requiere la "
                            "ventana de autorización del programa de escritorio, que este programa no tiene.",
                            400, "TbrlServidorCorreoGMail", "GetAutorizacion", "");
    e.AutorizaAccesoGoogle(AOwner, ScopeBit(TGoogleOauth2Scope::gosEmail) | ScopeBit(TGoogleOauth2Scope::gosEmailSend),
                           "Gmail", RefreshToken);
    std::string falla;
    // With an empty token the lookup gives neither address nor failure, so a cancelled dialog
    // shows no error box.
    ConsultaCuentaCorreo(RefreshToken, CuentaCorreo, falla);
    if (!falla.empty() && e.MuestraError) e.MuestraError(AOwner, falla);
    return true;
}

void TbrlServidorCorreoGMail::ConsultaCuentaCorreo(const std::string& RefreshToken, std::string& CuentaCorreo,
                                                   std::string& TextoFalla) {
    CuentaCorreo.clear();
    TextoFalla.clear();
    if (RefreshToken.empty()) return;
    const std::string kSinAcceso =
        "Brelanto no puede acceder a la cuenta de Google.\rRevise en Google el acceso a la cuenta y vuelva a intentar.";
    try {
        TbrlGPlusAPI api(RefreshToken);
        std::unique_ptr<TbrlGPPerson> persona;
        for (int intento = 0; intento < 3; ++intento) {
            std::string desc, texto;
            persona = api.People().GetMe(desc, texto);
            // An attempt counts only with a person and both texts empty. Otherwise the person is
            // dropped, so a null pointer after the third round means no answer. An exception skips
            // the remaining attempts.
            if (persona && desc.empty() && texto.empty()) break;
            persona.reset();
        }
        if (!persona) {
            TextoFalla = kSinAcceso;
        } else if (persona->Emails().Count() == 0) {
            TextoFalla = kSinAcceso + "\rLa cuenta no tiene direcciones de correo.";
        } else {
            CuentaCorreo = persona->Emails().Get(0).value;
        }
    } catch (const std::exception& e) {
        TextoFalla = kSinAcceso + "\r" + e.what();
    }
    if (!TextoFalla.empty()) CuentaCorreo.clear();
}

}  // namespace brl
