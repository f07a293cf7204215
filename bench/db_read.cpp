// Rows per second reading 100,000 rows of 10 columns through TbrlDAQuery and through a
// bare OO API loop that decodes the same values. Usage: db_read [rows] [rounds]
#include <firebird/Interface.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "platform/db/FbApi.h"
#include "platform/os/Encoding.h"
#include "UsoBench.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace Firebird;
namespace fs = std::filesystem;

namespace {

// Both loops run this same statement. BareLoop addresses the columns by position, 0 to 9, so a
// change in their order must be repeated in its indexes, offsets and types.
const char* kSelect =
    "SELECT ID, NOMBRE, CLAVE, IMPORTE, TASA, GRANDE, FECHA, MOMENTO, ACTIVO, NOTAS FROM LECTURA ORDER BY ID";


// Creates the file and fills it with IDs from 0 to rows - 1. ThrowStatusWrapper turns a failed
// call into an FbException, which main catches, so the calls here are not checked one by one.
void CreateDatabase(const std::string& path, int rows) {
    IMaster* master = fb_get_master_interface();
    ThrowStatusWrapper st(master->getStatus());
    IProvider* prov = master->getDispatcher();
    IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
    dpb->insertInt(&st, isc_dpb_page_size, 8192);
    dpb->insertString(&st, isc_dpb_set_db_charset, "ISO8859_1");
    dpb->insertString(&st, isc_dpb_lc_ctype, "ISO8859_1");
    IAttachment* att = prov->createDatabase(&st, path.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    dpb->dispose();
    ITransaction* tra = att->startTransaction(&st, 0, nullptr);
    // The 0 before the SQL text means that it is null-terminated, and the 3 after it is the SQL
    // dialect.
    att->execute(&st, tra, 0,
                 "CREATE TABLE LECTURA (ID INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40), CLAVE CHAR(10), "
                 "IMPORTE NUMERIC(15,2), TASA DOUBLE PRECISION, GRANDE BIGINT, FECHA DATE, MOMENTO TIMESTAMP, "
                 "ACTIVO CHAR(1), NOTAS VARCHAR(80))",
                 3, nullptr, nullptr, nullptr, nullptr);
    // The table has to be committed before the block below can insert into it. The retaining form
    // keeps the same transaction handle usable for that insert.
    tra->commitRetaining(&st);
    // The loop runs inside the engine, so filling the table takes one call whatever the number of
    // rows. For I = 3 the row holds CLAVE 'C3', IMPORTE 3.75, GRANDE 300000, FECHA 2015-01-04 and
    // ACTIVO 'N'. No column is left null, which BareLoop counts on for its numbers and dates.
    std::string fill =
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(rows) +
        ") DO BEGIN INSERT INTO LECTURA VALUES (:I, 'Empleado número ' || :I, 'C' || MOD(:I, 1000), "
        ":I * 1.25, :I / 7.0, :I * 100000, DATEADD(MOD(:I, 3650) DAY TO DATE '2015-01-01'), "
        "DATEADD(:I SECOND TO TIMESTAMP '2020-01-01 08:00:00'), IIF(MOD(:I, 2) = 0, 'S', 'N'), "
        "'Observaciones de la fila ' || :I || ' con acentos: áéíóú ñ'); I = I + 1; END END";
    att->execute(&st, tra, 0, fill.c_str(), 3, nullptr, nullptr, nullptr, nullptr);
    // A successful commit or detach also releases its interface, so only the provider is released
    // by hand.
    tra->commit(&st);
    att->detach(&st);
    prov->release();
}

// Before the program exits: the leak check, then the client's end (the engine's
// attachments and threads go). The engine keeps to the end what it made when it created
// the database (ICU's collation objects) and never frees it; its end unloads its modules,
// which held the only pointers to those objects, and the checker's own run at the exit
// would take them for the program's leaks.
void Termina() {
#if defined(__SANITIZE_ADDRESS__)
    // Running the check by hand also cancels the automatic one at exit, so it has to come before
    // the shutdown.
    __lsan_do_leak_check();
#endif
    IMaster* master = fb_get_master_interface();
    ThrowStatusWrapper st(master->getStatus());
    // No client call may follow this one, so the function belongs at the very end, with the
    // attachments already closed.
    master->getDispatcher()->shutdown(&st, 0, fb_shutrsn_app_stopped);
}

// Takes in each decoded value, so that no loop can skip the decoding. main keeps one per loop
// across all rounds and compares ints and chars between loops; reals is summed but not compared.
struct Sink {
    long long ints = 0;
    double reals = 0;
    std::size_t chars = 0;
    void Text(const std::string& s) { chars += s.size(); }
};

// The bare loop: one cursor, the values decoded by hand as the layer gives them.
long BareLoop(const std::string& path, Sink& sink) {
    // Attaching, preparing and detaching fall within the timed call, here as in LayerLoop. Their
    // share of the time grows as the number of rows shrinks.
    IMaster* master = fb_get_master_interface();
    ThrowStatusWrapper st(master->getStatus());
    IProvider* prov = master->getDispatcher();
    IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&st, isc_dpb_lc_ctype, "ISO8859_1");
    IAttachment* att = prov->attachDatabase(&st, path.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    dpb->dispose();
    // The same isolation that LayerLoop asks for by name in TRParams, so both loops read under
    // equal conditions.
    const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
    ITransaction* tra = att->startTransaction(&st, sizeof tpb, tpb);
    // The flag brings the column metadata along with the prepare, ready for the call below.
    IStatement* stmt = att->prepare(&st, tra, 0, kSelect, 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata* meta = stmt->getOutputMetadata(&st);
    unsigned n = meta->getCount(&st);
    // Positions are looked up once, before the loop, which leaves only memory copies for each row.
    std::vector<unsigned> off(n), nul(n), len(n);
    for (unsigned i = 0; i < n; ++i) {
        off[i] = meta->getOffset(&st, i);
        nul[i] = meta->getNullOffset(&st, i);
        len[i] = meta->getLength(&st, i);
    }
    // One buffer serves every row: each fetch overwrites it, so values must be taken out before
    // the next.
    std::vector<unsigned char> buf(meta->getMessageLength(&st));
    IResultSet* rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
    long rows = 0;
    // The null indicator is a 16-bit integer beside the value, nonzero for null. It is copied with
    // memcpy, as the other values are, so no alignment is assumed.
    auto isNull = [&](unsigned i) {
        short v;
        std::memcpy(&v, &buf[nul[i]], 2);
        return v != 0;
    };
    // A VARCHAR arrives as a 16-bit length followed by its characters, hence the + 2. The
    // connection uses ISO8859_1, so the bytes are converted to UTF-8, and chars counts UTF-8
    // bytes.
    auto varchar = [&](unsigned i) {
        std::uint16_t l;
        std::memcpy(&l, &buf[off[i]], 2);
        return brl::os::Latin1ToUtf8(std::string_view(reinterpret_cast<const char*>(&buf[off[i] + 2]), l));
    };
    // A CHAR arrives padded with blanks to its full length: 'C3' in CHAR(10) comes with eight of
    // them, and the loop cuts l from 10 to 2. A value of blanks alone becomes an empty string.
    auto chr = [&](unsigned i) {
        std::size_t l = len[i];
        const char* p = reinterpret_cast<const char*>(&buf[off[i]]);
        while (l > 0 && p[l - 1] == ' ') --l;
        return brl::os::Latin1ToUtf8(std::string_view(p, l));
    };
    // The end of the rows ends the loop through the returned code, while an error leaves it as an
    // exception.
    while (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK) {
        ++rows;
        std::int32_t id;
        std::memcpy(&id, &buf[off[0]], 4);
        sink.ints += id;
        if (!isNull(1)) sink.Text(varchar(1));
        if (!isNull(2)) sink.Text(chr(2));
        std::int64_t imp;
        std::memcpy(&imp, &buf[off[3]], 8);
        // NUMERIC(15,2) arrives as an integer count of hundredths: 3.75 is 375, and rescaling to
        // four decimals makes it 37500. The layer's loop adds its currency values unscaled, so
        // main's comparison of ints needs the same scale on both sides.
        sink.ints += brl::db::Decimal(imp, 2).Rescale(4).Unscaled();
        double tasa;
        std::memcpy(&tasa, &buf[off[4]], 8);
        sink.reals += tasa;
        std::int64_t grande;
        std::memcpy(&grande, &buf[off[5]], 8);
        sink.ints += grande;
        ISC_DATE fecha;
        std::memcpy(&fecha, &buf[off[6]], 4);
        sink.reals += brl::db::fb::FromIscDate(fecha).Serial();
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, &buf[off[7]], 8);
        sink.reals += brl::db::fb::FromIscTimestamp(ts.timestamp_date, ts.timestamp_time).Serial();
        if (!isNull(8)) sink.Text(chr(8));
        if (!isNull(9)) sink.Text(varchar(9));
    }
    // Closed from the inside out: cursor, metadata, statement, transaction, attachment, provider.
    rs->close(&st);
    meta->release();
    stmt->free(&st);
    tra->commit(&st);
    att->detach(&st);
    prov->release();
    return rows;
}

// The layer, as its callers use it: fields by name in the loop.
long LayerLoop(const std::string& path, Sink& sink, bool fieldRefs) {
    // The query holds pointers to the database and the transaction. Declaring it last makes it the
    // first destroyed, so those pointers never outlive their targets.
    brl::TbrlDADatabase db;
    db.SetDBName(path);
    db.DBParams() = {"user_name=SYSDBA"};
    db.Open();
    brl::TbrlDATransaction tra;
    tra.SetDefaultDatabase(&db);
    tra.SetTPBMode(brl::tpbDefault);
    tra.TRParams() = {"read_committed", "rec_version", "nowait"};
    brl::TbrlDAQuery q;
    q.SetDatabase(&db);
    q.SetTransaction(&tra);
    q.SQL().Add(kSelect);
    q.Open();
    long rows = 0;
    if (fieldRefs) {
        // The fields are looked up once and their references kept, which relies on Next changing
        // the values behind them and not the field objects. That makes ten lookups in all, against
        // a million by name for 100,000 rows.
        auto& id = q.FieldByName("ID");
        auto& nombre = q.FieldByName("NOMBRE");
        auto& clave = q.FieldByName("CLAVE");
        auto& importe = q.FieldByName("IMPORTE");
        auto& tasa = q.FieldByName("TASA");
        auto& grande = q.FieldByName("GRANDE");
        auto& fecha = q.FieldByName("FECHA");
        auto& momento = q.FieldByName("MOMENTO");
        auto& activo = q.FieldByName("ACTIVO");
        auto& notas = q.FieldByName("NOTAS");
        while (!q.Eof()) {
            ++rows;
            sink.ints += id.AsInteger();
            sink.Text(nombre.AsString());
            sink.Text(clave.AsString());
            sink.ints += importe.AsCurrency().Unscaled();
            sink.reals += tasa.AsFloat();
            sink.ints += grande.AsLargeInt();
            sink.reals += fecha.AsDateTime().Serial();
            sink.reals += momento.AsDateTime().Serial();
            sink.Text(activo.AsString());
            sink.Text(notas.AsString());
            q.Next();
        }
    } else {
        while (!q.Eof()) {
            ++rows;
            sink.ints += q.FieldByName("ID").AsInteger();
            sink.Text(q.FieldByName("NOMBRE").AsString());
            sink.Text(q.FieldByName("CLAVE").AsString());
            sink.ints += q.FieldByName("IMPORTE").AsCurrency().Unscaled();
            sink.reals += q.FieldByName("TASA").AsFloat();
            sink.ints += q.FieldByName("GRANDE").AsLargeInt();
            sink.reals += q.FieldByName("FECHA").AsDateTime().Serial();
            sink.reals += q.FieldByName("MOMENTO").AsDateTime().Serial();
            sink.Text(q.FieldByName("ACTIVO").AsString());
            sink.Text(q.FieldByName("NOTAS").AsString());
            q.Next();
        }
    }
    // The query is closed before the transaction it reads in is committed.
    q.Close();
    tra.Commit();
    return rows;
}

// The two minima are kept apart and may come from different rounds. They start far above any real
// time, so the first round replaces them.
struct Timing {
    double wall = 1e100;  // seconds, best round
    double cpu = 1e100;   // process CPU seconds, best round
};

// Counts the CPU time of all the process's threads, including any the engine runs inside it.
double CpuNow() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Times one call of f and keeps the lowest times in t. rows is overwritten on each round, so main
// checks the count of the last one.
template <class F>
void Round(Timing& t, F f, long& rows) {
    double c0 = CpuNow();
    auto t0 = std::chrono::steady_clock::now();
    rows = f();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = CpuNow() - c0;
    if (wall < t.wall) t.wall = wall;
    if (cpu < t.cpu) t.cpu = cpu;
}

}  // namespace

int main(int argc, char** argv) {
    if (brl::bench::PideUso(argc, argv,
                            "uso: db_read [filas] [rondas] [bare|layer|refs]\n"
                            "  filas por segundo leídas con TbrlDAQuery junto a un ciclo directo de la API de\n"
                            "  Firebird\n"))
        return 0;
    int rows = argc > 1 ? std::atoi(argv[1]) : brl::bench::Talla(100000, 2000);
    int rounds = argc > 2 ? std::atoi(argv[2]) : brl::bench::Talla(5, 1);
    // "bare", "layer" or "refs" runs one loop only (for a profiler); default all three.
    std::string only = argc > 3 ? argv[3] : "";
    // The final 0 leaves a FIREBIRD already set in the environment untouched. This comes before
    // the first client call, since the client finds its root folder through the variable.
    setenv("FIREBIRD", BRL_FIREBIRD_ROOT, 0);
    // The process id in the name keeps simultaneous runs apart.
    fs::path dir = fs::temp_directory_path() / ("db_read-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string path = (dir / "lectura.fdb").string();
    try {
        CreateDatabase(path, rows);
        Sink bare, layer, layerRefs;
        long n1 = 0, n2 = 0, n3 = 0;
        Timing tb, tl, tr;
        // Rounds interleaved, so that a busy machine weighs on all three alike.
        for (int r = 0; r < rounds; ++r) {
            if (only.empty() || only == "bare") Round(tb, [&] { return BareLoop(path, bare); }, n1);
            if (only.empty() || only == "layer") Round(tl, [&] { return LayerLoop(path, layer, false); }, n2);
            if (only.empty() || only == "refs") Round(tr, [&] { return LayerLoop(path, layerRefs, true); }, n3);
        }
        if (!only.empty()) {
            // The loops that didn't run left their count at 0, so the maximum is the count of the
            // one that did.
            long n = std::max({n1, n2, n3});
            Timing& t = only == "bare" ? tb : (only == "layer" ? tl : tr);
            std::printf("%s: %.0f rows/s, %.0f rows/CPU s\n", only.c_str(), n / t.wall, n / t.cpu);
            fs::remove_all(dir);
            return 0;
        }
        // Rates are worth comparing only if the loops did the same work, so the row counts and the
        // sums must match. A loop that skipped or cut a text would show up in chars.
        if (n1 != rows || n2 != rows || n3 != rows || bare.chars != layer.chars || bare.ints != layer.ints ||
            bare.chars != layerRefs.chars) {
            std::fprintf(stderr, "db_read: the loops read different data (%ld %ld %ld rows)\n", n1, n2, n3);
            return 1;
        }
        std::printf("rows: %d, columns: 10, best of %d rounds (wall clock; CPU time of the process)\n", rows, rounds);
        std::printf("bare OO API loop:          %9.0f rows/s  %9.0f rows/CPU s\n", n1 / tb.wall, n1 / tb.cpu);
        // The ratio divides the layer's time by the bare loop's, so above 1 means slower: 0.30 s
        // against 0.20 s prints 1.50.
        std::printf("TbrlDAQuery, FieldByName:  %9.0f rows/s  %9.0f rows/CPU s  ratio %.2f (CPU %.2f)\n", n2 / tl.wall,
                    n2 / tl.cpu, tl.wall / tb.wall, tl.cpu / tb.cpu);
        std::printf("TbrlDAQuery, field refs:   %9.0f rows/s  %9.0f rows/CPU s  ratio %.2f (CPU %.2f)\n", n3 / tr.wall,
                    n3 / tr.cpu, tr.wall / tb.wall, tr.cpu / tb.cpu);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "db_read: %s\n", e.what());
        fs::remove_all(dir);
        return 1;
    } catch (const FbException& e) {
        // FbException doesn't derive from std::exception, so it needs its own handler, and its
        // text has to be formatted from the status it carries.
        char buf[1024];
        fb_get_master_interface()->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
        std::fprintf(stderr, "db_read: %s\n", buf);
        fs::remove_all(dir);
        return 1;
    }
    fs::remove_all(dir);
    Termina();
    return 0;
}
