#include "common/print/ImpresoraTmpltVentana.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "common/print/VariablesImpresionBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/HelpBrl.h"
#include "common/ui/PopupMenuBrl.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

namespace {

const char* const kSinInformacion = "Información no disponible";

// One page of a stack: a white sheet with its number.
void Hoja(QPainter& p, int x, int y, const QString& numero) {
    p.setBrush(Qt::white);
    p.setPen(Qt::black);
    p.drawRect(x, y, 18, 22);
    p.drawText(QRect(x, y + 8, 18, 12), Qt::AlignCenter, numero);
}

}  // namespace

QPixmap PinturaIntercalado(bool intercalar) {
    QPixmap pm(102, 53);
    pm.fill(QColor(240, 240, 240));
    QPainter p(&pm);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(8);
    p.setFont(f);
    if (intercalar) {
        // Two stacks of three pages, 1 2 3 from front to back.
        for (int left : {18, 75})
            for (int i = 2; i >= 0; --i) Hoja(p, left + i * 8 - 10, 28 - i * 13 + 2, QString::number(i + 1));
    } else {
        // Three stacks of two pages: 1 1, 2 2, 3 3.
        for (int s = 0; s < 3; ++s)
            for (int i = 1; i >= 0; --i) Hoja(p, 6 + s * 32 + i * 8, 24 - i * 13 + 2, QString::number(s + 1));
    }
    return pm;
}

