#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "appsserver/service/ColaTrabajosBrl.h"
#include "appsserver/config/HilosServicioBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "appsserver/service/SrvrAppBrelantoBrl.h"
#include "platform/os/ChildProcess.h"
#include "support/test_env.h"

using brl::TbrlLogOlvindra;

namespace {

// Points the system drive at a fresh folder for one test.
class LogTest : public ::testing::Test {
protected:
    brl::test::TempDir drive{"logolvindra"};
    void SetUp() override {
        setenv("SystemDrive", drive.path().c_str(), 1);
        setenv("SYSTEMDRIVE", drive.path().c_str(), 1);
    }
    std::filesystem::path Log() const { return drive.path() / "ServidorBrelanto" / "LogOlvindra.txt"; }
    std::filesystem::path Errors() const { return drive.path() / "ServidorBrelanto" / "LogErrores.txt"; }
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
        out.push_back(text.substr(start, p - start));
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return out;
}

}  // namespace

TEST_F(LogTest, ConcurrentCallsLeaveWholeLinesAndCreateTheFolder) {
    ASSERT_FALSE(std::filesystem::exists(Log().parent_path()));
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i)
        threads.emplace_back([i] { TbrlLogOlvindra::RegistrarEnLog("Línea " + std::to_string(i) + std::string(300, 'x')); });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(TbrlLogOlvindra::EsperarPendientes(std::chrono::seconds(10)));
    auto lines = Lines(brl::test::ReadFile(Log()));
    ASSERT_EQ(lines.size(), 10u);
    std::regex stamp(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d: )");
    std::vector<bool> seen(10);
    for (const auto& l : lines) {
        ASSERT_EQ(l.size(), 21u + 7 + 300);
        EXPECT_TRUE(std::regex_match(l.substr(0, 21), stamp));
        EXPECT_EQ(l.substr(21, 6), "L\xEDnea ");  // ANSI
        EXPECT_EQ(l.substr(28), std::string(300, 'x'));
        seen[l[27] - '0'] = true;
    }
    for (bool s : seen) EXPECT_TRUE(s);
}

// What an ANSI file can't hold is escaped (never a byte ISO-8859-1 reads as a control); only
// the system's own breaks end a line.
TEST_F(LogTest, AnsiFileWithEscapesAndLineBreaksKept) {
    TbrlLogOlvindra::EscribirLineaLog("Se inició servicio Olvindra.");
    TbrlLogOlvindra::EscribirLineaLog(brl::TextoPropio("uno\r\n") + "dos € 😀 ☃\r\ntres");
    auto text = brl::test::ReadFile(Log());
    auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(19), ": Se inici\xF3 servicio Olvindra.");
    EXPECT_EQ(lines[1].substr(19), ": uno");
    EXPECT_EQ(lines[2], "dos \\u20AC \\U0001F600 \\u2603\\r\\ntres");
}

TEST_F(LogTest, FileWithByteOrderMarkKeepsItsEncoding) {
    std::filesystem::create_directories(Log().parent_path());
    brl::test::WriteFile(Log(), "\xEF\xBB\xBF");
    TbrlLogOlvindra::EscribirLineaLog("Se pausó servicio Olvindra.");
    auto text = brl::test::ReadFile(Log());
    EXPECT_NE(text.find(": Se paus\xC3\xB3 servicio Olvindra.\r\n"), std::string::npos);

    brl::test::WriteFile(Log(), "\xFF\xFE");
    TbrlLogOlvindra::EscribirLineaLog("ó");
    text = brl::test::ReadFile(Log());
    EXPECT_EQ(text.substr(text.size() - 6), std::string("\xF3\0\r\0\n\0", 6));
}

