/*
 * Keeps payroll-payment mailings as rows of a database table and runs each one as an export
 * followed by an e-mail on a work queue. A row is held by one process through an owner name and an
 * expiry time, and a hold that lapses lets another process take the job. A new request is stored
 * already held and then queued, while a poller thread takes free rows and a heartbeat thread
 * renews the holds. The jobs held are tracked in a map that workers, poller, heartbeat and stop
 * share under one mutex, and outcomes a store could not be told wait in a list for the next round.
 * Inicia must run before Acepta, and Detiene ends the poller first, then the queue, then the
 * heartbeat, before it gives back what is left.
 */
#include "appsserver/rest/TrabajosPagosBrl.h"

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
#include "appsserver/notify/DatosCorreoBrl.h"
#include "appsserver/notify/NotificadorEmailBrl.h"
#include "appsserver/notify/PersistorBaseBrl.h"
#include "appsserver/payroll/InfoNominaBrl.h"
#include "appsserver/rest/RestModuleBrl.h"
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

const char* const kClase = "TbrlAlmacenTrabajosPagos";
const char* const kColumnas =
    "TRABAJO_ID, CONEXION, EMPRESA, RFC, FECHA_INI, FECHA_FIN, EMAIL, INTENTOS_CORREO";
// A job this process may take: free, its holder's time lapsed, and due.
const char* const kTomable =
    "(PROPIETARIO IS NULL OR VIGENCIA_TOMA IS NULL OR VIGENCIA_TOMA < CURRENT_TIMESTAMP)"
    " AND (NO_ANTES_DE IS NULL OR NO_ANTES_DE <= CURRENT_TIMESTAMP)";
// The expiry is computed and later compared on the database's clock, so processes on hosts whose
// clocks differ agree on when a hold lapses. With VIGENCIA 60 the hold ends one minute after the
// statement runs.
const char* const kVigencia = "DATEADD(SECOND, CAST(:VIGENCIA AS INTEGER), CURRENT_TIMESTAMP)";

// A statement of the store on the persistor's transaction.
struct TSentencia {
    // The query works on T's own transaction and keeps a pointer to it, so a TSentencia must not
    // outlive T.
    TSentencia(TbrlTransaccionPersistor& T, const std::string& ASql) {
        Q.SetDatabase(T.Database());
        Q.SetTransaction(&T.Transaction());
        Q.SQL().SetText(ASql);
    }
    TbrlDAQuery Q;
};

// At most AMax bytes of a UTF-8 text, cut between characters.
std::string Recorta(const std::string& ATexto, std::size_t AMax) {
    if (ATexto.size() <= AMax) return ATexto;
    // The byte at n is the first one dropped. While it is a continuation byte the cut would split
    // a character, so it moves back: "año" is 61 C3 B1 6F, and with AMax 2 the byte at 2 is B1, so
    // n becomes 1 and "a" is returned.
    std::size_t n = AMax;
    while (n > 0 && (static_cast<unsigned char>(ATexto[n]) & 0xC0) == 0x80) --n;
    return ATexto.substr(0, n);
}

// The lock file that only one live process of a system drive holds; -1 when another has it.
int TomaCandado() {
    std::error_code ec;
    // A failure here is not checked by itself: without the folder the open below fails and the
    // result is -1, as when the lock is taken.
    fs::create_directories(TbrlLogOlvindra::CarpetaLog(), ec);
    const std::string ruta = TbrlLogOlvindra::CarpetaLog() + "/TrabajosPagos.lock";
    // O_CLOEXEC keeps programs started by this process from inheriting the descriptor. An
    // inherited copy would keep the lock held after this process has ended.
    const int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // LOCK_NB makes a second process fail at once instead of waiting for the first one to end.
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

// A statement that met another transaction's change of one of its rows (the heartbeat
// renewing the holds while a worker deletes its job, say).
bool EsConflicto(const db::DatabaseError& e) {
    return e.HasCode(335544336) || e.HasCode(kErrorBloqueoNoWait) || e.HasCode(kErrorUpdateConflict);
}

// An operation of the store in a transaction of its own; with AReintenta one that met
// a conflict is tried again a few times, so that the process's own statements on one
// row never fail each other.
template <class F>
auto EnTransaccion(const TBrlDatosConexionBD& AConfig, bool AEscribe, bool AReintenta, const char* AOperacion,
                   F&& AOperacionFn) -> decltype(AOperacionFn(std::declval<TbrlTransaccionPersistor&>())) {
    // An operation can run up to eight times, so the function passed in must build its result from
    // scratch on each call, as the lambdas of the store do with their local counters and lists.
    constexpr int kIntentos = 8;
    for (int intento = 1;; ++intento) {
        // The conflict is recognised inside the operation, where the database's exception type is
        // still at hand. The outer handler catches everything and decides by this flag alone.
        bool conflicto = false;
        try {
            // Each attempt gets a new persistor, so nothing of the failed transaction is carried
            // into the next one.
            TbrlTransaccionPersistor T(AConfig);
            return EjecutaEnTransaccion(T, AEscribe, kClase, AOperacion, [&] {
                try {
                    return AOperacionFn(T);
                } catch (const db::DatabaseError& e) {
                    conflicto = EsConflicto(e);
                    throw;
                }
            });
        } catch (...) {
            if (!AReintenta || !conflicto || intento >= kIntentos) throw;
        }
        // The wait doubles from 10 ms and is capped at 200: 10, 20, 40, 80, 160, 200, 200. Eight
        // failed attempts therefore spend 710 ms sleeping before the last error goes to the
        // caller.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(200, 10 << (intento - 1))));
    }
}

}  // namespace

