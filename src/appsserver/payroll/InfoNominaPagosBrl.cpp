// Payroll payments, loans, payslips by e-mail, vacation balance, requests and
// decisions of the payroll information facade.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <vector>

#include "appsserver/config/ConversionesBrl.h"
#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/lanzador/GeneradorPagosNoBrl.h"
#include "appsserver/login/PersistorRestablecerContrasenaBrl.h"
#include "appsserver/notify/DatosCorreoBrl.h"
#include "appsserver/notify/PersistorBaseBrl.h"
#include "appsserver/payroll/InfoNominaBrl.h"
#include "appsserver/payroll/NotificadorEmailNoBrl.h"
#include "appsserver/payroll/PersistorInfoConfig.h"
#include "appsserver/payroll/PersistorInfoNominaBrl.h"
#include "appsserver/vacaciones/SolicitudesVacacionesBrl.h"
#include "common/ExceptionBrl.h"
#include "common/ParametrosCapturaBrl.h"
#include "platform/os/ChildProcess.h"
#include "platform/os/Folders.h"

namespace brl {

namespace fs = std::filesystem;

namespace {

const char* const kClase = "TBrlInfoNomina";

// A folder that could not be made: for now when the disk or the user's quota has no room
// left (it may be freed before the job's retry), else for good.
[[noreturn]] void FallaCarpeta(const std::string& AQue, int AError) {
    const std::string texto = AQue + ": " + std::strerror(AError);
    if (AError == ENOSPC || AError == EDQUOT) throw TbrlErrorPasajero(texto);
    throw std::runtime_error(texto);
}

// A folder of a run, held (flock) by its process while the object lives: a start removes
// only the folders that no process holds.
class TCarpetaEnUso {
public:
    TCarpetaEnUso() = default;
    ~TCarpetaEnUso() {
        if (FFd >= 0) ::close(FFd);
    }
    TCarpetaEnUso(const TCarpetaEnUso&) = delete;
    TCarpetaEnUso& operator=(const TCarpetaEnUso&) = delete;

    // Makes a folder from the mkdtemp template and holds it. A start that took it between
    // its making and its hold has removed it: another is made.
    std::string Crea(const std::string& APlantilla) {
        for (int intento = 0; intento < 5; ++intento) {
            std::string ruta = APlantilla;
            if (!::mkdtemp(ruta.data())) FallaCarpeta("No fue posible crear la carpeta temporal de los pagos", errno);
            const int fd = ::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                const int error = errno;
                if (error == ENOENT) continue;
                std::error_code ec;
                fs::remove(ruta, ec);
                FallaCarpeta("No fue posible abrir la carpeta temporal de los pagos", error);
            }
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
            if (EsLaCarpeta(fd, ruta)) {
                FFd = fd;
                return ruta;
            }
            ::close(fd);
        }
        throw TbrlErrorPasajero("No fue posible crear la carpeta temporal de los pagos: se borró al crearse.");
    }