TEST_F(LogTest, ErrorLogLinesCarryOnlyTheDate) {
    TbrlLogOlvindra::RegistrarEnLogErrores("No fue posible enviar el correo.");
    auto lines = Lines(brl::test::ReadFile(Errors()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d\d-\d\d-\d{4}: No fue posible enviar el correo\.)")))
        << lines[0];
}

TEST_F(LogTest, UnwritableFolderRaisesNothing) {
    // The log folder's place is taken by a file: the line goes to standard error, nothing raises.
    brl::test::WriteFile(drive.path() / "ServidorBrelanto", "x");
    EXPECT_NO_THROW(TbrlLogOlvindra::EscribirLineaLog("perdida"));
    TbrlLogOlvindra::RegistrarEnLog("perdida");
    EXPECT_TRUE(TbrlLogOlvindra::EsperarPendientes(std::chrono::seconds(10)));
}

// The process's end: the lines given are written in order before the writer ends, and a
// line given after it is written by its caller.
TEST_F(LogTest, TheEndWritesTheLinesGivenThenTheCallerWritesItsOwn) {
    for (int i = 0; i < 50; ++i) TbrlLogOlvindra::RegistrarEnLog("Línea " + std::to_string(i));
    ASSERT_TRUE(TbrlLogOlvindra::Terminar(std::chrono::seconds(10)));
    auto lines = Lines(brl::test::ReadFile(Log()));
    ASSERT_EQ(lines.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(lines[i].substr(21), "L\xEDnea " + std::to_string(i));
    TbrlLogOlvindra::RegistrarEnLog("tras el fin");
    lines = Lines(brl::test::ReadFile(Log()));
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines.back().substr(21), "tras el fin");
}

// The threads started through the service's registry: the wait ends at its limit while
// some run (they go on), and once every one has returned.
TEST(HilosServicio, TheEndWaitsForEveryThreadStarted) {
    std::mutex m;
    std::condition_variable cambio;
    bool sueltos = false;
    std::atomic<int> hechos{0};
    const int antes = brl::TbrlHilosServicio::Vivos();
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(brl::TbrlHilosServicio::Inicia([&] {
            std::unique_lock l(m);
            cambio.wait(l, [&] { return sueltos; });
            ++hechos;
        }));
    EXPECT_EQ(brl::TbrlHilosServicio::Vivos(), antes + 8);
    EXPECT_FALSE(brl::TbrlHilosServicio::Espera(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
    EXPECT_EQ(hechos, 0);
    {
        std::lock_guard l(m);
        sueltos = true;
    }
    cambio.notify_all();
    EXPECT_TRUE(brl::TbrlHilosServicio::Espera(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    EXPECT_EQ(hechos, 8);
    EXPECT_EQ(brl::TbrlHilosServicio::Vivos(), 0);
}

TEST(SrvrAppBrelanto, PortIsTheFixedOneWhateverTheSettingsFileSays) {
    brl::test::TempDir drive("srvrport");
    setenv("SystemDrive", drive.path().c_str(), 1);
    std::filesystem::create_directories(drive.path() / "ProgramData" / "Brelanto");
    brl::test::WriteFile(drive.path() / "ProgramData" / "Brelanto" / "ServicioBrelanto.xml",
                         "<Settings><Puerto>8080</Puerto></Settings>");
    EXPECT_EQ(brl::TSrvrAppBrelanto::GetPuerto(), 53279);
}

TEST(SrvrAppBrelanto, StopDeadlineComesFromTheDeploymentSettings) {
    brl::test::TempDir dir("plazo");
    const auto file = dir.path() / "AjustesDespliegue.conf";
    setenv("BRL_AJUSTES_DESPLIEGUE", file.c_str(), 1);
    struct Case {
        const char* line;
        int seconds;
    } cases[] = {{"PlazoDetencionSegundos=3", 3}, {"plazodetencionsegundos = 45", 45}, {"", 10},
                 {"PlazoDetencionSegundos=", 10},  {"PlazoDetencionSegundos=0", 10},    {"PlazoDetencionSegundos=-2", 10},
                 {"PlazoDetencionSegundos=2s", 10}, {"PlazoDetencionSegundos=99999999999", 10}};
    for (const auto& c : cases) {
        brl::test::WriteFile(file, std::string("ClaveConfiguracion1=a\n") + c.line + "\n");
        EXPECT_EQ(brl::TSrvrAppBrelanto::PlazoDetencion(), std::chrono::seconds(c.seconds)) << c.line;
    }
    unsetenv("BRL_AJUSTES_DESPLIEGUE");
}

TEST(FirebirdRoot, EachRootKeepsItsOwnLockFolder) {
    brl::test::TempDir dir("fbroot");
    const auto root = dir.path() / "root";
    ASSERT_EQ(std::system(("'" + (brl::test::SourceDir() / "scripts" / "fbroot").string() + "' '" + root.string() +
                           "'").c_str()),
              0);
    ASSERT_TRUE(std::filesystem::is_directory(root / "lock"));
    // The embedded engine of a process given this root and its lock folder keeps its
    // lock files there, apart from the folder of the tests' own root.
    const auto sql = dir.path() / "crea.sql";
    brl::test::WriteFile(sql, "CREATE DATABASE '" + (dir.path() / "t.fdb").string() + "' USER 'SYSDBA';\nCOMMIT;\n");
    const std::string cmd = "env FIREBIRD='" + root.string() + "' FIREBIRD_LOCK='" + (root / "lock").string() +
                            "' isql-fb -q -b -i '" + sql.string() + "' > '" + (dir.path() / "isql.log").string() +
                            "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << brl::test::ReadFile(dir.path() / "isql.log");
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(root / "lock"))
        files += e.path().filename().string().rfind("fb_", 0) == 0;
    EXPECT_GT(files, 0);
    const char* own = std::getenv("FIREBIRD_LOCK");
    ASSERT_NE(own, nullptr);
    EXPECT_NE(std::filesystem::path(own), root / "lock");
}

// The bounded queue of work after the answer: N at once, a bounded wait, refusals past
// it, and a stop that names what it leaves.
class ColaTrabajos : public ::testing::Test {
protected:
    // The jobs a test left blocked end, and every worker that ended is joined: none runs on
    // with this fixture gone, none is left unjoined at the program's end.
    void TearDown() override {
        Suelta();
        brl::TbrlHilosServicio::Espera(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    }
    // A job that runs until Suelta(), counting how many run at once.
    brl::TbrlColaTrabajos::TTrabajo Bloqueado(const std::string& nombre) {
        return [this, nombre] {
            std::unique_lock<std::mutex> l(mutex_);
            iniciados_.push_back(nombre);
            ++enCurso_;
            maximo_ = std::max(maximo_, enCurso_);
            cambio_.notify_all();
            cambio_.wait(l, [this] { return suelto_; });
            --enCurso_;
            hechos_.push_back(nombre);
            cambio_.notify_all();
        };
    }
    void Suelta() {
        std::lock_guard<std::mutex> l(mutex_);
        suelto_ = true;
        cambio_.notify_all();
    }
    // Waits until `n` jobs run at once, or `n` are done.
    bool EsperaEnCurso(int n) {
        std::unique_lock<std::mutex> l(mutex_);
        return cambio_.wait_for(l, std::chrono::seconds(10), [&] { return enCurso_ == n; });
    }
    bool EsperaHechos(std::size_t n) {
        std::unique_lock<std::mutex> l(mutex_);
        return cambio_.wait_for(l, std::chrono::seconds(10), [&] { return hechos_.size() == n; });
    }
    std::mutex mutex_;
    std::condition_variable cambio_;
    int enCurso_ = 0, maximo_ = 0;
    bool suelto_ = false;
    std::vector<std::string> iniciados_, hechos_;
};

// Waits until the queue's workers are gone.
bool SinTrabajadores(const brl::TbrlColaTrabajos& cola) {
    auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (cola.EnCurso() > 0 && std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return cola.EnCurso() == 0;
}

TEST_F(ColaTrabajos, RunsAtMostNAtOnceKeepsTheOrderAndRefusesPastItsLength) {
    struct Caso {
        int simultaneos, espera, enviados;
    } casos[] = {{2, 2, 6}, {1, 0, 3}, {1, 3, 5}, {3, 1, 5}};
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.simultaneos) + " at once, " + std::to_string(c.espera) + " waiting");
        {
            std::lock_guard<std::mutex> l(mutex_);
            enCurso_ = maximo_ = 0;
            suelto_ = false;
            iniciados_.clear();
            hechos_.clear();
        }
        brl::TbrlColaTrabajos cola(c.simultaneos, c.espera);
        std::vector<bool> tomados;
        for (int i = 0; i < c.enviados; ++i) tomados.push_back(cola.Agregar("t" + std::to_string(i), Bloqueado("t" + std::to_string(i))));
        const int caben = c.simultaneos + c.espera;
        for (int i = 0; i < c.enviados; ++i) EXPECT_EQ(tomados[i], i < caben) << i;
        ASSERT_TRUE(EsperaEnCurso(c.simultaneos));
        EXPECT_EQ(cola.EnEspera(), static_cast<std::size_t>(c.espera));
        Suelta();
        ASSERT_TRUE(EsperaHechos(caben));
        EXPECT_EQ(maximo_, c.simultaneos);
        // One worker takes the waiting ones in the order they came.
        if (c.simultaneos == 1) {
            for (int i = 0; i < caben; ++i) EXPECT_EQ(iniciados_[i], "t" + std::to_string(i));
        }
        // Room again once the workers are done.
        ASSERT_TRUE(SinTrabajadores(cola));
        EXPECT_TRUE(cola.Agregar("otra", [] {}));
    }
}

TEST_F(ColaTrabajos, AJobThatThrowsLeavesTheWorkerToTheNext) {
    brl::TbrlColaTrabajos cola(1, 2);
    auto hecho = std::make_shared<std::promise<void>>();
    ASSERT_TRUE(cola.Agregar("falla", [] { throw std::runtime_error("falla"); }));
    ASSERT_TRUE(cola.Agregar("otra", [] { throw 7; }));
    ASSERT_TRUE(cola.Agregar("sigue", [hecho] { hecho->set_value(); }));
    EXPECT_EQ(hecho->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(ColaTrabajos, AStopWaitsUpToItsLimitAndNamesTheJobsItLeaves) {
    brl::TbrlColaTrabajos cola(2, 3);
    for (const char* n : {"a", "b", "c", "d"}) ASSERT_TRUE(cola.Agregar(n, Bloqueado(n)));
    ASSERT_TRUE(EsperaEnCurso(2));
    brl::TbrlColaTrabajos::TPendientes p =
        cola.Detener(std::chrono::steady_clock::now() + std::chrono::milliseconds(50), std::chrono::milliseconds(50));
    std::sort(p.EnCurso.begin(), p.EnCurso.end());
    EXPECT_EQ(p.EnCurso, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p.EnEspera, (std::vector<std::string>{"c", "d"}));
    EXPECT_TRUE(p.SinTerminar);
    EXPECT_FALSE(cola.Agregar("e", [] {}));
    // The dropped ones never start; the running ones end by themselves.
    Suelta();
    ASSERT_TRUE(EsperaHechos(2));
    ASSERT_TRUE(SinTrabajadores(cola));
    std::sort(iniciados_.begin(), iniciados_.end());
    EXPECT_EQ(iniciados_, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(cola.Detener(std::chrono::steady_clock::now(), std::chrono::milliseconds(0)).EnCurso.empty());

    // Jobs that end within the limit leave nothing to name, waiting ones included.
    brl::TbrlColaTrabajos otra(1, 5);
    std::atomic<int> n{0};
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(otra.Agregar("r", [&] { ++n; }));
    p = otra.Detener(std::chrono::steady_clock::now() + std::chrono::seconds(10), std::chrono::seconds(0));
    EXPECT_TRUE(p.EnCurso.empty());
    EXPECT_TRUE(p.EnEspera.empty());
    EXPECT_FALSE(p.SinTerminar);
    EXPECT_EQ(n, 5);
}

// A job whose program still runs at the limit has it ended and is named; a job that
// goes on after that is left to itself; a job stopped that way starts no program.
TEST_F(ColaTrabajos, AStopEndsTheProgramsOfTheJobsLeft) {
    brl::TbrlColaTrabajos cola(3, 0);
    std::atomic<int> codigo{-1}, segundo{-1};
    std::atomic<bool> interrumpido{false};
    auto programa = std::make_shared<std::promise<void>>(), fin = std::make_shared<std::promise<void>>();
    ASSERT_TRUE(cola.Agregar("programa", [&, programa, fin] {
        programa->set_value();
        codigo = brl::os::RunChild("/bin/sleep", {"60"}).code;
        interrumpido = brl::TbrlColaTrabajos::Interrumpido();
        segundo = brl::os::RunChild("/bin/true", {}).code;
        fin->set_value();
    }));
    ASSERT_TRUE(cola.Agregar("bloqueado", Bloqueado("bloqueado")));
    ASSERT_TRUE(cola.Agregar("rapido", [] {}));
    programa->get_future().wait();
    ASSERT_TRUE(EsperaEnCurso(1));
    brl::TbrlColaTrabajos::TPendientes p =
        cola.Detener(std::chrono::steady_clock::now() + std::chrono::milliseconds(200), std::chrono::seconds(1));
    std::sort(p.EnCurso.begin(), p.EnCurso.end());
    EXPECT_EQ(p.EnCurso, (std::vector<std::string>{"bloqueado", "programa"}));
    EXPECT_TRUE(p.SinTerminar);
    ASSERT_EQ(fin->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(codigo, 128 + SIGTERM);
    EXPECT_TRUE(interrumpido);
    EXPECT_EQ(segundo, ECANCELED);
    Suelta();
    ASSERT_TRUE(SinTrabajadores(cola));
}

TEST(SrvrAppBrelanto, ExportBoundsAndTheStopsWaitComeFromTheDeploymentSettings) {
    brl::test::TempDir dir("cola");
    const auto file = dir.path() / "AjustesDespliegue.conf";
    setenv("BRL_AJUSTES_DESPLIEGUE", file.c_str(), 1);
    const int procesadores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    struct Case {
        const char* lines;
        int simultaneos, espera, segundosDetencion;
    } cases[] = {
        {"", procesadores, 100, 5},
        {"ExportacionesPagosSimultaneas=2\nColaExportacionesPagos=0\nEsperaExportacionesDetencionSegundos=0", 2, 0, 0},
        {"ExportacionesPagosSimultaneas=0\nColaExportacionesPagos=-1\nEsperaExportacionesDetencionSegundos=x",
         procesadores, 100, 5},
        // The wait stays within the stop's own deadline, three seconds before it.
        {"EsperaExportacionesDetencionSegundos=30", procesadores, 100, 7},
        {"EsperaExportacionesDetencionSegundos=30\nPlazoDetencionSegundos=60", procesadores, 100, 30},
        {"PlazoDetencionSegundos=1", procesadores, 100, 0},
    };
    for (const auto& c : cases) {
        brl::test::WriteFile(file, std::string("ClaveConfiguracion1=a\n") + c.lines + "\n");
        const auto a = brl::TbrlColaTrabajos::AjustesExportacionesPagos();
        EXPECT_EQ(a.Simultaneos, c.simultaneos) << c.lines;
        EXPECT_EQ(a.MaximoEnEspera, c.espera) << c.lines;
        EXPECT_EQ(brl::TSrvrAppBrelanto::EsperaExportaciones(), std::chrono::seconds(c.segundosDetencion)) << c.lines;
    }
    unsetenv("BRL_AJUSTES_DESPLIEGUE");
}

// Reserved places count as taken until they are filled or let go; a stopped queue lets
// a reservation go unfilled; each job's end is announced.
TEST_F(ColaTrabajos, ReservedPlacesCountUntilFilledOrLetGo) {
    brl::TbrlColaTrabajos cola(1, 1);
    std::atomic<int> avisos{0};
    cola.SetAvisoTermino([&] { ++avisos; });
    auto r1 = cola.Reserva();
    auto r2 = cola.Reserva();
    ASSERT_TRUE(r1 && r2);
    EXPECT_FALSE(cola.Reserva());
    EXPECT_EQ(cola.Libres(), 0);
    EXPECT_FALSE(cola.Agregar("sin lugar", [] {}));
    r2 = {};  // let go
    EXPECT_EQ(cola.Libres(), 1);
    ASSERT_TRUE(cola.Agregar(std::move(r1), "a", Bloqueado("a")));
    EXPECT_FALSE(r1);
    ASSERT_TRUE(EsperaEnCurso(1));
    EXPECT_EQ(cola.Libres(), 1);
    auto r3 = cola.Reserva();
    ASSERT_TRUE(r3);
    // Another queue's reservation fills no place here.
    brl::TbrlColaTrabajos otra(1, 0);
    auto ajena = otra.Reserva();
    EXPECT_FALSE(cola.Agregar(std::move(ajena), "ajena", [] {}));
    ASSERT_TRUE(cola.Agregar(std::move(r3), "b", Bloqueado("b")));
    EXPECT_EQ(cola.Libres(), 0);
    EXPECT_EQ(cola.EnEspera(), 1u);
    Suelta();
    ASSERT_TRUE(EsperaHechos(2));
    ASSERT_TRUE(SinTrabajadores(cola));
    EXPECT_EQ(avisos, 2);
    EXPECT_EQ(cola.Libres(), 2);

    // Held across the stop, the place is never filled and its job never runs.
    auto r4 = cola.Reserva();
    ASSERT_TRUE(r4);
    cola.Detener(std::chrono::steady_clock::now(), std::chrono::milliseconds(0));
    std::atomic<bool> corrio{false};
    EXPECT_FALSE(cola.Agregar(std::move(r4), "tarde", [&] { corrio = true; }));
    EXPECT_FALSE(cola.Reserva());
    EXPECT_EQ(cola.Libres(), 0);
    EXPECT_FALSE(corrio);
}

namespace {
thread_local bool gSinMemoria = false;  // every allocation of this thread fails
}  // namespace

void* operator new(std::size_t n) {
    if (gSinMemoria) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// The queue's destructor stops it even when the stop itself fails (here for want of
// memory): nothing escapes it, the waiting jobs never start.
TEST_F(ColaTrabajos, TheDestructorNeverThrows) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> corrio{false};
            {
                brl::TbrlColaTrabajos cola(1, 2);
                cola.Agregar("a", Bloqueado("a"));
                cola.Agregar("b", [&] { corrio = true; });
                EsperaEnCurso(1);
                gSinMemoria = true;
            }
            gSinMemoria = false;
            Suelta();
            EsperaHechos(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            brl::TbrlHilosServicio::Espera(std::chrono::steady_clock::now() + std::chrono::seconds(10));
            std::exit(corrio ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
