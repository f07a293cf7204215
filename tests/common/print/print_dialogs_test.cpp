// The printer window of the report windows and the print dialog of the preview,
// offscreen: the file choice (proposal, extension, replace question, HTML pictures),
// page ranges, copies, the print variables between them, and their screenshots.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <deque>
#include <filesystem>
#include <fstream>

#include "../ui/QtTestApp.h"
#include "common/print/BrlPDlg.h"
#include "common/print/ImpresoraTmpltVentana.h"
#include "common/print/VariablesImpresionBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "platform/ui/MessageService.h"
#include "support/test_env.h"
#include "../../platform/report/ReportTestSupport.h"

using namespace brl;
namespace fs = std::filesystem;

namespace {

struct Propuesta {
    std::string archivo, carpeta, filtro;
    int entrada;
};

// The save dialog: records what it was offered and answers the queued choices
// (an empty name cancels).
struct DialogoArchivo {
    std::deque<std::pair<std::string, int>> respuestas;
    std::vector<Propuesta> propuestas;
    TElegirArchivo Funcion() {
        return [this](std::string& archivo, int& entrada, const std::string& filtro, const std::string& carpeta) {
            propuestas.push_back({archivo, carpeta, filtro, entrada});
            if (respuestas.empty() || respuestas.front().first.empty()) return false;
            archivo = respuestas.front().first;
            entrada = respuestas.front().second;
            respuestas.pop_front();
            return true;
        };
    }
};

report::Document Paginas(int n) {
    report::Document d;
    d.name = "P";
    for (int i = 1; i <= n; ++i) {
        report::PageItem it;
        it.x = 10, it.y = 10, it.w = 80, it.h = 6;
        it.text = "Hoja " + std::to_string(i);
        d.pages.push_back({{it}});
    }
    return d;
}

void Toca(const fs::path& p) { std::ofstream(p) << "x"; }

class Dialogos : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", tmp_.path().c_str(), 1);
        VariablesImpresionGlobal() = TbrlVariablesImpresion();
    }
    void Captura(QWidget& w, const char* nombre) {
        w.show();
        const auto png = test::BinaryDir() / "screenshots" / nombre;
        fs::create_directories(png.parent_path());
        EXPECT_TRUE(w.grab().save(QString::fromStdString(png.string())));
    }
    test::TempDir tmp_{"brlpdlg"};
    ui::ScopedMessageSink sink_;
};