TImpresoraTmpltVentana::TImpresoraTmpltVentana(const std::string& nombreReporte,
                                               const std::vector<std::string>& impresoras, QWidget* owner)
    : QDialog(owner), FNombreReporte(nombreReporte) {
    FInicializando = true;
    setObjectName(QStringLiteral("ImpresoraTmpltForm"));
    setWindowTitle(QString::fromStdString("Reporte - " + nombreReporte));
    resize(537, 368);
    VariablesImpresionGlobal().VINombreReporte = nombreReporte;
    VariablesImpresionGlobal().VINoImpEnVistaPrevia = false;

    pcImpresora = new QTabWidget(this);
    // The data page is a descendant's to show; until then the window owns it.
    tsDatos = new QWidget(this);
    tsDatos->hide();
    tsImpresora = new QWidget;
    pcImpresora->addTab(tsImpresora, QStringLiteral("Impresora"));

    gbImpresora = new QGroupBox(QStringLiteral(" Impresora "), tsImpresora);
    cbxPrinters = new QComboBox(gbImpresora);
    cbxPrinters->setMaxVisibleItems(8);
    btnPrinterProperties = new QPushButton(QStringLiteral("&Propiedades"), gbImpresora);
    lblEstadoDesc = new QLabel(gbImpresora);
    lblPrinterTypeDesc = new QLabel(gbImpresora);
    lblPrinterWhereDesc = new QLabel(gbImpresora);
    lblComentarioDesc = new QLabel(gbImpresora);
    lblNoPrintersInstalled = new QLabel(gbImpresora);
    lblNoPrintersInstalled->hide();
    cbxPrintToFile = new QCheckBox(QStringLiteral("Imprimir en &archivo"), gbImpresora);
    auto* gi = new QGridLayout(gbImpresora);
    auto* lblNombre = new QLabel(QStringLiteral("&Nombre:"), gbImpresora);
    lblNombre->setBuddy(cbxPrinters);
    gi->addWidget(lblNombre, 0, 0);
    gi->addWidget(cbxPrinters, 0, 1);
    gi->addWidget(lblNoPrintersInstalled, 0, 1);
    gi->addWidget(btnPrinterProperties, 0, 2);
    gi->addWidget(new QLabel(QStringLiteral("Estado:"), gbImpresora), 1, 0);
    gi->addWidget(lblEstadoDesc, 1, 1);
    gi->addWidget(new QLabel(QStringLiteral("Tipo:"), gbImpresora), 2, 0);
    gi->addWidget(lblPrinterTypeDesc, 2, 1);
    gi->addWidget(new QLabel(QStringLiteral("Ubicación:"), gbImpresora), 3, 0);
    gi->addWidget(lblPrinterWhereDesc, 3, 1);
    gi->addWidget(new QLabel(QStringLiteral("Comentario:"), gbImpresora), 4, 0);
    gi->addWidget(lblComentarioDesc, 4, 1);
    gi->addWidget(cbxPrintToFile, 4, 2);
    gi->setColumnStretch(1, 1);

    gbIntervalodePaginas = new QGroupBox(QStringLiteral(" Intervalo de páginas "), tsImpresora);
    rdbAll = new QRadioButton(QStringLiteral("&Todo"), gbIntervalodePaginas);
    rdbAll->setChecked(true);
    rdbPages = new QRadioButton(QStringLiteral("Página&s:"), gbIntervalodePaginas);
    edtPageRange = new QLineEdit(gbIntervalodePaginas);
    edtPageRange->setEnabled(false);
    edtPageRange->installEventFilter(this);
    auto* texto = new QLabel(
        QStringLiteral("Escriba números de página e intervalos separados por comas. Ejemplo: 1,3,5-12,14."),
        gbIntervalodePaginas);
    texto->setWordWrap(true);
    auto* gp = new QGridLayout(gbIntervalodePaginas);
    gp->addWidget(rdbAll, 0, 0, 1, 2);
    gp->addWidget(rdbPages, 1, 0);
    gp->addWidget(edtPageRange, 1, 1);
    gp->addWidget(texto, 2, 0, 1, 2);

    gbcopias = new QGroupBox(QStringLiteral(" Copias "), tsImpresora);
    cbxPrintWhat = new QComboBox(gbcopias);
    cbxPrintWhat->addItem(QStringLiteral("Todas"), 0);
    cbxPrintWhat->addItem(QStringLiteral("Impar"), 1);
    cbxPrintWhat->addItem(QStringLiteral("Par"), 2);
    edtCopies = new QLineEdit(QStringLiteral("1"), gbcopias);
    edtCopies->setMaxLength(3);
    edtCopies->installEventFilter(this);
    FSpinArriba = new QToolButton(gbcopias);
    FSpinArriba->setArrowType(Qt::UpArrow);
    FSpinAbajo = new QToolButton(gbcopias);
    FSpinAbajo->setArrowType(Qt::DownArrow);
    imgCollate = new QLabel(gbcopias);
    cbxCollate = new QCheckBox(QStringLiteral("Int&ercalar"), gbcopias);
    cbxCollate->setChecked(true);
    auto* gc = new QGridLayout(gbcopias);
    auto* lblWhat = new QLabel(QStringLiteral("Nú&mero de páginas:"), gbcopias);
    lblWhat->setBuddy(cbxPrintWhat);
    auto* lblCopias = new QLabel(QStringLiteral("Número de &copias:"), gbcopias);
    lblCopias->setBuddy(edtCopies);
    gc->addWidget(lblWhat, 0, 0);
    gc->addWidget(cbxPrintWhat, 0, 1, 1, 3);
    gc->addWidget(lblCopias, 1, 0);
    gc->addWidget(edtCopies, 1, 1);
    gc->addWidget(FSpinArriba, 1, 2);
    gc->addWidget(FSpinAbajo, 1, 3);
    gc->addWidget(imgCollate, 2, 0);
    gc->addWidget(cbxCollate, 2, 1, 1, 3);

    auto* pagina = new QGridLayout(tsImpresora);
    pagina->addWidget(gbImpresora, 0, 0, 1, 2);
    pagina->addWidget(gbIntervalodePaginas, 1, 0);
    pagina->addWidget(gbcopias, 1, 1);

    btnImprimir = new QPushButton(QStringLiteral("&Imprimir"), this);
    btnImprimir->setDefault(true);
    btnVistaPrevia = new QPushButton(QStringLiteral("&Vista previa"), this);
    btnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    btnAyuda = new QPushButton(QStringLiteral("A&yuda"), this);
    btnAyuda->hide();
    auto* botones = new QHBoxLayout;
    botones->addStretch();
    for (auto* b : {btnImprimir, btnVistaPrevia, btnCancelar, btnAyuda}) botones->addWidget(b);
    auto* v = new QVBoxLayout(this);
    v->addWidget(pcImpresora);
    v->addLayout(botones);
    AsignaContextosAyuda({{cbxPrinters, 1500}, {btnPrinterProperties, 1501}, {cbxPrintToFile, 1502}, {rdbAll, 1503},
                          {rdbPages, 1505}, {edtPageRange, 1505}, {cbxPrintWhat, 1506}, {edtCopies, 1507},
                          {cbxCollate, 1508}, {btnVistaPrevia, 1008}, {btnImprimir, 1007}, {btnCancelar, 1002},
                          {btnAyuda, 1382}});

    ui::Conecta(cbxPrinters, &QComboBox::currentIndexChanged, this, [this] {
        if (!FInicializando) ActualizaInfoImpresora();
    });
    ui::Conecta(cbxPrintToFile, &QCheckBox::toggled, this, [this] { VariablesImpresionGlobal().VIPrintToFile = cbxPrintToFile->isChecked(); });
    ui::Conecta(rdbAll, &QRadioButton::toggled, this, [this](bool on) {
        if (!on) return;
        edtPageRange->clear();
        edtPageRange->setEnabled(false);
    });
    ui::Conecta(rdbPages, &QRadioButton::toggled, this, [this](bool on) { edtPageRange->setEnabled(on); });
    ui::Conecta(FSpinArriba, &QToolButton::clicked, this, [this] {
        edtCopies->setText(QString::fromStdString(TImpresoraTmpltForm::SpinCopias(edtCopies->text().toStdString(), true)));
    });
    ui::Conecta(FSpinAbajo, &QToolButton::clicked, this, [this] {
        edtCopies->setText(QString::fromStdString(TImpresoraTmpltForm::SpinCopias(edtCopies->text().toStdString(), false)));
    });
    ui::Conecta(cbxCollate, &QCheckBox::toggled, this, [this](bool on) { imgCollate->setPixmap(PinturaIntercalado(on)); });
    ui::Conecta(btnPrinterProperties, &QPushButton::clicked, this, [this] {
        QPrinter printer;
        printer.setPrinterName(cbxPrinters->currentText());
        QPrintDialog dlg(&printer, this);
        if (dlg.exec() == QDialog::Accepted) ActualizaInfoImpresora();
    });
    ui::Conecta(btnImprimir, &QPushButton::clicked, this, [this] { btnImprimirClick(); });
    ui::Conecta(btnVistaPrevia, &QPushButton::clicked, this, [this] { btnVistaPreviaClick(); });
    ui::Conecta(btnCancelar, &QPushButton::clicked, this, [this] { done(mrCancel); });
    ui::Conecta(btnAyuda, &QPushButton::clicked, this, [this] { MuestraAyudaForma(this); });

    imgCollate->setPixmap(PinturaIntercalado(true));
    LlenaListaImpresoras(impresoras);
    FInicializando = false;
}

