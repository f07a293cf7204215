/*
 * Opens a session from the command line. The constructor ties each transaction and procedure to
 * its database, Conectar attaches the databases, and Inicia then builds the shared services on the
 * open connections. The company file's name is read from the configuration database, so that
 * attach has to come first, while the metadata attach needs neither and runs beside them. Failures
 * pass through ComoPerdida while the databases can still tell whether a connection was lost. The
 * destructor goes the other way: services are released first, connections closed last.
 */
#include "payrolllib/BrelantoDM.h"

#include <exception>
#include <iostream>
#include <thread>

#include "common/DatosEmpresaBrl.h"
#include "common/ExceptionBrl.h"
#include "common/FechaServidorBrl.h"
#include "common/PreferEmpresaBrl.h"
#include "common/RegistryBrl.h"
#include "common/ui/ChecadorSeguridadBrl.h"
#include "platform/db/Error.h"
#include "reports/CfdRBBrlFuncs.h"
#include "reports/StringsRBBrlFuncs.h"

namespace brl {

namespace {

TBrlDataModule* gModulo = nullptr;

const std::string kConsulte = "\rConsulte al Administrador del sistema.";

constexpr std::intptr_t kIscIoError = 335544344;  // the file could not be opened

// A missing argument becomes an empty text instead of an out-of-range read, so a short command
// line gets past this point and fails in a later check or attach.
std::string Argumento(const std::vector<std::string>& a, std::size_t i) { return i < a.size() ? a[i] : std::string(); }

}  // namespace

TBrlDataModule* BrlDataModule() { return gModulo; }

// The prefix must already end with its delimiter, since none is added after it: with "/" as the
// separator, "/datos/" gives "/datos/System/Metadatos.fdb".
std::string TBrlDataModule::RutaMetadatos(const std::string& p) {
    return p + "System" + std::string(1, SeparadorRutaDe(p)) + "Metadatos." + "fdb";
}
std::string TBrlDataModule::RutaConfig(const std::string& p) {
    return p + "System" + std::string(1, SeparadorRutaDe(p)) + "Config." + "fdb";
}
// Company files lie directly at the prefix, not under System: "/datos/" and "DEMO" give
// "/datos/DEMO.fdb".
std::string TBrlDataModule::RutaEmpresa(const std::string& p, const std::string& n) { return p + n + "." + "fdb"; }

TBrlDataModule::TBrlDataModule(const std::vector<std::string>& AArgs) {
    // Published before any other step, so code called during the construction can already reach
    // the module through BrlDataModule.
    gModulo = this;
    FPrefijo = Argumento(AArgs, 1);
    FEmpresaId = Argumento(AArgs, 2);
    FUsuario = Argumento(AArgs, 3);
    FClave = Argumento(AArgs, 4);
    FNomConexion = Argumento(AArgs, 5);
    if (FClave == "-") {
        // The launcher's safe form: the password on the first line of standard input.
        std::string linea;
        std::getline(std::cin, linea);
        // getline drops only the line feed; with CR LF input the carriage return would otherwise
        // become part of the password.
        if (!linea.empty() && linea.back() == '\r') linea.pop_back();
        FClave = linea;
    }
    EstableceUbicacionBD(FPrefijo);
    auto& vp = ValoresProcesoInicio();
    vp.NombreConexion = FNomConexion;
    vp.EmpresaId = FEmpresaId;
    vp.NombreUsuario = FUsuario;
    reports::SetUsuarioBrelanto(FUsuario);

    trnsConfigSP.SetDefaultDatabase(&dtbsConfig);
    // With "wait" a lock conflict blocks until the other transaction ends; the "nowait" ones below
    // raise an error at once.
    trnsConfigSP.TRParams() = {"read_committed", "wait"};
    trnsBrelantoSP.SetDefaultDatabase(&dtbsBrelanto);
    trnsBrelantoSP.TRParams() = {"read_committed", "rec_version", "nowait"};
    trnsMetaDatosSP.SetDefaultDatabase(&dtbsMetadatos);
    trnsMetaDatosSP.TRParams() = {"read"};
    // "concurrency" gives each report transaction a stable snapshot: what others commit while it
    // is active stays out of its results.
    for (auto* t : {&trnsReportes, &trnsSubReportes}) {
        t->SetDefaultDatabase(&dtbsBrelanto);
        t->TRParams() = {"concurrency", "nowait"};
    }
    spGetObjetoSeguridad.SetDatabase(&dtbsMetadatos);
    spGetObjetoSeguridad.SetTransaction(&trnsMetaDatosSP);
    spGetObjetoSeguridad.SetStoredProcName("GET_OBJETO_SEGURIDAD");
    spDerechoHabilitado.SetDatabase(&dtbsConfig);
    spDerechoHabilitado.SetTransaction(&trnsConfigSP);
    spDerechoHabilitado.SetStoredProcName("DERECHO_HABILITADO");

    Conectar();
    // Without a company connection no service is built, and RegistryEmpresa, DatosEmpresa and
    // PreferEmpresa return nullptr.
    if (!dtbsBrelanto.Connected()) return;
    try {
        Inicia();
    } catch (...) {
        std::rethrow_exception(ComoPerdida(std::current_exception()));
    }
}

// Needs the user id and company access that ConectarEmpresa has stored. The order matters: each
// registry comes before the objects that read from it, and the server date before the preferences,
// which are built on a reference to it.
void TBrlDataModule::Inicia() {
    auto& vp = ValoresProcesoInicio();
    vp.UsuarioId = FUsuarioId;
    vp.AccesoEmpresas = FAccesoEmpresas;
    FRegConfig = CreaRegistryConfig(&dtbsConfig);
    CreaChecadorSeguridad(EsSysdba(), std::stoi(FUsuarioId), &dtbsConfig, &spGetObjetoSeguridad, &spDerechoHabilitado);
    FRegEmpresa = CreaRegistryEmpresa(&dtbsBrelanto);
    FDatosEmpresa = std::make_unique<TbrlDatosEmpresa>();
    FDatosEmpresa->SetRegistry(FRegEmpresa.get());
    FDatosEmpresa->LeeDatos();
    FFechaServidor = std::make_unique<TbrlFechaServidor>();
    FFechaServidor->SetDatabase(&dtbsBrelanto);
    FPrefer = std::make_unique<TbrlPreferEmpresaNO>(*FFechaServidor);
    FPrefer->SetRegistry(FRegEmpresa.get());
    FPrefer->LeeDatos();
    reports::SetBaseMetadatosRB(&dtbsMetadatos);
    reports::SetBaseEmpresaRB(&dtbsBrelanto);
}

// Releases users before what they use: the preferences before the server date they were given,
// both registry readers before the company registry, and everything before the connections.
// Exceptions are swallowed because one leaving a destructor would end the process.
TBrlDataModule::~TBrlDataModule() {
    try {
        reports::SetBaseMetadatosRB(nullptr);
        reports::SetBaseEmpresaRB(nullptr);
        reports::SetUsuarioBrelanto("");
        LimpiaChecadorSeguridad();
        FPrefer.reset();
        FFechaServidor.reset();
        FDatosEmpresa.reset();
        FRegEmpresa.reset();
        FRegConfig.reset();
        Desconectar();
    } catch (...) {
    }
    // Cleared only if it still points here, so destroying an older module doesn't hide a newer
    // one.
    if (gModulo == this) gModulo = nullptr;
}

void TBrlDataModule::Conecta(TbrlDADatabase& db, const std::string& ruta, bool conRol) {
    // Closed and emptied first, so a repeated attach starts from the new path and doesn't pile up
    // a second user, password or role.
    db.Close();
    db.SetDatabase(ruta);
    db.Params().clear();
    db.Options().Charset = "ISO8859_1";
    db.Params().push_back("user_name=" + FUsuario);
    db.Params().push_back("password=" + FClave);
    // The role is asked for only on the configuration and company attaches, and not for SYSDBA.
    if (conRol && !EsSysdba()) db.Params().push_back("sql_role_name=HPAYPTA_LSLOTLOC");
    try {
        db.Open();
    } catch (const db::DatabaseError& e) {
        // A database or its server out of reach for now (the apps server tries again): its
        // own exit code, and the database named. A metadata file that can't be opened lasts.
        if (!e.Unreachable() || (&db == &dtbsMetadatos && e.HasCode(kIscIoError))) throw;
        throw TbrlException("No fue posible conectarse a la base de datos " + ruta + ".\n" + e.what(),
                            kCodigoBaseInaccesible, "TBrlDataModule", "Conecta", "");
    }
}

void TBrlDataModule::Conectar() {
    // The metadata database is attached on a thread of its own while the configuration
    // and company databases are attached here, one after the other: the attaches are
    // most of the program's start. A failure of the metadata attach is the one
    // reported, as when it came first; whatever was opened is closed.
    std::exception_ptr fallaMetadatos, falla;
    // An exception leaving the thread's function would terminate the process, so it is carried out
    // in fallaMetadatos.
    std::thread metadatos([&] {
        try {
            ConectarMetadatos();
        } catch (...) {
            fallaMetadatos = std::current_exception();
        }
    });
    // Caught here too, because the join below must be reached: destroying a thread that is still
    // joinable terminates the process.
    try {
        ConectarConfig();
        if (dtbsConfig.Connected()) ConectarEmpresa();
    } catch (...) {
        falla = std::current_exception();
    }
    // Until this returns, neither fallaMetadatos nor dtbsMetadatos may be touched here; the checks
    // and the closing below rely on it.
    metadatos.join();
    if (fallaMetadatos) falla = fallaMetadatos;
    if (!falla) return;
    // Asked before Desconectar, while the databases are still in the state the failure left them
    // in.
    falla = ComoPerdida(falla);
    try {
        // A second error while closing is dropped, so the caller gets the one that started it.
        Desconectar();
    } catch (...) {
    }
    std::rethrow_exception(falla);
}

std::string TBrlDataModule::BasePerdida() {
    for (auto* db : {&dtbsConfig, &dtbsBrelanto, &dtbsMetadatos})
        if (db->Lost()) return db->DBName();
    return {};
}

// Rethrows the failure only to read its text and code. One already marked kCodigoBaseInaccesible
// goes back as it is, so it isn't wrapped twice; one that is not a std::exception leaves the text
// empty but is still converted when a connection is lost.
std::exception_ptr TBrlDataModule::ComoPerdida(std::exception_ptr AFalla) {
    std::string texto;
    try {
        std::rethrow_exception(AFalla);
    } catch (const TbrlException& e) {
        if (e.CodigoError() == kCodigoBaseInaccesible) return AFalla;
        texto = e.what();
    } catch (const std::exception& e) {
        texto = e.what();
    } catch (...) {
    }
    const std::string base = BasePerdida();
    if (base.empty()) return AFalla;
    return std::make_exception_ptr(TbrlException(texto + "\nSe perdió la conexión con la base de datos " + base + ".",
                                                 kCodigoBaseInaccesible, "TBrlDataModule", "ComoPerdida", ""));
}

void TBrlDataModule::ConectarMetadatos() { Conecta(dtbsMetadatos, RutaMetadatos(FPrefijo), false); }
void TBrlDataModule::ConectarConfig() { Conecta(dtbsConfig, RutaConfig(FPrefijo), true); }

// Work not yet committed is discarded. Inactive transactions are skipped, so this also serves
// after a connection that stopped halfway.
void TBrlDataModule::Desconectar() {
    for (auto* t : {&trnsReportes, &trnsSubReportes, &trnsBrelantoSP, &trnsConfigSP, &trnsMetaDatosSP})
        if (t->Active()) t->Rollback();
    dtbsBrelanto.Close();
    dtbsMetadatos.Close();
    dtbsConfig.Close();
}

// The transaction is rolled back and the databases closed by Conectar, once the
// metadata attach has ended.
void TBrlDataModule::Falla(const std::string& mensaje) {
    throw TbrlException(mensaje, 100, "TBrlDataModule", "ConectarEmpresa", "");
}

// Checks the user, then looks up the company, both in the configuration database, and attaches the
// company's file last. Each check relies on Falla throwing: the field reads after it need a row to
// be there.
void TBrlDataModule::ConectarEmpresa() {
    if (!EsSysdba()) {
        if (!trnsConfigSP.Active()) trnsConfigSP.StartTransaction();
        TbrlDAQuery u;
        u.SetTransaction(&trnsConfigSP);
        u.SQL().SetText("select * from USUARIOS\nwhere NOMBRE = :NOMBRE");
        u.ParamByName("NOMBRE").SetValue(db::Value(FUsuario));
        u.Open();
        if (u.Eof())
            Falla("\"" + FUsuario + "\" no es un usuario Brelanto en la conexión \"" + FNomConexion + "\"." + kConsulte);
        // Only "A" lets the user in; any other status, an empty one included, is refused.
        if (u.FieldByName("ESTATUS").AsString() != "A")
            Falla("No es posible iniciar la sesión.\rEl usuario \"" + FUsuario + "\" está dado de baja." + kConsulte);
        FUsuarioId = u.FieldByName("USUARIO_ID").AsString();
        FAccesoEmpresas = u.FieldByName("ACCESO_EMPRESAS").AsString();
        u.Close();
        trnsConfigSP.Commit();
    } else {
        // SYSDBA needs no row in USUARIOS. "T" is not "L", so the company query below stays
        // unfiltered.
        FUsuarioId = "-1";
        FAccesoEmpresas = "T";
    }
    // For an ordinary user the commit above ended the first transaction; for SYSDBA none has been
    // started here yet.
    if (!trnsConfigSP.Active()) trnsConfigSP.StartTransaction();
    TbrlDAQuery e;
    e.SetTransaction(&trnsConfigSP);
    std::string sql = "SELECT * FROM EMPRESAS A";
    // With access "L" only companies linked to the user are read. The WHERE on B's column drops
    // the unmatched rows the outer join would keep.
    const bool propias = !EsSysdba() && FAccesoEmpresas == "L";
    if (propias)
        sql += "\nLEFT OUTER JOIN EMPRESAS_USUARIOS B ON (A.EMPRESA_ID=B.EMPRESA_ID)\nWHERE (B.USUARIO_ID=:USUARIO_ID)";
    e.SQL().SetText(sql);
    if (propias) e.ParamByName("USUARIO_ID").SetValue(db::Value(std::stoi(FUsuarioId)));
    e.Open();
    if (e.Eof())
        Falla("No existe ninguna empresa en la conexión \"" + FNomConexion + "\"." + kConsulte);
    const int empresa = std::stoi(FEmpresaId);  // not a number: the conversion error ends the run
    bool hallada = false;
    for (; !e.Eof(); e.Next())
        if (e.FieldByName("EMPRESA_ID").AsInteger() == empresa) {
            FNombreCorto = e.FieldByName("NOMBRE_CORTO").AsString();
            hallada = true;
            break;
        }
    // A company that exists but isn't linked to a user with "L" access is not in the rows read, so
    // it gets this same message.
    if (!hallada)
        Falla("La empresa seleccionada no existe en la conexión \"" + FNomConexion + "\"." + kConsulte);
    e.Close();
    // The configuration transaction ends before the company attach, so it isn't held open for the
    // session.
    trnsConfigSP.Commit();
    ValoresProcesoInicio().NombreEmpresa = FNombreCorto;
    Conecta(dtbsBrelanto, RutaEmpresa(FPrefijo, FNombreCorto), true);
}

}  // namespace brl
