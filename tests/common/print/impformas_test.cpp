// The print-forms template without a display: layouts under "Formas" of the system's
// folder, documents handed over through BOOKMARKS_REPORTES, direct print to PDF files,
// marking after a paper print, document checks; the window with its "Forma" page and
// its preview, on the documents of a viewer grid.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

#include <functional>

#include "../ui/QtTestApp.h"

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/RegistryBrl.h"
#include "common/SemaforoBrl.h"
#include "common/print/BrlPrintPreviewFrm.h"
#include "common/print/DesglMonBrl.h"
#include "common/print/ImpFormasTmpltFrm.h"
#include "common/print/ImpFormasTmpltVentana.h"
#include "common/ui/VisorBrl.h"
#include "common/print/VariablesImpresionBrl.h"
#include "common/ui/HelpBrl.h"
#include "platform/report/Repository.h"
#include "platform/ui/MessageService.h"
#include "support/FbFixture.h"
#include "../../platform/report/ReportTestSupport.h"
#include "ReporteIdFalla.h"

using namespace brl;
namespace fs = std::filesystem;

namespace {

// The layouts find their documents through BOOKMARKS_REPORTES: the query joins OBJETO_ID to the
// document id and filters by the report number. The search entry named Reporte_id ties that number
// to the query's parameter, whatever the parameter is called: REPORTE_ID here, R in the cheque
// layout. The amount's format turns 1234.55 into "$1,234.55", the text the PDF tests look for.
const char* kRecibo = R"(<report name="Recibo"><page paper="Carta"/>
  <pipeline name="Doctos"><sql>SELECT D.* FROM DOCTOS_PRUEBA D JOIN BOOKMARKS_REPORTES B ON B.OBJETO_ID = D.DOCTO_ID
     WHERE B.REPORTE_ID = :REPORTE_ID ORDER BY D.DOCTO_ID</sql><search name="Reporte_id" param="REPORTE_ID"/></pipeline>
  <data pipeline="Doctos"><detail height="20"><label x="0" y="0" w="30" h="5">RECIBO DE</label>
    <field x="30" y="0" w="80" h="5" pipeline="Doctos" field="NOMBRE"/>
    <field x="120" y="0" w="40" h="5" pipeline="Doctos" field="IMPORTE" format="$#,##0.00"/></detail></data>
</report>)";

// It has no search entry and its query reads the whole table, so a print from it could not be
// limited to the chosen documents. The form has to refuse it, and the test on this layout expects
// the message and no file.
const char* kSinReporteId = R"(<report name="Vieja">
  <pipeline name="Doctos"><sql>SELECT * FROM DOCTOS_PRUEBA</sql></pipeline>
  <data pipeline="Doctos"><detail height="5"><field x="0" y="0" w="80" h="5" pipeline="Doctos" field="NOMBRE"/></detail></data>
</report>)";

// The cheque number is read from PAGOS_NOMINA while the report runs, so the form must have written
// the numbers to the table before the output starts. That is why even a file output numbers the
// payments first and takes the numbers back afterwards.
const char* kCheque = R"(<report name="Cheque">
  <pipeline name="Pagos"><sql>SELECT P.PAGO_NOMINA_ID, P.NUM_CHEQUE FROM PAGOS_NOMINA P JOIN BOOKMARKS_REPORTES B
     ON B.OBJETO_ID = P.PAGO_NOMINA_ID WHERE B.REPORTE_ID = :R ORDER BY 1</sql><search name="Reporte_id" param="R"/></pipeline>
  <data pipeline="Pagos"><detail height="6"><expr x="0" y="0" w="80" h="5">'Cheque ' .. Campo('Pagos', 'NUM_CHEQUE') .. ' pago ' .. Campo('Pagos', 'PAGO_NOMINA_ID')</expr></detail></data>
</report>)";

// The test printer: the pages a printer gets, written as a PDF file.
void ImprimeEnPdf(const report::Document& doc, const report::PrinterOptions& o, const fs::path& archivo) {
    // The options are copied and only the output file changes, so copies, collation and the rest
    // reach PrintDocument as the form decided them. The page-count checks on the resulting PDF
    // depend on that.
    report::PrinterOptions p = o;
    p.outputFile = archivo.string();
    report::PrintDocument(doc, p);
}

// The window of a descendant that never shows itself; its printer writes PDF pages.
class FormaPrueba : public TImpFormasTmpltForm {
public:
    using TImpFormasTmpltForm::TImpFormasTmpltForm;
    // Each print to this path is one output document, so a selection of two documents still counts
    // as one in impresiones.
    fs::path impresora;
    int impresiones = 0;
    bool fallaPreparar = false;  // the preparation fails after the bookmarks are written
    // Tests use this to act between the writing of the bookmarks and the output, for example to
    // lock the rows of the run while its report number is still current.
    std::function<void()> alPreparar;  // runs once the bookmarks are written
    void Documento(int id) { SetDoctoIdActual(id); }

protected:
    // The base runs first, so that the hook and the simulated failure find the bookmark rows
    // written and ReporteIdActual set. The hook comes before the throw, so a test that sets both
    // still gets its hook run.
    void PrepararReporte() override {
        TImpFormasTmpltForm::PrepararReporte();
        if (alPreparar) alPreparar();
        if (fallaPreparar) throw std::runtime_error("sin preparación");
    }
    // The counter goes up after the PDF is written, so an output that throws is not counted as a
    // print.
    void ImprimeEnImpresora(const report::Document& doc, const report::PrinterOptions& o) override {
        ImprimeEnPdf(doc, o, impresora);
        ++impresiones;
    }
};

// The assertion sits in a helper that returns void: when the save fails, the test is marked as
// failed but the caller carries on with its next line.
void Png(QWidget& w, const std::string& nombre) {
    const auto png = test::BinaryDir() / "screenshots" / nombre;
    fs::create_directories(png.parent_path());
    ASSERT_TRUE(w.grab().save(QString::fromStdString(png.string())));
}

// Shown without waiting; its printer writes PDF pages, or fails as a printer may.
class VentanaPrueba : public TImpFormasTmpltVentana {
public:
    using TImpFormasTmpltVentana::TImpFormasTmpltVentana;
    // Where the pages of a successful paper print land. When fallaImpresora is set the throw comes
    // before any writing, so the file is not created by that print.
    fs::path impresora;
    int impresiones = 0;
    bool fallaImpresora = false;
    std::vector<bool> botonDurante;  // "&Imprimir" enabled at each print
    // It shows the window and returns at once instead of waiting for an answer, so ShowReporte
    // comes back to the test with the window still open and its buttons can be clicked from code.
    // The 0 is what a window closed without a paper print gives.
    int MuestraModal() override {
        MuestraOpciones();
        show();
        return 0;
    }

protected:
    // The button's state is recorded before the simulated failure, so botonDurante has an entry
    // for failed prints as well. impresiones is raised last and counts only the pages that were
    // really written.
    void ImprimeEnImpresora(const report::Document& doc, const report::PrinterOptions& o) override {
        botonDurante.push_back(btnImprimir->isEnabled());
        if (fallaImpresora) throw report::ReportError("La impresora no responde.");
        ImprimeEnPdf(doc, o, impresora);
        ++impresiones;
    }
};

// The person at the previews the windows open (shown without waiting): looks at each,
// then does what the case asks with its buttons.
class PersonaVistaPrevia {
public:
    std::function<void(TBrlPrintPreviewForm&)> accion;  // none: only looks
    std::string captura;  // screenshot of the first preview ("" = none)
    int vistas = 0, paginas = 0;
    // quedoAbierta is read after the action and tells whether the preview closed itself.
    // maximizada holds the state the window asked for, before this class resizes the preview.
    bool quedoAbierta = false, maximizada = false;
    std::vector<TBrlPrintPreviewForm::Zoom> modos;  // each preview's zoom when it opened
    std::vector<int> porcentajes;
    PersonaVistaPrevia() {
        // The hook is static and captures this object, so one such person can be active at a time
        // and it has to outlive every preview opened meanwhile. The previews are shown without a
        // modal loop, and the whole visit takes place inside this callback.
        TImpresoraTmpltForm::SetMuestraVentana([this](QDialog& d) {
            auto* pv = dynamic_cast<TBrlPrintPreviewForm*>(&d);
            // A dialog that is not a preview is left unshown and answered with 0, and it does not
            // count in vistas.
            if (!pv) return 0;
            ++vistas;
            // The window state is taken before the resize and show below, which could change it.
            // The fixed size keeps the screenshots comparable from run to run.
            maximizada = pv->windowState() & Qt::WindowMaximized;  // as the window opens it
            pv->resize(700, 800);
            pv->show();
            QCoreApplication::processEvents();  // its layout, before it is looked at
            paginas = pv->Paginas();
            // Zoom and percentage are noted before the action runs, because an action may change
            // the zoom. These lists therefore hold how each preview opened, not how it was left.
            modos.push_back(pv->ModoZoom());
            porcentajes.push_back(pv->Porcentaje());
            if (vistas == 1 && !captura.empty()) Png(*pv, captura);
            if (accion) accion(*pv);
            // A print that succeeds closes the preview from inside the action, so visibility is
            // looked at only after it.
            quedoAbierta = pv->isVisible();
            return 0;
        });
    }
    // The callback holds a pointer to this object, so it is removed before the object goes. A
    // preview opened later would otherwise call into a destroyed object.
    ~PersonaVistaPrevia() { TImpresoraTmpltForm::SetMuestraVentana(nullptr); }
    static void Imprime(TBrlPrintPreviewForm& pv) { pv.BotonImprimir()->click(); }
};