    // Whether the open folder is still the one of that name.
    static bool EsLaCarpeta(int AFd, const std::string& ARuta) {
        struct stat abierta {}, nombrada {};
        return ::fstat(AFd, &abierta) == 0 && ::lstat(ARuta.c_str(), &nombrada) == 0 &&
               abierta.st_dev == nombrada.st_dev && abierta.st_ino == nombrada.st_ino;
    }

private:
    int FFd = -1;
};

// The folder the runs go in, in the temporary folder (see CarpetaCorridas).
std::string NombreCarpetaCorridas(const std::string& ATemp, bool ACompartida) {
    return ATemp + (ACompartida ? "Brelanto-" + std::to_string(::geteuid()) : "Brelanto");
}

// Where the payslip runs are made: each run's folder is made by mkdtemp in a folder only the
// service's user can write. That folder is the user's own: "Brelanto" in a temporary folder
// of the user's, "Brelanto-<uid>" in one that other users write too (/tmp), created private.
// Where that name is taken by something not the service's own (another user's folder, a
// file, a link), each run gets such a folder of its own beside it, made by mkdtemp too
// (APropia, held while the run lasts and removed with it). A folder of its own that another
// user could change, and one that other users write without the sticky bit (they could
// rename what is in it), are refused for now: they may be mended before the job's retry.
std::string CarpetaCorridas(std::string& APropia, TCarpetaEnUso& ACandadoPropia) {
    APropia.clear();
    const std::string temp = os::TempFolder();
    struct stat st {};
    const bool vista = ::stat(temp.c_str(), &st) == 0;
    const bool compartida = !vista || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (vista && compartida && (st.st_mode & S_ISVTX) == 0)
        throw TbrlErrorPasajero("La carpeta temporal " + temp + " no es segura: otros usuarios la modifican.");
    std::string base = NombreCarpetaCorridas(temp, compartida);
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) FallaCarpeta("No fue posible crear la carpeta temporal " + base, errno);
    if (::lstat(base.c_str(), &st) != 0) throw TbrlErrorPasajero("La carpeta temporal " + base + " no es segura.");
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        APropia = ACandadoPropia.Crea(base + "-XXXXXX");
        return APropia;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw TbrlErrorPasajero("La carpeta temporal " + base + " no es segura.");
    return base;
}

// A new private run folder for the employee in ACarpeta, held while the run lasts: "Pagos_",
// the id, "_", a time stamp and a unique ending.
std::string CreaCarpetaCorrida(const std::string& ACarpeta, int aEmpleadoId, TCarpetaEnUso& ACandado) {
    return ACandado.Crea(ACarpeta + "/Pagos_" + std::to_string(aEmpleadoId) + "_" +
                         TDateTime::Now().Format("ddmmyyyyhhnnss") + "_XXXXXX");
}

// A folder of the user's that no process holds, removed with what it holds; never one a
// link names.
void BorraSiLibre(const std::string& ARuta) {
    const int fd = ::open(ARuta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        TCarpetaEnUso::EsLaCarpeta(fd, ARuta)) {
        std::error_code ec;
        fs::remove_all(ARuta, ec);
    }
    ::close(fd);
}

// The names of the folders in ACarpeta that match the pattern.
std::vector<std::string> Nombres(const std::string& ACarpeta, const std::regex& APatron) {
    std::vector<std::string> nombres;
    std::error_code ec;
    for (fs::directory_iterator i(ACarpeta, ec), fin; !ec && i != fin; i.increment(ec)) {
        const std::string nombre = i->path().filename().string();
        if (std::regex_match(nombre, APatron)) nombres.push_back(nombre);
    }
    return nombres;
}

// The word of a decision and its "AccionJefe": before the first bar, and from there
// to the next one.
void SeparaAccion(const std::string& aAccion, std::string& aPalabra, std::string& aAccionJefe) {
    const auto bar = aAccion.find('|');
    if (bar == std::string::npos) throw std::out_of_range("List index out of bounds (1)");
    aPalabra = aAccion.substr(0, bar);
    const auto fin = aAccion.find('|', bar + 1);
    aAccionJefe = aAccion.substr(bar + 1, fin == std::string::npos ? std::string::npos : fin - bar - 1);
}

void AgregaCuentaCorreo(IbrlDatosSolicitud& aDatos, const TBrlDatosCorreo& aCuenta) {
    TbrlParametrosCaptura cuenta;
    AsignaCuentaCorreo(aCuenta, cuenta);
    for (int i = 0; i < cuenta.Count(); ++i) aDatos.AgregarValor(cuenta.GetParamName(i), cuenta.GetParamValue(i));
}

}  // namespace

// ---- queries ----

http::TJsonObject TBrlInfoNomina::GetPagosNomina(const std::string& aRFC, TDateTime aFechaIni, TDateTime aFechaFin) {
    TBrlPersistorInfoNomina p(RequiereConexion());
    return p.GetPagosNomina({aFechaIni, aFechaFin, aRFC, ""});
}