bool TImpresoraTmpltVentana::eventFilter(QObject* o, QEvent* e) {
    // Clicking the disabled page range chooses "Páginas"; leaving the copies edit
    // turns a text that is not a whole number into 1.
    if (o == edtPageRange && e->type() == QEvent::MouseButtonPress && !edtPageRange->isEnabled()) {
        rdbPages->setChecked(true);
        edtPageRange->setFocus();
    } else if (o == edtCopies && e->type() == QEvent::FocusOut) {
        edtCopies->setText(QString::fromStdString(TImpresoraTmpltForm::NormalizaCopias(edtCopies->text().toStdString())));
    }
    return QDialog::eventFilter(o, e);
}

void TImpresoraTmpltVentana::LlenaListaImpresoras(const std::vector<std::string>& impresoras) {
    const bool init = FInicializando;
    FInicializando = true;
    cbxPrinters->clear();
    if (impresoras.empty()) {
        cbxPrinters->hide();
        btnPrinterProperties->hide();
        lblNoPrintersInstalled->setText(QStringLiteral("No hay impresoras instaladas."));
        lblNoPrintersInstalled->show();
        lblEstadoDesc->clear();
        lblComentarioDesc->clear();
        cbxPrintToFile->setChecked(true);
        cbxPrintToFile->setEnabled(false);
    } else {
        std::vector<std::string> orden = impresoras;
        std::sort(orden.begin(), orden.end());
        for (const auto& n : orden) cbxPrinters->addItem(QString::fromStdString(n));
        // The printer saved for this report, else the system's default.
        std::string guardada;
        int i = VariablesImpresionGlobal().LoadPrinter(guardada) ? cbxPrinters->findText(QString::fromStdString(guardada)) : -1;
        if (i < 0) i = cbxPrinters->findText(QPrinterInfo::defaultPrinterName());
        cbxPrinters->setCurrentIndex(std::max(0, i));
    }
    FInicializando = init;
    ActualizaInfoImpresora();
}

void TImpresoraTmpltVentana::ActualizaInfoImpresora() {
    if (cbxPrinters->count() == 0) {
        for (auto* l : {lblComentarioDesc, lblPrinterWhereDesc, lblPrinterTypeDesc, lblEstadoDesc}) l->clear();
        return;
    }
    QPrinterInfo info = QPrinterInfo::printerInfo(cbxPrinters->currentText());
    if (info.isNull()) {
        lblEstadoDesc->setText(QStringLiteral("Inactiva"));
        for (auto* l : {lblComentarioDesc, lblPrinterWhereDesc, lblPrinterTypeDesc}) l->setText(kSinInformacion);
        return;
    }
    lblEstadoDesc->setText(info.state() == QPrinter::Active ? QStringLiteral("Activa") : QStringLiteral("Inactiva"));
    lblPrinterWhereDesc->setText(info.location());
    lblPrinterTypeDesc->setText(info.makeAndModel());
    lblComentarioDesc->setText(info.description());
}

