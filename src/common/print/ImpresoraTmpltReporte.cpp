// The report side of the printer template: the default banded layout over dtstJoin,
// its spreadsheet adaptation, the report transactions, the window and the preview.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "common/RegistryBrl.h"
#include "common/print/BrlPDlg.h"
#include "common/print/BrlPrintPreviewFrm.h"
#include "common/print/ImpresoraTmpltFrm.h"
#include "common/print/ImpresoraTmpltVentana.h"
#include "common/print/VariablesImpresionBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "platform/os/DateTime.h"
#include "platform/ui/MessageService.h"

namespace brl {

namespace {

constexpr const char* kPipeline = "plJoin";
constexpr double kAnchoUtil = 215.9 - 6.35 - 6.35;  // Carta between the side margins
constexpr double kLeftExcel = 1.058;                 // 4 screen pixels

TImpresoraTmpltForm::TMuestraVentana& MuestraVentana() {
    static TImpresoraTmpltForm::TMuestraVentana m;
    return m;
}

int Muestra(QDialog& w) {
    if (MuestraVentana()) return MuestraVentana()(w);
    return ui::HayPantalla() ? w.exec() : 0;
}

std::unique_ptr<TbrlDATransaction> Transaccion(std::vector<std::string> lineas) {
    auto t = std::make_unique<TbrlDATransaction>();
    t->SetTPBMode(tpbDefault);
    t->TRParams() = std::move(lineas);
    return t;
}

report::Component Texto(const std::string& nombre, const std::string& texto, double x, double y, double w, double h,
                        report::Align align = report::Align::Left, double size = 9, bool bold = false) {
    report::Component c;
    c.kind = report::ComponentKind::Label;
    c.name = nombre;
    c.text = texto;
    c.x = x;
    c.y = y;
    c.w = w;
    c.h = h;
    c.align = align;
    c.font.size = size;
    c.font.bold = bold;
    return c;
}

// "d/mmmm/yyyy h:nn:ss AM/PM".
std::string FechaImpresion(TDateTime t) {
    const int h = t.Hour();
    const int h12 = h % 12 == 0 ? 12 : h % 12;
    return t.Format("d/mmmm/yyyy") + " " + std::to_string(h12) + t.Format(":nn:ss") + (h < 12 ? " AM" : " PM");
}

// The banded list every report window starts with.
std::unique_ptr<report::Layout> LayoutDefault() {
    using report::Align;
    auto l = std::make_unique<report::Layout>();
    l->name = "Report";
    l->page.left = l->page.top = l->page.right = 6.35;
    l->page.bottom = 12.7;
    report::Band encabezado;
    encabezado.kind = report::BandKind::PageHeader;
    encabezado.height = 22;
    encabezado.components.push_back(Texto("lblEmpresa", "Nombre de la Empresa", 0, 0, kAnchoUtil, 6, Align::Center, 12, true));
    encabezado.components.push_back(Texto("lblTituloReporte", "Título del Reporte", 0, 7, kAnchoUtil, 5, Align::Center, 10, true));
    encabezado.components.push_back(Texto("lblh0", "Título", 0, 15, 40, 5, Align::Left, 9, true));
    report::Component linea;
    linea.kind = report::ComponentKind::Line;
    linea.name = "ppLine1";
    linea.x = 0;
    linea.y = 21;
    linea.w = kAnchoUtil;
    linea.h = 21;
    encabezado.components.push_back(linea);
    l->pageHeader = std::move(encabezado);

    l->data = std::make_unique<report::DataSection>();
    l->data->pipeline = kPipeline;
    report::Band detalle;
    detalle.kind = report::BandKind::Detail;
    detalle.height = 5;
    report::Component bdt0 = Texto("bdt0", "", 0, 0, 40, 5);
    bdt0.kind = report::ComponentKind::Field;
    bdt0.pipeline = kPipeline;
    detalle.components.push_back(bdt0);
    l->data->detail = std::move(detalle);

    report::Band pie;
    pie.kind = report::BandKind::PageFooter;
    pie.height = 7;
    pie.components.push_back(Texto("svFecha", "", 0, 1, 90, 5, Align::Left, 8));
    report::Component pagina = Texto("svPage", "", kAnchoUtil - 60, 1, 60, 5, Align::Right, 8);
    pagina.kind = report::ComponentKind::Expr;
    pagina.expr.text = "'Página ' .. Pagina";
    pie.components.push_back(pagina);
    l->pageFooter = std::move(pie);
    return l;
}

}  // namespace

TImpresoraTmpltForm::TImpresoraTmpltForm(QWidget* AOwner)
    : TbrlFormaImpresion(AOwner),
      FtrnsBrelanto(Transaccion({"read_committed", "rec_version", "nowait"})),
      FtrnsReportes(Transaccion({"concurrency", "nowait"})),
      FtrnsSubReportes(Transaccion({"concurrency", "nowait"})),
      FdtstJoin(std::make_unique<TbrlDADataset>()),
      FReporte(LayoutDefault()) {
    FdtstJoin->SetTransaction(FtrnsReportes.get());
    if (auto* c = Componente("lblEmpresa")) c->text = NombreEmpresa();
    VariablesImpresionGlobal().VINoImpEnVistaPrevia = false;
}

TImpresoraTmpltForm::~TImpresoraTmpltForm() {
    try {
        FdtstJoin->Close();
        for (auto* t : {FtrnsReportes.get(), FtrnsSubReportes.get(), FtrnsBrelanto.get()})
            if (t->Active()) t->Rollback();
    } catch (const std::exception&) {
        // the connection went away first
    }
}

void TImpresoraTmpltForm::SetMuestraVentana(TMuestraVentana muestra) { MuestraVentana() = std::move(muestra); }

void TImpresoraTmpltForm::SetDatabase(TbrlDADatabase* Empresa, TbrlDADatabase* Config) {
    FEmpresa = Empresa;
    FConfig = Config;
    for (auto* t : {FtrnsBrelanto.get(), FtrnsReportes.get(), FtrnsSubReportes.get()}) t->SetDefaultDatabase(Empresa);
    FdtstJoin->SetDatabase(Empresa);
    if (auto* c = Componente("lblEmpresa")) c->text = NombreEmpresa();
}

std::string TImpresoraTmpltForm::NombreEmpresa() {
    if (FEmpresa && FEmpresa->Connected()) {
        try {
            TbrlRegistry r;
            r.SetDataBase(FEmpresa);
            TbrlDatosEmpresa d;
            d.SetRegistry(&r);
            d.LeeDatos();
            if (!d.Nombre().empty()) return d.Nombre();
        } catch (const std::exception&) {
            // a company without its data prints its short name
        }
    }
    return ValoresProceso().NombreEmpresa;
}

report::Component* TImpresoraTmpltForm::Componente(const std::string& nombre) {
    auto busca = [&](std::optional<report::Band>& b) -> report::Component* {
        if (!b) return nullptr;
        for (auto& c : b->components)
            if (c.name == nombre) return &c;
        return nullptr;
    };
    if (auto* c = busca(FReporte->pageHeader)) return c;
    if (auto* c = busca(FReporte->pageFooter)) return c;
    if (FReporte->data)
        if (auto* c = busca(FReporte->data->detail)) return c;
    return nullptr;
}

void TImpresoraTmpltForm::AgregaColumna(const std::string& titulo, const std::string& campo, double x, double ancho,
                                        const std::string& formato) {
    report::Component* bdt0 = Componente("bdt0");
    report::Component* lblh0 = Componente("lblh0");
    if (bdt0 && lblh0 && bdt0->field.empty()) {
        lblh0->text = titulo;
        lblh0->x = bdt0->x = x;
        lblh0->w = bdt0->w = ancho;
        bdt0->field = campo;
        bdt0->format = formato;
        return;
    }
    const int n = static_cast<int>(FReporte->data->detail->components.size());
    report::Component t = Texto("lblh" + std::to_string(n), titulo, x, 15, ancho, 5, report::Align::Left, 9, true);
    FReporte->pageHeader->components.push_back(t);
    report::Component d = Texto("bdt" + std::to_string(n), "", x, 0, ancho, 5);
    d.kind = report::ComponentKind::Field;
    d.pipeline = kPipeline;
    d.field = campo;
    d.format = formato;
    FReporte->data->detail->components.push_back(d);
}

void TImpresoraTmpltForm::AgregaDataSetAutoAbrir(TbrlDADataset* ADataSet) { FDataSetsAutoAbrir.push_back(ADataSet); }

void TImpresoraTmpltForm::SetTransactions(bool Activar) {
    for (auto* t : {FtrnsReportes.get(), FtrnsSubReportes.get()})
        if (t->Active()) {
            if (t == FtrnsReportes.get()) FdtstJoin->Close();
            t->Rollback();
        }
    if (!Activar || !FEmpresa) return;
    FtrnsReportes->StartTransaction();
    FtrnsSubReportes->StartTransaction();
    for (auto* d : FDataSetsAutoAbrir)
        if (!d->Active()) d->Open();
}

void TImpresoraTmpltForm::EstablecerPropObjs(bool EsParaExcel) {
    if (EsOtroReporte) return;
    OmitirContinuaciones = EsParaExcel;
    report::Component* empresa = Componente("lblEmpresa");
    report::Component* titulo = Componente("lblTituloReporte");
    report::Component* linea = Componente("ppLine1");
    if (EsParaExcel) {
        if (!FPropsObjsSalvadas) {
            FLeftOrigEmpresa = empresa ? empresa->x : 0;
            FLeftOrigTituloReporte = titulo ? titulo->x : 0;
            FPropsObjsSalvadas = true;
        }
        for (auto* c : {empresa, titulo})
            if (c) {
                c->x = kLeftExcel;
                c->align = report::Align::Left;
            }
        if (linea) linea->beforePrint.text = "self.Visible = false";
    } else if (FPropsObjsSalvadas) {
        if (empresa) empresa->x = FLeftOrigEmpresa;
        if (titulo) titulo->x = FLeftOrigTituloReporte;
        for (auto* c : {empresa, titulo})
            if (c) c->align = report::Align::Center;
        if (linea) linea->beforePrint.text.clear();
    }
    EstablecerPropObjsParticulares(EsParaExcel);
}

void TImpresoraTmpltForm::HeaderBeforePrint(bool EsParaExcel) {
    if (EsOtroReporte || !FReporte->pageHeader) return;
    // A spreadsheet holds the titles once, on its first rows.
    FReporte->pageHeader->beforePrint.text = EsParaExcel ? "self.Visible = (Pagina == 1)" : "self.Visible = true";
}

void TImpresoraTmpltForm::FooterBeforePrint(bool EsParaExcel) {
    if (EsOtroReporte || !FReporte->pageFooter) return;
    FReporte->pageFooter->beforePrint.text = EsParaExcel ? "self.Visible = false" : "self.Visible = true";
}

report::Document TImpresoraTmpltForm::RenderDefault() {
    FReporte->name = NombreReporte.empty() ? "Report" : NombreReporte;
    if (auto* c = Componente("lblTituloReporte")) c->text = NombreReporte;
    if (auto* c = Componente("svFecha")) c->text = FechaImpresion(TDateTime::Now());
    FReporte->pipelines.clear();
    report::PipelineDef p;
    p.name = kPipeline;
    p.sql = FdtstJoin->SelectSQL().Text();
    FReporte->pipelines.push_back(p);
    report::RenderOptions o;
    auto& params = FdtstJoin->Params();
    for (std::size_t i = 0; i < params.Count(); ++i) o.params[params[i].Name()] = params[i].GetValue();
    if (!FtrnsReportes->Active()) FtrnsReportes->StartTransaction();
    return report::Render(*FReporte, *FtrnsReportes, o);
}

int TImpresoraTmpltForm::ShowReporte(TbrlVisor*, int) {
    if (FEmpresa && !FtrnsBrelanto->Active()) FtrnsBrelanto->StartTransaction();
    return MuestraModal();
}

int TImpresoraTmpltForm::ShowReporteVistaPrevia(TbrlVisor*, int) {
    if (FEmpresa && !FtrnsBrelanto->Active()) FtrnsBrelanto->StartTransaction();
    btnVistaPreviaClick();
    return 0;
}

int TImpresoraTmpltForm::MuestraModal() {
    // A descendant with a layout of its own brings the window that prints it.
    if (FEsFormaInVisible || EsOtroReporte || !qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
    TImpresoraTmpltVentana w(NombreReporte, report::PrinterNames(), Owner());
    w.EsForma = EsForma;
    w.EsOtroReporte = EsOtroReporte;
    w.FMuestraDeviceXlsData = FMuestraDeviceXlsData;
    w.OnImprimir = [this](const TbrlSalidaImpresion& salida) { Imprime(salida); };
    w.OnVistaPrevia = [this] { btnVistaPreviaClick(); };
    FVentana = &w;
    int r = 0;
    try {
        r = Muestra(w);
    } catch (...) {
        FVentana = nullptr;
        throw;
    }
    FVentana = nullptr;
    // Closing the window: the report transactions and the form's own end.
    w.cbxPrintToFile->setChecked(false);
    SetTransactions(false);
    if (FtrnsBrelanto->Active()) FtrnsBrelanto->Rollback();
    return r;
}

void TImpresoraTmpltForm::btnImprimirClick(const TBrlImpDirecto* sender) {
    if (FVentana && !sender) {
        FVentana->btnImprimirClick();  // its option step, then Imprime
        return;
    }
    TbrlSalidaImpresion salida;
    if (sender) {
        salida.Archivo = sender->FileName;
        salida.Dispositivo = DispositivoDeArchivo(sender->FileName);
        if (salida.Dispositivo.empty()) {
            ErrorImpresion("El tipo del archivo \"" + sender->FileName + "\" no corresponde a ningún dispositivo.");
            return;
        }
    } else {
        salida.Impresora = GetNombreImpresora();
        salida.Copias = Copias;
        salida.Intercalar = Intercalar;
    }
    Imprime(salida);
}

void TImpresoraTmpltForm::Imprime(const TbrlSalidaImpresion& salida) {
    auto& vi = VariablesImpresionGlobal();
    try {
        if (!FNoIniciarTransacciones) {
            SetTransactions(true);
            if (!EsOtroReporte && FEmpresa) FdtstJoin->Open();
        }
        vi.VIIndexExcel = PosicionDispositivo(report::kDeviceXlsxReport);
        vi.VIDeviceElegido = PosicionDispositivo(salida.Dispositivo);
        const bool excel = !salida.Dispositivo.empty() && vi.VIDeviceElegido == vi.VIIndexExcel;
        EstablecerPropObjs(excel);
        HeaderBeforePrint(excel);
        FooterBeforePrint(excel);
        report::Document doc = RenderDefault();
        EmiteDocumento(doc, salida);
    } catch (const std::exception& e) {
        vi.VIDeviceElegido = 0;
        ErrorImpresion(e.what());
        return;
    }
    PrintingComplete();
    vi.VIDeviceElegido = 0;
}

void TImpresoraTmpltForm::btnVistaPreviaClick() {
    std::unique_ptr<report::Document> doc;
    try {
        if (!FNoIniciarTransacciones) {
            SetTransactions(true);
            if (!EsOtroReporte && FEmpresa) FdtstJoin->Open();
        }
        if (FVentana) FVentana->GuardaVariablesImpresion();
        EstablecerPropObjs(false);
        HeaderBeforePrint(false);
        FooterBeforePrint(false);
        doc = std::make_unique<report::Document>(RenderDefault());
    } catch (const std::exception& e) {
        ErrorImpresion(e.what());
        return;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    TBrlPrintPreviewForm pv(*doc, FVentana ? static_cast<QWidget*>(FVentana) : Owner());
    pv.setWindowTitle(QString::fromStdString(NombreReporte));
    pv.OnImprimir = [this, &doc, &pv] { return ImprimeVistaPrevia(*doc, pv.Pagina()); };
    MuestraVistaPrevia(pv, FConfig);
}

int TImpresoraTmpltForm::MuestraVistaPrevia(TBrlPrintPreviewForm& pv, TbrlDADatabase* config) {
    auto& vi = VariablesImpresionGlobal();
    std::unique_ptr<TbrlRegistry> registro;
    if (config) {
        registro = std::make_unique<TbrlRegistry>();
        registro->SetDataBase(config);
    }
    // The zoom the user left last time, else the page width.
    vi.VINombreReporte = NombreReporte;
    int zoom = 0;
    if (registro && vi.LoadView(*registro, zoom) && zoom > 0)
        pv.SetZoom(TBrlPrintPreviewForm::Zoom::Percent, zoom);
    else
        pv.SetZoom(TBrlPrintPreviewForm::Zoom::Width);
    pv.setWindowState(pv.windowState() | Qt::WindowMaximized);
    const int r = Muestra(pv);
    if (registro) vi.SaveView(*registro, pv.Porcentaje());
    return r;
}

bool TImpresoraTmpltForm::ImprimeVistaPrevia(const report::Document& doc, int paginaActual) {
    TImpresoraTmpltVentana* w = VentanaOpciones();
    std::vector<std::string> impresoras;
    if (w)
        for (int i = 0; i < w->cbxPrinters->count(); ++i) impresoras.push_back(w->cbxPrinters->itemText(i).toStdString());
    else
        impresoras = report::PrinterNames();
    TBrlPrintDialog dlg(w);
    if (w) dlg.ElegirArchivo = w->ElegirArchivo;
    dlg.Init(impresoras, paginaActual);
    if (dlg.Ejecuta() != mrOk) return false;
    try {
        EmiteSalida(doc, dlg.Salida());
    } catch (const std::exception& e) {
        ErrorImpresion(e.what());
        return false;
    }
    // The chosen file device is still in the print variables (0 = paper).
    PrintingComplete();
    return true;
}

}  // namespace brl
