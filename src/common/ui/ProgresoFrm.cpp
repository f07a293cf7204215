#include "common/ui/ProgresoFrm.h"

#include <exception>
#include <utility>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "common/DADatabaseBrl.h"
#include "common/ui/HelpBrl.h"
#include "platform/ui/ExceptionHandling.h"
#include "platform/ui/MessageService.h"

namespace brl {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::mutex gFabricaMutex;
TFabricaProgreso gFabrica;
IbrlVentanaProgreso* gActual = nullptr;

TDlgProcesandoForm* gProcesando = nullptr;
bool gHayProcesando = false;
std::string gTextoProcesando;

// Marks a window as the current progress window while it runs.
struct ActualMientras {
    explicit ActualMientras(IbrlVentanaProgreso* v) { gActual = v; }
    ~ActualMientras() { gActual = nullptr; }
};

void ProcesaEventos() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

}  // namespace

// ---- recording sink ----

int TbrlProgresoSinPantalla::Ejecuta(const TDatosProgreso& datos, const std::function<int()>& proceso) {
    {
        std::lock_guard l(m_);
        datos_ = datos;
        maximo_ = datos.Maximo;
        posicion_ = 0;
        texto_ = datos.Texto;
        barra_ = true;
        cancelado_ = false;
        ++ejecuciones_;
    }
    ActualMientras actual(this);
    return proceso();
}

void TbrlProgresoSinPantalla::IncProgreso(int incremento) {
    std::lock_guard l(m_);
    barra_ = true;
    ++incrementos_;
    posicion_ += incremento;
    if (posicion_ >= maximo_) posicion_ = 0;
    if (cancelarEn_ >= 0 && incrementos_ >= cancelarEn_) cancelado_ = true;
}

void TbrlProgresoSinPantalla::ResetProgreso(int maximo, const std::string& texto) {
    std::lock_guard l(m_);
    if (maximo >= 0) {
        barra_ = true;
        maximo_ = maximo;
        posicion_ = 0;
    } else if (maximo == -2) {
        barra_ = false;
        posicion_ = 0;
    }
    texto_ = texto;
}

bool TbrlProgresoSinPantalla::ProcesoCancelado() const {
    std::lock_guard l(m_);
    return cancelado_;
}

void TbrlProgresoSinPantalla::Cancela() {
    std::lock_guard l(m_);
    cancelado_ = true;
}

void TbrlProgresoSinPantalla::AgregaMensaje(const std::string& linea) {
    std::lock_guard l(m_);
    mensajes_.push_back(linea);
}

std::vector<std::string> TbrlProgresoSinPantalla::Mensajes() const {
    std::lock_guard l(m_);
    return mensajes_;
}

void TbrlProgresoSinPantalla::CancelaDespuesDe(int incrementos) {
    std::lock_guard l(m_);
    cancelarEn_ = incrementos;
}

TDatosProgreso TbrlProgresoSinPantalla::Datos() const { std::lock_guard l(m_); return datos_; }
int TbrlProgresoSinPantalla::Maximo() const { std::lock_guard l(m_); return maximo_; }
int TbrlProgresoSinPantalla::Posicion() const { std::lock_guard l(m_); return posicion_; }
int TbrlProgresoSinPantalla::Incrementos() const { std::lock_guard l(m_); return incrementos_; }
bool TbrlProgresoSinPantalla::BarraVisible() const { std::lock_guard l(m_); return barra_; }
std::string TbrlProgresoSinPantalla::Texto() const { std::lock_guard l(m_); return texto_; }
int TbrlProgresoSinPantalla::Ejecuciones() const { std::lock_guard l(m_); return ejecuciones_; }

// ---- factory ----

std::shared_ptr<IbrlVentanaProgreso> CreaVentanaProgreso(QObject* owner) {
    {
        std::lock_guard l(gFabricaMutex);
        if (gFabrica) return gFabrica(owner);
    }
    if (ui::HayPantalla()) {
        QWidget* w = nullptr;
        for (QObject* o = owner; o && !w; o = o->parent()) w = qobject_cast<QWidget*>(o);
        auto* f = new TProgresoForm(w ? w->window() : nullptr);
        return std::shared_ptr<IbrlVentanaProgreso>(f, [](IbrlVentanaProgreso* p) { delete static_cast<TProgresoForm*>(p); });
    }
    return std::make_shared<TbrlProgresoSinPantalla>();
}

