// Editable catalogue dataset over a fixture catalogue: navigation, new ids, save paths
// with their messages and codes, delete question and refusals, lock conflict, formats.
#include <QApplication>
#include <QFocusEvent>
#include <gtest/gtest.h>

#include "common/DAStoredProcBrl.h"
#include "common/ExceptionBrl.h"
#include "common/ui/DBEditBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/IBDataSetBrl.h"
#include "common/ui/QtTestApp.h"
#include "platform/ui/DatasetModels.h"
#include "platform/ui/MessageService.h"
#include "common/ui/UiDbSupport.h"
#include "support/FbFixture.h"

using namespace brl;

namespace {

// Drives a TbrlIBDataSet over one catalogue table through two connections to the same database.
// The dataset works on db_ inside t_, and otra_ plays the other user: it commits rows, holds locks
// and reads back what was really saved. Message boxes go to sink_, where a test queues an answer
// before the call that asks and then reads the text shown. The database is built once for the
// suite and not reset between tests, so whatever a test commits stays for those that run after it
// in the same process.
class IBDataSetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs_ = std::make_unique<test::FbDatabases>(
            std::vector{test::SourceDir() / "tests" / "common" / "ui" / "sql" / "catalogo_prueba.sql"});
    }
    static void TearDownTestSuite() { dbs_.reset(); }
    void SetUp() override {
        // Both handles open the same company database, so anything otra_ reads has been committed
        // by db_, and a row it holds blocks db_.
        for (auto* d : {&db_, &otra_}) uitest::Conecta(*d, dbs_->Company());
        for (auto* t : {&t_, &tSp_}) {
            t->SetDefaultDatabase(&db_);
            t->SetTPBMode(tpbDefault);
            // With nowait a lock conflict fails at once. A waiting transaction would hang the
            // conflict test, where this same thread holds the other lock. With read_committed, t_
            // sees rows that otra_ commits after t_ has started, such as ids 50, 60 and 70.
            t->TRParams() = {"read_committed", "rec_version", "nowait"};
        }
        // The procedures run in tSp_, apart from the transaction in which the dataset edits, so
        // the two can end independently.
        for (auto [sp, n] : {std::pair{&skip_, "SKIP_CATALOGO_PRUEBA"}, std::pair{&genId_, "GEN_ID_CATALOGO_PRUEBA"}}) {
            sp->SetDatabase(&db_);
            sp->SetTransaction(&tSp_);
            sp->SetStoredProcName(n);
        }
        ds_.SetDatabase(&db_);
        ds_.SetTransaction(&t_);
        // The query returns a single row, so showing another element means running it again with
        // another ID.
        ds_.SelectSQL() << "SELECT * FROM CATALOGO_PRUEBA WHERE ID = :ID";
        // Only five columns are inserted. CANTIDAD, FOLIO, POLIZA and the date and time columns
        // are written by the update statement alone.
        ds_.InsertSQL() << "INSERT INTO CATALOGO_PRUEBA (ID, NOMBRE, HORA, FORMA, IMPORTE) "
                           "VALUES (:ID, :NOMBRE, :HORA, :FORMA, :IMPORTE)";
        ds_.UpdateSQL() << "UPDATE CATALOGO_PRUEBA SET NOMBRE = :NOMBRE, HORA = :HORA, FORMA = :FORMA, "
                           "IMPORTE = :IMPORTE, CANTIDAD = :CANTIDAD, FOLIO = :FOLIO, POLIZA = :POLIZA, "
                           "FECHA = :FECHA, HORA_T = :HORA_T, MOMENTO = :MOMENTO WHERE ID = :OLD_ID";
        ds_.DeleteSQL() << "DELETE FROM CATALOGO_PRUEBA WHERE ID = :OLD_ID";
        ds_.RefreshSQL() << "SELECT * FROM CATALOGO_PRUEBA WHERE ID = :ID";
        ds_.SetNombreElemento("concepto");
        ds_.NombreTabla = "CATALOGO_PRUEBA";
        ds_.NombreCampoId = "ID";
        ds_.SetSkipStoredProc(&skip_);
        ds_.SetGenIdStoredProc(&genId_);
        // One entry per field, as NAME=format. In row 1, S:22 shows the stored "0830" as "08:30",
        // the braces turn the stored C into "Cheque", and [15;2;2;N] shows 1234.5 as "1,234.50".
        // HORA_T and MOMENTO share the letter T although one column is a time and the other a date
        // with time.
        ds_.SetFormatos({"IMPORTE=[15;2;2;N]", "HORA=S:22", "FORMA={E=Efectivo;C=Cheque;T=Transferencia bancaria}",
                         "CANTIDAD=[5;0;0;N]", "FOLIO=F", "POLIZA=P", "FECHA=D", "HORA_T=T", "MOMENTO=T"});
        t_.StartTransaction();
    }
    // Counts through the second connection, so a row that db_ has written but not committed is not
    // counted.
    int Cuenta(const std::string& sql) { return otra_.ExecSQL(sql).ToInt32(); }
    int Id() { return ds_.FieldByName("ID").AsInteger(); }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
    // Members are destroyed in reverse order, so the dataset and the procedures go before the
    // transactions and connections they point to.
    TbrlDADatabase db_, otra_;
    TbrlDATransaction t_, tSp_;
    TbrlDAStoredProc skip_, genId_;
    TbrlIBDataSet ds_;
    ui::ScopedMessageSink sink_;
};

