// Progress window and "Procesando" box: the recording sink, the Qt window running a
// process by itself or waiting with its message list, and the list's save.
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include "common/DADatabaseBrl.h"
#include "common/ui/ProgresoFrm.h"
#include "common/ui/QtTestApp.h"
#include "platform/ui/MessageService.h"
#include "support/test_env.h"

using namespace brl;

namespace {

TEST(Progreso, SinkWrapsAtTheMaximumAndCancelsWhenAsked) {
    TbrlProgresoSinPantalla p;
    p.CancelaDespuesDe(12);
    TDatosProgreso d;
    d.Maximo = 10;
    int vistos = 0;
    const int r = p.Ejecuta(d, [&] {
        EXPECT_EQ(ProgresoActual(), &p);
        for (int i = 0; i < 10; ++i) p.IncProgreso(1);
        EXPECT_EQ(p.Posicion(), 0);
        while (!p.ProcesoCancelado()) {
            p.IncProgreso(1);
            ++vistos;
        }
        return 2;
    });
    EXPECT_EQ(r, 2);
    EXPECT_EQ(vistos, 2);
    EXPECT_EQ(ProgresoActual(), nullptr);

    p.ResetProgreso(-2, "espere");
    EXPECT_FALSE(p.BarraVisible());
    p.ResetProgreso(-1, "sigue");
    EXPECT_FALSE(p.BarraVisible());
    EXPECT_EQ(p.Texto(), "sigue");
    p.ResetProgreso(5, "otra");
    EXPECT_TRUE(p.BarraVisible());
    EXPECT_EQ(p.Maximo(), 5);
}

TEST(Progreso, WithoutDisplayTheFactoryGivesTheSink) {
    auto v = CreaVentanaProgreso(nullptr);
    EXPECT_NE(dynamic_cast<TbrlProgresoSinPantalla*>(v.get()), nullptr);
}

TEST(Progreso, QtWindowClosesByItselfWithoutMessages) {
    TProgresoForm f(nullptr);
    TDatosProgreso d;
    d.Caption = "Sistema";
    d.Maximo = 10;
    d.Texto = "Procesando empleados";
    int posicion = -1;
    const int r = f.Ejecuta(d, [&] {
        for (int i = 0; i < 10; ++i) f.IncProgreso(1);
        posicion = f.pbProgreso->value();
        return 1;
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(posicion, 0);
    EXPECT_EQ(f.windowTitle().toStdString(), "Sistema");
    EXPECT_EQ(f.lblTextoProceso->text().toStdString(), "Procesando empleados");
    EXPECT_FALSE(f.btnCancelar->isVisibleTo(&f));  // no cancel caption
}

TEST(Progreso, QtWindowHandsTheProcessFailureToTheCaller) {
    TProgresoForm f(nullptr);
    TDatosProgreso d;
    d.Caption = "Sistema";
    d.Maximo = 5;
    bool visible = false;
    try {
        f.Ejecuta(d, [&]() -> int {
            visible = f.isVisible();
            f.IncProgreso(1);
            throw std::runtime_error("sin cuenta");
        });
        FAIL() << "the failure did not reach the caller";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "sin cuenta");
    }
    EXPECT_TRUE(visible);        // it ran inside the window's loop
    EXPECT_FALSE(f.isVisible());  // and the window closed before the failure went on
    EXPECT_EQ(ProgresoActual(), nullptr);
    // The window runs the next process normally.
    EXPECT_EQ(f.Ejecuta(d, [] { return 1; }), 1);
}

TEST(Progreso, QtWindowWithMessagesWaitsForAceptar) {
    TProgresoForm f(nullptr);
    TDatosProgreso d;
    d.Caption = "Sistema";
    d.Maximo = 3;
    d.CaptionCancelar = "Detener";
    d.HayListaMensajes = true;
    d.TituloVentanaMensajes = "Resultados";
    bool esperaba = false;
    const int r = f.Ejecuta(d, [&] {
        f.AgregaMensaje("Empleado 1: sin cuenta");
        QTimer::singleShot(0, [&] {
            esperaba = f.isVisible() && f.lbMensajes->isVisible() && f.btnAceptar->isVisible() && f.width() == 447 &&
                       f.height() == 342;
            f.btnAceptar->click();
        });
        return 3;
    });
    EXPECT_EQ(r, 3);
    EXPECT_TRUE(esperaba);
    EXPECT_EQ(f.windowTitle().toStdString(), "Resultados");
    EXPECT_EQ(f.btnCancelar->text().toStdString(), "Detener");
}

TEST(Progreso, MessageListSavesWithTxtAppended) {
    test::TempDir dir;
    ValoresProcesoInicio().NombreEmpresa = "DEMO";
    TProgresoForm f(nullptr);
    f.setWindowTitle("Vacaciones");
    f.AgregaMensaje("uno");
    f.AgregaMensaje("dos");
    std::string propuesta;
    const struct {
        std::string elegido, escrito;
    } casos[] = {{"lista", "lista.txt"}, {"otra.txt", "otra.txt"}};
    for (const auto& c : casos) {
        f.PideNombre = [&](const std::string& p, const std::string&) {
            propuesta = p;
            return std::optional<std::string>((dir.path() / c.elegido).string());
        };
        f.GuardaContenido();
        EXPECT_EQ(propuesta, "DEMO_Vacaciones");
        std::ifstream in(dir.path() / c.escrito, std::ios::binary);
        std::string s((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(s, "uno\r\ndos\r\n") << c.escrito;
    }
    ValoresProcesoInicio().NombreEmpresa.clear();
}

TEST(Progreso, ProcesandoBoxOfTheApplicationIsCentredOnTheScreen) {
    MuestraProcesando(nullptr, "Correo", "Probando la conexión...");
    ASSERT_TRUE(HayProcesando());
    auto* box = DlgProcesandoActual();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle().toStdString(), "Correo");
    EXPECT_EQ(box->lblInfo->text().toStdString(), "Probando la conexión...");
    EXPECT_EQ(box->width(), box->lblInfo->x() + box->lblInfo->width() + 24);
    const QPoint centro = QGuiApplication::primaryScreen()->geometry().center();
    EXPECT_LE(std::abs(box->geometry().center().x() - centro.x()), 2);
    EXPECT_LE(std::abs(box->geometry().center().y() - centro.y()), 2);
    CierraProcesando();
    EXPECT_FALSE(HayProcesando());
    EXPECT_EQ(DlgProcesandoActual(), nullptr);
}

}  // namespace
