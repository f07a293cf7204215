// A failure that reaches a window's handler: the text a user is shown, the protected
// slots (the failure handed on, the next signal served), which handling gets it, and the
// application object's net for what still escapes an event handler.
#include <stdexcept>
#include <string>
#include <vector>

#include <QAction>
#include <QKeyEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/db/Error.h"
#include "platform/ui/Application.h"
#include "platform/ui/ExceptionHandling.h"
#include "platform/ui/MessageService.h"

using namespace brl;
using namespace brl::ui;

namespace {

// Records what a handling was given; the handlers in force are put back at the end.
struct Registro {
    std::vector<std::pair<QObject*, std::string>> fallas;
    ManejadorExcepciones Manejador() {
        return [this](QObject* o, std::exception_ptr e) { fallas.emplace_back(o, TextoExcepcion(e)); };
    }
};

struct SinManejadores {
    SinManejadores() { Limpia(); }
    ~SinManejadores() { Limpia(); }
    static void Limpia() {
        SetManejadorExcepciones(nullptr);
        SetManejadorPredeterminado(nullptr);
    }
};

// One application object for the cases that need events.
class ConAplicacion : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char nombre[] = "exception-handling-test";
        static char* argv[] = {nombre, nullptr};
        app_ = new Prueba(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    class Prueba : public Aplicacion {
    public:
        using Aplicacion::Aplicacion;
        std::vector<int> teclas;

    protected:
        void TeclaNoAtendida(QWidget*, QKeyEvent* e) override { teclas.push_back(e->key()); }
    };
    static inline Prueba* app_ = nullptr;
    SinManejadores limpio_;
};

TEST(TextoExcepcion, EachKindOfFailure) {
    const struct {
        const char* caso;
        std::exception_ptr falla;
        std::string texto;
    } casos[] = {
        {"database error", std::make_exception_ptr(db::DatabaseError("lock conflict on no wait transaction", {335544345})),
         "Error #335544345.\rlock conflict on no wait transaction"},
        {"other exception", std::make_exception_ptr(std::runtime_error("No existe la forma.")), "No existe la forma."},
        {"not an exception", std::make_exception_ptr(7), "Error desconocido."},
        {"nothing", nullptr, "Error desconocido."},
    };
    for (const auto& c : casos) EXPECT_EQ(TextoExcepcion(c.falla), c.texto) << c.caso;
}

TEST_F(ConAplicacion, AFailingSlotHandsTheFailureOnAndServesTheNextSignal) {
    Registro r;
    SetManejadorExcepciones(r.Manejador());
    QObject receptor;
    QAction accion;
    int llamadas = 0;
    // A slot that takes fewer parameters than the signal gives.
    Conecta(&accion, &QAction::triggered, &receptor, [&] {
        if (++llamadas == 1) throw std::runtime_error("primera");
    });
    accion.trigger();
    accion.trigger();
    EXPECT_EQ(llamadas, 2);
    ASSERT_EQ(r.fallas.size(), 1u);
    EXPECT_EQ(r.fallas[0].first, &receptor);
    EXPECT_EQ(r.fallas[0].second, "primera");

    // A member function as the slot, with the signal's parameter.
    struct Receptor : QObject {
        std::vector<bool> vistos;
        void AlActivar(bool marcado) {
            vistos.push_back(marcado);
            throw db::DatabaseError("deadlock", {335544336});
        }
    } miembro;
    accion.setCheckable(true);
    Conecta(&accion, &QAction::triggered, &miembro, &Receptor::AlActivar);
    accion.trigger();
    EXPECT_EQ(miembro.vistos, std::vector<bool>{true});
    ASSERT_EQ(r.fallas.size(), 2u);
    EXPECT_EQ(r.fallas[1].first, &miembro);
    EXPECT_EQ(r.fallas[1].second, "Error #335544336.\rdeadlock");
    EXPECT_EQ(app_->Escapadas(), 0);
}

// The application's handling, else the framework's default, else the message itself.
TEST_F(ConAplicacion, TheHandlingInForceGetsTheFailure) {
    ScopedMessageSink sink;
    SetTituloAplicacion("Prueba");
    QObject origen;
    auto falla = [] { throw std::runtime_error("Sin conexión."); };
    Protege(&origen, falla);
    ASSERT_EQ(sink->Count(), 1u);
    EXPECT_EQ(sink->Last().Type, 1);
    EXPECT_EQ(sink->Last().Title, "Prueba");
    EXPECT_EQ(sink->Last().Text, "Sin conexión.");
    EXPECT_EQ(sink->Last().Captions, std::vector<std::string>{"Aceptar"});

    Registro predeterminado, aplicacion;
    SetManejadorPredeterminado(predeterminado.Manejador());
    EXPECT_FALSE(Protege(&origen, falla));
    SetManejadorExcepciones(aplicacion.Manejador());
    EXPECT_FALSE(Protege(&origen, falla));
    SetManejadorExcepciones(nullptr);
    EXPECT_FALSE(Protege(&origen, falla));
    EXPECT_EQ(predeterminado.fallas.size(), 2u);
    EXPECT_EQ(aplicacion.fallas.size(), 1u);
    EXPECT_EQ(sink->Count(), 1u);

    // A handling that fails itself: nothing escapes.
    SetManejadorExcepciones([](QObject*, std::exception_ptr) { throw std::logic_error("otra"); });
    EXPECT_FALSE(Protege(&origen, falla));
    EXPECT_TRUE(Protege(&origen, [] {}));
}

// What escapes an event handler stops at the application object: the failure is handed
// on, a warning names the event, and later events are served.
TEST_F(ConAplicacion, TheNetCatchesWhatAnEventHandlerLetsGo) {
    struct Fragil : QObject {
        int eventos = 0;
        bool event(QEvent* e) override {
            if (e->type() != QEvent::User) return QObject::event(e);
            if (++eventos == 1) throw std::runtime_error("evento roto");
            return true;
        }
    } fragil;
    Registro r;
    SetManejadorExcepciones(r.Manejador());
    static std::vector<std::string> avisos;
    avisos.clear();
    const QtMessageHandler previo = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        avisos.push_back(m.toStdString());
    });
    const int antes = app_->Escapadas();
    QCoreApplication::postEvent(&fragil, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&fragil, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    qInstallMessageHandler(previo);
    EXPECT_EQ(fragil.eventos, 2);
    EXPECT_EQ(app_->Escapadas(), antes + 1);
    ASSERT_EQ(r.fallas.size(), 1u);
    EXPECT_EQ(r.fallas[0].first, &fragil);
    EXPECT_EQ(r.fallas[0].second, "evento roto");
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0].rfind(Aplicacion::kAvisoEscapada, 0), 0u) << avisos[0];
}

// A key press that no widget accepted reaches the application object; one accepted does not.
TEST_F(ConAplicacion, AKeyNobodyTookReachesTheApplication) {
    struct Toma : QWidget {
        void keyPressEvent(QKeyEvent* e) override {
            if (e->key() == Qt::Key_F2) return;  // taken
            QWidget::keyPressEvent(e);           // ignored, as the base does
        }
    } ventana;
    app_->teclas.clear();
    for (int tecla : {Qt::Key_F1, Qt::Key_F2}) {
        QKeyEvent e(QEvent::KeyPress, tecla, Qt::NoModifier);
        QCoreApplication::sendEvent(&ventana, &e);
    }
    EXPECT_EQ(app_->teclas, std::vector<int>{Qt::Key_F1});
}

}  // namespace