http::TJsonObject TBrlInfoNomina::GetPrestamos(const std::string& aRFC) {
    TBrlPersistorInfoNomina p(RequiereConexion());
    return p.GetPrestamos(aRFC);
}

http::TJsonObject TBrlInfoNomina::GetInfoDiasVacaciones(const std::string& aRFC, TDateTime aFecha) {
    TBrlPersistorInfoNomina p(RequiereConexion());
    return p.GetInfoDiasVacaciones(aRFC, aFecha);
}

http::TJsonObject TBrlInfoNomina::GetInfoSolicitudesEmpleado(const std::string& aRFC, TDateTime aFechaIni,
                                                             TDateTime aFechaFin) {
    TBrlPersistorInfoNomina p(RequiereConexion());
    return p.GetInfoSolicitudesEmpleado({aFechaIni, aFechaFin, aRFC, ""});
}

http::TJsonObject TBrlInfoNomina::GetSolicitudesSubordinados(const std::string& aRFC, TDateTime aFechaIni,
                                                             TDateTime aFechaFin) {
    TBrlPersistorInfoNomina p(RequiereConexion());
    return p.GetSolicitudesSubordinados(aRFC, aFechaIni, aFechaFin);
}

// ---- payslips by e-mail ----

void TBrlInfoNomina::ValidarEnvioEmail(const std::string& aUsuario, TParamsEmail& aParams) {
    const TBrlDatosConexionBD& empresa = RequiereConexion();
    const TBrlDatosConexionBD& config = RequiereConexionConfig();
    RequiereCorreo();
    TBrlPersistorInfoNomina nomina(empresa);
    TBrlPersistorInfoConfig infoConfig(config);
    TInfoPagoNomina pago{StrToFechaApp(aParams.FechaIni), StrToFechaApp(aParams.FechaFin), aUsuario, "C"};

    TBrlPersistorRestablecerContrasena usuarios("NO", empresa);
    usuarios.GetEmailUsuario(aUsuario, aParams.Email);
    const int empleado = nomina.GetEmpleadoId(aUsuario);
    // The program receives the period as dates it can read.
    const TDateTime fechaIni = FechaPeriodoPelvaro(aParams.FechaIni);
    const TDateTime fechaFin = FechaPeriodoPelvaro(aParams.FechaFin);
    std::error_code ec;
    if (!fs::is_regular_file(ProgramaPelvaro(), ec))
        throw TbrlException("No se encontró el ejecutable de generación de pagos de nómina. :" + CarpetaPelvaro(), 400,
                            kClase, "ValidarEnvioEmail", "");
    if (infoConfig.GetNumFormas("Nómina") <= 0)
        throw TbrlException("No hay formas de impresión de nómina registradas en la empresa.", 400, kClase,
                            "ValidarEnvioEmail", "");
    // A period without payments of the employee (reversed dates among them) gives the
    // program nothing to export.
    if (nomina.GetNumPagosEmpleado(empleado, fechaIni, fechaFin) <= 0)
        throw TbrlException(TBrlPersistorInfoNomina::MensajeSinPagos, 400, kClase, "ValidarEnvioEmail", "");
    if (nomina.GetNumPagosFormaPago(pago) > 0 && nomina.GetNumCuentasBancarias() <= 0)
        throw TbrlException(
            "Para poder imprimir pagos de nómina de cheques es necesario tener cuentas bancarias registradas.", 400,
            kClase, "ValidarEnvioEmail", "");
}

