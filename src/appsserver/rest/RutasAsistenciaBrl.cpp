// Attendance routes: registration of an attendance event, registration and status of
// attendance devices, and the copy of the company's employees to a biometric reader
// (on a thread of its own, after the answer, that the service's stop waits for).
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "appsserver/attendance/AutentificadorEmpleadoBrl.h"
#include "appsserver/attendance/ClavesDispositivosBrl.h"
#include "appsserver/attendance/ComponentesRegistroAsistenciaBrl.h"
#include "appsserver/attendance/ConfigLectorBiometricoBrl.h"
#include "appsserver/attendance/DispositivosControlAsistenciaBrl.h"
#include "appsserver/attendance/EsperasLectorBrl.h"
#include "appsserver/attendance/LectorBiometricoBrl.h"
#include "appsserver/attendance/SincEmpleadosLectorBiometrico.h"
#include "appsserver/attendance/TomaIdentificacionLectorBrl.h"
#include "appsserver/config/HilosServicioBrl.h"
#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/notify/BloqueoEmpleadoBrl.h"
#include "appsserver/rest/RestModuleBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "appsserver/login/IntentosContrasenaBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/ExceptionBrl.h"
#include "common/FechaServidorBrl.h"
#include "common/RegistryBrl.h"
#include "platform/db/Error.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

const char* const kTipoAutenticacionInvalido = "El tipo de autenticación indicado no es válido.";
// The columns of DISPOSITIVOS_CONTROL_ASIST.
constexpr std::size_t kLongitudNombre = 60;
constexpr std::size_t kLongitudImei = 40;

void Deshace(TbrlDATransaction* t) {
    if (!t || !t->InTransaction()) return;
    try {
        t->Rollback();
    } catch (...) {
    }
}

// The device a request acts for, proved by its key, or judged by its IMEI alone where
// the deployment allows it; without a proof the refusal is MensajeDispositivoNoIdentificado
// (400), whichever part was wrong. A key is 256 random bits: a request that shows one is
// checked at once, never paused, and a wrong one is not counted. Only an IMEI alone can
// be guessed: it is counted per company database and client address, and refused at once
// in a pause. A proof clears no failure (the IMEI of one device must not undo the
// guesses at another): a check that passes is left untold.
struct TDispositivoProbado {
    TPruebaDispositivo Prueba;
    std::optional<std::string> Estatus;  // of the device's row; none: no such device
    std::optional<TbrlIntentosContrasena::TComprobacion> Comprobacion;  // of an IMEI alone

    // The IMEI alone named no device the company authorised: a guess.
    void FalloSinClave() {
        if (Comprobacion && Estatus != "A") Comprobacion->Fallo();
    }
};

TDispositivoProbado ProbarDispositivo(const TRestModuleForm::TWebRequest& Request, const TBrlDatosConexionBD& aDatos,
                                      const std::string& aImei) {
    using R = TRestModuleForm;
    const std::optional<std::string> clave = R::GetClaveBearer(Request);
    const bool sinClave = DispositivoSinClaveProceso();
    std::optional<TbrlIntentosContrasena::TComprobacion> comprobacion;
    if (!clave && sinClave)
        comprobacion.emplace(IntentosDispositivosProceso().Comprueba(
            aDatos.DatabasePath(), R::ClienteIntentos(Request), "de identificación de dispositivo" + R::LugarIntentos(Request)));
    TbrlLectorDispositivosControlAsist dispositivos(R::PoolConexiones());
    dispositivos.SetDatosConexion(aDatos);
    const std::optional<TDispositivoRegistrado> dispositivo = dispositivos.GetDispositivo(aImei);
    const TPruebaDispositivo prueba = PruebaDispositivo(clave, sinClave, dispositivo);
    if (prueba == TPruebaDispositivo::Ninguna)
        throw TbrlException(MensajeDispositivoNoIdentificado, 400, "TRestModuleForm", "ProbarDispositivo", "");
    return {prueba, dispositivo ? std::optional<std::string>(dispositivo->Estatus) : std::nullopt,
            std::move(comprobacion)};
}