// The window's "Forma" page: the person picks the layout by name.
void EligeEnVentana(TImpFormasTmpltVentana& w, const std::string& forma) {
    // The choice is made through the widgets, as a user makes it: open the layout page, move the
    // row, go back to the printer page. A name that is not in the list leaves the row where it
    // was, and the assertion on the layout box reports it. That assertion ends this helper, not
    // the calling test.
    w.pcImpresora->setCurrentWidget(w.tsForma);
    for (int i = 0; i < w.dbgrdReportes->count(); ++i)
        if (w.dbgrdReportes->item(i)->text().toStdString() == forma) w.dbgrdReportes->setCurrentRow(i);
    w.pcImpresora->setCurrentWidget(w.tsImpresora);
    ASSERT_EQ(w.edtFormaCtl->text().toStdString(), forma);
}

// The databases are created once for each test suite and shared by its tests, while connections,
// temporary folder and message sink are new for each test. Rows changed by one test are seen by
// the next, so tests that mark documents or number cheques put the data back at their end. The
// derived fixtures are suites of their own and run SetUpTestSuite again, with fresh databases.
class ImpFormas : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto sql = test::SourceDir() / "tests" / "common" / "print" / "sql";
        dbs_ = std::make_unique<test::FbDatabases>(std::vector{sql / "doctos_prueba.sql", sql / "cheques_prueba.sql", sql / "cheques_cp_ba.sql"});
        // The system's name is also the name of the top folder inserted below. The form looks for
        // its layouts under that folder, in its child "Formas", so the two strings have to stay
        // equal.
        ValoresProcesoInicio().NombreSistema = "Nómina";
        ValoresProcesoInicio().EmpresaId = "1";
        TbrlDADatabase config;
        config.SetDatabase(dbs_->Config().string());
        config.Params() = {"user_name=SYSDBA"};
        config.Open();
        config.ExecSQL("INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (1, ?, 0)", {db::Value("Nómina")});
        config.ExecSQL("INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (2, 'Formas', 1)");
        config.ExecSQL("INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (3, 'Otras', 1)");
        // The transaction is declared after the connection it works on, so it is destroyed first.
        // The layouts become visible to the connections of the tests with the commit.
        TbrlDATransaction t;
        t.SetDefaultDatabase(&config);
        report::SaveStoredLayout(t, 2, "Recibo", kRecibo);
        report::SaveStoredLayout(t, 2, "Vieja", kSinReporteId);
        report::SaveStoredLayout(t, 2, "Cheque", kCheque);
        report::SaveStoredLayout(t, 3, "Recibo", kSinReporteId);  // another folder's layout of the same name
        t.Commit();
    }
    static void TearDownTestSuite() { dbs_.reset(); }

    // Parameters and paths are set before the connections open, and Reset comes last because it
    // needs the company database open. XDG_DATA_HOME points at the temporary folder, so what is
    // stored in the user's data folder stays out of the real one.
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
        // The names of the data sources come as a list separated by semicolons. "Otros" exists in
        // no layout of the tests, so the list also covers a source that the chosen layout lacks.
        f->FNombreFuenteDatos = "Doctos;Otros";
        f->impresora = tmp_ / "impresora.pdf";
        return f;
    }
    // One letter for each document in id order, so "NNS" reads as 1 and 2 not emitted and 3
    // emitted. The query runs in a transaction of its own, apart from the form's trns_, and so
    // shows what the print has committed.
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
    // Document 3 stays emitted and the other two are free again, which makes Emitidas() answer
    // "NNS", the state the tests start from.
    void Reset() { company_.ExecSQL("UPDATE DOCTOS_PRUEBA SET FORMA_EMITIDA = CASE WHEN DOCTO_ID = 3 THEN 'S' ELSE 'N' END"); }
    // The layout list opened on the named layout.
    static void Elige(TImpFormasTmpltForm& f, const std::string& forma) {
        // Inicializar comes first because the loop goes through the list of layouts it loads. The
        // index given to SetFormaActual is the position in that list. A name that is not found
        // leaves the current layout as it was.
        ASSERT_TRUE(f.Inicializar());
        for (std::size_t i = 0; i < f.Formas().size(); ++i)
            if (f.Formas()[i].Name == forma) f.SetFormaActual(static_cast<int>(i));
    }
    // A selection with the id as its only column, which is enough for the form to find the
    // documents. An empty list gives an empty selection, which the cheque tests then fill with
    // rows of their own key.
    static TbrlSeleccionVisor Seleccion(std::vector<int> ids) {
        TbrlSeleccionVisor v;
        for (int id : ids) v.Filas.push_back({{"DOCTO_ID", db::Value(id)}});
        return v;
    }

    static inline std::unique_ptr<test::FbDatabases> dbs_;
    test::TempDir tmp_{"brlformas"};
    // Members are destroyed in reverse order: the transaction goes before the two connections it
    // may use, and these go before the temporary folder. Keep the order when adding members.
    TbrlDADatabase company_, config_;
    TbrlDATransaction trns_;
    ui::ScopedMessageSink sink_;
};

TEST_F(ImpFormas, DirectPrintToOnePdfPerDocumentWithoutMarking) {
    auto f = Forma();
    // A null selection is accepted: the window opens without documents, and the list of layouts
    // can be read all the same.
    ASSERT_EQ(f->ShowReporte(nullptr, 0), 0);
    ASSERT_TRUE(f->Inicializar());
    ASSERT_EQ(f->Formas().size(), 3u);  // this folder's layouts, by name
    EXPECT_EQ(f->Formas()[0].Name, "Cheque");
    EXPECT_EQ(f->Formas()[1].Name, "Recibo");
    for (int id : {1, 2}) {
        auto sel = Seleccion({id});
        ASSERT_EQ(f->ShowReporte(&sel, 0), 0);
        Elige(*f, "Recibo");
        // The object passed to btnImprimirClick carries the output path; its presence is what
        // makes the print go to a file instead of the printer. Each round uses its own file name,
        // so both PDFs can be compared after the loop.
        TBrlImpDirecto directo{(tmp_ / ("recibo" + std::to_string(id) + ".pdf")).string()};
        f->FEsImpDirecto = true;
        f->btnImprimirClick(&directo);
        EXPECT_EQ(Bookmarks(), 0);  // purged after the print
    }
    EXPECT_TRUE(sink_->Messages().empty()) << sink_->Last().Text;
    std::string uno = reporttest::PdfText(tmp_ / "recibo1.pdf"), dos = reporttest::PdfText(tmp_ / "recibo2.pdf");
    EXPECT_TRUE(reporttest::InOrder(uno, {"RECIBO DE", "Ana Pérez", "$1,234.55"}));
    // Both documents went through the same form, one after the other. A bookmark left from the
    // first round, or a selection that was not replaced, would show up here as the other
    // document's name.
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

// A sending window raises its failures; the bookmarks of the document go all the same,
// whether the preparation or the output failed, and the next document prints alone.
TEST_F(ImpFormas, ASendingWindowsFailureLeavesNoBookmarks) {
    // The script of the detail raises its error while the pages are being made, after the
    // bookmarks are in the table. It covers the failure of the output, as fallaPreparar covers the
    // failure of the preparation.
    const char* kFalla = R"X(<report name="Falla">
  <pipeline name="Doctos"><sql>SELECT D.* FROM DOCTOS_PRUEBA D JOIN BOOKMARKS_REPORTES B ON B.OBJETO_ID = D.DOCTO_ID
     WHERE B.REPORTE_ID = :REPORTE_ID</sql><search name="Reporte_id" param="REPORTE_ID"/></pipeline>
  <data pipeline="Doctos"><detail height="5" before-print="error('sin salida')"><field x="0" y="0" w="80" h="5"
     pipeline="Doctos" field="NOMBRE"/></detail></data></report>)X";
    {
        TbrlDATransaction t;
        t.SetDefaultDatabase(&config_);
        report::SaveStoredLayout(t, 2, "Falla", kFalla);
        t.Commit();
    }
    // The removal sits in a destructor so that it also happens when an assertion leaves the test
    // early. The layouts are shared by the suite, and other tests expect exactly three in this
    // folder.
    struct Quita {
        TbrlDADatabase& config;
        ~Quita() { config.ExecSQL("DELETE FROM RB_ITEM WHERE NAME = 'Falla'"); }
    } quita{config_};
    auto f = Forma();
    // With this flag the form lets its exceptions reach the caller instead of showing a message,
    // which is why the test catches them around the click.
    f->FEsEnvio = true;
    ASSERT_EQ(f->ShowReporte(nullptr, 0), 0);
    struct Caso {
        const char* nombre;
        bool preparar;
        std::string forma, mensaje;
    } casos[] = {{"preparation", true, "Recibo", "sin preparación"}, {"output", false, "Falla", "sin salida"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        f->fallaPreparar = c.preparar;
        // The document is given by id again in each round, and the layout is chosen again after
        // it. The output path can be the same for both cases because neither is expected to finish
        // its print.
        f->Documento(1);
        Elige(*f, c.forma);
        TBrlImpDirecto directo{(tmp_ / "falla.pdf").string()};
        try {
            f->btnImprimirClick(&directo);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.mensaje), std::string::npos) << e.what();
        }
        EXPECT_EQ(Bookmarks(), 0);
        // The form's transaction must be closed after the failure too. Left active, it would keep
        // the locks on the documents and get in the way of the next print.
        EXPECT_FALSE(trns_.Active());
    }
    // The next document prints alone.
    f->fallaPreparar = false;
    f->Documento(2);
    Elige(*f, "Recibo");
    TBrlImpDirecto directo{(tmp_ / "siguiente.pdf").string()};
    f->btnImprimirClick(&directo);
    const std::string texto = reporttest::PdfText(directo.FileName);
    EXPECT_NE(texto.find("Luis Gómez"), std::string::npos) << texto;
    EXPECT_EQ(texto.find("Ana Pérez"), std::string::npos) << texto;
    EXPECT_EQ(Bookmarks(), 0);
}

