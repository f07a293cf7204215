#pragma once
// The entry through which the routes reach an employee's payroll information. The
// route sets the references an operation needs (not owned), calls it and frees the
// object.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/http/Json.h"
#include "platform/os/DateTime.h"

namespace brl {

class TBrlDatosConexionBD;
class TBrlDatosCorreo;
class IbrlDatosSolicitud;

// One payslip e-mail job: the route fills it, ValidarEnvioEmail adds Email.
struct TParamsEmail {
    std::string Conexion;     // database location prefix of the connection
    std::string EmpresaId;    // EMPRESA_ID in decimal
    std::string Usuario;      // database user
    std::string Clave;        // database password
    std::string NomConexion;  // connection name as sent
    std::string FechaIni;     // the period's texts as sent
    std::string FechaFin;
    std::string Email;        // the employee's address
    std::string ClaveCorreo;  // what the mail's Message-ID is made from ("": a fresh one)
};

// How a payslip run goes besides its job: the time limit of its export, what runs once
// the mail's message has all but reached the mail server, before its end goes (it may raise
// to give the run up: the server takes nothing),
// and where what a successful export wrote to its standard errors goes (the error log
// when none).
struct TOpcionesEnvioPagos {
    std::optional<std::chrono::seconds> PlazoExportacion;
    std::function<void()> AntesDeEnviar;
    std::string* AvisosExportacion = nullptr;
};

// A vacation request from the app.
struct TInfoSolicitudVacaciones {
    TDateTime Fecha = TDateTime::FromDate(1970, 1, 1);
    std::int8_t DiasSolicitados = 0;
    std::string Descripcion;
    std::string Conexion;
    std::string Usuario;
    std::string Password;
    std::string EmpresaId;
    std::string NombreConexion;
};

class TBrlInfoNomina {
public:
    static constexpr const char* MensajeSinConexion = "No se han configurado los datos de la conexión.";
    static constexpr const char* MensajeSinConexionConfig = "No se han configurado los datos de la conexión del Config.";
    static constexpr const char* MensajeSinCorreo = "No se han configurado los datos del correo.";

    void SetDatosConexionBD(const TBrlDatosConexionBD* aDatos) { FDatosConexionBD = aDatos; }
    void SetDatosConexionConfig(const TBrlDatosConexionBD* aDatos) { FDatosConexionConfig = aDatos; }
    void SetDatosCorreo(const TBrlDatosCorreo* aDatos) { FDatosCorreo = aDatos; }
    // The company's name as the request gave it, for the entries of the error log.
    void SetEmpresa(const std::string& aEmpresa) { FEmpresa = aEmpresa; }

    // The employee's information (TBrlPersistorInfoNomina::GetInfoUsuario).
    http::TJsonObject GetInfoUsuario(const std::string& aUsuario);

    // The queries of the persistor of the same names (aRFC: the Basic user).
    http::TJsonObject GetPagosNomina(const std::string& aRFC, TDateTime aFechaIni, TDateTime aFechaFin);
    http::TJsonObject GetPrestamos(const std::string& aRFC);
    http::TJsonObject GetInfoDiasVacaciones(const std::string& aRFC, TDateTime aFecha);
    http::TJsonObject GetInfoSolicitudesEmpleado(const std::string& aRFC, TDateTime aFechaIni, TDateTime aFechaFin);
    http::TJsonObject GetSolicitudesSubordinados(const std::string& aRFC, TDateTime aFechaIni, TDateTime aFechaFin);

    // The checks made before the payslips are promised: the user's e-mail address
    // (into aParams.Email), one employee, readable period dates, the payroll library
    // program, a payroll print form, bank accounts for cheque payments.
    void ValidarEnvioEmail(const std::string& aUsuario, TParamsEmail& aParams);
    // The payslip run: the program exports into a private run folder under the
    // temporary folder, held while the run lasts, the ZIP file is mailed, the run folder is
    // removed (unless a failed export left files in it, or it was the service's stop that
    // ended it).
    void EnviarEmailPagosNomina(const std::string& aUsuario, const TParamsEmail& aParams,
                                const TOpcionesEnvioPagos& aOpciones = {});
    // At the start: removes the run folders (and the runs' own folders) of the temporary
    // folder that no running process holds, what a run cut by a stop or a kill left.
    static void BorraCorridasCortadas() noexcept;

    // The vacation request actions, each in a transaction of its own on a pooled
    // connection: "Pendiente"; the word and "AccionJefe" of aAccion ("word|S");
    // "Eliminar".
    void CrearSolicitudVacaciones(const std::string& aRFC, const TInfoSolicitudVacaciones& aSolicitud);
    void AccionJefeVacaciones(const std::string& aRFC, const std::string& aAccion, const std::string& aSolicitudId,
                              const std::string& aDescripcion);
    void EliminarSolicitudVacaciones(const std::string& aRFC, int aSolicitudId);

protected:
    // Each raises TbrlException 400 with its message when the reference is missing.
    const TBrlDatosConexionBD& RequiereConexion() const;
    const TBrlDatosConexionBD& RequiereConexionConfig() const;
    const TBrlDatosCorreo& RequiereCorreo() const;
    // Runs the action of the word with the data aLlenaDatos gives (it receives the
    // EMPLEADO_ID of aRFC).
    void EjecutaAccionSolicitud(const std::string& aPalabra,
                                const std::function<void(IbrlDatosSolicitud&, int)>& aLlenaDatos,
                                const std::string& aRFC);

    const TBrlDatosConexionBD* FDatosConexionBD = nullptr;
    const TBrlDatosConexionBD* FDatosConexionConfig = nullptr;
    const TBrlDatosCorreo* FDatosCorreo = nullptr;
    std::string FEmpresa;
};

}  // namespace brl
