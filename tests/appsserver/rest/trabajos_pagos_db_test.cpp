// The store of the payslip jobs (table TRABAJOS_OLVINDRA of a configuration database):
// who may take a job, one process at a time, in the order accepted; retries held back
// until due; a process that lost a job is told so before it mails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <set>
#include <thread>

#include "appsserver/service/TrabajosPagosBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/os/Encoding.h"
#include "support/FbFixture.h"
#include "support/FbSql.h"
#include "support/test_env.h"

using namespace brl;

namespace {

class AlmacenTrabajos : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The store's times are UTC; the statements below use the engine's clock.
        setenv("TZ", "UTC", 1);
        tzset();
        dbs = new test::FbDatabases();
    }
    static void TearDownTestSuite() {
        delete dbs;
        dbs = nullptr;
    }
    void SetUp() override { Sql("DELETE FROM TRABAJOS_OLVINDRA"); }

    static TBrlDatosConexionBD Config() { return {dbs->Config().string(), "SYSDBA", "masterkey"}; }
    static TTrabajoPagos Trabajo(const std::string& rfc) {
        TTrabajoPagos t;
        t.Conexion = "Local";
        t.Empresa = "EMPRESA";
        t.Rfc = rfc;
        t.FechaIni = "01/01/2026";
        t.FechaFin = "31/01/2026";
        t.Email = rfc + "@demo.invalid";
        return t;
    }
    // The job `id` as its run knows it after `intentos` tries, `posibles` of which may have
    // delivered its mail (`incierta`: one whose reply was lost).
    static TTrabajoPagos Tras(std::int64_t id, int intentos, int posibles = 0, bool incierta = false) {
        TTrabajoPagos t;
        t.Id = id;
        t.Entrega.Intentos = intentos;
        t.Entrega.Copias = posibles;
        t.Entrega.OtraVezUsada = incierta;
        return t;
    }
    // A statement on the configuration database; the first column of its first row.
    static std::string Sql(const std::string& sql) { return brl::test::SqlValue(dbs->Config(), sql); }
    // How many rows of the table the database's attachments other than `d` have read.
    static std::string Lecturas(TbrlDADatabase& d) {
        return brl::test::SqlValue(
            d, "SELECT COALESCE(SUM(r.MON$RECORD_SEQ_READS + r.MON$RECORD_IDX_READS), 0) FROM MON$ATTACHMENTS a "
               "JOIN MON$TABLE_STATS s ON s.MON$STAT_ID = a.MON$STAT_ID "
               "JOIN MON$RECORD_STATS r ON r.MON$STAT_ID = s.MON$RECORD_STAT_ID "
               "WHERE a.MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND s.MON$TABLE_NAME = 'TRABAJOS_OLVINDRA'");
    }
    static std::vector<std::int64_t> Ids(const std::vector<TTrabajoPagos>& v) {
        std::vector<std::int64_t> r;
        for (const auto& t : v) r.push_back(t.Id);
        return r;
    }
    static inline test::FbDatabases* dbs = nullptr;
};

}  // namespace

