#pragma once
// Runs of the payroll library application (pelvaro): its program, the argument vectors
// of its two jobs (payslip export, vacation periods), the launcher that waits for it,
// and the export job. The database password never goes on the command line: its
// argument is "-" and the password is written, with a line end, to the program's
// standard input.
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

// A period date of the mobile application as the program must receive it: the text
// converted by StrToFechaApp; TbrlException 400 "La fecha indicada no es válida."
// when it converts to no date.
TDateTime FechaPeriodoPelvaro(const std::string& ATexto);

struct TResultadoPelvaro {
    bool Iniciado = false;
    int Codigo = 0;  // exit code, or the system's error number when not started
    bool ErroresCortados = false;  // its standard errors were more than were kept
};

// Starts the program, writes the input, waits for its end without a time limit. A
// value holding a NUL character is refused (std::invalid_argument) before the start.
// With AErrores the program's standard errors are read into it.
TResultadoPelvaro EjecutaProcesoEspera(const std::string& APrograma, const TParametrosPelvaro& AParametros,
                                       std::string* AErrores = nullptr);

class TBrlGeneradorPagosNoBrl {
public:
    TResultadoPelvaro EjecutaProceso(const std::string& APrograma, const TParametrosPelvaro& AParametros,
                                     std::string* AErrores = nullptr) {
        return EjecutaProcesoEspera(APrograma, AParametros, AErrores);
    }
    // The export job (aFileName is its last argument already). What the program wrote
    // to its standard errors goes to the error log, whatever its exit code, unless the
    // service's stop ended the program (the stop names the job). True
    // on exit code 0; otherwise raises "Hubo un problema al enviar los pagos de nómina
    // por correo electrónico.\r\nCódigo de error: <code>".
    bool GenerarZipPagosNo(const std::string& aFileName, const TParametrosPelvaro& aParameter);
};

}  // namespace brl
