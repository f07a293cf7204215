#include "common/print/ImpresoraTmpltFrm.h"

#include <cctype>

#include "common/print/VariablesImpresionBrl.h"
#include "common/ui/DialogsSpBrl.h"

namespace brl {

TImpresoraTmpltForm::TImpresoraTmpltForm() = default;
TImpresoraTmpltForm::~TImpresoraTmpltForm() = default;

int TImpresoraTmpltForm::PosicionDispositivo(const std::string& descripcion) {
    const auto& devices = report::FileDevices();
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].description == descripcion) return static_cast<int>(i) + 1;
    return 0;
}

std::string TImpresoraTmpltForm::DispositivoDeArchivo(const std::string& fileName) {
    auto slash = fileName.find_last_of('/');
    auto dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = fileName.substr(dot);
    for (auto& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ext == ".PDF") return report::kDevicePdf;
    if (ext == ".HTM") return report::kDeviceHtml;
    if (ext == ".XLSX") return report::kDeviceXlsxReport;
    return "";
}

void TImpresoraTmpltForm::ImprimeEnImpresora(const report::Document& doc, const report::PrinterOptions& options) {
    report::PrintDocument(doc, options);
}

void TImpresoraTmpltForm::ErrorImpresion(const std::string& mensaje) { MensajeError(nullptr, mensaje); }

bool TImpresoraTmpltForm::ImprimeReporte(const report::Layout& layout, report::RenderOptions options,
                                         db::Transaction& datos, const TBrlImpDirecto* sender) {
    auto& vi = VariablesImpresionGlobal();
    if (sender) {
        FImpDirectoFileName = sender->FileName;
        std::string d = DispositivoDeArchivo(sender->FileName);
        if (!d.empty()) FImpDirectoDescTipoArch = d;
    } else {
        FImpDirectoFileName.clear();
        FImpDirectoDescTipoArch.clear();
    }
    try {
        report::Document doc = report::Render(layout, datos, options);
        if (sender) {
            // A direct-print file whose extension names no device prints nothing.
            int pos = PosicionDispositivo(FImpDirectoDescTipoArch);
            if (pos == 0) {
                ErrorImpresion("El tipo del archivo \"" + FImpDirectoFileName + "\" no corresponde a ningún dispositivo.");
                return false;
            }
            vi.VIDeviceElegido = pos;
            report::WriteToFileDevice(FImpDirectoDescTipoArch, doc, FImpDirectoFileName);
        } else {
            vi.VIDeviceElegido = 0;
            report::PrinterOptions o;
            o.printerName = GetNombreImpresora();
            o.copies = Copias;
            o.collate = Intercalar;
            ImprimeEnImpresora(doc, o);
        }
    } catch (const std::exception& e) {
        ErrorImpresion(e.what());
        return false;
    }
    PrintingComplete();
    return true;
}

}  // namespace brl
