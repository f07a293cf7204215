#pragma once
// The small progress window of an e-mail send, at most one per process, and its kind
// with a "Cancelar" button.
#include <string>

#include <QDialog>

class QLabel;
class QPushButton;

namespace brl {

class TProgresoEmailForm : public QDialog {
public:
    explicit TProgresoEmailForm(QWidget* AOwner);
    ~TProgresoEmailForm() override;

    void SetProcLabel(const std::string& Lbl);
    void MuestraDocto(const std::string& Lbl, const std::string& S2);
    void Muestra();

    QLabel* lblInfo;

protected:
    void closeEvent(QCloseEvent* e) override;
};

class TProgresoEmailCancelaForm : public TProgresoEmailForm {
public:
    explicit TProgresoEmailCancelaForm(QWidget* AOwner);
    bool Cancelado = false;
    QPushButton* btnCancelar;
};

// The process's progress window, or nullptr.
TProgresoEmailForm* ProgresoEmailForm();
// Closes and frees it when there is one.
void CierraProgresoEmail();

}  // namespace brl
