#pragma once
// The shared state of printing: the options a report window hands to the print
// dialog and the previewer, and the per-report settings that outlive a run (printer
// and output file per user in the per-user XML settings file, the preview zoom in the
// configuration registry).
#include <string>

namespace brl {

class TbrlSQLParser;
class TbrlRegistry;

class TbrlVariablesImpresion {
public:
    TbrlVariablesImpresion() = default;
    virtual ~TbrlVariablesImpresion() = default;

    std::string VIImpresoraSel;
    bool VIAll = false;
    bool VICurrentPage = false;
    bool VIPages = false;
    std::string VIPageRange;
    bool VIPrintToFile = false;
    int VIPrintWhat = 0;
    std::string VICopies;
    bool VICollate = false;
    void* VIReporte = nullptr;
    std::string VINombreReporte;
    bool VIEsDeBrlPDlg = false;
    int VIDeviceElegido = 0;
    bool VIEsOtroReporte = false;
    bool VIEsForma = false;
    bool VISeImprimioaExcel = false;
    bool VISeCanceloEnDlgImpArchivo = false;
    TbrlSQLParser* VISqlParser = nullptr;
    int VIIndexExcel = -1;
    bool VINoImpEnVistaPrevia = false;
    bool VIMuestraDeviceXlsData = false;

    // Per-user key: "\Software\Brelanto\" + system name + "\Reporte - " + report name.
    std::string ClaveReporte() const;

    virtual bool LoadPrinter(std::string& lPrinter);
    virtual void SavePrinter(const std::string& Impresora);
    virtual void SaveFileNameTipo(const std::string& lFileName, int lFileType);
    virtual bool LoadFileNameTipo(std::string& FileName, int& FileType);
    // The preview's zoom, in the configuration registry (registry bound to the
    // configuration database).
    bool LoadView(TbrlRegistry& registry, int& Zoom);
    void SaveView(TbrlRegistry& registry, int Zoom);
};

// The application's instance, created at start.
TbrlVariablesImpresion& VariablesImpresionGlobal();

}  // namespace brl
