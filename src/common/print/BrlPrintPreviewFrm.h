#pragma once
// The preview window of reports: the rendered pages one at a time, page and zoom
// commands (buttons, keys and the wheel), a status bar, and a print button that goes
// through the print dialog and closes the preview afterwards.
#include <QDialog>
#include <functional>

#include "platform/report/Render.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QStatusBar;
class QToolButton;

namespace brl {

class TBrlPrintPreviewForm : public QDialog {
public:
    enum class Zoom { Whole, Width, Percent };

    explicit TBrlPrintPreviewForm(const report::Document& doc, QWidget* parent = nullptr);

    // The print through the print dialog (by default TBrlPrintDialog with the print
    // variables): false when nothing was printed (the print variables tell whether its
    // file dialog was cancelled).
    std::function<bool()> OnImprimir;

    int Pagina() const { return FPagina; }  // 1-based
    int Paginas() const;
    void IrAPagina(int n);
    void SetZoom(Zoom z, int porcentaje = 100);
    int Porcentaje() const { return FPorcentaje; }
    Zoom ModoZoom() const { return FZoom; }
    // Enter in the percentage edit: a text that is not a number gives 100.
    void AplicaPorcentaje(const QString& texto);
    QToolButton* BotonImprimir() const { return spbPreviewPrint; }
    QLineEdit* EditPagina() const { return mskPreviewPage; }
    QLineEdit* EditPorcentaje() const { return mskPreviewPercentage; }
    QStatusBar* BarraEstado() const { return FStatusBar; }
    void spbPreviewPrintClick();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Pinta();
    // IrAPagina from a key or the wheel, its failure handed to the exception handling.
    void CambiaPagina(int n);

    const report::Document& FDoc;
    int FPagina = 1;
    Zoom FZoom = Zoom::Whole;
    int FPorcentaje = 100;
    QToolButton *spbPreviewPrint, *spbPreviewWhole, *spbPreviewWidth, *spbPreview100Percent;
    QToolButton *spbPreviewFirst, *spbPreviewPrior, *spbPreviewNext, *spbPreviewLast, *spbPreviewClose;
    QLineEdit *mskPreviewPage, *mskPreviewPercentage;
    QScrollArea* ppViewer1;
    QLabel* FPaginaVista;
    QStatusBar* FStatusBar;
};

}  // namespace brl
