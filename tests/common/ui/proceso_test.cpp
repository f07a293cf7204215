// Process template: the run's order of hooks, outcome messages, rollback of the join,
// the semaphore taken without waiting, the progress sink of a run without a display,
// group filters, classifier values and a failure inside the progress window.
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/SemaforoBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/ButtonBrl.h"
#include "common/ui/DlgSelClasifReportesFrm.h"
#include "common/ui/EditNombreBrl.h"
#include "common/ui/ProcesoTmpltFrm.h"
#include "common/ui/ProgresoFrm.h"
#include "common/ui/SelectorBrl.h"
#include "common/ui/QtTestApp.h"
#include "common/ui/UiDbSupport.h"
#include "common/ui/VisorBrl.h"
#include "platform/ui/MessageService.h"

using namespace brl;

namespace {

// A process over the test elements that records each one in the join's transaction.
class ProcesoPrueba : public TProcesoTmpltForm {
public:
    std::string where = "1=1";
    bool conQuery = true;
    int fallaEn = 0;  // 1-based record that fails; 0 none
    int lanzaEn = 0;  // 1-based record that raises; 0 none
    ProcesoPrueba() {
        // This process groups: the filters follow the choice.
        QObject::connect(rdbtnAgrupados, &QRadioButton::clicked, this, [this] { rdbtnTodosClick(rdbtnAgrupados); });
    }
    std::vector<int> ofrecidos;
    std::vector<std::string> hooks;

protected:
    void GetQuery(db::SqlLines& q) override {
        if (!conQuery) return;
        q << "SELECT A.ID, A.NOMBRE" << "FROM ELEMENTOS_PRUEBA A";
    }
    void AgregaCondiciones() override { AgregaCondicion(where); }
    void AgregaOrderBy(db::SqlLines& q) override { q << "ORDER BY A.ID"; }
    bool ProcesaRegistro() override {
        const int id = dtstJoin().FieldByName("ID").AsInteger();
        ofrecidos.push_back(id);
        if (static_cast<int>(ofrecidos.size()) == lanzaEn) throw TbrlException("Registro ilegible", 0, "");
        TbrlDAQuery ins;
        ins.SetDatabase(dtstJoin().GetDatabase());
        ins.SetTransaction(dtstJoin().GetTransaction());
        ins.SQL() << "INSERT INTO PROCESADOS_PRUEBA (ID) VALUES (:ID)";
        ins.ParamByName("ID").SetAsInteger(id);
        ins.ExecQuery();
        return static_cast<int>(ofrecidos.size()) != fallaEn;
    }
    void InicializarProceso() override { hooks.push_back("InicializarProceso"); }
    bool PreCalculo() override { hooks.push_back("PreCalculo"); return true; }
    void SalvaOtrasOpciones() override { hooks.push_back("SalvaOtrasOpciones"); }
    void FinProcesoSalvaOpciones() override { hooks.push_back("FinProcesoSalvaOpciones"); }
    void FinProcesoOk() override { hooks.push_back("FinProcesoOk"); }
    void FinErrorProceso() override { hooks.push_back("FinErrorProceso"); }
    void FinProcesoCancelado() override { hooks.push_back("FinProcesoCancelado"); }
};

class ProcesoTest : public uitest::UiDbSuite {
protected:
    static void SetUpTestSuite() {
        const auto sql = test::SourceDir() / "tests" / "common" / "ui" / "sql";
        dbs_ = std::make_unique<test::FbDatabases>(std::vector{sql / "ui_prueba.sql", sql / "proceso_prueba.sql"});
    }
    std::unique_ptr<TbrlDADataset> Catalogo(const std::string& tabla) {
        auto d = std::make_unique<TbrlDADataset>();
        d->SetDatabase(&empresa_);
        d->SetTransaction(&p_.trnsBrelanto());
        d->SelectSQL().SetText("SELECT * FROM " + tabla + " ORDER BY TIPO");
        d->Open();
        return d;
    }
    void SetUp() override {
        UiDbSuite::SetUp();
        otra_.ExecSQL("DELETE FROM PROCESADOS_PRUEBA");
        p_.SetDatabase(&empresa_);
        p_.SetConfigDatabase(&config_);
        p_.NombreProceso = "ProcesoPrueba";
        p_.ClaveSemaforo = "PROCESO_PRUEBA";
    }
    void TearDown() override { SetFabricaProgreso(nullptr); }
    ProcesoPrueba p_;
    ui::ScopedMessageSink sink_;
};

TEST_F(ProcesoTest, AFailingRecordStopsTheRunAndRollsBack) {
    p_.fallaEn = 3;
    p_.Aplicar();
    EXPECT_EQ(p_.ofrecidos, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(p_.hooks, (std::vector<std::string>{"InicializarProceso", "PreCalculo", "FinErrorProceso"}));
    ASSERT_EQ(sink_->Count(), 1u);
    EXPECT_EQ(sink_->Last().Type, mtError);
    EXPECT_EQ(sink_->Last().Text, "Proceso terminado por error encontrado.");
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM PROCESADOS_PRUEBA"), 0);
    EXPECT_EQ(p_.result(), 0);  // the form stays open
    EXPECT_EQ(p_.dtstJoin().SelectSQL().Text(),
              "SELECT A.ID, A.NOMBRE\nFROM ELEMENTOS_PRUEBA A\nWHERE\n1=1\nORDER BY A.ID\n");
}

TEST_F(ProcesoTest, EmptyJoinEndsWellAndSavesTheOptions) {
    p_.where = "A.ID < 0";
    p_.SalvarOpciones = true;
    p_.Aplicar();
    EXPECT_TRUE(p_.ofrecidos.empty());
    EXPECT_EQ(p_.hooks, (std::vector<std::string>{"SalvaOtrasOpciones", "InicializarProceso", "PreCalculo",
                                                  "FinProcesoSalvaOpciones", "FinProcesoOk"}));
    ASSERT_EQ(sink_->Count(), 1u);
    EXPECT_EQ(sink_->Last().Type, mtInformacion);
    EXPECT_EQ(sink_->Last().Text, "Proceso concluido.");
    EXPECT_EQ(p_.result(), mrOk);  // CerrarForma
    EXPECT_TRUE(p_.CargaOpcionesProceso("ProcesoPrueba"));
    EXPECT_FALSE(p_.CargaOpcionesProceso("OtroProceso"));
}

TEST_F(ProcesoTest, NoQueryRaisesAndFreesTheSemaphore) {
    p_.conQuery = false;
    try {
        p_.Aplicar();
        FAIL();
    } catch (const TbrlException& e) {
        EXPECT_STREQ(e.what(), "Si no hay query, se debe hacer override a Proceso.");
    }
    TbrlSemaforo otro;
    otro.SetDatabase(&otra_);
    EXPECT_TRUE(otro.GetSemaforoNoWait("PROCESO_PRUEBA"));
    otro.RelSemaforos();
    EXPECT_EQ(sink_->Count(), 0u);
}

TEST_F(ProcesoTest, SecondRunWithTheSameSemaphoreIsRefused) {
    TbrlSemaforo otro;
    otro.SetDatabase(&otra_);
    ASSERT_TRUE(otro.GetSemaforoNoWait("PROCESO_PRUEBA"));
    p_.Aplicar();
    EXPECT_TRUE(p_.ofrecidos.empty());
    EXPECT_TRUE(p_.hooks.empty());
    ASSERT_EQ(sink_->Count(), 1u);
    EXPECT_EQ(sink_->Last().Text, "El proceso está siendo efectuado por otro usuario.");
    otro.RelSemaforos();
    p_.Aplicar();
    EXPECT_EQ(p_.ofrecidos.size(), 5u);
}

TEST_F(ProcesoTest, HeadlessProgressRunsWithoutWaitingAndCanCancel) {
    p_.MostrarProgreso = true;
    p_.TextoProceso = "Procesando";
    p_.CaptionCancelar = "Cancelar";
    p_.Aplicar();  // offscreen: the progress goes to a sink, nothing waits
    EXPECT_EQ(p_.ofrecidos.size(), 5u);
    EXPECT_EQ(sink_->Last().Text, "Proceso concluido.");

    auto progreso = std::make_shared<TbrlProgresoSinPantalla>();
    progreso->CancelaDespuesDe(2);
    SetFabricaProgreso([&](QObject*) { return progreso; });
    p_.ofrecidos.clear();
    p_.Aplicar();
    EXPECT_EQ(p_.ofrecidos.size(), 2u);
    EXPECT_EQ(progreso->Datos().Maximo, 5);
    EXPECT_EQ(progreso->Datos().Texto, "Procesando");
    EXPECT_EQ(p_.hooks.back(), "FinProcesoCancelado");
    EXPECT_EQ(sink_->Last().Text, "Proceso cancelado.");
    EXPECT_EQ(p_.ListaMensajes(), nullptr);  // the window is gone
}

TEST_F(ProcesoTest, PeriodAndOneElementChecks) {
    QDateEdit ini, fin;
    p_.FechaInicial = &ini;
    p_.FechaFinal = &fin;
    ini.setDate(QDate(2024, 3, 2));
    fin.setDate(QDate(2024, 3, 1));
    p_.Aplicar();
    EXPECT_TRUE(p_.hooks.empty());
    EXPECT_EQ(sink_->Last().Text, "El período indicado no puede ser procesado.\r\nFavor de verificar las fechas.");
    fin.setDate(QDate(2024, 3, 2));
    p_.Aplicar();
    EXPECT_EQ(p_.ofrecidos.size(), 5u);

    QRadioButton uno;
    p_.SetRdbtnUnElemento(&uno);
    TbrlDBEditNombre edit;
    p_.AddFiltroUnElemento(&edit);
    uno.setChecked(true);
    EXPECT_THROW(p_.Aplicar(), TbrlException);
    edit.setText("Marta");
    edit.FieldId = 3;
    p_.TablaEje = "A";
    p_.CampoEje = "ID";
    p_.ofrecidos.clear();
    p_.Aplicar();
    EXPECT_EQ(p_.ofrecidos, std::vector<int>{3});
    EXPECT_NE(p_.dtstJoin().SelectSQL().Text().find("WHERE\nA.ID= 3\nAND\n1=1"), std::string::npos);
}

TEST_F(ProcesoTest, ViewerSelectionChoosesOneOrSelectedElements) {
    TbrlVisor visor;
    visor.SetDatabase(&empresa_);
    visor.AddTable("A");
    visor.AddSelectLine("A", "A.*");
    visor.AddFromLine("A", "ELEMENTOS_PRUEBA A");
    visor.AddCol("ID", "Id", 5, "A.ID");
    visor.AddCol("NOMBRE", "Nombre", 10, "A.NOMBRE");
    visor.SetNomGrid("VisorElementos");
    visor.AbreVisor();
    visor.MuestraGrid();  // by ID: 1..5
    QWidget grupo;  // the choices exclude each other as on a form
    QRadioButton seleccionados(&grupo), uno(&grupo);
    TbrlDBEditNombre edit;
    edit.DataLink().DataField = "NOMBRE";
    edit.DataFieldId = "ID";
    p_.SetRdbtnSeleccionados(&seleccionados);
    p_.SetRdbtnUnElemento(&uno);
    p_.AddFiltroUnElemento(&edit);
    p_.VistaEje = "VisorElementos;VisorOtros";
    p_.TablaEje = "A";
    p_.CampoEje = "ID";
    p_.MostrarFormaModal = false;

    visor.SelectRows({2});
    EXPECT_EQ(p_.ShowProceso(&visor), 0);
    EXPECT_TRUE(uno.isChecked());
    EXPECT_FALSE(seleccionados.isEnabled());
    EXPECT_EQ(edit.text().toStdString(), "Marta");
    EXPECT_EQ(edit.FieldId, 3);
    EXPECT_TRUE(edit.isEnabled());  // the choice handler ran for the one-element radio

    visor.SelectRows({1, 3});
    p_.ShowProceso(&visor);
    EXPECT_TRUE(seleccionados.isChecked());
    EXPECT_FALSE(edit.isEnabled());
    p_.Aplicar();
    EXPECT_EQ(p_.ofrecidos, (std::vector<int>{2, 4}));
    EXPECT_NE(p_.dtstJoin().SelectSQL().Text().find("JOIN BOOKMARKS_REPORTES\nON (OBJETO_ID = A.ID\nAND REPORTE_ID ="),
              std::string::npos);
    EXPECT_EQ(Cuenta("SELECT COUNT(*) FROM BOOKMARKS_REPORTES"), 0);  // rolled back with the join
    p_.hide();

    // Classifiers of the type make the classifier choice available.
    p_.TipoClasificador = "EMP";
    EXPECT_FALSE(p_.GetHayClasificadores());
    otra_.ExecSQL("INSERT INTO CLASIFICADORES_CAT VALUES (9, 'Zona', 'EMP')");
    EXPECT_TRUE(p_.GetHayClasificadores());
    otra_.ExecSQL("DELETE FROM CLASIFICADORES_CAT WHERE CLASIFICADOR_ID = 9");
}

TEST_F(ProcesoTest, GroupFilterSelectsTheElementsOfTheCatalogueRow) {
    auto tipos = Catalogo("TIPOS_PRUEBA");
    auto vacio = Catalogo("VACIO_PRUEBA");
    p_.slctrPrimElem->LookupTable = tipos.get();
    p_.slctrPrimElem->LookupField = "TIPO";
    p_.slctrPrimElem->Selected = {"NOMBRE\t20\tNombre"};
    p_.slctrPrimElem->Inicializa();
    QCheckBox chkVacio;
    TbrlSelector slctrVacio;
    slctrVacio.LookupTable = vacio.get();
    slctrVacio.LookupField = "TIPO";
    p_.AddFiltroProceso(p_.chkbxPrimElem, p_.slctrPrimElem, "Tipo");
    p_.AddFiltroProceso(&chkVacio, &slctrVacio, "Vacío");
    ASSERT_EQ(p_.FiltrosProceso().size(), 1u);  // the empty catalogue takes no part
    EXPECT_FALSE(chkVacio.isEnabled());
    EXPECT_EQ(p_.FiltrosProceso()[0]->GetDisplayField(), "NOMBRE");
    EXPECT_EQ(p_.FiltrosProceso()[0]->GetLookupField(), "TIPO");
    p_.TablaEje = "A";
    p_.CampoEje = "ID";
    p_.TipoClasificador = "E";  // the classifier choice shows too
    p_.MostrarFormaModal = false;
    p_.ShowProceso(nullptr);
    // The default row (ES_PREDET) is shown; nothing is filtered while "Todos" is chosen.
    EXPECT_TRUE(p_.rdbtnAgrupados->isEnabled());
    EXPECT_EQ(p_.FiltrosProceso()[0]->FDisplayText, "Temporal");
    EXPECT_EQ(p_.slctrPrimElem->Value(), "T");
    EXPECT_FALSE(p_.chkbxPrimElem->isEnabled());
    EXPECT_FALSE(p_.slctrPrimElem->isEnabled());

    p_.rdbtnAgrupados->click();
    EXPECT_TRUE(p_.chkbxPrimElem->isEnabled());
    EXPECT_FALSE(p_.slctrPrimElem->isEnabled());  // until its box is checked
    p_.Aplicar();
    EXPECT_EQ(p_.ofrecidos.size(), 5u);

    p_.chkbxPrimElem->click();
    EXPECT_TRUE(p_.slctrPrimElem->isEnabled());
    EXPECT_EQ(p_.slctrPrimElem->currentText().toStdString(), "Temporal");
    {
        const auto png = test::BinaryDir() / "screenshots" / "proceso_tmplt.png";
        std::filesystem::create_directories(png.parent_path());
        EXPECT_TRUE(p_.grab().save(QString::fromStdString(png.string())));
    }
    const struct {
        std::string nombre;
        std::vector<int> elementos;
        std::string condicion;
    } casos[] = {
        {"Temporal", {3}, "A.TIPO = 'T'"},
        {"Empleado", {1, 5}, "A.TIPO = 'E'"},
        {"Comilla", {}, "A.TIPO = ''''"},  // a quote inside the value
    };
    for (const auto& c : casos) {
        p_.slctrPrimElem->setEditText(QString::fromStdString(c.nombre));
        p_.slctrPrimElemExit(p_.slctrPrimElem);
        EXPECT_EQ(p_.FiltrosProceso()[0]->FDisplayText, c.nombre);
        p_.ofrecidos.clear();
        p_.Aplicar();
        EXPECT_EQ(p_.ofrecidos, c.elementos) << c.nombre;
        EXPECT_NE(p_.dtstJoin().SelectSQL().Text().find("WHERE\n" + c.condicion + "\nAND\n1=1"), std::string::npos)
            << p_.dtstJoin().SelectSQL().Text();
    }
    // Back to "Todos": the filter takes no part and its controls are disabled.
    p_.rdbtnTodos->click();
    EXPECT_FALSE(p_.chkbxPrimElem->isEnabled());
    EXPECT_FALSE(p_.slctrPrimElem->isEnabled());
    p_.ofrecidos.clear();
    p_.Aplicar();
    EXPECT_EQ(p_.ofrecidos.size(), 5u);
    p_.hide();
}

TEST_F(ProcesoTest, ClassifierValuesChosenInTheDialogSelectTheirElements) {
    p_.TipoClasificador = "E";
    p_.TablaEjeClasif = "A";
    p_.CampoEjeClasif = "ID";
    p_.MostrarFormaModal = false;
    p_.ShowProceso(nullptr);
    EXPECT_TRUE(p_.rdbtnClasificados->isVisibleTo(&p_));
    EXPECT_TRUE(p_.rdbtnClasificados->isEnabled());
    EXPECT_FALSE(p_.cmbxClasifValores->isEnabled());
    p_.rdbtnClasificados->click();
    EXPECT_TRUE(p_.cmbxClasifValores->isEnabled());

    // No value chosen: three NULL pairs, every classified element.
    p_.Aplicar();
    EXPECT_EQ(p_.ofrecidos, (std::vector<int>{1, 2, 3, 4}));

    // The combo's drop-down is the classifier selection; the person picks two values.
    bool dialogo = false;
    QTimer::singleShot(0, [&] {
        auto* d = dynamic_cast<TSelClasifReportesForm*>(QApplication::activeModalWidget());
        if (!d) return;
        dialogo = d->windowTitle() == "Clasificadores de empleados";
        d->InsertaRenglon();
        d->SetClasificador("Zona");
        d->SetValor("Norte");
        d->InsertaRenglon();
        d->SetClasificador("Turno");
        d->SetValor("Matutino");
        d->actnAceptar();
    });
    p_.cmbxClasifValores->showPopup();
    EXPECT_TRUE(dialogo);
    EXPECT_EQ(p_.cmbxClasifValores->currentText().toStdString(), "Norte; Matutino");
    EXPECT_EQ(p_.cmbxClasifValores->toolTip().toStdString(), "Norte; Matutino");
    p_.ofrecidos.clear();
    p_.Aplicar();
    EXPECT_EQ(p_.ofrecidos, (std::vector<int>{1, 4}));
    EXPECT_NE(p_.dtstJoin().SelectSQL().Text().find(
                  "JOIN ORSP_GET_ELEMS_N_VAL_CLASIF('A', 'Zona', 'Norte', 'Turno', 'Matutino', NULL, NULL) GENVC"),
              std::string::npos);

    // Cancelling the dialog keeps the choice.
    QTimer::singleShot(0, [&] {
        if (auto* d = dynamic_cast<TSelClasifReportesForm*>(QApplication::activeModalWidget())) {
            d->EliminaRenglon();
            d->reject();
        }
    });
    p_.cmbxClasifValores->showPopup();
    EXPECT_EQ(p_.cmbxClasifValores->currentText().toStdString(), "Norte; Matutino");
    p_.ofrecidos.clear();
    p_.Aplicar();
    EXPECT_EQ(p_.ofrecidos, (std::vector<int>{1, 4}));
    p_.hide();
}

TEST_F(ProcesoTest, ClassifierComboKeysOpenTheSelection) {
    int abiertas = 0;
    p_.cmbxClasifValores->OnDropDown = [&] { ++abiertas; };
    const struct {
        int tecla;
        Qt::KeyboardModifiers mod;
        QString texto;
        int abre;
    } casos[] = {
        {Qt::Key_F4, Qt::NoModifier, "", 1},  {Qt::Key_A, Qt::NoModifier, "a", 1},
        {Qt::Key_7, Qt::NoModifier, "7", 1},  {Qt::Key_Space, Qt::NoModifier, " ", 1},
        {Qt::Key_F1, Qt::NoModifier, "", 0},  {Qt::Key_A, Qt::AltModifier, "a", 0},
        {Qt::Key_Minus, Qt::NoModifier, "-", 0},
    };
    for (const auto& c : casos) {
        abiertas = 0;
        QKeyEvent e(QEvent::KeyPress, c.tecla, c.mod, c.texto);
        QApplication::sendEvent(p_.cmbxClasifValores, &e);
        EXPECT_EQ(abiertas, c.abre) << c.tecla;
    }
}

TEST_F(ProcesoTest, AFailureInsideTheProgressWindowReachesTheCaller) {
    SetFabricaProgreso([](QObject*) { return std::make_shared<TProgresoForm>(nullptr); });
    p_.MostrarProgreso = true;
    p_.CaptionCancelar = "Cancelar";
    p_.lanzaEn = 2;
    try {
        p_.Aplicar();
        FAIL() << "the failure did not reach the caller";
    } catch (const TbrlException& e) {
        EXPECT_STREQ(e.what(), "Registro ilegible");
    }
    EXPECT_EQ(p_.ofrecidos, (std::vector<int>{1, 2}));  // the run ended at the failing record
    EXPECT_EQ(p_.hooks, (std::vector<std::string>{"InicializarProceso", "PreCalculo"}));  // no outcome hook
    EXPECT_EQ(sink_->Count(), 0u);
    EXPECT_EQ(p_.ListaMensajes(), nullptr);
    EXPECT_EQ(ProgresoActual(), nullptr);
    TbrlSemaforo otro;
    otro.SetDatabase(&otra_);
    EXPECT_TRUE(otro.GetSemaforoNoWait("PROCESO_PRUEBA"));  // released
    otro.RelSemaforos();
    // The next run in a window goes well.
    p_.lanzaEn = 0;
    p_.ofrecidos.clear();
    p_.Aplicar();
    EXPECT_EQ(p_.ofrecidos.size(), 5u);
    EXPECT_EQ(sink_->Last().Text, "Proceso concluido.");
}

// "&Aplicar" clicked on the shown form: a run that fails shows its failure's message and
// leaves the form as it was; the same form then runs well.
TEST_F(ProcesoTest, AplicarOfAShownFormReportsTheFailureAndRunsAgain) {
    test::AvisosExcepcion avisos;
    p_.MostrarFormaModal = false;
    p_.CerrarForma = false;
    EXPECT_EQ(p_.ShowProceso(nullptr), 0);
    ASSERT_TRUE(p_.isVisible());
    auto aplica = [&] { test::EnElCiclo([&] { QTest::mouseClick(p_.btnAplicar, Qt::LeftButton); }); };
    const struct {
        const char* caso;
        int lanzaEn;
        const char* where;
        const char* mensaje;  // the start of the failure's message
    } fallas[] = {
        {"a record that raises a domain error", 2, "1=1", "Registro ilegible"},
        {"a query the database refuses", 0, "A.NO_EXISTE = 1", "Error #335544569.\r"},
    };
    for (const auto& f : fallas) {
        SCOPED_TRACE(f.caso);
        sink_->Clear();
        p_.lanzaEn = f.lanzaEn;
        p_.where = f.where;
        aplica();
        ASSERT_EQ(sink_->Count(), 1u);
        EXPECT_EQ(sink_->Last().Type, mtError);
        EXPECT_EQ(sink_->Last().Text.rfind(f.mensaje, 0), 0u) << sink_->Last().Text;
        EXPECT_TRUE(p_.isVisible());
        EXPECT_TRUE(p_.btnAplicar->isEnabled());
        TbrlSemaforo otro;
        otro.SetDatabase(&otra_);
        EXPECT_TRUE(otro.GetSemaforoNoWait("PROCESO_PRUEBA"));  // released
        otro.RelSemaforos();
    }
    sink_->Clear();
    p_.lanzaEn = 0;
    p_.where = "1=1";
    p_.ofrecidos.clear();
    aplica();
    EXPECT_EQ(p_.ofrecidos.size(), 5u);
    ASSERT_EQ(sink_->Count(), 1u);
    EXPECT_EQ(sink_->Last().Text, "Proceso concluido.");
    EXPECT_EQ(avisos.Avisos(), std::vector<std::string>{});
    p_.hide();
}

TEST(ProcesoTexto, ClassifierJoinPassesThreePairs) {
    EXPECT_EQ(TProcesoTmpltForm::JoinClasificadores({}, "A", "EMPLEADO_ID"),
              (std::vector<std::string>{"JOIN ORSP_GET_ELEMS_N_VAL_CLASIF('A', NULL, NULL, NULL, NULL, NULL, NULL) GENVC",
                                        "ON (A.EMPLEADO_ID = GENVC.ELEMENTO_ID)"}));
    const auto tres = TProcesoTmpltForm::JoinClasificadores({{"Zona", "Norte"}, {"Nivel", "O'Brien"}, {"X", "Y"}}, "E", "ID");
    EXPECT_EQ(tres[0], "JOIN ORSP_GET_ELEMS_N_VAL_CLASIF('A', 'Zona', 'Norte', 'Nivel', 'O''Brien', 'X', 'Y') GENVC");
}

}  // namespace
