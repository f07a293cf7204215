#include "appsserver/service/TrabajosPagosBrl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "appsserver/config/AjustesDespliegueBrl.h"
#include "appsserver/config/ConfigServicioBrl.h"
#include "appsserver/config/HilosServicioBrl.h"
#include "appsserver/payroll/InfoNominaBrl.h"
#include "appsserver/service/FallasTrabajosPagosBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "common/ExceptionBrl.h"
#include "common/TextoAjenoBrl.h"
#include "platform/os/DateTime.h"
#include "platform/os/Encoding.h"
#include "platform/os/Folders.h"

namespace brl {

namespace fs = std::filesystem;

namespace {

// The lock file that only one live process of a system drive holds; -1 when another has it.
int TomaCandado() {
    std::error_code ec;
    fs::create_directories(TbrlLogOlvindra::CarpetaLog(), ec);
    const std::string ruta = TbrlLogOlvindra::CarpetaLog() + "/TrabajosPagos.lock";
    const int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;  // kept open, and so held, until the process ends
}

// The first 12 hexadecimal digits of a machine-id file; "" when it has none.
std::string IdMaquina(const std::string& ARuta) {
    if (ARuta.empty()) return {};
    std::ifstream in(ARuta);
    std::string linea, id;
    std::getline(in, linea);
    for (char c : linea)
        if (std::isxdigit(static_cast<unsigned char>(c)) && id.size() < 12)
            id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

// "se tomó 1 solicitud ... conservada", "se tomaron 3 solicitudes ... conservadas".
std::string SeTomaron(int n, const char* AAdjetivo = "") {
    std::string r = std::string(n == 1 ? "se tomó 1 solicitud" : "se tomaron " + std::to_string(n) + " solicitudes") +
                    " de pagos de nómina";
    if (*AAdjetivo) r += std::string(" ") + AAdjetivo + (n == 1 ? "" : "s");
    return r;
}

// The start's line: the kept jobs taken, and those left for a place in the queue or for
// their retry's time.
std::string LineaInicio(int ATomados, int AEsperanLugar, int AEsperanReintento) {
    const auto solicitudes = [](int n) {
        return std::to_string(n) + (n == 1 ? " solicitud" : " solicitudes") + " de pagos de nómina conservada" +
               (n == 1 ? "" : "s");
    };
    std::string r = "Al iniciar " + SeTomaron(ATomados, "conservada");
    if (AEsperanLugar > 0)
        r += "; " + solicitudes(AEsperanLugar) +
             (AEsperanLugar == 1 ? " espera" : " esperan") + " lugar en la cola";
    if (AEsperanReintento > 0)
        r += std::string("; ") + solicitudes(AEsperanReintento) + (AEsperanReintento == 1 ? " espera" : " esperan") +
             " la hora de su reintento";
    return r + ".";
}

// The job's run gives up: another process holds it now, or the stop has named it.
struct TAbandono {};

}  // namespace

TEtapaEntrega TbrlTrabajosPagos::EtapaEntrega(TEtapa AEtapa) {
    switch (AEtapa) {
        case TEtapa::EnCola: return TEtapaEntrega::EnCola;
        case TEtapa::Marcando: return TEtapaEntrega::Marcando;
        case TEtapa::Enviando: return TEtapaEntrega::Enviando;
        default: return TEtapaEntrega::Exportando;
    }
}

TbrlTrabajosPagos& TbrlTrabajosPagos::Proceso() {
    // Never freed: the workers, the poller and the heartbeat reach it to the end.
    static TbrlTrabajosPagos* trabajos = new TbrlTrabajosPagos(TbrlColaTrabajos::ExportacionesPagos());
    return *trabajos;
}

TbrlTrabajosPagos::TbrlTrabajosPagos(TbrlColaTrabajos& ACola) : FCola(ACola) {}

TbrlTrabajosPagos::TAjustes TbrlTrabajosPagos::AjustesTrabajos() {
    TbrlAjustesDespliegue a;
    TAjustes r;
    r.Vigencia = a.Entero(TbrlAjustesDespliegue::VigenciaTomaTrabajos);
    r.PlazoExportacion = a.Entero(TbrlAjustesDespliegue::PlazoExportacionPagos);
    r.Reintentos = a.Entero(TbrlAjustesDespliegue::ReintentosCorreoPagos);
    r.Pausa = a.Entero(TbrlAjustesDespliegue::PausaReintentoCorreo);
    r.SinAtender = a.Entero(TbrlAjustesDespliegue::PlazoTrabajosSinAtender);
    return r;
}

int TbrlTrabajosPagos::PausaReintento(int APausa, int AFallos) { return PausaReintentoEntrega(APausa, AFallos); }

std::string TbrlTrabajosPagos::ArchivoIdMaquina() {
    for (const char* archivo : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
        if (!IdMaquina(archivo).empty()) return archivo;
    return {};
}

std::string TbrlTrabajosPagos::NombreEstable() { return NombreEstable(ArchivoIdMaquina()); }

std::string TbrlTrabajosPagos::NombreEstable(const std::string& AArchivoIdMaquina) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) std::snprintf(host, sizeof host, "%s", "localhost");
    std::error_code ec;
    std::string unidad = fs::weakly_canonical(os::SystemDriveFolder(), ec).string();
    if (ec || unidad.empty()) unidad = os::SystemDriveFolder();
    // Cloned machines share the host name and the folder, not the machine's id.
    const std::string id = IdMaquina(AArchivoIdMaquina);
    std::string nombre = std::string(host) + ":" + (id.empty() ? "" : id + ":") + unidad;
    if (nombre.size() <= 80 && nombre.find('|') == std::string::npos) return nombre;
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : nombre) h = (h ^ c) * 1099511628211ULL;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string(host).substr(0, 40) + ":" + hex;
}

