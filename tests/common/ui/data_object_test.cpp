// Business data object: wording by gender and count, the delete question, the capture
// form rule, the per-right cache by login, and incomplete authorisation events.
#include <gtest/gtest.h>

#include "common/DADatasetBrl.h"
#include "common/DAStoredProcBrl.h"
#include "common/ExceptionBrl.h"
#include "common/ui/BitacoraBrl.h"
#include "common/ui/ChecadorSeguridadBrl.h"
#include "common/ui/DataObjectBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/FormasBaseBrl.h"
#include "common/ui/QtTestApp.h"
#include "common/ui/UiDbSupport.h"
#include "common/ui/VisorBrl.h"
#include "platform/ui/MessageService.h"

using namespace brl;

namespace {

// Smallest concrete data object: it supplies the singular and plural words, and the gender passed
// to SetNaturaleza decides the articles and endings around them. The sentences checked below are
// therefore built by the base class, not here.
class Tipo : public TbrlDataObject {
public:
    Tipo(TDatObjNaturaleza n, std::string s, std::string p) : singular(std::move(s)), plural(std::move(p)) { SetNaturaleza(n); }
    std::string NombreElemento(TDatObjCase c, TDatObjCardinality k) override {
        std::string r = k == ocSingular ? singular : plural;
        // Raises the first byte alone, so a word has to begin with an ASCII letter: "conceptos"
        // becomes "Conceptos".
        if (c == osMayuscula) r[0] = static_cast<char>(std::toupper(r[0]));
        return r;
    }
    std::string singular, plural;
};

// Capture form that touches no data. Both overrides report success, and a delete leaves its trace
// in the statics.
class Captura : public TbrlFormaCaptura {
public:
    bool DeleteSel(TbrlVisor*, TbrlDataObject*, bool g) override { ++borrados; guardar = g; return true; }
    bool CancelaSel(TbrlVisor*, TbrlDataObject*, bool) override { return true; }
    // Static because Eliminar makes the form through a factory and it is gone before the test can
    // look at it. The count outlives each form, so SetUp has to zero it.
    static inline int borrados = 0;
    static inline bool guardar = false;
};

TEST(DataObjectTexto, WordingByGenderAndCount) {
    Tipo f(onFemenino, "frecuencia", "frecuencias");
    Tipo m(onMasculino, "concepto", "conceptos");
    EXPECT_EQ(f.DelElemento(ocSingular), "de la frecuencia");
    EXPECT_EQ(f.DelElemento(ocPlural), "de las frecuencias");
    EXPECT_EQ(m.DelElemento(ocSingular), "del concepto");
    // A count of 1 takes the singular and drops the number, while 3 takes the plural and shows it.
    // Zero, checked below, is worded like 1.
    EXPECT_EQ(m.LosNElementos(osMinuscula, 1), "el concepto");
    EXPECT_EQ(m.LosNElementos(osMayuscula, 3), "Los 3 conceptos");
    EXPECT_EQ(f.LosNElementos(osMinuscula, 0), "la frecuencia");
}

class DataObjectTest : public uitest::UiDbSuite {
protected:
    void SetUp() override {
        UiDbSuite::SetUp();
        uitest::Conecta(meta_, dbs_->Metadatos());
        // A second connection to the Config database, apart from the config_ that the checker
        // uses, so a test can change rights behind the checker's back.
        otraConfig_.SetDatabase(dbs_->Config().string());
        otraConfig_.DBParams() = {"user_name=SYSDBA", "password=masterkey"};
        otraConfig_.Open();
        // Rights point at users by id, so they are cleared before the users, and ANA is inserted
        // before her right '200'.
        otraConfig_.ExecSQL("DELETE FROM DERECHOS_USUARIOS");
        otraConfig_.ExecSQL("DELETE FROM USUARIOS");
        otraConfig_.ExecSQL("INSERT INTO USUARIOS (USUARIO_ID, NOMBRE) VALUES (5, 'ANA')");
        otraConfig_.ExecSQL("INSERT INTO DERECHOS_USUARIOS VALUES (5, '200')");
        // MATCHING updates the row when key '200' is already there, so running SetUp again does
        // not add a duplicate.
        meta_.ExecSQL("UPDATE OR INSERT INTO OBJETOS_SEGURIDAD VALUES ('200', 'Eliminar', 'N') MATCHING (CLAVE_OBJETO)");
        // Each procedure needs its own database and transaction: the right is looked up in Config,
        // the description of the action in Metadatos.
        for (auto [sp, db, t, n] : {std::tuple{&spDer_, &config_, &tCfg_, "DERECHO_HABILITADO"},
                                    std::tuple{&spObj_, &meta_, &tMeta_, "GET_OBJETO_SEGURIDAD"}}) {
            t->SetDefaultDatabase(db);
            sp->SetDatabase(db);
            sp->SetTransaction(t);
            sp->SetStoredProcName(n);
        }
        // The login under which a granted right is remembered. One test changes it halfway, so it
        // is set again here each time.
        ValoresProcesoInicio().NombreUsuario = "ANA";
        Captura::borrados = 0;
    }
    // The checker is global and was given pointers to members of this fixture, so it has to go
    // before they do. A checker left behind would also make the next CreaChecadorSeguridad call do
    // nothing.
    void TearDown() override { LimpiaChecadorSeguridad(); }
    // Members are destroyed in reverse order, so the databases declared here outlive the
    // transactions and procedures that refer to them.
    TbrlDADatabase meta_, otraConfig_;
    TbrlDATransaction tCfg_, tMeta_;
    TbrlDAStoredProc spDer_, spObj_;
    ui::ScopedMessageSink sink_;
};

TEST_F(DataObjectTest, DeleteAsksByGenderAndCountAndRunsTheCaptureForm) {
    // With true as first argument the checker grants rights without asking the database, so
    // Eliminar gets as far as its question.
    CreaChecadorSeguridad(true, -1, &config_, &spObj_, &spDer_);
    TbrlVisor visor;
    visor.SetDatabase(&empresa_);
    visor.AddTable("A");
    visor.AddSelectLine("A", "A.*");
    visor.AddFromLine("A", "ELEMENTOS_PRUEBA A");
    visor.AddCol("NOMBRE", "Nombre", 10, "A.NOMBRE");
    visor.AbreVisor();
    visor.MuestraGrid();
    TbrlFormaCaptura* forma = nullptr;
    Tipo f(onFemenino, "frecuencia de pago", "frecuencias de pago");
    // The factory makes the form on demand and forma is the slot Eliminar keeps it in. The slot
    // has to be null when Eliminar starts, as the last part of this test shows.
    f.SetFormaCaptura([](QWidget*) { return new Captura; }, &forma);
    visor.SelectRows({0});
    // No answer is queued, so the sink returns the default, No, and the form is never asked to
    // delete. One selected row gives the singular, with the feminine "seleccionada".
    f.Eliminar(&visor);
    EXPECT_EQ(sink_->Last().Text, "¿Desea eliminar permanentemente la frecuencia de pago seleccionada?");
    EXPECT_EQ(sink_->Last().DefaultCaption, "&No");
    EXPECT_EQ(Captura::borrados, 0);

    Tipo m(onMasculino, "concepto", "conceptos");
    m.SetFormaCaptura([](QWidget*) { return new Captura; }, &forma);
    visor.SelectRows({0, 1, 2});
    // Answers are queued before the call, because Eliminar asks and acts in one go.
    sink_->QueueAnswer(mrYes);
    m.Eliminar(&visor);
    EXPECT_EQ(sink_->Last().Text, "¿Desea eliminar permanentemente los 3 conceptos seleccionados?");
    // Counts calls, not rows: the three selected rows go to the form in a single DeleteSel.
    EXPECT_EQ(Captura::borrados, 1);
    // The slot is empty again after a delete, which lets the next Eliminar pass its check.
    EXPECT_EQ(forma, nullptr);

    Captura abierta;
    // Simulates a capture form that is still open: a slot already in use must make Eliminar throw
    // instead of replacing it.
    forma = &abierta;
    sink_->QueueAnswer(mrYes);
    try {
        m.Eliminar(&visor);
        // FAIL returns from the test without throwing, so the handler below cannot hide it.
        FAIL();
    } catch (const TbrlException& e) {
        EXPECT_STREQ(e.what(), "Error en objeto de datos: Forma de captura no debe existir");
    }
}

TEST_F(DataObjectTest, AHeldRightIsAskedOncePerLogin) {
    // Id 5 is ANA, who holds '200' at this point. With false as first argument the checker really
    // looks it up.
    CreaChecadorSeguridad(false, 5, &config_, &spObj_, &spDer_);
    Tipo m(onMasculino, "concepto", "conceptos");
    // The key in fourth place guards deleting; the other operations have none. The last text is
    // the name quoted in the refusal.
    m.SetDatosSeguridad("", "", "", "200", "", "", "", "Conceptos");
    EXPECT_TRUE(m.DerechoAutorizado(nullptr, ooEliminar));
    // The right disappears from the table, so the second true can come from nowhere but the cache.
    otraConfig_.ExecSQL("DELETE FROM DERECHOS_USUARIOS");
    EXPECT_TRUE(m.DerechoAutorizado(nullptr, ooEliminar));  // cached
    EXPECT_EQ(sink_->Count(), 0u);
    // A new login makes the cached answer invalid. The checker still asks for id 5, whose right is
    // now gone, hence the refusal.
    ValoresProcesoInicio().NombreUsuario = "OTRO";
    EXPECT_FALSE(m.DerechoAutorizado(nullptr, ooEliminar));  // asked again: refused
    ASSERT_EQ(sink_->Count(), 1u);
    // "Eliminar" is the description stored for '200'. Its 'N' means no other user may authorise,
    // so this is a plain warning and not a question.
    EXPECT_EQ(sink_->Last().Text, "No está autorizado para efectuar la acción \"Eliminar\" sobre \"Conceptos\".");
    EXPECT_TRUE(m.DerechoAutorizado(nullptr, ooNuevo));     // no key: not guarded
    EXPECT_FALSE(m.DerechoAutorizado(nullptr, ooCancelar));  // not a checked operation
}

TEST_F(DataObjectTest, IncompleteEventWithAnEmptyDatasetIsNotWritten) {
    Tipo m(onMasculino, "elemento", "elementos");
    m.SetDatabase(&empresa_);
    m.SetNombreTabla("ELEMENTOS_PRUEBA");
    m.SetCampoNombre("NOMBRE");
    TbrlDATransaction t;
    t.SetDefaultDatabase(&empresa_);
    TbrlDADataset ds;
    ds.SetDatabase(&empresa_);
    ds.SetTransaction(&t);
    ds.SelectSQL() << "SELECT ID, NOMBRE FROM ELEMENTOS_PRUEBA WHERE ID = :ID";
    ds.ParamByName("ID").SetAsInteger(2);
    t.StartTransaction();
    ds.Open();
    m.SetDataSetElemento(&ds);
    m.GuardaEventoAutorizacion("\"Abrir\" sobre \"Elementos\"", true, false);
    m.AgregaInfoPartida("Partida", "1");
    // The pending event is found at position 0; -1, at the end of this test, means there is none.
    EXPECT_EQ(m.ExisteEvento("Abrir"), 0);
    // Ends the capture and writes the event with its details. The row can be read through otra_
    // although t is not committed until the end.
    m.NotificaFinCaptura(true);
    const std::string larga = otra_.ExecSQL("SELECT DESCRIPCION_LARGA FROM BITACORA WHERE DESCRIPCION_CORTA = "
                                            "'\"Abrir\" sobre \"Elementos\"'").ToString();
    // One name=value line per detail, each ended by CRLF: the name field of record 2 first, the
    // line added by AgregaInfoPartida last.
    EXPECT_EQ(larga, "NOMBRE=Luis\r\nAutorizador=\r\nPartida=1\r\n");

    // The parameter is changed while the dataset is closed. No element has id -1, so it reopens
    // without rows and the event has no record to describe.
    ds.Close();
    ds.ParamByName("ID").SetAsInteger(-1);
    ds.Open();
    m.GuardaEventoAutorizacion("\"Nuevo\" sobre \"Elementos\"", true, false);
    m.NotificaFinCaptura(true);
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM BITACORA WHERE DESCRIPCION_CORTA STARTING WITH '\"Nuevo\"'"), 0);
    EXPECT_EQ(m.ExisteEvento("Nuevo"), -1);
    t.Commit();
}

}  // namespace
