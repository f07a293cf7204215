// The preview window, offscreen: pages, zoom, the print button and when it closes.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include "common/print/BrlPrintPreviewFrm.h"
#include "common/print/ImpFormasTmpltFrm.h"
#include "common/print/VariablesImpresionBrl.h"
#include "common/ui/AplicacionBrl.h"

using namespace brl;

namespace {

report::Document TresPaginas() {
    report::Document d;
    d.name = "P";
    for (int i = 1; i <= 3; ++i) {
        report::PageItem it;
        it.x = 10, it.y = 10, it.w = 80, it.h = 6;
        it.text = "Página " + std::to_string(i);
        d.pages.push_back({{it}});
    }
    return d;
}

class Preview : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "preview_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new TbrlAplicacion(argc, argv);
    }
    void SetUp() override { VariablesImpresionGlobal() = TbrlVariablesImpresion(); }
    report::Document doc_ = TresPaginas();
};

TEST_F(Preview, PagesAndZoom) {
    ASSERT_EQ(doc_.pages.size(), 3u);
    TBrlPrintPreviewForm f(doc_);
    f.show();
    EXPECT_EQ(f.windowTitle().toStdString(), "Vista previa");
    EXPECT_EQ(f.Pagina(), 1);
    QTest::keyClick(&f, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(f.Pagina(), 2);
    QTest::keyClick(&f, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(f.Pagina(), 3);
    EXPECT_EQ(f.BarraEstado()->currentMessage().toStdString(), "Página 3 de 3");
    f.IrAPagina(9);
    EXPECT_EQ(f.Pagina(), 3);
    f.EditPagina()->setText("2");
    QTest::keyClick(f.EditPagina(), Qt::Key_Return);
    EXPECT_EQ(f.Pagina(), 2);
    f.EditPorcentaje()->setText("abc");
    QTest::keyClick(f.EditPorcentaje(), Qt::Key_Return);
    EXPECT_EQ(f.Porcentaje(), 100);
    f.AplicaPorcentaje("150 %");
    EXPECT_EQ(f.Porcentaje(), 150);
}

TEST_F(Preview, PrintButton) {
    {
        VariablesImpresionGlobal().VINoImpEnVistaPrevia = true;
        TBrlPrintPreviewForm f(doc_);
        f.show();
        EXPECT_FALSE(f.BotonImprimir()->isEnabled());
        VariablesImpresionGlobal().VINoImpEnVistaPrevia = false;
    }
    TBrlPrintPreviewForm f(doc_);
    f.show();
    int prints = 0;
    // The print dialog's file dialog is cancelled: the preview stays.
    f.OnImprimir = [&] {
        ++prints;
        VariablesImpresionGlobal().VISeCanceloEnDlgImpArchivo = true;
        return false;
    };
    f.spbPreviewPrintClick();
    EXPECT_TRUE(f.isVisible());
    // A print on paper from the preview of a print-forms template closes it.
    HayPlantillaFormas = true;
    f.OnImprimir = [&] {
        ++prints;
        VariablesImpresionGlobal().VIDeviceElegido = 0;
        return true;
    };
    f.spbPreviewPrintClick();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(ImpresoEnVistaPrevia);
    EXPECT_EQ(prints, 2);
    HayPlantillaFormas = false;
    ImpresoEnVistaPrevia = false;
}

}  // namespace