void TbrlTrabajosPagos::Inicia() {
    {
        std::lock_guard<std::mutex> l(FMutex);
        if (FIniciado) return;
        FIniciado = true;
        FAjustes = AjustesTrabajos();
        const std::string archivoId = ArchivoIdMaquina();
        FEstable = NombreEstable(archivoId);
        // Without the machine's id a clone (same host name and folder) has this very name:
        // the jobs held under it are left to their hold's lapse, never let go at once.
        FSinIdMaquina = archivoId.empty();
        FProceso = FEstable + "|" + std::to_string(::getpid()) + "|" + TDateTime::Now().Format("yyyymmddhhnnss");
        if (TomaCandado() >= 0) {
            FRecupera = FEstable;
            LeeAnotados();  // what the drive's earlier life could not tell its stores
        }
        // What runs cut by a stop or a kill left goes before the first round tries them again.
        TBrlInfoNomina::BorraCorridasCortadas();
        FDespertar = true;  // the first round at once
        FHilosVivos = 2;
        FSondeoVivo = true;
    }
    if (FSinIdMaquina)
        TbrlLogOlvindra::RegistrarEnLog(
            "No se pudo leer el identificador de la máquina (/etc/machine-id ni /var/lib/dbus/machine-id): las "
            "solicitudes de pagos de nómina se toman con el nombre del equipo y de la unidad, que una copia de esta "
            "máquina comparte; las que tenía una ejecución anterior se tomarán de nuevo cuando venza su toma "
            "(VigenciaTomaTrabajosSegundos = " +
            std::to_string(FAjustes.Vigencia) + ").");
    FCola.SetAvisoTermino([this] {
        {
            std::lock_guard<std::mutex> l(FMutex);
            FDespertar = true;
        }
        FCambio.notify_all();
    });
    if (!TbrlHilosServicio::Inicia([this] { Sondea(); })) {
        std::lock_guard<std::mutex> l(FMutex);
        --FHilosVivos;
        FSondeoVivo = false;
    }
    if (!TbrlHilosServicio::Inicia([this] { Late(); })) {
        std::lock_guard<std::mutex> l(FMutex);
        --FHilosVivos;
    }
    // The jobs kept from before go into the queue ahead of the new requests; a store
    // that does not answer soon is left to the next rounds.
    std::unique_lock<std::mutex> l(FMutex);
    FCambio.wait_for(l, std::chrono::seconds(5), [this] { return FPrimeraRonda || FTerminar; });
}