// Refuses (400, saying why) a use of the company's readers from a device the company
// has not authorised, or that did not prove itself.
void ValidaAccesoLector(const TRestModuleForm::TWebRequest& Request, const TBrlDatosConexionBD& aDatos,
                        const std::string& aImei) {
    std::optional<std::string> estatus;
    if (!aImei.empty()) {
        TDispositivoProbado p = ProbarDispositivo(Request, aDatos, aImei);
        estatus = p.Estatus;
        p.FalloSinClave();
    }
    if (const char* m = MensajeAccesoLector(AccesoLector(aImei, LectorSinDispositivoProceso(), estatus)))
        throw TbrlException(m, 400, "TRestModuleForm", "AccesoLector", "");
}

// The registration's attachment opened again, and its transaction with it: the
// engine drops what the lost one held.
void Reabre(TbrlDATransaction& aTransaccion, TbrlDADatabase& aBase) {
    try {
        aBase.Close();
    } catch (...) {
    }
    aBase.Open();
    aTransaccion.StartTransaction();
}

// The claim of an identification in the registration's transaction. Its attachment has
// waited with the reader for up to a minute, with nothing read or written in it: one
// the database server no longer answers (restarted, the network lost) is opened again
// first. A database that cannot be reached then answers "Ocurrió un problema en el
// servidor." (441), the engine's text in the log only.
bool TomaIdentificacion(TbrlTomaIdentificacionLector& aToma, TbrlDATransaction& aTransaccion, TbrlDADatabase& aBase,
                        const std::string& aLector, const std::string& aContenido, int aNumero) {
    for (int intento = 0;; ++intento) {
        try {
            if (!aBase.Connected() || aBase.Lost()) Reabre(aTransaccion, aBase);
            if (aToma.Toma(aLector, aContenido, aNumero)) return true;
            TbrlLogOlvindra::RegistrarEnLog("Identificación del lector " + TbrlLogOlvindra::ValorEnLinea(aLector) +
                                            " tomada por otro registro; la espera sigue.");
            return false;
        } catch (const db::DatabaseError& e) {
            // Lost between the check and the claim: once more on a new attachment.
            if (intento == 0 && e.Unreachable()) continue;
            TbrlLogOlvindra::RegistrarEnLog("Error al tomar la identificación del lector " +
                                            TbrlLogOlvindra::ValorEnLinea(aLector) + ": " +
                                            TbrlLogOlvindra::ValorEnLinea(e.what(), TbrlLogOlvindra::LongitudMensaje));
            std::throw_with_nested(TbrlException("Ocurrió un problema en el servidor.", 441, "TRestModuleForm",
                                                 "TomaIdentificacion", e.what()));
        }
    }
}

// What the synchronisation job owns: handed over by the route, freed by the job.
struct TrabajoSincronizacion {
    TbrlEsperasLector::TTurno Turno;  // the job's place among the synchronisations
    std::unique_ptr<TBrlDatosConexionBD> Datos;
    std::unique_ptr<TConfigLectorBiometrico> Config;
    TbrlConexionPool Conexion;  // declared before the transaction: freed after it
    std::unique_ptr<TbrlDATransaction> Transaccion;

