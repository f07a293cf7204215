// Editable catalogue dataset over a fixture catalogue: navigation, new ids, save paths
// with their messages and codes, delete question and refusals, lock conflict, formats.
#include <gtest/gtest.h>

#include "common/DAStoredProcBrl.h"
#include "common/ExceptionBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/IBDataSetBrl.h"
#include "common/ui/QtTestApp.h"
#include "platform/ui/MessageService.h"
#include "support/FbFixture.h"

using namespace brl;

namespace {

class IBDataSetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<test::FbDatabases>(
            std::vector{test::SourceDir() / "tests" / "common" / "ui" / "sql" / "catalogo_prueba.sql"});
    }
    static void TearDownTestSuite() { dbs_.reset(); }
    void SetUp() override {
        for (auto* d : {&db_, &otra_}) {
            d->SetDatabase(dbs_->Company().string());
            d->DBParams() = {"user_name=SYSDBA", "password=masterkey"};
            d->Open();
        }
        for (auto* t : {&t_, &tSp_}) {
            t->SetDefaultDatabase(&db_);
            t->SetTPBMode(tpbDefault);
            t->TRParams() = {"read_committed", "rec_version", "nowait"};
        }
        for (auto [sp, n] : {std::pair{&skip_, "SKIP_CATALOGO_PRUEBA"}, std::pair{&genId_, "GEN_ID_CATALOGO_PRUEBA"}}) {
            sp->SetDatabase(&db_);
            sp->SetTransaction(&tSp_);
            sp->SetStoredProcName(n);
        }
        ds_.SetDatabase(&db_);
        ds_.SetTransaction(&t_);
        ds_.SelectSQL() << "SELECT * FROM CATALOGO_PRUEBA WHERE ID = :ID";
        ds_.InsertSQL() << "INSERT INTO CATALOGO_PRUEBA (ID, NOMBRE, HORA, FORMA, IMPORTE) "
                           "VALUES (:ID, :NOMBRE, :HORA, :FORMA, :IMPORTE)";
        ds_.UpdateSQL() << "UPDATE CATALOGO_PRUEBA SET NOMBRE = :NOMBRE, HORA = :HORA, FORMA = :FORMA, "
                           "IMPORTE = :IMPORTE WHERE ID = :OLD_ID";
        ds_.DeleteSQL() << "DELETE FROM CATALOGO_PRUEBA WHERE ID = :OLD_ID";
        ds_.RefreshSQL() << "SELECT * FROM CATALOGO_PRUEBA WHERE ID = :ID";
        ds_.SetNombreElemento("concepto");
        ds_.NombreTabla = "CATALOGO_PRUEBA";
        ds_.NombreCampoId = "ID";
        ds_.SetSkipStoredProc(&skip_);
        ds_.SetGenIdStoredProc(&genId_);
        ds_.SetFormatos({"IMPORTE=[15;2;2;N]", "HORA=S:22", "FORMA={E=Efectivo;C=Cheque;T=Transferencia bancaria}"});
        t_.StartTransaction();
    }
    int Cuenta(const std::string& sql) { return otra_.ExecSQL(sql).ToInt32(); }
    int Id() { return ds_.FieldByName("ID").AsInteger(); }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
    TbrlDADatabase db_, otra_;
    TbrlDATransaction t_, tSp_;
    TbrlDAStoredProc skip_, genId_;
    TbrlIBDataSet ds_;
    ui::ScopedMessageSink sink_;
};

TEST(IBDataSetTexto, ElementNounsByGender) {
    TbrlIBDataSet f;
    f.SetNombreElemento("frecuencia de pago");
    f.SetNaturalezaElemento(neFemenino);
    EXPECT_EQ(f.EsteElemento(true), "Esta frecuencia de pago");
    EXPECT_EQ(f.NatChar(), 'a');
    TbrlIBDataSet m;
    m.SetNombreElemento("concepto");
    EXPECT_EQ(m.ElElemento(false), "el concepto");
    EXPECT_EQ(m.NatChar(), 'o');
}

TEST_F(IBDataSetTest, NavigationAndANewElementWithItsId) {
    ASSERT_TRUE(ds_.GetFirst());
    EXPECT_EQ(Id(), 1);
    ASSERT_TRUE(ds_.GetNext());
    EXPECT_EQ(Id(), 2);
    ASSERT_TRUE(ds_.GetLast());
    EXPECT_EQ(Id(), 3);
    EXPECT_FALSE(ds_.GetNext());
    ASSERT_TRUE(ds_.GotoId(db::Value(2)));
    EXPECT_EQ(ds_.FieldByName("NOMBRE").AsString(), "Dos");

    ds_.Insert();
    ds_.FieldByName("NOMBRE").SetAsString("Nuevo");
    ASSERT_TRUE(ds_.Guardar());
    EXPECT_GT(Id(), 100);
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM CATALOGO_PRUEBA WHERE NOMBRE = 'Nuevo' AND ID > 100"), 1);
    EXPECT_EQ(ds_.LastGuardarError(), 0);
}

