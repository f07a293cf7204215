// The bound of a company's devices pending authorisation: counted with the new device,
// in the company's turn, so that two registrations (of this process or another) never
// both take the last place.
#include <future>
#include <thread>

#include "AsistenciaDb.h"
#include "appsserver/attendance/DispositivosControlAsistenciaBrl.h"
#include "common/SemaforoBrl.h"
#include "support/FbSql.h"

using namespace brl;
using namespace brl::test;
using namespace std::chrono_literals;

namespace {

class DispositivosTope : public AsistenciaDb {
protected:
    TBrlDatosConexionBD Datos() const { return TBrlDatosConexionBD(dbs_->Company().string(), "SYSDBA", "masterkey"); }
    std::string Registra(const std::string& imei, int maximo) {
        TbrlPersistorDispositivosControlAsistencia p(pool, maximo);
        p.SetDatosConexion(Datos());
        try {
            return p.RegistraDispositivoControlAsistencia("Equipo " + imei, imei) ? "" : "false";
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // A statement committed on a connection of its own, as the back office or another
    // instance would run it: the first column of its first row ("" without one).
    std::string EnOtraConexion(const std::string& sql) { return brl::test::SqlValue(dbs_->Company(), sql); }
    void Commit(const std::string& sql) { EnOtraConexion(sql); }
    // A statement of another connection waiting for the row of a semaphore.
    bool EsperaUnTurno() {
        const auto fin = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < fin) {
            if (EnOtraConexion("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$ATTACHMENT_ID <> "
                               "CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING 'FROM SEMAFOROS' AND MON$SQL_TEXT "
                               "CONTAINING 'WITH LOCK'") != "0")
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    TbrlPoolConexiones pool;
};

}  // namespace

TEST_F(DispositivosTope, PendientesHastaElTopeYNiUnoMas) {
    const std::string tope = TbrlPersistorDispositivosControlAsistencia::MensajeMaximoPendientes;
    EXPECT_EQ(Registra("900000000000001", 2), "");
    EXPECT_EQ(Registra("900000000000002", 2), "");
    EXPECT_EQ(Registra("900000000000003", 2), tope);
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '900000000000003'"), 0);
    // A device already there keeps its own refusal, bound or not.
    EXPECT_EQ(Registra("900000000000001", 2), "Ya existe un dispositivo registrado con el IMEI y/o nombre indicado.");
    // Authorised and refused devices take no place.
    Commit("UPDATE DISPOSITIVOS_CONTROL_ASIST SET ESTATUS = 'A' WHERE IMEI = '900000000000001'");
    EXPECT_EQ(Registra("900000000000003", 2), "");
    Commit("UPDATE DISPOSITIVOS_CONTROL_ASIST SET ESTATUS = 'N' WHERE IMEI = '900000000000002'");
    EXPECT_EQ(Registra("900000000000004", 2), "");
    EXPECT_EQ(Registra("900000000000005", 2), tope);
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST WHERE ESTATUS = 'P'"), 2);
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST WHERE ESTATUS IN ('A', 'N')"), 2);
}

TEST_F(DispositivosTope, UnRegistroEsperaElTurnoDeLaEmpresaYCuentaLoQueElOtroGuardo) {
    // One place left. Another registration holds the company's turn; this one waits for it.
    const int tope = Cuenta("SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST WHERE ESTATUS = 'P'") + 1;
    TbrlDADatabase otra;
    Abre(otra, dbs_->Company());
    TbrlSemaforo turno;
    turno.SetDatabase(&otra);
    turno.GetSemaforoObjeto("APPS_DISPOSITIVOS", 0);
    auto registro = std::async(std::launch::async, [this, tope] { return Registra("910000000000002", tope); });
    ASSERT_TRUE(EsperaUnTurno());
    // The other one stores the last place and lets the turn go.
    Commit("INSERT INTO DISPOSITIVOS_CONTROL_ASIST (DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) "
           "VALUES (-1, 'Equipo 910000000000001', '910000000000001', 'P')");
    turno.RelSemaforos();
    EXPECT_EQ(registro.get(), TbrlPersistorDispositivosControlAsistencia::MensajeMaximoPendientes);
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI STARTING WITH '91'"), 1);
}
