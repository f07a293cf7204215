#pragma once
// One application object per test program, the programs' own (with its net for
// exceptions that escape a handler), on the offscreen platform unless another is set.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include "common/ui/AplicacionBrl.h"

namespace brl::test {

class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "brl-gui-test";
        static char* argv[] = {name, nullptr};
        app_ = new TbrlAplicacion(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

inline ::testing::Environment* const kQtAppEnvironment = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

// Runs f from inside Qt's event loop, as a user's input would be handled, and returns
// when it is done (also when something escaped it).
inline void EnElCiclo(const std::function<void()>& f) {
    QEventLoop ciclo;
    QTimer::singleShot(0, &ciclo, [&] {
        struct Fin {
            QEventLoop& c;
            ~Fin() { c.quit(); }
        } fin{ciclo};
        f();
    });
    ciclo.exec();
}

// For its life, records the warnings that say an exception went through Qt's event
// delivery: Qt's own (an exception thrown from an event handler) and the net's.
class AvisosExcepcion {
public:
    AvisosExcepcion() {
        Actual() = this;
        previo_ = qInstallMessageHandler(&AvisosExcepcion::Recibe);
    }
    ~AvisosExcepcion() {
        qInstallMessageHandler(previo_);
        Actual() = nullptr;
    }
    AvisosExcepcion(const AvisosExcepcion&) = delete;
    AvisosExcepcion& operator=(const AvisosExcepcion&) = delete;
    std::vector<std::string> Avisos() const {
        std::lock_guard lock(mutex_);
        return avisos_;
    }

private:
    static AvisosExcepcion*& Actual() {
        static AvisosExcepcion* a = nullptr;
        return a;
    }
    static void Recibe(QtMsgType tipo, const QMessageLogContext& contexto, const QString& texto) {
        AvisosExcepcion* a = Actual();
        if (a && (texto.contains("exception thrown from an event handler", Qt::CaseInsensitive) ||
                  texto.contains(QString::fromUtf8(ui::Aplicacion::kAvisoEscapada)))) {
            std::lock_guard lock(a->mutex_);
            a->avisos_.push_back(texto.toStdString());
        }
        if (a && a->previo_)
            a->previo_(tipo, contexto, texto);
        else
            std::fprintf(stderr, "%s\n", qPrintable(texto));
    }
    QtMessageHandler previo_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::string> avisos_;
};

}  // namespace brl::test
