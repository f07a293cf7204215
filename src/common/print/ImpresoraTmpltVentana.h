#pragma once
// The window of the report windows: the printer page (printer and its information,
// print to file, page range, copies and collation) and the buttons "&Imprimir",
// "&Vista previa", "Cancelar", "A&yuda". Its option step turns the choices into the
// output of a print; it remembers the printer and the file per report and user and
// hands its state to the print dialog of the preview through the print variables.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "common/print/ImpresoraTmpltFrm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace brl {

// The two pictures of collation, 102 x 53: stacks 1 2 3 / 1 2 3 and 1 1 / 2 2 / 3 3.
QPixmap PinturaIntercalado(bool intercalar);

class TImpresoraTmpltVentana : public QDialog {
public:
    // impresoras: the system's printer names (report::PrinterNames()).
    TImpresoraTmpltVentana(const std::string& nombreReporte, const std::vector<std::string>& impresoras,
                           QWidget* owner = nullptr);

    bool EsForma = false;
    bool EsOtroReporte = false;
    bool FMuestraDeviceXlsData = false;
    const std::string& NombreReporte() const { return FNombreReporte; }

    // The option step of every print: false when nothing is to be printed (a message
    // said why, or the save dialog was cancelled). A direct-print file skips the
    // save dialog. The output is in Salida().
    bool ValidaOpcionesImpresion(const TBrlImpDirecto* directo = nullptr);
    const TbrlSalidaImpresion& Salida() const { return FSalida; }
    // Copies the window's state into the print variables (before a preview).
    void GuardaVariablesImpresion();

    // "&Imprimir" (after a successful option step) and "&Vista previa".
    std::function<void(const TbrlSalidaImpresion&)> OnImprimir;
    std::function<void()> OnVistaPrevia;
    TElegirArchivo ElegirArchivo = ElegirArchivoQt;
    void btnImprimirClick(const TBrlImpDirecto* directo = nullptr);
    void btnVistaPreviaClick();

    QTabWidget* pcImpresora;
    QWidget *tsDatos, *tsImpresora;
    QGroupBox *gbImpresora, *gbIntervalodePaginas, *gbcopias;
    QLabel *lblComentarioDesc, *lblPrinterWhereDesc, *lblPrinterTypeDesc, *lblEstadoDesc, *lblNoPrintersInstalled;
    QComboBox* cbxPrinters;
    QPushButton* btnPrinterProperties;
    QCheckBox* cbxPrintToFile;
    QRadioButton *rdbAll, *rdbPages;
    QLineEdit* edtPageRange;
    QComboBox* cbxPrintWhat;
    QLineEdit* edtCopies;
    QToolButton *FSpinArriba, *FSpinAbajo;
    QLabel* imgCollate;
    QCheckBox* cbxCollate;
    QPushButton *btnImprimir, *btnVistaPrevia, *btnCancelar, *btnAyuda;

    void LlenaListaImpresoras(const std::vector<std::string>& impresoras);
    void ActualizaInfoImpresora();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool FInicializando = false;
    std::string FNombreReporte;
    TbrlSalidaImpresion FSalida;
};

}  // namespace brl
