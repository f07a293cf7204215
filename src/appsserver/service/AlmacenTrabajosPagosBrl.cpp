/*
 * Keeps a queue of payment jobs in the table TRABAJOS_OLVINDRA, shared by several processes
 * through leases. A row is held while PROPIETARIO names a process and VIGENCIA_TOMA has not
 * passed; Inserta creates it already held, Disponibles lists free rows, Toma claims one, and
 * Renueva or Conserva extends the lease. IniciaEnvio records a delivery as begun, after which the
 * job ends with Elimina or goes back with CancelaEnvio, Reintenta or Libera. Changes by a holder
 * repeat the owner in their WHERE clause, so a false result means that the process no longer holds
 * the job. The database is the only shared state: each operation opens its own transaction, and
 * the helpers at the top retry those that collide.
 */
#include "appsserver/service/AlmacenTrabajosPagosBrl.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "appsserver/notify/PersistorBaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/TextoAjenoBrl.h"
#include "platform/db/Error.h"

namespace brl {

namespace {

const char* const kClase = "TbrlAlmacenTrabajosPagos";
const char* const kColumnas =
    "TRABAJO_ID, CONEXION, EMPRESA, RFC, FECHA_INI, FECHA_FIN, EMAIL, INTENTOS_CORREO, FECHA_HORA_ACEPTADO, "
    "PROPIETARIO, ENTREGA_INCIERTA, ENTREGAS_POSIBLES";
// A job this process may take at :AHORA: free, its holder's time lapsed, and due.
const char* const kTomable =
    "(PROPIETARIO IS NULL OR VIGENCIA_TOMA IS NULL OR VIGENCIA_TOMA < :AHORA)"
    " AND (NO_ANTES_DE IS NULL OR NO_ANTES_DE <= :AHORA)";
// Since when a job may be taken: accepted, let go or its hold lapsed (VIGENCIA_TOMA),
// its retry due.
const char* const kDesde =
    "MAXVALUE(FECHA_HORA_ACEPTADO, COALESCE(VIGENCIA_TOMA, FECHA_HORA_ACEPTADO), "
    "COALESCE(NO_ANTES_DE, FECHA_HORA_ACEPTADO))";
constexpr int kIntentos = 8;  // of a change that meets another transaction's
constexpr std::intptr_t kErrorGeneradorNoDefinido = 335544463;  // isc_gennotdef

// A statement of the store on the persistor's transaction.
struct TSentencia {
    // Q points at the transaction inside T, so a statement has to be destroyed before T is. The
    // operations get this by declaring it inside the lambda that receives T.
    TSentencia(TbrlTransaccionPersistor& T, const std::string& ASql) {
        Q.SetDatabase(T.Database());
        Q.SetTransaction(&T.Transaction());
        Q.SQL().SetText(ASql);
    }
    TbrlDAQuery Q;
};

// Gives the end of a lease that starts now. Callers that need the same instant in several
// parameters read Ahora once and add to that instead.
TDateTime EnSegundos(int ASegundos) { return TbrlAlmacenTrabajosPagos::Ahora().AddSeconds(ASegundos); }

// At most AMax bytes of a UTF-8 text, cut between characters.
std::string Recorta(const std::string& ATexto, std::size_t AMax) {
    // Past this check the text is longer than AMax, so reading ATexto[n] below stays in range.
    if (ATexto.size() <= AMax) return ATexto;
    // Steps back while the first byte left out is a continuation byte. With "ñ" (C3 B1) and AMax
    // 1, n starts on B1, moves to 0, and the result is empty instead of half a letter.
    std::size_t n = AMax;
    while (n > 0 && (static_cast<unsigned char>(ATexto[n]) & 0xC0) == 0x80) --n;
    return ATexto.substr(0, n);
}

// A statement that met another transaction's change of one of its rows (the heartbeat
// renewing the holds while a worker deletes its job, say).
bool EsConflicto(const db::DatabaseError& e) {
    // Decides whether a failure is worth another attempt; any code not listed here reaches the
    // caller at once.
    return e.HasCode(335544336) || e.HasCode(kErrorBloqueoNoWait) || e.HasCode(kErrorUpdateConflict);
}

// Doubles from 10 ms up to a ceiling of 200: 10, 20, 40, 80, 160, 200, 200. With kIntentos at 8
// there are seven pauses, so a caller sleeps about 710 ms in total before the last attempt.
// AIntento starts at 1; a 0 would shift by a negative amount.
void Pausa(int AIntento) { std::this_thread::sleep_for(std::chrono::milliseconds(std::min(200, 10 << (AIntento - 1)))); }

// An operation of the store in a transaction of its own; with AReintenta one that met
// a conflict is tried again a few times, so that the process's own statements on one
// row never fail each other.
template <class F>
auto EnTransaccion(const TBrlDatosConexionBD& AConfig, bool AEscribe, bool AReintenta, const char* AOperacion,
                   F&& AOperacionFn) -> decltype(AOperacionFn(std::declval<TbrlTransaccionPersistor&>())) {
    for (int intento = 1;; ++intento) {
        // Reset for each attempt, so that an old conflict can't cause a retry of a different
        // failure.
        bool conflicto = false;
        try {
            // Every attempt gets a new transaction and runs the whole operation again. The lambda
            // must therefore be repeatable: it computes its values afresh and leaves nothing
            // behind from an attempt that failed.
            TbrlTransaccionPersistor T(AConfig);
            return EjecutaEnTransaccion(T, AEscribe, kClase, AOperacion, [&] {
                try {
                    return AOperacionFn(T);
                } catch (const db::DatabaseError& e) {
                    // The conflict is noted here, while the exception still has its database type,
                    // so the outer catch need not know what type finally arrives. An error raised
                    // outside the operation itself leaves the flag false and is not retried.
                    conflicto = EsConflicto(e);
                    throw;
                }
            });
        } catch (...) {
            if (!AReintenta || !conflicto || intento >= kIntentos) throw;
        }
        Pausa(intento);
    }
}

// A change made row by row, each a statement of its own in one transaction: a row that
// another transaction is changing costs that row alone, and is tried again in a later
// transaction a few times. How many rows changed; the ids still kept by another
// transaction in APendientes.
template <class F>
int PorFila(const TBrlDatosConexionBD& AConfig, const char* AOperacion, const std::string& ASql,
            std::vector<std::int64_t> AIds, F&& AParametros, std::vector<std::int64_t>* APendientes = nullptr) {
    // Takes ids 4, 5 and 6 with 5 busy: the first pass changes two rows and keeps {5}, the second
    // tries 5 alone, and the total becomes 3. An id whose row doesn't match the WHERE clause adds
    // 0 and isn't pending. An empty list opens no transaction.
    int n = 0;
    for (int intento = 1; !AIds.empty(); ++intento) {
        std::vector<std::int64_t> ocupadas;
        // AReintenta is false because this loop does the retrying, and only for the busy rows.
        // Rows changed in an earlier pass are in a finished transaction, so a later failure that
        // throws doesn't undo them.
        n += EnTransaccion(AConfig, true, false, AOperacion, [&](TbrlTransaccionPersistor& T) {
            int cambiadas = 0;
            std::unique_ptr<TSentencia> s;
            for (std::int64_t id : AIds) {
                // One statement serves all the ids, and is built again only after a conflict has
                // discarded it.
                if (!s) s = std::make_unique<TSentencia>(T, ASql);
                try {
                    // AParametros binds everything except ID, which is set here for each row; the
                    // SQL must therefore have a parameter of that name.
                    AParametros(s->Q);
                    s->Q.ParamByName("ID").SetAsLargeInt(id);
                    s->Q.ExecQuery();
                    cambiadas += static_cast<int>(s->Q.RowsAffected());
                    s->Q.Close();
                } catch (const db::DatabaseError& e) {
                    // The failed statement alone is undone; the transaction goes on.
                    if (!EsConflicto(e)) throw;
                    ocupadas.push_back(id);
                    s.reset();
                }
            }
            return cambiadas;
        });
        // Only the rows that met a conflict go into the next pass. After the last pass they stay
        // in AIds, to be handed to the caller.
        AIds.swap(ocupadas);
        if (AIds.empty() || intento >= kIntentos) break;
        Pausa(intento);
    }
    if (APendientes) *APendientes = std::move(AIds);
    return n;
}

// "UPPER(CONEXION) IN (UPPER(:C0), ...)" with one bound value per name.
std::string EnConexiones(const std::vector<std::string>& AConexiones, bool ANegada) {
    // Two names give "IN (UPPER(CAST(:C0 ...)), UPPER(CAST(:C1 ...)))". The CAST gives each
    // parameter a type, which it would lack as a bare argument of UPPER. An empty list would
    // produce "IN ()", which is not valid SQL, so callers leave the condition out or return before
    // they get here.
    std::string r = ANegada ? "UPPER(CONEXION) NOT IN (" : "UPPER(CONEXION) IN (";
    for (std::size_t i = 0; i < AConexiones.size(); ++i)
        r += (i ? ", " : "") + std::string("UPPER(CAST(:C") + std::to_string(i) + " AS VARCHAR(1000)))";
    return r + ")";
}

// Has to receive the same list as EnConexiones, since the names C0, C1 and so on come from the
// positions. With an empty list it binds nothing.
void ParametrosConexiones(TbrlDAQuery& Q, const std::vector<std::string>& AConexiones) {
    for (std::size_t i = 0; i < AConexiones.size(); ++i)
        Q.ParamByName("C" + std::to_string(i)).SetAsString(AConexiones[i]);
}

// Expects a prepared query that selects kColumnas, with its parameters already bound; opens and
// closes it itself.
std::vector<TTrabajoPagos> Lee(TbrlDAQuery& Q) {
    std::vector<TTrabajoPagos> r;
    for (Q.Open(); !Q.Eof(); Q.Next()) {
        TTrabajoPagos t;
        t.Id = Q.FieldByName("TRABAJO_ID").AsLargeInt();
        t.Conexion = Q.FieldByName("CONEXION").AsString();
        t.Empresa = Q.FieldByName("EMPRESA").AsString();
        t.Rfc = Q.FieldByName("RFC").AsString();
        t.FechaIni = Q.FieldByName("FECHA_INI").AsString();
        t.FechaFin = Q.FieldByName("FECHA_FIN").AsString();
        t.Email = Q.FieldByName("EMAIL").AsString();
        t.Aceptado = Q.FieldByName("FECHA_HORA_ACEPTADO").AsDateTime();
        t.Propietario = Q.FieldByName("PROPIETARIO").AsString();
        // Every letter kept is read and carried on; a row of an earlier version counts no copy (NULL).
        const auto& posibles = Q.FieldByName("ENTREGAS_POSIBLES");
        // The delivery state is rebuilt from three columns together. NULL copies are passed on as
        // -1, which keeps them distinct from the 0 that Inserta writes.
        t.Entrega = EstadoDeFila(Q.FieldByName("ENTREGA_INCIERTA").AsString(),
                                 Q.FieldByName("INTENTOS_CORREO").AsInteger(),
                                 posibles.IsNull() ? -1 : posibles.AsInteger());
        r.push_back(std::move(t));
    }
    Q.Close();
    return r;
}

// The letter of a state let go (unmarked), quoted for a statement.
std::string Libre(TEstadoEntrega e) {
    // The state was passed by value, so the mark is cleared in this copy and the caller's job
    // keeps its own.
    e.Marcado = false;
    return std::string("'") + LetraEntrega(e) + "'";
}

// Tests only: BRL_PRUEBA_CONFIRMACION_TRABAJOS makes every insert's commit fail as a
// lost connection would: "perdida" after the commit (the job kept), "fallida" instead
// of it (nothing kept).
const std::string& FalloConfirmacionPrueba() {
    // The variable is read on the first call and kept for the life of the process; changing it
    // later has no effect.
    static const std::string modo = [] {
        const char* v = std::getenv("BRL_PRUEBA_CONFIRMACION_TRABAJOS");
        return std::string(v ? v : "");
    }();
    return modo;
}

}  // namespace

std::string DescribeTrabajoPagos(const TTrabajoPagos& t) {
    return "los pagos de nómina de " + t.Rfc + " de la empresa " + t.Empresa + " del " + t.FechaIni + " al " +
           t.FechaFin;
}

std::string ClaveCorreoTrabajoPagos(const TTrabajoPagos& t) {
    // Repeated attempts at one stored job give the same key, because none of these fields is
    // changed by the store's updates. The acceptance time, to the millisecond, separates two jobs
    // that carry the same id. Build it from a job whose Aceptado is the stored one: Inserta
    // doesn't write back the time it chooses.
    return "pagos|" + std::to_string(t.Id) + "|" + std::to_string(t.Aceptado.TotalMilliseconds()) + "|" + t.Conexion +
           "|" + t.Empresa + "|" + t.Rfc + "|" + t.FechaIni + "|" + t.FechaFin + "|" + t.Email;
}

// ---- the store ----

TDateTime TbrlAlmacenTrabajosPagos::Ahora() {
    using namespace std::chrono;
    // Counts from the Unix epoch, so the result is UTC and not local time. One day after the epoch
    // ms is 86400000, which gives day 25570. Leases are compared between processes using this
    // value, so their machines' clocks need to agree closely.
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return TDateTime::FromTotalMilliseconds(25569LL * 86400000LL + ms);  // 25569: 1970-01-01
}

// Failure has two meanings, and the two try blocks keep them apart: an error before the commit
// means that the job is not stored, while one during the commit is thrown as
// TbrlConfirmacionIncierta with the id, since the job may exist. Existe can then be asked about
// that id.
std::int64_t TbrlAlmacenTrabajosPagos::Inserta(const TTrabajoPagos& t, const std::string& AProceso, int AVigencia) {
    std::int64_t id = 0;
    TbrlTransaccionPersistor T(FConfig);
    try {
        T.Inicia();
        {
            // Generator values are not given back when a transaction is undone, so a failed insert
            // leaves a gap in the ids, and concurrent inserts never get the same one.
            TSentencia g(T, "SELECT GEN_ID(GEN_TRABAJOS_OLVINDRA, 1) FROM RDB$DATABASE");
            g.Q.Open();
            id = g.Q.Fields(0).AsLargeInt();
            g.Q.Close();
        }
        // Every column the store reads or writes is named: a table that lacks one (of an
        // earlier version) keeps no job that a later step could not run.
        TSentencia s(T, "INSERT INTO TRABAJOS_OLVINDRA (TRABAJO_ID, CONEXION, EMPRESA, RFC, FECHA_INI, FECHA_FIN, "
                        "EMAIL, FECHA_HORA_ACEPTADO, INTENTOS_CORREO, NO_ANTES_DE, ULTIMO_FALLO, PROPIETARIO, "
                        "VIGENCIA_TOMA, ENTREGA_INCIERTA, ENTREGAS_POSIBLES) VALUES (:ID, :CONEXION, :EMPRESA, :RFC, "
                        ":FECHA_INI, :FECHA_FIN, :EMAIL, :AHORA, 0, NULL, NULL, :PROCESO, :HASTA, 'N', 0)");
        // The acceptance time also starts the lease. If Aceptado is 10:00:00 and AVigencia 60, the
        // row is held by AProceso until 10:01:00 and other processes can't take it meanwhile.
        const TDateTime ahora = t.Aceptado.Serial() > 0 ? t.Aceptado : Ahora();
        s.Q.ParamByName("ID").SetAsLargeInt(id);
        s.Q.ParamByName("CONEXION").SetAsString(t.Conexion);
        s.Q.ParamByName("EMPRESA").SetAsString(t.Empresa);
        s.Q.ParamByName("RFC").SetAsString(t.Rfc);
        s.Q.ParamByName("FECHA_INI").SetAsString(t.FechaIni);
        s.Q.ParamByName("FECHA_FIN").SetAsString(t.FechaFin);
        s.Q.ParamByName("EMAIL").SetAsString(t.Email);
        s.Q.ParamByName("AHORA").SetAsDateTime(ahora);
        s.Q.ParamByName("PROCESO").SetAsString(AProceso);
        s.Q.ParamByName("HASTA").SetAsDateTime(ahora.AddSeconds(AVigencia));
        s.Q.ExecQuery();
    } catch (const db::DatabaseError& e) {
        // Nothing was committed: the job is not kept. A store without the generator lacks
        // what the table's script makes, as one without the table.
        T.Cancela();
        // Told apart before the general translation, which would otherwise decide how a missing
        // generator is reported.
        if (e.HasCode(kErrorGeneradorNoDefinido))
            throw TbrlException("Problema de compatibilidad en el servidor.", 440, kClase, "Inserta", e.what());
        LanzaErrorPersistor(std::current_exception(), kClase, "Inserta");
    } catch (...) {
        T.Cancela();
        LanzaErrorPersistor(std::current_exception(), kClase, "Inserta");
    }
    try {
        const std::string& prueba = FalloConfirmacionPrueba();
        // In the "fallida" mode the work is undone instead of committed; any other test value
        // commits first. Both then throw inside this try, so they follow the same path as a real
        // failure of the commit.
        if (prueba == "fallida") T.Cancela();
        if (prueba != "fallida") T.Confirma();
        if (!prueba.empty()) throw db::DatabaseError("connection lost to database", {335544721});
    } catch (...) {
        // The commit may have reached the database before its answer was lost.
        std::exception_ptr fallo;
        // The translated error is available only as a thrown exception. It is caught at once to
        // get it as a pointer, which travels inside the exception that reports the uncertain
        // commit.
        try {
            LanzaErrorPersistor(std::current_exception(), kClase, "Inserta");
        } catch (...) {
            fallo = std::current_exception();
        }
        throw TbrlConfirmacionIncierta(id, fallo);
    }
    return id;
}

bool TbrlAlmacenTrabajosPagos::Existe(std::int64_t AId) {
    return EnTransaccion(FConfig, false, false, "Existe", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, "SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE TRABAJO_ID = :ID");
        s.Q.ParamByName("ID").SetAsLargeInt(AId);
        s.Q.Open();
        const bool existe = s.Q.Fields(0).AsInteger() > 0;
        s.Q.Close();
        return existe;
    });
}

