// Attendance devices on their own pooled connection and transaction: status letters
// by IMEI, registration as pending (with no key), duplicates refused as the names read,
// and the administrator's key bound to the device's row.
#include "AsistenciaDb.h"
#include "appsserver/attendance/ClavesDispositivosBrl.h"
#include "appsserver/attendance/DispositivosControlAsistenciaBrl.h"
#include "support/FbSql.h"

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
    // A registration from the client address: "" stored, else the refusal.
    std::string RegistraDesde(const std::string& nombre, const std::string& imei, const std::string& cliente) {
        TbrlPersistorDispositivosControlAsistencia p(pool);
        p.SetDatosConexion(Datos());
        p.SetCliente(cliente);
        try {
            return p.RegistraDispositivoControlAsistencia(nombre, imei) ? "" : "false";
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // The administrator's command: the key, or "error: " and why not.
    std::string Emite(const std::string& imei, const std::optional<std::string>& nombre = std::nullopt) {
        TbrlConexionPool conexion = pool.NuevaConexion(Datos());
        TbrlDATransaction t;
        t.SetDefaultDatabase(conexion.get());
        try {
            return EmiteClaveDispositivo(t, imei, nombre, Datos().DatabasePath()).Clave;
        } catch (const std::exception& e) {
            if (t.InTransaction()) t.Rollback();
            return std::string("error: ") + e.what();
        }
    }
    // Committed on a connection of its own, as the back office would: the first column
    // of the first row ("" without one).
    std::string EnOtraConexion(const std::string& sql) { return brl::test::SqlValue(dbs_->Company(), sql); }
    // The digest that serves the device now; "none" when no key does.
    std::string ResumenQueSirve(const std::string& imei) {
        TbrlLectorDispositivosControlAsist lector(pool);
        lector.SetDatosConexion(Datos());
        const auto d = lector.GetDispositivo(imei);
        return d && d->ResumenClave ? *d->ResumenClave : "none";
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
    // A name that reads as one the company has: its case, its runs of spaces of any
    // kind, what does not show.
    for (const char* nombre : {"teléfono 2", "TELÉFONO 2", "Teléfono   2", " Teléfono 2 ", "Teléfono\u00A02",
                               "Teléfono 2\u200B", "Tel\u00C9FONO\u3000 2"})
        EXPECT_EQ(Registra(nombre, "333333333333333"), duplicado) << nombre;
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

TEST_F(Dispositivos, UnRegistroNoDaClaveYLaDelAdministradorSirveSoloALaFilaParaLaQueLaDio) {
    const std::string imei = "440000000000001";
    const std::string claves = "SELECT COUNT(*) FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = '" + imei + "'";
    // A registration keeps its address and time, and no key: nothing serves the device.
    ASSERT_EQ(RegistraDesde("Tableta " + imei, imei, "198.51.100.1"), "");
    EXPECT_EQ(EnOtraConexion(claves + " AND DIRECCION_REGISTRO = '198.51.100.1' AND FECHA_REGISTRO IS NOT NULL AND "
                                      "RESUMEN_CLAVE IS NULL AND DISPOSITIVO_ID IS NULL"),
              "1");
    EXPECT_EQ(ResumenQueSirve(imei), "none");
    // The administrator's key serves the row it was given for; the address stays.
    const std::string clave = Emite(imei);
    ASSERT_EQ(clave.size(), 64u) << clave;
    EXPECT_EQ(ResumenQueSirve(imei), ResumenClaveDispositivo(clave));
    EXPECT_EQ(EnOtraConexion("SELECT DIRECCION_REGISTRO FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = '" + imei + "'"),
              "198.51.100.1");
    // The back office deletes the row and adds it again, the same IMEI, name and status:
    // another row, which the key was not given for.
    const std::string fila = "SELECT DISPOSITIVO_CONTROL_ASIST_ID FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '" + imei + "'";
    const std::string antes = EnOtraConexion(fila);
    EnOtraConexion("DELETE FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '" + imei + "'");
    EXPECT_EQ(ResumenQueSirve(imei), "none");
    EnOtraConexion("INSERT INTO DISPOSITIVOS_CONTROL_ASIST (DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) "
                   "VALUES (-1, 'Tableta " + imei + "', '" + imei + "', 'P')");
    EXPECT_NE(EnOtraConexion(fila), antes);
    EXPECT_EQ(ResumenQueSirve(imei), "none");
    // Registered anew once its row went: still no key.
    EnOtraConexion("DELETE FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '" + imei + "'");
    ASSERT_EQ(RegistraDesde("Tableta " + imei, imei, "198.51.100.2"), "");
    EXPECT_EQ(ResumenQueSirve(imei), "none");
    EXPECT_EQ(EnOtraConexion(claves + " AND RESUMEN_CLAVE IS NULL AND DIRECCION_REGISTRO = '198.51.100.2'"), "1");
    // A key stored by an earlier version names no row: it serves nobody.
    EnOtraConexion("UPDATE CLAVES_DISPOSITIVOS_ASIST SET RESUMEN_CLAVE = '" + ResumenClaveDispositivo(clave) +
                   "', DISPOSITIVO_ID = NULL WHERE IMEI = '" + imei + "'");
    EXPECT_EQ(ResumenQueSirve(imei), "none");
    const std::string nueva = Emite(imei);
    EXPECT_EQ(ResumenQueSirve(imei), ResumenClaveDispositivo(nueva));
    EXPECT_EQ(EnOtraConexion(claves), "1");
}
