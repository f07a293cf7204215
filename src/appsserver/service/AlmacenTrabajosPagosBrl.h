#pragma once
// The store of the payslip e-mail jobs of "/Nomina/EnviaPagosNominaEmail": table
// TRABAJOS_OLVINDRA of the connection's configuration database (System/Config.fdb,
// which every instance reaches with the settings file's account). A row is kept from
// before the route's answer until the mail server has accepted the mail or the job's
// failure is in the error log; it names the process that holds it (PROPIETARIO) and
// until when (VIGENCIA_TOMA).
//
// Every time in the rows is the instance's own clock in UTC, bound as a parameter: the
// database server's clock (local time on Firebird 3, which changes for daylight
// saving) is never read. The instances' clocks are kept in step (NTP).
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/service/EntregaTrabajosPagosBrl.h"
#include "platform/os/DateTime.h"

namespace brl {

// What a kept job's row holds (no password or other secret).
struct TTrabajoPagos {
    std::int64_t Id = 0;
    std::string Conexion;  // connection name
    std::string Empresa;   // company name
    std::string Rfc;       // the employee's RFC (the Basic user)
    std::string FechaIni;  // the period as pelvaro reads it (dd/mm/yyyy)
    std::string FechaFin;
    std::string Email;     // the address answered to the app
    // Its delivery: the mark of a send begun, the once-more spent, the tries and the copies
    // that may have arrived (ENTREGA_INCIERTA, INTENTOS_CORREO, ENTREGAS_POSIBLES).
    TEstadoEntrega Entrega;
    TDateTime Aceptado;    // when it was accepted (UTC)
    std::string Propietario;  // its holder when it was read ("" when free)
};

// "los pagos de nómina de <RFC> de la empresa <company> del <start> al <end>".
std::string DescribeTrabajoPagos(const TTrabajoPagos& ATrabajo);

// What the job's mail's Message-ID is made from: what its row keeps of it (its id, its
// acceptance, its connection, company, employee, period and address), so that every try,
// in whichever process, carries the same one and jobs of other stores another.
std::string ClaveCorreoTrabajoPagos(const TTrabajoPagos& ATrabajo);

// An insert whose commit was sent and failed: the row may be kept or not. Carries the
// job's id and the failure as the store raised it.
class TbrlConfirmacionIncierta : public std::runtime_error {
public:
    TbrlConfirmacionIncierta(std::int64_t AId, std::exception_ptr AFallo)
        : std::runtime_error("No se sabe si se guardó el trabajo."), FId(AId), FFallo(std::move(AFallo)) {}
    std::int64_t Id() const { return FId; }
    std::exception_ptr Fallo() const { return FFallo; }

private:
    std::int64_t FId;
    std::exception_ptr FFallo;
};

// The jobs of one configuration database. Each call runs in a transaction of its own
// ("nowait") on a pooled connection and commits; database failures raise as the
// persistors raise them. A job another transaction is changing counts as not taken;
// the other changes are tried again a few times when they meet one, and those made
// job by job (renewals, letting go) leave a row that stays locked to itself.
class TbrlAlmacenTrabajosPagos {
public:
    explicit TbrlAlmacenTrabajosPagos(const TBrlDatosConexionBD& AConfig) : FConfig(AConfig) {}

    // The instance's clock in UTC, which every time of the store is.
    static TDateTime Ahora();