// Asks the system catalogue rather than calling GEN_ID, so the check uses up no id.
bool TbrlAlmacenTrabajosPagos::TieneGenerador() {
    return EnTransaccion(FConfig, false, false, "TieneGenerador", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, "SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'GEN_TRABAJOS_OLVINDRA'");
        s.Q.Open();
        const bool tiene = s.Q.Fields(0).AsInteger() > 0;
        s.Q.Close();
        return tiene;
    });
}

std::vector<TTrabajoPagos> TbrlAlmacenTrabajosPagos::Disponibles(int ACuantos,
                                                                 const std::vector<std::string>& AConexiones) {
    // An empty list means that no connection is served, so there is nothing to offer. It must not
    // reach the query as "no filter"; that is what the null pointer of the overload below stands
    // for.
    if (AConexiones.empty()) return {};
    return Disponibles(ACuantos, &AConexiones);
}

std::vector<TTrabajoPagos> TbrlAlmacenTrabajosPagos::Disponibles(int ACuantos) { return Disponibles(ACuantos, nullptr); }

std::vector<TTrabajoPagos> TbrlAlmacenTrabajosPagos::Disponibles(int ACuantos,
                                                                 const std::vector<std::string>* AConexiones) {
    if (ACuantos <= 0) return {};
    // Listing claims nothing: two processes may read the same job, and Toma settles which one gets
    // it. Lower ids come first.
    return EnTransaccion(FConfig, false, false, "Disponibles", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, std::string("SELECT FIRST (CAST(:CUANTOS AS INTEGER)) ") + kColumnas +
                            " FROM TRABAJOS_OLVINDRA WHERE " + kTomable +
                            (AConexiones ? " AND " + EnConexiones(*AConexiones, false) : "") + " ORDER BY TRABAJO_ID");
        s.Q.ParamByName("CUANTOS").SetAsInteger(ACuantos);
        s.Q.ParamByName("AHORA").SetAsDateTime(Ahora());
        if (AConexiones) ParametrosConexiones(s.Q, *AConexiones);
        return Lee(s.Q);
    });
}

