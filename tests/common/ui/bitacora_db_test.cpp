// Audit log against the embedded engine: log types, purges by count and by days, the
// date formats of dated events, updates, observers and the queue's flush.
#include <gtest/gtest.h>

#include "common/DADatabaseBrl.h"
#include "common/ExceptionBrl.h"
#include "common/ui/BitacoraBrl.h"
#include "support/FbFixture.h"

using namespace brl;

namespace {

class BitacoraTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dbs_ = std::make_unique<test::FbDatabases>(); }
    static void TearDownTestSuite() { dbs_.reset(); }
    void SetUp() override {
        for (auto* d : {&db_, &otra_}) {
            d->SetDatabase(dbs_->Company().string());
            d->DBParams() = {"user_name=SYSDBA", "password=masterkey"};
            d->Open();
        }
        otra_.ExecSQL("DELETE FROM TIPOS_BITACORAS");
    }
    int Cuenta(const std::string& sql) { return otra_.ExecSQL(sql).ToInt32(); }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
    TbrlDADatabase db_, otra_;
};

TEST_F(BitacoraTest, FirstEventCreatesTheTypeAndASecondObjectFindsIt) {
    TbrlBitacora a("PRUEBA_LOG", "Prueba");
    a.SetDatabase(&db_);
    a.AddEvent("ALTA", "uno", "A=1\r\n");
    const int id = a.TipoBitacoraId();
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM TIPOS_BITACORAS WHERE CLAVE = 'PRUEBA_LOG' AND NOMBRE = 'Prueba'"), 1);
    TbrlBitacora b("PRUEBA_LOG", "Otro nombre");
    b.SetDatabase(&db_);
    EXPECT_EQ(b.TipoBitacoraId(), id);
    b.AddEvent("ALTA", "dos", "");
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM TIPOS_BITACORAS"), 1);
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM BITACORA WHERE TIPO_BITACORA_ID = " + std::to_string(id)), 2);
    EXPECT_EQ(b.UltEventoId(), Cuenta("SELECT MAX(ID) FROM BITACORA"));
    // The database filled date, time and user.
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM BITACORA WHERE FECHA = CURRENT_DATE AND USUARIO = 'SYSDBA'"), 2);

    TbrlBitacora sinBase("X", "X");
    try {
        sinBase.AddEvent("A", "B", "");
        FAIL();
    } catch (const TbrlException& e) {
        EXPECT_STREQ(e.what(), "Error en TbrlBitacora.GetIdTipoBitacora: No se ha asignado aún la base de datos.");
    }
    try {
        sinBase.AddEvent("A", "B", "");
        FAIL();
    } catch (const TbrlException& e) {
        EXPECT_STREQ(e.what(), "Error en TbrlBitacora.GetIdTipoBitacora: El tipo de bitácora \"X\" no pudo ser establecido.");
    }
}

TEST_F(BitacoraTest, PurgeByCountKeepsTheNewest) {
    TbrlBitacora b("CUENTA_LOG", "Cuenta");
    b.SetDatabase(&db_);
    b.SetMaxEvents(10);
    b.SetEventsToKeep(5);
    for (int i = 1; i <= 11; ++i) {
        char hora[16];
        std::snprintf(hora, sizeof hora, "10:%02d:00", i);
        b.AddEvent("E", "evento " + std::to_string(i), "", "01/02/2024", hora, "ANA");
    }
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM BITACORA"), 5);
    EXPECT_EQ(Cuenta("SELECT MIN(EXTRACT(MINUTE FROM HORA)) FROM BITACORA"), 7);
}

TEST_F(BitacoraTest, PurgeByDaysDropsTheOldestDatesOncePerDay) {
    TbrlBitacora b("DIAS_LOG", "Días");
    b.SetDatabase(&db_);
    b.SetMaxDays(365);
    b.SetDaysToKeep(90);
    const std::string tipo = std::to_string(b.TipoBitacoraId());
    // Events on each of the 365 days before today.
    auto diasAtras = [&](int desde, int hasta) {
        otra_.ExecSQL("INSERT INTO BITACORA (ID, TIPO_BITACORA_ID, TIPO_EVENTO, FECHA) "
                      "WITH RECURSIVE N (I) AS (SELECT " + std::to_string(desde) + " FROM RDB$DATABASE "
                      "UNION ALL SELECT I + 1 FROM N WHERE I < " + std::to_string(hasta) + ") "
                      "SELECT -1, " + tipo + ", 'V', CURRENT_DATE - I FROM N");
    };
    diasAtras(1, 365);
    b.AddEvent("E", "hoy", "");
    EXPECT_EQ(Cuenta("SELECT COUNT(DISTINCT FECHA) FROM BITACORA"), 366 - 275);
    EXPECT_EQ(Cuenta("SELECT CURRENT_DATE - MIN(FECHA) FROM BITACORA"), 90);
    // A second event the same day does not purge again.
    diasAtras(100, 400);
    b.AddEvent("E", "otra vez", "");
    EXPECT_EQ(Cuenta("SELECT COUNT(DISTINCT FECHA) FROM BITACORA"), 91 + 301);
}

