// Process template: the run's order of hooks, outcome messages, rollback of the join,
// the semaphore taken without waiting, the progress sink of a run without a display.
#include <QDateEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "common/DADatasetBrl.h"
#include "common/ExceptionBrl.h"
#include "common/SemaforoBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/ProcesoTmpltFrm.h"
#include "common/ui/QtTestApp.h"
#include "common/ui/UiDbSupport.h"
#include "platform/ui/MessageService.h"

using namespace brl;

namespace {

// A process over the test elements that records each one in the join's transaction.
class ProcesoPrueba : public TProcesoTmpltForm {
public:
    std::string where = "1=1";
    bool conQuery = true;
    int fallaEn = 0;  // 1-based record that fails; 0 none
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
    TbrlEditUnElemento edit;
    p_.AddFiltroUnElemento(&edit);
    uno.setChecked(true);
    EXPECT_THROW(p_.Aplicar(), TbrlException);
    edit.Texto = "Marta";
    edit.ElementoId = 3;
    p_.TablaEje = "A";
    p_.CampoEje = "ID";
    p_.ofrecidos.clear();
    p_.Aplicar();
    EXPECT_EQ(p_.ofrecidos, std::vector<int>{3});
    EXPECT_NE(p_.dtstJoin().SelectSQL().Text().find("WHERE\nA.ID= 3\nAND\n1=1"), std::string::npos);
}

TEST(ProcesoTexto, ClassifierJoinPassesThreePairs) {
    EXPECT_EQ(TProcesoTmpltForm::JoinClasificadores({}, "A", "EMPLEADO_ID"),
              (std::vector<std::string>{"JOIN ORSP_GET_ELEMS_N_VAL_CLASIF('A', NULL, NULL, NULL, NULL, NULL, NULL) GENVC",
                                        "ON (A.EMPLEADO_ID = GENVC.ELEMENTO_ID)"}));
    const auto tres = TProcesoTmpltForm::JoinClasificadores({{"Zona", "Norte"}, {"Nivel", "O'Brien"}, {"X", "Y"}}, "E", "ID");
    EXPECT_EQ(tres[0], "JOIN ORSP_GET_ELEMS_N_VAL_CLASIF('A', 'Zona', 'Norte', 'Nivel', 'O''Brien', 'X', 'Y') GENVC");
}

}  // namespace