TbrlAlmacenTrabajosPagos::TSinTomar TbrlAlmacenTrabajosPagos::SinTomar(const std::vector<std::string>& AConexiones) {
    if (AConexiones.empty()) return {};
    // Divides the jobs that nobody holds into those due now and those waiting for a retry. At
    // 10:00, a row with NO_ANTES_DE NULL or 10:00 counts in Tomables, and one with 10:05 in
    // EnPausa. The lease condition repeats the first half of kTomable, and the two have to stay
    // alike.
    return EnTransaccion(FConfig, false, false, "SinTomar", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, std::string("SELECT SUM(CASE WHEN NO_ANTES_DE IS NULL OR NO_ANTES_DE <= :AHORA THEN 1 ELSE 0 END), "
                                    "SUM(CASE WHEN NO_ANTES_DE > :AHORA THEN 1 ELSE 0 END) FROM TRABAJOS_OLVINDRA "
                                    "WHERE (PROPIETARIO IS NULL OR VIGENCIA_TOMA IS NULL OR VIGENCIA_TOMA < :AHORA) AND ") +
                            EnConexiones(AConexiones, false));
        s.Q.ParamByName("AHORA").SetAsDateTime(Ahora());
        ParametrosConexiones(s.Q, AConexiones);
        TSinTomar r;
        s.Q.Open();
        if (!s.Q.Eof()) {
            // SUM over no rows is NULL, not 0, so each total is checked before it is read.
            r.Tomables = s.Q.Fields(0).IsNull() ? 0 : s.Q.Fields(0).AsInteger();
            r.EnPausa = s.Q.Fields(1).IsNull() ? 0 : s.Q.Fields(1).AsInteger();
        }
        s.Q.Close();
        return r;
    });
}