TEST_F(Dialogos, PrinterWindowFileChoice) {
    struct Caso {
        const char* nombre;
        const char* reporte;
        bool esForma;
        std::vector<std::pair<std::string, int>> respuestas;  // relative to the temp folder
        const char* propuesto;
        const char* archivo;  // chosen file, relative; "" = nothing printed
        const char* dispositivo;
    };
    const std::vector<Caso> casos = {
        {"barras en blanco", "Ventas 1/2\\Zona", false, {{"v.pdf", 3}}, "Ventas 1 2 Zona", "v.pdf", report::kDevicePdf},
        {"todos los archivos", "R1", false, {{"sinext", 4}}, "R1", "sinext.xlsx", report::kDeviceXlsxReport},
        {"solo pdf", "R2", true, {{"forma", 2}}, "R2", "forma.pdf", report::kDevicePdf},
        {"punto final", "R3", false, {{"final.", 2}}, "R3", "final.html", report::kDeviceHtml},
        {"extensión propia", "R4", false, {{"datos.pdf", 1}}, "R4", "datos.pdf", report::kDeviceXlsxReport},
        {"cancelado", "R5", false, {}, "R5", "", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        VariablesImpresionGlobal() = TbrlVariablesImpresion();
        TImpresoraTmpltVentana w(c.reporte, {});
        w.EsForma = c.esForma;
        DialogoArchivo d;
        for (const auto& [f, e] : c.respuestas) d.respuestas.emplace_back((tmp_ / f).string(), e);
        w.ElegirArchivo = d.Funcion();
        int impresiones = 0;
        w.OnImprimir = [&](const TbrlSalidaImpresion&) { ++impresiones; };
        w.btnImprimirClick();
        ASSERT_EQ(d.propuestas.size(), 1u);
        EXPECT_EQ(d.propuestas[0].archivo, c.propuesto);
        EXPECT_EQ(d.propuestas[0].filtro, TImpresoraTmpltForm::FiltroArchivo(c.esForma, false));
        EXPECT_EQ(impresiones, *c.archivo ? 1 : 0);
        if (!*c.archivo) continue;
        EXPECT_EQ(w.Salida().Archivo, (tmp_ / c.archivo).string());
        EXPECT_EQ(w.Salida().Dispositivo, c.dispositivo);
        EXPECT_EQ(VariablesImpresionGlobal().VIDeviceElegido, TImpresoraTmpltForm::PosicionDispositivo(c.dispositivo));
    }
    EXPECT_EQ(sink_->Count(), 0u) << sink_->Last().Text;

    // The next print of the report proposes the saved file, in its folder, with its entry.
    TImpresoraTmpltVentana w("R4", {});
    DialogoArchivo d;
    w.ElegirArchivo = d.Funcion();
    w.btnImprimirClick();
    ASSERT_EQ(d.propuestas.size(), 1u);
    EXPECT_EQ(d.propuestas[0].archivo, "datos");
    EXPECT_EQ(d.propuestas[0].carpeta, tmp_.path().string());
    EXPECT_EQ(d.propuestas[0].entrada, 1);
}

TEST_F(Dialogos, PrinterWindowReplaceAndPagesAndCopies) {
    // An existing HTML output: No asks again; Yes deletes its earlier pictures only.
    for (const char* f : {"Ventas.html", "Ventas0000.jpg", "Ventas0001.jpg", "Ventas0003.jpg", "Otra0000.jpg"})
        Toca(tmp_ / f);
    TImpresoraTmpltVentana w("Ventas", {});
    DialogoArchivo d;
    d.respuestas = {{(tmp_ / "Ventas.html").string(), 2}, {(tmp_ / "Ventas.html").string(), 2}};
    w.ElegirArchivo = d.Funcion();
    sink_->QueueAnswer(mrNo);
    sink_->QueueAnswer(mrYes);
    EXPECT_TRUE(w.ValidaOpcionesImpresion());
    EXPECT_EQ(d.propuestas.size(), 2u);
    ASSERT_EQ(sink_->Count(), 2u);
    EXPECT_EQ(sink_->Last().Text, (tmp_ / "Ventas.html").string() + " ya existe.\r\n¿Desea reemplazarlo?");
    EXPECT_EQ(sink_->Last().DefaultCaption, "&No");
    EXPECT_FALSE(fs::exists(tmp_ / "Ventas0000.jpg"));
    EXPECT_FALSE(fs::exists(tmp_ / "Ventas0001.jpg"));
    EXPECT_TRUE(fs::exists(tmp_ / "Ventas0003.jpg"));
    EXPECT_TRUE(fs::exists(tmp_ / "Otra0000.jpg"));

    // Pages: an unreadable list stops the print with its message.
    sink_->Clear();
    TImpresoraTmpltVentana p("P", {});
    p.rdbPages->setChecked(true);
    EXPECT_TRUE(p.edtPageRange->isEnabled());
    p.edtPageRange->setText("3-1");
    TBrlImpDirecto directo{(tmp_ / "p.PDF").string()};
    EXPECT_FALSE(p.ValidaOpcionesImpresion(&directo));
    EXPECT_EQ(sink_->Last().Text, "Las páginas no han sido indicadas.\r\nIndíquelas antes de continuar.");
    p.edtPageRange->setText("1,3-4");
    ASSERT_TRUE(p.ValidaOpcionesImpresion(&directo));
    EXPECT_EQ(p.Salida().Paginas, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(p.Salida().Dispositivo, report::kDevicePdf);  // the direct file needs no dialog
    p.rdbAll->setChecked(true);
    EXPECT_EQ(p.edtPageRange->text(), "");
    EXPECT_FALSE(p.edtPageRange->isEnabled());

    // Copies: the spin buttons stop at 1 and 999; a text that is not a number becomes 1.
    struct Spin {
        const char* antes;
        QToolButton* boton;
        const char* despues;
    };
    for (const Spin& s : std::vector<Spin>{{"1", p.FSpinAbajo, "1"}, {"999", p.FSpinArriba, "999"},
                                           {"4", p.FSpinArriba, "5"}, {"4", p.FSpinAbajo, "3"}}) {
        p.edtCopies->setText(s.antes);
        s.boton->click();
        EXPECT_EQ(p.edtCopies->text().toStdString(), s.despues) << s.antes;
    }
    p.edtCopies->setText("abc");
    QFocusEvent sale(QEvent::FocusOut);
    QApplication::sendEvent(p.edtCopies, &sale);
    EXPECT_EQ(p.edtCopies->text(), "1");
}

TEST_F(Dialogos, PrintDialogTakesTheWindowsChoices) {
    // The window hands its state to the print dialog of the preview.
    TImpresoraTmpltVentana w("Ventas 1/2", {"Uno", "Dos"});
    EXPECT_EQ(w.cbxPrinters->count(), 2);
    EXPECT_EQ(w.cbxPrinters->itemText(0), "Dos");  // sorted
    w.cbxPrinters->setCurrentText("Uno");
    w.rdbPages->setChecked(true);
    w.edtPageRange->setText("2-3");
    w.edtCopies->setText("3");
    w.cbxCollate->setChecked(false);
    w.cbxPrintWhat->setCurrentIndex(1);
    bool previa = false;
    w.OnVistaPrevia = [&] { previa = true; };
    w.btnVistaPrevia->click();
    EXPECT_TRUE(previa);

    TBrlPrintDialog dlg;
    dlg.Init({"Uno", "Dos"}, 2);
    EXPECT_EQ(dlg.cbxPrinters->currentText(), "Uno");
    EXPECT_EQ(dlg.edtCopies->text(), "3");
    EXPECT_TRUE(dlg.rdbPages->isChecked());
    ASSERT_EQ(dlg.Ejecuta(), mrOk);
    EXPECT_EQ(dlg.Salida().Impresora, "Uno");
    EXPECT_EQ(dlg.Salida().Copias, 3);
    EXPECT_FALSE(dlg.Salida().Intercalar);
    EXPECT_EQ(dlg.Salida().Paginas, (std::vector<int>{2, 3}));
    EXPECT_EQ(TImpresoraTmpltForm::PaginasAImprimir(5, dlg.Salida().Paginas, dlg.Salida().PrintWhat),
              (std::vector<int>{3}));  // odd pages only
    std::string guardada;
    ASSERT_TRUE(VariablesImpresionGlobal().LoadPrinter(guardada));
    EXPECT_EQ(guardada, "Uno");
    EXPECT_TRUE(VariablesImpresionGlobal().VIEsDeBrlPDlg);

    // An empty page list is refused.
    dlg.edtPageRange->setText(",");
    EXPECT_EQ(dlg.Ejecuta(), mrCancel);
    EXPECT_EQ(sink_->Last().Text, "Páginas no entradas.");
    EXPECT_EQ(sink_->Last().Type, mtAdvertencia);
    // The current page of the preview.
    dlg.rdbCurrentPage->setChecked(true);
    ASSERT_EQ(dlg.Ejecuta(), mrOk);
    EXPECT_EQ(dlg.Salida().Paginas, (std::vector<int>{2}));
    Captura(w, "impresora_tmplt.png");
    Captura(dlg, "brl_print_dialog.png");
}

TEST_F(Dialogos, PrintDialogAsksOnlyForTheFile) {
    auto& vi = VariablesImpresionGlobal();
    vi.VINombreReporte = "Ventas 1/2";
    vi.VIPrintToFile = true;
    vi.VIAll = true;
    auto doc = Paginas(3);
    DialogoArchivo d;
    // Cancelled: nothing printed, and the previewer learns it.
    EXPECT_FALSE(ImprimeDesdeVistaPrevia(doc, 1, d.Funcion(), {"Uno", "Dos"}));
    EXPECT_TRUE(vi.VISeCanceloEnDlgImpArchivo);
    ASSERT_EQ(d.propuestas.size(), 1u);
    EXPECT_EQ(d.propuestas[0].archivo, "Ventas 1/2");  // the report name unchanged here

    // An existing file answered No asks again; the PDF is written whole.
    Toca(tmp_ / "ya.pdf");
    d = DialogoArchivo();
    d.respuestas = {{(tmp_ / "ya.pdf").string(), 3}, {(tmp_ / "nuevo").string(), 3}};
    sink_->QueueAnswer(mrNo);
    ASSERT_TRUE(ImprimeDesdeVistaPrevia(doc, 1, d.Funcion(), {"Uno", "Dos"})) << sink_->Last().Text;
    EXPECT_FALSE(vi.VISeCanceloEnDlgImpArchivo);
    EXPECT_EQ(d.propuestas.size(), 2u);
    EXPECT_EQ(sink_->Messages()[0].Text, (tmp_ / "ya.pdf").string() + " ya existe.\r¿Desea reemplazarlo?");
    EXPECT_EQ(reporttest::PdfPages(tmp_ / "nuevo.pdf"), 3);
    EXPECT_EQ(vi.VIDeviceElegido, TImpresoraTmpltForm::PosicionDispositivo(report::kDevicePdf));
    EXPECT_FALSE(vi.VISeImprimioaExcel);
    // The next print proposes that file, in its folder, with its filter entry.
    d = DialogoArchivo();
    EXPECT_FALSE(ImprimeDesdeVistaPrevia(doc, 1, d.Funcion(), {"Uno", "Dos"}));
    ASSERT_EQ(d.propuestas.size(), 1u);
    EXPECT_EQ(d.propuestas[0].archivo, "nuevo");
    EXPECT_EQ(d.propuestas[0].carpeta, tmp_.path().string());
    EXPECT_EQ(d.propuestas[0].entrada, 3);
}

}  // namespace