    // Keeps the job, accepted at ATrabajo.Aceptado (now when not given) and held by
    // AProceso for AVigencia seconds; its new id. A commit that failed raises
    // TbrlConfirmacionIncierta.
    std::int64_t Inserta(const TTrabajoPagos& ATrabajo, const std::string& AProceso, int AVigencia);
    // Whether the job is kept.
    bool Existe(std::int64_t AId);
    // Up to ACuantos jobs of the connections AConexiones (the names' case aside) that may
    // be taken now, in the order accepted: free, or their holder's hold lapsed, and due.
    std::vector<TTrabajoPagos> Disponibles(int ACuantos, const std::vector<std::string>& AConexiones);
    // The same of every connection.
    std::vector<TTrabajoPagos> Disponibles(int ACuantos);
    // How many jobs of the connections AConexiones are not held: those that may be
    // taken now, and those whose retry is not yet due.
    struct TSinTomar {
        int Tomables = 0;
        int EnPausa = 0;
    };
    TSinTomar SinTomar(const std::vector<std::string>& AConexiones);
    // Up to ACuantos jobs of other connections than AConexiones that no process has
    // taken for APlazo seconds since they could be taken (accepted, let go, their hold
    // lapsed or their retry due).
    std::vector<TTrabajoPagos> SinAtender(int ACuantos, int APlazo, const std::vector<std::string>& AConexiones);
    // Removes such a job if it still is one; false when it is not (any more).
    bool EliminaSinAtender(std::int64_t AId, int APlazo, const std::vector<std::string>& AConexiones);
    // Takes one of those; false when it is not to be taken (any more).
    bool Toma(std::int64_t AId, const std::string& AProceso, int AVigencia);
    // Lets go the jobs held by other lives of the stable name AEstable than AProceso
    // (an earlier life that ended without letting them go); how many.
    int LiberaVidasAnteriores(const std::string& AEstable, const std::string& AProceso);
    // Renews, job by job, the hold of every job of AProceso; how many.
    int Renueva(const std::string& AProceso, int AVigencia);
    // Renews the hold of one job; false when AProceso does not hold it.
    bool Conserva(std::int64_t AId, const std::string& AProceso, int AVigencia);
    // The same for the job ATrabajo, and notes in the row, committed, that its message
    // goes now (its state marked), with the tries and copies it counts: a process that ends
    // inside the send leaves the row so noted, and the next run knows. AAntesDeConfirmar
    // (tests) runs with the row noted, before the commit.
    bool IniciaEnvio(const TTrabajoPagos& ATrabajo, const std::string& AProceso, int AVigencia,
                     const std::function<void()>& AAntesDeConfirmar = {});
    // Takes back what IniciaEnvio noted of a send that did not begin after all (given up
    // before the message's end, or the outcome of its note unknown) and lets the job go:
    // the row in ATrabajo's state, unmarked. False when AProceso does not hold it.
    bool CancelaEnvio(const TTrabajoPagos& ATrabajo, const std::string& AProceso);
    // Lets the job go, for any process to take; false when AProceso does not hold it.
    // Raises when another transaction keeps the row.
    bool Libera(std::int64_t AId, const std::string& AProceso);
    // Lets the jobs go one by one; how many (a row another transaction keeps stays held).
    int LiberaVarios(const std::vector<std::int64_t>& AIds, const std::string& AProceso);
    // Lets the job ATrabajo go after a passing failure, not to be taken before APausa
    // seconds, the failure's text kept, in ATrabajo's state (unmarked: the send begun has
    // ended).
    bool Reintenta(const TTrabajoPagos& ATrabajo, const std::string& AProceso, int APausa, const std::string& AFallo);
    // Removes the job (whoever holds it).
    bool Elimina(std::int64_t AId);
    // Removes the job if it is the one accepted at AAceptado (to the second): an id of
    // a store made again is another job.
    bool EliminaAceptado(std::int64_t AId, TDateTime AAceptado);

    // Whether it has the table's generator (the ids of the jobs).
    bool TieneGenerador();

    const TBrlDatosConexionBD& Config() const { return FConfig; }

private:
    std::vector<TTrabajoPagos> Disponibles(int ACuantos, const std::vector<std::string>* AConexiones);
    // Renews one hold; with ATrabajo notes that its send begins.
    bool RenuevaUno(std::int64_t AId, const std::string& AProceso, int AVigencia, const TTrabajoPagos* ATrabajo,
                    const std::function<void()>& AAntesDeConfirmar = {});
    TBrlDatosConexionBD FConfig;
};

}  // namespace brl
