#pragma once
// The REST module of the apps server: the route table, the routines every route
// shares (Basic credentials, query-string inputs, transactions, the request
// context), the JSON answer and the mapping of failures to status codes.
//
// A route is a member handler of TRestModuleForm. Its frame:
//   Response.SetStatusCode(400);
//   TJsonObject answer;
//   ... steps outside the protected block (a failure there leaves the handler and
//       is answered with status 500 and the HTML error page) ...
//   try { ... Response.SetStatusCode(200); }
//   catch (...) { auto e = AsignaError(std::current_exception(), Response, answer); ... }
//   EscribeRespuesta(Response, answer);
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/Json.h"
#include "platform/http/WebModule.h"

namespace brl {

class TBrlDatosConexionBD;
class TBrlDatosCorreo;
class TbrlPoolConexiones;
class TbrlDATransaction;
class TConfigLectorBiometrico;
class IbrlEnvioTrabajosPagos;
class TbrlIntentosContrasena;

class TRestModuleForm : public http::TWebModule {
public:
    using TWebRequest = http::TWebRequest;
    using TWebResponse = http::TWebResponse;
    using TJsonObject = http::TJsonObject;

    // WebModuleCreate: builds the action table; the process-wide pool exists from
    // the first instance on.
    TRestModuleForm();
    ~TRestModuleForm() override;

    // ---- shared routines ----
    static void GetCredencialesBasic(const TWebRequest& Request, std::string& AUsuario, std::string& APassword);
    // The device's key: what follows the scheme of an "Authorization" header of the
    // Bearer scheme (its name in any case), trimmed; none without the header or with
    // another scheme (which BeforeDispatch refuses on the routes that take this one).
    static std::optional<std::string> GetClaveBearer(const TWebRequest& Request);
    // An "Authorization" header of another scheme than the route's (400, before the route).
    static const char* const MensajeEsquemaBasic;
    static const char* const MensajeEsquemaBearer;
    // The first query-string field of that name (letter case ignored), trimmed; "" when absent.
    static std::string GetParametro(const std::string& ANombre, const TWebRequest& Request);
    // Every query field (name, trimmed value) plus "NUM_EMPLEADO" and "CONTRASENA"
    // from the Basic credentials, as compact JSON text. Query fields of those two names
    // (letter case ignored) are left out: the credentials come from the header alone.
    static std::string GetParametrosJson(const TWebRequest& Request);
    // A parameter's text before it is stored: TbrlException 400 naming the parameter
    // when it was not UTF-8 (or holds U+FFFD, what the query makes of such bytes),
    // (ALongitud > 0) is longer than its column, or holds a character its column can't
    // (GuardableEnColumna: "El parámetro X contiene caracteres que no se pueden guardar.").
    static void ValidaTexto(const char* AParametro, const std::string& AValor, std::size_t ALongitud = 0);
    // A new transaction: read committed, parameter lines "read_committed" and "nowait".
    static std::unique_ptr<TbrlDATransaction> CrearTransaccion();

    // ---- request context ----
    // Company database of a connection: settings' user and password, connection
    // list's path + "/" + company + ".fdb". A company name that could leave the data
    // folder (separator, ":", "..", NUL or a control character) is refused. Its
    // connections are served only while the connection's EMPRESAS lists the company by
    // that exact name (else 400 "La empresa seleccionada no existe en la conexión ...",
    // as for a missing file).
    static std::unique_ptr<TBrlDatosConexionBD> GetDatosConexionEmpresa(const std::string& AConexion,
                                                                        const std::string& AEmpresa);
    static std::unique_ptr<TBrlDatosConexionBD> GetDatosConexionConfig(const std::string& AConexion);
    // False for a company name that could leave the data folder.
    static bool EmpresaSegura(const std::string& AEmpresa);
    // The message of a company database that cannot be reached (also the answer to
    // an unsafe company name).
    static std::string MensajeConexionEmpresa();
    static const char* const MensajeCaracterNulo;
    // A trusted front's X-Forwarded-For whose last entry is no address (400, nothing counted).
    static const char* const MensajeReenviadoInvalido;
    static std::string GetRutaConexion(const std::string& AConexion);
    static std::unique_ptr<TConfigLectorBiometrico> GetConfigLectorBiometrico(const std::string& ANombre);
    // The company's notices mail account, from the connection's configuration database.
    static std::unique_ptr<TBrlDatosCorreo> GetDatosCorreo(const std::string& AConexion, const std::string& AEmpresa);
    // The credential check of the routes that serve an employee's data: the Basic
    // user and password must be those of an active external user (payroll system, no
    // device recorded); otherwise the sign-in's failure is raised. Its failures are
    // counted as the sign-in's (IntentosContrasena).
    static void VerificaUsuario(const TWebRequest& Request, const TBrlDatosConexionBD& ADatosConexion,
                                const std::string& AUsuario, const std::string& APassword);
    // The process's counts of failed password and code checks, and of the codes issued;
    // what names the request's connection, company and route in a pause's log line; and
    // the client they are counted for (the peer, or what a trusted front forwarded).
    static TbrlIntentosContrasena& IntentosContrasena();
    static TbrlIntentosContrasena& CodigosVerificacion();
    static std::string LugarIntentos(const TWebRequest& Request);
    static std::string ClienteIntentos(const TWebRequest& Request);
    // How the kept payslip jobs are exported and mailed after the answer.
    static IbrlEnvioTrabajosPagos& EnvioTrabajosPagos();