void TbrlTrabajosPagos::Acepta(TbrlColaTrabajos::TReserva&& AReserva, const TBrlDatosConexionBD& AConfig,
                               TTrabajoPagos ATrabajo) {
    std::string proceso;
    {
        std::lock_guard<std::mutex> l(FMutex);
        if (!FIniciado) throw std::runtime_error("El servicio no ha iniciado el envío de los pagos de nómina.");
        proceso = FProceso;
    }
    TbrlAlmacenTrabajosPagos almacen(AConfig);
    ATrabajo.Entrega = {};
    ATrabajo.Aceptado = TbrlAlmacenTrabajosPagos::Ahora();
    try {
        ATrabajo.Id = almacen.Inserta(ATrabajo, proceso, FAjustes.Vigencia);
    } catch (const TbrlConfirmacionIncierta& e) {
        // The commit's answer was lost: the job is what the store has.
        ATrabajo.Id = e.Id();
        bool kept = false, known = false;
        for (int intento = 0; intento < 3 && !known; ++intento) {
            if (intento) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            try {
                kept = almacen.Existe(e.Id());
                known = true;
            } catch (...) {
            }
        }
        if (!kept) {
            // Not promised: should it be kept after all, it goes unsent.
            TPendiente p;
            p.Almacen = AConfig;
            p.Datos = ATrabajo;
            p.Motivo = TPendiente::Descartado;
            Avisa(std::move(p));
            std::rethrow_exception(e.Fallo());
        }
    }
    Encola(std::move(AReserva), AConfig, ATrabajo);
}

bool TbrlTrabajosPagos::Encola(TbrlColaTrabajos::TReserva&& AReserva, const TBrlDatosConexionBD& AAlmacen,
                               const TTrabajoPagos& ADatos) {
    auto t = std::make_shared<TTomado>();
    t->Datos = ADatos;
    t->Almacen = AAlmacen;
    const TClave clave{AAlmacen.DatabasePath(), ADatos.Id};
    bool tomado = false;
    {
        std::lock_guard<std::mutex> l(FMutex);
        if (!FCerrado) {
            FTomados[clave] = t;
            tomado = true;
        }
    }
    if (tomado && FCola.Agregar(std::move(AReserva), DescribeTrabajoPagos(ADatos), [this, t] { Corre(t); }))
        return true;
    // The queue has stopped: the job stays kept, for the next start or another instance.
    {
        std::lock_guard<std::mutex> l(FMutex);
        auto i = FTomados.find(clave);
        if (i != FTomados.end() && i->second == t) FTomados.erase(i);
    }
    try {
        TbrlAlmacenTrabajosPagos(AAlmacen).Libera(ADatos.Id, FProceso);
    } catch (...) {
    }
    return false;
}