void SetFabricaProgreso(TFabricaProgreso fabrica) {
    std::lock_guard l(gFabricaMutex);
    gFabrica = std::move(fabrica);
}

IbrlVentanaProgreso* ProgresoActual() { return gActual; }

// ---- Qt progress window ----

TProgresoForm::TProgresoForm(QWidget* parent) : QDialog(parent) {
    setObjectName("ProgresoForm");
    setWindowTitle("ProgresoForm");
    setFixedSize(373, 83);
    lblTextoProceso = new QLabel(this);
    lblTextoProceso->setObjectName("lblTextoProceso");
    lblTextoProceso->setGeometry(7, 4, 359, 16);
    pbProgreso = new QProgressBar(this);
    pbProgreso->setObjectName("pbProgreso");
    pbProgreso->setGeometry(7, 22, 359, 24);
    pbProgreso->setTextVisible(false);
    pnlProgreso = new QFrame(this);
    pnlProgreso->setObjectName("pnlProgreso");
    pnlProgreso->setFrameShape(QFrame::Panel);
    pnlProgreso->setFrameShadow(QFrame::Sunken);
    pnlProgreso->setGeometry(7, 22, 359, 24);
    pnlProgreso->hide();
    lblEsperar = new QLabel("Este proceso puede ser tardado, favor de esperar.", pnlProgreso);
    lblEsperar->setObjectName("lblEsperar");
    lblEsperar->setGeometry(4, 4, 351, 16);
    btnCancelar = new QPushButton("Cancelar", this);
    btnCancelar->setObjectName("btnCancelar");
    btnCancelar->setGeometry(149, 52, 75, 25);
    btnAceptar = new QPushButton("&Aceptar", this);
    btnAceptar->setObjectName("btnAceptar");
    btnAceptar->setGeometry(149, 52, 75, 25);
    btnAceptar->hide();
    AsignaContextosAyuda({{btnCancelar, 1002}});
    lbMensajes = new QListWidget(this);
    lbMensajes->setObjectName("lbMensajes");
    lbMensajes->hide();
    lbMensajes->setContextMenuPolicy(Qt::CustomContextMenu);
    ui::Conecta(lbMensajes, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu m(this);
        QAction* a = m.addAction("Guardar contenido...");
        if (m.exec(lbMensajes->mapToGlobal(p)) == a) GuardaContenido();
    });
    ui::Conecta(btnCancelar, &QPushButton::clicked, this, [this] { Cancela(); });
    ui::Conecta(btnAceptar, &QPushButton::clicked, this, [this] { done(FmrProceso); });
    tmrProceso.setInterval(500);
    tmrProceso.setSingleShot(true);
    ui::Conecta(&tmrProceso, &QTimer::timeout, this, [this] { CorreProceso(); });
    PideNombre = DialogoGuardarArchivo(this, "Guardar", "Texto (*.txt)");
}

int TProgresoForm::Ejecuta(const TDatosProgreso& datos, const std::function<int()>& proceso) {
    setWindowTitle(Q(datos.Caption));
    pbProgreso->setMaximum(datos.Maximo > 0 ? datos.Maximo : 0);
    pbProgreso->setValue(0);
    lblTextoProceso->setText(Q(datos.Texto));
    FHayListaMensajes = datos.HayListaMensajes;
    if (FHayListaMensajes) {
        lbMensajes->setGeometry(8, 8, 425, 265);
        btnAceptar->move(358, 282);
        if (!datos.TituloVentanaMensajes.empty()) setWindowTitle(Q(datos.TituloVentanaMensajes));
    }
    if (!datos.CaptionCancelar.empty()) {
        btnCancelar->setText(Q(datos.CaptionCancelar));
    } else {
        btnCancelar->hide();
        setFixedSize(width(), height() - 26);
    }
    FProceso = proceso;
    FProcesoCancelado = false;
    FError = nullptr;
    ActualMientras actual(this);
    tmrProceso.start();
    const int r = exec();
    // A failure of the process leaves the window's loop first and reaches the caller here.
    if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
    return r;
}