std::string DescribeTrabajoPagos(const TTrabajoPagos& t) {
    return "los pagos de nómina de " + t.Rfc + " del " + t.FechaIni + " al " + t.FechaFin;
}

// ---- the store ----

std::int64_t TbrlAlmacenTrabajosPagos::Inserta(const TTrabajoPagos& t, const std::string& AProceso, int AVigencia) {
    // The row is written with its owner and expiry already set, so no other process can take it
    // between this insert and the moment the job is queued here. It is not retried on a conflict;
    // the error goes to the caller.
    return EnTransaccion(FConfig, true, false, "Inserta", [&](TbrlTransaccionPersistor& T) {
        std::int64_t id = 0;
        {
            // A generator value is not given back on rollback, so a failed insert leaves a gap in
            // the ids but never a repeated one. The rising ids are also what Disponibles sorts by.
            TSentencia g(T, "SELECT GEN_ID(GEN_TRABAJOS_OLVINDRA, 1) FROM RDB$DATABASE");
            g.Q.Open();
            id = g.Q.Fields(0).AsLargeInt();
            g.Q.Close();
        }
        TSentencia s(T, std::string("INSERT INTO TRABAJOS_OLVINDRA (TRABAJO_ID, CONEXION, EMPRESA, RFC, FECHA_INI, "
                                    "FECHA_FIN, EMAIL, PROPIETARIO, VIGENCIA_TOMA) VALUES (:ID, :CONEXION, :EMPRESA, "
                                    ":RFC, :FECHA_INI, :FECHA_FIN, :EMAIL, :PROCESO, ") +
                            kVigencia + ")");
        s.Q.ParamByName("ID").SetAsLargeInt(id);
        s.Q.ParamByName("CONEXION").SetAsString(t.Conexion);
        s.Q.ParamByName("EMPRESA").SetAsString(t.Empresa);
        s.Q.ParamByName("RFC").SetAsString(t.Rfc);
        s.Q.ParamByName("FECHA_INI").SetAsString(t.FechaIni);
        s.Q.ParamByName("FECHA_FIN").SetAsString(t.FechaFin);
        s.Q.ParamByName("EMAIL").SetAsString(t.Email);
        s.Q.ParamByName("PROCESO").SetAsString(AProceso);
        s.Q.ParamByName("VIGENCIA").SetAsInteger(AVigencia);
        s.Q.ExecQuery();
        return id;
    });
}