void TBrlInfoNomina::EnviarEmailPagosNomina(const std::string& aUsuario, const TParamsEmail& aParams,
                                            const TOpcionesEnvioPagos& aOpciones) {
    const TBrlDatosConexionBD& empresa = RequiereConexion();
    const TBrlDatosCorreo& cuenta = RequiereCorreo();
    TBrlGeneradorPagosNoBrl generador;
    TBrlNotificadorEmailNo notificador(cuenta);
    const TDateTime fechaIni = FechaPeriodoPelvaro(aParams.FechaIni);
    const TDateTime fechaFin = FechaPeriodoPelvaro(aParams.FechaFin);
    int empleado = 0;
    {
        TBrlPersistorInfoNomina nomina(empresa);
        empleado = nomina.GetEmpleadoId(aUsuario);
    }
    // Held until the run's folders are gone: the removals below come before the holds end.
    TCarpetaEnUso candadoPropia, candadoCorrida;
    std::string propia;  // the run's own folder around it, when it has one
    const std::string carpeta = CarpetaCorridas(propia, candadoPropia);
    std::string corrida;
    try {
        corrida = CreaCarpetaCorrida(carpeta, empleado, candadoCorrida);
    } catch (...) {
        std::error_code ec;
        if (!propia.empty()) fs::remove(propia, ec);
        throw;
    }
    const std::string salida = corrida + "/PagosNomina.pdf";
    const std::string zip = corrida + "/PagosNomina.zip";
    try {
        TConexionPelvaro c{aParams.Conexion, aParams.EmpresaId, aParams.Usuario, aParams.Clave, aParams.NomConexion};
        generador.GenerarZipPagosNo(salida, ParametrosExportacionPagos(c, empleado, fechaIni, fechaFin, salida),
                                    aOpciones.PlazoExportacion, aOpciones.AvisosExportacion);
        notificador.EnviaArchivo(aParams.Email, zip, aParams.ClaveCorreo, aOpciones.AntesDeEnviar);
    } catch (...) {
        std::error_code ec;
        const os::ChildWatch* vigilante = os::ChildWatch::Current();
        if (vigilante && vigilante->Interrupted()) {
            fs::remove_all(corrida, ec);  // ended by the service's stop: nothing to look at
        } else {
            fs::remove(zip, ec);
            fs::remove(corrida, ec);  // only when empty: what a failed export left stays
        }
        if (!propia.empty()) fs::remove(propia, ec);
        throw;
    }
    std::error_code ec;
    fs::remove(zip, ec);
    fs::remove(corrida, ec);
    if (!propia.empty()) fs::remove(propia, ec);
}

void TBrlInfoNomina::BorraCorridasCortadas() noexcept {
    try {
        const std::string temp = os::TempFolder();
        struct stat st {};
        const bool compartida = ::stat(temp.c_str(), &st) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        const std::string base = NombreCarpetaCorridas(temp, compartida);
        // The runs in the folder of the user's own, as CarpetaCorridas trusts it.
        if (::lstat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
            static const std::regex corrida("Pagos_-?[0-9]+_[0-9]{14}_[A-Za-z0-9]{6}");
            for (const std::string& n : Nombres(base, corrida)) BorraSiLibre(base + "/" + n);
        }
        // The runs' own folders beside it, each with its run.
        const std::string nombreBase = fs::path(base).filename().string();
        const std::regex propia(nombreBase + "-[A-Za-z0-9]{6}");
        for (const std::string& n : Nombres(temp, propia)) BorraSiLibre(temp + n);
    } catch (...) {
        // What it could not remove stays until the next start.
    }
}

// ---- vacation requests ----

