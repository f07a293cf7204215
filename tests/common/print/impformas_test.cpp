// The print-forms template without a display: layouts under "Formas" of the system's
// folder, documents handed over through BOOKMARKS_REPORTES, direct print to PDF files,
// marking after a paper print, document checks.
#include <gtest/gtest.h>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/SemaforoBrl.h"
#include "common/print/DesglMonBrl.h"
#include "common/print/ImpFormasTmpltFrm.h"
#include "common/print/VariablesImpresionBrl.h"
#include "platform/report/Repository.h"
#include "platform/ui/MessageService.h"
#include "support/FbFixture.h"
#include "../../platform/report/ReportTestSupport.h"

using namespace brl;
namespace fs = std::filesystem;

namespace {

const char* kRecibo = R"(<report name="Recibo"><page paper="Carta"/>
  <pipeline name="Doctos"><sql>SELECT D.* FROM DOCTOS_PRUEBA D JOIN BOOKMARKS_REPORTES B ON B.OBJETO_ID = D.DOCTO_ID
     WHERE B.REPORTE_ID = :REPORTE_ID ORDER BY D.DOCTO_ID</sql><search name="Reporte_id" param="REPORTE_ID"/></pipeline>
  <data pipeline="Doctos"><detail height="20"><label x="0" y="0" w="30" h="5">RECIBO DE</label>
    <field x="30" y="0" w="80" h="5" pipeline="Doctos" field="NOMBRE"/>
    <field x="120" y="0" w="40" h="5" pipeline="Doctos" field="IMPORTE" format="$#,##0.00"/></detail></data>
</report>)";

const char* kSinReporteId = R"(<report name="Vieja">
  <pipeline name="Doctos"><sql>SELECT * FROM DOCTOS_PRUEBA</sql></pipeline>
  <data pipeline="Doctos"><detail height="5"><field x="0" y="0" w="80" h="5" pipeline="Doctos" field="NOMBRE"/></detail></data>
</report>)";

const char* kCheque = R"(<report name="Cheque">
  <pipeline name="Pagos"><sql>SELECT P.PAGO_NOMINA_ID, P.NUM_CHEQUE FROM PAGOS_NOMINA P JOIN BOOKMARKS_REPORTES B
     ON B.OBJETO_ID = P.PAGO_NOMINA_ID WHERE B.REPORTE_ID = :R ORDER BY 1</sql><search name="Reporte_id" param="R"/></pipeline>
  <data pipeline="Pagos"><detail height="6"><expr x="0" y="0" w="80" h="5">'Cheque ' .. Campo('Pagos', 'NUM_CHEQUE') .. ' pago ' .. Campo('Pagos', 'PAGO_NOMINA_ID')</expr></detail></data>
</report>)";

// The window of a descendant that never shows itself; its printer writes PDF pages.
class FormaPrueba : public TImpFormasTmpltForm {
public:
    using TImpFormasTmpltForm::TImpFormasTmpltForm;
    fs::path impresora;
    int impresiones = 0;

protected:
    void ImprimeEnImpresora(const report::Document& doc, const report::PrinterOptions& o) override {
        report::PrinterOptions p = o;
        p.outputFile = impresora.string();
        report::PrintDocument(doc, p);
        ++impresiones;
    }
};

