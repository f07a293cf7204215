// Payroll and vacation routes: an employee's payments, loans, payslips by e-mail,
// vacation balance and requests, and the decisions of bosses and human resources.
// Every route checks the Basic credentials before it calls the payroll facade.
#include <functional>
#include <memory>

#include "appsserver/config/ConversionesBrl.h"
#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/lanzador/GeneradorPagosNoBrl.h"
#include "appsserver/notify/DatosCorreoBrl.h"
#include "appsserver/payroll/InfoNominaBrl.h"
#include "appsserver/rest/RestModuleBrl.h"
#include "appsserver/service/ColaTrabajosBrl.h"
#include "appsserver/service/TrabajosPagosBrl.h"
#include "common/ExceptionBrl.h"

namespace brl {

namespace {

using TWebRequest = TRestModuleForm::TWebRequest;
using TWebResponse = TRestModuleForm::TWebResponse;
using TJsonObject = TRestModuleForm::TJsonObject;
using TConsultaNomina = std::function<TJsonObject(TBrlInfoNomina&, const std::string& AUsuario)>;

// The read routes: the company database resolved outside the protected block, the
// facade's object as the answer.
void RutaLectura(TWebRequest& Request, TWebResponse& Response, const TConsultaNomina& AConsulta) {
    // The status remains 400 until the query has returned its object, so a failure at any earlier
    // step cannot go out as a success.
    Response.SetStatusCode(400);
    std::string usuario, password;
    TRestModuleForm::GetCredencialesBasic(Request, usuario, password);
    auto datos = TRestModuleForm::GetDatosConexionEmpresa(TRestModuleForm::GetParametro("Conexion", Request),
                                                          TRestModuleForm::GetParametro("Empresa", Request));
    TBrlInfoNomina info;
    // The facade gets a raw pointer, so the settings must live until the query is done. Declaring
    // them before the facade ensures that.
    info.SetDatosConexionBD(datos.get());
    TJsonObject answer;
    try {
        // Must stay ahead of the query. The name checked here is the same one handed to the query,
        // so a read route answers for the signed-in user and not for a name taken from another
        // parameter.
        TRestModuleForm::VerificaUsuario(Request, *datos, usuario, password);
        // The lambdas convert their date parameters during this call, after the credentials check
        // and inside the protected block. A date that fails to convert therefore ends as an error
        // answer.
        answer = AConsulta(info, usuario);
        Response.SetStatusCode(200);
    } catch (...) {
        // Discards any object already assigned, so the error answer holds only what AsignaError
        // puts in it.
        answer = TJsonObject();
        TRestModuleForm::AsignaError(std::current_exception(), Response, answer);
    }
    TRestModuleForm::EscribeRespuesta(Response, answer);
}

// Reads a parameter and converts it in one step. Callers use it inside their protected block, so
// that a conversion error is answered like any other.
TDateTime Fecha(const char* ANombre, TWebRequest& Request) {
    return FechaApp(TRestModuleForm::GetParametro(ANombre, Request));
}

// Sent with code 400 when the queue gives no place. The request has stored nothing by then, so the
// employee can simply repeat it.
const char* const kColaLlena =
    "Hay demasiadas solicitudes de pagos de nómina en proceso. Intente de nuevo en unos minutos.";

// A kept payslip job's run, after the answer: the connection's account and mail
// account are read again, as for the route.
class TEnvioTrabajosPagos : public IbrlEnvioTrabajosPagos {
public:
    // Returns a copy, made before the temporary pointer releases its object, so the caller owns
    // settings that do not depend on this call.
    TBrlDatosConexionBD Almacen(const std::string& AConexion) override {
        return *TRestModuleForm::GetDatosConexionConfig(AConexion);
    }
    // Rebuilds from the job what the route had at hand, then sends. No password is checked here
    // because the route did so before accepting the job. Nothing is caught either: a failed lookup
    // or sending passes as an exception to whoever runs the job.
    void Envia(const TTrabajoPagos& d, const TOpcionesEnvioPagos& AOpciones) override {
        auto correo = TRestModuleForm::GetDatosCorreo(d.Conexion, d.Empresa);
        auto datos = TRestModuleForm::GetDatosConexionEmpresa(d.Conexion, d.Empresa);
        TParamsEmail params;
        params.Conexion = TRestModuleForm::GetRutaConexion(d.Conexion);
        // The identifier comes from the mail account record, while the job itself carries the
        // company as the request named it.
        params.EmpresaId = std::to_string(correo->FEmpresaId);
        params.Usuario = datos->Usuario();
        params.Clave = datos->Password();
        params.NomConexion = d.Conexion;
        params.FechaIni = d.FechaIni;
        params.FechaFin = d.FechaFin;
        params.Email = d.Email;
        // Derived from the job itself. The route leaves this field alone, since it only validates
        // and does not send.
        params.ClaveCorreo = ClaveCorreoTrabajoPagos(d);
        TBrlInfoNomina info;
        // Both pointers refer to locals of this function, which is enough because the facade is a
        // local too and is destroyed first.
        info.SetDatosConexionBD(datos.get());
        info.SetDatosCorreo(correo.get());
        info.EnviarEmailPagosNomina(d.Rfc, params, AOpciones);
    }
};

}  // namespace

// One instance serves the whole process. It is built on the first call, which the language makes
// safe between threads, and it has no data members, so jobs sharing it share no state.
IbrlEnvioTrabajosPagos& TRestModuleForm::EnvioTrabajosPagos() {
    static TEnvioTrabajosPagos envio;
    return envio;
}

void TRestModuleForm::RestModuleFormactnGetPagosNominaAction(TWebRequest& Request, TWebResponse& Response, bool&) {
    // Capturing the request by reference is sound because RutaLectura runs the query before it
    // returns and does not keep it.
    RutaLectura(Request, Response, [&](TBrlInfoNomina& info, const std::string& usuario) {
        return info.GetPagosNomina(usuario, Fecha("FechaIni", Request), Fecha("FechaFin", Request));
    });
}

void TRestModuleForm::RestModuleFormactnGetPrestamosAction(TWebRequest& Request, TWebResponse& Response, bool&) {
    // Needs no capture: apart from the credentials, connection and company that RutaLectura reads,
    // this query has no parameters.
    RutaLectura(Request, Response,
                [](TBrlInfoNomina& info, const std::string& usuario) { return info.GetPrestamos(usuario); });
}

void TRestModuleForm::RestModuleFormactnGetInfoDiasVacacionesEmpleadoAction(TWebRequest& Request,
                                                                            TWebResponse& Response, bool&) {
    RutaLectura(Request, Response, [&](TBrlInfoNomina& info, const std::string& usuario) {
        // Takes a single date, "FechaIni". A "FechaFin" in the request is not read.
        return info.GetInfoDiasVacaciones(usuario, Fecha("FechaIni", Request));
    });
}

void TRestModuleForm::RestModuleFormactnGetSolicitudesEmpleadoAction(TWebRequest& Request, TWebResponse& Response,
                                                                     bool&) {
    RutaLectura(Request, Response, [&](TBrlInfoNomina& info, const std::string& usuario) {
        return info.GetInfoSolicitudesEmpleado(usuario, Fecha("FechaIni", Request), Fecha("FechaFin", Request));
    });
}

void TRestModuleForm::RestModuleFormactnGetSolicitudesSubordinadosAction(TWebRequest& Request, TWebResponse& Response,
                                                                         bool&) {
    RutaLectura(Request, Response, [&](TBrlInfoNomina& info, const std::string& usuario) {
        return info.GetSolicitudesSubordinados(usuario, Fecha("FechaIni", Request), Fecha("FechaFin", Request));
    });
}

// Works in two stages: the request is checked and the job accepted here, and TEnvioTrabajosPagos
// sends the mail later. A 200 therefore means that the job was accepted, not that the payslips
// have arrived; a later sending error cannot appear in this answer.
void TRestModuleForm::RestModuleFormactnEnviarPagosEmailAction(TWebRequest& Request, TWebResponse& Response, bool&) {
    Response.SetStatusCode(400);
    TJsonObject answer;
    std::string usuario, password;
    GetCredencialesBasic(Request, usuario, password);
    const std::string empresa = GetParametro("Empresa", Request), conexion = GetParametro("Conexion", Request);
    const std::string fechaIni = GetParametro("FechaIni", Request), fechaFin = GetParametro("FechaFin", Request);
    try {
        auto correo = GetDatosCorreo(conexion, empresa);
        auto datos = GetDatosConexionEmpresa(conexion, empresa);
        // Needed twice: by the facade for validation, and by Acepta below together with the job.
        auto config = GetDatosConexionConfig(conexion);
        VerificaUsuario(Request, *datos, usuario, password);
        TBrlInfoNomina info;
        info.SetDatosConexionBD(datos.get());
        info.SetDatosConexionConfig(config.get());
        info.SetDatosCorreo(correo.get());
        TParamsEmail params;
        params.Conexion = GetRutaConexion(conexion);
        params.EmpresaId = std::to_string(correo->FEmpresaId);
        params.Usuario = datos->Usuario();
        params.Clave = datos->Password();
        params.NomConexion = conexion;
        // Validation sees the dates exactly as the request sent them. The job further down gets
        // them converted instead.
        params.FechaIni = fechaIni;
        params.FechaFin = fechaFin;
        // The route never sets params.Email itself, yet reads it afterwards for the job and for
        // the answer, so this call has to come before both.
        info.ValidarEnvioEmail(usuario, params);
        // The place is reserved after validation, so a rejected request takes none, and before the
        // job is built, so a full queue refuses the request before anything is kept.
        TbrlColaTrabajos::TReserva lugar = TbrlColaTrabajos::ExportacionesPagos().Reserva();
        if (!lugar) throw TbrlException(kColaLlena, 400, "TRestModuleForm", "EnviarPagosEmail", "");
        // Kept before the answer; the connection's account and mail account are read
        // again when it runs. The period as the program reads it (the texts as sent
        // could hold anything).
        ValidaTexto("Conexion", conexion);
        TTrabajoPagos trabajo;
        trabajo.Conexion = conexion;
        trabajo.Empresa = empresa;
        // The name that passed the credentials check becomes the job's employee, which ties the
        // later mailing to the person who asked for it.
        trabajo.Rfc = usuario;
        trabajo.FechaIni = FechaPeriodoPelvaro(fechaIni).DateText();
        trabajo.FechaFin = FechaPeriodoPelvaro(fechaFin).DateText();
        trabajo.Email = params.Email;
        // Both the place and the job are moved away here and must not be read afterwards. The
        // answer below takes the address from params for that reason.
        TbrlTrabajosPagos::Proceso().Acepta(std::move(lugar), *config, std::move(trabajo));
        answer.AddPair("EMAIL", params.Email);
        Response.SetStatusCode(200);
    } catch (...) {
        AsignaError(std::current_exception(), Response, answer);
    }
    EscribeRespuesta(Response, answer);
}

// Checks run from cheap to costly: credentials, date, description and day count all come before
// the mail account is read, and the request is created last. An exception at any of these steps
// means CrearSolicitudVacaciones is not called.
void TRestModuleForm::RestModuleFormactnSolicitarVacacionesAction(TWebRequest& Request, TWebResponse& Response, bool&) {
    Response.SetStatusCode(400);
    TJsonObject answer;
    std::string usuario, password;
    GetCredencialesBasic(Request, usuario, password);
    const std::string empresa = GetParametro("Empresa", Request), conexion = GetParametro("Conexion", Request);
    TInfoSolicitudVacaciones solicitud;
    const int dias = StrToInt(GetParametro("DiasSolicitados", Request));  // outside the protected block
    solicitud.Descripcion = GetParametro("Descripcion", Request);
    try {
        auto datos = GetDatosConexionEmpresa(conexion, empresa);
        VerificaUsuario(Request, *datos, usuario, password);
        // Converted only after the credentials check, so a request with both a wrong password and
        // a bad date reports the password.
        solicitud.Fecha = Fecha("Fecha", Request);
        ValidaTexto("Descripcion", solicitud.Descripcion);
        // DiasSolicitados is an 8-bit signed field whose largest value is 127, so the range is
        // tested on the int before the cast. Without the test, 128 would be stored as -128; 0 and
        // negative numbers are refused as well.
        if (dias < 1 || dias > 127)
            throw TbrlException("Los días solicitados deben ser de 1 a 127.", 400, "TRestModuleForm",
                                "SolicitarVacaciones", "");
        solicitud.DiasSolicitados = static_cast<std::int8_t>(dias);
        solicitud.Conexion = GetRutaConexion(conexion);
        solicitud.NombreConexion = conexion;
        solicitud.Usuario = datos->Usuario();
        solicitud.Password = datos->Password();
        auto correo = GetDatosCorreo(conexion, empresa);
        // The facade receives the company in two forms: this identifier from the mail account
        // record, and the request's own text through SetEmpresa.
        solicitud.EmpresaId = std::to_string(correo->FEmpresaId);
        TBrlInfoNomina info;
        info.SetDatosConexionBD(datos.get());
        info.SetDatosCorreo(correo.get());
        info.SetEmpresa(empresa);
        info.CrearSolicitudVacaciones(usuario, solicitud);
        Response.SetStatusCode(200);
    } catch (...) {
        AsignaError(std::current_exception(), Response, answer);
    }
    EscribeRespuesta(Response, answer);
}

void TRestModuleForm::RestModuleFormactnAccionJefeVacacionesAction(TWebRequest& Request, TWebResponse& Response,
                                                                   bool&) {
    Response.SetStatusCode(400);
    TJsonObject answer;
    std::string usuario, password;
    GetCredencialesBasic(Request, usuario, password);
    const std::string empresa = GetParametro("Empresa", Request), conexion = GetParametro("Conexion", Request);
    const std::string descripcion = GetParametro("Descripcion", Request), accion = GetParametro("Accion", Request);
    const std::string solicitudId = GetParametro("SolicitudId", Request);
    const std::string accionJefe = GetParametro("AccionJefe", Request);
    // Read before the credentials are checked. An exception here leaves the handler without
    // passing through AsignaError, unlike the same lookup in the vacation request route.
    auto correo = GetDatosCorreo(conexion, empresa);  // outside the protected block
    try {
        auto datos = GetDatosConexionEmpresa(conexion, empresa);
        VerificaUsuario(Request, *datos, usuario, password);
        ValidaTexto("Descripcion", descripcion);
        TBrlInfoNomina info;
        info.SetDatosConexionBD(datos.get());
        info.SetDatosCorreo(correo.get());
        info.SetEmpresa(empresa);
        // The two actions travel as one text joined by a bar: "X" and "Y" become "X|Y", and an
        // empty "AccionJefe" still leaves the bar, as in "X|". The request id is passed on as
        // text, without conversion here.
        info.AccionJefeVacaciones(usuario, accion + "|" + accionJefe, solicitudId, descripcion);
        Response.SetStatusCode(200);
    } catch (...) {
        AsignaError(std::current_exception(), Response, answer);
    }
    EscribeRespuesta(Response, answer);
}

void TRestModuleForm::RestModuleFormactnEliminarSolicitudEmpAction(TWebRequest& Request, TWebResponse& Response,
                                                                   bool&) {
    Response.SetStatusCode(400);
    TJsonObject answer;
    std::string usuario, password;
    GetCredencialesBasic(Request, usuario, password);
    const std::string solicitudId = GetParametro("SolicitudId", Request);
    // The company database is resolved outside the protected block, as in the read routes, so only
    // errors from the credentials check onwards are answered as JSON.
    auto datos = GetDatosConexionEmpresa(GetParametro("Conexion", Request), GetParametro("Empresa", Request));
    TBrlInfoNomina info;
    info.SetDatosConexionBD(datos.get());
    try {
        VerificaUsuario(Request, *datos, usuario, password);
        // The id is converted inside the protected block and after the credentials check, so a
        // text that is no integer gives an error answer, unlike "DiasSolicitados" above. The
        // signed-in name goes with the id, so the facade knows who is asking for the deletion.
        info.EliminarSolicitudVacaciones(usuario, StrToInt(solicitudId));
        Response.SetStatusCode(200);
    } catch (...) {
        AsignaError(std::current_exception(), Response, answer);
    }
    EscribeRespuesta(Response, answer);
}

}  // namespace brl
