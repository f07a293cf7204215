#pragma once
// The Qt progress window and "Procesando" box.
#include <exception>
#include <functional>
#include <string>

#include <QDialog>
#include <QTimer>

#include "common/ui/GuardarTextoBrl.h"
#include "common/ui/ProgresoBrl.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QFrame;

namespace brl {

class TProgresoForm : public QDialog, public IbrlVentanaProgreso {
public:
    explicit TProgresoForm(QWidget* parent);

    int Ejecuta(const TDatosProgreso& datos, const std::function<int()>& proceso) override;
    void IncProgreso(int incremento) override;
    void ResetProgreso(int maximo, const std::string& texto) override;
    bool ProcesoCancelado() const override { return FProcesoCancelado; }
    void Cancela() override { FProcesoCancelado = true; }
    void AgregaMensaje(const std::string& linea) override;
    std::vector<std::string> Mensajes() const override;
    // "Guardar contenido..." of the message list.
    void GuardaContenido();
    TPideNombreArchivo PideNombre;

    QLabel* lblTextoProceso;
    QProgressBar* pbProgreso;
    QFrame* pnlProgreso;
    QLabel* lblEsperar;
    QPushButton* btnCancelar;
    QPushButton* btnAceptar;
    QListWidget* lbMensajes;
    QTimer tmrProceso;

private:
    void CorreProceso();
    bool FProcesoCancelado = false;
    int FmrProceso = 0;
    bool FHayListaMensajes = false;
    std::function<int()> FProceso;
    std::exception_ptr FError;  // what the process raised, rethrown after the loop
};

class TDlgProcesandoForm : public QDialog {
public:
    explicit TDlgProcesandoForm(QWidget* parent);
    QLabel* lblInfo;

protected:
    void showEvent(QShowEvent* e) override;
};

// The box MuestraProcesando shows, or nullptr.
TDlgProcesandoForm* DlgProcesandoActual();

}  // namespace brl