class ImpFormas : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto sql = test::SourceDir() / "tests" / "common" / "print" / "sql";
        dbs_ = std::make_unique<test::FbDatabases>(std::vector{sql / "doctos_prueba.sql", sql / "cheques_prueba.sql"});
        ValoresProcesoInicio().NombreSistema = "Nómina";
        ValoresProcesoInicio().EmpresaId = "1";
        TbrlDADatabase config;
        config.SetDatabase(dbs_->Config().string());
        config.Params() = {"user_name=SYSDBA"};
        config.Open();
        config.ExecSQL("INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (1, ?, 0)", {db::Value("Nómina")});
        config.ExecSQL("INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (2, 'Formas', 1)");
        config.ExecSQL("INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (3, 'Otras', 1)");
        TbrlDATransaction t;
        t.SetDefaultDatabase(&config);
        report::SaveStoredLayout(t, 2, "Recibo", kRecibo);
        report::SaveStoredLayout(t, 2, "Vieja", kSinReporteId);
        report::SaveStoredLayout(t, 2, "Cheque", kCheque);
        report::SaveStoredLayout(t, 3, "Recibo", kSinReporteId);  // another folder's layout of the same name
        t.Commit();
    }
    static void TearDownTestSuite() { dbs_.reset(); }

    void SetUp() override {
        for (auto* d : {&company_, &config_}) d->Params() = {"user_name=SYSDBA"};
        company_.SetDatabase(dbs_->Company().string());
        config_.SetDatabase(dbs_->Config().string());
        company_.Open();
        config_.Open();
        trns_.SetDefaultDatabase(&company_);
        setenv("XDG_DATA_HOME", tmp_.path().c_str(), 1);
        Reset();
    }
    std::unique_ptr<FormaPrueba> Forma() {
        auto f = std::make_unique<FormaPrueba>(company_, trns_, config_, "DOCTOS_PRUEBA", "DOCTO_ID", "Forma de prueba");
        f->FNombreElemento = "Documentos de prueba";
        f->FNombreElemMsg = "documento";
        f->FNombreFuenteDatos = "Doctos;Otros";
        f->impresora = tmp_ / "impresora.pdf";
        return f;
    }
    std::string Emitidas() {
        std::string s;
        TbrlDAQuery q;
        TbrlDATransaction t;
        t.SetDefaultDatabase(&company_);
        q.SetTransaction(&t);
        q.SQL().SetText("SELECT FORMA_EMITIDA FROM DOCTOS_PRUEBA ORDER BY DOCTO_ID");
        for (q.Open(); !q.Eof(); q.Next()) s += q.FieldByName("FORMA_EMITIDA").AsString();
        return s;
    }
    int Bookmarks() { return company_.ExecSQL("SELECT COUNT(*) FROM BOOKMARKS_REPORTES").ToInt32(); }
    void Reset() { company_.ExecSQL("UPDATE DOCTOS_PRUEBA SET FORMA_EMITIDA = CASE WHEN DOCTO_ID = 3 THEN 'S' ELSE 'N' END"); }
    // The layout list opened on the named layout.
    static void Elige(TImpFormasTmpltForm& f, const std::string& forma) {
        ASSERT_TRUE(f.Inicializar());
        for (std::size_t i = 0; i < f.Formas().size(); ++i)
            if (f.Formas()[i].Name == forma) f.SetFormaActual(static_cast<int>(i));
    }
    static TbrlSeleccionVisor Seleccion(std::vector<int> ids) {
        TbrlSeleccionVisor v;
        for (int id : ids) v.Filas.push_back({{"DOCTO_ID", db::Value(id)}});
        return v;
    }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
    test::TempDir tmp_{"brlformas"};
    TbrlDADatabase company_, config_;
    TbrlDATransaction trns_;
    ui::ScopedMessageSink sink_;
};

TEST_F(ImpFormas, DirectPrintToOnePdfPerDocumentWithoutMarking) {
    auto f = Forma();
    ASSERT_EQ(f->ShowReporte(nullptr, 0), 0);
    ASSERT_TRUE(f->Inicializar());
    ASSERT_EQ(f->Formas().size(), 3u);  // this folder's layouts, by name
    EXPECT_EQ(f->Formas()[0].Name, "Cheque");
    EXPECT_EQ(f->Formas()[1].Name, "Recibo");
    for (int id : {1, 2}) {
        auto sel = Seleccion({id});
        ASSERT_EQ(f->ShowReporte(&sel, 0), 0);
        Elige(*f, "Recibo");
        TBrlImpDirecto directo{(tmp_ / ("recibo" + std::to_string(id) + ".pdf")).string()};
        f->FEsImpDirecto = true;
        f->btnImprimirClick(&directo);
        EXPECT_EQ(Bookmarks(), 0);  // purged after the print
    }
    EXPECT_TRUE(sink_->Messages().empty()) << sink_->Last().Text;
    std::string uno = reporttest::PdfText(tmp_ / "recibo1.pdf"), dos = reporttest::PdfText(tmp_ / "recibo2.pdf");
    EXPECT_TRUE(reporttest::InOrder(uno, {"RECIBO DE", "Ana Pérez", "$1,234.55"}));
    EXPECT_EQ(uno.find("Luis"), std::string::npos);
    EXPECT_TRUE(reporttest::InOrder(dos, {"Luis Gómez", "$800.70"}));
    EXPECT_EQ(dos.find("Ana"), std::string::npos);
    EXPECT_EQ(f->SearchFields(), (std::vector<std::string>{"Doctos.Reporte_id"}));  // "Otros" is skipped
    EXPECT_EQ(Emitidas(), "NNS");  // file output never marks
    EXPECT_EQ(f->impresiones, 0);
    // The report functions' money breakdown is the form's, on the default table.
    EXPECT_EQ(DesglMonReportes(), &f->DesglMon());
    EXPECT_EQ(f->DesglMon().NumNiveles(), 1);
}

