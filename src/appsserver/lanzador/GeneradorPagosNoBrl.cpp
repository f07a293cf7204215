/*
 * Prepares and runs the payroll program and turns the outcome into a result its callers can act
 * on. The parameter builders put a job's own arguments after the shared connection ones and fill
 * the input text. GenerarZipPagosNo hands such a set to the launcher, tidies and bounds the error
 * output, then returns true or throws with that text attached.
 */
#include "appsserver/lanzador/GeneradorPagosNoBrl.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "appsserver/config/ConversionesBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "common/ExceptionBrl.h"
#include "common/TextoAjenoBrl.h"
#include "platform/os/ChildProcess.h"

namespace brl {

namespace {

// Both jobs append to this vector, so these five must stay first and in this order.
std::vector<std::string> ArgumentosConexion(const TConexionPelvaro& c) {
    return {c.Conexion + "/", c.EmpresaId, c.Usuario, "-", c.NomConexion};
}

}  // namespace

std::string CarpetaPelvaro() {
    // getenv gives null for an unset variable, and building a std::string from null is undefined.
    // With "" the program path becomes "/pelvaro".
    const char* v = std::getenv("APP_NOMINA_BRELANTO");
    return v ? v : "";
}

std::string ProgramaPelvaro() { return CarpetaPelvaro() + "/pelvaro"; }

TParametrosPelvaro ParametrosPeriodosVacacionales(const TConexionPelvaro& AConexion, int AAno) {
    TParametrosPelvaro p{ArgumentosConexion(AConexion), AConexion.Clave + "\n"};
    p.Argumentos.push_back("vacaciones");
    p.Argumentos.push_back(std::to_string(AAno));
    return p;
}

TParametrosPelvaro ParametrosExportacionPagos(const TConexionPelvaro& AConexion, int AEmpleadoId, TDateTime AFechaIni,
                                              TDateTime AFechaFin, const std::string& AArchivoSalida) {
    TParametrosPelvaro p{ArgumentosConexion(AConexion), AConexion.Clave + "\n"};
    p.Argumentos.insert(p.Argumentos.end(), {"EnvioCorreo", std::to_string(AEmpleadoId), AFechaIni.DateText(),
                                             AFechaFin.DateText(), AArchivoSalida});
    return p;
}

TDateTime FechaPeriodoPelvaro(const std::string& ATexto) {
    return FechaApp(ATexto).DatePart();
}

TResultadoPelvaro EjecutaProcesoEspera(const std::string& APrograma, const TParametrosPelvaro& AParametros,
                                       std::string* AErrores,
                                       std::optional<std::chrono::steady_clock::time_point> ADeadline) {
    // An argument reaches a program as a C string, so "ab\0cd" would arrive as "ab".
    for (const auto& a : AParametros.Argumentos)
        if (a.find('\0') != std::string::npos)
            throw std::invalid_argument("Un parámetro del sistema de nómina contiene un carácter no válido.");
    os::ChildOutcome r = os::RunChild(APrograma, AParametros.Argumentos, AParametros.Entrada, AErrores, ADeadline);
    return {r.started, r.code, r.errorsCut, r.timedOut, r.signal};
}

bool TBrlGeneradorPagosNoBrl::GenerarZipPagosNo(const std::string&, const TParametrosPelvaro& aParameter,
                                               std::optional<std::chrono::seconds> APlazo, std::string* AAvisos) {
    std::optional<std::chrono::steady_clock::time_point> limite;
    // Fixed before the launch, so the time spent starting the program counts too.
    if (APlazo) limite = std::chrono::steady_clock::now() + *APlazo;
    std::string errores;
    TResultadoPelvaro r = EjecutaProceso(ProgramaPelvaro(), aParameter, &errores, limite);
    // What the program wrote to its standard errors, lines ended CR LF.
    std::string texto;
    // Dropping each CR first keeps an existing CR LF from doubling: "a\r\nb\n" becomes
    // "a\r\nb\r\n", and the loop below trims it to "a\r\nb".
    for (char ch : errores)
        if (ch != '\r') texto += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
    constexpr std::size_t kMaxTexto = 16384;  // a runaway program does not fill the log
    bool cortado = r.ErroresCortados;
    // Measured after line ends grew to two bytes; the dots come on top, so at most 16387 bytes
    // remain.
    if (texto.size() > kMaxTexto) {
        texto.resize(kMaxTexto);
        cortado = true;
    }
    if (cortado && !texto.empty()) texto += "...";
    // Codigo means an exit code only if the program started.
    if (r.Iniciado && r.Codigo == 0 && !r.PlazoVencido) {
        if (AAvisos) {
            *AAvisos = texto;
            return true;
        }
        // With no current watch the text is logged.
        const os::ChildWatch* vigilante = os::ChildWatch::Current();
        if (!texto.empty() && !(vigilante && vigilante->Interrupted()))
            TbrlLogOlvindra::RegistrarEnLogErrores("pelvaro: " + TextoAjeno(texto, TbrlFormaAjena::Lineas));
        return true;
    }
    // Reading APlazo below relies on a timeout being reported only when a limit was given.
    std::string mensaje;
    if (r.PlazoVencido)
        mensaje = "La exportación de los pagos de nómina excedió su plazo de " + std::to_string(APlazo->count()) +
                  " segundos y se terminó." + SaltoPropio();
    if (!r.Iniciado)
        mensaje = "No se pudo iniciar " + ProgramaPelvaro() + ": " + std::strerror(r.Codigo) + "." + SaltoPropio();
    mensaje += TextoPropio("Hubo un problema al enviar los pagos de nómina por correo electrónico.\r\nCódigo de error: ") +
               std::to_string(r.Codigo);
    // A failed start with error 2 carries Codigo 2, Senal 0 and Iniciado false.
    throw TbrlErrorExportacionPagos(mensaje, r.Codigo, r.PlazoVencido, texto, r.Iniciado ? r.Senal : 0, r.Iniciado);
}

}  // namespace brl