bool TImpresoraTmpltVentana::ValidaOpcionesImpresion(const TBrlImpDirecto* directo) {
    auto& vi = VariablesImpresionGlobal();
    if (directo) cbxPrintToFile->setChecked(true);
    const bool aArchivo = cbxPrintToFile->isChecked();
    FSalida = TbrlSalidaImpresion();
    FSalida.Copias = std::stoi(TImpresoraTmpltForm::NormalizaCopias(edtCopies->text().toStdString()));
    FSalida.Impresora = cbxPrinters->currentText().toStdString();
    FSalida.Intercalar = cbxCollate->isChecked();
    FSalida.PrintWhat = cbxPrintWhat->currentData().toInt();
    vi.VIDeviceElegido = 0;
    if (aArchivo) {
        if (directo) {
            FSalida.Archivo = directo->FileName;
            FSalida.Dispositivo = TImpresoraTmpltForm::DispositivoDeArchivo(directo->FileName);
            vi.VIDeviceElegido = TImpresoraTmpltForm::PosicionDispositivo(FSalida.Dispositivo);
            vi.VIIndexExcel = TImpresoraTmpltForm::PosicionDispositivo(report::kDeviceXlsxReport);
            if (FSalida.Dispositivo.empty()) {
                MensajeError(this, "El tipo del archivo \"" + FSalida.Archivo + "\" no corresponde a ningún dispositivo.");
                return false;
            }
        } else if (!TImpresoraTmpltForm::EligeArchivo(ElegirArchivo, FNombreReporte, EsForma, FMuestraDeviceXlsData,
                                                      true, "\r\n", FSalida)) {
            setResult(0);
            return false;
        }
        if (FSalida.Archivo.empty()) return false;
    }
    if (rdbPages->isChecked()) {
        FSalida.Paginas = TImpresoraTmpltForm::ListaPaginas(edtPageRange->text().toStdString());
        if (FSalida.Paginas.empty()) {
            MensajeError(this, "Las páginas no han sido indicadas.\r\nIndíquelas antes de continuar.");
            pcImpresora->setCurrentWidget(tsImpresora);
            edtPageRange->setFocus();
            return false;
        }
    } else if (aArchivo && FSalida.Archivo.empty()) {
        MensajeError(this, "El nombre del archivo no ha sido indicado.\r\nIndíquelo antes de continuar.");
        return false;
    }
    vi.VIEsDeBrlPDlg = false;
    if (!aArchivo && cbxPrinters->count() == 0) {
        MensajeError(this, "No hay impresoras conectadas a su computador.");
        return false;
    }
    if (!directo) {
        if (aArchivo)
            vi.SaveFileNameTipo(FSalida.Archivo, FSalida.TipoArchivo);
        else
            vi.SavePrinter(FSalida.Impresora);
    }
    return true;
}

void TImpresoraTmpltVentana::GuardaVariablesImpresion() {
    auto& vi = VariablesImpresionGlobal();
    vi.VIImpresoraSel = cbxPrinters->currentText().toStdString();
    vi.VIAll = rdbAll->isChecked();
    vi.VIPages = rdbPages->isChecked();
    vi.VIPageRange = edtPageRange->text().toStdString();
    vi.VIPrintToFile = cbxPrintToFile->isChecked();
    vi.VIPrintWhat = cbxPrintWhat->currentIndex();
    vi.VICopies = edtCopies->text().toStdString();
    vi.VICollate = cbxCollate->isChecked();
    vi.VINombreReporte = FNombreReporte;
    vi.VIEsOtroReporte = EsOtroReporte;
    vi.VIEsForma = EsForma;
    vi.VIMuestraDeviceXlsData = FMuestraDeviceXlsData;
}

void TImpresoraTmpltVentana::btnImprimirClick(const TBrlImpDirecto* directo) {
    if (!ValidaOpcionesImpresion(directo)) return;
    if (OnImprimir) OnImprimir(FSalida);
}

void TImpresoraTmpltVentana::btnVistaPreviaClick() {
    GuardaVariablesImpresion();
    if (OnVistaPrevia) OnVistaPrevia();
}

}  // namespace brl