TEST_F(BitacoraTest, DatedEventsReadFourDateFormatsElseToday) {
    TbrlBitacora b("FECHAS_LOG", "Fechas");
    b.SetDatabase(&db_);
    const struct {
        const char* texto;
        const char* esperado;  // yyyy-mm-dd, or empty for today
    } casos[] = {{"05/03/2024", "2024-03-05"}, {"2024/03/06", "2024-03-06"}, {"07-03-2024", "2024-03-07"},
                 {"2024-03-08", "2024-03-08"}, {"09.03.2024", ""}};
    for (const auto& c : casos) {
        b.AddEvent("E", c.texto, "", c.texto, "08:15:30", "LUIS");
        const std::string id = std::to_string(b.UltEventoId());
        const std::string esperado = *c.esperado ? std::string("DATE '") + c.esperado + "'" : "CURRENT_DATE";
        EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM BITACORA WHERE ID = " + id + " AND FECHA = " + esperado +
                         " AND HORA = TIME '08:15:30' AND USUARIO = 'LUIS'"),
                  1)
            << c.texto;
    }
    EXPECT_THROW(b.AddEvent("E", "x", "", "05/03/2024", "8 y cuarto", "LUIS"), TbrlException);
}

class Observador : public IbrlTextObserver {
public:
    void ActualizaTexto(const std::string& t) override { textos.push_back(t); }
    std::vector<std::string> textos;
};

TEST_F(BitacoraTest, UpdatesDetailsAndObservers) {
    TbrlBitacora b("UPD_LOG", "Actualizaciones");
    b.SetDatabase(&db_);
    const struct {
        std::function<void()> llamada;
        const char* mensaje;
    } errores[] = {
        {[&] { b.UpdateEvent(-1, "T", "D", ""); },
         "Error en TbrlBitacora.UpdateEvent: No existe un evento recién registrado (FUltEventoId = -1): \"UPD_LOG\"."},
        {[&] { b.UpdateTipoEventoEvent(-1, "T"); },
         "Error en TbrlBitacora.UpdateTipoEventoEvent: No existe un evento recién registrado (FUltEventoId = -1). "
         "Clave bitácora: \"UPD_LOG\"."},
        {[&] { b.AddDatoDesgloseEvento(-1, "T", "D"); },
         "Error en TbrlBitacora.AddDatoDesgloseEvento: No existe un evento recién registrado (FUltEventoId = -1): "
         "\"UPD_LOG\"."},
        {[&] { b.SetEventsToKeep(3); }, nullptr},
        {[&] { b.SetDaysToKeep(0); }, "Error en TbrlBitacora: DaysToKeep debe ser menor que MaxDays."},
    };
    for (const auto& e : errores) {
        if (!e.mensaje) {
            EXPECT_NO_THROW(e.llamada());
            continue;
        }
        try {
            e.llamada();
            ADD_FAILURE() << e.mensaje;
        } catch (const TbrlException& ex) {
            EXPECT_EQ(std::string(ex.what()), e.mensaje);
        }
    }
    b.SetMaxEvents(3);
    try {
        b.SetEventsToKeep(3);
        FAIL();
    } catch (const TbrlException& ex) {
        EXPECT_STREQ(ex.what(), "Error en TbrlBitacora.SetEventsToKeep: \"EventsToKeep\" debe ser menor que \"MaxEvents\".");
    }
    b.SetMaxEvents(0);

    auto obs = std::make_shared<Observador>();
    b.RegisterObserver(obs);
    b.RegisterObserver(obs);
    b.AddEvent("ALTA", "corta", "Autorizador=ANA\r\n", "02/01/2024", "09:00:00", "PEDRO");
    ASSERT_EQ(obs->textos.size(), 1u);
    TbrlParametrosCaptura t;
    t.SetParamsText(obs->textos[0]);
    EXPECT_EQ(t.GetParamValue("TIPO_BITACORA_CLAVE"), "UPD_LOG");
    EXPECT_EQ(t.GetParamValue("FECHA"), "20240102");
    EXPECT_EQ(t.GetParamValue("HORA"), "09:00:00");
    EXPECT_EQ(t.GetParamValue("USUARIO"), "PEDRO");

    TbrlParametrosCaptura extra;
    extra.SetParamValue("Autorizador", "LUIS");
    extra.SetParamValue("Folio", "A-1ñ");
    b.UpdateDescLargaEvent(-1, extra);
    b.UpdateTipoEventoEvent(-1, "CAMBIO");
    b.AddDatoDesgloseEvento(-1, "EMPLEADO", "1001");
    const std::string id = std::to_string(b.UltEventoId());
    EXPECT_EQ(otra_.ExecSQL("SELECT DESCRIPCION_LARGA FROM BITACORA WHERE ID = " + id).ToString(),
              "Autorizador=LUIS\r\nFolio=A-1ñ\r\n");
    EXPECT_EQ(otra_.ExecSQL("SELECT TIPO_EVENTO FROM BITACORA WHERE ID = " + id).ToString(), "CAMBIO");
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM BITACORA_DESGLOSE_DATOS WHERE BITACORA_ID = " + id +
                     " AND TIPO_REGISTRO = 'EMPLEADO' AND DATO = '1001'"),
              1);
    b.RemoveObserver(obs);
    b.AddEvent("ALTA", "sin observador", "");
    EXPECT_EQ(obs->textos.size(), 1u);
}

