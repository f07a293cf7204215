#include "serverconfig/ProcesandoModalFrm.h"
#include "platform/ui/ExceptionHandling.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace brl::sarmesk {

TDlgProcesandoModal::TDlgProcesandoModal(QWidget* AOwner)
    : QDialog(AOwner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QString::fromUtf8("Procesando"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    lblMensaje = new QLabel(this);
    layout->addWidget(lblMensaje);
    tmrProceso = new QTimer(this);
    tmrProceso->setSingleShot(true);
    tmrProceso->setInterval(1000);
    ui::Conecta(tmrProceso, &QTimer::timeout, this, [this] {
        tmrProceso->stop();
        try {
            if (FProceso) FProceso();
        } catch (...) {
            // the work reports its own failures
        }
        accept();
    });
}

void TDlgProcesandoModal::SetTexto(const std::string& ATexto) { lblMensaje->setText(QString::fromStdString(ATexto)); }

void TDlgProcesandoModal::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    tmrProceso->start();
}

void MuestraProcesandoModal(QWidget* AOwner, const std::string& ACaption, const std::string& ATexto,
                            std::function<void()> AProceso) {
    TDlgProcesandoModal dlg(AOwner);
    dlg.setWindowTitle(QString::fromStdString(ACaption));
    dlg.SetTexto(ATexto);
    dlg.adjustSize();
    QRect area = AOwner ? AOwner->frameGeometry()
                        : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect());
    if (area.isValid()) dlg.move(area.center() - dlg.rect().center());
    dlg.SetProceso(std::move(AProceso));
    dlg.exec();
    QApplication::processEvents();
}

}  // namespace brl::sarmesk
