#pragma once
// Runs of the payroll library application (pelvaro): its program, the argument vectors
// of its two jobs (payslip export, vacation periods), the launcher that waits for it,
// and the export job. The database password never goes on the command line: its
// argument is "-" and the password is written, with a line end, to the program's
// standard input.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/DateTime.h"

namespace brl {

// Folder of the program: the value of APP_NOMINA_BRELANTO ("" when unset).
std::string CarpetaPelvaro();
// CarpetaPelvaro() + "/pelvaro".
std::string ProgramaPelvaro();

// Arguments 1 to 5 of both jobs.
struct TConexionPelvaro {
    std::string Conexion;     // database location prefix of the connection ("/" is added)
    std::string EmpresaId;    // EMPRESA_ID in decimal
    std::string Usuario;      // database user
    std::string Clave;        // database password (to standard input)
    std::string NomConexion;  // connection name
};

// One run: the arguments after the program, and what its standard input receives.
struct TParametrosPelvaro {
    std::vector<std::string> Argumentos;
    std::string Entrada;
};

// Job "vacaciones" for a year.
TParametrosPelvaro ParametrosPeriodosVacacionales(const TConexionPelvaro& AConexion, int AAno);
// Job "EnvioCorreo": employee id, period (dates written dd/mm/yyyy) and output file.
TParametrosPelvaro ParametrosExportacionPagos(const TConexionPelvaro& AConexion, int AEmpleadoId, TDateTime AFechaIni,
                                              TDateTime AFechaFin, const std::string& AArchivoSalida);

// A period date of the mobile application as the program must receive it: the day of
// FechaApp (TbrlException 400 "La fecha indicada no es válida." when it gives none).
TDateTime FechaPeriodoPelvaro(const std::string& ATexto);

struct TResultadoPelvaro {
    bool Iniciado = false;
    int Codigo = 0;  // exit code, or the system's error number when not started
    bool ErroresCortados = false;  // its standard errors were more than were kept
    bool PlazoVencido = false;     // ended at its deadline
    int Senal = 0;                 // the signal that ended it, 0 when it exited
};

// Starts the program, writes the input, waits for its end, or until ADeadline (the
// program is then ended: SIGTERM, then SIGKILL). A value holding a NUL character is
// refused (std::invalid_argument) before the start. With AErrores the program's
// standard errors are read into it.
TResultadoPelvaro EjecutaProcesoEspera(const std::string& APrograma, const TParametrosPelvaro& AParametros,
                                       std::string* AErrores = nullptr,
                                       std::optional<std::chrono::steady_clock::time_point> ADeadline = std::nullopt);

// A failed export: what() is the launcher's message ("Hubo un problema ... Código de
// error: <code>", after a line naming the time limit when the run was ended at it, or the
// system's reason when the program could not start); Errores() what the program wrote to
// its standard errors (lines ended CR LF, bounded); Senal() the signal that ended the
// program (0 when it exited); Iniciado() whether the program started at all (Codigo() is
// the system's error number when it did not).
class TbrlErrorExportacionPagos : public std::runtime_error {
public:
    TbrlErrorExportacionPagos(const std::string& AMensaje, int ACodigo, bool APlazoVencido, std::string AErrores,
                              int ASenal = 0, bool AIniciado = true)
        : std::runtime_error(AMensaje), FCodigo(ACodigo), FPlazoVencido(APlazoVencido), FErrores(std::move(AErrores)),
          FSenal(ASenal), FIniciado(AIniciado) {}
    int Codigo() const { return FCodigo; }
    bool PlazoVencido() const { return FPlazoVencido; }
    const std::string& Errores() const { return FErrores; }
    int Senal() const { return FSenal; }
    bool Iniciado() const { return FIniciado; }

private:
    int FCodigo;
    bool FPlazoVencido;
    std::string FErrores;
    int FSenal;
    bool FIniciado;
};

class TBrlGeneradorPagosNoBrl {
public:
    TResultadoPelvaro EjecutaProceso(const std::string& APrograma, const TParametrosPelvaro& AParametros,
                                     std::string* AErrores = nullptr,
                                     std::optional<std::chrono::steady_clock::time_point> ADeadline = std::nullopt) {
        return EjecutaProcesoEspera(APrograma, AParametros, AErrores, ADeadline);
    }
    // The export job (aFileName is its last argument already), ended when it still runs
    // APlazo after its start. True on exit code 0; then what the program wrote to its
    // standard errors goes to AAvisos, or without it is one entry of the error log,
    // "pelvaro: " and the text, unless the service's stop ended the program. Otherwise
    // raises TbrlErrorExportacionPagos ("Hubo un problema al enviar los pagos de nómina
    // por correo electrónico.\r\nCódigo de error: <code>") carrying that text, for the
    // caller's own entry.
    bool GenerarZipPagosNo(const std::string& aFileName, const TParametrosPelvaro& aParameter,
                           std::optional<std::chrono::seconds> APlazo = std::nullopt,
                           std::string* AAvisos = nullptr);
};

}  // namespace brl