std::vector<TTrabajoPagos> TbrlAlmacenTrabajosPagos::Disponibles(int ACuantos) {
    // Only lists candidates and takes none of them. Another process may take a listed row first,
    // so the caller must still win it with Toma.
    return EnTransaccion(FConfig, false, false, "Disponibles", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, std::string("SELECT FIRST (CAST(:CUANTOS AS INTEGER)) ") + kColumnas +
                            " FROM TRABAJOS_OLVINDRA WHERE " + kTomable + " ORDER BY TRABAJO_ID");
        // A negative count is turned into 0, which yields an empty list.
        s.Q.ParamByName("CUANTOS").SetAsInteger(std::max(0, ACuantos));
        std::vector<TTrabajoPagos> r;
        for (s.Q.Open(); !s.Q.Eof(); s.Q.Next()) {
            TTrabajoPagos t;
            t.Id = s.Q.FieldByName("TRABAJO_ID").AsLargeInt();
            t.Conexion = s.Q.FieldByName("CONEXION").AsString();
            t.Empresa = s.Q.FieldByName("EMPRESA").AsString();
            t.Rfc = s.Q.FieldByName("RFC").AsString();
            t.FechaIni = s.Q.FieldByName("FECHA_INI").AsString();
            t.FechaFin = s.Q.FieldByName("FECHA_FIN").AsString();
            t.Email = s.Q.FieldByName("EMAIL").AsString();
            // The failed mail attempts recorded by Reintenta come back here, so the retry count
            // survives restarts and moves between processes.
            t.Intentos = s.Q.FieldByName("INTENTOS_CORREO").AsInteger();
            r.push_back(std::move(t));
        }
        s.Q.Close();
        return r;
    });
}

// The condition for a free job is repeated in the UPDATE, so checking and taking are one
// statement. When two processes try the same row, only one sees a row affected. There is no retry
// on a conflict, because a conflict means that somebody else is changing the row.
bool TbrlAlmacenTrabajosPagos::Toma(std::int64_t AId, const std::string& AProceso, int AVigencia) {
    try {
        return EnTransaccion(FConfig, true, false, "Toma", [&](TbrlTransaccionPersistor& T) {
            TSentencia s(T, std::string("UPDATE TRABAJOS_OLVINDRA SET PROPIETARIO = :PROCESO, VIGENCIA_TOMA = ") +
                                kVigencia + " WHERE TRABAJO_ID = :ID AND " + kTomable);
            s.Q.ParamByName("PROCESO").SetAsString(AProceso);
            s.Q.ParamByName("VIGENCIA").SetAsInteger(AVigencia);
            s.Q.ParamByName("ID").SetAsLargeInt(AId);
            s.Q.ExecQuery();
            return s.Q.RowsAffected() == 1;
        });
    } catch (const std::exception&) {
        // Another process's transaction has the row (or the store is out of reach).
        return false;
    }
}

int TbrlAlmacenTrabajosPagos::Renueva(const std::string& AProceso, int AVigencia) {
    // One statement renews every row this process owns in the store. It looks at the owner and not
    // at the expiry, so a hold that has lapsed but was not taken by anyone is revived too.
    return EnTransaccion(FConfig, true, true, "Renueva", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, std::string("UPDATE TRABAJOS_OLVINDRA SET VIGENCIA_TOMA = ") + kVigencia +
                            " WHERE PROPIETARIO = :PROCESO");
        s.Q.ParamByName("VIGENCIA").SetAsInteger(AVigencia);
        s.Q.ParamByName("PROCESO").SetAsString(AProceso);
        s.Q.ExecQuery();
        return static_cast<int>(s.Q.RowsAffected());
    });
}

bool TbrlAlmacenTrabajosPagos::Conserva(std::int64_t AId, const std::string& AProceso, int AVigencia) {
    // Renews one hold and at the same time proves it: false means that the row is gone or that its
    // owner is now another process.
    return EnTransaccion(FConfig, true, true, "Conserva", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, std::string("UPDATE TRABAJOS_OLVINDRA SET VIGENCIA_TOMA = ") + kVigencia +
                            " WHERE TRABAJO_ID = :ID AND PROPIETARIO = :PROCESO");
        s.Q.ParamByName("VIGENCIA").SetAsInteger(AVigencia);
        s.Q.ParamByName("ID").SetAsLargeInt(AId);
        s.Q.ParamByName("PROCESO").SetAsString(AProceso);
        s.Q.ExecQuery();
        return s.Q.RowsAffected() == 1;
    });
}

bool TbrlAlmacenTrabajosPagos::Libera(std::int64_t AId, const std::string& AProceso) {
    return LiberaVarios({AId}, AProceso) == 1;
}

