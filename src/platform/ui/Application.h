#pragma once
// The desktop programs' application object. Its event delivery is the last net under
// the framework's protected handlers: an exception that still escapes a handler is
// handed to the application's exception handling (ManejaExcepcion) instead of
// unwinding through Qt's event loop, and a warning says which event it came from.
#include <QApplication>

class QKeyEvent;

namespace brl::ui {

class Aplicacion : public QApplication {
public:
    Aplicacion(int& argc, char** argv);
    bool notify(QObject* receptor, QEvent* e) override;
    // Failures the net caught: each one is a handler that let its exception escape.
    int Escapadas() const { return escapadas_; }

    // The start of the warning the net writes for each failure.
    static constexpr const char* kAvisoEscapada = "Una excepción salió de un manejador de eventos";

protected:
    // A key press that neither its widget nor the widget's window accepted.
    virtual void TeclaNoAtendida(QWidget* receptor, QKeyEvent* e);

private:
    int escapadas_ = 0;
};

}  // namespace brl::ui