// Needs no database. The bool argument chooses the capital: true gives "Esta frecuencia de pago",
// false gives "el concepto".
TEST(IBDataSetTexto, ElementNounsByGender) {
    TbrlIBDataSet f;
    f.SetNombreElemento("frecuencia de pago");
    f.SetNaturalezaElemento(neFemenino);
    EXPECT_EQ(f.EsteElemento(true), "Esta frecuencia de pago");
    EXPECT_EQ(f.NatChar(), 'a');
    // No gender is set here, so the masculine results show the default.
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
    // Id 3 is the last element, so GetNext answers false. GotoId then moves by id whatever the
    // current position is.
    EXPECT_FALSE(ds_.GetNext());
    ASSERT_TRUE(ds_.GotoId(db::Value(2)));
    EXPECT_EQ(ds_.FieldByName("NOMBRE").AsString(), "Dos");

    // The test never sets ID. The saved row must carry one above 100, clear of the fixture's low
    // ids, and the second connection must find it.
    ds_.Insert();
    ds_.FieldByName("NOMBRE").SetAsString("Nuevo");
    ASSERT_TRUE(ds_.Guardar());
    EXPECT_GT(Id(), 100);
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM CATALOGO_PRUEBA WHERE NOMBRE = 'Nuevo' AND ID > 100"), 1);
    EXPECT_EQ(ds_.LastGuardarError(), 0);
}

TEST_F(IBDataSetTest, ABaseDatasetGivesItsSettingsButNotItsTransaction) {
    // Feminine is not the default, so the odd "Esta concepto" below proves that the gender came
    // from ds_; an uncopied setting would give "Este concepto".
    ds_.SetNaturalezaElemento(neFemenino);
    TbrlIBDataSet copia;
    TbrlDATransaction propia;
    propia.SetDefaultDatabase(&db_);
    propia.StartTransaction();
    // The transaction is set before the base, so the later check shows that SetDataSetBase leaves
    // it in place. copia has no SQL of its own either: GetFirst works with the statements taken
    // from ds_.
    copia.SetTransaction(&propia);
    copia.SetDataSetBase(&ds_);
    EXPECT_EQ(copia.EsteElemento(true), "Esta concepto");
    EXPECT_EQ(copia.FormatoDe("HORA"), "S:22");
    EXPECT_EQ(copia.GetTransaction(), &propia);
    ASSERT_TRUE(copia.GetFirst());
    EXPECT_EQ(copia.FieldByName("ID").AsInteger(), 1);
    propia.Commit();
}

