// Message boxes: the wrappers' texts, buttons and default answers through the recording
// sink, the owner rule, the dialog the Qt service builds, and the details window's save.
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "common/ui/DetallesMemoFrm.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/DialogsSpQt.h"
#include "common/ui/QtTestApp.h"
#include "platform/ui/MessageService.h"
#include "support/test_env.h"

using namespace brl;

namespace {

// One call to a wrapper and the message it should produce. A resultado of -1 marks wrappers that
// return nothing, whose result is not compared.
struct CasoWrapper {
    const char* nombre;
    std::function<int()> llamada;
    int tipo;
    std::vector<std::string> botones;
    std::string porDefecto;
    std::string esc;
    int resultado;
};

TEST(DialogosSp, WrappersShowTheirTypeButtonsAndDefault) {
    ui::SetTituloAplicacion("Nómina");
    // In the two questions Escape means No even where Sí is the default. Where Reintentar or
    // Detalles is offered, Aceptar remains both the default and the Escape answer. Empty details
    // remove the Detalles button.
    const std::vector<CasoWrapper> casos = {
        {"PreguntaSiNo", [] { return PreguntaSiNo(nullptr, "¿Seguro?"); }, 0, {"&Sí", "&No"}, "&Sí", "&No", mrYes},
        {"PreguntaSiNo No", [] { return PreguntaSiNo(nullptr, "¿Seguro?", true); }, 0, {"&Sí", "&No"}, "&No", "&No",
         mrNo},
        {"Advertencia", [] { MensajeAdvertencia(nullptr, "a"); return -1; }, 0, {"Aceptar"}, "Aceptar", "Aceptar", -1},
        {"Error", [] { MensajeError(nullptr, "a"); return -1; }, 1, {"Aceptar"}, "Aceptar", "Aceptar", -1},
        {"Informacion", [] { MensajeInformacion(nullptr, "a"); return -1; }, 2, {"Aceptar"}, "Aceptar", "Aceptar", -1},
        {"Reintentar", [] { return MensajeAdvertenciaReintentar(nullptr, "a"); }, 0, {"Aceptar", "&Reintentar"},
         "Aceptar", "Aceptar", mrOk},
        {"Detalles", [] { return MensajeErrorDetalles(nullptr, "a", "traza"); }, 1, {"Aceptar", "&Detalles"}, "Aceptar",
         "Aceptar", mrOk},
        {"Sin detalles", [] { return MensajeErrorDetalles(nullptr, "a", ""); }, 1, {"Aceptar"}, "Aceptar", "Aceptar",
         mrOk},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A new sink for each case, so that the count of 1 refers to this call alone.
        ui::ScopedMessageSink sink;
        const int r = c.llamada();
        if (c.resultado >= 0) {
            EXPECT_EQ(r, c.resultado);
        }
        ASSERT_EQ(sink->Count(), 1u);
        const auto m = sink->Last();
        EXPECT_EQ(m.Type, c.tipo);
        // The wrappers carry the application's title, not the name of their type that TituloDlgSp
        // would give for an empty title.
        EXPECT_EQ(m.Title, "Nómina");
        EXPECT_EQ(m.Captions, c.botones);
        EXPECT_EQ(m.DefaultCaption, c.porDefecto);
        EXPECT_EQ(m.CancelCaption, c.esc);
    }
    // The title is global, so it is put back for the tests that follow.
    ui::SetTituloAplicacion("");
}

TEST(DialogosSp, TitlesByTypeAndPendingDetails) {
    ui::SetTituloAplicacion("App");
    // A title passed in wins; without one, types 0 to 3 have fixed names and type 4 takes the
    // application's title.
    EXPECT_EQ(TituloDlgSp(0, ""), "Advertencia");
    EXPECT_EQ(TituloDlgSp(1, ""), "Error");
    EXPECT_EQ(TituloDlgSp(2, ""), "Información");
    EXPECT_EQ(TituloDlgSp(3, ""), "Confirmación");
    EXPECT_EQ(TituloDlgSp(4, ""), "App");
    EXPECT_EQ(TituloDlgSp(1, "Propio"), "Propio");
    ui::SetTituloAplicacion("");

    ui::ScopedMessageSink sink;
    // The details are kept aside together with the height, 143, and the width, 475, of the window
    // that will show them.
    MensajeErrorDetalles(nullptr, "m", "detalle 1", "", 143, 475, false);
    EXPECT_EQ(DetallesPendientes().Detalles, "detalle 1");
    EXPECT_EQ(DetallesPendientes().Alto, 143);
    EXPECT_EQ(DetallesPendientes().Ancho, 475);
    // A message without details does not clear the ones kept from the earlier call.
    MensajeErrorDetalles(nullptr, "m", "");
    EXPECT_EQ(DetallesPendientes().Detalles, "detalle 1");  // left as it was
}

TEST(DialogosSp, OwnerChainReachingTheApplicationShowsNothing) {
    ui::ScopedMessageSink sink;
    // A chain of plain objects that ends at the application without meeting a window. As locals
    // they are destroyed in reverse order, so each child leaves its parent before the parent goes.
    QObject componente(qApp);
    QObject nieto(&componente);
    // Nothing is shown and the result is 0, which is none of the button answers.
    EXPECT_EQ(MensajeDlg(&nieto, "x", 0, "", BotonDlg(mbAceptar), mbAceptar, mbAceptar, 0), 0);
    EXPECT_EQ(sink->Count(), 0u);

    QWidget forma;
    // Here the chain reaches a window, so the question is shown and takes its default.
    QObject deForma(&forma);
    EXPECT_EQ(PreguntaSiNo(&deForma, "y", true), mrNo);
    EXPECT_EQ(sink->Count(), 1u);
}

TEST(DialogosSp, QueuedAnswersReplaceTheDefault) {
    ui::ScopedMessageSink sink;
    sink->QueueAnswer(mrRetry);
    // A queued answer is used up by one message, so the same call right after it gets the default,
    // Aceptar, again.
    EXPECT_EQ(MensajeAdvertenciaReintentar(nullptr, "z"), mrRetry);
    EXPECT_EQ(MensajeAdvertenciaReintentar(nullptr, "z"), mrOk);
}

// Looks a button up by object name, which does not change with the caption or its language.
// Returns null if there is none, so tests assert on it before using it.
QPushButton* Boton(QWidget* w, const char* nombre) { return w->findChild<QPushButton*>(nombre); }

TEST(DialogosSp, BuiltDialogHasNamedButtonsDefaultAndIcon) {
    // The caller owns the dialog that is returned. No is the default and Cancelar the Escape
    // answer, so the two roles can be told apart.
    std::unique_ptr<TMessageForm> f(CreaDlgMensaje(nullptr, "Texto largo del mensaje", mtError, "",
                                                   BotonDlg(mbSi) | BotonDlg(mbNo) | BotonDlg(mbCancelar), mbNo,
                                                   mbCancelar));
    EXPECT_EQ(f->windowTitle().toStdString(), "Error");
    ASSERT_NE(Boton(f.get(), "Yes"), nullptr);
    ASSERT_NE(Boton(f.get(), "No"), nullptr);
    ASSERT_NE(Boton(f.get(), "Cancel"), nullptr);
    EXPECT_EQ(Boton(f.get(), "Yes")->text().toStdString(), "&Sí");
    EXPECT_TRUE(Boton(f.get(), "No")->isDefault());
    // The default button is also marked with this value in its Tag property.
    EXPECT_EQ(Boton(f.get(), "No")->property("Tag").toInt(), 999);
    // Positions are compared, not exact coordinates: the buttons run Sí, No, Cancelar from left to
    // right whatever the font.
    EXPECT_LT(Boton(f.get(), "Yes")->x(), Boton(f.get(), "No")->x());
    EXPECT_LT(Boton(f.get(), "No")->x(), Boton(f.get(), "Cancel")->x());
    ASSERT_NE(f->findChild<QLabel*>("Image"), nullptr);
    auto* msg = f->findChild<QLabel*>("Message");
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->text().toStdString(), "Texto largo del mensaje");
    EXPECT_GT(msg->x(), 32);  // right of the icon