std::vector<TTrabajoPagos> TbrlAlmacenTrabajosPagos::SinAtender(int ACuantos, int APlazo,
                                                                const std::vector<std::string>& AConexiones) {
    if (ACuantos <= 0) return {};
    // Finds jobs that have been free to take for more than APlazo seconds and whose connection is
    // not in the list; here an empty list means every connection. With a job accepted at 9:00, let
    // go at 9:30 and due again at 9:50, kDesde is 9:50. For APlazo 600 it appears at 10:01, when
    // the limit is 9:51, but not at 10:00 exactly. The COALESCE calls matter because MAXVALUE is
    // NULL if one argument is.
    return EnTransaccion(FConfig, false, false, "SinAtender", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, std::string("SELECT FIRST (CAST(:CUANTOS AS INTEGER)) ") + kColumnas +
                            " FROM TRABAJOS_OLVINDRA WHERE " + kTomable + " AND " + kDesde +
                            " < CAST(:LIMITE AS TIMESTAMP)" +
                            (AConexiones.empty() ? "" : " AND " + EnConexiones(AConexiones, true)) +
                            " ORDER BY TRABAJO_ID");
        // One reading of the clock serves both parameters, so "takeable now" and "takeable since"
        // refer to the same instant.
        const TDateTime ahora = Ahora();
        s.Q.ParamByName("CUANTOS").SetAsInteger(ACuantos);
        s.Q.ParamByName("AHORA").SetAsDateTime(ahora);
        s.Q.ParamByName("LIMITE").SetAsDateTime(ahora.AddSeconds(-APlazo));
        ParametrosConexiones(s.Q, AConexiones);
        return Lee(s.Q);
    });
}