    void Ejecuta() {
        try {
            auto adaptador = std::make_shared<TbrlLectorBiometricoZkteco>();
            auto lectorEmpleados = std::make_shared<TbrlLectorEmpleadoDB>();
            TbrlSincEmpleadosLectorBiometrico sincronizador;
            TbrlFechaServidor fechaServidor;
            TbrlRegistry registry;
            registry.SetDataBase(Transaccion->GetDefaultDatabase());
            fechaServidor.SetDatabase(Transaccion->GetDefaultDatabase());
            adaptador->SetConfigLectorBiometrico(Config.get());
            lectorEmpleados->SetTransaction(Transaccion.get());
            sincronizador.SetLectorEmpleados(lectorEmpleados);
            sincronizador.SetLectorBiometrico(adaptador);
            sincronizador.SetFechaServidor(&fechaServidor);
            sincronizador.SetRegistry(&registry);
            sincronizador.SetInterrumpir([] { return TbrlHilosServicio::Deteniendo(); });
            sincronizador.SincronizaEmpleados(true);
        } catch (...) {
            // The job's failures stay inside the job.
        }
        Deshace(Transaccion.get());
    }
};

}  // namespace

void TRestModuleForm::RestModuleFormactnRegistraAsistenciaAction(TWebRequest& Request, TWebResponse& Response,
                                                                 bool&) {
    Response.SetStatusCode(400);
    TJsonObject answer;
    TbrlLogOlvindra::RegistrarEnLog("RegistraAsistencia");
    std::string empresa = GetParametro("Empresa", Request), conexion = GetParametro("Conexion", Request);
    std::string tipoAutenticacion = GetParametro("TIPO_AUNTENTICACION", Request);
    std::string tipoRegistroTexto = GetParametro("TIPO_REGISTRO", Request);
    TTipoRegistro tipoRegistro = StrToTipoRegistro(tipoRegistroTexto);
    std::string nombreDispositivo = GetParametro("NOMBRE_DISPOSITIVO", Request);
    std::string imei = GetParametro("IMEI", Request);

    // Declared in the order they may be freed last: everything bound to the
    // transaction goes before it, the transaction before its connection.
    std::unique_ptr<TBrlDatosConexionBD> datos;
    TbrlConexionPool conexionBD;
    std::unique_ptr<TbrlDATransaction> transaccion;
    try {
        datos = GetDatosConexionEmpresa(conexion, empresa);
        transaccion = CrearTransaccion();
        conexionBD = PoolConexiones().NuevaConexion(*datos);
        transaccion->SetDefaultDatabase(conexionBD.get());
    } catch (...) {
        TErrorRest e = AsignaError(std::current_exception(), Response, answer);
        TbrlLogOlvindra::RegistrarEnLog("Error conexión al registrar asistencia :" + e.EnLog());
        EscribeRespuesta(Response, answer);
        return;
    }

    transaccion->StartTransaction();
    TbrlFechaServidor fechaServidor;
    fechaServidor.SetDatabase(transaccion->GetDefaultDatabase());
    TbrlDATransaction* t = transaccion.get();

    TbrlComponentesRegistroAsistencia componentes(t, tipoRegistro);
    TrblGestorRegistroAsistencia& gestor = componentes.Gestor;

    std::unique_ptr<TConfigLectorBiometrico> configLector;
    try {
        configLector = GetConfigLectorBiometrico(nombreDispositivo);
    } catch (...) {
        if (tipoAutenticacion == "B") {
            TErrorRest e = AsignaError(std::current_exception(), Response, answer);
            TbrlLogOlvindra::RegistrarEnLog("Error lector biométrico al registrar asistencia :" + e.EnLog());
            Deshace(t);
            EscribeRespuesta(Response, answer);
            return;
        }
    }
    auto adaptador = std::make_shared<TbrlLectorBiometricoZkteco>();
    adaptador->SetConfigLectorBiometrico(configLector.get());
    // An identification makes one registration over every instance on the database: its
    // claim goes in this registration's transaction.
    auto toma = std::make_shared<TbrlTomaIdentificacionLector>(t);
    TbrlDADatabase* bd = conexionBD.get();
    adaptador->SetTomaIdentificacion([toma, t, bd](const std::string& aLector, const std::string& aContenido, int aNumero) {
        return TomaIdentificacion(*toma, *t, *bd, aLector, aContenido, aNumero);
    });

    TbrlListaInterfaces interfaces{
        adaptador, componentes.LectorEmpleado,
        std::make_shared<TbrlLimiteIntentosAsistencia>(IntentosContrasena(), datos->DatabasePath(),
                                                       LugarIntentos(Request), ClienteIntentos(Request))};
    auto autentificador = TbrlFactoryAutentificadorEmpleado::CrearAutentificadorEmpleado(tipoAutenticacion);
    if (autentificador) autentificador->ConfiguraAutentificador(interfaces);

    std::unique_ptr<TbrlRegistroAsistencia> registro;
    TbrlBloqueoEmpleado turno(TbrlBloqueoEmpleado::Asistencia);
    try {
        // Only the two methods exist: anything else is refused before anything is stored.
        if (!autentificador)
            throw TbrlException(kTipoAutenticacionInvalido, 400, "TRestModuleForm", "RegistraAsistencia", "");
        std::unique_ptr<TbrlEmpleado> empleado;
        // Only the company's authorised device waits at its reader, and a wait there
        // holds this request's place for up to a minute: only a share of the places may
        // be held so; beyond it the wait is refused at once.
        TbrlEsperasLector::TTurno espera;
        if (tipoAutenticacion == "B") {
            ValidaAccesoLector(Request, *datos, imei);
            espera = TbrlEsperasLector::Proceso().Toma();
        }
        if (!autentificador->AutenticaUsuario(GetParametrosJson(Request), empleado) || !empleado)
            throw std::runtime_error("No fue posible autenticar al usuario, la contraseña no es válida.");
        espera.Libera();
        int empleadoId = empleado->EmpleadoId();
        // One registration of the employee at a time, whichever instance serves it: the
        // checks of the next one see this one once it is committed.
        turno.Toma(transaccion->GetDefaultDatabase(), empleadoId);
        TDateTime fechaHora = fechaServidor.GetFechaHora();
        registro = std::make_unique<TbrlRegistroAsistencia>(fechaHora, tipoRegistro, std::move(empleado));
        TbrlLogOlvindra::RegistrarEnLog("Registro de asistencia empleado: " + std::to_string(empleadoId) +
                                        " Tipo de registo: " + TbrlLogOlvindra::ValorEnLinea(tipoRegistroTexto));
        if (gestor.RegistraAsistencia(*registro)) {
            std::unique_ptr<TJsonObject> detalle = gestor.TomaJsonDetalle();
            transaccion->Commit();
            turno.Libera();
            answer.AddPair("REGISTRO_ASISTENCIA", std::move(*detalle));
            Response.SetStatusCode(200);
        }
    } catch (const TbrlException&) {
        Deshace(t);
        TErrorRest e = AsignaError(std::current_exception(), Response, answer);
        TbrlLogOlvindra::RegistrarEnLog("Error Registro de asistencia empleado :" + e.EnLog());
    } catch (...) {
        Deshace(t);
        TErrorRest e = AsignaError(std::current_exception(), Response, answer);
        TbrlLogOlvindra::RegistrarEnLog("Error de excepción Registro de asistencia empleado :" + e.EnLog());
        Response.SetStatusCode(400);
    }
    // Nothing stays uncommitted beyond the answer (a refusal by the manager included),
    // and the turn goes only after the rollback.
    Deshace(t);
    turno.Libera();
    EscribeRespuesta(Response, answer);
}

