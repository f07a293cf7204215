// An employee's turn (a lock semaphore held on the request's connection): requests of
// one employee that read, wait and write take their turns one after another, and each
// one's read sees what the one before committed; other employees and other kinds of
// work are never held up; only a turn kept busy through the wait says to retry.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "appsserver/notify/BloqueoEmpleadoBrl.h"
#include "appsserver/notify/PersistorBaseBrl.h"
#include "appsserver/config/LogOlvindraBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/SemaforoBrl.h"
#include "support/FbFixture.h"
#include "support/test_env.h"

using namespace brl;

namespace {

void Connect(TbrlDADatabase& d, const std::filesystem::path& file) {
    d.SetDBName(file.string());
    d.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
    d.Options().Charset = "ISO8859_1";
    d.Open();
}

std::string Exec(TbrlDADatabase& d, TbrlDATransaction& t, const std::string& sql) {
    TbrlDAQuery q;
    q.SetDatabase(&d);
    q.SetTransaction(&t);
    q.SQL().Add(sql);
    q.ExecQuery();
    std::string v = q.IsOpen() && !q.Eof() ? q.Fields(0).AsString() : "";
    q.Close();
    return v;
}

class TurnoEmpleado : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The server log of the turns' failures goes here.
        logs = new test::TempDir();
        setenv("SystemDrive", logs->path().c_str(), 1);
        dbs = new test::FbDatabases();
        TbrlDADatabase d;
        Connect(d, dbs->Company());
        TbrlDATransaction t;
        t.SetDefaultDatabase(&d);
        t.StartTransaction();
        Exec(d, t, "CREATE TABLE T_CUENTA (EMPLEADO_ID INTEGER NOT NULL PRIMARY KEY, N INTEGER NOT NULL)");
        t.Commit();
        t.StartTransaction();
        Exec(d, t, "INSERT INTO T_CUENTA VALUES (7, 0)");
        Exec(d, t, "INSERT INTO T_CUENTA VALUES (8, 0)");
        t.Commit();
    }
    static void TearDownTestSuite() {
        delete dbs;
        dbs = nullptr;
        TbrlLogOlvindra::EsperarPendientes(std::chrono::seconds(10));
        unsetenv("SystemDrive");
        delete logs;
        logs = nullptr;
    }
    static std::string Log() {
        TbrlLogOlvindra::EsperarPendientes(std::chrono::seconds(10));
        const auto file = logs->path() / "ServidorBrelanto" / TbrlLogOlvindra::ArchivoLog;
        return std::filesystem::exists(file) ? test::ReadFile(file) : "";
    }
    static inline test::FbDatabases* dbs = nullptr;
    static inline test::TempDir* logs = nullptr;
};

}  // namespace

TEST_F(TurnoEmpleado, OneEmployeesReadThenWriteRequestsTakeTurns) {
    // Each request reads the count, lets the others run, and writes the count plus one
    // in a request transaction (read committed, no wait): without turns, writes are
    // lost or refused at once.
    constexpr int kPeticiones = 8;
    std::atomic<int> fallas{0};
    std::vector<std::thread> hilos;
    for (int i = 0; i < kPeticiones; ++i)
        hilos.emplace_back([&] {
            try {
                TbrlDADatabase d;
                Connect(d, dbs->Company());
                auto t = CreaTransaccionApps();
                t->SetDefaultDatabase(&d);
                t->StartTransaction();
                TbrlBloqueoEmpleado turno(TbrlBloqueoEmpleado::Asistencia);
                turno.Toma(&d, 7);
                const int n = std::stoi(Exec(d, *t, "SELECT N FROM T_CUENTA WHERE EMPLEADO_ID = 7"));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                Exec(d, *t, "UPDATE T_CUENTA SET N = " + std::to_string(n + 1) + " WHERE EMPLEADO_ID = 7");
                t->Commit();
                turno.Libera();
            } catch (const std::exception& e) {
                ++fallas;
                ADD_FAILURE() << e.what();
            }
        });
    for (auto& h : hilos) h.join();
    EXPECT_EQ(fallas.load(), 0);
    TbrlDADatabase d;
    Connect(d, dbs->Company());
    TbrlDATransaction t;
    t.SetDefaultDatabase(&d);
    t.StartTransaction();
    EXPECT_EQ(Exec(d, t, "SELECT N FROM T_CUENTA WHERE EMPLEADO_ID = 7"), std::to_string(kPeticiones));
    t.Commit();
}

