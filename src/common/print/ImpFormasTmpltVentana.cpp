#include "common/print/ImpFormasTmpltVentana.h"

#include "common/print/VariablesImpresionBrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/UtilBrl.h"
#include "common/ui/BitacoraBrl.h"
#include "common/ui/ChecadorSeguridadBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/HelpBrl.h"
#include "common/ui/VisorBrl.h"
#include "platform/os/Encoding.h"
#include "platform/ui/ExceptionHandling.h"

namespace brl {

TbrlSeleccionVisor SeleccionDeVisor(TbrlVisor& visor) {
    TbrlSeleccionVisor s;
    const int n = visor.SelectedCount();
    for (int i = 0; i < n; ++i) {
        visor.GotoSelected(i);
        TbrlDADataset& d = visor.DataSet();
        TbrlSeleccionVisor::Fila fila;
        for (std::size_t c = 0; c < d.FieldCount(); ++c) fila[d.Fields(c).FieldName()] = d.Fields(c).AsVariant();
        s.Filas.push_back(std::move(fila));
    }
    return s;
}

TImpFormasTmpltVentana::TImpFormasTmpltVentana(TbrlDADatabase& company, TbrlDATransaction& trnsBrelanto,
                                               TbrlDADatabase& config, std::string tablaEje, std::string campoEje,
                                               const std::string& nombreReporte,
                                               const std::vector<std::string>& impresoras, QWidget* owner)
    : TImpresoraTmpltVentana(nombreReporte, impresoras, owner),
      TImpFormasTmpltForm(company, trnsBrelanto, config, std::move(tablaEje), std::move(campoEje), nombreReporte),
      FEmpresa(company) {
    TImpresoraTmpltVentana::EsOtroReporte = true;
    TImpresoraTmpltVentana::EsForma = true;
    gbIntervalodePaginas->hide();
    gbcopias->hide();

    tsForma = new QWidget;
    lblReporte = new QLabel(QStringLiteral("&Seleccione la forma que desea imprimir:"), tsForma);
    dbgrdReportes = new QListWidget(tsForma);
    dbgrdReportes->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgrdReportes->setMinimumWidth(60 * 7);
    lblReporte->setBuddy(dbgrdReportes);
    auto* lf = new QVBoxLayout(tsForma);
    lf->addWidget(lblReporte);
    lf->addWidget(dbgrdReportes);
    pcImpresora->addTab(tsForma, QStringLiteral("Forma"));

    // Below the printer box of the printer page: the layout and the copies asked for.
    lblForma = new QLabel(QStringLiteral("Forma:"), tsImpresora);
    edtFormaCtl = new QLineEdit(tsImpresora);
    edtFormaCtl->setReadOnly(true);
    lblNumCopiesAux = new QLabel(QStringLiteral("No. &copias:"), tsImpresora);
    edtCopiesAuxCtl = new QLineEdit(QStringLiteral("1"), tsImpresora);
    edtCopiesAuxCtl->setMaxLength(3);
    lblNumCopiesAux->setBuddy(edtCopiesAuxCtl);
    cbxIntercalarAuxCtl = new QCheckBox(QStringLiteral("Int&ercalar"), tsImpresora);
    chbxEnviarXCorreoCtl = new QCheckBox(QStringLiteral("Enviar por correo al finali&zar la impresión"), tsImpresora);
    chbxEnviarXCorreoCtl->hide();
    if (auto* g = qobject_cast<QGridLayout*>(tsImpresora->layout())) {
        auto* fila = new QGridLayout;
        fila->addWidget(lblForma, 0, 0);
        fila->addWidget(edtFormaCtl, 0, 1, 1, 3);
        fila->addWidget(lblNumCopiesAux, 1, 0);
        fila->addWidget(edtCopiesAuxCtl, 1, 1);
        fila->addWidget(cbxIntercalarAuxCtl, 1, 2);
        fila->addWidget(chbxEnviarXCorreoCtl, 2, 0, 1, 4);
        fila->setColumnStretch(3, 1);
        g->addLayout(fila, 2, 0, 1, 2);
        g->setRowStretch(3, 1);
    }

    AsignaContextosAyuda({{dbgrdReportes, 1676}, {edtFormaCtl, 1677}, {edtCopiesAuxCtl, 1507},
                          {cbxIntercalarAuxCtl, 100500}, {chbxEnviarXCorreoCtl, 100685}});

    ui::Conecta(pcImpresora, &QTabWidget::currentChanged, this, [this](int i) { pcImpresoraChange(i); });
    ui::Conecta(edtFormaCtl, &QLineEdit::textChanged, this, [this] { edtFormaChange(); });
    ui::Conecta(edtCopiesAuxCtl, &QLineEdit::editingFinished, this, [this] {
        edtCopiesAuxCtl->setText(QString::fromStdString(NormalizaCopias(edtCopiesAuxCtl->text().toStdString())));
    });
    ui::Conecta(dbgrdReportes, &QListWidget::currentRowChanged, this, [this](int r) {
        if (r >= 0 && r < static_cast<int>(Formas().size())) {
            SetFormaActual(r);
            edtForma = Formas()[static_cast<std::size_t>(r)].Name;
            {
                QSignalBlocker b(edtFormaCtl);
                edtFormaCtl->setText(QString::fromStdString(edtForma));
            }
            edtFormaChange();
        }
    });
    ui::Conecta(dbgrdReportes, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { dbgrdReportesDblClick(); });
    // The option step of the printer page, then the template's print or preview.
    OnImprimir = [this](const TbrlSalidaImpresion& s) {
        // "&Imprimir" stays off while the print runs, and on again however it ends.
        struct Apagado {
            QPushButton* boton;
            ~Apagado() { boton->setEnabled(true); }
        } apagado{btnImprimir};
        btnImprimir->setEnabled(false);
        LeeControles();
        SetNombreImpresora(s.Impresora);
        if (s.Dispositivo.empty()) {
            TImpFormasTmpltForm::btnImprimirClick(nullptr);
        } else {
            TBrlImpDirecto archivo{s.Archivo};
            TImpFormasTmpltForm::btnImprimirClick(&archivo);
        }
    };
    OnVistaPrevia = [this] {
        LeeControles();
        TImpFormasTmpltForm::btnVistaPreviaClick();
    };
    HabilitaBotonesImpresion();
}

TImpFormasTmpltVentana::~TImpFormasTmpltVentana() = default;

void TImpFormasTmpltVentana::LeeControles() {
    edtForma = edtFormaCtl->text().toStdString();
    edtCopiesAux = NormalizaCopias(edtCopiesAuxCtl->text().toStdString());
    cbxIntercalarAux = cbxIntercalarAuxCtl->isChecked();
    chbxEnviarXCorreo = chbxEnviarXCorreoCtl->isChecked();
    chbxEnviarXCorreoVisible = !chbxEnviarXCorreoCtl->isHidden();
}

void TImpFormasTmpltVentana::MuestraOpciones() {
    QSignalBlocker b(edtFormaCtl);
    edtFormaCtl->setText(QString::fromStdString(edtForma));
    edtCopiesAuxCtl->setText(QString::fromStdString(edtCopiesAux));
    cbxIntercalarAuxCtl->setChecked(cbxIntercalarAux);
    chbxEnviarXCorreoCtl->setChecked(chbxEnviarXCorreo);
    HabilitaBotonesImpresion();
}

int TImpFormasTmpltVentana::ShowReporte(TbrlVisor* visor, int id) {
    if (!visor) return TImpFormasTmpltForm::ShowReporte(nullptr, id);
    FSeleccion = SeleccionDeVisor(*visor);
    return TImpFormasTmpltForm::ShowReporte(&FSeleccion, id);
}

int TImpFormasTmpltVentana::MuestraModal() {
    MuestraOpciones();
    return exec();
}

std::string TImpFormasTmpltVentana::GetNombreImpresora() {
    std::string n = TImpFormasTmpltForm::GetNombreImpresora();
    return n.empty() ? cbxPrinters->currentText().toStdString() : n;
}

void TImpFormasTmpltVentana::showEvent(QShowEvent* e) {
    TImpresoraTmpltVentana::showEvent(e);
    ui::Protege(this, [&] { FormShow(); });
    QSignalBlocker b(pcImpresora);
    pcImpresora->setCurrentWidget(tsImpresora);
    FPaginaAnterior = pcImpresora->currentIndex();
    if (btnImprimir->isEnabled()) btnImprimir->setFocus();
}

void TImpFormasTmpltVentana::done(int r) {
    TImpresoraTmpltVentana::done(r);
    VariablesImpresionGlobal().VINoImpEnVistaPrevia = false;
    ImpresoEnVistaPrevia = false;
}

void TImpFormasTmpltVentana::HabilitaBotonesImpresion() {
    const bool hay = !os::Trim(edtFormaCtl->text().toStdString()).empty();
    btnImprimir->setEnabled(hay);
    btnVistaPrevia->setEnabled(hay);
}

void TImpFormasTmpltVentana::edtFormaChange() { HabilitaBotonesImpresion(); }

void TImpFormasTmpltVentana::dbgrdReportesDblClick() {
    if (btnVistaPrevia->isEnabled()) btnVistaPrevia->click();
}

void TImpFormasTmpltVentana::LlenaFormas() {
    QSignalBlocker b(dbgrdReportes);
    dbgrdReportes->clear();
    for (const auto& f : Formas()) dbgrdReportes->addItem(QString::fromStdString(f.Name));
    // More than nine layouts show the vertical scroll bar.
    dbgrdReportes->setVerticalScrollBarPolicy(Formas().size() > 9 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TImpFormasTmpltVentana::pcImpresoraChange(int index) {
    if (FCambiandoPagina) return;
    QWidget* pagina = pcImpresora->widget(index);
    if (pagina != tsForma) {
        if (!Formas().empty() && FormaActual() >= 0) {
            edtForma = Formas()[static_cast<std::size_t>(FormaActual())].Name;
            edtFormaCtl->setText(QString::fromStdString(edtForma));
        }
        FPaginaAnterior = index;
        return;
    }
    if (!FPermisoCambiarForma.empty()) {
        TbrlChecadorSeguridad* ch = ChecadorSeguridad();
        bool porOtro = false;
        bool autorizado = false;
        try {
            autorizado = ch && ch->DerechoAutorizado(this, FPermisoCambiarForma, FNombreElemento, porOtro);
        } catch (const std::exception& e) {
            MensajeError(this, e.what());
        }
        if (!autorizado) {
            FCambiandoPagina = true;
            pcImpresora->setCurrentWidget(PaginaImpresora());
            FCambiandoPagina = false;
            return;
        }
        if (porOtro) {
            if (!FPersistorAutorizaciones)
                FPersistorAutorizaciones = std::make_unique<TbrlPersistorAutorizacionesBitacora>(&FEmpresa);
            auto ev = std::make_unique<TbrlEventoBitacora>(
                ValoresProceso().TipoEventoBitacora, "\"" + ch->DescripAccion() + "\" sobre \"" + FNombreElemento + "\"");
            ev->SetParamDescLarga("Autorizador", ch->AutorizadoPor());
            FPersistorAutorizaciones->AddEvent(std::move(ev));
        }
    }
    if (Formas().empty()) Inicializar();
    LlenaFormas();
    if (!Formas().empty()) {
        int fila = 0;
        for (std::size_t i = 0; i < Formas().size(); ++i)
            if (Formas()[i].Name == edtFormaCtl->text().toStdString()) fila = static_cast<int>(i);
        SetFormaActual(fila);
        dbgrdReportes->setCurrentRow(fila);
        edtForma = Formas()[static_cast<std::size_t>(fila)].Name;
        edtFormaCtl->setText(QString::fromStdString(edtForma));
    }
    if (FPersistorAutorizaciones) FPersistorAutorizaciones->Flush(true);
    FPaginaAnterior = index;
}

}  // namespace brl
