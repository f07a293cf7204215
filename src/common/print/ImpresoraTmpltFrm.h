#pragma once
// The printer side of the report windows: output of a rendered layout to the printer
// or to a file device, the direct-print sender that names a file, the file devices
// and the extension rules of the file choice.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ui/FormasBaseBrl.h"
#include "platform/report/Devices.h"
#include "platform/report/Render.h"

class QDialog;

namespace brl {

class TbrlDADatabase;
class TbrlDADataset;
class TbrlDATransaction;
class TbrlRegistry;
class TBrlPrintPreviewForm;
class TImpresoraTmpltVentana;

// A print sender that prints to the file it names (the direct-print path).
struct TBrlImpDirecto {
    std::string FileName;
};

// What the option step of a print chose.
struct TbrlSalidaImpresion {
    std::string Impresora;    // "" = the default printer
    int Copias = 1;
    bool Intercalar = false;
    std::vector<int> Paginas;  // 1-based; empty = all
    int PrintWhat = 0;         // 0 all, 1 odd, 2 even pages
    std::string Dispositivo;   // file device; "" = the printer
    std::string Archivo;
    int TipoArchivo = 0;       // filter entry of the save dialog, from 1
};

// The save dialog "Imprimir en archivo": archivo and entrada come in as the proposal
// and go out as the choice; false when cancelled.
using TElegirArchivo = std::function<bool(std::string& archivo, int& entrada, const std::string& filtro,
                                          const std::string& carpeta)>;
// The system's save dialog.
bool ElegirArchivoQt(std::string& archivo, int& entrada, const std::string& filtro, const std::string& carpeta);

// The base of the report windows. Its default layout is a banded list over dtstJoin:
// company name, report title, column titles and their line in the page header, one
// detail band, print date and page number in the page footer. Descendants write
// dtstJoin's query and their columns, or bring a layout of their own (EsOtroReporte).
class TImpresoraTmpltForm : public TbrlFormaImpresion {
public:
    explicit TImpresoraTmpltForm(QWidget* AOwner = nullptr);
    ~TImpresoraTmpltForm() override;

    // The company database (the join, the report transactions, the company data) and
    // the configuration database (the preview's zoom). Set before showing.
    void SetDatabase(TbrlDADatabase* Empresa, TbrlDADatabase* Config = nullptr);
    // Activates the form's transaction, then shows the window (MuestraModal).
    int ShowReporte(TbrlVisor* AVisor, int AId) override;
    int ShowReporteVistaPrevia(TbrlVisor* AVisor, int AId);
    // The report transactions are rolled back; with Activar they start again and the
    // datasets registered to open with them are opened.
    void SetTransactions(bool Activar);
    void AgregaDataSetAutoAbrir(TbrlDADataset* ADataSet);
    // The default layout for a spreadsheet (titles at the left, no line) or back.
    void EstablecerPropObjs(bool EsParaExcel);
    bool OmitirContinuaciones = false;
    bool FNoIniciarTransacciones = false;
    TbrlDADataset& dtstJoin() { return *FdtstJoin; }
    TbrlDATransaction& trnsBrelanto() { return *FtrnsBrelanto; }
    // The default banded layout (lblEmpresa, lblTituloReporte, lblh0, ppLine1, bdt0,
    // svFecha, svPage) and one column more: its title in the page header, its field in
    // the detail band.
    report::Layout& lReport() { return *FReporte; }
    report::Component* Componente(const std::string& nombre);
    void AgregaColumna(const std::string& titulo, const std::string& campo, double x, double ancho,
                       const std::string& formato = "");
    // "&Imprimir": a direct-print sender prints to its file; any other asks the window's
    // options first. "&Vista previa": the preview of the rendered layout.
    void btnImprimirClick(const TBrlImpDirecto* sender = nullptr);
    void btnVistaPreviaClick();
    // The window of the form while it is shown (nullptr otherwise).
    TImpresoraTmpltVentana* Ventana() const { return FVentana; }
    // How the form's windows (the printer window, the preview) are shown modally: by
    // default exec() when a person sits at a display, else 0 without waiting.
    using TMuestraVentana = std::function<int(QDialog&)>;
    static void SetMuestraVentana(TMuestraVentana muestra);

    std::string NombreReporte;
    bool EsOtroReporte = false;
    bool EsForma = false;
    bool FEsFormaInVisible = false;
    bool FMuestraDeviceXlsData = false;
    int Copias = 1;
    bool Intercalar = false;

    // The printer the window prints on ("" = the default printer).
    virtual std::string GetNombreImpresora() { return FNombreImpresora; }
    void SetNombreImpresora(const std::string& n) { FNombreImpresora = n; }
    // Shows the window of the default layout modally and answers its result; a form that
    // is never shown, or one with a layout of its own (EsOtroReporte), answers 0.
    virtual int MuestraModal();