    // ---- answer and failures ----
    // Writes the object's compact JSON as the body.
    static void EscribeRespuesta(TWebResponse& Response, const TJsonObject& AObjeto);

    struct TErrorRest {
        std::string Mensaje;
        bool EsBrl = false;   // a TbrlException
        int Codigo = 400;     // its CodigoError (400 for any other failure)
        // The message as data of one log line (it may quote what the request sent).
        std::string EnLog() const;
    };
    // Maps the failure of a protected block: adds "message" to the answer and, when
    // AAplicaCodigo and the failure is a TbrlException, sets its code as the status. The
    // text of a database engine or library failure goes to LogErrores.txt only: the
    // message is then "Ocurrió un problema en el servidor.". A write the database refused
    // for lack of room on its disk (the engine's error, or one nested in the failure)
    // also leaves one line in the server log naming the route and the engine's text.
    static TErrorRest AsignaError(std::exception_ptr AError, TWebResponse& Response, TJsonObject& AObjeto,
                                  bool AAplicaCodigo = true);
    // The answer of a route whose components are not part of this server yet
    // (status 400, {"message": MensajeNoDisponible}); LanzaNoDisponible raises it as
    // a TbrlException 400 inside a route's protected block.
    static void RutaNoDisponible(TWebResponse& Response);
    [[noreturn]] static void LanzaNoDisponible();
    static const char* const MensajeNoDisponible;

    // The process-wide connection pool.
    static TbrlPoolConexiones& PoolConexiones();

    // The administrator's command: a new key for the device of that IMEI of the
    // company's database (the connection's settings and list as the service reads
    // them), bound to the device's row, stored and returned; its old key stops working.
    // With ANombre the device is enrolled authorised under that name (its row made when
    // it has none); AQuitados gets the rows of other IMEIs, not authorised, removed for
    // holding that name. Raises a plain error saying why it could not.
    static std::string AsignaClaveDispositivo(const std::string& AConexion, const std::string& AEmpresa,
                                              const std::string& AImei,
                                              const std::optional<std::string>& ANombre = std::nullopt,
                                              std::vector<std::string>* AQuitados = nullptr);

    // ---- routes ----
#define BRL_REST_ACTION(name) void name(TWebRequest& Request, TWebResponse& Response, bool& Handled)
    BRL_REST_ACTION(RestModuleFormactLoginAction);
    BRL_REST_ACTION(RestModuleFormactnGetEmpresasAction);
    BRL_REST_ACTION(RestModuleFormactnGetConexionesAction);
    BRL_REST_ACTION(RestModuleFormactnConsultaInfoUsuarioAction);
    BRL_REST_ACTION(RestModuleFrmactnCodigoVerificacionAction);
    BRL_REST_ACTION(RestModuleFormactnVerificaCodigoAction);
    BRL_REST_ACTION(RestModuleFormactnActualizaContrasenaAction);
    BRL_REST_ACTION(RestModuleFormactnGetPagosNominaAction);
    BRL_REST_ACTION(RestModuleFormactnEnviarPagosEmailAction);
    BRL_REST_ACTION(RestModuleFormactnPruebaConexionAction);
    BRL_REST_ACTION(RestModuleFormactnDefaultAction);
    BRL_REST_ACTION(RestModuleFormactnGetPrestamosAction);
    BRL_REST_ACTION(RestModuleFormactnValidaDispControlAsistenciaAction);
    BRL_REST_ACTION(RestModuleFormactnRegistraDispositivoAction);
    BRL_REST_ACTION(RestModuleFormactnRegistraAsistenciaAction);
    BRL_REST_ACTION(RestModuleFormactnSincronizaEmpLectorBiomAction);
    BRL_REST_ACTION(RestModuleFormactnGetLectoresBiometricosAction);
    BRL_REST_ACTION(RestModuleFormactngetTipoAuteticacionAction);
    BRL_REST_ACTION(RestModuleFormactnGetInfoDiasVacacionesEmpleadoAction);
    BRL_REST_ACTION(RestModuleFormactnSolicitarVacacionesAction);
    BRL_REST_ACTION(RestModuleFormactnGetSolicitudesEmpleadoAction);
    BRL_REST_ACTION(RestModuleFormactnEliminarSolicitudEmpAction);
    BRL_REST_ACTION(RestModuleFormactnGetSolicitudesSubordinadosAction);
    BRL_REST_ACTION(RestModuleFormactnAccionJefeVacacionesAction);
#undef BRL_REST_ACTION

    // The fixed body of the default action.
    static const std::string& CuerpoDefault();

protected:
    // Every route: a company name that could leave the data folder is refused with
    // the connection message, a NUL in any other query field and an "Authorization"
    // header of another scheme than the route takes with their own messages (status
    // 400), before the route reads anything.
    bool BeforeDispatch(TWebRequest& Request, TWebResponse& Response) override;

private:
    // The scheme of the Authorization header each action takes ("Basic", "Bearer", or
    // none), by the action's name.
    std::map<std::string, const char*> FEsquemas;
};

}  // namespace brl