// Another run purging the same stale bookmarks holds them locked, or holds this run's
// own rows: each document's PDF still carries only that document, and the stale rows go
// once they are free.
TEST_F(ImpFormas, BookmarkPurgesThatMeetALockNeverMixDocuments) {
    TbrlDADatabase other;
    other.SetDatabase(dbs_->Company().string());
    other.Params() = {"user_name=SYSDBA"};
    other.Open();
    TbrlDATransaction otra;
    otra.SetDefaultDatabase(&other);
    // With nowait a conflict is reported at once instead of leaving the test hanging. With
    // rec_version this transaction reads the last committed version of a row that someone else is
    // changing.
    otra.TRParams() = {"read_committed", "rec_version", "nowait"};
    // It starts the second connection's transaction and leaves it open, so the rows touched by the
    // statement stay locked until otra.Rollback(). Each call needs that rollback before the next
    // one, since the transaction is started anew here.
    auto bloquea = [&](const std::string& sql) {
        otra.StartTransaction();
        TbrlDAQuery q;
        q.SetTransaction(&otra);
        q.SQL().SetText(sql);
        q.Execute();
    };
    auto imprime = [&](FormaPrueba& f, int id) {
        f.Documento(id);
        Elige(f, "Recibo");
        TBrlImpDirecto directo{(tmp_ / ("marca" + std::to_string(id) + ".pdf")).string()};
        f.btnImprimirClick(&directo);
        return reporttest::PdfText(directo.FileName);
    };
    auto soloSuyo = [](const std::string& texto, const char* suyo, const char* ajeno) {
        EXPECT_NE(texto.find(suyo), std::string::npos) << texto;
        EXPECT_EQ(texto.find(ajeno), std::string::npos) << texto;
    };
    // Both rows are old enough for the condition used below, FECHA+2 < today: five days back gives
    // today-3 and three days back gives today-1. They point at documents 3 and 1, so a print that
    // picked up foreign bookmarks would have something wrong to show.
    company_.ExecSQL("INSERT INTO BOOKMARKS_REPORTES (REPORTE_ID, OBJETO_ID, FECHA) VALUES (-5, 3, CURRENT_DATE - 5)");
    company_.ExecSQL("INSERT INTO BOOKMARKS_REPORTES (REPORTE_ID, OBJETO_ID, FECHA) VALUES (-5, 1, CURRENT_DATE - 3)");
    auto f = Forma();
    f->FEsImpDirecto = true;
    ASSERT_EQ(f->ShowReporte(nullptr, 0), 0);
    {
        SCOPED_TRACE("stale rows locked by another run's purge");
        // The delete is not committed, so the rows are still there for everyone else but cannot be
        // removed by them. The form's own purge meets this lock, and the print has to go on
        // without it.
        bloquea("DELETE FROM BOOKMARKS_REPORTES WHERE (FECHA+2)<'TODAY'");
        soloSuyo(imprime(*f, 1), "Ana Pérez", "Luis Gómez");
        soloSuyo(imprime(*f, 2), "Luis Gómez", "Ana Pérez");
        EXPECT_EQ(Bookmarks(), 2);  // the stale rows wait for the other run
        otra.Rollback();
        // The rollback gave the stale rows back unlocked. This print clears them along with its
        // own, so the count falls from 2 to 0.
        soloSuyo(imprime(*f, 1), "Ana Pérez", "Luis Gómez");
        EXPECT_EQ(Bookmarks(), 0);  // free now, purged by this print
    }
    {
        SCOPED_TRACE("this run's own rows locked");
        int id = 0;
        // The hook runs inside PrepararReporte, when the rows of this run exist but the pages are
        // not made yet. It keeps the report number for the checks below. It clears itself so that
        // the second print does not lock again, and does so as its last step because that destroys
        // the function being run.
        f->alPreparar = [&] {
            id = ReporteIdActual;
            bloquea("UPDATE BOOKMARKS_REPORTES SET OBJETO_ID = OBJETO_ID WHERE REPORTE_ID = " + std::to_string(id));
            f->alPreparar = nullptr;
        };
        soloSuyo(imprime(*f, 1), "Ana Pérez", "Luis Gómez");
        ASSERT_NE(id, 0);
        otra.Rollback();
        soloSuyo(imprime(*f, 2), "Luis Gómez", "Ana Pérez");
        // The rows of the first print could not be purged while locked. The second print is kept
        // apart from them by its new report number, which is what the filter on REPORTE_ID relies
        // on.
        EXPECT_NE(ReporteIdActual, id);
        // Rows of the locked run may remain and are not counted; anything else in the table would
        // come from the second print or from the stale set. What remains is deleted next, so the
        // following tests start with an empty table.
        EXPECT_EQ(company_.ExecSQL("SELECT COUNT(*) FROM BOOKMARKS_REPORTES WHERE REPORTE_ID <> " + std::to_string(id)).ToInt32(), 0);
        company_.ExecSQL("DELETE FROM BOOKMARKS_REPORTES");
    }
    EXPECT_TRUE(sink_->Messages().empty()) << sink_->Last().Text;
    EXPECT_EQ(Emitidas(), "NNS");
}

TEST_F(ImpFormas, PaperPrintMarksTheSelectedDocuments) {
    auto f = Forma();
    auto sel = Seleccion({1, 2, 3});
    // ShowReporte changes the caller's selection: of 1, 2 and 3 it drops document 3, which is
    // already emitted, and leaves two. The viewer behind a selection should therefore expect fewer
    // rows after the call.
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
    // The window's caption is what switches off the filter of emitted documents: the same two that
    // were just refused now stay in the selection.
    f->Caption = "Reimprimir formas";
    f->ShowReporte(&reprint, 0);
    EXPECT_EQ(reprint.Count(), 2);
    Reset();
}

TEST_F(ImpFormas, ImprimirDirectoPrintsOneDocumentOnAPrinter) {
    auto f = Forma();
    // One call does the whole job for document 2: it chooses the layout by name, prints on paper
    // and marks. It also puts FEsImpDirecto back to false, so the form can be used for a normal
    // print afterwards. Only the second letter changes, from "NNS" to "NSS".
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
    // The refusal has to come before any output, so the test checks three things: one message, no
    // PDF file and no document marked.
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
    // An update that changes nothing is enough to lock the row, as long as its transaction stays
    // open. It comes from a second connection, as another user's would.
    q.SQL().SetText("UPDATE DOCTOS_PRUEBA SET NOMBRE = NOMBRE WHERE DOCTO_ID = 2");
    q.Execute();

    auto f = Forma();
    auto sel = Seleccion({1, 2});
    f->ShowReporte(&sel, 0);
    Elige(*f, "Recibo");
    f->btnImprimirClick();
    // Only document 2 is locked, but the whole print stops: document 1 is neither printed nor
    // marked, and the bookmarks are gone. The state is read after the rollback, when the other
    // user's lock no longer counts.
    EXPECT_EQ(f->impresiones, 0);
    EXPECT_NE(sink_->Last().Text.find("Un documento seleccionado está siendo modificado por otro usuario."),
              std::string::npos)
        << sink_->Last().Text;
    t.Rollback();
    EXPECT_EQ(Emitidas(), "NNS");
    EXPECT_EQ(Bookmarks(), 0);
}

