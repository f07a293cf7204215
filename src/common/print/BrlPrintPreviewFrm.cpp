#include "common/print/BrlPrintPreviewFrm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "common/print/BrlPDlg.h"
#include "common/print/ImpFormasTmpltFrm.h"
#include "common/print/VariablesImpresionBrl.h"
#include "platform/report/Devices.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

namespace {

QToolButton* Boton(QWidget* parent, QHBoxLayout* l, const char* texto, const char* ayuda) {
    auto* b = new QToolButton(parent);
    b->setText(QString::fromUtf8(texto));
    b->setToolTip(QString::fromUtf8(ayuda));
    l->addWidget(b);
    return b;
}

}  // namespace

TBrlPrintPreviewForm::TBrlPrintPreviewForm(const report::Document& doc, QWidget* parent) : QDialog(parent), FDoc(doc) {
    setWindowTitle(QString::fromUtf8("Vista previa"));
    // By default the print goes through the print dialog with the report window's choices.
    OnImprimir = [this] { return ImprimeDesdeVistaPrevia(FDoc, FPagina); };
    auto* v = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    spbPreviewPrint = Boton(this, bar, "Imprimir", "Imprimir");
    spbPreviewWhole = Boton(this, bar, "Página", "Página completa");
    spbPreviewWidth = Boton(this, bar, "Ancho", "Ancho de la página");
    spbPreview100Percent = Boton(this, bar, "100%", "Tamaño real");
    for (auto* b : {spbPreviewWhole, spbPreviewWidth, spbPreview100Percent}) b->setCheckable(true);
    spbPreviewWhole->setChecked(true);
    mskPreviewPercentage = new QLineEdit(this);
    mskPreviewPercentage->setMaxLength(5);
    bar->addWidget(mskPreviewPercentage);
    spbPreviewFirst = Boton(this, bar, "|<", "Primera página");
    spbPreviewPrior = Boton(this, bar, "<", "Página anterior");
    mskPreviewPage = new QLineEdit(this);
    mskPreviewPage->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), mskPreviewPage));
    bar->addWidget(mskPreviewPage);
    spbPreviewNext = Boton(this, bar, ">", "Página siguiente");
    spbPreviewLast = Boton(this, bar, ">|", "Ultima página");
    spbPreviewClose = Boton(this, bar, "Cerrar", "Cerrar");
    bar->addStretch();
    v->addLayout(bar);
    ppViewer1 = new QScrollArea(this);
    ppViewer1->setAlignment(Qt::AlignCenter);
    FPaginaVista = new QLabel;
    ppViewer1->setWidget(FPaginaVista);
    v->addWidget(ppViewer1, 1);
    FStatusBar = new QStatusBar(this);
    v->addWidget(FStatusBar);

    ui::Conecta(spbPreviewPrint, &QToolButton::clicked, this, [this] { spbPreviewPrintClick(); });
    ui::Conecta(spbPreviewWhole, &QToolButton::clicked, this, [this] { SetZoom(Zoom::Whole); });
    ui::Conecta(spbPreviewWidth, &QToolButton::clicked, this, [this] { SetZoom(Zoom::Width); });
    ui::Conecta(spbPreview100Percent, &QToolButton::clicked, this, [this] { SetZoom(Zoom::Percent, 100); });
    ui::Conecta(spbPreviewFirst, &QToolButton::clicked, this, [this] { IrAPagina(1); });
    ui::Conecta(spbPreviewPrior, &QToolButton::clicked, this, [this] { IrAPagina(FPagina - 1); });
    ui::Conecta(spbPreviewNext, &QToolButton::clicked, this, [this] { IrAPagina(FPagina + 1); });
    ui::Conecta(spbPreviewLast, &QToolButton::clicked, this, [this] { IrAPagina(Paginas()); });
    ui::Conecta(spbPreviewClose, &QToolButton::clicked, this, [this] { close(); });
    ui::Conecta(mskPreviewPage, &QLineEdit::returnPressed, this, [this] { IrAPagina(mskPreviewPage->text().toInt()); });
    ui::Conecta(mskPreviewPercentage, &QLineEdit::returnPressed, this,
                [this] { AplicaPorcentaje(mskPreviewPercentage->text()); });
    resize(900, 700);
    Pinta();
}

int TBrlPrintPreviewForm::Paginas() const { return static_cast<int>(FDoc.pages.size()); }

void TBrlPrintPreviewForm::IrAPagina(int n) {
    if (Paginas() == 0) return;
    FPagina = std::clamp(n, 1, Paginas());
    Pinta();
}

void TBrlPrintPreviewForm::SetZoom(Zoom z, int porcentaje) {
    FZoom = z;
    FPorcentaje = porcentaje;
    spbPreviewWhole->setChecked(z == Zoom::Whole);
    spbPreviewWidth->setChecked(z == Zoom::Width);
    spbPreview100Percent->setChecked(z == Zoom::Percent && porcentaje == 100);
    Pinta();
}