// Who may take a kept job: the free ones and those whose holder did not renew its hold
// in time, by any process; those of an earlier life of a system drive once the process
// that holds that drive's lock has let them go; never one held by a live process, nor
// a retry before it is due.
TEST_F(AlmacenTrabajos, WhoMayTakeAJob) {
    const std::string otro = "h1:/srv/a|100|20260101000000";
    const std::string yo = "h2:/srv/b|200|20260101000000";
    const std::string vidaAnterior = "h2:/srv/b|150|20251231000000";
    struct Caso {
        const char* nombre;
        std::string duenio;  // "" free
        std::string cambio;  // SQL run on the row (":ID" replaced)
        std::string estable; // the taker's stable name, whose earlier lives it lets go first
        bool toma;
    } casos[] = {
        {"free", "", "", "", true},
        {"held by a live process", otro, "", "", false},
        {"held by a live process, the taker holding its own drive's lock", otro, "", "h2:/srv/b", false},
        {"its holder's hold lapsed", otro,
         "UPDATE TRABAJOS_OLVINDRA SET VIGENCIA_TOMA = DATEADD(-1 MINUTE TO CURRENT_TIMESTAMP) WHERE TRABAJO_ID = :ID", "",
         true},
        {"an earlier life of the taker's drive, the drive's lock held", vidaAnterior, "", "h2:/srv/b", true},
        {"an earlier life of the taker's drive, the lock held by another", vidaAnterior, "", "", false},
        {"a drive whose name begins alike", "h2:/srv/b2|150|20251231000000", "", "h2:/srv/b", false},
        {"a retry not due yet", "",
         "UPDATE TRABAJOS_OLVINDRA SET NO_ANTES_DE = DATEADD(1 HOUR TO CURRENT_TIMESTAMP) WHERE TRABAJO_ID = :ID", "", false},
        {"a retry due", "",
         "UPDATE TRABAJOS_OLVINDRA SET NO_ANTES_DE = DATEADD(-1 SECOND TO CURRENT_TIMESTAMP) WHERE TRABAJO_ID = :ID", "",
         true},
    };
    TbrlAlmacenTrabajosPagos almacen(Config());
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Sql("DELETE FROM TRABAJOS_OLVINDRA");
        const std::int64_t id = almacen.Inserta(Trabajo("GOMJ800101AB1"), c.duenio.empty() ? otro : c.duenio, 60);
        if (c.duenio.empty()) {
            ASSERT_TRUE(almacen.Libera(id, otro));
        }
        if (!c.cambio.empty()) {
            std::string sql = c.cambio;
            sql.replace(sql.find(":ID"), 3, std::to_string(id));
            Sql(sql);
        }
        if (!c.estable.empty()) almacen.LiberaVidasAnteriores(c.estable, yo);
        const auto disponibles = Ids(almacen.Disponibles(10));
        EXPECT_EQ(disponibles, c.toma ? std::vector<std::int64_t>{id} : std::vector<std::int64_t>{});
        EXPECT_EQ(almacen.Toma(id, yo, 60), c.toma);
        EXPECT_EQ(Sql("SELECT PROPIETARIO FROM TRABAJOS_OLVINDRA"), c.toma ? yo : c.duenio);
        // Taken: its former holder is told so before it would mail.
        if (c.toma && !c.duenio.empty()) {
            EXPECT_FALSE(almacen.Conserva(id, c.duenio, 60));
        }
        EXPECT_EQ(almacen.Conserva(id, yo, 60), c.toma);
    }
}

// Two processes taking the same free jobs at once: each job goes to exactly one of
// them, and each takes them in the order accepted.
TEST_F(AlmacenTrabajos, TwoProcessesTakingAtOnceShareTheJobs) {
    TbrlAlmacenTrabajosPagos almacen(Config());
    std::vector<std::int64_t> aceptados;
    for (int i = 0; i < 40; ++i) {
        aceptados.push_back(almacen.Inserta(Trabajo("R" + std::to_string(i)), "nadie|0|0", 60));
        ASSERT_TRUE(almacen.Libera(aceptados.back(), "nadie|0|0"));
    }
    std::vector<std::int64_t> tomados[2];
    std::atomic<bool> ya{false};
    std::vector<std::thread> hilos;
    for (int p = 0; p < 2; ++p)
        hilos.emplace_back([&, p] {
            const std::string yo = "h:/p" + std::to_string(p) + "|1|0";
            while (!ya) std::this_thread::yield();
            TbrlAlmacenTrabajosPagos a(Config());
            for (;;) {
                const auto d = a.Disponibles(3);
                if (d.empty()) return;
                for (const auto& t : d)
                    if (a.Toma(t.Id, yo, 60)) tomados[p].push_back(t.Id);
            }
        });
    ya = true;
    for (auto& h : hilos) h.join();
    std::vector<std::int64_t> todos = tomados[0];
    todos.insert(todos.end(), tomados[1].begin(), tomados[1].end());
    std::sort(todos.begin(), todos.end());
    EXPECT_EQ(todos, aceptados);
    for (const auto& t : tomados) EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA WHERE PROPIETARIO IS NULL"), "0");
}