TEST_F(IBDataSetTest, DuplicatesAndVetoedSaves) {
    ASSERT_TRUE(ds_.GetFirst());
    ds_.Edit();
    ds_.FieldByName("NOMBRE").SetAsString("Dos");
    EXPECT_FALSE(ds_.Guardar());
    EXPECT_EQ(ds_.LastGuardarError(), 4);
    EXPECT_EQ(sink_->Last().Text, "Este concepto ya se encuentra registrado.");
    ds_.Cancelar();

    ds_.AvisarDuplicado = false;
    ASSERT_TRUE(ds_.GetFirst());
    ds_.Edit();
    ds_.FieldByName("NOMBRE").SetAsString("Tres");
    EXPECT_THROW(ds_.Guardar(), db::DatabaseError);
    ds_.Cancelar();

    ds_.OnGuardar = [](TbrlIBDataSet&, bool, bool& error) { error = true; };
    ds_.Insert();
    ds_.FieldByName("NOMBRE").SetAsString("Vetado");
    EXPECT_FALSE(ds_.Guardar());
    EXPECT_EQ(ds_.LastGuardarError(), 3);
    EXPECT_TRUE(ds_.EnModificar());
    EXPECT_EQ(ds_.State(), db::DatasetState::Insert);
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM CATALOGO_PRUEBA WHERE NOMBRE = 'Vetado'"), 0);
}

TEST_F(IBDataSetTest, DeleteQuestionAndARefusedDelete) {
    ASSERT_TRUE(ds_.GotoId(db::Value(3)));
    EXPECT_FALSE(ds_.Eliminar());  // No is the default
    EXPECT_EQ(sink_->Last().Text, "¿Desea eliminar permanentemente este concepto?");
    EXPECT_EQ(sink_->Last().DefaultCaption, "&No");
    EXPECT_EQ(Id(), 3);

    sink_->QueueAnswer(mrYes);
    EXPECT_FALSE(ds_.Eliminar());
    EXPECT_EQ(ds_.LastEliminarError(), 3);
    EXPECT_EQ(sink_->Last().Text, "No es posible eliminar este concepto porque lo tiene asignado otra carpeta del sistema.");
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM CATALOGO_PRUEBA WHERE ID = 3"), 1);

    otra_.ExecSQL("INSERT INTO CATALOGO_PRUEBA (ID, NOMBRE) VALUES (50, 'Borrable')");
    ASSERT_TRUE(ds_.GotoId(db::Value(50)));
    ds_.MsgEliminar = "  ¿Borrar?  ";
    sink_->QueueAnswer(mrYes);
    EXPECT_TRUE(ds_.Eliminar());
    EXPECT_EQ(sink_->Last().Text, "¿Borrar?");
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM CATALOGO_PRUEBA WHERE ID = 50"), 0);
}

TEST_F(IBDataSetTest, LockConflictAsksToRetry) {
    ASSERT_TRUE(ds_.GotoId(db::Value(2)));
    TbrlDATransaction otraT;
    otraT.SetDefaultDatabase(&otra_);
    otraT.SetTPBMode(tpbDefault);
    otraT.TRParams() = {"read_committed", "rec_version", "nowait"};
    otraT.StartTransaction();
    TbrlDAQuery bloqueo;
    bloqueo.SetDatabase(&otra_);
    bloqueo.SetTransaction(&otraT);
    bloqueo.SQL() << "UPDATE CATALOGO_PRUEBA SET IMPORTE = 1 WHERE ID = 2";
    bloqueo.ExecQuery();
    sink_->QueueAnswer(mrRetry);
    EXPECT_FALSE(ds_.LockRegistroActual(nullptr, true));
    EXPECT_EQ(ds_.LastLockError(), 4);
    ASSERT_EQ(sink_->Count(), 2u);  // retried once, then Aceptar
    EXPECT_EQ(sink_->Last().Text, "Este concepto lo está modificando otro usuario.\rIntente más tarde.");
    EXPECT_FALSE(ds_.EnModificar());
    otraT.Rollback();
    EXPECT_TRUE(ds_.LockRegistroActual(nullptr, true));
    EXPECT_TRUE(ds_.EnModificar());
    ds_.Cancelar();
}

TEST_F(IBDataSetTest, FormatsShowAndStore) {
    ASSERT_TRUE(ds_.GotoId(db::Value(1)));
    EXPECT_EQ(ds_.TextoCampo(ds_.FieldByName("IMPORTE")), "1,234.50");
    EXPECT_EQ(ds_.TextoCampo(ds_.FieldByName("HORA")), "08:30");
    EXPECT_EQ(ds_.TextoCampo(ds_.FieldByName("FORMA")), "Cheque");
    ds_.Edit();
    const struct {
        const char *campo, *texto, *guardado;  // nullptr: NULL
    } casos[] = {{"IMPORTE", "1234.567", "1234.57"}, {"HORA", "8:30", "0830"}, {"HORA", "", nullptr},
                 {"FORMA", "Transferencia bancaria", "T"}, {"IMPORTE", "", "0"}};
    for (const auto& c : casos) {
        ds_.AsignaTextoCampo(ds_.FieldByName(c.campo), c.texto);
        if (c.guardado)
            EXPECT_EQ(ds_.FieldByName(c.campo).AsString(), c.guardado) << c.campo << " " << c.texto;
        else
            EXPECT_TRUE(ds_.FieldByName(c.campo).IsNull()) << c.campo;
    }
    try {
        ds_.AsignaTextoCampo(ds_.FieldByName("FORMA"), "Vales");
        FAIL();
    } catch (const TbrlException& e) {
        EXPECT_STREQ(e.what(), "Error en conversión de tipos para FORMA");
    }
    ds_.Cancelar();
}

}  // namespace
