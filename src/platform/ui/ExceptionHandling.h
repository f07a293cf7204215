#pragma once
// No exception leaves a slot or an event handler into Qt's event loop. Each handler of
// the desktop framework runs inside Protege (or is connected through Conecta), which
// hands a failure to the application's exception handling and returns normally, so the
// window stays usable. The handling in force: the application's own when it set one,
// else the framework's default (the common library registers the failure's message
// through its message dialogs), else the message through the message service.
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include <QObject>

namespace brl::ui {

// Origin: the object whose handler failed (the owner of any message); may be null.
using ManejadorExcepciones = std::function<void(QObject* origen, std::exception_ptr falla)>;

// The application's own handling; an empty function puts the default back.
void SetManejadorExcepciones(ManejadorExcepciones manejador);
// The framework's default handling (registered once by the common library).
void SetManejadorPredeterminado(ManejadorExcepciones manejador);
// Hands a failure to the handling in force. Never throws: a handling that fails
// itself is reported on standard error.
void ManejaExcepcion(QObject* origen, std::exception_ptr falla) noexcept;
// The failure's text for a user: a database error as "Error #" + its number + "." and
// its text on the next line, any other exception its message, anything else
// "Error desconocido.".
std::string TextoExcepcion(std::exception_ptr falla);

// Runs f; a failure goes to ManejaExcepcion. False when f failed.
template <class F>
bool Protege(QObject* origen, F&& f) noexcept {
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        ManejaExcepcion(origen, std::current_exception());
        return false;
    }
}

namespace detalle {

// The parameters of a call operator or member function, for a slot that takes them.
template <class M>
struct Parametros;
template <class... A>
struct ParametrosDe {
    template <class G>
    static auto Slot(QObject* origen, G g) {
        return [origen, g = std::move(g)](A... a) mutable { Protege(origen, [&] { g(std::forward<A>(a)...); }); };
    }
};
template <class C, class R, class... A>
struct Parametros<R (C::*)(A...)> : ParametrosDe<A...> {};
template <class C, class R, class... A>
struct Parametros<R (C::*)(A...) const> : ParametrosDe<A...> {};
template <class C, class R, class... A>
struct Parametros<R (C::*)(A...) noexcept> : ParametrosDe<A...> {};
template <class C, class R, class... A>
struct Parametros<R (C::*)(A...) const noexcept> : ParametrosDe<A...> {};

}  // namespace detalle

// A slot with the parameters of f (a lambda or function object) whose failures go to
// ManejaExcepcion with the origin given.
template <class F>
    requires requires { &std::decay_t<F>::operator(); }
auto Seguro(QObject* origen, F&& f) {
    using G = std::decay_t<F>;
    return detalle::Parametros<decltype(&G::operator())>::Slot(origen, G(std::forward<F>(f)));
}

// A member function of the object as such a slot.
template <class O, class M>
    requires std::is_member_function_pointer_v<M>
auto Seguro(O* objeto, M metodo) {
    return detalle::Parametros<M>::Slot(objeto, [objeto, metodo](auto&&... a) {
        std::invoke(metodo, objeto, std::forward<decltype(a)>(a)...);
    });
}

// QObject::connect of a signal to a protected slot; the context is the origin.
template <class Emisor, class Senal, class Contexto, class F>
QMetaObject::Connection Conecta(const Emisor* emisor, Senal senal, Contexto* contexto, F&& slot,
                                Qt::ConnectionType tipo = Qt::AutoConnection) {
    return QObject::connect(emisor, senal, contexto, Seguro(contexto, std::forward<F>(slot)), tipo);
}

}  // namespace brl::ui
