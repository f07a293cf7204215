#include "appsserver/service/TrabajosPagosBrl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "appsserver/config/AjustesDespliegueBrl.h"
#include "appsserver/config/ConfigServicioBrl.h"
#include "appsserver/lanzador/GeneradorPagosNoBrl.h"
#include "appsserver/notify/NotificadorEmailBrl.h"
#include "appsserver/notify/PersistorBaseBrl.h"
#include "appsserver/payroll/InfoNominaBrl.h"
#include "appsserver/service/LogOlvindraBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/db/Error.h"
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

// A failure's text for the log: a database failure with the database's own text.
std::string Causa(const std::exception& e) {
    const auto* b = dynamic_cast<const TbrlException*>(&e);
    if (b && (b->CodigoError() == 440 || b->CodigoError() == 441) && !b->Referencia().empty())
        return std::string(e.what()) + "\r\n" + b->Referencia();
    return e.what();
}

// The job's run gives up: another process holds it now, or the stop has named it.
struct TAbandono {};

}  // namespace

TbrlTrabajosPagos& TbrlTrabajosPagos::Proceso() {
    // Never freed: the workers, the poller and the heartbeat reach it to the end.
    static TbrlTrabajosPagos* trabajos = new TbrlTrabajosPagos(TbrlColaTrabajos::ExportacionesPagos());
    return *trabajos;
}

TbrlTrabajosPagos::TbrlTrabajosPagos(TbrlColaTrabajos& ACola) : FCola(ACola) {}

TbrlTrabajosPagos::TAjustes TbrlTrabajosPagos::AjustesTrabajos() {
    TbrlAjustesDespliegue a;
    TAjustes r;
    r.Vigencia = a.Entero(TbrlAjustesDespliegue::VigenciaTomaTrabajos, r.Vigencia, 5, 3600);
    r.PlazoExportacion = a.Entero(TbrlAjustesDespliegue::PlazoExportacionPagos, r.PlazoExportacion, 1, 86400);
    r.Reintentos = a.Entero(TbrlAjustesDespliegue::ReintentosCorreoPagos, r.Reintentos, 0, 100);
    r.Pausa = a.Entero(TbrlAjustesDespliegue::PausaReintentoCorreo, r.Pausa, 1, 86400);
    return r;
}

int TbrlTrabajosPagos::PausaReintento(int APausa, int AFallos) {
    long long p = std::max(1, APausa);
    for (int i = 1; i < AFallos && p < 86400; ++i) p *= 2;
    return static_cast<int>(std::min(p, 86400LL));
}