void TRestModuleForm::RestModuleFormactnRegistraDispositivoAction(TWebRequest& Request, TWebResponse& Response,
                                                                  bool&) {
    Response.SetStatusCode(400);
    TJsonObject answer;
    std::string empresa = GetParametro("Empresa", Request), conexion = GetParametro("Conexion", Request);
    std::string imei = GetParametro("IMEI", Request), nombre = GetParametro("NOMBRE_DISPOSITIVO", Request);
    TbrlLogOlvindra::RegistrarEnLog("RegistraDispositivo: " + TbrlLogOlvindra::ValorEnLinea(nombre, kLongitudNombre) +
                                    " IMEI: " + TbrlLogOlvindra::ValorEnLinea(imei, kLongitudImei));
    auto persistor = std::make_shared<TbrlPersistorDispositivosControlAsistencia>(PoolConexiones());
    try {
        auto datos = GetDatosConexionEmpresa(conexion, empresa);
        for (const auto& [parametro, valor, longitud] : {std::tuple{"NOMBRE_DISPOSITIVO", &nombre, kLongitudNombre},
                                                         std::tuple{"IMEI", &imei, kLongitudImei}}) {
            // What the back office shows must read as what it is, and be stored as sent.
            if (const auto defecto = DefectoTextoDispositivo(*valor, longitud))
                throw TbrlException(std::string("El parámetro ") + parametro + " " + *defecto + ".", 400,
                                    "TRestModuleForm", "RegistraDispositivo", "");
        }
        persistor->SetDatosConexion(*datos);
        const std::string cliente = ClienteIntentos(Request);
        persistor->SetCliente(cliente);
        // An IMEI already registered answers so: a guess at the company's devices,
        // counted as an IMEI alone is.
        TbrlIntentosContrasena::TComprobacion comprobacion = IntentosDispositivosProceso().Comprueba(
            datos->DatabasePath(), cliente, "de identificación de dispositivo" + LugarIntentos(Request));
        // The answer carries no key: only the administrator's command gives one.
        try {
            if (persistor->RegistraDispositivoControlAsistencia(nombre, imei)) Response.SetStatusCode(200);
        } catch (const TbrlDispositivoDuplicado&) {
            comprobacion.Fallo();
            throw;
        }
    } catch (...) {
        TErrorRest e = AsignaError(std::current_exception(), Response, answer, false);
        TbrlLogOlvindra::RegistrarEnLog("Error RegistraDispositivo" + e.EnLog());
        Response.SetStatusCode(400);
    }
    EscribeRespuesta(Response, answer);
}

