#pragma once
// The data module of the payroll library application: reads arguments 1 to 5, opens
// the metadata, configuration and company databases, checks that the database user
// may use the company, and creates the shared services of the common library.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/DAStoredProcBrl.h"

namespace brl {

class TbrlRegistry;
class TbrlDatosEmpresa;
class TbrlFechaServidor;
class TbrlPreferEmpresaNO;

class TBrlDataModule {
public:
    // AArgs: the command line, position 0 the program. A password argument "-" is read
    // as the first line of standard input. The user and company checks raise
    // TbrlException (code 100) with their message: nobody is there to read a box.
    explicit TBrlDataModule(const std::vector<std::string>& AArgs);
    ~TBrlDataModule();
    TBrlDataModule(const TBrlDataModule&) = delete;
    TBrlDataModule& operator=(const TBrlDataModule&) = delete;

    TbrlDADatabase dtbsMetadatos, dtbsConfig, dtbsBrelanto;
    TbrlDATransaction trnsConfigSP, trnsBrelantoSP, trnsMetaDatosSP, trnsReportes, trnsSubReportes;
    TbrlDAStoredProc spGetObjetoSeguridad, spDerechoHabilitado;

    const std::string& Prefijo() const { return FPrefijo; }
    const std::string& EmpresaId() const { return FEmpresaId; }
    const std::string& Usuario() const { return FUsuario; }
    const std::string& NomConexion() const { return FNomConexion; }
    const std::string& UsuarioId() const { return FUsuarioId; }
    const std::string& NombreCorto() const { return FNombreCorto; }
    bool EsSysdba() const { return FUsuario == "SYSDBA"; }

    TbrlRegistry* RegistryEmpresa() const { return FRegEmpresa.get(); }
    TbrlDatosEmpresa* DatosEmpresa() const { return FDatosEmpresa.get(); }
    TbrlPreferEmpresaNO* PreferEmpresa() const { return FPrefer.get(); }

    // The three paths the prefix gives (the separator follows the prefix's kind).
    static std::string RutaMetadatos(const std::string& APrefijo);
    static std::string RutaConfig(const std::string& APrefijo);
    static std::string RutaEmpresa(const std::string& APrefijo, const std::string& ANombreCorto);

    void Desconectar();

    // The location of the first of its databases whose connection was lost (the network,
    // the server stopped or restarted), "" when none.
    std::string BasePerdida();
    // A failure met while one of its connections is lost, as a database out of reach
    // (TbrlException kCodigoBaseInaccesible naming it, after the failure's own text): the
    // errors that follow a loss are of any kind. Any other failure unchanged.
    std::exception_ptr ComoPerdida(std::exception_ptr AFalla);

private:
    void Inicia();
    void Conectar();
    void ConectarMetadatos();
    void ConectarConfig();
    void ConectarEmpresa();
    void Conecta(TbrlDADatabase& db, const std::string& ruta, bool conRol);
    void Falla(const std::string& mensaje);

    std::string FPrefijo, FEmpresaId, FUsuario, FClave, FNomConexion;
    std::string FUsuarioId, FAccesoEmpresas, FNombreCorto;
    std::unique_ptr<TbrlRegistry> FRegConfig, FRegEmpresa;
    std::unique_ptr<TbrlDatosEmpresa> FDatosEmpresa;
    std::unique_ptr<TbrlFechaServidor> FFechaServidor;
    std::unique_ptr<TbrlPreferEmpresaNO> FPrefer;
};

// The module of the run (nullptr before it is created).
TBrlDataModule* BrlDataModule();

}  // namespace brl