// One document per page; the form may declare its own copies.
std::string LayoutPaginaPorDocto(const std::string& page) {
    // The detail is so tall that two do not fit on one page, so each document takes a page of its
    // own and the printed pages show the order of the copies. The page element comes from the
    // caller, which lets a layout declare its copies and collation.
    return R"(<report name="Hoja">)" + page + R"(
  <pipeline name="Doctos"><sql>SELECT D.* FROM DOCTOS_PRUEBA D JOIN BOOKMARKS_REPORTES B ON B.OBJETO_ID = D.DOCTO_ID
     WHERE B.REPORTE_ID = :REPORTE_ID ORDER BY D.DOCTO_ID</sql><search name="Reporte_id" param="REPORTE_ID"/></pipeline>
  <data pipeline="Doctos"><detail height="200"><field x="0" y="0" w="80" h="5" pipeline="Doctos" field="NOMBRE"/></detail></data>
</report>)";
}

TEST_F(ImpFormas, CopiesOfThePaperPrintAndSavedOptions) {
    struct Caso {
        const char* page;
        const char* elemento;
        const char* copiasAux;
        bool intercalarAux;
        std::vector<std::string> paginas;  // first name on each printed page
        const char* mensaje;               // "" = none
    };
    // Two documents with 2 copies come out as 1,1,2,2, or as 1,2,1,2 when collated. "abc" is no
    // number and gives a single copy. A layout that declares its copies wins over the window: 3
    // collated copies make six pages although the window says 1, and a message tells so. For
    // "Ticket" the layout's 2 uncollated copies also win over the window's 5, but without the
    // message.
    const std::vector<Caso> casos = {
        {"<page/>", "Documentos de prueba", "2", false, {"Ana", "Ana", "Luis", "Luis"}, ""},
        {"<page/>", "Documentos de prueba", "2", true, {"Ana", "Luis", "Ana", "Luis"}, ""},
        {"<page/>", "Documentos de prueba", "abc", true, {"Ana", "Luis"}, ""},
        {R"(<page copies="3" collate="true"/>)", "Documentos de prueba", "1", false,
         {"Ana", "Luis", "Ana", "Luis", "Ana", "Luis"},
         "Se imprimirán 3 copias de acuerdo a lo declarado en el diseño de la forma."},
        {R"(<page copies="2"/>)", "Ticket", "5", true, {"Ana", "Ana", "Luis", "Luis"}, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.page) + " " + c.copiasAux);
        {
            TbrlDATransaction t;
            t.SetDefaultDatabase(&config_);
            report::SaveStoredLayout(t, 2, "Hoja", LayoutPaginaPorDocto(c.page));
            t.Commit();
        }
        // The messages of the previous case are cleared, since the check below expects exactly
        // one, or none, from this print alone.
        sink_->Clear();
        auto f = Forma();
        f->FNombreElemento = c.elemento;
        auto sel = Seleccion({1, 2});
        f->ShowReporte(&sel, 0);
        Elige(*f, "Hoja");
        f->edtCopiesAux = c.copiasAux;
        f->cbxIntercalarAux = c.intercalarAux;
        f->btnImprimirClick();
        ASSERT_EQ(f->impresiones, 1) << sink_->Last().Text;
        ASSERT_EQ(reporttest::PdfPages(f->impresora), static_cast<int>(c.paginas.size()))
            << reporttest::PdfText(f->impresora);
        std::string texto = reporttest::PdfText(f->impresora);
        for (std::size_t i = 0; i < c.paginas.size(); ++i)
            EXPECT_NE(reporttest::PageText(texto, static_cast<int>(i) + 1).find(c.paginas[i]), std::string::npos) << i;
        if (*c.mensaje) {
            ASSERT_EQ(sink_->Messages().size(), 1u);
            EXPECT_EQ(sink_->Last().Text, c.mensaje);
        } else {
            EXPECT_TRUE(sink_->Messages().empty()) << sink_->Last().Text;
        }
        // The paper print marked both documents, and the next case's ShowReporte would drop them
        // as emitted. The layout is deleted as well, so each case saves its own page declaration
        // and the folder ends with its three layouts.
        Reset();
        config_.ExecSQL("DELETE FROM RB_ITEM WHERE NAME = 'Hoja'");
    }

    // The options of the window come back in the next one, the e-mail choice included.
    for (bool enviar : {true, false}) {
        auto f = Forma();
        f->edtForma = "Recibo";
        f->edtCopiesAux = "4";
        f->cbxIntercalarAux = false;
        f->chbxEnviarXCorreo = enviar;
        f->SalvaOpcionesForma(f->FNombreElemento);
        // A second form, with nothing set by hand, loads what the first one saved. The element's
        // name is the key the two share. Both values of the e-mail choice are tried, so a default
        // that happens to match cannot hide a value that was not stored.
        auto g = Forma();
        ASSERT_TRUE(g->CargaOpcionesForma(g->FNombreElemento));
        EXPECT_EQ(g->edtForma, "Recibo");
        EXPECT_EQ(g->edtCopiesAux, "4");
        EXPECT_FALSE(g->cbxIntercalarAux);
        EXPECT_EQ(g->chbxEnviarXCorreo, enviar);
    }
    // The options live in a database shared by the suite. Saving those of an untouched form
    // replaces the 4 copies left by the loop, while the layout stays "Recibo".
    auto defecto = Forma();
    defecto->edtForma = "Recibo";
    defecto->SalvaOpcionesForma(defecto->FNombreElemento);
}

class Cheques : public ImpFormas {
protected:
    std::unique_ptr<FormaPrueba> FormaCheques() {
        auto f = std::make_unique<FormaPrueba>(company_, trns_, config_, "PAGOS_NOMINA", "PAGO_NOMINA_ID", "Cheques");
        f->FNombreElemento = "Pagos de nómina";
        f->FNombreElemMsg = "pago de nómina";
        f->FNombreFuenteDatos = "Pagos";
        f->impresora = tmp_ / "cheques.pdf";
        // These flags choose which table and column get the numbers: here the payroll payments of
        // bank account 7. With FEsChequeAutom the form assigns the numbers itself, starting from
        // the account's SIG_CHEQUE.
        f->EsPagoNo = true;
        f->FEsCheque = true;
        f->FCtaBanId = 7;
        f->FEsChequeAutom = true;
        return f;
    }
    // The whole state as one text: id, number and mark of each payment, then the account's next
    // number. A payment without a number leaves an empty place, as in "11::N". Comparing the text
    // with kAntes shows at once whether a print left anything behind.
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
    // The starting state of the test data: payments 11 and 12 without number, 13 with number 101
    // and already emitted, and 100 as the next number. Tests that print on paper restore the rows
    // and compare with this text at their end.
    const std::string kAntes = "11::N 12::N 13:000000101:S sig 000000100";
};

TEST_F(Cheques, AFileOutputNumbersForThePrintAndPutsThemBack) {
    auto f = FormaCheques();
    auto sel = Seleccion({});
    // The rows are filled in by hand because the key here is PAGO_NOMINA_ID, while Seleccion()
    // writes DOCTO_ID.
    sel.Filas = {{{"PAGO_NOMINA_ID", db::Value(11)}}, {{"PAGO_NOMINA_ID", db::Value(12)}}};
    f->ShowReporte(&sel, 0);
    Elige(*f, "Cheque");
    TBrlImpDirecto directo{(tmp_ / "cheques_archivo.pdf").string()};
    f->btnImprimirClick(&directo);
    EXPECT_TRUE(sink_->Messages().empty()) << sink_->Last().Text;
    // 101 belongs to another payment and 102 to a supplier payment of the account.
    EXPECT_TRUE(reporttest::InOrder(reporttest::PdfText(tmp_ / "cheques_archivo.pdf"),
                                    {"Cheque 000000100 pago 11", "Cheque 000000103 pago 12"}));
    // The PDF shows 100 and 103, yet the table is back at its start: the numbers lasted only for
    // the time of the output, and neither the marks nor SIG_CHEQUE moved.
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
    // Payment 11 takes 100. Numbers 101 and 102 are in use, so payment 12 gets 103 and the
    // account's next number becomes 104, one past the last used and not 100 plus two.
    EXPECT_EQ(Numeros(), "11:000000100:S 12:000000103:S 13:000000101:S sig 000000104");
    company_.ExecSQL("UPDATE PAGOS_NOMINA SET NUM_CHEQUE = NULL, CUENTA_BAN_ID = NULL, FORMA_EMITIDA = 'N' WHERE PAGO_NOMINA_ID < 13");
    company_.ExecSQL("UPDATE CUENTAS_BANCARIAS SET SIG_CHEQUE = '000000100'");
    EXPECT_EQ(Numeros(), kAntes);
}