void TBrlPrintPreviewForm::AplicaPorcentaje(const QString& texto) {
    QString t = texto;
    t.remove('%');
    bool ok = false;
    int p = t.trimmed().toInt(&ok);
    if (!ok || p <= 0) p = 100;
    SetZoom(Zoom::Percent, std::min(p, 999));
    spbPreview100Percent->setChecked(false);
}

void TBrlPrintPreviewForm::Pinta() {
    // Pixels per millimetre at 100 %: the screen's resolution.
    double base = logicalDpiX() / 25.4;
    QSize area = ppViewer1->viewport()->size();
    double k = base * FPorcentaje / 100.0;
    if (FZoom == Zoom::Whole)
        k = std::min((area.width() - 8) / FDoc.page.width, (area.height() - 8) / FDoc.page.height);
    else if (FZoom == Zoom::Width) {
        k = (area.width() - 8) / FDoc.page.width;
        // A page taller than the view brings the vertical scroll bar, which takes width.
        QScrollBar* vb = ppViewer1->verticalScrollBar();
        if (!vb->isVisible() && FDoc.page.height * k > area.height())
            k = (area.width() - 8 - vb->sizeHint().width()) / FDoc.page.width;
    }
    if (k <= 0) k = base;
    if (FZoom != Zoom::Percent) FPorcentaje = static_cast<int>(std::lround(k / base * 100));
    QImage img(std::max(1, static_cast<int>(FDoc.page.width * k)), std::max(1, static_cast<int>(FDoc.page.height * k)),
               QImage::Format_RGB32);
    img.fill(Qt::white);
    if (Paginas() > 0) {
        QPainter p(&img);
        report::PaintPage(p, FDoc.pages[FPagina - 1], k);
    }
    FPaginaVista->setPixmap(QPixmap::fromImage(img));
    FPaginaVista->resize(img.size());
    mskPreviewPage->setText(QString::number(FPagina));
    mskPreviewPercentage->setText(QString::number(FPorcentaje) + " %");
    FStatusBar->showMessage(QString::fromUtf8("Página %1 de %2").arg(FPagina).arg(Paginas()));
}

void TBrlPrintPreviewForm::CambiaPagina(int n) {
    ui::Protege(this, [&] { IrAPagina(n); });
}

void TBrlPrintPreviewForm::keyPressEvent(QKeyEvent* e) {
    bool ctrl = e->modifiers() & Qt::ControlModifier;
    QScrollBar* vb = ppViewer1->verticalScrollBar();
    QScrollBar* hb = ppViewer1->horizontalScrollBar();
    int vh = ppViewer1->viewport()->height(), vw = ppViewer1->viewport()->width();
    switch (e->key()) {
        case Qt::Key_PageUp: ctrl ? CambiaPagina(FPagina - 1) : vb->setValue(vb->value() - vh); return;
        case Qt::Key_PageDown: ctrl ? CambiaPagina(FPagina + 1) : vb->setValue(vb->value() + vh); return;
        case Qt::Key_Home:
            if (ctrl) return CambiaPagina(1);
            break;
        case Qt::Key_End:
            if (ctrl) return CambiaPagina(Paginas());
            break;
        case Qt::Key_Up: vb->setValue(vb->value() - vh); return;
        case Qt::Key_Down: vb->setValue(vb->value() + vh); return;
        case Qt::Key_Left: hb->setValue(hb->value() - vw); return;
        case Qt::Key_Right: hb->setValue(hb->value() + vw); return;
        default: break;
    }
    QDialog::keyPressEvent(e);
}

void TBrlPrintPreviewForm::wheelEvent(QWheelEvent* e) {
    bool abajo = e->angleDelta().y() < 0;
    if (e->modifiers() & Qt::ControlModifier)
        CambiaPagina(FPagina + (abajo ? 1 : -1));
    else
        ppViewer1->verticalScrollBar()->setValue(ppViewer1->verticalScrollBar()->value() + (abajo ? 1 : -1) * 120);
}

void TBrlPrintPreviewForm::showEvent(QShowEvent* e) {
    spbPreviewPrint->setEnabled(!VariablesImpresionGlobal().VINoImpEnVistaPrevia);
    QDialog::showEvent(e);
    ui::Protege(this, [&] { Pinta(); });
}

void TBrlPrintPreviewForm::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    if (FZoom != Zoom::Percent) ui::Protege(this, [&] { Pinta(); });
}

void TBrlPrintPreviewForm::spbPreviewPrintClick() {
    auto& vi = VariablesImpresionGlobal();
    if (vi.VINoImpEnVistaPrevia) return;
    vi.VISeCanceloEnDlgImpArchivo = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restaura {
        ~Restaura() { QApplication::restoreOverrideCursor(); }
    } restaura;
    const bool impreso = OnImprimir && OnImprimir();
    ImpresoEnVistaPrevia = false;
    if (vi.VISeCanceloEnDlgImpArchivo) return;  // the preview stays
    // A print that was refused or failed printed nothing: its window stays open.
    if (HayPlantillaFormas) ImpresoEnVistaPrevia = impreso && vi.VIDeviceElegido == 0;
    vi.VISeImprimioaExcel = false;
    close();
}

}  // namespace brl