bool TbrlAlmacenTrabajosPagos::EliminaSinAtender(std::int64_t AId, int APlazo,
                                                 const std::vector<std::string>& AConexiones) {
    try {
        return EnTransaccion(FConfig, true, false, "EliminaSinAtender", [&](TbrlTransaccionPersistor& T) {
            // Repeats the conditions of SinAtender inside the DELETE, so a job that was taken or
            // rescheduled after it was listed is left alone. There is no separate check for
            // another process to slip past.
            TSentencia s(T, std::string("DELETE FROM TRABAJOS_OLVINDRA WHERE TRABAJO_ID = :ID AND ") + kTomable +
                                " AND " + kDesde + " < CAST(:LIMITE AS TIMESTAMP)" +
                                (AConexiones.empty() ? "" : " AND " + EnConexiones(AConexiones, true)));
            ParametrosConexiones(s.Q, AConexiones);
            const TDateTime ahora = Ahora();
            s.Q.ParamByName("ID").SetAsLargeInt(AId);
            s.Q.ParamByName("AHORA").SetAsDateTime(ahora);
            s.Q.ParamByName("LIMITE").SetAsDateTime(ahora.AddSeconds(-APlazo));
            s.Q.ExecQuery();
            return s.Q.RowsAffected() == 1;
        });
    } catch (const std::exception&) {
        // Another process's transaction has the row (or the store is out of reach).
        return false;
    }
}