void TbrlTrabajosPagos::Corre(const std::shared_ptr<TTomado>& t) {
    {
        std::lock_guard<std::mutex> l(FMutex);
        if (FCerrado || t->Etapa != TEtapa::EnCola) return;
        t->Etapa = TEtapa::Exportando;
    }
    const TTrabajoPagos& d = t->Datos;
    // The process that last sent it ended after the mark (a stop names that in its entry):
    // that send may have been delivered. The table sends it once more at most, now, the
    // try it ended counted (the row learns it with the next change), or ends the job.
    if (d.Entrega.Marcado) {
        TSucesoEntrega s;
        s.Tipo = TSucesoEntrega::ProcesoTerminado;
        if (Resuelve(*t, s).Accion != TDecisionEntrega::Enviar) return;
    }
    TSucesoEntrega s;
    s.Tipo = TSucesoEntrega::Entregado;
    try {
        if (!FEnvio) throw std::runtime_error("El servicio no ha iniciado el envío de los pagos de nómina.");
        TOpcionesEnvioPagos opciones;
        opciones.PlazoExportacion = std::chrono::seconds(FAjustes.PlazoExportacion);
        opciones.AntesDeEnviar = [this, &t] { AntesDeEnviar(*t); };
        opciones.AvisosExportacion = &s.Avisos;  // what a successful export wrote to its standard errors
        FEnvio->Envia(d, opciones);
    } catch (const TAbandono&) {
        std::lock_guard<std::mutex> l(FMutex);
        auto i = FTomados.find({t->Almacen.DatabasePath(), d.Id});
        if (i != FTomados.end() && i->second == t && !FCerrado) FTomados.erase(i);
        return;
    } catch (...) {
        const TFallaTrabajoPagos f = ClasificaFallaTrabajoPagos(std::current_exception(), TbrlColaTrabajos::Interrumpido());
        s.Tipo = f.Tipo;
        s.Causa = f.Causa;
        s.TrasDetencion = f.Detencion;  // the stop ended the try: it names the job itself
    }
    Resuelve(*t, s);
}

const std::string& TbrlTrabajosPagos::AvisoMarcaPrueba() {
    static const std::string aviso = [] {
        const char* v = std::getenv("BRL_PRUEBA_MARCA_EN_DETENCION");
        return std::string(v ? v : "");
    }();
    return aviso;
}

