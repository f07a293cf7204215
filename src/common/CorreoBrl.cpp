#include "common/CorreoBrl.h"

#include "common/CapturaGanchoBrl.h"
#include "common/ConfigSmtpBrl.h"
#include "common/CuentaCorreoBrl.h"
#include "common/ExceptionBrl.h"
#include "common/MensajeCorreoBrl.h"
#include "common/ParametrosCapturaBrl.h"
#include "platform/mail/MailError.h"
#include "platform/os/Encoding.h"

#include <charconv>
#include <exception>

namespace brl {

namespace {

TbrlException ErrorCorreo(const std::string& mensaje, const std::string& operacion) {
    return TbrlException(mensaje, 400, "TbrlCorreo", operacion, "");
}

int PuertoDeTexto(const std::string& texto) {
    int valor = 0;
    const std::string t = os::Trim(texto);
    auto [fin, ec] = std::from_chars(t.data(), t.data() + t.size(), valor);
    if (t.empty() || ec != std::errc() || fin != t.data() + t.size() || valor < 1 || valor > 65535)
        throw ErrorCorreo("El valor '" + texto + "' del parámetro PUERTO no es un número de puerto válido.", "Enviar");
    return valor;
}

}  // namespace

std::string TextoEhloRechazado() {
    return "El servidor de correo rechazó el nombre con el que se presentó este equipo (EHLO); indíquelo en "
           "BRL_SMTP_EHLO_NAME.";
}

TbrlFallaEnvioCorreo FallaEnvioCorreo(const std::exception& AError) {
    const auto* e = dynamic_cast<const brl::mail::MailError*>(&AError);
    if (!e) return {};
    using F = TbrlFinEnvioCorreo;
    const F fin = e->MessageSent()             ? F::SinRespuesta
                  : e->MessageArrived()        ? F::ReinicioTrasFinal
                  : brl::mail::IsTransient(*e) ? F::FallaPasajera
                                               : F::FallaDefinitiva;
    return {fin, e->what(), e->Reply()};
}

IbrlEmailSender& TbrlCorreo::Sender() {
    if (!FEmailSender) throw ErrorCorreo("Error en CorreoBrl: No fue posible crear el EmailSender.", "Conectar");
    return *FEmailSender;
}

void TbrlCorreo::ConfigFromInterface(const std::shared_ptr<IBrlConfigServidorCorreo>& ConfigServCorreo) {
    FEmailSender = FEmailSenderFactory.CreateEmailSender(ConfigServCorreo->GetClaveProveedor());
    if (!FEmailSender) throw ErrorCorreo("Error en CorreoBrl: No fue posible crear el EmailSender.", "ConfigFromInterface");
    FEmailSender->ConfigFromInterface(ConfigServCorreo);
}

int TbrlCorreo::Conectar(std::string& MsgError, bool aDesconectar) { return Sender().Conectar(MsgError, aDesconectar); }

bool TbrlCorreo::GetConectado() { return FEmailSender && FEmailSender->GetConectado(); }

void TbrlCorreo::Desconectar() {
    if (FEmailSender) FEmailSender->Desconectar();
}

bool TbrlCorreo::EnviarEmail(TbrlMensajeCorreo& AMensajeEmail, std::string& aDescError, std::string& aTextoExcepcion) {
    if (Sender().Conectar(aDescError, false) != 0) return false;
    FEmailSender->EnviarEmail(AMensajeEmail);
    return true;
}

bool TbrlCorreo::Enviar(std::string& aDescError, std::string& aTextoExcepcion) {
    if (!FParams) throw ErrorCorreo("Error en TbrlCorreo, Propiedad Params no asignada.", "Enviar");
    const TbrlParametrosCaptura& p = *FParams;
    const bool smtp = p.GetParamValue("PROVEEDOR") == "N";
    if ((smtp && p.GetParamValue("SERVIDOR").empty()) || p.GetParamValue("PUERTO").empty() ||
        p.GetParamValue("USUARIO").empty() || (smtp && p.GetParamValue("PASSWORD").empty()) ||
        p.GetParamValue("DESTINATARIO").empty() || p.GetParamValue("REMITENTE").empty())
        throw ErrorCorreo("Error en TbrlCorreo, No está asignado algún parámetro obligatorio de la propiedad Params.",
                          "Enviar");

    FUltimaFalla = {};
    TbrlMensajeCorreo mensaje;
    {
        auto cuenta = std::make_shared<TbrlCuentaEnvioCorreo>();
        cuenta->SetHost(p.GetParamValue("SERVIDOR"));
        cuenta->SetPort(PuertoDeTexto(p.GetParamValue("PUERTO")));
        cuenta->SetUserName(p.GetParamValue("USUARIO"));
        cuenta->SetPassWord(p.GetParamValue("PASSWORD"));
        cuenta->SetRefreshToken(p.GetParamValue("REFRESH_TOKEN"));
        cuenta->SetClaveProveedor(p.GetParamValue("PROVEEDOR"));
        ConfigFromInterface(cuenta);
    }
    // A recipient list that does not load is reported like a failed connection.
    if (!mensaje.GeneraMensaje(p, aDescError)) return false;

    if (FEmailSender->Conectar(aDescError, false) != 0) {
        FUltimaFalla = FEmailSender->UltimaFallaConexion();
        return false;
    }
    // What the caller runs before the message goes passes its exception on as it is.
    TbrlCapturaGancho antes;
    FEmailSender->SetAntesDelMensaje(antes.Envuelve(FAntesDelMensaje));
    try {
        FEmailSender->EnviarEmail(mensaje);
        FEmailSender->SetAntesDelMensaje({});
        FEmailSender->Desconectar();
        return true;
    } catch (const std::exception& e) {
        FEmailSender->SetAntesDelMensaje({});
        FEmailSender->Desconectar();
        antes.Relanza();
        FUltimaFalla = FEmailSender->UltimaFallaEnvio();
        aDescError = "No fue posible enviar el correo.";
        using brl::mail::MailFailure;
        const auto* me = dynamic_cast<const brl::mail::MailError*>(&e);
        const MailFailure falla = me ? me->Failure() : MailFailure::Protocol;
        if (me && falla == MailFailure::HeloRefused) {
            aDescError += "\r\n" + TextoEhloRechazado();
            aTextoExcepcion = e.what();
        } else if (const auto* grande = dynamic_cast<const brl::mail::MessageTooLarge*>(&e)) {
            aDescError += "\r\nEl mensaje (" + std::to_string(grande->Size()) +
                          " bytes) excede el tamaño que admite el servidor de correo (" +
                          std::to_string(grande->Limit()) + " bytes).";
        } else if (me && (falla == MailFailure::RecipientRefused || falla == MailFailure::SenderRefused ||
                          falla == MailFailure::BadAddress)) {
            aDescError += "\r\nLa dirección de correo del destinatario o remitente están incorrectas.";
        } else if (me && falla == MailFailure::ConnectionClosed) {
            if (os::Trim(mensaje.FromAddress()).empty())
                aDescError += "\r\nLa dirección del remitente está incorrecta.";
            else
                aDescError += "\r\nSe perdió la conexión con el servidor de correo.";
        } else {
            aTextoExcepcion = e.what();
        }
        return false;
    } catch (...) {
        FEmailSender->SetAntesDelMensaje({});
        FEmailSender->Desconectar();
        throw;
    }
}

std::string TextoFallaCorreo(const std::string& aDescError, const std::string& aTextoExcepcion) {
    if (aDescError.empty() || aTextoExcepcion.empty()) return aDescError + aTextoExcepcion;
    return aDescError + "\r\n" + aTextoExcepcion;
}

std::string TextoParamsCorreoSinSecretos(const TbrlParametrosCaptura& AParams) {
    TbrlParametrosCaptura copia = AParams;
    for (const char* clave : {"PASSWORD", "REFRESH_TOKEN"})
        if (copia.ParamExists(clave) && !copia.GetParamValue(clave).empty()) copia.SetParamValue(clave, "********");
    return copia.GetParamsText();
}

}  // namespace brl