int TbrlAlmacenTrabajosPagos::LiberaVarios(const std::vector<std::int64_t>& AIds, const std::string& AProceso) {
    // All the ids are released in one transaction, so a failure releases none of them. Rows owned
    // by another process are left alone and not counted, and an empty list gives 0.
    return EnTransaccion(FConfig, true, true, "Libera", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, "UPDATE TRABAJOS_OLVINDRA SET PROPIETARIO = NULL, VIGENCIA_TOMA = NULL "
                        "WHERE TRABAJO_ID = :ID AND PROPIETARIO = :PROCESO");
        // Declared inside the lambda so that a retry after a conflict starts counting from zero
        // again.
        int n = 0;
        for (std::int64_t id : AIds) {
            s.Q.ParamByName("ID").SetAsLargeInt(id);
            s.Q.ParamByName("PROCESO").SetAsString(AProceso);
            s.Q.ExecQuery();
            n += static_cast<int>(s.Q.RowsAffected());
            s.Q.Close();
        }
        return n;
    });
}

int TbrlAlmacenTrabajosPagos::LiberaVidasAnteriores(const std::string& AEstable, const std::string& AProceso) {
    return EnTransaccion(FConfig, true, true, "LiberaVidasAnteriores", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, "UPDATE TRABAJOS_OLVINDRA SET PROPIETARIO = NULL, VIGENCIA_TOMA = NULL "
                        "WHERE PROPIETARIO STARTING WITH :ESTABLE AND PROPIETARIO <> :PROCESO");
        // The separator is part of the prefix so that one name cannot match a longer one: "pc:/a|"
        // matches "pc:/a|12|..." but not "pc:/ab|12|...". STARTING WITH also takes % and _
        // literally, which LIKE would not.
        s.Q.ParamByName("ESTABLE").SetAsString(AEstable + "|");
        s.Q.ParamByName("PROCESO").SetAsString(AProceso);
        s.Q.ExecQuery();
        return static_cast<int>(s.Q.RowsAffected());
    });
}

bool TbrlAlmacenTrabajosPagos::Reintenta(std::int64_t AId, const std::string& AProceso, int APausa,
                                         const std::string& AFallo) {
    // Frees the job, counts the failure and sets the earliest time for the next attempt in a
    // single update. The job thus never appears free without its pause, and any process may pick
    // it up once the pause has passed.
    return EnTransaccion(FConfig, true, true, "Reintenta", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, "UPDATE TRABAJOS_OLVINDRA SET PROPIETARIO = NULL, VIGENCIA_TOMA = NULL, "
                        "INTENTOS_CORREO = INTENTOS_CORREO + 1, "
                        "NO_ANTES_DE = DATEADD(SECOND, CAST(:PAUSA AS INTEGER), CURRENT_TIMESTAMP), "
                        "ULTIMO_FALLO = :FALLO WHERE TRABAJO_ID = :ID AND PROPIETARIO = :PROCESO");
        s.Q.ParamByName("PAUSA").SetAsInteger(APausa);
        s.Q.ParamByName("FALLO").SetAsString(Recorta(AFallo, 1500));
        s.Q.ParamByName("ID").SetAsLargeInt(AId);
        s.Q.ParamByName("PROCESO").SetAsString(AProceso);
        s.Q.ExecQuery();
        return s.Q.RowsAffected() == 1;
    });
}

bool TbrlAlmacenTrabajosPagos::Elimina(std::int64_t AId) {
    // The owner is not part of the condition, unlike in the release and retry statements: the row
    // goes whoever holds it. False means that it was already gone.
    return EnTransaccion(FConfig, true, true, "Elimina", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, "DELETE FROM TRABAJOS_OLVINDRA WHERE TRABAJO_ID = :ID");
        s.Q.ParamByName("ID").SetAsLargeInt(AId);
        s.Q.ExecQuery();
        return s.Q.RowsAffected() == 1;
    });
}

// ---- the process's jobs ----

TbrlTrabajosPagos& TbrlTrabajosPagos::Proceso() {
    // Never freed: the workers, the poller and the heartbeat reach it to the end.
    static TbrlTrabajosPagos* trabajos = new TbrlTrabajosPagos(TbrlColaTrabajos::ExportacionesPagos());
    return *trabajos;
}

// No thread starts here; the jobs begin to move only with Inicia.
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
    // The pause doubles with each failure after the first and is capped at a day: APausa 60 with 4
    // failures gives 60, 120, 240, 480. The loop stops doubling once the cap is reached, so a
    // large failure count cannot overflow.
    long long p = std::max(1, APausa);
    for (int i = 1; i < AFallos && p < 86400; ++i) p *= 2;
    return static_cast<int>(std::min(p, 86400LL));
}