// A passing failure lets the job go with one attempt more, held back for its pause; the
// holder's renewal keeps only its own jobs; a job goes when deleted.
TEST_F(AlmacenTrabajos, RetriesRenewalsAndRemoval) {
    TbrlAlmacenTrabajosPagos almacen(Config());
    const std::string yo = "h:/a|1|0", otro = "h:/b|2|0";
    const std::int64_t uno = almacen.Inserta(Trabajo("UNO"), yo, 60);
    const std::int64_t dos = almacen.Inserta(Trabajo("DOS"), yo, 60);
    const std::int64_t tres = almacen.Inserta(Trabajo("TRES"), otro, 60);
    EXPECT_EQ(almacen.Renueva(yo, 60), 2);
    EXPECT_FALSE(almacen.Reintenta(Tras(uno, 1), otro, 30, "no es suyo"));
    ASSERT_TRUE(almacen.Reintenta(Tras(uno, 1), yo, 30, "451 4.3.0 Intente más tarde"));
    EXPECT_EQ(Sql("SELECT INTENTOS_CORREO || ' ' || COALESCE(PROPIETARIO, '-') || ' ' || ULTIMO_FALLO "
                  "FROM TRABAJOS_OLVINDRA WHERE TRABAJO_ID = " + std::to_string(uno)),
              "1 - 451 4.3.0 Intente más tarde");
    EXPECT_TRUE(almacen.Disponibles(10).empty());
    Sql("UPDATE TRABAJOS_OLVINDRA SET NO_ANTES_DE = DATEADD(-1 SECOND TO CURRENT_TIMESTAMP)");
    const auto d = almacen.Disponibles(10);
    ASSERT_EQ(Ids(d), std::vector<std::int64_t>{uno});
    EXPECT_EQ(d[0].Entrega.Intentos, 1);
    EXPECT_EQ(d[0].Rfc, "UNO");
    EXPECT_EQ(d[0].Email, "UNO@demo.invalid");
    EXPECT_EQ(d[0].FechaIni, "01/01/2026");
    EXPECT_EQ(almacen.Renueva(yo, 60), 1);
    EXPECT_FALSE(almacen.Libera(tres, yo));
    EXPECT_TRUE(almacen.Elimina(dos));
    EXPECT_FALSE(almacen.Elimina(dos));
    EXPECT_FALSE(almacen.Conserva(dos, yo, 60));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA"), "2");
}

