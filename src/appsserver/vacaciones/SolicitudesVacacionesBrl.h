#pragma once
// The workflow of an employee's vacation request (table SOLICITUDES, NOM_TABLA
// 'EMPLEADOS', TIPO_SOLICITUD '1'): creation ("Pendiente"), deletion of a pending
// request ("Eliminar"), the boss's approval to human resources ("PendienteRH") and the
// rejection or cancellation ("Cancelar"). An action validates, changes the request in
// the caller's transaction, commits, and only then notifies the people concerned
// (push or e-mail); a failed notification never undoes the change.
//
//   TbrlFactoryAccionesSolicitudesVacaciones factory;
//   auto accion = factory.GetAccionSolicitud("Pendiente");
//   auto datos = std::make_shared<TbrlDatosSolicitudVacaciones>();
//   datos->AgregarValor("Fecha", "02/03/2026"); ...
//   accion->SetDatosSolicitud(datos);
//   accion->SetTransaction(&transaccion);          // started; the caller frees it
//   TbrlAdministradorSolicitudes().EjecutaAccion(*accion);
//
// The actions on one employee's requests take turns (TbrlBloqueoEmpleado): a new
// request from its first check on, a deletion, and a decision once it knows whose
// request it is; each holds the turn until its change is committed (or rolled back by
// the caller), so the checks of the next one see it.
//
// Boss rule: the employee's immediate boss; without one, the boss of the employee's
// department; when the department has none, the company's boss (preference
// JEFE_EMPRESA_ID). An employee without immediate boss and without department has no
// boss. A boss acts only on the requests of the employees whose boss they are.
// Human resources are the employees whose numbers (EMPLEADOS.NUMERO, separated by
// commas) the company preference EMPLEADOS_RH lists; none when it is missing.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appsserver/notify/BloqueoEmpleadoBrl.h"
#include "appsserver/notify/NotificacionesBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ParametrosCapturaBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

class IbrlDatosSolicitud {
public:
    virtual ~IbrlDatosSolicitud() = default;
    // Sets the value (a name set before keeps its place).
    virtual void AgregarValor(const std::string& aNombre, const std::string& aValor) = 0;
    // A name never set raises "El campo solicitado no existe".
    virtual std::string GetValorCampo(const std::string& aCampo) const = 0;
};

class TbrlDatosSolicitudVacaciones : public IbrlDatosSolicitud {
public:
    void AgregarValor(const std::string& aNombre, const std::string& aValor) override;
    std::string GetValorCampo(const std::string& aCampo) const override;

private:
    TbrlParametrosCaptura FParamsCaptura;
};

class IbrlAccionSolicitud {
public:
    virtual ~IbrlAccionSolicitud() = default;
    // Checks; raises on refusal. Changes nothing but through the vacation-periods job.
    virtual void Validar() = 0;
    // Performs the change, commits, notifies.
    virtual void EjecutarAccion() = 0;
    virtual void SetDatosSolicitud(std::shared_ptr<IbrlDatosSolicitud> aDatosSolicitud) = 0;
    virtual std::shared_ptr<IbrlDatosSolicitud> GetDatosSolicitud() const = 0;
    virtual void SetTransaction(TbrlDATransaction* aValue) = 0;
};

class IbrlFactoryAccionesSolicitud {
public:
    virtual ~IbrlFactoryAccionesSolicitud() = default;
    virtual std::shared_ptr<IbrlAccionSolicitud> GetAccionSolicitud(const std::string& aTipoAccion) = 0;
};

// "Pendiente", "Eliminar", "PendienteRH", "Cancelar" (exact case); "Aprobar" raises
// "No implementado ", any other word "Error: El tipo de acción no es válido.".
class TbrlFactoryAccionesSolicitudesVacaciones : public IbrlFactoryAccionesSolicitud {
public:
    std::shared_ptr<IbrlAccionSolicitud> GetAccionSolicitud(const std::string& aTipoAccion) override;
};

class TbrlAdministradorSolicitudes {
public:
    // Validar, then EjecutarAccion; a refusal of Validar skips the action.
    void EjecutaAccion(IbrlAccionSolicitud& aAccionRealizar);
};

// Base of the actions: request data, transaction, notification records and manager.
class TbrlAccionNotificador : public IbrlAccionSolicitud {
public:
    void SetDatosSolicitud(std::shared_ptr<IbrlDatosSolicitud> aDatosSolicitud) override {
        FDatosSolicitud = std::move(aDatosSolicitud);
    }
    std::shared_ptr<IbrlDatosSolicitud> GetDatosSolicitud() const override { return FDatosSolicitud; }
    void SetTransaction(TbrlDATransaction* aValue) override;

protected:
    TbrlAccionNotificador();
    // The value of a name of the request data.
    std::string Dato(const std::string& aNombre) const;
    int DatoEntero(const std::string& aNombre) const;
    // A new record (owned by the action) with the mail account of the request data.
    TbrlDatosNotificacion& CrearDatosNotificacion();
    void AgregarNotificacion(TbrlDatosNotificacion& aDatos);
    // Sends the added records in order, each whatever became of the ones before; one that
    // can't be sent is one entry of the error log naming the company ("Empresa" of the
    // request data), the request (FSolicitudAvisada), its recipient and why.
    void EnviarNotificacionesAgregadas() noexcept;
    // Commits the transaction, lets the employee's turn go, then sends the added records.
    void ConfirmaYNotifica();
    // Waits for the turn of the requests of the employee (TbrlBloqueoEmpleado), on the
    // transaction's connection.
    void TomaTurno(int aEmpleadoId);
    // Binds the queries to the transaction; raises when it has no database.
    void Vincula(std::initializer_list<TbrlDADataset*> aQueries);
    void IniciaTransaccion();