// Supplier payments and bank movements of bank account 8.
class ChequesCpBa : public Cheques {
protected:
    // The base comes first because the layouts are saved through config_, which it opens. TearDown
    // removes both layouts, so each test of this suite finds the folder as SetUpTestSuite left it.
    void SetUp() override {
        Cheques::SetUp();
        TbrlDATransaction t;
        t.SetDefaultDatabase(&config_);
        // The number of a supplier payment sits in DOCTOS_CP_INFO_BAN, a row the payment may not
        // have, hence the left join: the document still prints a line. A bank movement keeps its
        // number in DOCTOS_BA itself, so the second layout uses a plain join.
        report::SaveStoredLayout(t, 2, "ChequeCp", R"(<report name="ChequeCp">
  <pipeline name="Doctos"><sql>SELECT B.OBJETO_ID, I.REFER FROM BOOKMARKS_REPORTES B LEFT JOIN DOCTOS_CP_INFO_BAN I
     ON I.DOCTO_CP_ID = B.OBJETO_ID WHERE B.REPORTE_ID = :R ORDER BY 1</sql><search name="Reporte_id" param="R"/></pipeline>
  <data pipeline="Doctos"><detail height="6"><expr x="0" y="0" w="80" h="5">'Cheque ' .. Campo('Doctos', 'REFER') .. ' docto ' .. Campo('Doctos', 'OBJETO_ID')</expr></detail></data>
</report>)");
        report::SaveStoredLayout(t, 2, "ChequeBa", R"(<report name="ChequeBa">
  <pipeline name="Doctos"><sql>SELECT B.OBJETO_ID, M.REFER FROM BOOKMARKS_REPORTES B JOIN DOCTOS_BA M
     ON M.DOCTO_BA_ID = B.OBJETO_ID WHERE B.REPORTE_ID = :R ORDER BY 1</sql><search name="Reporte_id" param="R"/></pipeline>
  <data pipeline="Doctos"><detail height="6"><expr x="0" y="0" w="80" h="5">'Cheque ' .. Campo('Doctos', 'REFER') .. ' docto ' .. Campo('Doctos', 'OBJETO_ID')</expr></detail></data>
</report>)");
        t.Commit();
    }
    void TearDown() override { config_.ExecSQL("DELETE FROM RB_ITEM WHERE NAME IN ('ChequeCp', 'ChequeBa')"); }
    std::unique_ptr<FormaPrueba> FormaCp() {
        auto f = std::make_unique<FormaPrueba>(company_, trns_, config_, "DOCTOS_CP", "DOCTO_CP_ID", "Cheques CxP");
        f->FNombreElemento = "Pagos a proveedores";
        f->FNombreElemMsg = "pago";
        f->FNombreFuenteDatos = "Doctos";
        f->impresora = tmp_ / "cheques_cp.pdf";
        // A supplier payment is recognised by EsCreditoCxp together with FEsPago, where payroll
        // payments and bank movements use FEsCheque. The automatic numbering is switched on in the
        // same way for all three.
        f->EsCreditoCxp = true;
        f->FEsPago = true;
        f->FCtaBanId = 8;
        f->FEsChequeAutom = true;
        return f;
    }
    std::unique_ptr<FormaPrueba> FormaBa() {
        auto f = std::make_unique<FormaPrueba>(company_, trns_, config_, "DOCTOS_BA", "DOCTO_BA_ID", "Cheques BA");
        f->FNombreElemento = "Movimientos bancarios";
        f->FNombreElemMsg = "movimiento";
        f->FNombreFuenteDatos = "Doctos";
        f->impresora = tmp_ / "cheques_ba.pdf";
        f->EsMovtoBa = true;
        f->FEsCheque = true;
        f->FCtaBanId = 8;
        // The ledger account of the bank tells the form which entry line of the movement's
        // accounting document carries the cheque's reference. Ba() shows that reference as its
        // last field.
        f->FCtaPtCtaBan = "1102";
        f->FEsChequeAutom = true;
        return f;
    }
    // The rows of any query as one text, fields joined by ":" and rows ended by a blank, followed
    // by the next number of account 8. Null fields come out empty, so the queries turn the ones
    // that need to be told apart into '-'.
    std::string Estado(const std::string& sql) {
        std::string s;
        TbrlDAQuery q;
        TbrlDATransaction t;
        t.SetDefaultDatabase(&company_);
        q.SetTransaction(&t);
        q.SQL().SetText(sql);
        for (q.Open(); !q.Eof(); q.Next()) {
            for (std::size_t i = 0; i < q.FieldCount(); ++i) s += (i ? ":" : "") + q.Fields(i).AsString();
            s += " ";
        }
        return s + "sig " + company_.ExecSQL("SELECT SIG_CHEQUE FROM CUENTAS_BANCARIAS WHERE CUENTA_BAN_ID = 8").ToString();
    }
    // A payment without a bank row does not appear at all, because the query starts from
    // DOCTOS_CP_INFO_BAN. That is how the test sees whether a row made by the print was removed
    // again.
    std::string Cp() {
        return Estado(
            "SELECT I.DOCTO_CP_ID, I.CUENTA_BAN_ID, I.REFER, IIF(I.BENEFICIARIO_ID IS NULL, '-', 'B'), D.FORMA_EMITIDA "
            "FROM DOCTOS_CP_INFO_BAN I JOIN DOCTOS_CP D ON D.DOCTO_CP_ID = I.DOCTO_CP_ID ORDER BY 1");
    }
    std::string Ba() {
        return Estado(
            "SELECT M.DOCTO_BA_ID, M.REFER, M.FORMA_EMITIDA, COALESCE(C.REFER, '-') FROM DOCTOS_BA M "
            "LEFT JOIN DOCTOS_CO_DET C ON C.DOCTO_CO_ID = M.DOCTO_CO_ID ORDER BY 1");
    }
    static TbrlSeleccionVisor Ids(const char* campo, std::vector<int> ids) {
        TbrlSeleccionVisor v;
        for (int id : ids) v.Filas.push_back({{campo, db::Value(id)}});
        return v;
    }
};

TEST_F(ChequesCpBa, SupplierPayments) {
    // Payment 21 has no bank row, 22 has an empty one, and 24 has one that the form does not take
    // as a cheque. The first two cover both ways back: deleting the row the print made and
    // emptying the one that was there.
    const std::string antes = "22:8::-:N 24:8::-:N sig 000000200";
    ASSERT_EQ(Cp(), antes);
    // A file output numbers for the print and puts everything back: the bank data
    // that were there stay, the ones the print made go.
    {
        auto f = FormaCp();
        auto sel = Ids("DOCTO_CP_ID", {21, 22});
        f->ShowReporte(&sel, 0);
        Elige(*f, "ChequeCp");
        TBrlImpDirecto directo{(tmp_ / "cp.pdf").string()};
        f->btnImprimirClick(&directo);
        EXPECT_TRUE(sink_->Messages().empty()) << sink_->Last().Text;
        EXPECT_TRUE(reporttest::InOrder(reporttest::PdfText(tmp_ / "cp.pdf"),
                                        {"Cheque 000000200 docto 21", "Cheque 000000201 docto 22"}));
        EXPECT_EQ(Cp(), antes);
    }
    // On paper the numbers and the beneficiary stay and the account advances.
    {
        auto f = FormaCp();
        auto sel = Ids("DOCTO_CP_ID", {21, 22});
        f->ShowReporte(&sel, 0);
        Elige(*f, "ChequeCp");
        f->btnImprimirClick();
        EXPECT_TRUE(sink_->Messages().empty()) << sink_->Last().Text;
        EXPECT_EQ(Cp(), "21:8:000000200:B:S 22:8:000000201:B:S 24:8::-:N sig 000000202");
        // Two payments were numbered, and there were two prints, yet the supplier has a single
        // beneficiary row: an existing one has to be found by its RFC and used again.
        EXPECT_EQ(company_.ExecSQL("SELECT COUNT(*) FROM BENEFICIARIOS WHERE RFC = 'PAP010101AAA'").ToInt32(), 1);
    }
    // A supplier without RFC stops the print; a payment by transfer is no cheque.
    struct Caso {
        int docto;
        std::string mensaje;
    };
    // These cases follow the paper print on purpose: the state they must leave alone already has
    // numbers 200 and 201 in use and 202 as the next. Payment 23 fails on the supplier's data, and
    // 24 is not found among the cheques, so it gets the message of a deleted payment.
    for (const Caso& c : std::vector<Caso>{
             {23, "El proveedor Sin RFC no tiene asignado su RFC.\r\nIndíquelo en el proveedor."},
             {24, "El pago seleccionado acaba de ser eliminado por otro usuario."}}) {
        sink_->Clear();
        auto f = FormaCp();
        f->ImprimirDirecto("ChequeCp", c.docto, "");
        EXPECT_EQ(f->impresiones, 0);
        EXPECT_EQ(sink_->Last().Text, c.mensaje);
        EXPECT_EQ(Cp(), "21:8:000000200:B:S 22:8:000000201:B:S 24:8::-:N sig 000000202");
    }
    // The cleanup follows the starting state: the row of 21 was made by the print and goes, while
    // the row of 22 existed before and is only emptied. Marks and next number follow, and the
    // final comparison proves that nothing was missed.
    company_.ExecSQL("DELETE FROM DOCTOS_CP_INFO_BAN WHERE DOCTO_CP_ID = 21");
    company_.ExecSQL("UPDATE DOCTOS_CP_INFO_BAN SET REFER = NULL, BENEFICIARIO_ID = NULL WHERE DOCTO_CP_ID = 22");
    company_.ExecSQL("UPDATE DOCTOS_CP SET FORMA_EMITIDA = 'N'");
    company_.ExecSQL("UPDATE CUENTAS_BANCARIAS SET SIG_CHEQUE = '000000200' WHERE CUENTA_BANCARIA_ID = 8");
    EXPECT_EQ(Cp(), antes);
}