TEST_F(IBDataSetTest, DuplicatesAndVetoedSaves) {
    ASSERT_TRUE(ds_.GetFirst());
    ds_.Edit();
    // "Dos" is the name of row 2, so saving row 1 with it collides. Guardar answers false with
    // code 4 and a message that names the element.
    ds_.FieldByName("NOMBRE").SetAsString("Dos");
    EXPECT_FALSE(ds_.Guardar());
    EXPECT_EQ(ds_.LastGuardarError(), 4);
    EXPECT_EQ(sink_->Last().Text, "Este concepto ya se encuentra registrado.");
    // A failed save leaves the edit open, so it is cancelled before moving to a row again.
    ds_.Cancelar();

    // With the notice off, the same collision is no longer turned into a message and a code: the
    // database exception reaches the caller, who has to catch it.
    ds_.AvisarDuplicado = false;
    ASSERT_TRUE(ds_.GetFirst());
    ds_.Edit();
    ds_.FieldByName("NOMBRE").SetAsString("Tres");
    EXPECT_THROW(ds_.Guardar(), db::DatabaseError);
    ds_.Cancelar();

    // The handler vetoes by setting its error argument. Guardar then answers false with code 3 and
    // the dataset stays in Insert with the typed values, so the user could correct them and save
    // again.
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

    // With Yes queued the delete reaches the refusal: code 3, its own message, and row 3 still
    // there for the second connection. Without a queued answer the default button No applies, as
    // above.
    sink_->QueueAnswer(mrYes);
    EXPECT_FALSE(ds_.Eliminar());
    EXPECT_EQ(ds_.LastEliminarError(), 3);
    EXPECT_EQ(sink_->Last().Text, "No es posible eliminar este concepto porque lo tiene asignado otra carpeta del sistema.");
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM CATALOGO_PRUEBA WHERE ID = 3"), 1);

    otra_.ExecSQL("INSERT INTO CATALOGO_PRUEBA (ID, NOMBRE) VALUES (50, 'Borrable')");
    ASSERT_TRUE(ds_.GotoId(db::Value(50)));
    // The custom question replaces the standard one and is shown without its surrounding blanks.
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
    // The update stays uncommitted, so otraT holds row 2 until the rollback below.
    bloqueo.SQL() << "UPDATE CATALOGO_PRUEBA SET IMPORTE = 1 WHERE ID = 2";
    bloqueo.ExecQuery();
    // Only one answer is queued: the first box gets Retry, the second attempt fails too, and its
    // box takes the default. That makes two messages for one call.
    sink_->QueueAnswer(mrRetry);
    EXPECT_FALSE(ds_.LockRegistroActual(nullptr, true));
    EXPECT_EQ(ds_.LastLockError(), 4);
    ASSERT_EQ(sink_->Count(), 2u);  // retried once, then Aceptar
    EXPECT_EQ(sink_->Last().Text, "Este concepto lo está modificando otro usuario.\rIntente más tarde.");
    EXPECT_FALSE(ds_.EnModificar());
    // The rollback frees the row, so the same call now succeeds and leaves the dataset in edit
    // mode.
    otraT.Rollback();
    EXPECT_TRUE(ds_.LockRegistroActual(nullptr, true));
    EXPECT_TRUE(ds_.EnModificar());
    ds_.Cancelar();
}

