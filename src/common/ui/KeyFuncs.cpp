#include "common/ui/KeyFuncs.h"

#include <atomic>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "common/ui/HelpBrl.h"

namespace brl {

namespace {
std::atomic<int> g_beeps{0};
std::function<void(int)> g_ayuda;
int g_ultimaAyuda = -1;

void Envia(QWidget* w, QEvent::Type t, int key, Qt::KeyboardModifiers mods) {
    QKeyEvent e(t, key, mods);
    QApplication::sendEvent(w, &e);
}
}  // namespace

void SimulaTecla(int Key, Qt::KeyboardModifiers Shift, bool, QWidget* Destino) {
    QWidget* w = Destino ? Destino : QApplication::focusWidget();
    if (!w) return;
    const struct {
        Qt::KeyboardModifier mod;
        int key;
    } mods[] = {{Qt::ControlModifier, Qt::Key_Control}, {Qt::ShiftModifier, Qt::Key_Shift}, {Qt::AltModifier, Qt::Key_Alt}};
    Qt::KeyboardModifiers held;
    for (const auto& m : mods)
        if (Shift & m.mod) {
            held |= m.mod;
            Envia(w, QEvent::KeyPress, m.key, held);
        }
    Envia(w, QEvent::KeyPress, Key, held);
    Envia(w, QEvent::KeyRelease, Key, held);
    for (int i = 2; i >= 0; --i)
        if (Shift & mods[i].mod) {
            held &= ~Qt::KeyboardModifiers(mods[i].mod);
            Envia(w, QEvent::KeyRelease, mods[i].key, held);
        }
}

void BeepBrl() {
    ++g_beeps;
    if (qApp) QApplication::beep();
}
int BeepsEmitidos() { return g_beeps; }

void SetManejadorAyuda(std::function<void(int)> Manejador) { g_ayuda = std::move(Manejador); }
void MuestraAyudaContexto(int HelpContext) {
    g_ultimaAyuda = HelpContext;
    if (g_ayuda)
        g_ayuda(HelpContext);
    else
        AbreAyuda(HelpContext);
}
int UltimaAyuda() { return g_ultimaAyuda; }

}  // namespace brl
