#pragma once
// The window a process runs in (progress bar, cancel button, message list) and the
// "Procesando" box. On a display these are Qt windows; without one the progress goes
// to a recording sink and nothing waits for a person. No Qt types in this header.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QObject;

namespace brl {

// How the process template configures its progress window.
struct TDatosProgreso {
    std::string Caption;          // the window's caption (the system name)
    int Maximo = 0;               // the bar's maximum
    std::string Texto;            // text above the bar
    std::string CaptionCancelar;  // empty hides the cancel button
    bool HayListaMensajes = false;
    std::string TituloVentanaMensajes;  // caption while it holds a message list
};

class IbrlVentanaProgreso {
public:
    virtual ~IbrlVentanaProgreso() = default;
    // Shows the window, runs the process in it and answers its result (a modal result).
    virtual int Ejecuta(const TDatosProgreso& datos, const std::function<int()>& proceso) = 0;
    // Adds to the bar; when it reaches the maximum it starts again at 0 and pending
    // window messages (a click on the cancel button) are processed.
    virtual void IncProgreso(int incremento) = 0;
    // maximo >= 0: bar shown with that maximum at 0; -2: bar hidden, waiting text shown;
    // -1: bar unchanged. Then the text, and pending window messages once.
    virtual void ResetProgreso(int maximo, const std::string& texto) = 0;
    virtual bool ProcesoCancelado() const = 0;
    virtual void Cancela() = 0;  // what the cancel button does
    // The message list of a process that writes one.
    virtual void AgregaMensaje(const std::string& linea) = 0;
    virtual std::vector<std::string> Mensajes() const = 0;
};

// Records what a process shows. Can cancel itself after a number of increments.
class TbrlProgresoSinPantalla : public IbrlVentanaProgreso {
public:
    int Ejecuta(const TDatosProgreso& datos, const std::function<int()>& proceso) override;
    void IncProgreso(int incremento) override;
    void ResetProgreso(int maximo, const std::string& texto) override;
    bool ProcesoCancelado() const override;
    void Cancela() override;
    void AgregaMensaje(const std::string& linea) override;
    std::vector<std::string> Mensajes() const override;

    void CancelaDespuesDe(int incrementos);  // -1: never
    TDatosProgreso Datos() const;
    int Maximo() const;
    int Posicion() const;
    int Incrementos() const;  // increments received
    bool BarraVisible() const;
    std::string Texto() const;
    int Ejecuciones() const;

private:
    mutable std::mutex m_;
    TDatosProgreso datos_;
    int maximo_ = 0, posicion_ = 0, incrementos_ = 0, ejecuciones_ = 0, cancelarEn_ = -1;
    bool barra_ = true, cancelado_ = false;
    std::string texto_;
    std::vector<std::string> mensajes_;
};

using TFabricaProgreso = std::function<std::shared_ptr<IbrlVentanaProgreso>(QObject* owner)>;
// The progress window for a process: the Qt window on a display, else a recording sink.
std::shared_ptr<IbrlVentanaProgreso> CreaVentanaProgreso(QObject* owner);
// Replaces how progress windows are made (empty restores the default).
void SetFabricaProgreso(TFabricaProgreso fabrica);
// The progress window currently shown (at most one), or nullptr.
IbrlVentanaProgreso* ProgresoActual();

// The modeless "Procesando" box. Without a QApplication only its texts are kept.
void MuestraProcesando(QObject* AOwner, const std::string& Caption, const std::string& Texto);
void CierraProcesando();
bool HayProcesando();
std::string TextoProcesando();  // the text of the box shown, empty when none

}  // namespace brl
