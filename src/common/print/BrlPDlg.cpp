#include "common/print/BrlPDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include "common/print/VariablesImpresionBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

TBrlPrintDialog::TBrlPrintDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Imprimir"));
    setObjectName(QStringLiteral("BrlPrintDialog"));
    setFixedSize(206, 129);
    btnImprimir = new QPushButton(QStringLiteral("&Imprimir"), this);
    btnImprimir->setDefault(true);
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    cbxCollate = new QCheckBox(this);
    edtCopies = new QLineEdit(QStringLiteral("1"), this);
    edtCopies->setMaxLength(3);
    FSpinArriba = new QToolButton(this);
    FSpinArriba->setArrowType(Qt::UpArrow);
    FSpinAbajo = new QToolButton(this);
    FSpinAbajo->setArrowType(Qt::DownArrow);
    cbxPrintWhat = new QComboBox(this);
    cbxPrintWhat->addItem(QStringLiteral("Todas"), 0);
    cbxPrintWhat->addItem(QStringLiteral("Impar"), 1);
    cbxPrintWhat->addItem(QStringLiteral("Par"), 2);
    cbxPrintWhat->setCurrentIndex(0);
    cbxPrintToFile = new QCheckBox(this);
    lblPrintToFile = new QLabel(QStringLiteral("Imprimir en archivo"), this);
    lblPrintToFile->hide();
    cbxPrinters = new QComboBox(this);
    rdbAll = new QRadioButton(QStringLiteral("&Todo"), this);
    rdbAll->setChecked(true);
    rdbCurrentPage = new QRadioButton(QStringLiteral("Página actua&l"), this);
    rdbPages = new QRadioButton(QStringLiteral("Pagina&s:"), this);
    edtPageRange = new QLineEdit(this);
    Timer1 = new QTimer(this);
    Timer1->setInterval(8);
    Timer1->setSingleShot(true);

    auto* g = new QGridLayout(this);
    g->setContentsMargins(4, 4, 4, 4);
    g->setSpacing(2);
    g->addWidget(cbxPrinters, 0, 0, 1, 4);
    g->addWidget(rdbAll, 1, 0);
    g->addWidget(rdbCurrentPage, 1, 1, 1, 3);
    g->addWidget(rdbPages, 2, 0);
    g->addWidget(edtPageRange, 2, 1, 1, 3);
    g->addWidget(cbxPrintWhat, 3, 0);
    g->addWidget(edtCopies, 3, 1);
    g->addWidget(FSpinArriba, 3, 2);
    g->addWidget(FSpinAbajo, 3, 3);
    g->addWidget(cbxCollate, 4, 0);
    g->addWidget(cbxPrintToFile, 4, 1);
    g->addWidget(btnImprimir, 5, 0, 1, 2);
    g->addWidget(btnCancelar, 5, 2, 1, 2);

    ui::Conecta(FSpinArriba, &QToolButton::clicked, this, [this] {
        edtCopies->setText(QString::fromStdString(TImpresoraTmpltForm::SpinCopias(edtCopies->text().toStdString(), true)));
    });
    ui::Conecta(FSpinAbajo, &QToolButton::clicked, this, [this] {
        edtCopies->setText(QString::fromStdString(TImpresoraTmpltForm::SpinCopias(edtCopies->text().toStdString(), false)));
    });
    ui::Conecta(btnImprimir, &QPushButton::clicked, this, [this] { done(btnImprimirClick()); });
    ui::Conecta(btnCancelar, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(Timer1, &QTimer::timeout, btnImprimir, &QPushButton::click);
    VariablesImpresionGlobal().VISeCanceloEnDlgImpArchivo = false;
}

void TBrlPrintDialog::LlenaImpresoras(const std::vector<std::string>& impresoras) {
    cbxPrinters->clear();
    if (impresoras.size() != 1 && !impresoras.empty()) {
        std::vector<std::string> orden = impresoras;
        std::sort(orden.begin(), orden.end());
        for (const auto& n : orden) cbxPrinters->addItem(QString::fromStdString(n));
    } else {
        // Without a choice of printers only a file can be the output.
        for (const auto& n : impresoras) cbxPrinters->addItem(QString::fromStdString(n));
        if (impresoras.empty()) {
            cbxPrintToFile->setChecked(true);
            cbxPrintToFile->setEnabled(false);
        }
    }
}

