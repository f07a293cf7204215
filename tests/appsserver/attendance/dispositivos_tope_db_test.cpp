// The bounds of a company's devices pending authorisation, and of those one client
// address registered lately: counted with the new device, in the company's turn, so
// that two registrations (of this process or another) never both take the last place.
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
    // A registration from a client address with these bounds: "" stored, else the refusal.
    std::string RegistraDesde(const std::string& imei, const std::string& cliente,
                              const TbrlPersistorDispositivosControlAsistencia::TLimites& limites) {
        TbrlPersistorDispositivosControlAsistencia p(pool, limites);
        p.SetDatosConexion(Datos());
        p.SetCliente(cliente);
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

TEST_F(DispositivosTope, UnaDireccionRegistraHastaSuTopeDePendientesDentroDeLaPausa) {
    const std::string tope = TbrlPersistorDispositivosControlAsistencia::MensajeMaximoDireccion;
    const TbrlPersistorDispositivosControlAsistencia::TLimites limites{100, 2, std::chrono::seconds(900)};
    const std::string a = "203.0.113.7", b = "2001:db8:7:1::/64";
    const struct {
        const char* imei;
        std::string cliente;
        std::string resultado;
    } pasos[] = {
        {"920000000000001", a, ""},
        {"920000000000002", a, ""},
        {"920000000000003", a, tope},
        {"920000000000004", b, ""},  // each address its own count
        {"920000000000001", a, "Ya existe un dispositivo registrado con el IMEI y/o nombre indicado."},
    };
    for (const auto& p : pasos) EXPECT_EQ(RegistraDesde(p.imei, p.cliente, limites), p.resultado) << p.imei << " " << p.cliente;
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '920000000000003'"), 0);
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = '920000000000003'"), 0);
    // A device the back office decided gives its place back; so does a registration a
    // pause old, and one a clock set back left more than a pause ahead.
    Commit("UPDATE DISPOSITIVOS_CONTROL_ASIST SET ESTATUS = 'A' WHERE IMEI = '920000000000001'");
    EXPECT_EQ(RegistraDesde("920000000000005", a, limites), "");
    EXPECT_EQ(RegistraDesde("920000000000006", a, limites), tope);
    Commit("UPDATE CLAVES_DISPOSITIVOS_ASIST SET FECHA_REGISTRO = DATEADD(-1000 SECOND TO FECHA_REGISTRO) "
           "WHERE IMEI = '920000000000002'");
    EXPECT_EQ(RegistraDesde("920000000000006", a, limites), "");
    Commit("UPDATE CLAVES_DISPOSITIVOS_ASIST SET FECHA_REGISTRO = DATEADD(1000 SECOND TO FECHA_REGISTRO) "
           "WHERE IMEI = '920000000000005'");
    EXPECT_EQ(RegistraDesde("920000000000007", a, limites), "");
    EXPECT_EQ(RegistraDesde("920000000000008", a, limites), tope);
}

TEST_F(DispositivosTope, UnRegistroEsperaElTurnoYCuentaLoQueOtraInstanciaGuardoDesdeLaMismaDireccion) {
    // The address has one place left. Another instance holds the company's turn and
    // stores a device from the same address; this registration waits, then counts it.
    const TbrlPersistorDispositivosControlAsistencia::TLimites limites{100, 1, std::chrono::seconds(900)};
    TbrlDADatabase otra;
    Abre(otra, dbs_->Company());
    TbrlSemaforo turno;
    turno.SetDatabase(&otra);
    turno.GetSemaforoObjeto("APPS_DISPOSITIVOS", 0);
    auto registro = std::async(std::launch::async, [&] { return RegistraDesde("930000000000002", "198.51.100.9", limites); });
    ASSERT_TRUE(EsperaUnTurno());
    Commit("INSERT INTO DISPOSITIVOS_CONTROL_ASIST (DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) "
           "VALUES (-1, 'Equipo 930000000000001', '930000000000001', 'P')");
    Commit("INSERT INTO CLAVES_DISPOSITIVOS_ASIST (IMEI, RESUMEN_CLAVE, DIRECCION_REGISTRO, FECHA_REGISTRO) "
           "VALUES ('930000000000001', '" + std::string(64, 'A') + "', '198.51.100.9', '" +
           TDateTime::NowUtc().Format("yyyy-mm-dd hh:nn:ss") + "')");
    turno.RelSemaforos();
    EXPECT_EQ(registro.get(), TbrlPersistorDispositivosControlAsistencia::MensajeMaximoDireccion);
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI STARTING WITH '93'"), 1);
}