void TRestModuleForm::RestModuleFormactnValidaDispControlAsistenciaAction(TWebRequest& Request,
                                                                          TWebResponse& Response, bool&) {
    Response.SetStatusCode(400);
    TJsonObject answer;
    TbrlLogOlvindra::RegistrarEnLog("ValidaDispControlAsistencia");
    std::string empresa = GetParametro("Empresa", Request), conexion = GetParametro("Conexion", Request);
    std::string imei = GetParametro("IMEI", Request);
    TbrlLogOlvindra::RegistrarEnLog("ValidaDispControlAsistencia  IMEI: " + TbrlLogOlvindra::ValorEnLinea(imei, kLongitudImei));
    try {
        auto datos = GetDatosConexionEmpresa(conexion, empresa);
        // The status of a device is told to the device itself (or, where the deployment
        // allows it, to whoever names its IMEI, each miss counted).
        TDispositivoProbado p = ProbarDispositivo(Request, *datos, imei);
        const TEstadoRegDispositivo estado = EstadoRegDispositivo(p.Estatus);
        p.FalloSinClave();
        answer.AddPair("ESTATUS_DISPOSITIVO", LetraEstadoRegDispositivo(estado));
        Response.SetStatusCode(200);
    } catch (...) {
        TErrorRest e = AsignaError(std::current_exception(), Response, answer, false);
        TbrlLogOlvindra::RegistrarEnLog("Error al validar dispositivo: " + e.EnLog());
        Response.SetStatusCode(400);
    }
    TbrlLogOlvindra::RegistrarEnLog("Validó dispositivo. IMEI:" + TbrlLogOlvindra::ValorEnLinea(imei, kLongitudImei));
    EscribeRespuesta(Response, answer);
}

