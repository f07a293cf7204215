// Attendance devices on their own pooled connection and transaction: status letters
// by IMEI, registration as pending, duplicates refused, and the keys of a pending
// device voided by a second registration.
#include "AsistenciaDb.h"
#include "appsserver/attendance/ClavesDispositivosBrl.h"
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
    // A registration from the client address: "" stored, else the refusal; what it
    // voided, when it did.
    std::string RegistraDesde(const std::string& nombre, const std::string& imei, const std::string& cliente,
                              std::optional<TbrlPersistorDispositivosControlAsistencia::TAnulacion>* anulacion = nullptr) {
        TbrlPersistorDispositivosControlAsistencia p(pool);
        p.SetDatosConexion(Datos());
        p.SetCliente(cliente);
        std::string r;
        try {
            r = p.RegistraDispositivoControlAsistencia(nombre, imei) ? "" : "false";
        } catch (const std::exception& e) {
            r = e.what();
        }
        if (anulacion) *anulacion = p.Anulacion();
        return r;
    }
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

TEST_F(Dispositivos, UnSegundoRegistroDeUnPendienteAnulaSusClavesHastaLaDelAdministrador) {
    const std::string duplicado = "Ya existe un dispositivo registrado con el IMEI y/o nombre indicado.";
    const struct {
        const char* imei;
        const char* estatus;  // the device's when registered again
        bool anula;
    } casos[] = {
        {"440000000000001", "P", true},
        {"440000000000002", "A", false},
        {"440000000000003", "N", false},
    };
    for (const auto& c : casos) {
        ASSERT_EQ(RegistraDesde(std::string("Tableta ") + c.imei, c.imei, "198.51.100.1"), "") << c.imei;
        // The registration keeps its address and time beside the key.
        EXPECT_EQ(Valor(std::string("SELECT DIRECCION_REGISTRO FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = '") + c.imei +
                        "' AND FECHA_REGISTRO IS NOT NULL"),
                  "198.51.100.1");
        const std::string resumen = ResumenQueSirve(c.imei);
        ASSERT_EQ(resumen.size(), 64u) << c.imei;
        Estatus(c.imei, c.estatus);
        std::optional<TbrlPersistorDispositivosControlAsistencia::TAnulacion> anulacion;
        EXPECT_EQ(RegistraDesde("Otro nombre", c.imei, "198.51.100.2", &anulacion), duplicado) << c.imei;
        ASSERT_EQ(anulacion.has_value(), c.anula) << c.imei;
        if (anulacion) {
            EXPECT_EQ(anulacion->PrimeraDireccion, "198.51.100.1");
        }
        EXPECT_EQ(ResumenQueSirve(c.imei), c.anula ? "none" : resumen) << c.imei;
        EXPECT_EQ(Cuenta(std::string("SELECT COUNT(*) FROM DISPOSITIVOS_CONTROL_ASIST WHERE IMEI = '") + c.imei + "'"), 1);
    }
    // A pending device whose row the table of keys lacks (registered before the keys):
    // told, with no first address, and nothing made.
    Ejecuta("INSERT INTO DISPOSITIVOS_CONTROL_ASIST (DISPOSITIVO_CONTROL_ASIST_ID, NOMBRE, IMEI, ESTATUS) "
            "VALUES (-1, 'Tableta antigua', '440000000000004', 'P')");
    tra.Commit();
    tra.StartTransaction();
    std::optional<TbrlPersistorDispositivosControlAsistencia::TAnulacion> anulacion;
    EXPECT_EQ(RegistraDesde("Otra", "440000000000004", "198.51.100.2", &anulacion), duplicado);
    ASSERT_TRUE(anulacion.has_value());
    EXPECT_EQ(anulacion->PrimeraDireccion, "");
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = '440000000000004'"), 0);
    // The administrator's key serves the voided device again, and keeps the first address.
    TbrlConexionPool conexion = pool.NuevaConexion(Datos());
    TbrlDATransaction t;
    t.SetDefaultDatabase(conexion.get());
    const std::string clave = EmiteClaveDispositivo(t, "440000000000001", Datos().DatabasePath());
    EXPECT_EQ(ResumenQueSirve("440000000000001"), ResumenClaveDispositivo(clave));
    EXPECT_EQ(Valor("SELECT DIRECCION_REGISTRO FROM CLAVES_DISPOSITIVOS_ASIST WHERE IMEI = '440000000000001'"),
              "198.51.100.1");
}
