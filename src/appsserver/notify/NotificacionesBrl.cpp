/*
 * Delivers queued notices as push messages or e-mails. The manager walks its list in the order of
 * adding, gets a notifier for each notice's medium from the factory, hands it the notice and runs
 * it; the notifier then reads what it needs from the notice's parameters by name. Failures travel
 * as exceptions, which EnviarNotificaciones lets through and EnviarCadaNotificacion turns into
 * calls to AFallo. Neither empties the list, so a second run on the same manager sends the same
 * notices again.
 */
#include "appsserver/notify/NotificacionesBrl.h"

#include <stdexcept>

#include "appsserver/config/AjustesDespliegueBrl.h"
#include "appsserver/notify/DatosCorreoBrl.h"
#include "appsserver/notify/NotificadorEmailBrl.h"
#include "appsserver/notify/PlantillaCorreoBrl.h"
#include "common/HttpsClientBrl.h"
#include "common/TextoAjenoBrl.h"
#include "platform/http/Json.h"

namespace brl {

void TbrlDatosNotificacion::AgregarParametro(const std::string& aParametro, const std::string& aValor) {
    FParametros.SetParamValue(aParametro, aValor);
}

std::string TbrlDatosNotificacion::GetValorParametro(const std::string& aParametro) const {
    return FParametros.GetParamValue(aParametro);
}

// ---- push -------------------------------------------------------------------

TbrlAjustesPush TbrlAjustesPush::Leer() {
    TbrlAjustesDespliegue ajustes;
    return TbrlAjustesPush{ajustes.ValorRequerido(NombreHost), ajustes.ValorRequerido(NombreLlave)};
}

// With DEVICE_ID "abc" and CUERPO_MENSAJE "Hola", the result is an object whose "to" is "abc" and
// whose "notification" holds the "body" "Hola".
std::string TbrlNotificadorFirebase::MensajePush(const TbrlDatosNotificacion& aDatos) {
    http::TJsonObject notificacion;
    notificacion.AddPair("body", aDatos.GetValorParametro("CUERPO_MENSAJE"));
    http::TJsonObject mensaje;
    mensaje.AddPair("to", aDatos.GetValorParametro("DEVICE_ID"));
    mensaje.AddPair("notification", std::move(notificacion));
    return mensaje.ToJSON();
}

void TbrlNotificadorFirebase::Notificar() {
    if (!FDatosNotificacion) throw std::logic_error("Error en TbrlNotificadorFirebase: Datos de notificación no asignados.");
    const TbrlAjustesPush ajustes = TbrlAjustesPush::Leer();
    TbrlHttpsClient cliente;
    cliente.SetTimeout(TimeoutMs);
    cliente.GetRequestHeaders().clear();
    cliente.SetConnectionParams("https://" + ajustes.Host + "/fcm/send");
    cliente.SetContentType("application/json");
    cliente.AddResquestHeaderParam("Authorization", "key=" + ajustes.LlaveServidor);
    std::string respuesta, excepcion;
    bool timeout = false;
    int status = cliente.Post(MensajePush(*FDatosNotificacion), respuesta, excepcion, timeout);
    // Any status but 200 is raised as a failure, other 2xx codes included, with the server's reply
    // in the message.
    if (status != 200)
        throw std::runtime_error("Hubo un problema al notificar: " + SaltoPropio() + TextoAjeno(respuesta));
}

// ---- e-mail -----------------------------------------------------------------

void TbrlNotificadorCorreo::PreparaCorreo() {
    if (!FDatosNotifiacion) throw std::logic_error("Error en TbrlNotificadorCorreo: Datos de notificación no asignados.");
    const TbrlDatosNotificacion& d = *FDatosNotifiacion;
    // Empties the bag first, so nothing from an earlier preparation stays in it.
    FParams.Clear();
    for (const char* nombre : {"SERVIDOR", "PUERTO", "PROVEEDOR", "REFRESH_TOKEN"})
        FParams.SetParamValue(nombre, d.GetValorParametro(nombre));
    // The login is taken from the notice's REMITENTE; a USUARIO parameter set on the notice is not
    // read here.
    FParams.SetParamValue("USUARIO", d.GetValorParametro("REMITENTE"));
    for (const char* nombre : {"PASSWORD", "REMITENTE", "DESTINATARIO", "ASUNTO"})
        FParams.SetParamValue(nombre, d.GetValorParametro(nombre));
    // The message is text: it must not change the page's markup.
    FParams.SetParamValue("CUERPO_MENSAJE",
                          CuerpoCorreoMovil("<p> " + TextoAHtml(d.GetValorParametro("CUERPO_MENSAJE")) + " </p>"));
}

void TbrlNotificadorCorreo::Notificar() {
    PreparaCorreo();
    FCorreo.SetParams(&FParams);
    std::string descripcion, excepcion;
    if (!FCorreo.Enviar(descripcion, excepcion)) throw ErrorEnvioCorreo(FCorreo, descripcion, excepcion);
}

// ---- factory and manager ------------------------------------------------------

std::shared_ptr<IbrlNotificador> TbrlFactoryNotificadores::GetNotificador(const std::string& aTipo) {
    // The match is exact and case-sensitive: "email" ends in the exception below. Each call makes
    // a new notifier, so no parameters pass from one notice to the next.
    if (aTipo == "Firebase") return std::make_shared<TbrlNotificadorFirebase>();
    if (aTipo == "Email") return std::make_shared<TbrlNotificadorCorreo>();
    throw std::runtime_error("Notificador no reconocido.");
}

// Only the pointer is stored: the notice must not be null and must stay alive until the sending is
// over.
void TbrlAdministradorNotificaciones::AgregarDatosNotificacion(const TbrlDatosNotificacion* aDatosNotificacion) {
    FDatosNotificacion.push_back(aDatosNotificacion);
}

void TbrlAdministradorNotificaciones::Envia(TbrlFactoryNotificadores& AFactory, const TbrlDatosNotificacion& ADatos) {
    std::shared_ptr<IbrlNotificador> notificador = AFactory.GetNotificador(ADatos.MedioNotificacion());
    // Has to come before Notificar, which throws a logic_error when no notice is set.
    notificador->SetDatosNotificacion(&ADatos);
    notificador->Notificar();
}

void TbrlAdministradorNotificaciones::EnviarNotificaciones() {
    TbrlFactoryNotificadores factory;
    // The first failure ends the loop: if the second of three notices fails, the first has gone
    // out and the third is not tried.
    for (const TbrlDatosNotificacion* datos : FDatosNotificacion) Envia(factory, *datos);
}

std::string EntradaAvisoFallido(const std::string& AAviso, const std::string& ACausa, bool APuedeHaberseEntregado) {
    // AAviso has to read well after both openings: "el aviso" with the cause "sin conexión" and
    // false gives "No se envió el aviso: sin conexión".
    return (APuedeHaberseEntregado
                ? "Puede haberse entregado " + AAviso + ", aunque el servidor de correo no confirmó su recepción"
                : "No se envió " + AAviso) +
           ": " + ACausa;
}

void TbrlAdministradorNotificaciones::EnviarCadaNotificacion(
    const std::function<void(const TbrlDatosNotificacion&, const std::string&, bool)>& AFallo) {
    TbrlFactoryNotificadores factory;
    for (const TbrlDatosNotificacion* datos : FDatosNotificacion) {
        // The try sits inside the loop, so a failed notice does not stop the ones after it. An
        // exception thrown by AFallo itself is not caught here and does end the run.
        try {
            Envia(factory, *datos);
        } catch (const TbrlErrorEnvioCorreo& e) {
            // Either flag is enough to report a possible delivery, which lets the caller tell a
            // mail that may have arrived from one that did not go out.
            AFallo(*datos, e.what(), e.PuedeHaberseEntregado() || e.EntregaPosible());
        } catch (const std::exception& e) {
            AFallo(*datos, e.what(), false);
        } catch (...) {
            AFallo(*datos, "Error desconocido al notificar.", false);
        }
    }
}

}  // namespace brl