std::string TbrlTrabajosPagos::NombreEstable() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) std::snprintf(host, sizeof host, "%s", "localhost");
    std::error_code ec;
    std::string unidad = fs::weakly_canonical(os::SystemDriveFolder(), ec).string();
    if (ec || unidad.empty()) unidad = os::SystemDriveFolder();
    std::string nombre = std::string(host) + ":" + unidad;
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
        FEstable = NombreEstable();
        FProceso = FEstable + "|" + std::to_string(::getpid()) + "|" + TDateTime::Now().Format("yyyymmddhhnnss");
        if (TomaCandado() >= 0) FRecupera = FEstable;
        FDespertar = true;  // the first round at once
        FHilosVivos = 2;
        FSondeoVivo = true;
    }
    FCola.SetAvisoTermino([this] {
        {
            std::lock_guard<std::mutex> l(FMutex);
            FDespertar = true;
        }
        FCambio.notify_all();
    });
    std::thread([this] { Sondea(); }).detach();
    std::thread([this] { Late(); }).detach();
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
    ATrabajo.Id = almacen.Inserta(ATrabajo, proceso, FAjustes.Vigencia);
    ATrabajo.Intentos = 0;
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
    std::string avisos;  // what a successful export wrote to its standard errors
    // A failure after the export carries them in its own entry.
    auto conAvisos = [&avisos](std::string causa) { return avisos.empty() ? causa : causa + "\r\npelvaro: " + avisos; };
    try {
        if (!FEnvio) throw std::runtime_error("El servicio no ha iniciado el envío de los pagos de nómina.");
        TOpcionesEnvioPagos opciones;
        opciones.PlazoExportacion = std::chrono::seconds(FAjustes.PlazoExportacion);
        opciones.AntesDeEnviar = [this, &t] { AntesDeEnviar(*t); };
        opciones.AvisosExportacion = &avisos;
        FEnvio->Envia(d, opciones);
        // What the export wrote though it ended well: one entry naming the job.
        if (!avisos.empty())
            TbrlLogOlvindra::RegistrarEnLogErrores("pelvaro, al exportar " + DescribeTrabajoPagos(d) + ": " + avisos);
        Termina(t);
    } catch (const TAbandono&) {
        std::lock_guard<std::mutex> l(FMutex);
        auto i = FTomados.find({t->Almacen.DatabasePath(), d.Id});
        if (i != FTomados.end() && i->second == t && !FCerrado) FTomados.erase(i);
    } catch (const TbrlErrorEnvioCorreo& e) {
        std::string causa = e.what();
        if (!e.Respuesta().empty() && causa.find(e.Respuesta()) == std::string::npos)
            causa += "\r\nRespuesta del servidor de correo: " + e.Respuesta();
        if (e.Transitoria())
            FallaPasajera(t, conAvisos(causa));
        else
            Falla(t, conAvisos(causa));
    } catch (const TbrlErrorExportacionPagos& e) {
        // A run the service's stop ended is named by the stop itself.
        if (!TbrlColaTrabajos::Interrumpido())
            Falla(t, std::string(e.what()) + (e.Errores().empty() ? "" : "\r\npelvaro: " + e.Errores()));
    } catch (const std::exception& e) {
        if (!TbrlColaTrabajos::Interrumpido()) Falla(t, conAvisos(Causa(e)));
    } catch (...) {
        if (!TbrlColaTrabajos::Interrumpido()) Falla(t, "Error desconocido al enviar los pagos de nómina.");
    }
}

void TbrlTrabajosPagos::AntesDeEnviar(TTomado& t) {
    bool conserva = false;
    try {
        conserva = TbrlAlmacenTrabajosPagos(t.Almacen).Conserva(t.Datos.Id, FProceso, FAjustes.Vigencia);
    } catch (...) {
        // The store can't say who holds the job: it is let go for a later round.
        Avisa({t.Almacen, t.Datos.Id, TPendiente::Liberar, 0, {}});
        throw TAbandono();
    }
    if (!conserva) throw TAbandono();  // another process took it, or it is gone
    std::lock_guard<std::mutex> l(FMutex);
    if (FCerrado) throw TAbandono();
    t.Etapa = TEtapa::Enviando;
}

void TbrlTrabajosPagos::Termina(const std::shared_ptr<TTomado>& t) {
    {
        std::lock_guard<std::mutex> l(FMutex);
        t->Etapa = TEtapa::Hecho;
    }
    Avisa({t->Almacen, t->Datos.Id, TPendiente::Eliminar, 0, {}});
}

void TbrlTrabajosPagos::Falla(const std::shared_ptr<TTomado>& t, const std::string& ACausa) {
    {
        std::lock_guard<std::mutex> l(FMutex);
        if (FCerrado) return;  // the stop has named it; it runs again after the start
        t->Etapa = TEtapa::Hecho;
    }
    TbrlLogOlvindra::RegistrarEnLogErrores("No se enviaron " + DescribeTrabajoPagos(t->Datos) + ": " + ACausa);
    Avisa({t->Almacen, t->Datos.Id, TPendiente::Eliminar, 0, {}});
}