// Every format letter: the stored value, the text shown, that text typed back gives the
// stored value again (saved and read back), and a bad text.
TEST_F(IBDataSetTest, FormatsShowTheirTextAndTakeItBack) {
    // Bad texts end in one of three ways: an exception, a null or a replacement value. For
    // example, 40000 does not fit the small integer CANTIDAD and is stored as its maximum 32767,
    // "doce" in IMPORTE becomes 0, and "Vales", which is not in FORMA's list, throws.
    const struct {
        int id;
        const char *campo, *mostrado;
        const char *malo, *error;  // error: the message of the format's own error; nullptr: no error
        const char* guardadoMalo;  // what the bad text stores when it is no error (nullptr: NULL)
    } casos[] = {
        {1, "IMPORTE", "1,234.50", "doce", nullptr, "0"},
        {1, "CANTIDAD", "3", "40000", nullptr, "32767"},
        {1, "HORA", "08:30", "", nullptr, nullptr},
        {1, "FORMA", "Cheque", "Vales", "Error en conversión de tipos para FORMA", nullptr},
        {1, "FOLIO", "A12", "A 1", nullptr, nullptr},
        {1, "POLIZA", "B7", "  ", nullptr, nullptr},
        {2, "POLIZA", "REF-1", "REF 2", nullptr, "REF 2"},
        {1, "FECHA", "05/ene/2024", "31/feb/2024", "", nullptr},
        {1, "HORA_T", "02:05:09 PM", "13:61 PM", "", nullptr},
        {1, "MOMENTO", "02:05:09 PM", "hora", "", nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.campo) + " of " + std::to_string(c.id));
        ASSERT_TRUE(ds_.GotoId(db::Value(c.id)));
        db::Field& f = ds_.FieldByName(c.campo);
        // Taken before Edit as the reference. Typing the shown text must give this value again, so
        // "Cheque" has to return to C.
        const db::Value guardado = f.AsVariant();
        EXPECT_EQ(f.DisplayText(), c.mostrado);
        EXPECT_EQ(ds_.TextoCampo(f), c.mostrado);
        ds_.Edit();
        f.SetText(c.mostrado);
        EXPECT_EQ(f.AsVariant(), guardado) << f.AsString();
        if (c.error) {
            try {
                f.SetText(c.malo);
                // FAIL returns from the test, so the catch below does not take it for the expected
                // error.
                FAIL() << "no error for " << c.malo;
            } catch (const std::exception& e) {
                // An empty expected text means that some exception must come but its wording is
                // not compared.
                if (*c.error) { EXPECT_STREQ(e.what(), c.error); }
            }
            EXPECT_EQ(f.AsVariant(), guardado);
        } else {
            f.SetText(c.malo);
            if (c.guardadoMalo)
                EXPECT_EQ(f.AsString(), c.guardadoMalo);
            else
                EXPECT_TRUE(f.IsNull()) << f.AsString();
        }
        // Drops the edit, so nothing typed here reaches the database and the next case starts from
        // the stored row.
        ds_.Cancelar();
    }

    // A stored "-" apart from blanks shows nothing.
    ASSERT_TRUE(ds_.GotoId(db::Value(3)));
    EXPECT_EQ(ds_.FieldByName("POLIZA").DisplayText(), "");

    // Other typed forms of the same values.
    ASSERT_TRUE(ds_.GotoId(db::Value(1)));
    ds_.Edit();
    // HORA is completed to four digits: "8" becomes 0800 and "12:5" becomes 1205. IMPORTE is
    // rounded to two decimals, 1234.567 to 1234.57, and an empty text counts as 0. Month names are
    // accepted in capitals, and 12:00:00 AM is midnight.
    const struct {
        const char *campo, *texto, *guardado;
    } otros[] = {{"HORA", "8:30", "0830"}, {"HORA", "0830", "0830"}, {"HORA", "8", "0800"}, {"HORA", "12:5", "1205"},
                 {"IMPORTE", "1234.567", "1234.57"}, {"IMPORTE", "", "0"}, {"FORMA", "Transferencia bancaria", "T"},
                 {"FECHA", "6/1/2024", "06/01/2024"}, {"FECHA", "07/ENE/2024", "07/01/2024"},
                 {"HORA_T", "12:00:00 AM", "00:00:00"}, {"HORA_T", "9:15 pm", "21:15:00"},
                 {"MOMENTO", "9:15 pm", "05/01/2024 21:15:00"}};  // the date part stays
    for (const auto& o : otros) {
        ds_.FieldByName(o.campo).SetText(o.texto);
        db::Field& f = ds_.FieldByName(o.campo);
        const auto tipo = f.GetDataType();
        // Date and time fields are compared through a fixed pattern chosen by column type, where
        // nn is the minutes because mm is the month.
        const std::string g = tipo == db::DataType::Date       ? f.AsDateTime().Format("dd/mm/yyyy")
                              : tipo == db::DataType::Time     ? f.AsDateTime().Format("hh:nn:ss")
                              : tipo == db::DataType::DateTime ? f.AsDateTime().Format("dd/mm/yyyy hh:nn:ss")
                                                               : f.AsString();
        EXPECT_EQ(g, o.guardado) << o.campo << " " << o.texto;
    }
    ds_.Cancelar();

    // Every displayed text typed back and saved leaves the row as it was.
    const std::string fila = "SELECT HORA || '|' || FORMA || '|' || IMPORTE || '|' || CANTIDAD || '|' || FOLIO || '|' || "
                             "POLIZA || '|' || FECHA || '|' || HORA_T || '|' || MOMENTO FROM CATALOGO_PRUEBA WHERE ID = 1";
    // In SQL, joining a null gives null for the whole text, so this comparison needs a value in
    // each of the nine columns. Row 1 has them.
    const std::string antes = otra_.ExecSQL(fila).ToString();
    // The row is locked and put in edit mode through the same call the user's edit takes, since
    // this time the changes are really saved.
    ASSERT_TRUE(ds_.LockRegistroActual(nullptr, true));
    for (const char* c : {"HORA", "FORMA", "IMPORTE", "CANTIDAD", "FOLIO", "POLIZA", "FECHA", "HORA_T", "MOMENTO"}) {
        db::Field& f = ds_.FieldByName(c);
        f.SetText(f.DisplayText());
    }
    ASSERT_TRUE(ds_.Guardar());
    EXPECT_EQ(otra_.ExecSQL(fila).ToString(), antes);
}

