// What the runner of the payslip jobs tells their stores, and the removals it could not tell
// them, kept for the system drive's next start.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "appsserver/config/ConfigServicioBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/os/Encoding.h"
#include "appsserver/service/TrabajosPagosBrl.h"

namespace brl {

namespace fs = std::filesystem;

namespace {

// The removals an earlier life of the drive could not tell its stores: one line each,
// "<id> TAB <accepted, ms since 1899-12-30> TAB <the store's database path>".
std::string RutaAnotados() { return TbrlLogOlvindra::CarpetaLog() + "/TrabajosPagos.pendientes"; }

// Syncs a folder's entries (a file renamed or removed in it).
bool SincronizaCarpeta(const std::string& ACarpeta) {
    // O_DIRECTORY makes the open fail on anything but a folder. A rename or a removal lives in the
    // folder's entries, which syncing the file itself does not cover.
    const int fd = ::open(ACarpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// Turns a decision into the notice that Aplica can carry to the store. False means the store has
// nothing to be told: p then has its store and data filled in, but its action was not set here and
// must not be used.
bool TbrlTrabajosPagos::Pendiente(const TTomado& t, const TDecisionEntrega& d, const std::string& ACausa,
                                  bool AEntregado, TPendiente& p) {
    p.Almacen = t.Almacen;
    p.Datos = t.Datos;
    // The decided state replaces the one the job was taken with, since Reintenta and CancelaEnvio
    // are handed these data. A first passing failure, for example, arrives here with Intentos at 1
    // and the mark gone.
    p.Datos.Entrega = d.Estado;
    switch (d.Accion) {
        case TDecisionEntrega::Dejar:
        case TDecisionEntrega::Enviar:
        case TDecisionEntrega::Ninguna: return false;
        case TDecisionEntrega::Eliminar:
            p.Accion = TPendiente::Eliminar;
            // AEntregado matters in this case alone: it tells a removal after a delivered mail
            // from one after a job that failed.
            p.Motivo = AEntregado ? TPendiente::Enviado : TPendiente::Fallido;
            break;
        case TDecisionEntrega::Reintentar:
            p.Accion = TPendiente::Reintentar;
            p.Pausa = d.Pausa;
            p.Fallo = ACausa;
            break;
        case TDecisionEntrega::Liberar: p.Accion = TPendiente::Liberar; break;
        case TDecisionEntrega::Desmarcar: p.Accion = TPendiente::Desmarcar; break;
    }
    return true;
}

// Tells the store what became of a job this process lets go; what it can't tell now
// is told at a later round (the job is not taken meanwhile).
bool TbrlTrabajosPagos::Aplica(const TPendiente& p, const std::string& AProceso) {
    try {
        TbrlAlmacenTrabajosPagos almacen(p.Almacen);
        if (p.Accion == TPendiente::Eliminar)
            almacen.Elimina(p.Datos.Id);
        else if (p.Accion == TPendiente::Liberar)
            almacen.Libera(p.Datos.Id, AProceso);
        else if (p.Accion == TPendiente::Desmarcar)
            almacen.CancelaEnvio(p.Datos, AProceso);
        else
            almacen.Reintenta(p.Datos, AProceso, p.Pausa, p.Fallo);
        // The store's own answer is not looked at: a row that is gone or no longer held by
        // AProceso counts as told too. An exception is what makes the notice fail and be kept for
        // later.
        return true;
    } catch (...) {
        return false;
    }
}

// Tells the store first, without FMutex, so that a slow database does not block the other users of
// the runner's state. Anota and Desanota lock FMutex themselves, so they have to run before the
// lock below: the mutex is not recursive.
void TbrlTrabajosPagos::Avisa(TPendiente p) {
    const bool hecho = Aplica(p, FProceso);
    if (p.Accion == TPendiente::Eliminar) {
        // A removal not told is noted for the drive's next start.
        if (hecho)
            Desanota(p.Almacen.DatabasePath(), p.Datos.Id);
        else
            Anota(p);
    }
    std::lock_guard<std::mutex> l(FMutex);
    // Ids are unique within one store, so the key needs the database path as well.
    const TClave clave{p.Almacen.DatabasePath(), p.Datos.Id};
    auto i = FTomados.find(clave);
    // The entry goes when its job has reached Hecho; in another stage it stays. Dropping it and
    // queueing the failed notice happen under one lock, so nobody holding FMutex sees the job
    // missing from both lists.
    if (i != FTomados.end() && i->second->Etapa == TEtapa::Hecho) FTomados.erase(i);
    if (!hecho) FPendientes.push_back(std::move(p));
}

// Groups the configured connections by database path, in the order first met: two connections on
// the same configuration database give one TAlmacen with both names, so their shared table is not
// visited twice. Without FEnvio, or when the settings can't be loaded, the answer is empty.
std::vector<TbrlTrabajosPagos::TAlmacen> TbrlTrabajosPagos::Almacenes() const {
    std::vector<TAlmacen> r;
    if (!FEnvio) return r;
    try {
        TbrlConfigServicio config;
        config.Load();
        for (const auto& nombre : config.GetNombresConexiones()) {
            try {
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

void TbrlTrabajosPagos::AvisaFallo(const TAlmacen& a, const std::exception& e) {
    const auto* b = dynamic_cast<const TbrlException*>(&e);
    // The order of the tests matters: FFallos is looked up for code 440 alone, so other errors
    // leave no entry. While the path's entry is 440 the log line is not repeated.
    if (!b || b->CodigoError() != 440 || FFallos[a.Datos.DatabasePath()] == 440) return;
    FFallos[a.Datos.DatabasePath()] = 440;
    std::string conexiones;
    // Joins the names with commas: "A" and "B" give "A, B", and the count then chooses the
    // singular or plural wording.
    for (const auto& c : a.Conexiones) conexiones += (conexiones.empty() ? "" : ", ") + c;
    const bool una = a.Conexiones.size() == 1;
    TbrlLogOlvindra::RegistrarEnLog(std::string(una ? "La conexión " : "Las conexiones ") + conexiones +
                                    (una ? " no puede" : " no pueden") +
                                    " guardar solicitudes de pagos de nómina: su base de datos de configuración (" +
                                    a.Datos.DatabasePath() +
                                    ") no tiene la tabla TRABAJOS_OLVINDRA como se espera; ejecute olvindra "
                                    "--upgrade-databases.");
}

// Adds the file's entries to FAnotados without clearing it first. A file that does not exist
// leaves the list as it was.
void TbrlTrabajosPagos::LeeAnotados() {
    // Under FMutex.
    std::ifstream in(RutaAnotados());
    for (std::string linea; std::getline(in, linea);) {
        std::istringstream campos(linea);
        TAnotado a;
        long long ms = 0;
        // The id and the time are read as numbers, then exactly one tab is consumed and the rest
        // of the line is the path, so paths with spaces survive. A line cut short or without a
        // path is skipped and the reading goes on.
        if (campos >> a.Id >> ms && campos.get() == '\t' && std::getline(campos, a.Almacen) && !a.Almacen.empty()) {
            a.Aceptado = TDateTime::FromTotalMilliseconds(ms);
            FAnotados.push_back(std::move(a));
        }
    }
}

void TbrlTrabajosPagos::Anota(const TPendiente& p) {
    std::lock_guard<std::mutex> l(FMutex);
    if (FRecupera.empty()) return;  // only the drive's lock holder keeps them
    for (const auto& a : FAnotados)
        if (a.Id == p.Datos.Id && a.Almacen == p.Almacen.DatabasePath()) return;
    // The acceptance time goes with the id because AplicaAnotados removes by both: after the store
    // is made again, the same id may belong to another job.
    FAnotados.push_back({p.Almacen.DatabasePath(), p.Datos.Id, p.Datos.Aceptado});
    EscribeAnotados();
}

void TbrlTrabajosPagos::Desanota(const std::string& AAlmacen, std::int64_t AId) {
    std::lock_guard<std::mutex> l(FMutex);
    const auto n = FAnotados.size();
    FAnotados.erase(std::remove_if(FAnotados.begin(), FAnotados.end(),
                                   [&](const TAnotado& a) { return a.Id == AId && a.Almacen == AAlmacen; }),
                    FAnotados.end());
    // The file is rewritten when an entry really went. Avisa calls this after each removal told,
    // and usually nothing was noted, so the disk is left alone.
    if (FAnotados.size() != n) EscribeAnotados();
}

void TbrlTrabajosPagos::AplicaAnotados(TbrlAlmacenTrabajosPagos& AAlmacen, std::set<std::int64_t>& APropios) {
    // The store's entries are copied under the lock and worked through without it: the database
    // calls may be slow, and Desanota locks FMutex itself.
    std::vector<TAnotado> suyos;
    {
        std::lock_guard<std::mutex> l(FMutex);
        for (const auto& a : FAnotados)
            if (a.Almacen == AAlmacen.Config().DatabasePath()) suyos.push_back(a);
    }
    for (const auto& a : suyos) {
        try {
            AAlmacen.EliminaAceptado(a.Id, a.Aceptado);
            // Reached whether or not a row was removed. When no row has that id and acceptance the
            // removal is already true, and the note has done its work.
            Desanota(a.Almacen, a.Id);
        } catch (...) {
            APropios.insert(a.Id);  // never taken while its removal is pending
        }
    }
}

void TbrlTrabajosPagos::EscribeAnotados() {
    // Under FMutex. Written whole and synced, then put in place and the folder synced:
    // FAnotadosDurables says whether the file on the disk holds FAnotados.
    FAnotadosDurables = false;
    std::error_code ec;
    const std::string carpeta = TbrlLogOlvindra::CarpetaLog();
    const std::string ruta = RutaAnotados();
    // With nothing left to note the file is removed. A file that was not there is no error for
    // fs::remove, so the result still counts as durable once the folder is synced.
    if (FAnotados.empty()) {
        fs::remove(ruta, ec);
        FAnotadosDurables = !ec && SincronizaCarpeta(carpeta);
        return;
    }
    fs::create_directories(carpeta, ec);
    std::string texto;
    for (const auto& a : FAnotados)
        texto += std::to_string(a.Id) + '\t' + std::to_string(a.Aceptado.TotalMilliseconds()) + '\t' + a.Almacen + '\n';
    // Written beside the final file, so that the rename stays within one file system and replaces
    // the old file in one step. A reader finds the old list or the new one, not half of either.
    const std::string nueva = ruta + ".nuevo";
    const int fd = ::open(nueva.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    bool escrito = true;
    // write may take less than it was given: of 100 bytes it may take 60, and the next turn sends
    // the other 40. A call interrupted by a signal is repeated; another error, or nothing written,
    // ends the loop as failed.
    for (std::size_t hecho = 0; escrito && hecho < texto.size();) {
        const ssize_t n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
        if (n < 0 && errno == EINTR) continue;
        escrito = n > 0;
        if (escrito) hecho += static_cast<std::size_t>(n);
    }
    escrito = escrito && ::fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is released after a failed write
    // too, and its own failure counts as a failed write.
    escrito = ::close(fd) == 0 && escrito;
    // Leaving here keeps the previous file in place and FAnotadosDurables false, as set at the
    // start.
    if (!escrito) return;
    fs::rename(nueva, ruta, ec);
    FAnotadosDurables = !ec && SincronizaCarpeta(carpeta);
}

}  // namespace brl