void TbrlTrabajosPagos::FallaPasajera(const std::shared_ptr<TTomado>& t, const std::string& ACausa) {
    const int fallos = t->Datos.Intentos + 1;
    if (fallos > FAjustes.Reintentos) {
        Falla(t, "tras " + std::to_string(fallos) + (fallos == 1 ? " intento: " : " intentos: ") + ACausa);
        return;
    }
    {
        std::lock_guard<std::mutex> l(FMutex);
        if (FCerrado) return;
        t->Etapa = TEtapa::Hecho;
    }
    Avisa({t->Almacen, t->Datos.Id, TPendiente::Reintentar, PausaReintento(FAjustes.Pausa, fallos), ACausa});
}

// Tells the store what became of a job this process lets go; what it can't tell now
// is told at a later round (the job is not taken meanwhile).
bool TbrlTrabajosPagos::Aplica(const TPendiente& p, const std::string& AProceso) {
    try {
        TbrlAlmacenTrabajosPagos almacen(p.Almacen);
        if (p.Accion == TPendiente::Eliminar)
            almacen.Elimina(p.Id);
        else if (p.Accion == TPendiente::Liberar)
            almacen.Libera(p.Id, AProceso);
        else
            almacen.Reintenta(p.Id, AProceso, p.Pausa, p.Fallo);
        return true;
    } catch (...) {
        return false;
    }
}

void TbrlTrabajosPagos::Avisa(TPendiente p) {
    const bool hecho = Aplica(p, FProceso);
    std::lock_guard<std::mutex> l(FMutex);
    const TClave clave{p.Almacen.DatabasePath(), p.Id};
    auto i = FTomados.find(clave);
    if (i != FTomados.end() && i->second->Etapa == TEtapa::Hecho) FTomados.erase(i);
    if (!hecho) FPendientes.push_back(std::move(p));
}

std::vector<TbrlTrabajosPagos::TAlmacen> TbrlTrabajosPagos::Almacenes() const {
    std::vector<TAlmacen> r;
    try {
        TbrlConfigServicio config;
        config.Load();
        for (const auto& nombre : config.GetNombresConexiones()) {
            try {
                if (!FEnvio) break;
                const TBrlDatosConexionBD datos = FEnvio->Almacen(nombre);
                auto i = std::find_if(r.begin(), r.end(),
                                      [&](const TAlmacen& a) { return a.Datos.DatabasePath() == datos.DatabasePath(); });
                if (i == r.end()) i = r.insert(r.end(), TAlmacen{datos, {}});
                i->Conexiones.push_back(nombre);
            } catch (...) {
                // A connection missing from the connection list has no store.
            }
        }
    } catch (...) {
    }
    return r;
}

bool TbrlTrabajosPagos::TAlmacen::Atiende(const std::string& AConexion) const {
    return std::any_of(Conexiones.begin(), Conexiones.end(),
                       [&](const std::string& c) { return os::SameTextNoCase(c, AConexion); });
}

