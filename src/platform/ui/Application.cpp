#include "platform/ui/Application.h"

#include <QKeyEvent>
#include <QWidget>

#include "platform/ui/ExceptionHandling.h"

namespace brl::ui {

Aplicacion::Aplicacion(int& argc, char** argv) : QApplication(argc, argv) {}

bool Aplicacion::notify(QObject* receptor, QEvent* e) {
    try {
        const bool r = QApplication::notify(receptor, e);
        if (e->type() == QEvent::KeyPress && !e->isAccepted())
            if (auto* w = qobject_cast<QWidget*>(receptor)) TeclaNoAtendida(w, static_cast<QKeyEvent*>(e));
        return r;
    } catch (...) {
        ++escapadas_;
        const QString clase = receptor ? QString::fromLatin1(receptor->metaObject()->className()) : QString();
        qWarning("%s (evento %d, %s): %s", kAvisoEscapada, static_cast<int>(e->type()), qPrintable(clase),
                 TextoExcepcion(std::current_exception()).c_str());
        ManejaExcepcion(receptor, std::current_exception());
        return false;
    }
}

void Aplicacion::TeclaNoAtendida(QWidget*, QKeyEvent*) {}

}  // namespace brl::ui