void TProgresoForm::CorreProceso() {
    tmrProceso.stop();
    try {
        FmrProceso = FProceso ? FProceso() : 0;
    } catch (...) {
        FError = std::current_exception();
        done(0);
        return;
    }
    if (FHayListaMensajes && lbMensajes->count() > 0) {
        lblTextoProceso->hide();
        pnlProgreso->hide();
        pbProgreso->hide();
        btnCancelar->hide();
        lbMensajes->show();
        btnAceptar->show();
        btnAceptar->setFocus();
        setFixedSize(447, 342);
        move(x() - 34, y() - 113);
    } else {
        done(FmrProceso);
    }
}

void TProgresoForm::IncProgreso(int incremento) {
    if (pnlProgreso->isVisible()) pnlProgreso->hide();
    if (pbProgreso->isHidden()) pbProgreso->show();
    const int pos = pbProgreso->value() + incremento;
    if (pos >= pbProgreso->maximum()) {
        pbProgreso->setValue(0);
        ProcesaEventos();
    } else {
        pbProgreso->setValue(pos);
    }
}

void TProgresoForm::ResetProgreso(int maximo, const std::string& texto) {
    if (maximo >= 0) {
        pbProgreso->show();
        pbProgreso->setMaximum(maximo);
        pbProgreso->setValue(0);
        pnlProgreso->hide();
    } else if (maximo == -2) {
        pbProgreso->hide();
        pbProgreso->setValue(0);
        pnlProgreso->show();
    }
    lblTextoProceso->setText(Q(texto));
    ProcesaEventos();
}

void TProgresoForm::AgregaMensaje(const std::string& linea) { lbMensajes->addItem(Q(linea)); }

std::vector<std::string> TProgresoForm::Mensajes() const {
    std::vector<std::string> r;
    for (int i = 0; i < lbMensajes->count(); ++i) r.push_back(lbMensajes->item(i)->text().toStdString());
    return r;
}

void TProgresoForm::GuardaContenido() {
    std::string texto;
    for (const auto& l : Mensajes()) texto += l + "\r\n";
    const std::string caption = windowTitle().toStdString();
    GuardaTextoComo(
        this, PideNombre,
        [&](std::string& nombre, std::string& carpeta) {
            nombre = ValoresProceso().NombreEmpresa + "_" + caption;
            carpeta.clear();
        },
        texto);
}

// ---- "Procesando" box ----

TDlgProcesandoForm::TDlgProcesandoForm(QWidget* parent) : QDialog(parent, Qt::Tool) {
    setObjectName("DlgProcesandoForm");
    setWindowTitle("Procesando");
    resize(114, 36);
    lblInfo = new QLabel("<Procesando...>", this);
    lblInfo->setObjectName("lblInfo");
    lblInfo->setTextFormat(Qt::PlainText);
    lblInfo->setAlignment(Qt::AlignCenter);
    lblInfo->move(12, 10);
}

void TDlgProcesandoForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    lblInfo->adjustSize();
    resize(lblInfo->x() + lblInfo->width() + 24, height());
}

TDlgProcesandoForm* DlgProcesandoActual() { return gProcesando; }

void MuestraProcesando(QObject* AOwner, const std::string& Caption, const std::string& Texto) {
    CierraProcesando();
    gHayProcesando = true;
    gTextoProcesando = Texto;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QWidget* forma = nullptr;
    for (QObject* o = AOwner; o && !forma; o = o->parent())
        if (auto* w = qobject_cast<QWidget*>(o)) forma = w->window();
    gProcesando = new TDlgProcesandoForm(forma);
    gProcesando->setWindowTitle(Q(Caption));
    gProcesando->lblInfo->setText(Q(Texto));
    gProcesando->show();
    const QRect area = forma ? forma->frameGeometry()
                             : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                                 : QRect(0, 0, 1024, 768));
    gProcesando->move(area.center() - QPoint(gProcesando->width() / 2, gProcesando->height() / 2));
    QCoreApplication::processEvents();
}

void CierraProcesando() {
    if (gProcesando) {
        gProcesando->close();
        delete gProcesando;
        gProcesando = nullptr;
    }
    gHayProcesando = false;
    gTextoProcesando.clear();
}

bool HayProcesando() { return gHayProcesando; }
std::string TextoProcesando() { return gTextoProcesando; }

}  // namespace brl