TEST_F(ChequesCpBa, BankMovements) {
    const std::string antes = "31::N:X-1 32::N:- 33:000000200:N:- sig 000000200";
    ASSERT_EQ(Ba(), antes);
    {
        // 200 is the account's already (movement 33, which keeps it): refused by the database.
        auto f = FormaBa();
        // Movement 33 comes in with its number 200, which is also the account's next one. Movement
        // 31 therefore gets 201 and 32 gets 202, and 33 prints with the number it had. This gives
        // the order 201, 202, 200 in the PDF, since the layout sorts by id.
        auto sel = Ids("DOCTO_BA_ID", {31, 32, 33});
        f->ShowReporte(&sel, 0);
        Elige(*f, "ChequeBa");
        TBrlImpDirecto directo{(tmp_ / "ba.pdf").string()};
        f->btnImprimirClick(&directo);
        EXPECT_TRUE(sink_->Messages().empty()) << sink_->Last().Text;
        EXPECT_TRUE(reporttest::InOrder(reporttest::PdfText(tmp_ / "ba.pdf"),
                                        {"Cheque 000000201 docto 31", "Cheque 000000202 docto 32",
                                         "Cheque 000000200 docto 33"}));
        EXPECT_EQ(Ba(), antes);  // the entry line's reference came back too
    }
    {
        auto f = FormaBa();
        auto sel = Ids("DOCTO_BA_ID", {31, 32, 33});
        f->ShowReporte(&sel, 0);
        Elige(*f, "ChequeBa");
        f->btnImprimirClick();
        EXPECT_TRUE(sink_->Messages().empty()) << sink_->Last().Text;
        // The entry line of the bank's ledger account carries the number without zeros.
        EXPECT_EQ(Ba(), "31:000000201:S:201 32:000000202:S:- 33:000000200:S:- sig 000000203");
    }
    // Only 31 and 32 lose their numbers: 33 had its 200 before the test. The marks are then
    // cleared for the three of them.
    company_.ExecSQL("UPDATE DOCTOS_BA SET REFER = NULL, FORMA_EMITIDA = 'N' WHERE DOCTO_BA_ID < 33");
    company_.ExecSQL("UPDATE DOCTOS_BA SET FORMA_EMITIDA = 'N'");
    company_.ExecSQL("UPDATE DOCTOS_CO_DET SET REFER = 'X-1'");
    company_.ExecSQL("UPDATE CUENTAS_BANCARIAS SET SIG_CHEQUE = '000000200' WHERE CUENTA_BANCARIA_ID = 8");
    EXPECT_EQ(Ba(), antes);
}

// Cheques printed from the preview: on paper the numbers stay and the account advances;
// a PDF file or a failed printer puts everything back.
TEST_F(Cheques, APrintFromThePreviewKeepsTheNumbersOnlyOnPaper) {
    struct Caso {
        const char* nombre;
        bool aArchivo, fallaImpresora;
        int resultado;  // the window's
        std::string numeros;
    };
    // Paper comes last because it is the one case that changes the table: the first two must leave
    // kAntes for the case after them. The expected result follows the same line: 0 and an open
    // window when nothing reached paper, 1 and a closed window when it did.
    const std::vector<Caso> casos = {
        {"pdf file", true, false, 0, kAntes},
        {"printer fails", false, true, 0, kAntes},
        {"paper", false, false, 1, "11:000000100:S 12:000000103:S 13:000000101:S sig 000000104"},
    };
    PersonaVistaPrevia persona;
    persona.captura = "impformas_vista_previa_cheques.png";
    persona.accion = PersonaVistaPrevia::Imprime;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        sink_->Clear();
        VentanaPrueba w(company_, trns_, config_, "PAGOS_NOMINA", "PAGO_NOMINA_ID", "Cheques",
                        std::vector<std::string>{"Impresora de prueba"});
        w.FNombreElemento = "Pagos de nómina";
        w.FNombreElemMsg = "pago de nómina";
        w.FNombreFuenteDatos = "Pagos";
        w.EsPagoNo = true;
        w.FEsCheque = true;
        w.FCtaBanId = 7;
        w.FEsChequeAutom = true;
        w.impresora = tmp_ / "cheques_vista.pdf";
        w.fallaImpresora = c.fallaImpresora;
        const fs::path pdf = tmp_ / "cheques_vista_archivo.pdf";
        // It stands in for the save dialog: it gives the path and the chosen file type and answers
        // true, as for an accepted dialog. It is asked only when the print goes to a file.
        w.ElegirArchivo = [&](std::string& archivo, int& entrada, const std::string&, const std::string&) {
            archivo = pdf.string();
            entrada = 1;
            return true;
        };
        auto sel = Seleccion({});
        sel.Filas = {{{"PAGO_NOMINA_ID", db::Value(11)}}, {{"PAGO_NOMINA_ID", db::Value(12)}}};
        w.ShowReporte(&sel, 0);
        EligeEnVentana(w, "Cheque");
        w.cbxPrintToFile->setChecked(c.aArchivo);
        // The click runs the whole sequence before it returns: numbering, preview, the person's
        // print, and then keeping the numbers or putting them back. The checks below can follow
        // directly.
        w.btnVistaPrevia->click();
        EXPECT_EQ(Numeros(), c.numeros);
        EXPECT_EQ(w.isVisible(), c.resultado == 0);
        EXPECT_EQ(w.result(), c.resultado);
        EXPECT_EQ(sink_->Count(), c.fallaImpresora ? 1u : 0u) << sink_->Last().Text;
        // What was printed carries the numbers of the print.
        const fs::path salida = c.aArchivo ? pdf : w.impresora;
        if (!c.fallaImpresora) {
            EXPECT_TRUE(reporttest::InOrder(reporttest::PdfText(salida),
                                            {"Cheque 000000100 pago 11", "Cheque 000000103 pago 12"}));
        }
        // Each case starts without the file of the one before. After a failed printer there is no
        // file, and fs::remove then just answers false.
        fs::remove(salida);
        // The bank account is free again.
        TbrlSemaforo otro;
        // The lock's name ends in the id of the bank account, 7. Getting it without waiting shows
        // that the run released it, and it is released again here so the next case can take it.
        otro.SetDatabase(&company_);
        EXPECT_TRUE(otro.GetSemaforoNoWait("@CtaBan-7"));
        otro.RelSemaforos();
    }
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
    // The semaphore is held through a second connection, as another user's print would hold it.
    // The form must give up before numbering anything, so payment 11 keeps its empty number and
    // nothing goes to the printer.
    ASSERT_TRUE(otro.GetSemaforoNoWait("@CtaBan-7"));
    auto f = FormaCheques();
    f->ImprimirDirecto("Cheque", 11, "");
    EXPECT_EQ(f->impresiones, 0);
    EXPECT_EQ(sink_->Last().Text, "La cuenta bancaria seleccionada está siendo modificada por otro usuario.");
    EXPECT_EQ(Numeros(), kAntes);
    otro.RelSemaforos();
}

}  // namespace

