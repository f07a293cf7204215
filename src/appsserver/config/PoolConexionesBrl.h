#pragma once
// The target of a database connection and the process-wide factory of pooled
// Firebird connections.
#include <string>

#include "appsserver/config/PoolFisicoBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/ExceptionBrl.h"

namespace brl {

// A local database of a target that does not exist, or a company that EMPRESAS does not
// list (400, the target's MensajeInexistente): a route answers it so; a job tries again,
// as for a database out of reach (a file moved away for a while).
class TbrlBaseInexistente : public TbrlException {
public:
    using TbrlException::TbrlException;
};

class TBrlDatosConexionBD {
public:
    TBrlDatosConexionBD() = default;
    TBrlDatosConexionBD(std::string ADatabasePath, std::string AUsuario, std::string APassword)
        : FDatabasePath(std::move(ADatabasePath)), FUsuario(std::move(AUsuario)), FPassword(std::move(APassword)) {}

    const std::string& DatabasePath() const { return FDatabasePath; }
    void SetDatabasePath(const std::string& v) { FDatabasePath = v; }
    const std::string& Usuario() const { return FUsuario; }
    void SetUsuario(const std::string& v) { FUsuario = v; }
    // In clear, in memory only.
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& v) { FPassword = v; }
    // The answer when a local database of this target does not exist (empty: the
    // connection's own message).
    const std::string& MensajeInexistente() const { return FMensajeInexistente; }
    void SetMensajeInexistente(const std::string& v) { FMensajeInexistente = v; }
    // A company database is served only while the EMPRESAS table of its configuration
    // database (same account) lists the company by that exact NOMBRE_CORTO; empty for any
    // other target.
    const std::string& ConfigEmpresas() const { return FConfigEmpresas; }
    const std::string& Empresa() const { return FEmpresa; }
    void SetEmpresaListada(const std::string& AConfigEmpresas, const std::string& AEmpresa) {
        FConfigEmpresas = AConfigEmpresas;
        FEmpresa = AEmpresa;
    }

private:
    std::string FDatabasePath;
    std::string FUsuario;
    std::string FPassword;
    std::string FMensajeInexistente;
    std::string FConfigEmpresas;
    std::string FEmpresa;
};

// A connection handed out by the pool: destroying the handle (or reset()) gives the
// physical connection back to the pool; disconnecting it first drops it instead.
// Free every transaction and dataset on it before the handle: the connection goes
// on to serve other requests.
using TbrlConexionPool = config::TPoolFisico<TbrlDADatabase>::Handle;

class TbrlPoolConexiones {
public:
    static constexpr const char* MensajeSinConexion = "No fue posible conectarse a la base de datos.";
    static constexpr const char* Rol = "HPAYPTA_LSLOTLOC";

    // At most 100 connections per target, none kept at least, 120 s of life,
    // validated before being handed out again.
    static config::TPoolOpciones OpcionesPredeterminadas();

    explicit TbrlPoolConexiones(config::TPoolOpciones AOpciones = OpcionesPredeterminadas());
    ~TbrlPoolConexiones();
    TbrlPoolConexiones(const TbrlPoolConexiones&) = delete;
    TbrlPoolConexiones& operator=(const TbrlPoolConexiones&) = delete;

    // A connected connection to the target, character set ISO8859_1, with the role
    // unless the user is SYSDBA. Any failure raises "No fue posible conectarse a la
    // base de datos." (a database out of reach as TbrlErrorPasajero, whose detail, for
    // the log, names it with the engine's text; the engine's error nested in either), or
    // TbrlBaseInexistente with the target's MensajeInexistente when its local file does
    // not exist or, for a company target, when EMPRESAS does not list it (then its file is
    // never opened). Safe from any thread.
    TbrlConexionPool NuevaConexion(const TBrlDatosConexionBD& ADatosConexion);

    // The parameter lines of a connection to that target.
    static std::vector<std::string> ParametrosConexion(const TBrlDatosConexionBD& ADatosConexion);

    // Closes the idle connections (at the end of the process).
    void CierraInactivas() { FPool.CierraInactivas(); }
    // Ends the pool's sweeper and closes its connections (at the end of the process,
    // once no thread uses the pool).
    void Cierra() { FPool.Cierra(); }
    // Idle and total connections of a target.
    std::pair<int, int> Cuenta(const TBrlDatosConexionBD& ADatosConexion);

private:
    static std::string Clave(const TBrlDatosConexionBD& ADatosConexion);
    // Raises TbrlBaseInexistente unless the company's EMPRESAS lists it.
    void RevisaEmpresaListada(const TBrlDatosConexionBD& ADatosConexion);
    config::TPoolFisico<TbrlDADatabase> FPool;
};

// The apps server's one pool, reached by the routes and by the components that open
// their own connections. Created at first use and kept until the process ends:
// background work may take connections after every request is over.
TbrlPoolConexiones& PoolConexionesProceso();

}  // namespace brl
