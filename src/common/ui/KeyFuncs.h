#pragma once
// Simulated key presses, the refusal beep and the help topics of the desktop controls.
#include <functional>

#include <Qt>

class QWidget;
class QObject;

namespace brl {

// Sends key-down events for Ctrl, Shift and Alt (those in Shift, in that order), the
// key's down and up events, then key-up events for Alt, Shift and Ctrl. The events go
// to Destino, or to the widget with the focus.
void SimulaTecla(int Key, Qt::KeyboardModifiers Shift, bool Extendida, QWidget* Destino = nullptr);

// The beep of a refused key; counted so that a test can read it.
void BeepBrl();
int BeepsEmitidos();

// The application's help system: shows the topic of a help context (AbreAyuda of
// HelpBrl unless another handler is set) and remembers the request (UltimaAyuda).
void SetManejadorAyuda(std::function<void(int HelpContext)> Manejador);
void MuestraAyudaContexto(int HelpContext);
int UltimaAyuda();

}  // namespace brl
