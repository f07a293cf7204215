// The printer template as a print form: a data object's "Imprimir" opens the report
// window, whose default banded layout prints the rows to PDF and, adapted, to XLSX;
// the preview's zoom is restored and saved; a direct print needs no window.
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "common/RegistryBrl.h"
#include "common/print/BrlPrintPreviewFrm.h"
#include "common/print/ImpresoraTmpltFrm.h"
#include "common/print/ImpresoraTmpltVentana.h"
#include "common/print/VariablesImpresionBrl.h"
#include "common/ui/DataObjectBrl.h"
#include "common/ui/QtTestApp.h"
#include "common/ui/UiDbSupport.h"
#include "platform/ui/MessageService.h"
#include "../../platform/report/ReportTestSupport.h"

using namespace brl;
namespace fs = std::filesystem;

namespace {

// Written to the company database in SetUp and then looked for in the printed header, so the tests
// show that the name travels through the stored company data.
const char* kEmpresa = "Abarrotes La Esperanza SA de CV";

// A report window of the elements: 125 rows (the elements crossed three times), three
// columns on the default layout.
class ListadoElementos : public TImpresoraTmpltForm {
public:
    // The query and its parameter are set here, so a caller can still change MAXIMO before
    // printing, as the direct print test does. Only A is filtered: B and C always contribute all
    // their rows, so 5 gives 5 x 5 x 5 = 125 rows over a five-row table, while 2 gives 2 x 5 x 5 =
    // 50.
    explicit ListadoElementos(QWidget* owner) : TImpresoraTmpltForm(owner) {
        NombreReporte = "Listado de elementos";
        dtstJoin().SelectSQL().SetText(
            "SELECT A.ID, A.NOMBRE, A.IMPORTE FROM ELEMENTOS_PRUEBA A CROSS JOIN ELEMENTOS_PRUEBA B "
            "CROSS JOIN ELEMENTOS_PRUEBA C WHERE A.ID <= :MAXIMO ORDER BY A.ID, B.ID, C.ID");
        dtstJoin().ParamByName("MAXIMO").SetAsInteger(5);
        AgregaColumna("Clave", "ID", 0, 20);
        AgregaColumna("Nombre", "NOMBRE", 25, 60);
        // The mask groups thousands and keeps two decimals, which is why the PDF test looks for
        // "1,234.50".
        AgregaColumna("Importe", "IMPORTE", 90, 30, "#,##0.00");
    }
};

class Elementos : public TbrlDataObject {
public:
    std::string NombreElemento(TDatObjCase, TDatObjCardinality k) override {
        return k == ocSingular ? "elemento" : "elementos";
    }
};

// Shared setup for the tests: the company name and the print form factory are prepared once per
// test, and each test then decides through the window hook what the person at the dialog does.
class ImpresoraTmplt : public uitest::UiDbSuite {
protected:
    void SetUp() override {
        UiDbSuite::SetUp();
        // Points the per-user data directory at the test's temporary folder, replacing any value
        // already in the environment.
        setenv("XDG_DATA_HOME", tmp_.path().c_str(), 1);
        // The print variables are global to the process, so they are reset to keep one test's
        // values from reaching the next.
        VariablesImpresionGlobal() = TbrlVariablesImpresion();
        TbrlRegistry r;
        r.SetDataBase(&empresa_);
        TbrlDatosEmpresa d;
        d.SetRegistry(&r);
        d.SetNombre(kEmpresa);
        d.EscribeDatos();
        // The factory builds a new form for each Imprimir call. Nothing held in a form therefore
        // survives to the next print, which is what makes the zoom test depend on stored settings.
        objeto_.SetFormaImpresion([this](QWidget* owner) {
            auto* f = new ListadoElementos(owner);
            f->SetDatabase(&empresa_, &config_);
            return f;
        });
    }
    // The hook is static and its lambdas capture the fixture or a test's locals, so it must be
    // cleared before those objects go away.
    void TearDown() override { TImpresoraTmpltForm::SetMuestraVentana(nullptr); }
    void Captura(QWidget& w, const char* nombre) {
        const auto png = test::BinaryDir() / "screenshots" / nombre;
        fs::create_directories(png.parent_path());
        EXPECT_TRUE(w.grab().save(QString::fromStdString(png.string())));
    }
    // The person at the window prints to a file, choosing the save dialog's entry.
    void ImprimeEnArchivo(const fs::path& archivo, int entrada) {
        // The path and the entry number are captured by value because the hook runs later, inside
        // Imprimir, after this function has returned. It stays installed until another call
        // replaces it. Dialogs of other types return 0 untouched and are not counted in ventanas_.
        TImpresoraTmpltForm::SetMuestraVentana([=, this](QDialog& d) {
            auto* w = dynamic_cast<TImpresoraTmpltVentana*>(&d);
            if (!w) return 0;
            ++ventanas_;
            w->show();
            w->cbxPrintToFile->setChecked(true);
            // Replaces the file chooser, handing back the path and the entry through its reference
            // parameters; true means a choice was made. It has to be in place before btnImprimir
            // is clicked.
            w->ElegirArchivo = [=](std::string& a, int& e, const std::string&, const std::string&) {
                a = archivo.string();
                e = entrada;
                return true;
            };
            Captura(*w, "impresora_tmplt.png");
            w->btnImprimir->click();
            return 0;
        });
    }
    test::TempDir tmp_{"brlimptmplt"};
    ui::ScopedMessageSink sink_;
    Elementos objeto_;
    int ventanas_ = 0;
};

TEST_F(ImpresoraTmplt, DataObjectPrintsItsRowsThroughTheDefaultLayoutToPdf) {
    const fs::path pdf = tmp_.path() / "listado.pdf";
    ImprimeEnArchivo(pdf, 3);
    objeto_.Imprimir(nullptr, nullptr, 0);
    EXPECT_EQ(ventanas_, 1);
    // The sink's last message is read only when there is one, so a failed print reports its own
    // text.
    ASSERT_TRUE(fs::exists(pdf)) << (sink_->Count() ? sink_->Last().Text : "");
    EXPECT_EQ(sink_->Count(), 0u);
    EXPECT_EQ(reporttest::PdfPages(pdf), 3);  // 125 rows
    const std::string texto = reporttest::PdfText(pdf);
    // The header and the page number are checked on each page, since a layout that printed its
    // titles only once would still pass on page 1.
    for (int pagina = 1; pagina <= 3; ++pagina) {
        const std::string p = reporttest::PageText(texto, pagina);
        EXPECT_TRUE(reporttest::InOrder(p, {kEmpresa, "Listado de elementos", "Clave", "Nombre", "Importe"}));
        EXPECT_NE(p.find("Página " + std::to_string(pagina)), std::string::npos) << p;
        // The print date in the footer: d/mmmm/yyyy h:nn:ss AM/PM.
        EXPECT_TRUE(std::regex_search(p, std::regex("\\d{1,2}/[a-z]+/\\d{4} \\d{1,2}:\\d{2}:\\d{2} [AP]M"))) << p;
    }
    EXPECT_TRUE(reporttest::InOrder(reporttest::PageText(texto, 1), {"1", "Ana", "1,234.50"}));
    EXPECT_NE(texto.find("Zoe"), std::string::npos);
}

TEST_F(ImpresoraTmplt, SpreadsheetHoldsTheHeaderOnceAndNoFooter) {
    const fs::path xlsx = tmp_.path() / "listado.xlsx";
    ImprimeEnArchivo(xlsx, 1);
    objeto_.Imprimir(nullptr, nullptr, 0);
    ASSERT_TRUE(fs::exists(xlsx)) << (sink_->Count() ? sink_->Last().Text : "");
    auto c = reporttest::XlsxCells(xlsx);
    EXPECT_EQ(c["A1"], kEmpresa);  // titles at the left, on the first rows
    EXPECT_EQ(c["A2"], "Listado de elementos");
    EXPECT_EQ(c["A3"], "Clave");
    EXPECT_EQ(c["B3"], "Nombre");
    EXPECT_EQ(c["C3"], "Importe");
    EXPECT_EQ(c["A4"], "1");
    EXPECT_EQ(c["B4"], "Ana");
    // The counts run over all the cells, so a repeated header or a footer is found wherever it
    // lands. Column B holds one name per row, and leaving out its title in B3 makes its cell count
    // the row count.
    int titulos = 0, pies = 0, filas = 0;
    for (const auto& [celda, v] : c) {
        if (v == "Clave" || v == kEmpresa) ++titulos;
        if (v.find("Página") != std::string::npos || std::regex_search(v, std::regex("[AP]M$"))) ++pies;
        if (celda[0] == 'B' && celda != "B3") ++filas;
    }
    // One cell with the company name plus one with "Clave".
    EXPECT_EQ(titulos, 2);  // the page header of pages 2 and 3 is not repeated
    EXPECT_EQ(pies, 0);
    EXPECT_EQ(filas, 125);
    // Data starts on row 4, so the 125th row is 4 + 124 = 128.
    EXPECT_EQ(c["B128"], "Zoe");

    // Back on paper size: the next PDF has its centred titles and its footer again.
    const fs::path pdf = tmp_.path() / "otra.pdf";
    ImprimeEnArchivo(pdf, 3);
    objeto_.Imprimir(nullptr, nullptr, 0);
    const std::string texto = reporttest::PdfText(pdf);
    EXPECT_NE(reporttest::PageText(texto, 3).find("Página 3"), std::string::npos);
    EXPECT_NE(reporttest::PageText(texto, 2).find("Clave"), std::string::npos);
}

TEST_F(ImpresoraTmplt, PreviewRestoresAndSavesItsZoom) {
    int vistas = 0;
    std::vector<int> zoomAlAbrir;
    // One hook serves both dialogs: clicking the preview button brings the preview back through
    // this same lambda, nested inside the first call.
    TImpresoraTmpltForm::SetMuestraVentana([&](QDialog& d) {
        if (auto* w = dynamic_cast<TImpresoraTmpltVentana*>(&d)) {
            w->btnVistaPrevia->click();
            return 0;
        }
        auto* pv = dynamic_cast<TBrlPrintPreviewForm*>(&d);
        if (!pv) return 0;
        ++vistas;
        pv->resize(900, 700);
        pv->show();
        // Read before SetZoom, so it records the zoom the preview opened with and not the one set
        // below.
        zoomAlAbrir.push_back(pv->Porcentaje());
        EXPECT_TRUE(pv->windowState() & Qt::WindowMaximized);
        if (vistas == 1) {
            Captura(*pv, "impresora_tmplt_vista_previa.png");
            pv->SetZoom(TBrlPrintPreviewForm::Zoom::Percent, 150);  // the person zooms
        }
        return 0;
    });
    objeto_.Imprimir(nullptr, nullptr, 0);
    objeto_.Imprimir(nullptr, nullptr, 0);
    // Must stop the test on failure, because the next line indexes the second element.
    ASSERT_EQ(vistas, 2);
    EXPECT_EQ(zoomAlAbrir[1], 150);
    TbrlRegistry r;
    // The zoom is kept in the configuration database, not the company one, under a key that ends
    // in the report's NombreReporte.
    r.SetDataBase(&config_);
    ASSERT_TRUE(r.OpenKey(PrefijoRegistroUsuario + "\\Reporte - Listado de elementos", false));
    EXPECT_EQ(r.ReadString("Zoom"), "150");
}

TEST_F(ImpresoraTmplt, DirectPrintNeedsNoWindow) {
    // Built without the data object's factory, so the databases have to be set here before
    // printing.
    ListadoElementos f(nullptr);
    f.SetDatabase(&empresa_, &config_);
    f.dtstJoin().ParamByName("MAXIMO").SetAsInteger(2);
    const fs::path pdf = tmp_.path() / "directo.pdf";
    TBrlImpDirecto directo{pdf.string()};
    // The target file travels in the sender argument, and no window hook is installed in this
    // test.
    f.btnImprimirClick(&directo);
    ASSERT_TRUE(fs::exists(pdf));
    const std::string texto = reporttest::PdfText(pdf);
    EXPECT_NE(texto.find("Luis"), std::string::npos);
    EXPECT_EQ(texto.find("Marta"), std::string::npos);  // the join's parameter took part
    // An extension without a device prints nothing and says so.
    TBrlImpDirecto otro{(tmp_.path() / "directo.doc").string()};
    f.btnImprimirClick(&otro);
    EXPECT_FALSE(fs::exists(tmp_.path() / "directo.doc"));
    EXPECT_NE(sink_->Last().Text.find("no corresponde a ningún dispositivo"), std::string::npos);
}

}  // namespace