TEST_F(TurnoEmpleado, OtherEmployeesAndOtherWorkAreNotHeldUp) {
    TbrlDADatabase a, b;
    Connect(a, dbs->Company());
    Connect(b, dbs->Company());
    TbrlBloqueoEmpleado asistencia7(TbrlBloqueoEmpleado::Asistencia);
    asistencia7.Toma(&a, 7);
    ASSERT_TRUE(asistencia7.Tomado());
    // Each of these would end in the refusal after the wait if it met the held turn.
    const std::pair<const TbrlBloqueoEmpleado::TTrabajo*, int> libres[] = {
        {&TbrlBloqueoEmpleado::Asistencia, 8},
        {&TbrlBloqueoEmpleado::SolicitudesVacaciones, 7},
        {&TbrlBloqueoEmpleado::CuentaUsuario, 7},
    };
    for (auto [trabajo, empleado] : libres) {
        TbrlBloqueoEmpleado otro(*trabajo);
        EXPECT_NO_THROW(otro.Toma(&b, empleado)) << trabajo->Semaforo << " " << empleado;
        EXPECT_TRUE(otro.Tomado());
    }
    // Taking the held turn again keeps it; letting it go frees it for the others.
    asistencia7.Toma(&a, 7);
    asistencia7.Libera();
    EXPECT_FALSE(asistencia7.Tomado());
    TbrlBloqueoEmpleado siguiente(TbrlBloqueoEmpleado::Asistencia);
    EXPECT_NO_THROW(siguiente.Toma(&b, 7));
}

namespace {

// What taking the turn raised: a TbrlException's code, message and reference, or code 0
// and the text of any other failure.
struct Falla {
    int codigo = -1;  // -1: the turn was taken
    std::string mensaje, referencia;
};

Falla TomaTurno(TbrlDADatabase& d, int empleado) {
    try {
        TbrlBloqueoEmpleado turno(TbrlBloqueoEmpleado::Asistencia);
        turno.Toma(&d, empleado);
        return {};
    } catch (const TbrlException& e) {
        return {e.CodigoError(), e.Message(), e.Referencia()};
    } catch (const std::exception& e) {
        return {0, e.what(), ""};
    }
}

}  // namespace

TEST_F(TurnoEmpleado, OnlyATurnBusyThroughTheWaitSaysToRetry) {
    TbrlDADatabase otra, espera, cortada, sinBase;  // `sinBase` names no database
    for (TbrlDADatabase* d : {&otra, &espera, &cortada}) Connect(*d, dbs->Company());
    std::string idCortada;
    {
        TbrlDATransaction t;
        t.SetDefaultDatabase(&cortada);
        t.StartTransaction();
        idCortada = Exec(cortada, t, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
        t.Commit();
    }
    TbrlSemaforo ajeno;  // another instance's request holds employee 7's turn
    ajeno.SetDatabase(&otra);
    ajeno.GetSemaforoObjeto(TbrlBloqueoEmpleado::Asistencia.Semaforo, 7);

    Falla deEspera, deCortada;
    std::thread t1([&] { deEspera = TomaTurno(espera, 7); });
    std::thread t2([&] { deCortada = TomaTurno(cortada, 7); });
    // Once `cortada` waits for the turn, its connection is lost.
    bool cortar = false;
    for (int i = 0; i < 400 && !cortar; ++i) {
        TbrlDATransaction t;
        t.SetDefaultDatabase(&otra);
        t.StartTransaction();
        cortar = Exec(otra, t,
                      "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$SQL_TEXT CONTAINING "
                      "'SEMAFOROS' AND MON$ATTACHMENT_ID = " + idCortada) == "1";
        if (cortar) Exec(otra, t, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + idCortada);
        t.Commit();
        if (!cortar) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(cortar) << "the connection never waited for the turn";
    t2.join();
    t1.join();
    const Falla deSinBase = TomaTurno(sinBase, 8);
    ajeno.RelSemaforos();

    // The turn kept busy through the whole wait: the kind's refusal.
    EXPECT_EQ(deEspera.codigo, 400);
    EXPECT_EQ(deEspera.mensaje, TbrlBloqueoEmpleado::Asistencia.Ocupado);
    // A lost connection: the database failure's answer, the cause in its reference.
    EXPECT_EQ(deCortada.codigo, 441);
    EXPECT_EQ(deCortada.mensaje, "Ocurrió un problema en el servidor.");
    EXPECT_FALSE(deCortada.referencia.empty());
    // A failure of the data-access layer: as it stands.
    EXPECT_EQ(deSinBase.codigo, 0) << deSinBase.mensaje;
    EXPECT_NE(deSinBase.mensaje, TbrlBloqueoEmpleado::Asistencia.Ocupado);

    // The failures that are not a busy turn are in the server log with their causes.
    const std::string log = Log();
    EXPECT_NE(log.find("Error al tomar el turno APPS_REGISTRO_ASISTENCIA del empleado 7: " + deCortada.referencia),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Error al tomar el turno APPS_REGISTRO_ASISTENCIA del empleado 8: " + deSinBase.mensaje),
              std::string::npos)
        << log;
    size_t lineas = 0;
    for (size_t p = log.find("Error al tomar el turno"); p != std::string::npos; p = log.find("Error al tomar", p + 1))
        ++lineas;
    EXPECT_EQ(lineas, 2u) << log;  // none for the busy turn
}