TEST_F(ImpFormas, PaperPrintMarksTheSelectedDocuments) {
    auto f = Forma();
    auto sel = Seleccion({1, 2, 3});
    f->ShowReporte(&sel, 0);
    EXPECT_EQ(sel.Count(), 2);  // the emitted one leaves the selection
    Elige(*f, "Recibo");
    f->btnImprimirClick();
    EXPECT_TRUE(sink_->Messages().empty()) << sink_->Last().Text;
    EXPECT_EQ(f->impresiones, 1);
    EXPECT_TRUE(reporttest::InOrder(reporttest::PdfText(f->impresora), {"Ana Pérez", "Luis Gómez"}));
    EXPECT_EQ(Emitidas(), "SSS");
    EXPECT_EQ(Bookmarks(), 0);

    // All emitted now: nothing to print.
    auto again = Seleccion({1, 2});
    EXPECT_EQ(f->ShowReporte(&again, 0), 0);
    EXPECT_NE(sink_->Last().Text.find("No se seleccionaron documentos no emitidos."), std::string::npos);
    // The reprint window keeps them.
    auto reprint = Seleccion({1, 2});
    f->Caption = "Reimprimir formas";
    f->ShowReporte(&reprint, 0);
    EXPECT_EQ(reprint.Count(), 2);
    Reset();
}

TEST_F(ImpFormas, ImprimirDirectoPrintsOneDocumentOnAPrinter) {
    auto f = Forma();
    f->ImprimirDirecto("Recibo", 2, "");
    EXPECT_FALSE(f->FEsImpDirecto);
    EXPECT_EQ(f->impresiones, 1) << sink_->Last().Text;
    EXPECT_EQ(Emitidas(), "NSS");
    Reset();
}

TEST_F(ImpFormas, ALayoutWithoutReporteIdPrintsNothing) {
    auto f = Forma();
    auto sel = Seleccion({1});
    f->ShowReporte(&sel, 0);
    Elige(*f, "Vieja");
    TBrlImpDirecto directo{(tmp_ / "vieja.pdf").string()};
    f->btnImprimirClick(&directo);
    ASSERT_EQ(sink_->Messages().size(), 1u);
    EXPECT_NE(sink_->Last().Text.find("El diseño de la forma no contiene el parámetro Reporte_id."), std::string::npos);
    EXPECT_FALSE(fs::exists(tmp_ / "vieja.pdf"));
    EXPECT_EQ(Emitidas(), "NNS");
}

TEST_F(ImpFormas, ALockedDocumentStopsThePrint) {
    TbrlDADatabase other;
    other.SetDatabase(dbs_->Company().string());
    other.Params() = {"user_name=SYSDBA"};
    other.Open();
    TbrlDATransaction t;
    t.SetDefaultDatabase(&other);
    t.TRParams() = {"read_committed", "nowait"};
    t.StartTransaction();
    TbrlDAQuery q;
    q.SetTransaction(&t);
    q.SQL().SetText("UPDATE DOCTOS_PRUEBA SET NOMBRE = NOMBRE WHERE DOCTO_ID = 2");
    q.Execute();

    auto f = Forma();
    auto sel = Seleccion({1, 2});
    f->ShowReporte(&sel, 0);
    Elige(*f, "Recibo");
    f->btnImprimirClick();
    EXPECT_EQ(f->impresiones, 0);
    EXPECT_NE(sink_->Last().Text.find("Un documento seleccionado está siendo modificado por otro usuario."),
              std::string::npos)
        << sink_->Last().Text;
    t.Rollback();
    EXPECT_EQ(Emitidas(), "NNS");
    EXPECT_EQ(Bookmarks(), 0);
}

