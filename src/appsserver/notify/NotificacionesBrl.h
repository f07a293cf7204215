#pragma once
// Notifications to the people concerned: a push to the person's device through the
// push service ("Firebase") or an HTML e-mail from the notices account ("Email").
//
//   TbrlDatosNotificacion n;                       // owned by the caller
//   n.SetMedioNotificacion("Email");
//   n.AgregarParametro("DESTINATARIO", "ana@empresa.mx");
//   n.AgregarParametro("ASUNTO", "...");
//   n.AgregarParametro("CUERPO_MENSAJE", "texto");  // plain text
//   AsignaCuentaCorreo(cuenta, n.Parametros());    // SERVIDOR, PUERTO, ... of a TBrlDatosCorreo
//   TbrlAdministradorNotificaciones a;
//   a.AgregarDatosNotificacion(&n);
//   a.EnviarNotificaciones();                      // raises at the first failure
//
// The push service's host and server key are deployment settings (AjustesDespliegue,
// names below); the key is sent with every push and never logged or shown.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appsserver/config/AjustesDespliegueBrl.h"
#include "common/CorreoBrl.h"
#include "common/ParametrosCapturaBrl.h"

namespace brl {

class TBrlDatosCorreo;

// One notification: its medium ("Firebase" or "Email") and its named parameters
// (names without regard to case; "" for a name never set): DEVICE_ID,
// CUERPO_MENSAJE, ASUNTO, DESTINATARIO, SERVIDOR, PUERTO, PROVEEDOR, REFRESH_TOKEN,
// USUARIO, PASSWORD, REMITENTE.
class TbrlDatosNotificacion {
public:
    TbrlDatosNotificacion() = default;
    explicit TbrlDatosNotificacion(std::string aMedio) : FMedioNotificacion(std::move(aMedio)) {}

    const std::string& MedioNotificacion() const { return FMedioNotificacion; }
    void SetMedioNotificacion(const std::string& v) { FMedioNotificacion = v; }

    void AgregarParametro(const std::string& aParametro, const std::string& aValor);
    std::string GetValorParametro(const std::string& aParametro) const;
    const TbrlParametrosCaptura& Parametros() const { return FParametros; }
    TbrlParametrosCaptura& Parametros() { return FParametros; }

private:
    std::string FMedioNotificacion;
    TbrlParametrosCaptura FParametros;
};

class IbrlNotificador {
public:
    virtual ~IbrlNotificador() = default;
    // Sends the notification of the record; raises on failure.
    virtual void Notificar() = 0;
    // Keeps the record (not owned).
    virtual void SetDatosNotificacion(const TbrlDatosNotificacion* aDatosNotificacion) = 0;
};

struct TbrlAjustesPush {
    static constexpr const char* NombreHost = TbrlAjustesDespliegue::HostNotificacionesPush;
    static constexpr const char* NombreLlave = TbrlAjustesDespliegue::LlaveServidorPush;
    std::string Host;            // host[:port] of the push service
    std::string LlaveServidor;   // server key, sent as "key=" + key
    // Read from the deployment settings now; a missing one raises the settings' message.
    static TbrlAjustesPush Leer();
};

// Push: POST {"to": DEVICE_ID, "notification": {"body": CUERPO_MENSAJE}} to
// https://<host>/fcm/send with "Authorization: key=<server key>", 30 s time-out.
// Only status 200 is success; otherwise "Hubo un problema al notificar: " CR LF and
// the service's answer.
class TbrlNotificadorFirebase : public IbrlNotificador {
public:
    static constexpr int TimeoutMs = 30000;
    void Notificar() override;
    void SetDatosNotificacion(const TbrlDatosNotificacion* aDatosNotificacion) override {
        FDatosNotificacion = aDatosNotificacion;
    }
    // The JSON text sent for the record.
    static std::string MensajePush(const TbrlDatosNotificacion& aDatos);

private:
    const TbrlDatosNotificacion* FDatosNotificacion = nullptr;
};

// E-mail: the template with "<p> " + CUERPO_MENSAJE + " </p>" as its content (the
// text's "&", "<" and ">" as entities), sent through TbrlCorreo with the record's
// account; USUARIO is the record's REMITENTE. A failed send raises the sender's
// description followed by its exception text.
class TbrlNotificadorCorreo : public IbrlNotificador {
public:
    void Notificar() override;
    void SetDatosNotificacion(const TbrlDatosNotificacion* aDatosNotificacion) override {
        FDatosNotifiacion = aDatosNotificacion;
    }
    // FParams as Notificar fills it (also the body).
    const TbrlParametrosCaptura& Params() const { return FParams; }
    void PreparaCorreo();

private:
    TbrlParametrosCaptura FParams;
    TbrlCorreo FCorreo;
    const TbrlDatosNotificacion* FDatosNotifiacion = nullptr;
};

class TbrlFactoryNotificadores {
public:
    // Exactly "Firebase" or "Email"; any other text raises "Notificador no reconocido.".
    std::shared_ptr<IbrlNotificador> GetNotificador(const std::string& aTipo);
};

class TbrlAdministradorNotificaciones {
public:
    // Appends a record (not owned; it must outlive the sending).
    void AgregarDatosNotificacion(const TbrlDatosNotificacion* aDatosNotificacion);
    // Sends every record in the order added; the first failure stops the sending and
    // propagates. The records stay in the list.
    void EnviarNotificaciones();
    // The same, each record whatever became of the ones before: a failure is handed to
    // AFallo with its record, its text and whether the mail may have been delivered all the
    // same (its end went and no reply came), and the sending goes on.
    void EnviarCadaNotificacion(
        const std::function<void(const TbrlDatosNotificacion&, const std::string&, bool)>& AFallo);
    std::size_t NumNotificaciones() const { return FDatosNotificacion.size(); }

private:
    static void Envia(TbrlFactoryNotificadores& AFactory, const TbrlDatosNotificacion& ADatos);
    std::vector<const TbrlDatosNotificacion*> FDatosNotificacion;
};

// The error log's entry of a notice that failed (AAviso: what it was, "a <address> el aviso
// \"<subject>\" de ..."), with its cause as EnviarCadaNotificacion handed it: one that may
// have arrived is told so, never as not sent.
std::string EntradaAvisoFallido(const std::string& AAviso, const std::string& ACausa, bool APuedeHaberseEntregado);

}  // namespace brl
