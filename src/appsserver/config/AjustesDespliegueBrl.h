#pragma once
// Deployment settings of the apps server that hold key material and therefore are
// never built into the program: "Nombre=Valor" lines in
// $SystemDrive/ProgramData/Brelanto/AjustesDespliegue.conf (or the file named by
// $BRL_AJUSTES_DESPLIEGUE), shared with the server configuration program. Lines
// beginning with "#" and blank lines are ignored; names are compared without case; of
// a name given twice the first line counts. A whole-number setting that is absent, not
// a whole number or outside its range takes its default (AjustesEnteros). The values of
// the key settings are never logged or shown.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brl {

class TbrlAjustesDespliegue {
public:
    static constexpr const char* NombreArchivo = "AjustesDespliegue.conf";
    // The two key texts of the settings-file password cipher.
    static constexpr const char* ClaveConfig1 = "ClaveConfiguracion1";
    static constexpr const char* ClaveConfig2 = "ClaveConfiguracion2";
    // The push service: host[:port] and its server key.
    static constexpr const char* HostNotificacionesPush = "HostNotificacionesPush";
    static constexpr const char* LlaveServidorPush = "LlaveServidorPush";

    // Reads the file now (a missing file gives no settings).
    TbrlAjustesDespliegue();
    explicit TbrlAjustesDespliegue(const std::string& ARutaArchivo);

    static std::string RutaArchivo();
    const std::string& Ruta() const { return FRuta; }

    // Time limits of the HTTP server and of the service's stop, in seconds.
    static constexpr const char* PlazoCabeceras = "PlazoCabecerasSegundos";
    static constexpr const char* PlazoInactividad = "PlazoInactividadSegundos";
    static constexpr const char* PlazoDetencion = "PlazoDetencionSegundos";
    // The payslip exports: how many run at once, how many more may wait their turn,
    // how long a stop waits for them, and how long pelvaro waits for a payment that
    // another print holds.
    static constexpr const char* ExportacionesSimultaneas = "ExportacionesPagosSimultaneas";
    static constexpr const char* ColaExportaciones = "ColaExportacionesPagos";
    static constexpr const char* EsperaExportacionesDetencion = "EsperaExportacionesDetencionSegundos";
    static constexpr const char* EsperaBloqueoPagos = "EsperaBloqueoPagosSegundos";
    // The payslip jobs kept in the configuration database: how long a process's hold on
    // a job lasts unless renewed, how long one pelvaro export may run, how many times a
    // mail refused for a passing reason is tried again and the first pause before that,
    // and how long a job of a connection that no instance takes stays kept.
    static constexpr const char* VigenciaTomaTrabajos = "VigenciaTomaTrabajosSegundos";
    static constexpr const char* PlazoExportacionPagos = "PlazoExportacionPagosSegundos";
    static constexpr const char* ReintentosCorreoPagos = "ReintentosCorreoPagos";
    static constexpr const char* PausaReintentoCorreo = "PausaReintentoCorreoSegundos";
    static constexpr const char* PlazoTrabajosSinAtender = "PlazoTrabajosSinAtenderSegundos";
    // The failed password checks of one account from one client address: how many pause
    // its checks, and for how long after the last one (also how long a failure is
    // remembered); the bound over all addresses together, as a multiple of that; and the
    // verification codes issued to one account for one address within that time.
    static constexpr const char* IntentosContrasenaFallidos = "IntentosContrasenaFallidos";
    static constexpr const char* PausaIntentosContrasena = "PausaIntentosContrasenaSegundos";
    static constexpr const char* FactorIntentosTodas = "FactorIntentosTodasDirecciones";
    static constexpr const char* CodigosVerificacionPorPausa = "CodigosVerificacionPorPausa";
    // The verification codes one account is issued within an hour over all addresses and
    // instances: from the addresses it signed in from lately, and from the others apart.
    static constexpr const char* CodigosVerificacionPorHora = "CodigosVerificacionPorHora";
    // The wrong verification codes of one account over all its codes, addresses, pauses
    // and instances that stop its codes until a right one or an administrator (those
    // from the addresses it signed in from lately, and from the others, each bounded
    // apart), and for how many days an address the account signed in from is known.
    static constexpr const char* CodigosFallidosCuenta = "CodigosFallidosCuenta";
    static constexpr const char* DiasDireccionesConocidas = "DiasDireccionesConocidas";
    // How many of the instance's 32 request places may wait for an identification at a
    // biometric reader at once (a quarter by default), how many devices of one company
    // may be pending authorisation, and how many of those one client address may have
    // registered within PausaIntentosContrasenaSegundos.
    static constexpr const char* EsperasLectorSimultaneas = "EsperasLectorSimultaneas";
    static constexpr const char* DispositivosPendientesEmpresa = "DispositivosPendientesEmpresa";
    static constexpr const char* DispositivosNuevosPorDireccion = "DispositivosNuevosPorDireccion";
    // How many copies of the employees to a biometric reader run at once, whether a
    // request may use a reader without naming an authorised device (1) or not (0), and
    // whether a request that names a device without its key is judged by the IMEI
    // alone (1) or refused (0).
    static constexpr const char* SincronizacionesLectorSimultaneas = "SincronizacionesLectorSimultaneas";
    static constexpr const char* LectorSinDispositivo = "LectorSinDispositivo";
    static constexpr const char* DispositivoSinClave = "DispositivoSinClave";
    // The fronts whose X-Forwarded-For names the client: addresses and CIDR ranges.
    static constexpr const char* FrentesConfiables = "FrentesConfiables";

    // A whole-number setting: its default and the range it takes.
    struct TAjusteEntero {
        const char* Nombre;
        int Defecto;
        int Minimo;
        int Maximo;
    };
    // Every whole-number setting of the file.
    static const std::vector<TAjusteEntero>& AjustesEnteros();
    static const TAjusteEntero& AjusteEntero(const std::string& ANombre);

    std::optional<std::string> Valor(const std::string& ANombre) const;
    // The whole-number setting of the table (AjustesEnteros) by its name.
    int Entero(const std::string& ANombre) const;
    // A whole number from AMinimo to AMaximo; ADefecto when absent or not such a number.
    int Entero(const std::string& ANombre, int ADefecto, int AMinimo, int AMaximo) const;
    // Raises "Falta el ajuste de despliegue <name> en <file>." when absent or empty.
    std::string ValorRequerido(const std::string& ANombre) const;

    // The seconds of PlazoDetencionSegundos a stop keeps for what follows its wait.
    static constexpr int ReservaDetencion = 3;
    // A stop's wait for the exports: EsperaExportacionesDetencionSegundos, at most
    // PlazoDetencionSegundos less ReservaDetencion (0 at least).
    int EsperaExportacionesDetencionUsada() const;

    // One text for each line of the file that is not taken as written: a whole-number
    // setting that is not a whole number or is out of its range (with the value used; a
    // stop's wait over what its deadline leaves too), an unknown or repeated name, a line
    // that is no "Nombre=Valor". Only the values of the whole-number settings are shown.
    std::vector<std::string> Observaciones() const;

private:
    struct TLinea {
        int Numero;
        std::string Nombre, Valor;
        int Primera;  // the earlier line of the same name; 0 none
        bool SinIgual;
    };
    void Lee();
    std::string FRuta;
    std::vector<std::pair<std::string, std::string>> FValores;
    std::vector<TLinea> FLineas;
};

}  // namespace brl