TEST_F(ImpFormas, TheWindowsFormaPageThePreviewAndTheViewersDocuments) {
    // The documents are the viewer's selected rows.
    TbrlVisor visor;
    visor.SetDatabase(&company_);
    visor.AddTable("A");
    visor.AddSelectLine("A", "A.*");
    visor.AddFromLine("A", "DOCTOS_PRUEBA A");
    visor.AddCol("DOCTO_ID", "Id", 5, "A.DOCTO_ID");
    visor.AddCol("NOMBRE", "Nombre", 20, "A.NOMBRE");
    visor.AbreVisor();
    visor.MuestraGrid();
    visor.SelectRows({0, 1});  // by id: 1, 2
    // The form can take a viewer directly; the selection is built here only to check what it will
    // receive. The rows keep all the columns of the grid, not just the key, so the name can be
    // read from them too.
    TbrlSeleccionVisor sel = SeleccionDeVisor(visor);
    ASSERT_EQ(sel.Count(), 2);
    EXPECT_EQ(sel.Filas[0].at("DOCTO_ID").ToInt32(), 1);
    EXPECT_EQ(sel.Filas[1].at("NOMBRE").ToString(), "Luis Gómez");

    auto w = std::make_unique<VentanaPrueba>(company_, trns_, config_, "DOCTOS_PRUEBA", "DOCTO_ID", "Forma de prueba",
                                             std::vector<std::string>{"Impresora de prueba"});
    w->FNombreElemento = "Documentos de prueba";
    w->FNombreFuenteDatos = "Doctos";
    w->FNoValidarReimpresion = true;
    w->impresora = tmp_ / "impresora_ventana.pdf";
    w->ShowReporte(&visor, 0);
    ASSERT_TRUE(w->isVisible()) << sink_->Last().Text;
    EXPECT_EQ(w->pcImpresora->currentWidget(), w->tsImpresora);
    EXPECT_EQ(w->btnImprimir->isEnabled(), !w->edtFormaCtl->text().isEmpty());  // the layout saved last, if any

    // Behind right "347" the page stays closed to a user without it.
    w->FPermisoCambiarForma = "347";
    // The refusal shows in the current page: the click on the tab is answered by going back to the
    // printer page, without closing the window.
    w->pcImpresora->setCurrentWidget(w->tsForma);
    EXPECT_EQ(w->pcImpresora->currentWidget(), w->tsImpresora);
    w->FPermisoCambiarForma.clear();
    w->pcImpresora->setCurrentWidget(w->tsForma);
    ASSERT_EQ(w->pcImpresora->currentWidget(), w->tsForma);
    ASSERT_EQ(w->dbgrdReportes->count(), 3);
    EXPECT_EQ(w->dbgrdReportes->item(0)->text().toStdString(), "Cheque");
    EXPECT_EQ(w->dbgrdReportes->item(1)->text().toStdString(), "Recibo");
    EXPECT_EQ(w->dbgrdReportes->item(2)->text().toStdString(), "Vieja");
    w->dbgrdReportes->setCurrentRow(1);
    EXPECT_EQ(w->edtFormaCtl->text().toStdString(), "Recibo");
    EXPECT_TRUE(w->btnImprimir->isEnabled());
    EXPECT_TRUE(w->btnVistaPrevia->isEnabled());
    w->resize(560, 380);
    Png(*w, "impformas_forma.png");
    w->pcImpresora->setCurrentWidget(w->tsImpresora);  // the printer page keeps the choice
    EXPECT_EQ(w->edtFormaCtl->text().toStdString(), "Recibo");
    Png(*w, "impformas_impresora.png");

    // A preview that is only looked at leaves the window open; one printed from on paper
    // marks the documents and closes it.
    PersonaVistaPrevia persona;
    persona.captura = "impformas_vista_previa.png";
    // No action is set yet, so the preview is shown, measured and left alone. Nothing has been
    // printed, and neither the marks nor the window may change. Both documents fit on its single
    // page.
    w->btnVistaPrevia->click();
    EXPECT_EQ(persona.paginas, 1);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(Emitidas(), "NNS");
    persona.accion = PersonaVistaPrevia::Imprime;
    // The second preview prints on paper, and the result goes up the chain: the preview closes,
    // the documents are marked, and the window closes with result 1.
    w->btnVistaPrevia->click();
    EXPECT_EQ(persona.vistas, 2);
    EXPECT_FALSE(persona.quedoAbierta);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->result(), 1);
    EXPECT_EQ(w->impresiones, 1);
    EXPECT_TRUE(reporttest::InOrder(reporttest::PdfText(w->impresora), {"Ana Pérez", "Luis Gómez"}));
    EXPECT_EQ(Emitidas(), "SSS");
    EXPECT_EQ(company_.ExecSQL("SELECT COUNT(*) FROM BOOKMARKS_REPORTES").ToInt32(), 0);
    EXPECT_EQ(sink_->Count(), 0u) << sink_->Last().Text;
    Reset();
}

// What does not reach paper marks nothing: a print to a PDF file from the preview, its
// save dialog cancelled, a printer that fails. The window stays open and its documents
// are free again. The preview opens at the page width first, then at the zoom left.
TEST_F(ImpFormas, APreviewsPrintThatDoesNotReachPaperMarksNothing) {
    struct Caso {
        const char* nombre;
        bool aArchivo;           // "Imprimir en archivo" in the window
        bool cancelaArchivo;     // the save dialog is cancelled
        bool fallaImpresora;
        bool vistaAbierta;       // the preview stays open after its print
        const char* mensaje;     // "" = none
    };
    // The preview closes after a print that finished, even to a file, and stays open when the
    // dialog was cancelled or the printer failed, so the person can try again. The cancelled
    // dialog is the person's own choice and gives no message.
    const std::vector<Caso> casos = {
        {"pdf file", true, false, false, false, ""},
        {"save dialog cancelled", true, true, false, true, ""},
        {"printer fails", false, false, true, false, "La impresora no responde."},
    };
    TbrlDADatabase other;
    other.SetDatabase(dbs_->Company().string());
    other.Params() = {"user_name=SYSDBA"};
    other.Open();
    PersonaVistaPrevia persona;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        sink_->Clear();
        // The two file cases share one name, so the PDF of the first must be deleted before the
        // second checks that a cancelled dialog wrote nothing. The removal further down does that.
        const fs::path pdf = tmp_ / (std::string("vista_") + (c.aArchivo ? "archivo" : "papel") + ".pdf");
        VentanaPrueba w(company_, trns_, config_, "DOCTOS_PRUEBA", "DOCTO_ID", "Forma de vista previa",
                        std::vector<std::string>{"Impresora de prueba"});
        w.FNombreElemento = "Documentos de prueba";
        w.FNombreFuenteDatos = "Doctos";
        w.impresora = tmp_ / "impresora_vista.pdf";
        w.fallaImpresora = c.fallaImpresora;
        auto sel = Seleccion({1, 2});
        w.ShowReporte(&sel, 0);
        ASSERT_TRUE(w.isVisible()) << sink_->Last().Text;
        EligeEnVentana(w, "Recibo");
        w.cbxPrintToFile->setChecked(c.aArchivo);
        // The path is filled in even when the dialog is cancelled. The form must go by the answer
        // and not by the path, or the file would appear in the second case.
        w.ElegirArchivo = [&](std::string& archivo, int& entrada, const std::string&, const std::string&) {
            archivo = pdf.string();
            entrada = 1;
            return !c.cancelaArchivo;
        };
        persona.accion = [](TBrlPrintPreviewForm& pv) {
            // The zoom is changed before printing, so each preview leaves 150 behind for the next
            // window, whether its print succeeds, is cancelled or fails.
            pv.AplicaPorcentaje("150");  // the person zooms, then prints
            PersonaVistaPrevia::Imprime(pv);
        };
        w.btnVistaPrevia->click();
        EXPECT_EQ(persona.quedoAbierta, c.vistaAbierta);
        EXPECT_TRUE(persona.maximizada);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(Emitidas(), "NNS");
        EXPECT_EQ(Bookmarks(), 0);
        EXPECT_EQ(w.impresiones, 0);
        EXPECT_EQ(fs::exists(pdf), c.aArchivo && !c.cancelaArchivo);
        if (fs::exists(pdf)) {
            EXPECT_TRUE(reporttest::InOrder(reporttest::PdfText(pdf), {"Ana Pérez", "Luis Gómez"}));
            fs::remove(pdf);
        }
        if (*c.mensaje) {
            EXPECT_EQ(sink_->Last().Text, c.mensaje);
        } else {
            EXPECT_EQ(sink_->Count(), 0u) << sink_->Last().Text;
        }
        // No lock of the run is left on the documents.
        TbrlDATransaction t;
        t.SetDefaultDatabase(&other);
        // With nowait a lock still held by the window's run makes the update fail at once instead
        // of blocking the test. The rollback leaves the documents as they were.
        t.TRParams() = {"read_committed", "nowait"};
        t.StartTransaction();
        TbrlDAQuery q;
        q.SetTransaction(&t);
        q.SQL().SetText("UPDATE DOCTOS_PRUEBA SET NOMBRE = NOMBRE WHERE DOCTO_ID IN (1, 2)");
        EXPECT_NO_THROW(q.Execute());
        t.Rollback();
        w.done(0);
    }
    ASSERT_EQ(persona.modos.size(), casos.size());
    // The caption of this window is used by no other test here, so the first preview finds no
    // stored zoom and opens at the page width. The later ones open at the 150 percent left by the
    // one before.
    EXPECT_EQ(persona.modos[0], TBrlPrintPreviewForm::Zoom::Width);
    for (std::size_t i = 1; i < casos.size(); ++i) {
        EXPECT_EQ(persona.modos[i], TBrlPrintPreviewForm::Zoom::Percent) << i;
        EXPECT_EQ(persona.porcentajes[i], 150) << i;
    }
    TbrlRegistry r;
    r.SetDataBase(&config_);
    // The zoom is kept per user and per window caption, so windows with different captions
    // remember their own.
    ASSERT_TRUE(r.OpenKey(PrefijoRegistroUsuario + "\\Reporte - Forma de vista previa", false));
    EXPECT_EQ(r.ReadString("Zoom"), "150");
}