    // Medium and recipient of a record for an employee: "Firebase" with the device of
    // the employee's additional data when there is one, else "Email" to AEmail.
    void AsignaDestino(TbrlDatosNotificacion& aDatos, int aEmpleadoId, const std::string& aEmail);
    // The employee's boss by the boss rule; false when there is none.
    bool BuscaJefe(int aEmpleadoId, int& aJefeId, std::string& aEmail);
    // True when a payroll run of the employee's pay frequency that ends on or after
    // the date is applied.
    bool ExisteNominaAplicada(int aEmpleadoId, TDateTime aFecha);
    // VALOR of a company preference ("" when missing).
    std::string Preferencia(const std::string& aNombre);

    TbrlAdministradorNotificaciones FAdministradorNotificaciones;
    // What the notices are about ("la solicitud de vacaciones ..."), and whom each goes to,
    // for the entry of one that can't be sent.
    std::string FSolicitudAvisada;
    std::map<const TbrlDatosNotificacion*, std::string> FDestinos;
    std::shared_ptr<IbrlDatosSolicitud> FDatosSolicitud;
    TbrlDATransaction* FTransaction = nullptr;
    std::vector<std::unique_ptr<TbrlDatosNotificacion>> FNotificaciones;
    TbrlBloqueoEmpleado FTurno{TbrlBloqueoEmpleado::SolicitudesVacaciones};

    TbrlDAQuery FibsqlDatosAdicionalesUsuario;
    TbrlDAQuery FibsqlGetInfoJefeInmediato;
    TbrlDAQuery FIbsqlExistenNominasAplicadasVacaciones;
    TbrlDAQuery FibsqlPreferencia;
};

class TbrlAccionPendienteVacaciones : public TbrlAccionNotificador {
public:
    TbrlAccionPendienteVacaciones();
    void Validar() override;
    void EjecutarAccion() override;
    void SetTransaction(TbrlDATransaction* aValue) override;

private:
    bool AdministraPeriodosVacacionales();
    void GeneraPeriodosVacacionales(TDateTime aFecha);
    TbrlDAQuery FibsqlGetInfoSolicitudesActivasEmpleado;
    TbrlDAQuery FIbsqlCrearSolicitudVacaciones;
    TbrlDAQuery FibsqInfoEmpleado;
    TbrlDAQuery FibsqlExistenDocVacacionesEmpleado;
};

class TbrlEliminarSolicitudVacaciones : public TbrlAccionNotificador {
public:
    TbrlEliminarSolicitudVacaciones();
    void Validar() override;
    void EjecutarAccion() override;
    void SetTransaction(TbrlDATransaction* aValue) override;

private:
    TbrlDAQuery FibsqlInfoSolicitudVacEmp;
    TbrlDAQuery FibsqlEliminaSolicitudVac;
};

// The decisions of the boss ("AccionJefe" other than "N") and of human resources
// ("AccionJefe" "N").
class TbrlAccionAceptarRechazarJefeVacaciones : public TbrlAccionNotificador {
public:
    void Validar() override;
    void EjecutarAccion() override;
    void SetTransaction(TbrlDATransaction* aValue) override;

protected:
    TbrlAccionAceptarRechazarJefeVacaciones();
    virtual std::string GetMensajeNotificacion() = 0;
    virtual std::string GetNuevoEstatus() = 0;
    virtual std::string GetMensajeYaProcesada() = 0;
    // The notification a decision of human resources adds after the employee's.
    virtual void NotificaAdicional() = 0;

    bool EsAccionRH() const { return Dato("AccionJefe") == "N"; }

    TbrlDAQuery FibsqlInfoSolicitudVacEmp;
    TbrlDAQuery FibsqlActualizaSolicitud;
    TbrlDAQuery FibsqlDatosEmpleado;

    // Reads the request of "SolicitudId" into the fields below; false when it does not exist.
    bool LeeSolicitud(std::string& aEstatus);

    // The request read by Validar.
    int FSolicitudId = 0;
    int FEmpleadoSolicitud = 0;
    TbrlParametrosCaptura FDatosRenglon;
    std::string NombreEmpleadoSolicitud();
};

class TbrlAccionPendienteRHVacaciones : public TbrlAccionAceptarRechazarJefeVacaciones {
protected:
    std::string GetMensajeNotificacion() override;
    std::string GetNuevoEstatus() override { return "H"; }
    std::string GetMensajeYaProcesada() override;
    void NotificaAdicional() override;
};

class TbrlAccionCancelarVacaciones : public TbrlAccionAceptarRechazarJefeVacaciones {
protected:
    std::string GetMensajeNotificacion() override;
    std::string GetNuevoEstatus() override { return "C"; }
    std::string GetMensajeYaProcesada() override;
    void NotificaAdicional() override;
};

// A date text of the request data (dd/mm/yyyy, optional time); a text that is not
// one raises std::invalid_argument.
TDateTime LeeFechaSolicitud(const std::string& aTexto);

}  // namespace brl