// Tests only: with BRL_PRUEBA_MARCA_EN_DETENCION, the mark begins once the service's stop has
// begun (the file it names made first, for the test to stop the service) and its commit waits
// until the stop has taken the jobs in hand (a minute at most each). The waits are on flags of
// their own, not on FMutex: they add no order between the mark and the stop that a race of
// theirs could hide behind.
void TbrlTrabajosPagos::EsperaPrueba(const std::atomic<bool>& AHecho) {
    for (int i = 0; i < 6000 && !AHecho; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool TbrlTrabajosPagos::MarcaFallidaPrueba() {
    // Tests only: BRL_PRUEBA_MARCA_FALLIDA=n fails the first n marks of the process inside
    // their transaction, as a connection lost before the commit.
    static std::atomic<int> quedan = [] {
        const char* v = std::getenv("BRL_PRUEBA_MARCA_FALLIDA");
        return v ? std::atoi(v) : 0;
    }();
    return quedan.fetch_sub(1) > 0;
}

void TbrlTrabajosPagos::AntesDeEnviar(TTomado& t) {
    std::function<void()> antesDeConfirmar;
    if (MarcaFallidaPrueba()) antesDeConfirmar = [] { throw std::runtime_error("connection lost to database"); };
    if (!AvisoMarcaPrueba().empty()) {
        if (std::FILE* f = std::fopen(AvisoMarcaPrueba().c_str(), "w")) std::fclose(f);
        EsperaPrueba(FDeteniendoPrueba);
        antesDeConfirmar = [this] { EsperaPrueba(FCerradoPrueba); };
    }
    {
        std::lock_guard<std::mutex> l(FMutex);
        if (FCerrado) throw TAbandono();
        t.Etapa = TEtapa::Marcando;  // a stop from here on takes the note back
    }
    // The message has all but reached the mail server: the row notes the send before its end
    // goes, so that an end of this process inside it is known to the next run. A run given
    // up here sends nothing: the server keeps nothing without the message's end.
    bool conserva = false;
    try {
        conserva =
            TbrlAlmacenTrabajosPagos(t.Almacen).IniciaEnvio(t.Datos, FProceso, FAjustes.Vigencia, antesDeConfirmar);
    } catch (...) {
        // The store can't say whether it noted the send, nor who holds the job: nothing goes,
        // and the table decides the try (the note taken back, the job let go).
        TSucesoEntrega s;
        s.Tipo = TSucesoEntrega::MarcaIncierta;
        s.Causa = "No se pudo anotar que comienza el envío por correo: " +
                  ClasificaFallaTrabajoPagos(std::current_exception(), false).Causa;
        Resuelve(t, s);
        throw TAbandono();
    }
    bool cerrado = false;
    {
        std::lock_guard<std::mutex> l(FMutex);
        cerrado = FCerrado;
        if (!cerrado && conserva) {
            t.Etapa = TEtapa::Enviando;
            t.Datos.Entrega.Marcado = true;  // as the row notes it
            return;
        }
        if (!cerrado) t.Etapa = TEtapa::Exportando;  // another process took it, or it is gone
    }
    // The stop came during the note: nothing goes, and the note is taken back, here and by
    // the stop (which names the job), whichever reaches the row once the note is made.
    if (cerrado && conserva) {
        try {
            TbrlAlmacenTrabajosPagos(t.Almacen).CancelaEnvio(t.Datos, FProceso);
        } catch (...) {
        }
    }
    throw TAbandono();
}

TDecisionEntrega TbrlTrabajosPagos::Resuelve(TTomado& t, TSucesoEntrega s) {
    TDecisionEntrega d;
    {
        // Decided under the lock the stop takes the jobs in hand with: an outcome once it has
        // named them is one after the stop.
        std::lock_guard<std::mutex> l(FMutex);
        s.TrasDetencion = s.TrasDetencion || FCerrado;
        d = DecideEntrega(t.Datos.Entrega, s, Reglas(), DescribeTrabajoPagos(t.Datos));
        if (d.Accion == TDecisionEntrega::Enviar)
            t.Datos.Entrega = d.Estado;  // the stop reads it under the lock
        else if (d.Accion != TDecisionEntrega::Ninguna)
            t.Etapa = TEtapa::Hecho;
    }
    if (d.Accion == TDecisionEntrega::Enviar || d.Accion == TDecisionEntrega::Ninguna) return d;
    if (!d.Entradas.empty()) TbrlLogOlvindra::RegistrarEnLogErrores(d.Entradas);
    TPendiente p;
    if (Pendiente(t, d, s.Avisos.empty() ? s.Causa : s.Causa + SaltoPropio() + "pelvaro: " + TextoAjeno(s.Avisos, TbrlFormaAjena::Lineas),
                  s.Tipo == TSucesoEntrega::Entregado, p))
        Avisa(std::move(p));
    return d;
}

void TbrlTrabajosPagos::Ronda() {
    // What the stores could not be told before.
    std::vector<TPendiente> pendientes;
    {
        std::lock_guard<std::mutex> l(FMutex);
        pendientes.swap(FPendientes);
    }
    for (auto& p : pendientes) Avisa(std::move(p));

    // The start's line tells what each store gave in the first round that reached it (a
    // store out of reach at the start is told once it is back).
    int tomados = 0, esperanLugar = 0, esperanReintento = 0;
    bool alIniciar = false;
    std::map<std::string, int> deOtros;  // jobs taken from another process whose hold lapsed
    for (const auto& almacenConfig : Almacenes()) {
        const TBrlDatosConexionBD& a = almacenConfig.Datos;
        const bool primera = !FContados.count(a.DatabasePath());
        try {
            TbrlAlmacenTrabajosPagos almacen(a);
            std::set<std::int64_t> propios;  // held here, or still to be told
            {
                std::lock_guard<std::mutex> l(FMutex);
                if (FTerminar) break;
                for (const auto& [clave, t] : FTomados)
                    if (clave.first == a.DatabasePath()) propios.insert(clave.second);
                for (const auto& p : FPendientes)
                    if (p.Almacen.DatabasePath() == a.DatabasePath()) propios.insert(p.Datos.Id);
            }
            // A store without the generator takes no job (its script makes both), as one
            // without the table: named once, as that.
            if (!FCompletos.count(a.DatabasePath())) {
                if (!almacen.TieneGenerador())
                    throw TbrlException("Problema de compatibilidad en el servidor.", 440, "TbrlTrabajosPagos",
                                        "Ronda", "GEN_TRABAJOS_OLVINDRA");
                FCompletos.insert(a.DatabasePath());
            }
            if (!FRecupera.empty()) {
                // The removals an earlier life of this drive could not tell, before anything is taken.
                AplicaAnotados(almacen, propios);
                // An earlier life of this drive's jobs, once: free, they go in the order accepted.
                if (!FSinIdMaquina && !FRecuperados.count(a.DatabasePath())) {
                    almacen.LiberaVidasAnteriores(FRecupera, FProceso);
                    FRecuperados.insert(a.DatabasePath());
                }
            }
            // The jobs of a connection no instance takes: the table decides each, and its
            // removal is carried out (with its entries) while the job still is one.
            for (const auto& t : almacen.SinAtender(20, FAjustes.SinAtender, almacenConfig.Conexiones)) {
                TSucesoEntrega s;
                s.Tipo = TSucesoEntrega::SinAtender;
                s.Causa = "ninguna instancia atiende la conexión " + t.Conexion + ".";
                const TDecisionEntrega d = DecideEntrega(t.Entrega, s, Reglas(), DescribeTrabajoPagos(t));
                if (d.Accion == TDecisionEntrega::Eliminar &&
                    almacen.EliminaSinAtender(t.Id, FAjustes.SinAtender, almacenConfig.Conexiones))
                    TbrlLogOlvindra::RegistrarEnLogErrores(d.Entradas);
            }
            const int libres = FCola.Libres();
            if (libres > 0) {
                const int cuantos = libres + static_cast<int>(propios.size());
                for (const auto& t : almacen.Disponibles(cuantos, almacenConfig.Conexiones)) {
                    if (propios.count(t.Id) || !almacenConfig.Atiende(t.Conexion)) continue;
                    {
                        std::lock_guard<std::mutex> l(FMutex);
                        if (FTerminar) break;
                    }
                    TbrlColaTrabajos::TReserva reserva = FCola.Reserva();
                    if (!reserva) break;
                    if (!almacen.Toma(t.Id, FProceso, FAjustes.Vigencia)) continue;
                    if (!t.Propietario.empty() && t.Propietario != FProceso) ++deOtros[t.Propietario];
                    if (Encola(std::move(reserva), a, t) && primera) ++FTomadosAlIniciar[a.DatabasePath()];
                }
            }
            // What the start leaves kept: those waiting for a place or for their retry.
            if (primera) {
                const auto quedan = almacen.SinTomar(almacenConfig.Conexiones);
                esperanLugar += quedan.Tomables;
                esperanReintento += quedan.EnPausa;
                tomados += FTomadosAlIniciar[a.DatabasePath()];
                FTomadosAlIniciar.erase(a.DatabasePath());
                FContados.insert(a.DatabasePath());
                alIniciar = true;
            }
            FFallos.erase(a.DatabasePath());
        } catch (const std::exception& e) {
            // Out of reach now: tried again at the next round.
            AvisaFallo(almacenConfig, e);
        } catch (...) {
        }
    }
    if (alIniciar && (tomados > 0 || esperanLugar > 0 || esperanReintento > 0))
        TbrlLogOlvindra::RegistrarEnLog(LineaInicio(tomados, esperanLugar, esperanReintento));
    for (const auto& [proceso, n] : deOtros) {
        std::string linea = SeTomaron(n) + " que tenía " + proceso + ", cuya toma venció.";
        linea[0] = 'S';
        TbrlLogOlvindra::RegistrarEnLog(linea);
    }
}

void TbrlTrabajosPagos::Sondea() {
    const auto periodo = std::chrono::milliseconds(std::min(2000, FAjustes.Vigencia * 1000 / 3));
    for (;;) {
        {
            std::unique_lock<std::mutex> l(FMutex);
            FCambio.wait_for(l, periodo, [this] { return FTerminar || FDespertar; });
            if (FTerminar) break;
            FDespertar = false;
        }
        try {
            Ronda();
        } catch (...) {
        }
        {
            std::lock_guard<std::mutex> l(FMutex);
            FPrimeraRonda = true;
        }
        FCambio.notify_all();
    }
    {
        std::lock_guard<std::mutex> l(FMutex);
        --FHilosVivos;
        FSondeoVivo = false;
    }
    FCambio.notify_all();
}

void TbrlTrabajosPagos::Late() {
    const auto periodo = std::chrono::milliseconds(FAjustes.Vigencia * 1000 / 3);
    for (;;) {
        std::vector<TBrlDatosConexionBD> almacenes;
        {
            std::unique_lock<std::mutex> l(FMutex);
            FCambio.wait_for(l, periodo, [this] { return FFinLatido; });
            if (FFinLatido) break;
            std::set<std::string> vistos;
            for (const auto& [clave, t] : FTomados)
                if (vistos.insert(clave.first).second) almacenes.push_back(t->Almacen);
            for (const auto& p : FPendientes)
                if (vistos.insert(p.Almacen.DatabasePath()).second) almacenes.push_back(p.Almacen);
        }
        for (const auto& a : almacenes) {
            try {
                TbrlAlmacenTrabajosPagos(a).Renueva(FProceso, FAjustes.Vigencia);
            } catch (...) {
                // Renewed at the next beat, well before the hold lapses.
            }
        }
    }
    {
        std::lock_guard<std::mutex> l(FMutex);
        --FHilosVivos;
    }
    FCambio.notify_all();
}

bool TbrlTrabajosPagos::Detiene(std::chrono::steady_clock::time_point ALimite, std::chrono::milliseconds AGracia,
                                std::chrono::steady_clock::time_point AFin) {
    FDeteniendoPrueba = true;
    bool iniciado = false;
    {
        std::unique_lock<std::mutex> l(FMutex);
        iniciado = FIniciado;
        FTerminar = true;
        FCambio.notify_all();
        // A round inside a database call has until the limit to end.
        FCambio.wait_until(l, ALimite, [this] { return !FSondeoVivo; });
    }
    FCambio.notify_all();
    const TbrlColaTrabajos::TPendientes p = FCola.Detener(ALimite, AGracia);
    // The holds were renewed while the jobs taken ran; now they are let go or left.
    {
        std::lock_guard<std::mutex> l(FMutex);
        FFinLatido = true;
    }
    FCambio.notify_all();
    if (!iniciado) return p.SinTerminar;

    // The jobs left, copied with their stage and state as the stop found them: read under
    // the lock that writes them (from here on only a delivery changes a stage, to Hecho).
    std::vector<TTomado> restantes;
    std::vector<TPendiente> pendientes;
    {
        std::lock_guard<std::mutex> l(FMutex);
        FCerrado = true;
        for (const auto& [clave, t] : FTomados)
            if (t->Etapa != TEtapa::Hecho) restantes.push_back(*t);
        pendientes.swap(FPendientes);
    }
    FCerradoPrueba = true;
    // The table decides each: let go (one whose send was being noted has the note, should
    // it have been made, taken back: the row is changed by that note until it ends, and
    // tried again), or, inside the mail exchange, left to the hold's lapse (or this
    // drive's next start), since the mail server may take it yet; and its entry.
    std::vector<std::string> entradas;
    for (const auto& t : restantes) {
        TSucesoEntrega s;
        s.Tipo = TSucesoEntrega::Detenido;
        s.Etapa = EtapaEntrega(t.Etapa);
        const TDecisionEntrega d = DecideEntrega(t.Datos.Entrega, s, Reglas(), DescribeTrabajoPagos(t.Datos));
        entradas.insert(entradas.end(), d.Entradas.begin(), d.Entradas.end());
        TPendiente pe;
        if (Pendiente(t, d, {}, false, pe)) pendientes.push_back(std::move(pe));
    }
    // The stores are told first, until AFin: what they were still to be told (a
    // mailed job's removal, a retry's pause), then the jobs left, let go job by job for
    // the next start or another instance. A store out of reach keeps them held until
    // the hold lapses (or this drive's next start).
    struct TAviso {
        std::mutex Mutex;
        std::condition_variable Fin;
        std::vector<char> Hechos;
        bool Terminado = false;
    };
    auto aviso = std::make_shared<TAviso>();
    aviso->Hechos.assign(pendientes.size(), 0);
    if (!pendientes.empty() &&
        !TbrlHilosServicio::Inicia([pendientes, proceso = FProceso, aviso] {
            std::map<std::string, std::vector<std::size_t>> liberar;  // per store
            for (std::size_t i = 0; i < pendientes.size(); ++i) {
                if (pendientes[i].Accion == TPendiente::Liberar) {
                    liberar[pendientes[i].Almacen.DatabasePath()].push_back(i);
                    continue;
                }
                const bool hecho = Aplica(pendientes[i], proceso);
                std::lock_guard<std::mutex> l(aviso->Mutex);
                aviso->Hechos[i] = hecho;
            }
            for (const auto& [ruta, indices] : liberar) {
                std::vector<std::int64_t> ids;
                for (std::size_t i : indices) ids.push_back(pendientes[i].Datos.Id);
                try {
                    TbrlAlmacenTrabajosPagos(pendientes[indices.front()].Almacen).LiberaVarios(ids, proceso);
                    std::lock_guard<std::mutex> l(aviso->Mutex);
                    for (std::size_t i : indices) aviso->Hechos[i] = 1;
                } catch (...) {
                }
            }
            std::lock_guard<std::mutex> l(aviso->Mutex);
            aviso->Terminado = true;
            aviso->Fin.notify_all();
        })) {
        std::lock_guard<std::mutex> l(aviso->Mutex);
        aviso->Terminado = true;  // no thread: nothing told
    }
    std::vector<char> hechos;
    bool avisados = true;
    {
        std::unique_lock<std::mutex> l(aviso->Mutex);
        avisados = pendientes.empty() || aviso->Fin.wait_until(l, AFin, [&] { return aviso->Terminado; });
        hechos = aviso->Hechos;
    }
    for (std::size_t i = 0; i < pendientes.size(); ++i)
        if (hechos[i] && pendientes[i].Accion == TPendiente::Eliminar)
            Desanota(pendientes[i].Almacen.DatabasePath(), pendientes[i].Datos.Id);
    // The removals left are removed at the next start only when the journal holds them.
    bool durables = false;
    {
        std::lock_guard<std::mutex> l(FMutex);
        if (!FAnotadosDurables && !FRecupera.empty()) EscribeAnotados();
        durables = FAnotadosDurables;
    }

    // Then one entry for each job held and not finished, in the order accepted, and
    // for each removal the store could not be told, all in one write.
    for (std::size_t i = 0; i < pendientes.size(); ++i) {
        const TPendiente& pe = pendientes[i];
        if (hechos[i] || pe.Accion != TPendiente::Eliminar) continue;
        const char* cuales = pe.Motivo == TPendiente::Enviado  ? ", ya enviados por correo"
                             : pe.Motivo == TPendiente::Fallido ? ", cuyo fallo ya se registró"
                                                                : ", cuya solicitud no se aceptó";
        entradas.push_back("El servicio se detuvo sin poder quitar del almacén " + DescribeTrabajoPagos(pe.Datos) +
                           cuales +
                           (FRecupera.empty() || !durables ? "; pueden enviarse de nuevo."
                                              : "; se quitarán al reiniciar el servicio (si antes los toma otra "
                                                "instancia, pueden enviarse de nuevo)."));
    }
    TbrlLogOlvindra::RegistrarEnLogErrores(entradas);
    int hilos = 0;
    {
        std::unique_lock<std::mutex> l(FMutex);
        FCambio.wait_until(l, std::min(AFin, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)),
                           [this] { return FHilosVivos == 0; });
        hilos = FHilosVivos;
    }
    return p.SinTerminar || hilos > 0 || !avisados;
}

}  // namespace brl