class Cheques : public ImpFormas {
protected:
    std::unique_ptr<FormaPrueba> FormaCheques() {
        auto f = std::make_unique<FormaPrueba>(company_, trns_, config_, "PAGOS_NOMINA", "PAGO_NOMINA_ID", "Cheques");
        f->FNombreElemento = "Pagos de nómina";
        f->FNombreElemMsg = "pago de nómina";
        f->FNombreFuenteDatos = "Pagos";
        f->impresora = tmp_ / "cheques.pdf";
        f->EsPagoNo = true;
        f->FEsCheque = true;
        f->FCtaBanId = 7;
        f->FEsChequeAutom = true;
        return f;
    }
    std::string Numeros() {
        std::string s;
        TbrlDAQuery q;
        TbrlDATransaction t;
        t.SetDefaultDatabase(&company_);
        q.SetTransaction(&t);
        q.SQL().SetText(
            "SELECT P.PAGO_NOMINA_ID, P.NUM_CHEQUE, P.FORMA_EMITIDA, C.SIG_CHEQUE FROM PAGOS_NOMINA P "
            "JOIN CUENTAS_BANCARIAS C ON C.CUENTA_BANCARIA_ID = 7 ORDER BY 1");
        for (q.Open(); !q.Eof(); q.Next())
            s += q.FieldByName("PAGO_NOMINA_ID").AsString() + ":" + q.FieldByName("NUM_CHEQUE").AsString() + ":" +
                 q.FieldByName("FORMA_EMITIDA").AsString() + " ";
        return s + "sig " + company_.ExecSQL("SELECT SIG_CHEQUE FROM CUENTAS_BANCARIAS WHERE CUENTA_BAN_ID = 7").ToString();
    }
    const std::string kAntes = "11::N 12::N 13:000000101:S sig 000000100";
};

TEST_F(Cheques, AFileOutputNumbersForThePrintAndPutsThemBack) {
    auto f = FormaCheques();
    auto sel = Seleccion({});
    sel.Filas = {{{"PAGO_NOMINA_ID", db::Value(11)}}, {{"PAGO_NOMINA_ID", db::Value(12)}}};
    f->ShowReporte(&sel, 0);
    Elige(*f, "Cheque");
    TBrlImpDirecto directo{(tmp_ / "cheques_archivo.pdf").string()};
    f->btnImprimirClick(&directo);
    EXPECT_TRUE(sink_->Messages().empty()) << sink_->Last().Text;
    // 101 belongs to another payment and 102 to a supplier payment of the account.
    EXPECT_TRUE(reporttest::InOrder(reporttest::PdfText(tmp_ / "cheques_archivo.pdf"),
                                    {"Cheque 000000100 pago 11", "Cheque 000000103 pago 12"}));
    EXPECT_EQ(Numeros(), kAntes);
}

TEST_F(Cheques, APaperPrintKeepsTheNumbersAndAdvancesTheAccount) {
    auto f = FormaCheques();
    auto sel = Seleccion({});
    sel.Filas = {{{"PAGO_NOMINA_ID", db::Value(11)}}, {{"PAGO_NOMINA_ID", db::Value(12)}}};
    f->ShowReporte(&sel, 0);
    Elige(*f, "Cheque");
    f->btnImprimirClick();
    EXPECT_TRUE(sink_->Messages().empty()) << sink_->Last().Text;
    EXPECT_TRUE(f->HuboEmision());
    EXPECT_EQ(Numeros(), "11:000000100:S 12:000000103:S 13:000000101:S sig 000000104");
    company_.ExecSQL("UPDATE PAGOS_NOMINA SET NUM_CHEQUE = NULL, CUENTA_BAN_ID = NULL, FORMA_EMITIDA = 'N' WHERE PAGO_NOMINA_ID < 13");
    company_.ExecSQL("UPDATE CUENTAS_BANCARIAS SET SIG_CHEQUE = '000000100'");
    EXPECT_EQ(Numeros(), kAntes);
}

TEST_F(Cheques, ABankAccountInUseStopsThePrint) {
    TbrlDADatabase other;
    other.SetDatabase(dbs_->Company().string());
    other.Params() = {"user_name=SYSDBA"};
    other.Open();
    TbrlSemaforo otro;
    otro.SetDatabase(&other);
    ASSERT_TRUE(otro.GetSemaforoNoWait("@CtaBan-7"));
    auto f = FormaCheques();
    f->ImprimirDirecto("Cheque", 11, "");
    EXPECT_EQ(f->impresiones, 0);
    EXPECT_EQ(sink_->Last().Text, "La cuenta bancaria seleccionada está siendo modificada por otro usuario.");
    EXPECT_EQ(Numeros(), kAntes);
    otro.RelSemaforos();
}

}  // namespace