    std::unique_ptr<TMessageForm> sinIcono(
        CreaDlgMensaje(nullptr, "Sin icono", mtSinIcono, "", BotonDlg(mbAceptar), mbAceptar, mbAceptar));
    // Without an icon the label is not created at all, and the text moves left into the space the
    // icon would have taken.
    EXPECT_EQ(sinIcono->findChild<QLabel*>("Image"), nullptr);
    EXPECT_LT(sinIcono->findChild<QLabel*>("Message")->x(), 32);
}

// Presses a key on the modal dialog as soon as it is shown.
void PulsaAlMostrar(Qt::Key tecla) {
    // Show blocks in its own event loop, so the key has to be scheduled before calling it; the
    // timer then fires inside that loop.
    QTimer::singleShot(0, [tecla] {
        QWidget* w = QApplication::activeModalWidget();
        // The dialog may not be up yet when the timer fires, so the function schedules itself
        // again until there is a modal window.
        if (!w) return PulsaAlMostrar(tecla);
        QTest::keyClick(w, tecla);
    });
}

TEST(DialogosSp, QtServiceAnswersEnterAndEscape) {
    TQtMessageService qt;
    ui::MessageRequest r;
    r.Text = "¿Continuar?";
    // Each button gives its id, caption, object name and the result it returns. DefaultIndex and
    // CancelIndex below are set with those ids.
    r.Buttons = {{mbSi, "&Sí", "Yes", mrYes}, {mbNo, "&No", "No", mrNo}};
    r.DefaultIndex = mbNo;
    r.CancelIndex = mbNo;
    // Enter must take the default button and Escape the cancel one; here both are No.
    PulsaAlMostrar(Qt::Key_Return);
    EXPECT_EQ(qt.Show(r), mrNo);
    PulsaAlMostrar(Qt::Key_Escape);
    EXPECT_EQ(qt.Show(r), mrNo);

    // Escape follows CancelIndex and not the kind of button: with no No or Cancelar present, it
    // answers Aceptar.
    r.Buttons = {{mbAceptar, "Aceptar", "OK", mrOk}, {mbReintentar, "&Reintentar", "Retry", mrRetry}};
    r.DefaultIndex = mbAceptar;
    r.CancelIndex = mbAceptar;
    PulsaAlMostrar(Qt::Key_Escape);
    EXPECT_EQ(qt.Show(r), mrOk);
}