// "&Imprimir" is off while the window prints and on again however the print ends.
TEST_F(ImpFormas, ThePrintButtonIsOffWhileThePrintRuns) {
    for (bool falla : {false, true}) {
        SCOPED_TRACE(falla ? "printer fails" : "printed");
        sink_->Clear();
        VentanaPrueba w(company_, trns_, config_, "DOCTOS_PRUEBA", "DOCTO_ID", "Forma del botón",
                        std::vector<std::string>{"Impresora de prueba"});
        w.FNombreElemento = "Documentos de prueba";
        w.FNombreFuenteDatos = "Doctos";
        w.impresora = tmp_ / "impresora_boton.pdf";
        w.fallaImpresora = falla;
        auto sel = Seleccion({1});
        w.ShowReporte(&sel, 0);
        ASSERT_TRUE(w.isVisible()) << sink_->Last().Text;
        EligeEnVentana(w, "Recibo");
        ASSERT_TRUE(w.btnImprimir->isEnabled());
        w.btnImprimir->click();
        // The comparison with a list of one element checks two things: the click printed exactly
        // once, and the button was disabled at that moment.
        EXPECT_EQ(w.botonDurante, std::vector<bool>{false});
        EXPECT_TRUE(w.btnImprimir->isEnabled());
        EXPECT_EQ(sink_->Count(), falla ? 1u : 0u) << sink_->Last().Text;
        fs::remove(w.impresora);
        // The print that succeeds marks document 1, and the next window would drop it as emitted.
        // The window is then closed by hand, because the print button leaves it open.
        company_.ExecSQL("UPDATE DOCTOS_PRUEBA SET FORMA_EMITIDA = 'N' WHERE DOCTO_ID = 1");
        w.done(0);
    }
}

// F1 on a control of the print-forms window (its own and those of the printer page it
// builds on) opens the help topic of that control.
TEST_F(ImpFormas, F1OpensTheTopicOfEachControlOfTheWindow) {
    SetUbicacionAyuda("https://ayuda.example/nomina");
    std::vector<std::string> abiertas;
    // The launcher records the address instead of opening a browser, and true tells the caller
    // that the help was opened.
    SetLanzadorAyuda([&](const std::string& d) {
        abiertas.push_back(d);
        return true;
    });
    VentanaPrueba w(company_, trns_, config_, "DOCTOS_PRUEBA", "DOCTO_ID", "Ayuda de formas",
                    std::vector<std::string>{"Impresora de prueba"});
    // Each row pairs a control with the help topic it must open. The two copies boxes share topic
    // 1507, since they ask for the same thing on different pages.
    const struct {
        const char* control;
        QWidget* w;
        int contexto;
    } casos[] = {
        {"cbxPrinters", w.cbxPrinters, 1500},
        {"btnPrinterProperties", w.btnPrinterProperties, 1501},
        {"cbxPrintToFile", w.cbxPrintToFile, 1502},
        {"rdbAll", w.rdbAll, 1503},
        {"rdbPages", w.rdbPages, 1505},
        {"cbxPrintWhat", w.cbxPrintWhat, 1506},
        {"edtCopies", w.edtCopies, 1507},
        {"cbxCollate", w.cbxCollate, 1508},
        {"btnVistaPrevia", w.btnVistaPrevia, 1008},
        {"btnImprimir", w.btnImprimir, 1007},
        {"btnCancelar", w.btnCancelar, 1002},
        {"btnAyuda", w.btnAyuda, 1382},
        {"dbgrdReportes", w.dbgrdReportes, 1676},
        {"edtForma", w.edtFormaCtl, 1677},
        {"edtCopiesAux", w.edtCopiesAuxCtl, 1507},
        {"cbxIntercalarAux", w.cbxIntercalarAuxCtl, 100500},
        {"chbxEnviarXCorreo", w.chbxEnviarXCorreoCtl, 100685},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.control);
        abiertas.clear();
        // The key is sent straight to the control, so focus and the visible page do not matter,
        // and it is handled inside a running event loop. Clearing the list before each control
        // makes the comparison demand exactly one opened topic, such as 1500.html for cbxPrinters.
        test::EnElCiclo([&] {
            QKeyEvent e(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
            QCoreApplication::sendEvent(c.w, &e);
        });
        EXPECT_EQ(abiertas, std::vector<std::string>{"https://ayuda.example/nomina/" + std::to_string(c.contexto) + ".html"});
    }
    EXPECT_EQ(sink_->Count(), 0u) << sink_->Last().Text;
    // The launcher refers to a local list, so it has to be taken away before the test ends. The
    // help location is global too and is emptied with it.
    SetLanzadorAyuda(nullptr);
    SetUbicacionAyuda("");
}

// A print whose report number cannot be had (the procedure raises, or answers none)
// prints and marks nothing: the window says why, a sending window raises it. With
// numbers again, the same selection prints and is marked.
TEST_F(ImpFormas, APrintWithoutAReportNumberPrintsNothing) {
    using Modo = test::ReporteIdQueFalla::Modo;
    const struct {
        const char* nombre;
        Modo modo;
        bool envio;
        std::string mensaje;
    } casos[] = {
        {"window, the procedure raises", Modo::Excepcion, false, test::kMensajeSinReporteId},
        {"window, no number", Modo::SinNumero, false, "No se pudo obtener el número de reporte."},
        {"sending window, the procedure raises", Modo::Excepcion, true, test::kMensajeSinReporteId},
    };
    const TBrlImpDirecto directo{(tmp_ / "envio_sin_numero.pdf").string()};
    // One selection serves every case. ShowReporte removes emitted documents from it, so it stays
    // at 1 and 2 only because the marks are reset after each print that succeeds.
    auto sel = Seleccion({1, 2});
    // A window on the selection, with the layout chosen.
    auto abre = [&](bool envio) {
        auto w = std::make_unique<VentanaPrueba>(company_, trns_, config_, "DOCTOS_PRUEBA", "DOCTO_ID",
                                                 "Forma sin número", std::vector<std::string>{"Impresora de prueba"});
        w->FNombreElemento = "Documentos de prueba";
        w->FNombreFuenteDatos = "Doctos";
        w->impresora = tmp_ / "impresora_sin_numero.pdf";
        w->FEsEnvio = envio;
        // The sending window gets document 1 by its id, so its print carries that document alone
        // even though the selection has two. The ordinary window gets 0 and prints the selection.
        w->ShowReporte(&sel, envio ? 1 : 0);  // a sending window prints the document given
        EXPECT_TRUE(w->isVisible()) << sink_->Last().Text;
        EligeEnVentana(*w, "Recibo");
        return w;
    };
    // Its print: the error shown or raised, "" when none.
    auto imprime = [&](VentanaPrueba& w) {
        sink_->Clear();
        std::string error;
        try {
            // The sending window is driven through the base class with an output file, so its
            // exception arrives here. The ordinary window is driven by its button and shows its
            // error as a message. Both ways end in one text, which lets the cases share their
            // checks.
            if (w.FEsEnvio)
                w.TImpFormasTmpltForm::btnImprimirClick(&directo);
            else
                w.btnImprimir->click();
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_TRUE(w.isVisible());
        // A sending window must show no message at all, and an ordinary one shows at most one.
        EXPECT_LE(sink_->Count(), w.FEsEnvio ? 0u : 1u) << sink_->Last().Text;
        return sink_->Count() > 0 ? sink_->Last().Text : error;
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        {
            // The procedure fails while this object lives. It is declared before the window, so
            // the window goes first and the working procedure is back by the end of the block, in
            // time for the print that follows.
            test::ReporteIdQueFalla falla(dbs_->Company(), c.modo);
            auto w = abre(c.envio);
            const std::string error = imprime(*w);
            EXPECT_NE(error.find(c.mensaje), std::string::npos) << error;
            EXPECT_EQ(w->impresiones, 0);
            EXPECT_FALSE(fs::exists(directo.FileName));
            EXPECT_EQ(Emitidas(), "NNS");
            EXPECT_EQ(Bookmarks(), 0);
        }
        auto w = abre(c.envio);
        EXPECT_EQ(imprime(*w), "");
        const fs::path pdf = c.envio ? fs::path(directo.FileName) : w->impresora;
        const std::string texto = reporttest::PdfText(pdf);
        EXPECT_NE(texto.find("Ana Pérez"), std::string::npos) << texto;
        // The second document is expected in the ordinary window's print and must be missing from
        // the sending window's. The marks follow the same split: "SSS" for paper, "NNS" for the
        // file.
        EXPECT_EQ(texto.find("Luis Gómez") != std::string::npos, !c.envio) << texto;
        EXPECT_EQ(Emitidas(), c.envio ? "NNS" : "SSS");
        EXPECT_EQ(Bookmarks(), 0);
        // The file has to go because the next case checks that its failed print wrote none, and
        // Reset frees the documents for the next window.
        fs::remove(pdf);
        Reset();
    }
}
