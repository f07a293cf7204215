#pragma once
// The store of the payslip e-mail jobs of "/Nomina/EnviaPagosNominaEmail": table
// TRABAJOS_OLVINDRA of the connection's configuration database (System/Config.fdb,
// which every instance reaches with the settings file's account). A row is kept from
// before the route's answer until the mail server has accepted the mail or the job's
// failure is in the error log; it names the process that holds it (PROPIETARIO) and
// until when (VIGENCIA_TOMA).
#include <cstdint>
#include <string>
#include <vector>

#include "appsserver/config/PoolConexionesBrl.h"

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
    int Intentos = 0;      // mail attempts that failed for a passing reason
};

// "los pagos de nómina de <RFC> del <inicio> al <fin>".
std::string DescribeTrabajoPagos(const TTrabajoPagos& ATrabajo);

// The jobs of one configuration database. Each call runs in a transaction of its own
// ("nowait") on a pooled connection and commits; database failures raise as the
// persistors raise them. A job another transaction is changing counts as not taken;
// the other changes are tried again a few times when they meet one.
class TbrlAlmacenTrabajosPagos {
public:
    explicit TbrlAlmacenTrabajosPagos(const TBrlDatosConexionBD& AConfig) : FConfig(AConfig) {}

    // Keeps the job, held by AProceso for AVigencia seconds; its new id.
    std::int64_t Inserta(const TTrabajoPagos& ATrabajo, const std::string& AProceso, int AVigencia);
    // Up to ACuantos jobs that may be taken now, in the order accepted: free, or their
    // holder's hold lapsed, and due.
    std::vector<TTrabajoPagos> Disponibles(int ACuantos);
    // Takes one of those; false when it is not to be taken (any more).
    bool Toma(std::int64_t AId, const std::string& AProceso, int AVigencia);
    // Lets go the jobs held by other lives of the stable name AEstable than AProceso
    // (an earlier life that ended without letting them go); how many.
    int LiberaVidasAnteriores(const std::string& AEstable, const std::string& AProceso);
    // Renews the hold of every job of AProceso; how many.
    int Renueva(const std::string& AProceso, int AVigencia);
    // Renews the hold of one job; false when AProceso does not hold it.
    bool Conserva(std::int64_t AId, const std::string& AProceso, int AVigencia);
    // Lets the job go, for any process to take; LiberaVarios in one transaction, how many.
    bool Libera(std::int64_t AId, const std::string& AProceso);
    int LiberaVarios(const std::vector<std::int64_t>& AIds, const std::string& AProceso);
    // Lets it go after a passing failure: one attempt more, not to be taken before
    // APausa seconds, the failure's text kept.
    bool Reintenta(std::int64_t AId, const std::string& AProceso, int APausa, const std::string& AFallo);
    // Removes the job (whoever holds it).
    bool Elimina(std::int64_t AId);

    const TBrlDatosConexionBD& Config() const { return FConfig; }

private:
    TBrlDatosConexionBD FConfig;
};

}  // namespace brl