TEST(DialogosSp, DetailsButtonKeepsTheDialogOpen) {
    std::unique_ptr<TMessageForm> f(CreaDlgMensaje(nullptr, "m", mtError, "", BotonDlg(mbAceptar) | BotonDlg(mbDetalles),
                                                   mbAceptar, mbAceptar));
    // Shown without a loop of its own, so each click can be followed at once by a check of whether
    // the dialog is still open.
    f->show();
    // Detalles is the one button that must not close the dialog; Aceptar closes it and sets the
    // result.
    Boton(f.get(), "Details")->click();
    EXPECT_TRUE(f->isVisible());
    Boton(f.get(), "OK")->click();
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(f->result(), mrOk);
}

TEST(DialogosSp, DetailsSaveAppendsTxtAndAsksBeforeReplacing) {
    test::TempDir dir;
    // Redirects the user's data folder into the temporary one, so that what the window remembers
    // does not mix with real data.
    setenv("XDG_DATA_HOME", (dir.path() / "local").c_str(), 1);
    std::unique_ptr<TDetallesMemoForm> f(CreaDetallesMemo(nullptr, "", "línea de detalle", 143, 475, true));
    EXPECT_EQ(f->windowTitle().toStdString(), "Detalles técnicos");
    // isVisibleTo, because the form itself is never shown and isVisible would be false for all its
    // children.
    EXPECT_TRUE(f->btnGuardar->isVisibleTo(f.get()));
    EXPECT_LT(f->btnAceptar->x(), f->btnGuardar->x());

    std::vector<std::string> propuestas;
    // Answers to the file name prompt, in order; nullopt stands for cancelling it.
    std::vector<std::optional<std::string>> respuestas = {(dir.path() / "rech.TXT").string()};
    // Replaces the file dialog. It takes one answer per prompt, so respuestas must hold as many as
    // Guardar will ask for, since front on an empty vector is undefined.
    f->PideNombre = [&](const std::string& p, const std::string&) {
        propuestas.push_back(p);
        auto r = respuestas.front();
        respuestas.erase(respuestas.begin());
        return r;
    };
    ui::ScopedMessageSink sink;
    f->Guardar();
    // The test for the extension is by exact case: "rech.TXT" does not count as ending in .txt and
    // gets it added.
    const auto escrito = dir.path() / "rech.TXT.txt";
    ASSERT_TRUE(std::filesystem::exists(escrito));
    std::ifstream in(escrito, std::ios::binary);
    std::string contenido((std::istreambuf_iterator<char>(in)), {});
    // The í is written as the single byte ED and not as UTF-8, and a CRLF closes the line. The
    // file is read in binary so that both can be seen.
    EXPECT_EQ(contenido, "l\xEDnea de detalle\r\n");
    EXPECT_EQ(propuestas.back(), "Rechazos");

    // Again: the remembered name is proposed; the file exists, "No" asks again, then cancel.
    respuestas = {escrito.string(), std::nullopt};
    f->Guardar();
    // One prompt from the first save and two from the second, where the refused replacement leads
    // back to the prompt.
    ASSERT_EQ(propuestas.size(), 3u);
    // What is remembered has lost its folder and the added .txt, so "rech.TXT.txt" is proposed as
    // "rech.TXT".
    EXPECT_EQ(propuestas[1], "rech.TXT");
    // No answer is queued, so the default, No, protects the existing file. The cancelled prompt
    // then ends Guardar without another question.
    ASSERT_EQ(sink->Count(), 1u);
    EXPECT_EQ(sink->Last().Text, escrito.string() + " ya existe.\r¿Desea reemplazarlo?");
    EXPECT_EQ(sink->Last().DefaultCaption, "&No");
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