void TbrlTrabajosPagos::Ronda() {
    // What the stores could not be told before.
    std::vector<TPendiente> pendientes;
    {
        std::lock_guard<std::mutex> l(FMutex);
        pendientes.swap(FPendientes);
    }
    for (auto& p : pendientes) Avisa(std::move(p));

    for (const auto& almacenConfig : Almacenes()) {
        const TBrlDatosConexionBD& a = almacenConfig.Datos;
        int libres = FCola.Libres();
        if (libres <= 0) return;
        try {
            TbrlAlmacenTrabajosPagos almacen(a);
            std::set<std::int64_t> propios;  // held here, or still to be told
            {
                std::lock_guard<std::mutex> l(FMutex);
                if (FTerminar) return;
                for (const auto& [clave, t] : FTomados)
                    if (clave.first == a.DatabasePath()) propios.insert(clave.second);
                for (const auto& p : FPendientes)
                    if (p.Almacen.DatabasePath() == a.DatabasePath()) propios.insert(p.Id);
            }
            // An earlier life of this drive's jobs, once: free, they go in the order accepted.
            if (!FRecupera.empty() && !FRecuperados.count(a.DatabasePath())) {
                almacen.LiberaVidasAnteriores(FRecupera, FProceso);
                FRecuperados.insert(a.DatabasePath());
            }
            const int cuantos = libres + static_cast<int>(propios.size());
            for (const auto& t : almacen.Disponibles(cuantos)) {
                // A job of a connection this instance does not serve is left to one that does.
                if (propios.count(t.Id) || !almacenConfig.Atiende(t.Conexion)) continue;
                {
                    std::lock_guard<std::mutex> l(FMutex);
                    if (FTerminar) return;
                }
                TbrlColaTrabajos::TReserva reserva = FCola.Reserva();
                if (!reserva) return;
                if (!almacen.Toma(t.Id, FProceso, FAjustes.Vigencia)) continue;
                Encola(std::move(reserva), a, t);
            }
        } catch (...) {
            // Out of reach now: tried again at the next round.
        }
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

bool TbrlTrabajosPagos::Detiene(std::chrono::steady_clock::time_point ALimite, std::chrono::milliseconds AGracia) {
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

    std::vector<std::shared_ptr<TTomado>> restantes;
    std::vector<TPendiente> pendientes;
    {
        std::lock_guard<std::mutex> l(FMutex);
        FCerrado = true;
        for (const auto& [clave, t] : FTomados)
            if (t->Etapa != TEtapa::Hecho) restantes.push_back(t);
        pendientes.swap(FPendientes);
    }
    // One line for each job held and not finished, in the order accepted.
    for (const auto& t : restantes) {
        const std::string d = DescribeTrabajoPagos(t->Datos);
        if (t->Etapa == TEtapa::Enviando) {
            TbrlLogOlvindra::RegistrarEnLogErrores("El servicio se detuvo durante el envío por correo de " + d +
                                                   "; puede enviarse de nuevo al reiniciar el servicio.");
            continue;  // the mail server may take it yet: left to the hold's lapse
        }
        TbrlLogOlvindra::RegistrarEnLogErrores(std::string("El servicio se detuvo ") +
                                               (t->Etapa == TEtapa::EnCola ? "sin iniciar" : "sin terminar") +
                                               " el envío de " + d + "; se enviará al reiniciar el servicio.");
        pendientes.push_back({t->Almacen, t->Datos.Id, TPendiente::Liberar, 0, {}});
    }
    // What the stores were still to be told (a mailed job's deletion, a retry's pause),
    // then the jobs left, let go for the next start or another instance, in a bounded
    // time: a store out of reach keeps them held until the hold lapses (or this
    // drive's next start).
    bool liberados = true;
    if (!pendientes.empty()) {
        auto hecho = std::make_shared<std::promise<void>>();
        std::future<void> fin = hecho->get_future();
        std::thread([pendientes, proceso = FProceso, hecho] {
            std::map<std::string, std::pair<TBrlDatosConexionBD, std::vector<std::int64_t>>> liberar;
            for (const auto& pe : pendientes) {
                if (pe.Accion != TPendiente::Liberar) {
                    Aplica(pe, proceso);
                    continue;
                }
                auto& [almacen, ids] = liberar.try_emplace(pe.Almacen.DatabasePath(), pe.Almacen, std::vector<std::int64_t>{})
                                           .first->second;
                ids.push_back(pe.Id);
            }
            for (const auto& [ruta, a] : liberar) {
                try {
                    TbrlAlmacenTrabajosPagos(a.first).LiberaVarios(a.second, proceso);
                } catch (...) {
                }
            }
            hecho->set_value();
        }).detach();
        liberados = fin.wait_for(std::chrono::milliseconds(700)) == std::future_status::ready;
    }
    int hilos = 0;
    {
        std::unique_lock<std::mutex> l(FMutex);
        FCambio.wait_for(l, std::chrono::milliseconds(100), [this] { return FHilosVivos == 0; });
        hilos = FHilosVivos;
    }
    return p.SinTerminar || hilos > 0 || !liberados;
}

}  // namespace brl