// A number the "[" format reads but the column cannot hold gets the format's error and
// leaves the stored value; one too small to tell from 0 stores 0.
TEST_F(IBDataSetTest, NumbersBeyondTheColumnAreRefused) {
    ds_.SetFormatos({"CONTEO=[12;0;0;N]", "SALDO=[26;0;0;N]", "CANTIDAD=[5;0;0;N]", "IMPORTE=[15;2;2;N]"});
    // The pairs sit on either side of each column's limit: 2147483647 is 2^31-1 and
    // 9223372036854775807 is 2^63-1, and one more is refused. A double rounds that last number up
    // to 2^63, so reading it through a double could not separate the two. 1e-5000 is below even
    // the smallest 80-bit long double, and must give 0, without a sign, rather than an error.
    const struct {
        const char *campo, *texto;
        const char* guardado;  // nullptr: refused, the value stays
    } casos[] = {
        {"CONTEO", "1e30", nullptr},
        {"CONTEO", "-1e30", nullptr},
        {"CONTEO", "1e-5000", "0"},
        {"CONTEO", "2,147,483,647", "2147483647"},
        {"CONTEO", "2147483648", nullptr},
        {"CONTEO", "-2147483648", "-2147483648"},
        {"CONTEO", "-2147483649", nullptr},
        {"SALDO", "1e30", nullptr},
        {"SALDO", "-1e30", nullptr},
        {"SALDO", "1e-5000", "0"},
        {"SALDO", "9223372036854775807", "9223372036854775807"},
        {"SALDO", "9223372036854775808", nullptr},
        {"SALDO", "-9223372036854775808", "-9223372036854775808"},
        {"SALDO", "-9223372036854775809", nullptr},
        {"CANTIDAD", "1e30", "32767"},  // small integers are clamped
        {"CANTIDAD", "-1e30", "-32768"},
        {"IMPORTE", "1e30", nullptr},
        {"IMPORTE", "-1e-5000", "0"},
    };
    ASSERT_TRUE(ds_.GotoId(db::Value(1)));
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.campo) + " <- " + c.texto);
        ds_.Edit();
        db::Field& f = ds_.FieldByName(c.campo);
        const db::Value antes = f.AsVariant();
        if (c.guardado) {
            f.SetText(c.texto);
            EXPECT_EQ(f.AsString(), c.guardado);
        } else {
            try {
                f.SetText(c.texto);
                // ADD_FAILURE lets the loop go on, so one wrong case does not hide the rest.
                ADD_FAILURE() << "stored " << f.AsString();
            } catch (const TbrlException& e) {
                // Only TbrlException is caught: a raw conversion error of another type would
                // escape and fail the test.
                EXPECT_EQ(e.Message(), std::string("Error en conversión de tipos para ") + c.campo);
            }
            EXPECT_EQ(f.AsVariant(), antes);
        }
        ds_.Cancelar();
    }
}