TEST_F(BitacoraTest, FlushStopsBeforeASecondCreationAndDropsWithoutSaving) {
    TbrlPersistorAutorizacionesBitacora p(&db_);
    EXPECT_EQ(p.MaxDays(), 365);
    EXPECT_EQ(p.DaysToKeep(), 90);
    auto evento = [](const std::string& desc) {
        auto e = std::make_unique<TbrlEventoBitacora>("", desc);
        e->SetParamDescLarga("Autorizador", "ANA");
        return e;
    };
    p.AddEvent(evento("\"Nuevo\" sobre \"Empleados\""));
    p.AddEvent(evento("\"Modificar\" sobre \"Empleados\""));
    p.ListaEventos()[1]->AgregarDatoDesglose("EMPLEADO_ID", "7");
    p.AddEvent(evento("\"Nuevo\" sobre \"Puestos\""));
    EXPECT_EQ(p.ExisteEvento("Puestos"), 2);
    EXPECT_EQ(p.ExisteEvento("puestos"), -1);
    auto copia = p.CloneEvento(1);
    ASSERT_NE(copia, nullptr);
    EXPECT_EQ(copia->GetDescLarga(), "Autorizador=ANA\r\n");
    EXPECT_EQ(copia->GetNumDatosDesglose(), 0);
    EXPECT_EQ(p.CloneEvento(5), nullptr);

    std::vector<std::string> vistos;
    p.OnBeforeGuardar = [&](TbrlPersistorEventosBitacora&, TbrlEventoBitacora& e, bool&) { vistos.push_back(e.DescCorta()); };
    p.Flush(true);
    EXPECT_EQ(vistos.size(), 2u);
    ASSERT_EQ(p.ListaEventos().size(), 1u);
    EXPECT_EQ(p.UltimoEvento()->DescCorta(), "\"Nuevo\" sobre \"Puestos\"");
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM BITACORA B JOIN TIPOS_BITACORAS T ON T.TIPO_BITACORA_ID = "
                     "B.TIPO_BITACORA_ID WHERE T.CLAVE = 'AUTORIZACIONES_LOG'"),
              2);
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM BITACORA_DESGLOSE_DATOS WHERE TIPO_REGISTRO = 'EMPLEADO_ID'"), 1);

    p.AddEvent(evento("\"Eliminar\" sobre \"Puestos\""));
    p.Flush(false);
    EXPECT_TRUE(p.ListaEventos().empty());
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM BITACORA"), 2);

    // A handler that vetoes leaves the event unwritten.
    p.AddEvent(evento("\"Abrir\" sobre \"Puestos\""));
    p.OnBeforeGuardar = [](TbrlPersistorEventosBitacora&, TbrlEventoBitacora&, bool& g) { g = false; };
    p.Flush(true);
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM BITACORA"), 2);
}

}  // namespace