    // The save dialog's filter: PDF only for printed forms; the XLSX data entry when offered.
    static std::string FiltroArchivo(bool esForma, bool muestraXlsxData);
    // The file device of a filter entry (1-based), "" for "Todos los archivos".
    static std::string DispositivoPorFiltro(int entrada, bool esForma, bool muestraXlsxData);
    // A name without extension gets the filter entry's; a name ending in a bare "." the
    // device's default extension; a name with an extension keeps it.
    static std::string CompletaExtensionArchivo(const std::string& archivo, int entrada, bool esForma,
                                                bool muestraXlsxData, const std::string& dispositivo);
    // The file name proposed for a report: "\" and "/" become blanks.
    static std::string NombrePropuesto(const std::string& nombreReporte);
    // Page lists "1,3,5-12,14"; an empty or unreadable list gives no pages.
    static std::vector<int> ListaPaginas(const std::string& texto);
    // The copies edit: whole numbers from 1 to 999; spin buttons stop at the ends.
    static std::string NormalizaCopias(const std::string& texto);
    static std::string SpinCopias(const std::string& texto, bool arriba);

    // The file of a print to file, asked until one is accepted: the saved file of the
    // report (its folder and filter entry) or the report name (blanks for "\" and "/"
    // when sinBarras) is proposed; the extension is completed; an existing file asks
    // whether to replace it (No asks again; replacing an HTML output deletes its
    // earlier pictures). Sets the print variables' chosen device. False when cancelled.
    static bool EligeArchivo(const TElegirArchivo& elegir, const std::string& nombreReporte, bool esForma,
                             bool muestraXlsxData, bool sinBarras, const std::string& separador,
                             TbrlSalidaImpresion& salida);
    // Writes a rendered document where the option step said.
    static void EmiteDocumento(const report::Document& doc, const TbrlSalidaImpresion& salida);
    // The pages printed: the chosen ones (all when none), only odd or even ones.
    static std::vector<int> PaginasAImprimir(int paginas, const std::vector<int>& elegidas, int printWhat);

    // File devices in list order (1-based positions; 0 = none).
    static int PosicionDispositivo(const std::string& descripcion);
    // The file device of a direct-print file by its extension (".PDF", ".HTM", ".XLSX").
    static std::string DispositivoDeArchivo(const std::string& fileName);

protected:
    // Adapts the descendant's own layout objects to a spreadsheet or back.
    virtual void EstablecerPropObjsParticulares(bool EsParaExcel) {}
    // Renders the default layout with dtstJoin's query and parameters.
    report::Document RenderDefault();
    // Renders and outputs: to the sender's file when there is one, else to the printer.
    // Answers true when the output completed; then PrintingComplete has run.
    bool ImprimeReporte(const report::Layout& layout, report::RenderOptions options, db::Transaction& datos,
                        const TBrlImpDirecto* sender);
    // The printer output; a test printer may write its pages to a file.
    virtual void ImprimeEnImpresora(const report::Document& doc, const report::PrinterOptions& options);
    // Writes a rendered document where the option step said, the printer through
    // ImprimeEnImpresora.
    void EmiteSalida(const report::Document& doc, const TbrlSalidaImpresion& salida);
    // The print of a previewed document through the print dialog (the choices the window
    // left in the print variables, its printers and its save dialog): the output goes
    // through EmiteSalida and a completed one runs PrintingComplete. False when nothing
    // was printed (cancelled, or the output failed and was reported).
    bool ImprimeVistaPrevia(const report::Document& doc, int paginaActual);
    // Shows a preview modally and maximised at the zoom the user left for this report
    // (else the page width), and keeps its zoom in config when it closes.
    int MuestraVistaPrevia(TBrlPrintPreviewForm& pv, TbrlDADatabase* config);
    // The printer window whose choices a preview's print takes (nullptr: none shown).
    virtual TImpresoraTmpltVentana* VentanaOpciones() { return FVentana; }
    // The engine reports a completed print; the chosen file device is in the print
    // variables (0 = paper).
    virtual void PrintingComplete() {}
    // A failure of the output, shown to the user.
    virtual void ErrorImpresion(const std::string& mensaje);
    // The rendered document before its output: the report functions that failed are in
    // its warnings.
    virtual void AvisosImpresion(const report::Document& /*doc*/) {}

    std::string FImpDirectoFileName;
    std::string FImpDirectoDescTipoArch;

private:
    // One print of the default layout where the option step said.
    void Imprime(const TbrlSalidaImpresion& salida);
    void HeaderBeforePrint(bool EsParaExcel);
    void FooterBeforePrint(bool EsParaExcel);
    std::string NombreEmpresa();

    std::string FNombreImpresora;
    TbrlDADatabase* FEmpresa = nullptr;
    TbrlDADatabase* FConfig = nullptr;
    std::unique_ptr<TbrlDATransaction> FtrnsBrelanto, FtrnsReportes, FtrnsSubReportes;
    std::unique_ptr<TbrlDADataset> FdtstJoin;
    std::unique_ptr<report::Layout> FReporte;
    std::vector<TbrlDADataset*> FDataSetsAutoAbrir;
    TImpresoraTmpltVentana* FVentana = nullptr;
    bool FPropsObjsSalvadas = false;
    double FLeftOrigEmpresa = 0, FLeftOrigTituloReporte = 0;
};

}  // namespace brl