void TBrlInfoNomina::EjecutaAccionSolicitud(const std::string& aPalabra,
                                            const std::function<void(IbrlDatosSolicitud&, int)>& aLlenaDatos,
                                            const std::string& aRFC) {
    const TBrlDatosConexionBD& empresa = RequiereConexion();
    TbrlAdministradorSolicitudes administrador;
    TbrlFactoryAccionesSolicitudesVacaciones factory;
    std::shared_ptr<IbrlAccionSolicitud> accion = factory.GetAccionSolicitud(aPalabra);
    auto datos = std::make_shared<TbrlDatosSolicitudVacaciones>();
    {
        TBrlPersistorInfoNomina nomina(empresa);
        aLlenaDatos(*datos, nomina.GetEmpleadoId(aRFC));
    }
    TbrlConexionPool conexion = PoolConexionesProceso().NuevaConexion(empresa);
    std::unique_ptr<TbrlDATransaction> transaccion = CreaTransaccionApps();
    transaccion->SetDefaultDatabase(conexion.get());
    try {
        transaccion->StartTransaction();
        accion->SetDatosSolicitud(datos);
        accion->SetTransaction(transaccion.get());
        administrador.EjecutaAccion(*accion);
    } catch (...) {
        // Rolled back before the action lets the employee's turn go, so the next one
        // never meets this one's uncommitted change.
        try {
            if (transaccion->InTransaction()) transaccion->Rollback();
        } catch (...) {
        }
        accion.reset();
        throw;
    }
    // The action's queries go before the transaction, the transaction before the
    // connection goes back to the pool.
    accion.reset();
    if (transaccion->InTransaction()) transaccion->Rollback();
}

void TBrlInfoNomina::CrearSolicitudVacaciones(const std::string& aRFC, const TInfoSolicitudVacaciones& aSolicitud) {
    RequiereConexion();
    const TBrlDatosCorreo& cuenta = RequiereCorreo();
    EjecutaAccionSolicitud(
        "Pendiente",
        [&](IbrlDatosSolicitud& d, int aEmpleadoId) {
            d.AgregarValor("Fecha", aSolicitud.Fecha.DateText());
            d.AgregarValor("DiasSolicitados", std::to_string(aSolicitud.DiasSolicitados));
            d.AgregarValor("Descripcion", aSolicitud.Descripcion);
            d.AgregarValor("EmpleadoId", std::to_string(aEmpleadoId));
            d.AgregarValor("Conexion", aSolicitud.Conexion);
            d.AgregarValor("NombreConexion", aSolicitud.NombreConexion);
            d.AgregarValor("UsuarioConexion", aSolicitud.Usuario);
            d.AgregarValor("PasswordConexion", aSolicitud.Password);
            d.AgregarValor("EmpresaId", aSolicitud.EmpresaId);
            AgregaCuentaCorreo(d, cuenta);
            d.AgregarValor("ASUNTO", "Un empleado ha solicitado vacaciones");
            d.AgregarValor("Empresa", FEmpresa);
        },
        aRFC);
}

void TBrlInfoNomina::AccionJefeVacaciones(const std::string& aRFC, const std::string& aAccion,
                                          const std::string& aSolicitudId, const std::string& aDescripcion) {
    RequiereConexion();
    const TBrlDatosCorreo& cuenta = RequiereCorreo();
    std::string palabra, accionJefe;
    SeparaAccion(aAccion, palabra, accionJefe);
    EjecutaAccionSolicitud(
        palabra,
        [&](IbrlDatosSolicitud& d, int aEmpleadoId) {
            d.AgregarValor("EmpleadoId", std::to_string(aEmpleadoId));
            d.AgregarValor("SolicitudId", aSolicitudId);
            d.AgregarValor("Descripcion", aDescripcion);
            d.AgregarValor("AccionJefe", accionJefe);
            AgregaCuentaCorreo(d, cuenta);
            d.AgregarValor("ASUNTO", "Han procesado tu solicitud de vacaciones");
            d.AgregarValor("Empresa", FEmpresa);
        },
        aRFC);
}

void TBrlInfoNomina::EliminarSolicitudVacaciones(const std::string& aRFC, int aSolicitudId) {
    EjecutaAccionSolicitud(
        "Eliminar",
        [&](IbrlDatosSolicitud& d, int aEmpleadoId) {
            d.AgregarValor("SolicitudId", std::to_string(aSolicitudId));
            d.AgregarValor("EmpleadoId", std::to_string(aEmpleadoId));
        },
        aRFC);
}

}  // namespace brl