// Builds a name that stays the same across restarts on one host and system drive. Rows left by an
// earlier run are recognised by it, so a change to how it is built would leave the rows stored
// under the old name to wait for their hold to lapse.
std::string TbrlTrabajosPagos::NombreEstable() {
    char host[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte ends the text even if
    // gethostname cuts a long name without a terminator.
    if (::gethostname(host, sizeof host - 1) != 0) std::snprintf(host, sizeof host, "%s", "localhost");
    std::error_code ec;
    // Symbolic links are resolved so that two paths to the same folder give the same name.
    std::string unidad = fs::weakly_canonical(os::SystemDriveFolder(), ec).string();
    if (ec || unidad.empty()) unidad = os::SystemDriveFolder();
    std::string nombre = std::string(host) + ":" + unidad;
    // The bar separates the parts of the process name and must not occur inside this one. A name
    // containing it, or one longer than 80 bytes, is replaced by the shortened form below.
    if (nombre.size() <= 80 && nombre.find('|') == std::string::npos) return nombre;
    // A 64-bit hash of the whole name stands in for the path. The result is at most 40 bytes of
    // host, a colon and 16 hexadecimal digits, 57 bytes in all.
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : nombre) h = (h ^ c) * 1099511628211ULL;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string(host).substr(0, 40) + ":" + hex;
}

void TbrlTrabajosPagos::Inicia() {
    {
        // A second call returns at once and does not wait for the first round.
        std::lock_guard<std::mutex> l(FMutex);
        if (FIniciado) return;
        FIniciado = true;
        FAjustes = AjustesTrabajos();
        FEstable = NombreEstable();
        // The process id may be reused after a restart, so the start time is added.
        // LiberaVidasAnteriores relies on this to tell the current run from earlier ones under the
        // same stable name.
        FProceso = FEstable + "|" + std::to_string(::getpid()) + "|" + TDateTime::Now().Format("yyyymmddhhnnss");
        // Only the holder of the lock may free the rows of earlier runs. A second live process on
        // the same drive has the same prefix, and without the lock either one would free jobs the
        // other is still running. The descriptor is not stored, since closing it would drop the
        // lock.
        if (TomaCandado() >= 0) FRecupera = FEstable;
        FDespertar = true;  // the first round at once
        // Both threads are counted before they start, so a stop that comes right away waits for
        // them instead of finding zero.
        FHilosVivos = 2;
        FSondeoVivo = true;
    }
    // When a job ends and a place in the queue is free, the poller is woken instead of sleeping
    // out its period.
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
    // The flag is set after the first round even if that round failed, so the full five seconds
    // pass only when a store is slow to answer.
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
    // The row is stored before the job is queued. If the insert fails, the exception reaches the
    // caller and nothing has been queued; once it succeeds, the job outlives a crash of this
    // process.
    ATrabajo.Id = almacen.Inserta(ATrabajo, proceso, FAjustes.Vigencia);
    ATrabajo.Intentos = 0;
    Encola(std::move(AReserva), AConfig, ATrabajo);
}

bool TbrlTrabajosPagos::Encola(TbrlColaTrabajos::TReserva&& AReserva, const TBrlDatosConexionBD& AAlmacen,
                               const TTrabajoPagos& ADatos) {
    auto t = std::make_shared<TTomado>();
    t->Datos = ADatos;
    t->Almacen = AAlmacen;
    // Ids are unique only within one database, so the path is part of the key.
    const TClave clave{AAlmacen.DatabasePath(), ADatos.Id};
    bool tomado = false;
    {
        std::lock_guard<std::mutex> l(FMutex);
        if (!FCerrado) {
            // Registered before the job enters the queue. A worker could otherwise finish first,
            // find no entry to remove in Avisa, and leave a finished job in the map for good.
            FTomados[clave] = t;
            tomado = true;
        }
    }
    if (tomado && FCola.Agregar(std::move(AReserva), DescribeTrabajoPagos(ADatos), [this, t] { Corre(t); }))
        return true;
    // The queue has stopped: the job stays kept, for the next start or another instance.
    {
        std::lock_guard<std::mutex> l(FMutex);
        // The entry is removed only if it is still this very job, not another one stored under the
        // same key.
        auto i = FTomados.find(clave);
        if (i != FTomados.end() && i->second == t) FTomados.erase(i);
    }
    try {
        // A failure is ignored because the hold, no longer renewed for this job once it leaves the
        // map and the process ends, lapses by itself.
        TbrlAlmacenTrabajosPagos(AAlmacen).Libera(ADatos.Id, FProceso);
    } catch (...) {
    }
    return false;
}

