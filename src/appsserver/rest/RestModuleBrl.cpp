/*
 * Binds the REST routes to their handlers and does the work they share: screening requests,
 * reading credentials and parameters, and turning failures into answers. The constructor fills the
 * action list and, from the same table, FEsquemas, which BeforeDispatch uses to refuse a request
 * whose Authorization scheme does not suit its route. A failure caught within a route goes through
 * AsignaError; one that escapes the handler reaches the wrapper set up in the constructor. Both
 * paths send the text of the database engine or a library to the error log and give the client a
 * fixed sentence.
 */
#include "appsserver/rest/RestModuleBrl.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "appsserver/attendance/DispositivosControlAsistenciaBrl.h"
#include "appsserver/config/ConversionesBrl.h"
#include "appsserver/login/FrentesConfiablesBrl.h"
#include "appsserver/login/IntentosContrasenaBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "appsserver/config/SinEspacioBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/ExceptionBrl.h"
#include "common/TextoAjenoBrl.h"
#include "platform/db/Error.h"
#include "platform/http/Query.h"
#include "platform/os/Encoding.h"

namespace brl {

using http::TMethodType;

namespace {

// What the client reads in place of a foreign text, and also the start of the line written to the
// error log.
const char* const kProblemaServidor = "Ocurrió un problema en el servidor.";
// Answered with code 400, since it is the text sent that has to change.
const char* const kTextoNoGuardable = "Un texto contiene caracteres que no se pueden guardar.";

// The schemes of the Authorization header a route takes.
const char* const kBasic = "Basic";
const char* const kBearer = "Bearer";
// The registration of an attendance: the device's key for a reader's (TIPO_AUNTENTICACION
// "B"), the employee's number and attendance password otherwise.
const char* const kSegunTipo = "TIPO_AUNTENTICACION";

// The scheme of a header value ("" for an empty one) and what follows it, trimmed.
std::pair<std::string, std::string> PartesAutorizacion(const std::string& AValor) {
    // "Basic  abc " gives {"Basic", "abc"}; "Bearer" alone gives {"Bearer", ""}. The scheme keeps
    // its letter case, so callers compare it without regard to case.
    const std::string valor = os::Trim(AValor);
    const std::size_t fin = valor.find_first_of(" \t");
    if (fin == std::string::npos) return {valor, {}};
    return {valor.substr(0, fin), os::Trim(std::string_view(valor).substr(fin))};
}

// A failure whose text is the database engine's or a library's, not a message of this
// server (the conversions' own std::invalid_argument and the plain runtime errors are).
bool EsTextoAjeno(const std::exception& e) {
    // The order of these tests matters, because the types derive from one another. Database and
    // JSON errors are foreign whatever standard class they build on, so they are settled first.
    if (dynamic_cast<const db::Error*>(&e) || dynamic_cast<const http::EJsonParseError*>(&e)) return true;
    // std::invalid_argument is a std::logic_error and has to be let through before the next test,
    // which would take it as foreign.
    if (dynamic_cast<const std::invalid_argument*>(&e)) return false;
    // system_error, range_error, overflow_error and underflow_error derive from
    // std::runtime_error, so without this test the last line would pass their text on to the
    // client.
    if (dynamic_cast<const std::logic_error*>(&e) || dynamic_cast<const std::system_error*>(&e) ||
        dynamic_cast<const std::range_error*>(&e) || dynamic_cast<const std::overflow_error*>(&e) ||
        dynamic_cast<const std::underflow_error*>(&e))
        return true;
    // What is left counts as this server's own message if it is a std::runtime_error. Anything
    // else, such as std::bad_alloc, is foreign.
    return !dynamic_cast<const std::runtime_error*>(&e);
}

// The text the database refused to store as '?', in the failure or one nested in it.
bool TextoNoGuardable(const std::exception& e) {
    // The persistors may wrap the database's exception in another, so the nested ones are searched
    // by recursion until one matches or the chain ends.
    if (dynamic_cast<const db::UnstorableText*>(&e)) return true;
    try {
        // Does nothing when no exception is nested, and the function then returns false. A nested
        // object that is not a std::exception ends the search the same way.
        std::rethrow_if_nested(e);
    } catch (const std::exception& anidada) {
        return TextoNoGuardable(anidada);
    } catch (...) {
    }
    return false;
}

// That text goes to the error log only; the client gets the server's own message.
std::string RegistraTextoAjeno(const std::exception& e) {
    // Returns the fixed sentence so that a caller can log the foreign text and replace it in one
    // expression.
    TbrlLogOlvindra::RegistrarEnLogErrores(std::string(kProblemaServidor) + " " + TextoAjeno(e.what()));
    return kProblemaServidor;
}

// The place a full disk's line names: the request's route, company and connection.
std::string LugarSinEspacio(const TRestModuleForm::TWebRequest& Request) {
    return "la ruta " + TbrlLogOlvindra::ValorEnLinea(Request.PathInfo()) + " de la empresa " +
           TbrlLogOlvindra::ValorEnLinea(TRestModuleForm::GetParametro("Empresa", Request)) + " de la conexión " +
           TbrlLogOlvindra::ValorEnLinea(TRestModuleForm::GetParametro("Conexion", Request));
}

// The client of the request, as the trusted fronts give it.
std::optional<std::string> ClienteDe(const TRestModuleForm::TWebRequest& Request) {
    // The header may come more than once, so its values are gathered in the order in which they
    // arrived and judged together.
    std::vector<std::string> reenviado;
    for (const auto& [nombre, valor] : Request.Headers())
        if (os::SameTextNoCase(nombre, "X-Forwarded-For")) reenviado.push_back(valor);
    // An empty result means that the forwarded header names no valid client; BeforeDispatch and
    // ClienteIntentos both answer it with 400.
    return TbrlFrentesConfiables::Proceso().Cliente(Request.RemoteAddr(), reenviado);
}

}  // namespace

const char* const TRestModuleForm::MensajeCaracterNulo =
    "La petición contiene un carácter nulo en sus parámetros.";

// Used in two places: by BeforeDispatch before a route runs and by ClienteIntentos should a
// request get that far.
const char* const TRestModuleForm::MensajeReenviadoInvalido =
    "La dirección del cliente que indica X-Forwarded-For no es válida.";

const char* const TRestModuleForm::MensajeEsquemaBasic =
    "El encabezado Authorization de esta ruta debe ser del esquema Basic.";

const char* const TRestModuleForm::MensajeEsquemaBearer =
    "El encabezado Authorization de esta ruta debe ser del esquema Bearer (la clave del dispositivo).";

const char* const TRestModuleForm::MensajeNoDisponible =
    "Esta función aún no está disponible en el servidor de Apps Brelanto.";

// Registers the routes for this instance. The action callbacks hold a pointer to it, so they must
// not be called once it is gone.
TRestModuleForm::TRestModuleForm() {
    // These four calls are made for their effect and their results are dropped: the objects shared
    // by the whole process are obtained here, before this instance serves a request.
    PoolConexiones();
    IntentosContrasena();
    CodigosVerificacion();
    TbrlFrentesConfiables::Proceso();

    struct Entry {
        const char* name;
        TMethodType method;
        const char* path;
        void (TRestModuleForm::*handler)(TWebRequest&, TWebResponse&, bool&);
        bool isDefault;
        const char* esquema = nullptr;  // of the Authorization header it reads; none
    };
    using M = TMethodType;
    using R = TRestModuleForm;
    // A route names its scheme if it reads the Authorization header; with the field left out,
    // BeforeDispatch does not check the header. Use the constants and not equal literals, because
    // they are later compared by address.
    static const Entry table[] = {
        {"actLogin", M::mtPost, "/LoginUsrExterno/Login", &R::RestModuleFormactLoginAction, false, kBasic},
        {"actnGetEmpresas", M::mtPost, "/Configuracion/Empresas", &R::RestModuleFormactnGetEmpresasAction, false},
        {"actnGetConexiones", M::mtGet, "/Configuracion/Conexiones", &R::RestModuleFormactnGetConexionesAction,
         false},
        {"actnConsultaInfoUsuario", M::mtGet, "/ConsultarInfoUsuario",
         &R::RestModuleFormactnConsultaInfoUsuarioAction, false, kBasic},
        {"actnCodigoVerificacion", M::mtPost, "/LoginUsrExterno/GeneraCodigoVerificacion",
         &R::RestModuleFrmactnCodigoVerificacionAction, false, kBasic},
        {"actnVerificaCodigo", M::mtPost, "/LoginUsrExterno/ValidaCodigoVerificacion",
         &R::RestModuleFormactnVerificaCodigoAction, false, kBasic},
        {"actnActualizaContrasena", M::mtPost, "/LoginUsrExterno/ActualizaContrasena",
         &R::RestModuleFormactnActualizaContrasenaAction, false, kBasic},
        {"actnGetPagosNomina", M::mtGet, "/Nomina/PagosNomina", &R::RestModuleFormactnGetPagosNominaAction, false, kBasic},
        {"actnEnviarPagosEmail", M::mtPost, "/Nomina/EnviaPagosNominaEmail",
         &R::RestModuleFormactnEnviarPagosEmailAction, false, kBasic},
        {"actnPruebaConexion", M::mtAny, "/Pruebaconexion", &R::RestModuleFormactnPruebaConexionAction, false},
        {"actnDefault", M::mtAny, "", &R::RestModuleFormactnDefaultAction, true},
        {"actnGetPrestamos", M::mtGet, "/Nomina/Prestamos", &R::RestModuleFormactnGetPrestamosAction, false, kBasic},
        {"actnValidaDispositivo", M::mtPost, "/ControlAsistencia/ValidaDispositivo",
         &R::RestModuleFormactnValidaDispControlAsistenciaAction, false, kBearer},
        {"actnRegistraDispositivo", M::mtPost, "/ControlAsistencia/RegistrarDispositivo",
         &R::RestModuleFormactnRegistraDispositivoAction, false},
        {"actnRegistraAsistencia", M::mtPost, "/ControlAsistencia/RegistrarAsistencia",
         &R::RestModuleFormactnRegistraAsistenciaAction, false, kSegunTipo},
        {"actnSincronizaEmpLectorBiom", M::mtPost, "/ControlAsistencia/SincronizaEmpLectorBiom",
         &R::RestModuleFormactnSincronizaEmpLectorBiomAction, false, kBearer},
        {"actnGetLectoresBiometricos", M::mtGet, "/Configuracion/LectoresBiometricos",
         &R::RestModuleFormactnGetLectoresBiometricosAction, false},
        {"actnGetTipoAuteticacion", M::mtGet, "/Configuracion/TipoAuntenticacion",
         &R::RestModuleFormactngetTipoAuteticacionAction, false},
        {"actnGetInfoDiasVacacionesEmpleado", M::mtGet, "/Nomina/InfoDiasVacaciones",
         &R::RestModuleFormactnGetInfoDiasVacacionesEmpleadoAction, false, kBasic},
        {"actnSolicitarVacaciones", M::mtPost, "/Nomina/SolicitarVacaciones",
         &R::RestModuleFormactnSolicitarVacacionesAction, false, kBasic},
        {"actnGetSolicitudesEmpleado", M::mtGet, "/Nomina/InfoSolicitudes",
         &R::RestModuleFormactnGetSolicitudesEmpleadoAction, false, kBasic},
        {"actnEliminarSolicitudEmp", M::mtDelete, "/Nomina/EliminarSolicitud",
         &R::RestModuleFormactnEliminarSolicitudEmpAction, false, kBasic},
        {"actnGetSolicitudesSubordinados", M::mtGet, "/Nomina/GetSolicitudesSubordinados",
         &R::RestModuleFormactnGetSolicitudesSubordinadosAction, false, kBasic},
        {"actnAccionJefeVacaciones", M::mtPut, "/Nomina/AceptarRechazarVacaciones",
         &R::RestModuleFormactnAccionJefeVacacionesAction, false, kBasic},
    };
    for (const Entry& e : table) {
        // Keyed by the action's name, which BeforeDispatch gets from FindAction. Names must
        // therefore be unique in the table: a repeated one would overwrite the scheme of the
        // first.
        if (e.esquema) FEsquemas[e.name] = e.esquema;
        auto handler = e.handler;
        AddAction(http::TWebActionItem{
            e.name, e.method, e.path, e.isDefault,
            [this, handler](TWebRequest& Request, TWebResponse& Response, bool& Handled) {
                // Whatever the route answers, a full disk is named with the route and the engine's text.
                TbrlSinEspacio::TLugar lugar([&Request] { return LugarSinEspacio(Request); });
                // Exceptions that a route handles itself do not arrive here; this catches what its
                // handler lets out.
                try {
                    (this->*handler)(Request, Response, Handled);
                } catch (const std::exception& e) {
                    // Done before the text is replaced, because it needs the original exception.
                    TbrlSinEspacio::Registra(e);
                    // A step outside a route's protected block: the 500 page shows no
                    // engine or library text either.
                    if (!EsTextoAjeno(e)) throw;
                    // A new exception carries the fixed sentence, so whoever builds the error page
                    // has no foreign text to show.
                    throw std::runtime_error(RegistraTextoAjeno(e));
                }
            }});
    }
}

TRestModuleForm::~TRestModuleForm() = default;

// Checks a request before its route runs. It returns false only after writing a 400 answer with
// the reason. The first reason found is kept, except that a refused company name replaces a
// null-character message from an earlier parameter.
bool TRestModuleForm::BeforeDispatch(TWebRequest& Request, TWebResponse& Response) {
    const http::TWebActionItem* accion = FindAction(Request.Method(), Request.PathInfo());
    // A request that matches no action has no route to protect, so it passes unchecked.
    if (!accion) return true;
    std::string mensaje;
    bool empresaVista = false;
    for (const auto& f : Request.QueryFieldsList()) {
        // The company as it came: trimming would drop a NUL or control character at its ends.
        if (!empresaVista && os::SameTextNoCase(f.first, "Empresa")) {
            // Just the first Empresa counts, the same one GetParametro returns, so the value
            // checked here is the value the routes read. A request without Empresa passes this
            // check.
            empresaVista = true;
            if (!EmpresaSegura(f.second)) {
                mensaje = MensajeConexionEmpresa();
                // Nothing later could change the answer, so the remaining parameters are not
                // looked at.
                break;
            }
        }
        // Both the name and the value are searched. The test is on the whole std::string, since a
        // C string would end at the null character.
        if (mensaje.empty() && (f.first.find('\0') != std::string::npos || f.second.find('\0') != std::string::npos))
            mensaje = MensajeCaracterNulo;
    }
    // A front's header that names no client: refused before any route counts it.
    if (mensaje.empty() && !ClienteDe(Request)) mensaje = MensajeReenviadoInvalido;
    // A credential of another scheme is not taken for a wrong one of the route's.
    auto esquema = FEsquemas.find(accion->Name);
    const std::string scheme = PartesAutorizacion(Request.GetFieldByName("Authorization")).first;
    // A missing or empty header is not refused here: it has no scheme to compare, and the route
    // decides what to do without credentials.
    if (mensaje.empty() && esquema != FEsquemas.end() && !scheme.empty()) {
        const char* propio = esquema->second;
        // The attendance route has no fixed scheme. With TIPO_AUNTENTICACION=B it wants the
        // device's Bearer key; with any other value, or without the parameter, Basic. The
        // comparison with kSegunTipo is of addresses, which works because the table stores that
        // same constant.
        if (propio == kSegunTipo) propio = GetParametro(kSegunTipo, Request) == "B" ? kBearer : kBasic;
        // Where a device may go by its IMEI alone, an older kiosk's header of another
        // scheme is no key, not a wrong one.
        const bool ignorado = propio == kBearer && DispositivoSinClaveProceso();
        // Scheme names are compared without regard to case, as HTTP prescribes, so "basic" suits a
        // Basic route.
        if (!os::EqualsNoCaseAscii(scheme, propio) && !ignorado)
            mensaje = propio == kBasic ? MensajeEsquemaBasic : MensajeEsquemaBearer;
    }
    if (mensaje.empty()) return true;
    // Written here in full, in the same {"message": ...} form the routes use, because the handler
    // will not run.
    Response.SetStatusCode(400);
    TJsonObject answer;
    answer.AddPair("message", mensaje);
    EscribeRespuesta(Response, answer);
    return false;
}

// ---- shared routines ------------------------------------------------------

void TRestModuleForm::GetCredencialesBasic(const TWebRequest& Request, std::string& AUsuario,
                                           std::string& APassword) {
    // Both outputs are overwritten whatever they held before, so a caller can't keep an earlier
    // user by mistake.
    http::BasicCredentials c = http::ParseBasicAuthorization(Request.GetFieldByName("Authorization"));
    AUsuario = std::move(c.user);
    APassword = std::move(c.password);
}

// Tells two cases apart: no value when the header is missing or of another scheme, and "" when it
// says Bearer without a key.
std::optional<std::string> TRestModuleForm::GetClaveBearer(const TWebRequest& Request) {
    const auto [esquema, clave] = PartesAutorizacion(Request.GetFieldByName("Authorization"));
    if (!os::EqualsNoCaseAscii(esquema, kBearer)) return std::nullopt;
    return clave;
}

std::string TRestModuleForm::GetParametro(const std::string& ANombre, const TWebRequest& Request) {
    // The first field with the name wins, whatever its letter case, and its value is trimmed. A
    // missing parameter gives "", the same as an empty one, so callers can't tell the two apart.
    for (const auto& f : Request.QueryFieldsList())
        if (os::SameTextNoCase(f.first, ANombre)) return os::Trim(f.second);
    return {};
}

// Packs the query parameters and the Basic credentials into a single JSON text.
std::string TRestModuleForm::GetParametrosJson(const TWebRequest& Request) {
    TJsonObject o;
    // The employee's number and password are skipped if they come in the query, so the header's
    // are the ones that count. Values are read through GetParametro, so a repeated name takes the
    // first value: "A=1&a=2" adds A "1" and a "1".
    for (const auto& f : Request.QueryFieldsList())
        if (!os::SameTextNoCase(f.first, "NUM_EMPLEADO") && !os::SameTextNoCase(f.first, "CONTRASENA"))
            o.AddPair(f.first, GetParametro(f.first, Request));
    std::string usuario, password;
    GetCredencialesBasic(Request, usuario, password);
    o.AddPair("NUM_EMPLEADO", usuario);
    o.AddPair("CONTRASENA", password);
    return o.ToJSON();
}

// Checks a text parameter before it is written, so the client learns which parameter is wrong. The
// encoding is tested first, as the length in characters and the storable characters make sense
// only for valid UTF-8. A replacement character typed by the user is refused as well.
void TRestModuleForm::ValidaTexto(const char* AParametro, const std::string& AValor, std::size_t ALongitud) {
    // The query's bytes that are not UTF-8 arrive as U+FFFD.
    if (!os::IsValidUtf8(AValor) || AValor.find("\xEF\xBF\xBD") != std::string::npos)
        throw TbrlException(std::string("El parámetro ") + AParametro + " no es texto UTF-8 válido.", 400,
                            "TRestModuleForm", "ValidaTexto", "");
    // A length of 0 means no limit. The last check applies in either case.
    if (ALongitud > 0 && !CabeEnColumna(AValor, ALongitud))
        throw TbrlException(std::string("El parámetro ") + AParametro + " excede los " + std::to_string(ALongitud) +
                                " caracteres permitidos.",
                            400, "TRestModuleForm", "ValidaTexto", "");
    if (!GuardableEnColumna(AValor))
        throw TbrlException(std::string("El parámetro ") + AParametro + " contiene caracteres que no se pueden guardar.",
                            400, "TRestModuleForm", "ValidaTexto", "");
}

TbrlIntentosContrasena& TRestModuleForm::IntentosContrasena() { return TbrlIntentosContrasena::Proceso(); }

TbrlIntentosContrasena& TRestModuleForm::CodigosVerificacion() { return TbrlIntentosContrasena::Codigos(); }

// The client's key for counting password attempts, derived by Red from the address that the fronts
// or the connection give.
std::string TRestModuleForm::ClienteIntentos(const TWebRequest& Request) {
    const std::optional<std::string> cliente = ClienteDe(Request);
    // BeforeDispatch refuses such a request first.
    if (!cliente) throw TbrlException(MensajeReenviadoInvalido, 400, "TRestModuleForm", "ClienteIntentos", "");
    return TbrlFrentesConfiables::Red(*cliente);
}

// A fragment for the end of a log sentence, hence the leading blank. The three values come from
// the request, so they pass through ValorEnLinea before they join the line.
std::string TRestModuleForm::LugarIntentos(const TWebRequest& Request) {
    return " de la empresa " + TbrlLogOlvindra::ValorEnLinea(GetParametro("Empresa", Request)) + " de la conexión " +
           TbrlLogOlvindra::ValorEnLinea(GetParametro("Conexion", Request)) + " en " +
           TbrlLogOlvindra::ValorEnLinea(Request.PathInfo());
}

std::unique_ptr<TbrlDATransaction> TRestModuleForm::CrearTransaccion() {
    auto t = std::make_unique<TbrlDATransaction>();
    // Read committed with exactly these two lines: the block carries no record-version line.
    t->SetTPBMode(tpbDefault);
    t->TRParams().clear();
    t->TRParams().push_back("read_committed");
    // With nowait, a conflict with another transaction's lock fails at once and does not hold up
    // the request until the other one ends.
    t->TRParams().push_back("nowait");
    return t;
}

// ---- answer and failures --------------------------------------------------

void TRestModuleForm::EscribeRespuesta(TWebResponse& Response, const TJsonObject& AObjeto) {
    Response.SetContent(AObjeto.ToJSON());
}

std::string TRestModuleForm::TErrorRest::EnLog() const {
    return TbrlLogOlvindra::ValorEnLinea(Mensaje, TbrlLogOlvindra::LongitudMensaje);
}

// Turns a caught exception into the "message" of AObjeto and, when it has a code of its own, into
// the response's status. The caller still has to write AObjeto with EscribeRespuesta. The returned
// record lets the route log the same failure.
TRestModuleForm::TErrorRest TRestModuleForm::AsignaError(std::exception_ptr AError, TWebResponse& Response,
                                                         TJsonObject& AObjeto, bool AAplicaCodigo) {
    TErrorRest e;
    // A text no route checked before its write, refused by the database layer: nothing was stored.
    const auto noGuardable = [&e] {
        e.EsBrl = true;
        e.Codigo = 400;
        e.Mensaje = kTextoNoGuardable;
    };
    try {
        std::rethrow_exception(AError);
    } catch (const TbrlException& ex) {
        // Tested before the exception's own code is used, because a wrapper around the refused
        // text would otherwise decide the code and the message.
        if (TextoNoGuardable(ex)) {
            noGuardable();
        } else {
            e.EsBrl = true;
            e.Codigo = ex.CodigoError();
            e.Mensaje = ex.Message();
            // The disk check gets the exception itself, not the message chosen for the client.
            TbrlSinEspacio::Registra(ex);
        }
    } catch (const std::exception& ex) {
        if (TextoNoGuardable(ex)) {
            noGuardable();
        } else {
            // A foreign text is logged and replaced; a plain runtime error of this server reaches
            // the client as it is.
            e.Mensaje = EsTextoAjeno(ex) ? RegistraTextoAjeno(ex) : ex.what();
            TbrlSinEspacio::Registra(ex);
        }
    } catch (...) {
        // Something that is not a std::exception has no text to log or show.
        e.Mensaje = kProblemaServidor;
    }
    // For a failure without its own code, the status already in the response stays. A route that
    // passes AAplicaCodigo as false keeps its status in every case.
    if (e.EsBrl && AAplicaCodigo) Response.SetStatusCode(e.Codigo);
    // What the message quotes from outside (a mail server's reply, say) goes escaped.
    e.Mensaje = TextoLegible(e.Mensaje);
    // Added to the object as the caller gave it, so members the route had already put there are
    // kept.
    AObjeto.AddPair("message", e.Mensaje);
    return e;
}

void TRestModuleForm::LanzaNoDisponible() {
    throw TbrlException(MensajeNoDisponible, 400, "TRestModuleForm", "LanzaNoDisponible", "");
}

// The answer of a route that exists but has no function yet. The exception is thrown and caught on
// the spot so that the message takes the same path, and the same escaping, as a real failure.
void TRestModuleForm::RutaNoDisponible(TWebResponse& Response) {
    // Set beforehand, so the answer is a 400 whether or not AsignaError applies the exception's
    // code.
    Response.SetStatusCode(400);
    TJsonObject answer;
    try {
        LanzaNoDisponible();
    } catch (...) {
        AsignaError(std::current_exception(), Response, answer);
    }
    EscribeRespuesta(Response, answer);
}

// ---- routes of the frame --------------------------------------------------

const std::string& TRestModuleForm::CuerpoDefault() {
    // A finished JSON text, sent as it stands. The doubled backslashes leave \r\n as JSON escapes
    // in the body, since raw line breaks are not allowed inside a JSON string.
    static const std::string body =
        "{\"message\": \"El servidor no pudo procesar la petición.\\r\\n"
        "Es necesario actualizar el servidor de Apps Brelanto.\\r\\n"
        "Consulta a tu administrador Brelanto\"}";
    return body;
}

// Answers 200 with an empty body to any method. It opens no database, so a success says that the
// server is reachable and nothing about a company or connection.
void TRestModuleForm::RestModuleFormactnPruebaConexionAction(TWebRequest&, TWebResponse& Response, bool&) {
    Response.SetStatusCode(200);
    Response.SetContent({});
}

// The default action of the table, for requests no other route takes. Its message asks for a
// server update, since an application newer than the server may call a route that does not exist
// here.
void TRestModuleForm::RestModuleFormactnDefaultAction(TWebRequest&, TWebResponse& Response, bool&) {
    Response.SetStatusCode(404);
    Response.SetContent(CuerpoDefault());
}

}  // namespace brl
