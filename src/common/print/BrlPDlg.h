#pragma once
// The print dialog of a print started from the preview: it takes the printer, pages,
// copies, collation and print-to-file choices that the report window left in the print
// variables, never shows itself, and asks only for the output file when printing to a
// file. It remembers the printer or the file per report and user.
#include <QDialog>
#include <string>
#include <vector>

#include "common/print/ImpresoraTmpltFrm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolButton;

namespace brl {

class TBrlPrintDialog : public QDialog {
public:
    explicit TBrlPrintDialog(QWidget* parent = nullptr);

    // The printers and the current page of the preview, then the print variables.
    void Init(const std::vector<std::string>& impresoras, int paginaActual = 1);
    void RecibeVariables();
    // Confirms the choices: 1 print, 2 cancelled (a message said why, or the file
    // dialog was cancelled). The output chosen is in Salida().
    int btnImprimirClick();
    // Runs without showing itself, as the timer would: the modal result.
    int Ejecuta();
    const TbrlSalidaImpresion& Salida() const { return FSalida; }

    TElegirArchivo ElegirArchivo = ElegirArchivoQt;

    QPushButton *btnImprimir, *btnCancelar;
    QCheckBox *cbxCollate, *cbxPrintToFile;
    QLineEdit *edtCopies, *edtPageRange;
    QToolButton *FSpinArriba, *FSpinAbajo;
    QComboBox *cbxPrintWhat, *cbxPrinters;
    QLabel* lblPrintToFile;
    QRadioButton *rdbAll, *rdbCurrentPage, *rdbPages;
    QTimer* Timer1;

private:
    void LlenaImpresoras(const std::vector<std::string>& impresoras);

    bool FInitializing = false;
    std::string FNombreReporte;
    bool FEsOtroReporte = false, FEsForma = false, FMuestraDeviceXlsxData = false;
    int FPaginaActual = 1;
    TbrlSalidaImpresion FSalida;
};

// The print of a rendered document from its preview, through the print dialog: false
// when nothing was printed (cancelled, or the output failed and was reported).
bool ImprimeDesdeVistaPrevia(const report::Document& doc, int paginaActual, const TElegirArchivo& elegir = ElegirArchivoQt,
                             const std::vector<std::string>& impresoras = report::PrinterNames());

}  // namespace brl