bool TbrlAlmacenTrabajosPagos::Toma(std::int64_t AId, const std::string& AProceso, int AVigencia) {
    try {
        // The test and the claim are one UPDATE, so of two processes after the same job only one
        // sees a changed row. A conflict isn't retried: it means that someone else is changing the
        // row, and the caller can go on to another job. A process can't retake its own job this
        // way while its lease lasts.
        return EnTransaccion(FConfig, true, false, "Toma", [&](TbrlTransaccionPersistor& T) {
            TSentencia s(T, std::string("UPDATE TRABAJOS_OLVINDRA SET PROPIETARIO = :PROCESO, VIGENCIA_TOMA = :HASTA "
                                        "WHERE TRABAJO_ID = :ID AND ") +
                                kTomable);
            const TDateTime ahora = Ahora();
            s.Q.ParamByName("PROCESO").SetAsString(AProceso);
            s.Q.ParamByName("HASTA").SetAsDateTime(ahora.AddSeconds(AVigencia));
            s.Q.ParamByName("AHORA").SetAsDateTime(ahora);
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
    // Reads the ids first and then updates them one by one, since a single UPDATE over all of them
    // would fail entirely if a worker were changing just one.
    const std::vector<std::int64_t> ids =
        EnTransaccion(FConfig, false, false, "Renueva", [&](TbrlTransaccionPersistor& T) {
            TSentencia s(T, "SELECT TRABAJO_ID FROM TRABAJOS_OLVINDRA WHERE PROPIETARIO = :PROCESO");
            s.Q.ParamByName("PROCESO").SetAsString(AProceso);
            std::vector<std::int64_t> r;
            for (s.Q.Open(); !s.Q.Eof(); s.Q.Next()) r.push_back(s.Q.Fields(0).AsLargeInt());
            s.Q.Close();
            return r;
        });
    // Computed once, so all the leases end together, even those renewed on a later pass. The owner
    // is checked again in the UPDATE because a job may have been let go since the read. Rows still
    // busy at the end are left out of the count and keep their earlier expiry.
    const TDateTime hasta = EnSegundos(AVigencia);
    return PorFila(FConfig, "Renueva",
                   "UPDATE TRABAJOS_OLVINDRA SET VIGENCIA_TOMA = :HASTA WHERE TRABAJO_ID = :ID AND PROPIETARIO = :PROCESO",
                   ids, [&](TbrlDAQuery& Q) {
                       Q.ParamByName("HASTA").SetAsDateTime(hasta);
                       Q.ParamByName("PROCESO").SetAsString(AProceso);
                   });
}

bool TbrlAlmacenTrabajosPagos::Conserva(std::int64_t AId, const std::string& AProceso, int AVigencia) {
    // With no job passed, only the lease moves and the delivery columns stay as they are.
    return RenuevaUno(AId, AProceso, AVigencia, nullptr);
}

bool TbrlAlmacenTrabajosPagos::IniciaEnvio(const TTrabajoPagos& ATrabajo, const std::string& AProceso, int AVigencia,
                                           const std::function<void()>& AAntesDeConfirmar) {
    // The mark and the new lease go in one statement, so a delivery can't be recorded as begun by
    // a process that has lost the job. On false nothing was marked.
    return RenuevaUno(ATrabajo.Id, AProceso, AVigencia, &ATrabajo, AAntesDeConfirmar);
}

bool TbrlAlmacenTrabajosPagos::RenuevaUno(std::int64_t AId, const std::string& AProceso, int AVigencia,
                                          const TTrabajoPagos* ATrabajo, const std::function<void()>& AAntesDeConfirmar) {
    // The condition is the owner alone, not the expiry: a lapsed lease can still be extended as
    // long as no other process has claimed the job.
    return EnTransaccion(FConfig, true, true, "Conserva", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, std::string("UPDATE TRABAJOS_OLVINDRA SET VIGENCIA_TOMA = :HASTA") +
                            (ATrabajo ? ", ENTREGA_INCIERTA = :ENTREGA, INTENTOS_CORREO = :INTENTOS, "
                                        "ENTREGAS_POSIBLES = :POSIBLES"
                                      : "") +
                            " WHERE TRABAJO_ID = :ID AND PROPIETARIO = :PROCESO");
        // Evaluated inside the lambda, so an attempt after a conflict gets the full AVigencia from
        // its own moment.
        s.Q.ParamByName("HASTA").SetAsDateTime(EnSegundos(AVigencia));
        if (ATrabajo) {
            // The mark is set on a copy; ATrabajo stays unmarked in the caller's hands.
            TEstadoEntrega marcado = ATrabajo->Entrega;
            marcado.Marcado = true;
            s.Q.ParamByName("ENTREGA").SetAsString(std::string(1, LetraEntrega(marcado)));
            s.Q.ParamByName("INTENTOS").SetAsInteger(marcado.Intentos);
            s.Q.ParamByName("POSIBLES").SetAsInteger(marcado.Copias);
        }
        s.Q.ParamByName("ID").SetAsLargeInt(AId);
        s.Q.ParamByName("PROCESO").SetAsString(AProceso);
        s.Q.ExecQuery();
        // Runs after the UPDATE, which already has the row locked, and before the transaction is
        // finished. A conflict in the UPDATE therefore skips it for that attempt. It is called
        // even when no row matched, so it can't take the call as proof that the job is held.
        if (AAntesDeConfirmar) AAntesDeConfirmar();
        return s.Q.RowsAffected() == 1;
    });
}

bool TbrlAlmacenTrabajosPagos::CancelaEnvio(const TTrabajoPagos& ATrabajo, const std::string& AProceso) {
    return EnTransaccion(FConfig, true, true, "CancelaEnvio", [&](TbrlTransaccionPersistor& T) {
        // The NULL owner is what frees the row; VIGENCIA_TOMA is set to now so that kDesde counts
        // its waiting time from here. NO_ANTES_DE is not touched, so the job can be taken again
        // immediately if it was due.
        TSentencia s(T, std::string("UPDATE TRABAJOS_OLVINDRA SET PROPIETARIO = NULL, VIGENCIA_TOMA = :AHORA, "
                                    "INTENTOS_CORREO = :INTENTOS, ENTREGAS_POSIBLES = :POSIBLES, ENTREGA_INCIERTA = ") +
                            Libre(ATrabajo.Entrega) +
                            " WHERE TRABAJO_ID = :ID AND PROPIETARIO = :PROCESO");
        s.Q.ParamByName("AHORA").SetAsDateTime(Ahora());
        s.Q.ParamByName("INTENTOS").SetAsInteger(ATrabajo.Entrega.Intentos);
        s.Q.ParamByName("POSIBLES").SetAsInteger(ATrabajo.Entrega.Copias);
        s.Q.ParamByName("ID").SetAsLargeInt(ATrabajo.Id);
        s.Q.ParamByName("PROCESO").SetAsString(AProceso);
        s.Q.ExecQuery();
        return s.Q.RowsAffected() == 1;
    });
}

namespace {
// Let go now: free, and since now to be taken.
const char* const kLibera =
    "UPDATE TRABAJOS_OLVINDRA SET PROPIETARIO = NULL, VIGENCIA_TOMA = :AHORA WHERE TRABAJO_ID = :ID AND "
    "PROPIETARIO = :PROCESO";
}  // namespace

bool TbrlAlmacenTrabajosPagos::Libera(std::int64_t AId, const std::string& AProceso) {
    std::vector<std::int64_t> ocupadas;
    const TDateTime ahora = Ahora();
    // Unlike CancelaEnvio, this leaves the delivery letter and counts as stored, so a mark already
    // written survives the release.
    const int n = PorFila(
        FConfig, "Libera", kLibera, {AId},
        [&](TbrlDAQuery& Q) {
            Q.ParamByName("AHORA").SetAsDateTime(ahora);
            Q.ParamByName("PROCESO").SetAsString(AProceso);
        },
        &ocupadas);
    // Separates a row that stayed busy through all the attempts, which throws, from one that
    // AProceso doesn't hold, which returns false.
    if (!ocupadas.empty())
        throw TbrlException("Ocurrió un problema en el servidor.", 441, kClase, "Libera",
                            "Otra transacción tiene el trabajo " + std::to_string(AId) + ".");
    return n == 1;
}

int TbrlAlmacenTrabajosPagos::LiberaVarios(const std::vector<std::int64_t>& AIds, const std::string& AProceso) {
    const TDateTime ahora = Ahora();
    // Busy rows are not reported, only missing from the count; they stay held until their lease
    // runs out.
    return PorFila(FConfig, "Libera", kLibera, AIds, [&](TbrlDAQuery& Q) {
        Q.ParamByName("AHORA").SetAsDateTime(ahora);
        Q.ParamByName("PROCESO").SetAsString(AProceso);
    });
}

int TbrlAlmacenTrabajosPagos::LiberaVidasAnteriores(const std::string& AEstable, const std::string& AProceso) {
    return EnTransaccion(FConfig, true, true, "LiberaVidasAnteriores", [&](TbrlTransaccionPersistor& T) {
        TSentencia s(T, "UPDATE TRABAJOS_OLVINDRA SET PROPIETARIO = NULL, VIGENCIA_TOMA = :AHORA "
                        "WHERE PROPIETARIO STARTING WITH :ESTABLE AND PROPIETARIO <> :PROCESO");
        s.Q.ParamByName("AHORA").SetAsDateTime(Ahora());
        // The bar closes the name: with AEstable "srv1" the prefix "srv1|" matches "srv1|a" but
        // not "srv10|a". AProceso itself is excluded, so the jobs of the current run are kept.
        // Leases that have not yet expired are released too.
        s.Q.ParamByName("ESTABLE").SetAsString(AEstable + "|");
        s.Q.ParamByName("PROCESO").SetAsString(AProceso);
        s.Q.ExecQuery();
        return static_cast<int>(s.Q.RowsAffected());
    });
}

bool TbrlAlmacenTrabajosPagos::Reintenta(const TTrabajoPagos& ATrabajo, const std::string& AProceso, int APausa,
                                         const std::string& AFallo) {
    return EnTransaccion(FConfig, true, true, "Reintenta", [&](TbrlTransaccionPersistor& T) {
        // Does what CancelaEnvio does and also records the failure and a waiting time. With APausa
        // 300 a job let go at 10:00 is free at once, but kTomable accepts it only from 10:05.
        TSentencia s(T, std::string("UPDATE TRABAJOS_OLVINDRA SET PROPIETARIO = NULL, VIGENCIA_TOMA = :AHORA, "
                                    "INTENTOS_CORREO = :INTENTOS, ENTREGAS_POSIBLES = :POSIBLES, "
                                    "NO_ANTES_DE = :NO_ANTES_DE, ULTIMO_FALLO = :FALLO, ENTREGA_INCIERTA = ") +
                            Libre(ATrabajo.Entrega) +
                            " WHERE TRABAJO_ID = :ID AND PROPIETARIO = :PROCESO");
        const TDateTime ahora = Ahora();
        s.Q.ParamByName("AHORA").SetAsDateTime(ahora);
        s.Q.ParamByName("INTENTOS").SetAsInteger(ATrabajo.Entrega.Intentos);
        s.Q.ParamByName("POSIBLES").SetAsInteger(ATrabajo.Entrega.Copias);
        s.Q.ParamByName("NO_ANTES_DE").SetAsDateTime(ahora.AddSeconds(APausa));
        // Cut after the cleaning, so the limit of 1500 bytes applies to the text that is really
        // stored.
        s.Q.ParamByName("FALLO").SetAsString(Recorta(TextoLegible(AFallo, true), 1500));
        s.Q.ParamByName("ID").SetAsLargeInt(ATrabajo.Id);
        s.Q.ParamByName("PROCESO").SetAsString(AProceso);
        s.Q.ExecQuery();
        return s.Q.RowsAffected() == 1;
    });
}

bool TbrlAlmacenTrabajosPagos::Elimina(std::int64_t AId) {
    return EnTransaccion(FConfig, true, true, "Elimina", [&](TbrlTransaccionPersistor& T) {
        // No owner is required here, so the row goes whoever holds it; false means that it was
        // already gone.
        TSentencia s(T, "DELETE FROM TRABAJOS_OLVINDRA WHERE TRABAJO_ID = :ID");
        s.Q.ParamByName("ID").SetAsLargeInt(AId);
        s.Q.ExecQuery();
        return s.Q.RowsAffected() == 1;
    });
}

bool TbrlAlmacenTrabajosPagos::EliminaAceptado(std::int64_t AId, TDateTime AAceptado) {
    return EnTransaccion(FConfig, true, true, "Elimina", [&](TbrlTransaccionPersistor& T) {
        // The acceptance time guards against deleting a different job that has the same id. The
        // margin of one second on each side, ends included, avoids depending on an exact match of
        // timestamps: 10:00:05 accepts from 10:00:04 to 10:00:06.
        TSentencia s(T, "DELETE FROM TRABAJOS_OLVINDRA WHERE TRABAJO_ID = :ID AND FECHA_HORA_ACEPTADO BETWEEN "
                        ":DESDE AND :HASTA");
        s.Q.ParamByName("ID").SetAsLargeInt(AId);
        s.Q.ParamByName("DESDE").SetAsDateTime(AAceptado.AddSeconds(-1));
        s.Q.ParamByName("HASTA").SetAsDateTime(AAceptado.AddSeconds(1));
        s.Q.ExecQuery();
        return s.Q.RowsAffected() == 1;
    });
}

}  // namespace brl