void TbrlTrabajosPagos::Corre(const std::shared_ptr<TTomado>& t) {
    {
        // The stage changes under the mutex, so the stop sees the job either still queued or
        // already exporting. After the stop has closed the list, a queued job returns here
        // untouched.
        std::lock_guard<std::mutex> l(FMutex);
        if (FCerrado || t->Etapa != TEtapa::EnCola) return;
        t->Etapa = TEtapa::Exportando;
    }
    const TTrabajoPagos& d = t->Datos;
    std::string avisos;  // what a successful export wrote to its standard errors
    // A failure after the export carries them in its own entry.
    auto conAvisos = [&avisos](std::string causa) { return avisos.empty() ? causa : causa + "\r\npelvaro: " + avisos; };
    try {
        // Both objects stay in local variables through the whole call, because info is handed only
        // their raw pointers.
        auto correo = TRestModuleForm::GetDatosCorreo(d.Conexion, d.Empresa);
        auto datos = TRestModuleForm::GetDatosConexionEmpresa(d.Conexion, d.Empresa);
        TParamsEmail params;
        params.Conexion = TRestModuleForm::GetRutaConexion(d.Conexion);
        params.EmpresaId = std::to_string(correo->FEmpresaId);
        params.Usuario = datos->Usuario();
        params.Clave = datos->Password();
        params.NomConexion = d.Conexion;
        params.FechaIni = d.FechaIni;
        params.FechaFin = d.FechaFin;
        params.Email = d.Email;
        TBrlInfoNomina info;
        info.SetDatosConexionBD(datos.get());
        info.SetDatosCorreo(correo.get());
        TOpcionesEnvioPagos opciones;
        opciones.PlazoExportacion = std::chrono::seconds(FAjustes.PlazoExportacion);
        // The hook signals a lost hold by throwing TAbandono, which has its own handler below, so
        // giving up is not logged as a failure.
        opciones.AntesDeEnviar = [this, &t] { AntesDeEnviar(*t); };
        opciones.AvisosExportacion = &avisos;
        info.EnviarEmailPagosNomina(d.Rfc, params, opciones);
        // What the export wrote though it ended well: one entry naming the job.
        if (!avisos.empty())
            TbrlLogOlvindra::RegistrarEnLogErrores("pelvaro, al exportar " + DescribeTrabajoPagos(d) + ": " + avisos);
        Termina(t);
    } catch (const TAbandono&) {
        // AntesDeEnviar may already have called Avisa, but that removes only finished jobs and
        // this one is still exporting, so its entry is dropped here. After the stop has closed the
        // list the map is left alone.
        std::lock_guard<std::mutex> l(FMutex);
        auto i = FTomados.find({t->Almacen.DatabasePath(), d.Id});
        if (i != FTomados.end() && i->second == t && !FCerrado) FTomados.erase(i);
    } catch (const TbrlErrorEnvioCorreo& e) {
        std::string causa = e.what();
        // The mail server's reply is added only when the message does not already contain it, so
        // the log does not show it twice.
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
        // During a stop the job keeps its unfinished stage and its row. Detiene then names it in
        // the log and releases it, instead of the row being deleted here as a failure.
        if (!TbrlColaTrabajos::Interrumpido()) Falla(t, conAvisos(Causa(e)));
    } catch (...) {
        if (!TbrlColaTrabajos::Interrumpido()) Falla(t, "Error desconocido al enviar los pagos de nómina.");
    }
}

void TbrlTrabajosPagos::AntesDeEnviar(TTomado& t) {
    bool conserva = false;
    try {
        // The export can outlast the hold, so ownership is checked again just before mailing. This
        // keeps a job that another process has taken meanwhile from being sent twice, and it gives
        // the sending a full hold period.
        conserva = TbrlAlmacenTrabajosPagos(t.Almacen).Conserva(t.Datos.Id, FProceso, FAjustes.Vigencia);
    } catch (...) {
        // The store can't say who holds the job: it is let go for a later round.
        Avisa({t.Almacen, t.Datos.Id, TPendiente::Liberar, 0, {}});
        throw TAbandono();
    }
    if (!conserva) throw TAbandono();  // another process took it, or it is gone
    std::lock_guard<std::mutex> l(FMutex);
    // The closed flag is checked and the stage set under the same lock. The stop therefore finds
    // the job either not yet sending, and it is then never mailed here, or already sending, and it
    // is then not released for an immediate second run.
    if (FCerrado) throw TAbandono();
    t.Etapa = TEtapa::Enviando;
}