// The program's controls go through the formats: the edit and the grid model show the
// formatted text and store what is typed; a bad text in the edit is reported and lost.
TEST_F(IBDataSetTest, EditsAndGridsShowAndTakeTheFormattedText) {
    ASSERT_TRUE(ds_.GotoId(db::Value(1)));
    TbrlDBEdit hora;
    hora.SetDataField(&ds_, "HORA");
    EXPECT_EQ(hora.text().toStdString(), "08:30");
    TbrlDBEdit forma;
    forma.SetDataField(&ds_, "FORMA");
    EXPECT_EQ(forma.text().toStdString(), "Cheque");
    // Model columns follow this list: 0 is FORMA, 1 is IMPORTE and 2 is FECHA.
    ui::QueryModel modelo(ds_, {"FORMA", "IMPORTE", "FECHA"});
    EXPECT_EQ(modelo.data(modelo.index(0, 0), Qt::DisplayRole).toString().toStdString(), "Cheque");
    EXPECT_EQ(modelo.data(modelo.index(0, 1), Qt::DisplayRole).toString().toStdString(), "1,234.50");
    // The edit role drops the thousands separator but keeps the two decimals, unlike the display
    // role above.
    EXPECT_EQ(modelo.data(modelo.index(0, 1), Qt::EditRole).toString().toStdString(), "1234.50");
    EXPECT_EQ(modelo.data(modelo.index(0, 2), Qt::DisplayRole).toString().toStdString(), "05/ene/2024");

    ds_.Edit();
    hora.setText("9:45");
    // setText does not emit Qt's textEdited, so the link is marked as modified by hand before the
    // edit is told to store its text.
    hora.DataLink().Modified = true;
    hora.ActualizaCampo();
    EXPECT_EQ(ds_.FieldByName("HORA").AsString(), "0945");
    forma.setText("Vales");
    QFocusEvent sale(QEvent::FocusOut);
    // sendEvent delivers at once, so the message and the unchanged C can be checked on the next
    // lines.
    QApplication::sendEvent(&forma, &sale);
    EXPECT_EQ(sink_->Last().Text, "Error en conversión de tipos para FORMA");
    EXPECT_EQ(ds_.FieldByName("FORMA").AsString(), "C");
    modelo.SetEditable(true);
    EXPECT_TRUE(modelo.setData(modelo.index(0, 0), "Efectivo", Qt::EditRole));
    EXPECT_EQ(ds_.FieldByName("FORMA").AsString(), "E");
    EXPECT_TRUE(modelo.setData(modelo.index(0, 1), "2,000.5", Qt::EditRole));
    EXPECT_DOUBLE_EQ(ds_.FieldByName("IMPORTE").AsFloat(), 2000.5);
    // Commits HORA, FORMA and IMPORTE together, one from the edit and two from the grid. Row 1
    // keeps these values for tests that run later in the process.
    ASSERT_TRUE(ds_.Guardar());
    EXPECT_EQ(otra_.ExecSQL("SELECT HORA || FORMA || IMPORTE FROM CATALOGO_PRUEBA WHERE ID = 1").ToString(),
              "0945E2000.50");
}

