// Attendance devices on their own pooled connection and transaction: status letters
// by IMEI, registration as pending, duplicates refused.
#include "AsistenciaDb.h"
#include "appsserver/attendance/DispositivosControlAsistenciaBrl.h"

using namespace brl;
using namespace brl::test;

namespace {

class Dispositivos : public AsistenciaDb {
protected:
    TBrlDatosConexionBD Datos() const { return TBrlDatosConexionBD(dbs_->Company().string(), "SYSDBA", "masterkey"); }
    TEstadoRegDispositivo Estado(const std::string& imei) {
        TbrlLectorDispositivosControlAsist lector(pool);
        lector.SetDatosConexion(Datos());
        return lector.GetEstatusDispositivo(imei);
    }
    std::string Registra(const std::string& nombre, const std::string& imei) {
        TbrlPersistorDispositivosControlAsistencia p(pool);
        p.SetDatosConexion(Datos());
        try {
            return p.RegistraDispositivoControlAsistencia(nombre, imei) ? "" : "false";
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // Committed on a connection of its own, as the back office would.
    void Estatus(const std::string& imei, const char* estatus) {
        TbrlDADatabase d;
        Abre(d, dbs_->Company());
        TbrlDATransaction t;
        t.SetDefaultDatabase(&d);
        TbrlDAQuery q;
        q.SetDatabase(&d);
        q.SetTransaction(&t);
        q.SQL().SetText(std::string("UPDATE DISPOSITIVOS_CONTROL_ASIST SET ESTATUS = '") + estatus + "' WHERE IMEI = '" +
                        imei + "'");
        q.ExecQuery();
        t.Commit();
    }
    TbrlPoolConexiones pool;
};

}  // namespace

TEST_F(Dispositivos, EstadosPorImei) {
    EXPECT_EQ(Estado("000000000000001"), TEstadoRegDispositivo::teNoAutorizado);
    EXPECT_EQ(Registra("Tableta 1", "111111111111111"), "");
    EXPECT_EQ(Estado("111111111111111"), TEstadoRegDispositivo::tePendiente);
    EXPECT_EQ(Estado(" 111111111111111"), TEstadoRegDispositivo::teNoAutorizado);  // compared as sent
    Estatus("111111111111111", "A");
    EXPECT_EQ(Estado("111111111111111"), TEstadoRegDispositivo::teAutorizado);
    Estatus("111111111111111", "X");
    EXPECT_EQ(Estado("111111111111111"), TEstadoRegDispositivo::teNoAutorizado);
    // The request's transaction sees the committed row: nothing was left open.
    EXPECT_EQ(Valor("SELECT NOMBRE FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '111111111111111'"), "Tableta 1");
}

TEST_F(Dispositivos, DuplicadosRechazadosSinCambiarLaTabla) {
    ASSERT_EQ(Registra("Teléfono 2", "222222222222222"), "");
    const std::string duplicado = "Ya existe un dispositivo registrado con el IMEI y/o nombre indicado.";
    EXPECT_EQ(Registra("Otro nombre", "222222222222222"), duplicado);
    EXPECT_EQ(Registra("Teléfono 2", "333333333333333"), duplicado);
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI IN ('222222222222222', "
                     "'333333333333333') OR NOMBRE = 'Otro nombre'"),
              1);
    // The connections went back to the pool with nothing pending.
    auto [libres, total] = pool.Cuenta(Datos());
    EXPECT_EQ(libres, total);
}

TEST_F(Dispositivos, SinConexionPosible) {
    TbrlPersistorDispositivosControlAsistencia p(pool);
    EXPECT_THROW(p.SetDatosConexion(TBrlDatosConexionBD((dbs_->Root() / "NOEXISTE.fdb").string(), "SYSDBA", "x")),
                 std::runtime_error);
    try {
        p.RegistraDispositivoControlAsistencia("a", "b");
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No fue posible conectarse a la base de datos.");
    }
}
