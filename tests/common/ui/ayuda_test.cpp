// The application's help: F1 asks for the topic of the control with the focus (else of
// its window), "¿Qué es esto?" and the dialogs' "Ayuda" for theirs; the page opened is
// the one the help location makes (a recording stand-in takes the browser's place), and
// without a location, or with a page missing from the folder, a message says so.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "common/ui/AutorizarFrm.h"
#include "common/ui/ButtonBrl.h"
#include "common/ui/ControlesBrl.h"
#include "common/ui/DBGridBrl.h"
#include "common/ui/DetallesMemoFrm.h"
#include "common/ui/DialogsSpQt.h"
#include "common/ui/EditBrl.h"
#include "common/ui/EditNombreBrl.h"
#include "common/ui/EditSucursalesBrl.h"
#include "common/ui/HelpBrl.h"
#include "common/ui/KeyFuncs.h"
#include "common/ui/PopupMenuBrl.h"
#include "common/ui/ProcesoTmpltFrm.h"
#include "common/ui/ProgresoFrm.h"
#include "common/ui/PropiedadesFrm.h"
#include "common/ui/QtTestApp.h"
#include "common/ui/SelectorBrl.h"
#include "platform/ui/MessageService.h"
#include "support/test_env.h"

using namespace brl;

namespace {

class Ayuda : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv(kVariableAyuda);
        SetUbicacionAyuda("");
        SetLanzadorAyuda([this](const std::string& d) {
            abiertas_.push_back(d);
            return abre_;
        });
    }
    void TearDown() override {
        SetLanzadorAyuda(nullptr);
        SetUbicacionAyuda("");
        unsetenv(kVariableAyuda);
    }
    std::vector<std::string> abiertas_;
    bool abre_ = true;
    ui::ScopedMessageSink sink_;
};

TEST_F(Ayuda, F1OpensTheTopicOfTheControlWithTheFocusOrOfItsWindow) {
    SetUbicacionAyuda("https://ayuda.example/nomina/");
    QDialog ventana;
    ventana.setProperty("HelpContext", 118002);
    auto* anio = new TbrlEdit(&ventana);
    anio->HelpContext = 118003;
    auto* plano = new QLineEdit(&ventana);
    QDialog sinContexto;
    auto* otro = new QLineEdit(&sinContexto);
    TbrlComboClasif combo;  // takes F1 itself
    const struct {
        const char* caso;
        QWidget* control;
        std::vector<std::string> abiertas;
    } casos[] = {
        {"a control with its context", anio, {"https://ayuda.example/nomina/118003.html"}},
        {"a control without one: its window's", plano, {"https://ayuda.example/nomina/118002.html"}},
        {"no context anywhere: the index", otro, {"https://ayuda.example/nomina/index.html"}},
        {"a control that takes F1", &combo, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        abiertas_.clear();
        test::EnElCiclo([&] { QTest::keyClick(c.control, Qt::Key_F1); });
        EXPECT_EQ(abiertas_, c.abiertas);
    }
    abiertas_.clear();
    QTest::keyClick(anio, Qt::Key_F1, Qt::ShiftModifier);  // not F1 alone
    EXPECT_TRUE(abiertas_.empty());
    EXPECT_EQ(sink_->Count(), 0u);
}

// "¿Qué es esto?", chosen in the menu a control of the framework pops up, opens the
// topic the framework gave that control. A message's "Ayuda" opens the topic its caller
// gave the message, which stays open until it is answered.
TEST_F(Ayuda, WhatIsThisAndTheDialogsHelpButtonOpenTheirTopics) {
    setenv(kVariableAyuda, "http://localhost/ayuda", 1);
    TDlgTemplateForm plantilla;
    TBusquedaSucursalForm sucursal;
    TBusquedaNombreForm nombre;
    AsignaPopupMenus(&nombre);  // as a window gives its controls the standard menus
    const struct {
        const char* control;
        QWidget* w;
        int contexto;
    } casos[] = {
        {"dialog template: &Aceptar", plantilla.btnAceptar, 1001},
        {"dialog template: Cancelar", plantilla.btnCancelar, 1002},
        {"Buscar sucursal: tree", sucursal.tvArbolSucursalUsuario, 100734},
        {"Buscar elemento: grid (the edit menu)", nombre.dbgrdBuscar, 1628},
        {"Buscar elemento: picture type", nombre.slctrTiposImg, 1636},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.control);
        abiertas_.clear();
        c.w->window()->show();
        // A right click: on a scrolling control it lands on its viewport.
        auto* area = qobject_cast<QAbstractScrollArea*>(c.w);
        QWidget* bajo = area ? area->viewport() : c.w;
        test::EnElCiclo([&] {
            QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(3, 3), bajo->mapToGlobal(QPoint(3, 3)));
            QCoreApplication::sendEvent(bajo, &e);
        });
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* queEs = nullptr;
        for (QAction* a : menu->actions())
            if (a->text().remove('&') == QString::fromUtf8("¿Qué es esto?")) queEs = a;
        ASSERT_NE(queEs, nullptr);
        test::EnElCiclo([&] { QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(queEs).center()); });
        EXPECT_FALSE(menu->isVisible());
        EXPECT_EQ(abiertas_, std::vector<std::string>{"http://localhost/ayuda/" + std::to_string(c.contexto) + ".html"});
        c.w->window()->hide();
    }

    // The message of a caller that gives it topic 1107, on the dialogs a person sees.
    abiertas_.clear();
    const auto servicio = ui::MessageServiceActual();
    ui::SetMessageService(std::make_shared<TQtMessageService>());
    bool abiertoTrasAyuda = false;
    QTimer::singleShot(0, [&] {
        auto* m = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!m) return ADD_FAILURE() << "no message shown";
        auto* ayuda = m->findChild<QPushButton*>("Help");
        auto* aceptar = m->findChild<QPushButton*>("OK");
        if (!ayuda || !aceptar) {
            ADD_FAILURE() << "a button is missing";
            return m->reject();
        }
        ayuda->click();
        abiertoTrasAyuda = m->isVisible();
        aceptar->click();
    });
    const int respuesta = MensajeDlg(nullptr, "Texto", mtInformacion, "", BotonDlg(mbAceptar) | BotonDlg(mbAyuda),
                                     mbAceptar, mbAceptar, 1107);
    ui::SetMessageService(servicio);
    EXPECT_EQ(abiertas_, std::vector<std::string>{"http://localhost/ayuda/1107.html"});
    EXPECT_TRUE(abiertoTrasAyuda);
    EXPECT_EQ(respuesta, mrOk);
    EXPECT_EQ(sink_->Count(), 0u);
}