// A change of the store that meets another transaction's change of its row (the
// heartbeat renewing every hold while a worker checks, deletes or lets go its job) is
// tried again once that one has ended, instead of failing.
TEST_F(AlmacenTrabajos, AChangeThatMeetsAnotherOnItsRowIsTriedAgain) {
    TbrlAlmacenTrabajosPagos almacen(Config());
    const std::string yo = "h:/a|1|0";
    struct Caso {
        const char* nombre;
        std::function<bool(std::int64_t)> cambio;
    } casos[] = {
        {"renewal", [&](std::int64_t) { return almacen.Renueva(yo, 60) == 1; }},
        {"check before mailing", [&](std::int64_t id) { return almacen.Conserva(id, yo, 60); }},
        {"deletion", [&](std::int64_t id) { return almacen.Elimina(id); }},
        {"retry", [&](std::int64_t id) { return almacen.Reintenta(Tras(id, 1), yo, 30, "451"); }},
        {"letting go", [&](std::int64_t id) { return almacen.Libera(id, yo); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Sql("DELETE FROM TRABAJOS_OLVINDRA");
        const std::int64_t id = almacen.Inserta(Trabajo("GOMJ800101AB1"), yo, 60);
        // Another transaction changes the row, and ends once the change has read it.
        TbrlDADatabase d;
        d.SetDBName(dbs->Config().string());
        d.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        d.Open();
        TbrlDATransaction t;
        t.SetDefaultDatabase(&d);
        t.Params() = {"read_committed", "rec_version", "nowait"};
        t.StartTransaction();
        TbrlDAQuery q;
        q.SetDatabase(&d);
        q.SetTransaction(&t);
        q.SQL().SetText("UPDATE TRABAJOS_OLVINDRA SET VIGENCIA_TOMA = VIGENCIA_TOMA WHERE TRABAJO_ID = " +
                        std::to_string(id));
        q.ExecQuery();
        const std::string antes = Lecturas(d);
        bool r = false;
        std::atomic<bool> hecho{false};
        std::thread cambio([&] {
            EXPECT_NO_THROW(r = c.cambio(id));
            hecho = true;
        });
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool leida = false;
        while (!hecho && !(leida = Lecturas(d) != antes) && std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        t.Commit();
        cambio.join();
        EXPECT_TRUE(leida);
        EXPECT_TRUE(r);
    }
}

TEST(TrabajosPagos, SettingsAndRetryPauses) {
    test::TempDir dir("ajustes-trabajos");
    const auto file = dir.path() / "AjustesDespliegue.conf";
    setenv("BRL_AJUSTES_DESPLIEGUE", file.c_str(), 1);
    struct Caso {
        const char* lineas;
        int vigencia, plazo, reintentos, pausa;
    } casos[] = {
        {"", 60, 900, 5, 30},
        {"VigenciaTomaTrabajosSegundos=5\nPlazoExportacionPagosSegundos=2\nReintentosCorreoPagos=0\n"
         "PausaReintentoCorreoSegundos=1",
         5, 2, 0, 1},
        {"VigenciaTomaTrabajosSegundos=4\nPlazoExportacionPagosSegundos=0\nReintentosCorreoPagos=101\n"
         "PausaReintentoCorreoSegundos=x",
         60, 900, 5, 30},
    };
    for (const auto& c : casos) {
        test::WriteFile(file, std::string("ClaveConfiguracion1=a\n") + c.lineas + "\n");
        const auto a = TbrlTrabajosPagos::AjustesTrabajos();
        EXPECT_EQ(a.Vigencia, c.vigencia) << c.lineas;
        EXPECT_EQ(a.PlazoExportacion, c.plazo) << c.lineas;
        EXPECT_EQ(a.Reintentos, c.reintentos) << c.lineas;
        EXPECT_EQ(a.Pausa, c.pausa) << c.lineas;
    }
    unsetenv("BRL_AJUSTES_DESPLIEGUE");
    // The pause after the n-th passing failure: doubled each time, at most a day.
    const int pausas[][3] = {{30, 1, 30}, {30, 2, 60}, {30, 5, 480}, {30, 100, 86400}, {86400, 3, 86400}};
    for (const auto& p : pausas) EXPECT_EQ(TbrlTrabajosPagos::PausaReintento(p[0], p[1]), p[2]) << p[0] << " " << p[1];
}

namespace {

// A change of the job's row that keeps it locked while its transaction is open.
std::string Ocupa(std::int64_t id) {
    return "UPDATE TRABAJOS_OLVINDRA SET EMAIL = EMAIL WHERE TRABAJO_ID = " + std::to_string(id);
}

// The time zone of this process, whose embedded engine gives CURRENT_TIMESTAMP in it:
// the database server's clock moved for daylight saving, until destroyed.
class RelojDelServidor {
public:
    explicit RelojDelServidor(const char* zona) {
        setenv("TZ", zona, 1);
        tzset();
    }
    ~RelojDelServidor() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

}  // namespace

// The poller asks only for the jobs of the connections it serves, the names' case
// aside: no number of other connections' jobs ahead of them holds a served one back.
TEST_F(AlmacenTrabajos, OnlyTheJobsOfTheConnectionsAskedForAreGiven) {
    TbrlAlmacenTrabajosPagos almacen(Config());
    std::vector<std::int64_t> demo;
    for (const char* conexion : {"Ajena", "Otra", "Ajena", "Demo", "Ajena", "DEMO", "Otra"}) {
        TTrabajoPagos t = Trabajo("GOMJ800101AB1");
        t.Conexion = conexion;
        const std::int64_t id = almacen.Inserta(t, "nadie|0|0", 60);
        ASSERT_TRUE(almacen.Libera(id, "nadie|0|0"));
        if (os::SameTextNoCase(conexion, "Demo")) demo.push_back(id);
    }
    EXPECT_EQ(Ids(almacen.Disponibles(1, {"demo"})), std::vector<std::int64_t>{demo[0]});
    EXPECT_EQ(Ids(almacen.Disponibles(5, {"Demo"})), demo);
    EXPECT_EQ(almacen.Disponibles(5, {"Nadie"}).size(), 0u);
    EXPECT_EQ(almacen.Disponibles(5, {"Demo", "Otra"}).size(), 4u);
    EXPECT_EQ(almacen.Disponibles(5, std::vector<std::string>{}).size(), 0u);
}

// A job that no process has taken for the time allowed since it could be taken, of a
// connection the asking instance does not serve, is given to be removed; nothing else.
TEST_F(AlmacenTrabajos, UnattendedJobsOfOtherConnectionsAreRemoved) {
    const std::string vivo = "h1:/srv/a|100|20260101000000";
    struct Caso {
        const char* nombre;
        const char* conexion;
        std::string duenio;  // "" free
        std::string cambio;  // SQL on the row (":ID" replaced)
        bool quita;
    } casos[] = {
        {"accepted long ago, never taken", "Ajena", "",
         "UPDATE TRABAJOS_OLVINDRA SET FECHA_HORA_ACEPTADO = DATEADD(-2 HOUR TO CURRENT_TIMESTAMP), VIGENCIA_TOMA = NULL "
         "WHERE TRABAJO_ID = :ID",
         true},
        {"accepted a moment ago", "Ajena", "", "", false},
        {"of a connection the instance serves", "DEMO", "",
         "UPDATE TRABAJOS_OLVINDRA SET FECHA_HORA_ACEPTADO = DATEADD(-2 HOUR TO CURRENT_TIMESTAMP), VIGENCIA_TOMA = NULL "
         "WHERE TRABAJO_ID = :ID",
         false},
        {"accepted long ago, let go a moment ago", "Ajena", "",
         "UPDATE TRABAJOS_OLVINDRA SET FECHA_HORA_ACEPTADO = DATEADD(-2 HOUR TO CURRENT_TIMESTAMP) WHERE TRABAJO_ID = :ID",
         false},
        {"its holder's hold lapsed long ago", "Ajena", vivo,
         "UPDATE TRABAJOS_OLVINDRA SET FECHA_HORA_ACEPTADO = DATEADD(-3 HOUR TO CURRENT_TIMESTAMP), "
         "VIGENCIA_TOMA = DATEADD(-2 HOUR TO CURRENT_TIMESTAMP) WHERE TRABAJO_ID = :ID",
         true},
        {"held by a live process", "Ajena", vivo,
         "UPDATE TRABAJOS_OLVINDRA SET FECHA_HORA_ACEPTADO = DATEADD(-3 HOUR TO CURRENT_TIMESTAMP) WHERE TRABAJO_ID = :ID",
         false},
        {"its retry due a moment ago", "Ajena", "",
         "UPDATE TRABAJOS_OLVINDRA SET FECHA_HORA_ACEPTADO = DATEADD(-3 HOUR TO CURRENT_TIMESTAMP), VIGENCIA_TOMA = "
         "DATEADD(-2 HOUR TO CURRENT_TIMESTAMP), NO_ANTES_DE = DATEADD(-1 SECOND TO CURRENT_TIMESTAMP) WHERE TRABAJO_ID = :ID",
         false},
    };
    TbrlAlmacenTrabajosPagos almacen(Config());
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Sql("DELETE FROM TRABAJOS_OLVINDRA");
        TTrabajoPagos t = Trabajo("GOMJ800101AB1");
        t.Conexion = c.conexion;
        const std::int64_t id = almacen.Inserta(t, c.duenio.empty() ? vivo : c.duenio, 60);
        if (c.duenio.empty()) {
            ASSERT_TRUE(almacen.Libera(id, vivo));
        }
        if (!c.cambio.empty()) {
            std::string sql = c.cambio;
            sql.replace(sql.find(":ID"), 3, std::to_string(id));
            Sql(sql);
        }
        const auto vistos = almacen.SinAtender(10, 3600, {"Demo"});
        EXPECT_EQ(Ids(vistos), c.quita ? std::vector<std::int64_t>{id} : std::vector<std::int64_t>{});
        EXPECT_EQ(almacen.EliminaSinAtender(id, 3600, {"Demo"}), c.quita);
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA"), c.quita ? "0" : "1");
    }
}

// One row of the process's that another transaction keeps costs that row alone, at the
// heartbeat's renewal and at the stop's letting go: the others are renewed or let go.
TEST_F(AlmacenTrabajos, ALockedRowCostsThatRowAloneWhenRenewingOrLettingGo) {
    const std::string yo = "h:/a|1|0";
    struct Caso {
        const char* nombre;
        std::function<int(TbrlAlmacenTrabajosPagos&, const std::vector<std::int64_t>&)> cambio;
        const char* cambiada;  // what a changed row shows
    } casos[] = {
        {"renewal", [&](TbrlAlmacenTrabajosPagos& a, const std::vector<std::int64_t>&) { return a.Renueva(yo, 60); },
         "CASE WHEN VIGENCIA_TOMA > DATEADD(1 MINUTE TO TIMESTAMP '2000-01-01') THEN 1 ELSE 0 END"},
        {"letting go", [&](TbrlAlmacenTrabajosPagos& a, const std::vector<std::int64_t>& ids) { return a.LiberaVarios(ids, yo); },
         "CASE WHEN PROPIETARIO IS NULL THEN 1 ELSE 0 END"},
    };
    TbrlAlmacenTrabajosPagos almacen(Config());
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Sql("DELETE FROM TRABAJOS_OLVINDRA");
        std::vector<std::int64_t> ids;
        for (int i = 0; i < 3; ++i) ids.push_back(almacen.Inserta(Trabajo("R" + std::to_string(i)), yo, 60));
        Sql("UPDATE TRABAJOS_OLVINDRA SET VIGENCIA_TOMA = TIMESTAMP '2000-01-01'");
        {
            test::OpenTransaction ocupada(dbs->Config(), Ocupa(ids[1]));
            EXPECT_EQ(c.cambio(almacen, ids), 2);
        }
        EXPECT_EQ(Sql(std::string("SELECT LIST(") + c.cambiada + ", '') FROM (SELECT * FROM TRABAJOS_OLVINDRA ORDER BY "
                      "TRABAJO_ID)"),
                  "101");
    }
    // Letting one job go raises while the row is kept, so that it is told again later.
    const std::int64_t id = almacen.Inserta(Trabajo("UNO"), yo, 60);
    test::OpenTransaction ocupada(dbs->Config(), Ocupa(id));
    EXPECT_THROW(almacen.Libera(id, yo), TbrlException);
}

// Holds and retry pauses keep their length when the database server's clock moves for
// daylight saving (the engine's local time): forward, a live hold does not lapse nor a
// pause end; back, neither lasts an hour longer.
TEST_F(AlmacenTrabajos, HoldsAndPausesKeepTheirLengthThroughADaylightSavingChange) {
    const std::string otro = "h1:/srv/a|100|20260101000000", yo = "h2:/srv/b|200|20260101000000";
    struct Caso {
        const char* nombre;
        const char* zona;  // the server's clock after the change (POSIX TZ: "X-1" is an hour ahead of UTC)
        bool reintento;    // a retry's pause, else a hold
        int segundos;
        bool tomableAlCabo;  // takeable once its time has gone by (otherwise: not before then)
    } casos[] = {
        {"forward, a hold", "ADELANTE-1", false, 60, false},
        {"forward, a retry's pause", "ADELANTE-1", true, 60, false},
        {"back, a hold", "ATRAS+1", false, 5, true},
        {"back, a retry's pause", "ATRAS+1", true, 5, true},
    };
    TbrlAlmacenTrabajosPagos almacen(Config());
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Sql("DELETE FROM TRABAJOS_OLVINDRA");
        const std::int64_t id = almacen.Inserta(Trabajo("GOMJ800101AB1"), otro, c.segundos);
        if (c.reintento) { ASSERT_TRUE(almacen.Reintenta(Tras(id, 1), otro, c.segundos, "451")); }
        RelojDelServidor reloj(c.zona);
        // The engine's clock has moved an hour from UTC.
        const std::string utc = TbrlAlmacenTrabajosPagos::Ahora().Format("yyyy-mm-dd hh:nn:ss");
        ASSERT_EQ(std::abs(std::stoi(Sql("SELECT DATEDIFF(MINUTE FROM TIMESTAMP '" + utc +
                                         "' TO CURRENT_TIMESTAMP) FROM RDB$DATABASE"))),
                  60);
        if (!c.tomableAlCabo) {
            EXPECT_TRUE(almacen.Disponibles(10).empty());
            EXPECT_FALSE(almacen.Toma(id, yo, 60));
            continue;
        }
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (almacen.Disponibles(10).empty() && std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(almacen.Toma(id, yo, 60));
    }
}

// Cloned machines share the host name and the system drive's folder, not the machine's
// id: the start of one lets go nothing the other holds; the same machine's next life
// lets go its own. The name carries host, id and folder as they are while they fit in 80
// characters (and hold no '|', the process name's separator), else the host's first 40
// characters and a hash of the three: whatever the host name and the folder, each id and
// folder has a name of its own.
TEST_F(AlmacenTrabajos, ClonedMachinesDoNotLetGoEachOthersJobs) {
    test::TempDir dir("id-maquina");
    const std::string idA = "3d1219c7c4c5404aaa1f6d2a48adfda4", idB = "9b07e2a1d3f84c55b1e0c6a7d2f3e4b5";
    test::WriteFile(dir / "a", idA + "\n");
    test::WriteFile(dir / "b", idB + "\n");
    test::WriteFile(dir / "vacio", "");
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::string equipo = host;
    const std::string unidadPropia = std::getenv("SystemDrive") ? std::getenv("SystemDrive") : "";
    const auto nombre = [&](const char* archivo) { return TbrlTrabajosPagos::NombreEstable((dir / archivo).string()); };
    const struct {
        const char* caso;
        std::string unidad;
    } unidades[] = {
        {"a short folder", "/u"},
        {"a folder past 80 characters", "/u/" + std::string(90, 'u')},
        {"a folder with the separator", "/u|v"},
    };
    std::set<std::string> distintos;
    for (const auto& u : unidades) {
        SCOPED_TRACE(u.caso);
        setenv("SystemDrive", u.unidad.c_str(), 1);
        const std::string a = nombre("a"), b = nombre("b"), sinId = TbrlTrabajosPagos::NombreEstable("");
        EXPECT_NE(a, b);
        EXPECT_EQ(nombre("a"), a);
        // Without an id the name is the host's and the folder's.
        EXPECT_EQ(nombre("vacio"), sinId);
        EXPECT_EQ(nombre("no-existe"), sinId);
        for (const auto& [hecho, id] : {std::pair{a, idA}, std::pair{b, idB}, std::pair{sinId, std::string()}}) {
            // The id's first 12 digits name the machine.
            const std::string claro = equipo + ":" + (id.empty() ? "" : id.substr(0, 12) + ":") + u.unidad;
            if (claro.size() <= 80 && claro.find('|') == std::string::npos) {
                EXPECT_EQ(hecho, claro);
                continue;
            }
            const std::string prefijo = equipo.substr(0, 40) + ":";
            EXPECT_EQ(hecho.size(), prefijo.size() + 16) << hecho;
            EXPECT_EQ(hecho.compare(0, prefijo.size(), prefijo), 0) << hecho;
            EXPECT_TRUE(hecho.size() >= 16 && std::all_of(hecho.end() - 16, hecho.end(), [](char c) {
                            return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
                        }))
                << hecho;
        }
        distintos.insert({a, b, sinId});
    }
    EXPECT_EQ(distintos.size(), 3 * std::size(unidades));
    if (unidadPropia.empty())
        unsetenv("SystemDrive");
    else
        setenv("SystemDrive", unidadPropia.c_str(), 1);
    const std::string a = nombre("a"), b = nombre("b");

    TbrlAlmacenTrabajosPagos almacen(Config());
    almacen.Inserta(Trabajo("GOMJ800101AB1"), b + "|200|20260101000000", 3600);
    EXPECT_EQ(almacen.LiberaVidasAnteriores(a, a + "|300|20260101000100"), 0);
    EXPECT_EQ(Sql("SELECT PROPIETARIO FROM TRABAJOS_OLVINDRA"), b + "|200|20260101000000");
    EXPECT_EQ(almacen.LiberaVidasAnteriores(b, b + "|300|20260101000100"), 1);
}

TEST(TrabajosPagos, AJobOfAConnectionNobodyTakesStaysADayUnlessTold) {
    test::TempDir dir("ajustes-sin-atender");
    const auto file = dir.path() / "AjustesDespliegue.conf";
    setenv("BRL_AJUSTES_DESPLIEGUE", file.c_str(), 1);
    const std::pair<const char*, int> casos[] = {{"", 86400},
                                                 {"PlazoTrabajosSinAtenderSegundos=10", 10},
                                                 {"PlazoTrabajosSinAtenderSegundos=604800", 604800},
                                                 {"PlazoTrabajosSinAtenderSegundos=9", 86400},
                                                 {"PlazoTrabajosSinAtenderSegundos=604801", 86400}};
    for (const auto& [linea, segundos] : casos) {
        test::WriteFile(file, std::string("ClaveConfiguracion1=a\n") + linea + "\n");
        EXPECT_EQ(TbrlTrabajosPagos::AjustesTrabajos().SinAtender, segundos) << linea;
    }
    unsetenv("BRL_AJUSTES_DESPLIEGUE");
}

// A table made before the columns that tell a mail may have been delivered (both, or the
// count of the tries that may have): it takes no new job (440, nothing kept) while the
// reads of every later step would fail; the upgrade script adds what it lacks and keeps
// the rows, which read as before (a row with 'S' counts one such try); applied again (as
// on every new database after the script that makes the table) it changes nothing. Its
// own databases: a connection the others' tests left open would keep the table's old shape.
TEST_F(AlmacenTrabajos, TheUpgradeScriptAddsTheMissingColumnsAndKeepsTheRows) {
    struct Caso {
        const char* nombre;
        std::vector<std::string> quita;  // the columns the earlier version lacked
        std::string entrega;             // its row's ENTREGA_INCIERTA ("" none)
    } casos[] = {
        {"made before both", {"ENTREGA_INCIERTA", "ENTREGAS_POSIBLES"}, ""},
        {"made before the count", {"ENTREGAS_POSIBLES"}, "S"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        test::FbDatabases propias;
        const auto sql = [&](const std::string& s) { return brl::test::SqlValue(propias.Config(), s); };
        for (const auto& columna : c.quita) sql("ALTER TABLE TRABAJOS_OLVINDRA DROP " + columna);
        TbrlAlmacenTrabajosPagos almacen({propias.Config().string(), "SYSDBA", "masterkey"});
        try {
            almacen.Inserta(Trabajo("GOMJ800101AB1"), "nadie|0|0", 60);
            ADD_FAILURE() << "a job kept in a table it cannot read back";
        } catch (const TbrlException& e) {
            EXPECT_EQ(e.CodigoError(), 440) << e.what();
        }
        EXPECT_EQ(sql("SELECT COUNT(*) FROM TRABAJOS_OLVINDRA"), "0");
        // A row the earlier version kept.
        sql(std::string("INSERT INTO TRABAJOS_OLVINDRA (TRABAJO_ID, CONEXION, EMPRESA, RFC, FECHA_INI, FECHA_FIN, "
                        "EMAIL, FECHA_HORA_ACEPTADO") +
            (c.entrega.empty() ? "" : ", ENTREGA_INCIERTA") +
            ") VALUES (GEN_ID(GEN_TRABAJOS_OLVINDRA, 1), 'Demo', 'DEMO', 'GOMJ800101AB1', '01/01/2026', "
            "'31/01/2026', 'juana.gomez@demo.invalid', CURRENT_TIMESTAMP - 1" +
            (c.entrega.empty() ? "" : ", '" + c.entrega + "'") + ")");
        const std::int64_t id = std::stoll(sql("SELECT TRABAJO_ID FROM TRABAJOS_OLVINDRA"));
        EXPECT_THROW(almacen.Disponibles(10), TbrlException);
        const auto script = test::SourceDir() / "db" / "config" / "51-trabajos-olvindra-entrega.sql";
        for (int vez = 0; vez < 2; ++vez) {
            test::RunIsqlScript(propias.Config(), script);
            const auto d = almacen.Disponibles(10);
            ASSERT_EQ(Ids(d), std::vector<std::int64_t>{id}) << vez;
            EXPECT_EQ(d[0].Entrega.OtraVezUsada, !c.entrega.empty());
            EXPECT_EQ(d[0].Entrega.Copias, c.entrega.empty() ? 0 : 1);
        }
        // A retry after a mail that may have been delivered says so.
        ASSERT_TRUE(almacen.Toma(id, "yo|1|0", 60));
        ASSERT_TRUE(almacen.Reintenta(Tras(id, 2, 2, true), "yo|1|0", 1, "conexión cerrada tras el mensaje"));
        EXPECT_EQ(sql("SELECT ENTREGA_INCIERTA || ' ' || ENTREGAS_POSIBLES FROM TRABAJOS_OLVINDRA"), "S 2");
    }
}

// A send is in the row, committed, once its message goes: a process that ends inside it
// leaves a job read as interrupted (and, after one that may have been delivered, as
// both), with the tries its run counted; a retry says whether an earlier mail may have
// been delivered and how many tries may have.
TEST_F(AlmacenTrabajos, ASendBegunIsNotedInTheRowUntilItsOutcomeIsKnown) {
    TbrlAlmacenTrabajosPagos almacen(Config());
    const std::string yo = "h:/a|1|0";
    enum Luego { Termina, Reintenta };
    struct Caso {
        const char* nombre;
        TTrabajoPagos antes;  // what the run knew when the message went (its id aside)
        Luego luego;          // then: its process ended, or a passing failure
        TTrabajoPagos retry;  // for Reintenta, what the run knew after the failure
        std::string fila;     // ENTREGA_INCIERTA, INTENTOS_CORREO and ENTREGAS_POSIBLES after it
        bool leeIncierta, leeInterrumpido;
        int leePosibles;
    } casos[] = {
        {"first send, process ended", Tras(0, 0), Termina, {}, "E 0 0", false, true, 0},
        {"after one that may have been delivered, process ended", Tras(0, 1, 1, true), Termina, {}, "R 1 1", true,
         true, 1},
        {"first send, the rest never acknowledged", Tras(0, 0), Reintenta, Tras(0, 1), "N 1 0", false, false, 0},
        {"first send, reset once the server's machine had it", Tras(0, 0), Reintenta, Tras(0, 1, 1), "N 1 1", false,
         false, 1},
        {"after a lost reply, the rest never acknowledged", Tras(0, 1, 1, true), Reintenta, Tras(0, 2, 1, true),
         "S 2 1", true, false, 1},
    };
    for (auto c : casos) {
        SCOPED_TRACE(c.nombre);
        Sql("DELETE FROM TRABAJOS_OLVINDRA");
        c.antes.Id = c.retry.Id = almacen.Inserta(Trabajo("UNO"), yo, 60);
        EXPECT_FALSE(almacen.IniciaEnvio(c.antes, "h:/b|2|0", 60));
        ASSERT_TRUE(almacen.IniciaEnvio(c.antes, yo, 60));
        if (c.luego == Reintenta) {
            ASSERT_TRUE(almacen.Reintenta(c.retry, yo, 0, "451"));
        }
        EXPECT_EQ(Sql("SELECT ENTREGA_INCIERTA || ' ' || INTENTOS_CORREO || ' ' || ENTREGAS_POSIBLES FROM "
                      "TRABAJOS_OLVINDRA"),
                  c.fila);
        if (c.luego == Termina) Sql("UPDATE TRABAJOS_OLVINDRA SET PROPIETARIO = NULL");  // its process is gone
        const auto d = almacen.Disponibles(10);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].Entrega.OtraVezUsada, c.leeIncierta);
        EXPECT_EQ(d[0].Entrega.Marcado, c.leeInterrumpido);
        EXPECT_EQ(d[0].Entrega.Copias, c.leePosibles);
    }
}