void TRestModuleForm::RestModuleFormactnSincronizaEmpLectorBiomAction(TWebRequest& Request, TWebResponse& Response,
                                                                      bool&) {
    Response.SetStatusCode(400);
    TJsonObject answer;
    std::string empresa = GetParametro("Empresa", Request), conexion = GetParametro("Conexion", Request);
    std::string nombreDispositivo = GetParametro("NOMBRE_DISPOSITIVO", Request);
    std::string imei = GetParametro("IMEI", Request);
    try {
        auto trabajo = std::make_unique<TrabajoSincronizacion>();
        trabajo->Datos = GetDatosConexionEmpresa(conexion, empresa);
        trabajo->Config = GetConfigLectorBiometrico(nombreDispositivo);
        ValidaAccesoLector(Request, *trabajo->Datos, imei);
        // A job holds a thread and a connection for as long as the reader takes: only a
        // few run at once, the others are refused at once.
        trabajo->Turno = TbrlEsperasLector::Sincronizaciones().Toma();
        trabajo->Transaccion = CrearTransaccion();
        trabajo->Conexion = PoolConexiones().NuevaConexion(*trabajo->Datos);
        trabajo->Transaccion->SetDefaultDatabase(trabajo->Conexion.get());
        // The stop waits for the run, which ends between two employees once the stop has begun.
        std::shared_ptr<TrabajoSincronizacion> propio(std::move(trabajo));
        if (!TbrlHilosServicio::Inicia([propio]() mutable {
                propio->Ejecuta();
                propio.reset();
            }))
            throw std::runtime_error("No fue posible iniciar la sincronización del lector biométrico.");
        Response.SetStatusCode(200);
    } catch (...) {
        TErrorRest e = AsignaError(std::current_exception(), Response, answer, false);
        Response.SetStatusCode(e.EsBrl && e.Codigo == TbrlEsperasLector::CodigoOcupado ? e.Codigo : 400);
    }
    EscribeRespuesta(Response, answer);
}

std::string TRestModuleForm::AsignaClaveDispositivo(const std::string& AConexion, const std::string& AEmpresa,
                                                   const std::string& AImei, const std::optional<std::string>& ANombre,
                                                   std::vector<std::string>* AQuitados) {
    std::unique_ptr<TBrlDatosConexionBD> datos = GetDatosConexionEmpresa(AConexion, AEmpresa);
    TbrlConexionPool conexion = PoolConexiones().NuevaConexion(*datos);
    std::unique_ptr<TbrlDATransaction> transaccion = CrearTransaccion();
    transaccion->SetDefaultDatabase(conexion.get());
    TEmisionClave emision;
    try {
        emision = EmiteClaveDispositivo(*transaccion, AImei, ANombre, datos->DatabasePath());
    } catch (...) {
        Deshace(transaccion.get());
        throw;
    }
    transaccion.reset();
    std::string linea = "Se emitió una clave nueva del dispositivo " + TbrlLogOlvindra::ValorEnLinea(os::Trim(AImei)) +
                        " de la empresa " + TbrlLogOlvindra::ValorEnLinea(AEmpresa) + " de la conexión " +
                        TbrlLogOlvindra::ValorEnLinea(AConexion);
    if (emision.Autorizado)
        linea += std::string(emision.Alta ? ", dado de alta" : "") + ", autorizado con el nombre \"" +
                 TbrlLogOlvindra::ValorEnLinea(os::Trim(*ANombre)) + "\"";
    if (!emision.Quitados.empty()) {
        linea += "; se quitaron los dispositivos no autorizados con ese nombre:";
        for (std::size_t i = 0; i < emision.Quitados.size(); ++i) linea += (i ? ", " : " ") + emision.Quitados[i];
    }
    linea += emision.Alta ? "." : ": la anterior ya no se acepta.";
    TbrlLogOlvindra::EscribirLineaLog(linea);
    if (AQuitados) *AQuitados = emision.Quitados;
    return emision.Clave;
}

}  // namespace brl