TEST_F(Ayuda, AFolderOfPagesAndWhatIsMissing) {
    const test::TempDir dir("ayuda");
    const std::filesystem::path carpeta = dir.path();
    test::WriteFile(carpeta / "1003.html", "<html></html>");
    SetUbicacionAyuda(carpeta.string());
    MuestraAyudaContexto(1003);
    EXPECT_EQ(abiertas_, std::vector<std::string>{"file://" + (carpeta / "1003.html").string()});
    EXPECT_EQ(sink_->Count(), 0u);

    const struct {
        const char* caso;
        std::string ubicacion;
        int contexto;
        bool abre;
        std::string mensaje;
    } casos[] = {
        {"a page the folder lacks", carpeta.string(), 1002, true,
         "No se encontró la página de ayuda \"" + (carpeta / "1002.html").string() + "\"."},
        {"no location", "", 1003, true,
         "La ayuda no está disponible: indique en la variable de entorno AYUDA_NOMINA_BRELANTO la carpeta o la "
         "dirección de sus páginas."},
        {"a browser that does not start", carpeta.string(), 1003, false,
         "No fue posible abrir la ayuda en \"file://" + (carpeta / "1003.html").string() + "\"."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        sink_->Clear();
        abiertas_.clear();
        abre_ = c.abre;
        SetUbicacionAyuda(c.ubicacion);
        MuestraAyudaContexto(c.contexto);
        ASSERT_EQ(sink_->Count(), 1u);
        EXPECT_EQ(sink_->Last().Text, c.mensaje);
        EXPECT_EQ(abiertas_.size(), c.abre ? 0u : 1u);
        EXPECT_EQ(UltimaAyuda(), c.contexto);
    }
}

// The dialogs of the framework give their controls the topics F1 opens; a framework
// control's "¿Qué es esto?" opens the same one.
TEST_F(Ayuda, TheDialogsControlsOpenTheirOwnTopics) {
    SetUbicacionAyuda("https://ayuda.example");
    TAutorizarForm autorizar(nullptr, "1");
    TPropiedadesForm propiedades;
    TProgresoForm progreso(nullptr);
    TDetallesMemoForm detalles(nullptr);
    TBusquedaNombreForm nombre;
    TBusquedaSucursalForm sucursal;
    const struct {
        const char* control;
        QWidget* w;
        int contexto;
    } casos[] = {
        {"Autorizar: &Aceptar", autorizar.btnAceptar, 1001},
        {"Autorizar: Cancelar", autorizar.btnCancelar, 1002},
        {"Autorizar: user list", autorizar.cmbxUsuarios, 1210},
        {"Autorizar: password", autorizar.edtPassword, 1211},
        {"Propiedades: &Aceptar", propiedades.btnAceptar, 1001},
        {"Progreso: Cancelar", progreso.btnCancelar, 1002},
        {"Detalles: &Aceptar", detalles.btnAceptar, 1001},
        {"Detalles: text", detalles.mmTexto, 1000},
        {"Buscar elemento: text", nombre.edtBuscar, 1625},
        {"Buscar elemento: case", nombre.chkbxMayMin, 1626},
        {"Buscar elemento: words", nombre.chkbxWords, 1627},
        {"Buscar elemento: grid", nombre.dbgrdBuscar, 1628},
        {"Buscar elemento: &Buscar", nombre.btnBuscar, 1629},
        {"Buscar elemento: &Aceptar", nombre.btnAceptar, 1001},
        {"Buscar elemento: Cancelar", nombre.btnCancelar, 1002},
        {"Buscar elemento: picture check", nombre.chkbxImg, 1633},
        {"Buscar elemento: picture", nombre.pnlImagenActual, 1634},
        {"Buscar elemento: Amplia&r", nombre.btnAmpliar, 1635},
        {"Buscar elemento: picture type", nombre.slctrTiposImg, 1636},
        {"Buscar sucursal: &Aceptar", sucursal.btnAceptar, 1001},
        {"Buscar sucursal: Cancelar", sucursal.btnCancelar, 1002},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.control);
        abiertas_.clear();
        test::EnElCiclo([&] { QTest::keyClick(c.w, Qt::Key_F1); });
        EXPECT_EQ(abiertas_, std::vector<std::string>{"https://ayuda.example/" + std::to_string(c.contexto) + ".html"});
    }
    abiertas_.clear();
    for (QWidget* w : {static_cast<QWidget*>(nombre.dbgrdBuscar), static_cast<QWidget*>(nombre.slctrTiposImg)})
        MuestraAyudaControl(w);
    EXPECT_EQ(abiertas_, (std::vector<std::string>{"https://ayuda.example/1628.html", "https://ayuda.example/1636.html"}));
    EXPECT_EQ(sink_->Count(), 0u);
}

}  // namespace
