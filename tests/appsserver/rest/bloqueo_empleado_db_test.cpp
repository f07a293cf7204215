// An employee's turn (a lock semaphore held on the request's connection): requests of
// one employee that read, wait and write take their turns one after another, and each
// one's read sees what the one before committed; other employees and other kinds of
// work are never held up.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "appsserver/notify/BloqueoEmpleadoBrl.h"
#include "appsserver/notify/PersistorBaseBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "support/FbFixture.h"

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
    }
    static inline test::FbDatabases* dbs = nullptr;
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