void TBrlPrintDialog::Init(const std::vector<std::string>& impresoras, int paginaActual) {
    FInitializing = true;
    FPaginaActual = paginaActual;
    LlenaImpresoras(impresoras);
    RecibeVariables();
    FInitializing = false;
}

void TBrlPrintDialog::RecibeVariables() {
    const auto& vi = VariablesImpresionGlobal();
    int i = cbxPrinters->findText(QString::fromStdString(vi.VIImpresoraSel));
    if (i >= 0) cbxPrinters->setCurrentIndex(i);
    rdbAll->setChecked(vi.VIAll || (!vi.VICurrentPage && !vi.VIPages));
    rdbCurrentPage->setChecked(vi.VICurrentPage);
    rdbPages->setChecked(vi.VIPages);
    edtPageRange->setText(QString::fromStdString(vi.VIPageRange));
    if (cbxPrintToFile->isEnabled()) cbxPrintToFile->setChecked(vi.VIPrintToFile);
    cbxPrintWhat->setCurrentIndex(std::clamp(vi.VIPrintWhat, 0, 2));
    edtCopies->setText(QString::fromStdString(TImpresoraTmpltForm::NormalizaCopias(vi.VICopies)));
    cbxCollate->setChecked(vi.VICollate);
    FNombreReporte = vi.VINombreReporte;
    FEsOtroReporte = vi.VIEsOtroReporte;
    FEsForma = vi.VIEsForma;
    FMuestraDeviceXlsxData = vi.VIMuestraDeviceXlsData;
}

int TBrlPrintDialog::btnImprimirClick() {
    Timer1->stop();
    auto& vi = VariablesImpresionGlobal();
    vi.VIEsDeBrlPDlg = true;
    FSalida = TbrlSalidaImpresion();
    FSalida.Impresora = cbxPrinters->currentText().toStdString();
    FSalida.Intercalar = cbxCollate->isChecked();
    FSalida.PrintWhat = cbxPrintWhat->currentData().toInt();
    const bool aArchivo = cbxPrintToFile->isChecked();
    vi.VIDeviceElegido = 0;
    if (aArchivo) {
        // The report name is proposed unchanged here (slashes kept).
        if (!TImpresoraTmpltForm::EligeArchivo(ElegirArchivo, FNombreReporte, FEsForma, FMuestraDeviceXlsxData, false,
                                               "\r", FSalida)) {
            vi.VISeCanceloEnDlgImpArchivo = true;
            return mrCancel;
        }
        if (FSalida.Archivo.empty()) return mrCancel;
    }
    if (rdbPages->isChecked()) {
        FSalida.Paginas = TImpresoraTmpltForm::ListaPaginas(edtPageRange->text().toStdString());
        if (FSalida.Paginas.empty()) {
            MensajeAdvertencia(this, "Páginas no entradas.");
            return mrCancel;
        }
    } else if (aArchivo && FSalida.Archivo.empty()) {
        MensajeAdvertencia(this, "Por favor, indicar nombre de archivo antes de continuar.");
        return mrCancel;
    }
    if (rdbCurrentPage->isChecked()) FSalida.Paginas = {FPaginaActual};
    FSalida.Copias = std::stoi(TImpresoraTmpltForm::NormalizaCopias(edtCopies->text().toStdString()));
    if (!aArchivo && cbxPrinters->count() == 0) {
        MensajeAdvertencia(this, "No hay impresoras conectadas a su computador.");
        return mrCancel;
    }
    if (aArchivo)
        vi.SaveFileNameTipo(FSalida.Archivo, FSalida.TipoArchivo);
    else
        vi.SavePrinter(FSalida.Impresora);
    return mrOk;
}

int TBrlPrintDialog::Ejecuta() { return btnImprimirClick(); }

bool ImprimeDesdeVistaPrevia(const report::Document& doc, int paginaActual, const TElegirArchivo& elegir,
                             const std::vector<std::string>& impresoras) {
    TBrlPrintDialog dlg;
    dlg.ElegirArchivo = elegir;
    dlg.Init(impresoras, paginaActual);
    if (dlg.Ejecuta() != mrOk) return false;
    try {
        TImpresoraTmpltForm::EmiteDocumento(doc, dlg.Salida());
    } catch (const std::exception& e) {
        MensajeError(nullptr, e.what());
        return false;
    }
    return true;
}

}  // namespace brl