void TbrlTrabajosPagos::Termina(const std::shared_ptr<TTomado>& t) {
    {
        std::lock_guard<std::mutex> l(FMutex);
        // The stage must be set before Avisa, which removes only finished jobs from the map. The
        // closed flag is not looked at, unlike in Falla: the mail has gone out, so the row must be
        // deleted even during a stop.
        t->Etapa = TEtapa::Hecho;
    }
    Avisa({t->Almacen, t->Datos.Id, TPendiente::Eliminar, 0, {}});
}

// Ends a job for good: the cause goes to the log and the row is deleted, so it is not tried again.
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
    // Intentos counts the earlier failures and this one is added. With Reintentos 3, failures 1 to
    // 3 are retried and the fourth is final; with 0 the first failure already is.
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
    // Nothing is logged for a retry; the cause is kept in the row as its last failure.
    Avisa({t->Almacen, t->Datos.Id, TPendiente::Reintentar, PausaReintento(FAjustes.Pausa, fallos), ACausa});
}

// Tells the store what became of a job this process lets go; what it can't tell now
// is told at a later round (the job is not taken meanwhile).
bool TbrlTrabajosPagos::Aplica(const TPendiente& p, const std::string& AProceso) {
    // True means that the statement ran, not that a row changed. A row already gone, or owned by
    // another process now, needs nothing more from this one.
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
    // The database call is made without the mutex, so a slow store does not block the workers and
    // the heartbeat.
    const bool hecho = Aplica(p, FProceso);
    std::lock_guard<std::mutex> l(FMutex);
    const TClave clave{p.Almacen.DatabasePath(), p.Id};
    auto i = FTomados.find(clave);
    // Leaving the map and entering the pending list happen under one lock. Ronda thus finds the id
    // in one of the two and does not take a job again whose mail is out but whose row could not be
    // deleted.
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
                auto datos = TRestModuleForm::GetDatosConexionConfig(nombre);
                // Connections to the same database share one entry, so its table is polled once
                // per round. If A and B point to one path and C to another, the result has two
                // stores, the first listing A and B.
                auto i = std::find_if(r.begin(), r.end(),
                                      [&](const TAlmacen& a) { return a.Datos.DatabasePath() == datos->DatabasePath(); });
                if (i == r.end()) i = r.insert(r.end(), TAlmacen{*datos, {}});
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
        // The list is emptied first and Avisa puts back whatever fails again, so each entry is
        // tried once per round rather than in an endless loop.
        pendientes.swap(FPendientes);
    }
    for (auto& p : pendientes) Avisa(std::move(p));

    for (const auto& almacenConfig : Almacenes()) {
        const TBrlDatosConexionBD& a = almacenConfig.Datos;
        // Asked again for each store, because the jobs queued from the previous one have used up
        // places.
        int libres = FCola.Libres();
        if (libres <= 0) return;
        try {
            TbrlAlmacenTrabajosPagos almacen(a);
            std::set<std::int64_t> propios;  // held here, or still to be told
            {
                std::lock_guard<std::mutex> l(FMutex);
                if (FTerminar) return;
                // A job of this process whose hold has lapsed looks free in the table. Its id is
                // collected here so that it is not started a second time.
                for (const auto& [clave, t] : FTomados)
                    if (clave.first == a.DatabasePath()) propios.insert(clave.second);
                for (const auto& p : FPendientes)
                    if (p.Almacen.DatabasePath() == a.DatabasePath()) propios.insert(p.Id);
            }
            // An earlier life of this drive's jobs, once: free, they go in the order accepted.
            if (!FRecupera.empty() && !FRecuperados.count(a.DatabasePath())) {
                almacen.LiberaVidasAnteriores(FRecupera, FProceso);
                // Noted only after the release succeeded, so a store that was out of reach gets
                // its recovery at a later round.
                FRecuperados.insert(a.DatabasePath());
            }
            // The process's own jobs may fill part of the list and are skipped. With 2 free places
            // and 3 own jobs, 5 rows are asked for, so up to 2 others can still be found.
            const int cuantos = libres + static_cast<int>(propios.size());
            for (const auto& t : almacen.Disponibles(cuantos)) {
                // A job of a connection this instance does not serve is left to one that does.
                if (propios.count(t.Id) || !almacenConfig.Atiende(t.Conexion)) continue;
                {
                    std::lock_guard<std::mutex> l(FMutex);
                    if (FTerminar) return;
                }
                // The place in the queue is secured before the row is taken. In the other order a
                // full queue would leave the job held here, out of reach of a process that could
                // run it.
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
    // The period is a third of the hold, but at most two seconds: a hold of 5 s gives 1666 ms, one
    // of 60 s gives 2000 ms.
    const auto periodo = std::chrono::milliseconds(std::min(2000, FAjustes.Vigencia * 1000 / 3));
    for (;;) {
        {
            std::unique_lock<std::mutex> l(FMutex);
            FCambio.wait_for(l, periodo, [this] { return FTerminar || FDespertar; });
            if (FTerminar) break;
            // Cleared before the round and not after it, so a job that ends during the round
            // causes another one at once.
            FDespertar = false;
        }
        try {
            Ronda();
        } catch (...) {
        }
        {
            std::lock_guard<std::mutex> l(FMutex);
            // Set even when the round failed, since Inicia waits only for the attempt.
            FPrimeraRonda = true;
        }
        FCambio.notify_all();
    }
    {
        std::lock_guard<std::mutex> l(FMutex);
        --FHilosVivos;
        // Kept apart from the thread count because Detiene must wait for the poller while the
        // heartbeat is still running.
        FSondeoVivo = false;
    }
    FCambio.notify_all();
}

void TbrlTrabajosPagos::Late() {
    // Three beats fit in one hold: with 60 s the renewal comes every 20 s, so one failed beat
    // still leaves time for another before the hold lapses.
    const auto periodo = std::chrono::milliseconds(FAjustes.Vigencia * 1000 / 3);
    for (;;) {
        std::vector<TBrlDatosConexionBD> almacenes;
        {
            std::unique_lock<std::mutex> l(FMutex);
            // It waits for its own end flag and not for FTerminar, because the jobs still running
            // during a stop need their holds renewed.
            FCambio.wait_for(l, periodo, [this] { return FFinLatido; });
            if (FFinLatido) break;
            std::set<std::string> vistos;
            // The stores are collected under the mutex and called after it is released. Each
            // database appears once, since one Renueva covers all the rows of the process.
            for (const auto& [clave, t] : FTomados)
                if (vistos.insert(clave.first).second) almacenes.push_back(t->Almacen);
            // Jobs with an outcome still to be told are renewed as well. If their hold lapsed,
            // another process could mail again what has already been sent.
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

// Stops the service's jobs in steps and returns true when something was left behind: unfinished
// work in the queue, a thread still alive, or releases that did not end in time.
bool TbrlTrabajosPagos::Detiene(std::chrono::steady_clock::time_point ALimite, std::chrono::milliseconds AGracia) {
    bool iniciado = false;
    {
        std::unique_lock<std::mutex> l(FMutex);
        iniciado = FIniciado;
        // The poller goes first, so that no new job is taken while the queue is being stopped.
        FTerminar = true;
        FCambio.notify_all();
        // A round inside a database call has until the limit to end.
        FCambio.wait_until(l, ALimite, [this] { return !FSondeoVivo; });
    }
    FCambio.notify_all();
    // Must come before the heartbeat's end flag, since the jobs may run on until the limit and
    // need their holds until then.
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
        // From here on a worker that reaches Falla, FallaPasajera or the point before mailing
        // backs out, so a job listed below is not also logged as failed or sent afterwards.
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
        // The thread gets copies of the list and the process name and shares the promise, so it
        // can go on by itself after this function has stopped waiting for it.
        std::thread([pendientes, proceso = FProceso, hecho] {
            // Releases are grouped by database so that each store frees its jobs in one
            // transaction, instead of opening one for every job.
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
            // Set once every store has been tried, even if some failed. It tells that the work
            // ended in time, not that each release succeeded.
            hecho->set_value();
        }).detach();
        liberados = fin.wait_for(std::chrono::milliseconds(700)) == std::future_status::ready;
    }
    int hilos = 0;
    {
        std::unique_lock<std::mutex> l(FMutex);
        // A last short wait for the threads; the heartbeat may still be inside a database call,
        // and it then counts as left behind.
        FCambio.wait_for(l, std::chrono::milliseconds(100), [this] { return FHilosVivos == 0; });
        hilos = FHilosVivos;
    }
    return p.SinTerminar || hilos > 0 || !liberados;
}

}  // namespace brl
