#include "payrolllib/correo/ProgresoEmailFrm.h"
#include "platform/ui/ExceptionHandling.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brl {

namespace {
TProgresoEmailForm* gProgreso = nullptr;

void Procesa() { QApplication::processEvents(); }
}  // namespace

TProgresoEmailForm* ProgresoEmailForm() { return gProgreso; }

void CierraProgresoEmail() {
    if (!gProgreso) return;
    TProgresoEmailForm* f = gProgreso;
    gProgreso = nullptr;
    f->hide();
    delete f;
}

TProgresoEmailForm::TProgresoEmailForm(QWidget* AOwner) : QDialog(AOwner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    CierraProgresoEmail();
    gProgreso = this;
    setWindowTitle("Sistema");
    setMinimumWidth(320);
    auto* l = new QVBoxLayout(this);
    lblInfo = new QLabel(this);
    lblInfo->setAlignment(Qt::AlignCenter);
    l->addWidget(lblInfo);
}

TProgresoEmailForm::~TProgresoEmailForm() {
    if (gProgreso == this) gProgreso = nullptr;
}

void TProgresoEmailForm::closeEvent(QCloseEvent* e) {
    QDialog::closeEvent(e);
    if (gProgreso == this) {
        gProgreso = nullptr;
        deleteLater();
    }
}

void TProgresoEmailForm::Muestra() {
    if (parentWidget()) {
        QRect r = parentWidget()->frameGeometry();
        adjustSize();
        move(r.center() - rect().center());
    }
    show();
    Procesa();
}

void TProgresoEmailForm::SetProcLabel(const std::string& Lbl) {
    lblInfo->setText(QString::fromStdString(Lbl));
    Procesa();
}

void TProgresoEmailForm::MuestraDocto(const std::string& Lbl, const std::string& S2) {
    lblInfo->setText(QString::fromStdString(Lbl + " " + S2 + "..."));
    Procesa();
}

TProgresoEmailCancelaForm::TProgresoEmailCancelaForm(QWidget* AOwner) : TProgresoEmailForm(AOwner) {
    btnCancelar = new QPushButton("Cancelar", this);
    layout()->addWidget(btnCancelar);
    layout()->setAlignment(btnCancelar, Qt::AlignHCenter);
    ui::Conecta(btnCancelar, &QPushButton::clicked, this, [this] { Cancelado = true; });
}

}  // namespace brl
