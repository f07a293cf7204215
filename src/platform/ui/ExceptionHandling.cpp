#include "platform/ui/ExceptionHandling.h"

#include <iostream>
#include <mutex>

#include "platform/db/Error.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/MessageService.h"

namespace brl::ui {

namespace {

struct Manejadores {
    std::mutex mutex;
    ManejadorExcepciones aplicacion;
    ManejadorExcepciones predeterminado;
};

// Built on first use: the common library registers its default during static
// initialisation.
Manejadores& Registro() {
    static Manejadores m;
    return m;
}

// Without a default registered: the message as an error box of the message service.
void MuestraMensaje(QObject* origen, std::exception_ptr falla) {
    MessageRequest r;
    r.Owner = origen;
    r.Type = 1;
    r.Title = TituloAplicacion();
    r.Text = TextoExcepcion(falla);
    r.Buttons = {{2, "Aceptar", "OK", 1}};
    r.DefaultIndex = r.CancelIndex = 2;
    CursorNormal();
    MessageServiceActual()->Show(r);
}

}  // namespace

void SetManejadorExcepciones(ManejadorExcepciones manejador) {
    auto& m = Registro();
    std::lock_guard lock(m.mutex);
    m.aplicacion = std::move(manejador);
}

void SetManejadorPredeterminado(ManejadorExcepciones manejador) {
    auto& m = Registro();
    std::lock_guard lock(m.mutex);
    m.predeterminado = std::move(manejador);
}

void ManejaExcepcion(QObject* origen, std::exception_ptr falla) noexcept {
    if (!falla) return;
    ManejadorExcepciones h;
    {
        auto& m = Registro();
        std::lock_guard lock(m.mutex);
        h = m.aplicacion ? m.aplicacion : m.predeterminado;
    }
    try {
        if (h)
            h(origen, falla);
        else
            MuestraMensaje(origen, falla);
    } catch (...) {
        try {
            std::cerr << "Falla al manejar la excepción \"" << TextoExcepcion(falla)
                      << "\": " << TextoExcepcion(std::current_exception()) << std::endl;
        } catch (...) {
        }
    }
}

std::string TextoExcepcion(std::exception_ptr falla) {
    try {
        if (falla) std::rethrow_exception(falla);
    } catch (const db::DatabaseError& e) {
        return "Error #" + std::to_string(e.Number()) + ".\r" + e.what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "Error desconocido.";
}

}  // namespace brl::ui