// The multi-line edit leaving with a text its field refuses: the format's message, the
// field unchanged, nothing through Qt's event delivery; a good text is stored.
TEST_F(IBDataSetTest, AMultiLineEditReportsARefusedText) {
    test::AvisosExcepcion avisos;
    ASSERT_TRUE(ds_.GotoId(db::Value(1)));
    TbrlDBMultiEdit forma;
    forma.SetDataField(&ds_, "FORMA");
    // Read rather than written as "C", because the previous test saves E in this row when both run
    // in one process.
    const std::string antes = ds_.FieldByName("FORMA").AsString();
    EXPECT_EQ(forma.toPlainText().toStdString(), ds_.TextoCampo(ds_.FieldByName("FORMA")));
    ds_.Edit();
    // Types a text and then makes the control lose the focus, which is when it stores. The event
    // is sent from inside EnElCiclo, so an exception leaving the handler would show in avisos.
    auto sale = [&](const char* texto) {
        forma.setPlainText(QString::fromUtf8(texto));
        test::EnElCiclo([&] {
            QFocusEvent e(QEvent::FocusOut);
            QApplication::sendEvent(&forma, &e);
        });
    };
    sale("Vales");
    ASSERT_EQ(sink_->Count(), 1u);
    EXPECT_EQ(sink_->Last().Type, mtError);
    EXPECT_EQ(sink_->Last().Text, "Error en conversión de tipos para FORMA");
    EXPECT_EQ(ds_.FieldByName("FORMA").AsString(), antes);
    sale("Transferencia bancaria");
    // Still one message in total, so the good text was accepted silently.
    EXPECT_EQ(sink_->Count(), 1u);
    EXPECT_EQ(ds_.FieldByName("FORMA").AsString(), "T");
    ds_.Cancelar();
    EXPECT_EQ(avisos.Avisos(), std::vector<std::string>{});
}

TEST_F(IBDataSetTest, BeforeEliminarIsToldItsSender) {
    otra_.ExecSQL("INSERT INTO CATALOGO_PRUEBA (ID, NOMBRE) VALUES (60, 'Sesenta')");
    otra_.ExecSQL("INSERT INTO CATALOGO_PRUEBA (ID, NOMBRE) VALUES (61, 'Sesenta y uno')");
    std::vector<TbrlIBDataSet::TEmisor> emisores;
    ds_.BeforeEliminar = [&](TbrlIBDataSet::TEmisor e, bool&) { emisores.push_back(e); };
    // Without the question no answer has to be queued; otherwise the default No would stop both
    // deletes.
    ds_.ConfirmaElim = false;
    ASSERT_TRUE(ds_.GotoId(db::Value(60)));
    EXPECT_TRUE(ds_.Eliminar());
    QObject ventana;
    ASSERT_TRUE(ds_.GotoId(db::Value(61)));
    EXPECT_TRUE(ds_.EliminaRegistroActual(&ventana));
    ASSERT_EQ(emisores.size(), 2u);
    // std::get throws if the variant holds the other alternative, so these lines check the kind of
    // sender as well as its address: Eliminar passes the dataset, EliminaRegistroActual the object
    // it was given.
    EXPECT_EQ(std::get<TbrlIBDataSet*>(emisores[0]), &ds_);
    EXPECT_EQ(std::get<QObject*>(emisores[1]), &ventana);
}

TEST_F(IBDataSetTest, LockingAnElementAnotherUserDeleted) {
    otra_.ExecSQL("INSERT INTO CATALOGO_PRUEBA (ID, NOMBRE) VALUES (70, 'Setenta')");
    ASSERT_TRUE(ds_.GotoId(db::Value(70)));
    // The dataset still shows row 70 when the other connection deletes it. Locking must notice
    // that the row is gone and answer code 2, not the 4 of a row in use.
    otra_.ExecSQL("DELETE FROM CATALOGO_PRUEBA WHERE ID = 70");
    EXPECT_FALSE(ds_.LockRegistroActual(nullptr, true));
    EXPECT_EQ(ds_.LastLockError(), 2);
    EXPECT_EQ(sink_->Last().Text, "Este concepto acaba de ser eliminado por otro usuario.");
}

}  // namespace
