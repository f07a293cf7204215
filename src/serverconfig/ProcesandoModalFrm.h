#pragma once
// A small modal box that shows a text while a piece of work runs on the window thread:
// the work starts about a second after the box is on screen, and the box closes itself
// when the work ends.
#include <functional>
#include <string>

#include <QDialog>

class QLabel;
class QTimer;

namespace brl::sarmesk {

class TDlgProcesandoModal : public QDialog {
public:
    explicit TDlgProcesandoModal(QWidget* AOwner);
    void SetTexto(const std::string& ATexto);
    void SetProceso(std::function<void()> AProceso) { FProceso = std::move(AProceso); }

protected:
    void showEvent(QShowEvent* e) override;

private:
    QLabel* lblMensaje;
    QTimer* tmrProceso;
    std::function<void()> FProceso;
};

void MuestraProcesandoModal(QWidget* AOwner, const std::string& ACaption, const std::string& ATexto,
                            std::function<void()> AProceso);

}  // namespace brl::sarmesk
