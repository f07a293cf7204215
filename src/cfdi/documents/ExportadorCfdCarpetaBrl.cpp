// The interactive export of a stored CFDI: the folder asked for, remembered per company.
#include "cfdi/documents/ExportadorCfdBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/XmlRegistryBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "common/ui/SelCarpetaBrl.h"

namespace brl {

namespace {

// Ending the key in the current company's name gives each company its own remembered folder.
// Reading and saving both build the key here, so they cannot drift apart.
std::string ClaveCarpeta() { return "\\Software\\Brelanto\\XMLPath\\" + ValoresProceso().NombreEmpresa; }

}  // namespace

std::string TbrlExportadorCfd::GetCarpetaDefault() {
    TxmlRegistry r;
    r.SetRootKey(kHKeyLocalMachine);
    // A missing key and a missing value both give "", which PreguntaCarpeta then passes to the
    // dialog as its starting folder.
    if (!r.OpenKey(ClaveCarpeta(), false) || !r.ValueExists("Carpeta")) return "";
    return r.ReadString("Carpeta");
}

void TbrlExportadorCfd::SalvaCarpetaDefault(const std::string& Carpeta) {
    TxmlRegistry r;
    r.SetRootKey(kHKeyLocalMachine);
    // A key that does not open is passed over without an error, so the export still goes on with
    // the folder just chosen.
    if (r.OpenKey(ClaveCarpeta(), true)) r.WriteString("Carpeta", Carpeta);
}

bool TbrlExportadorCfd::PreguntaCarpeta(std::string& Carpeta) {
    if (!TbrlSelCarpeta::PreguntaCarpeta("Exportar en formato XML", "Seleccione la carpeta donde desea guardar el archivo:",
                                         GetCarpetaDefault(), Carpeta))
        return false;
    // Saved as soon as the dialog is accepted and before anything is exported, so the folder is
    // remembered even if the export then fails.
    SalvaCarpetaDefault(Carpeta);
    return true;
}

void TbrlExportadorCfd::ExportaCfd(int UsoFolioId) {
    std::string carpeta;
    if (!PreguntaCarpeta(carpeta)) return;
    std::string msgError;
    // An empty name is the sign of failure, and msgError then supplies the text shown to the user.
    const std::string archivo = GeneraArch(UsoFolioId, carpeta, msgError);
    if (!archivo.empty())
        MensajeInformacion(nullptr, "El comprobante fiscal digital fue copiado al archivo: " + archivo + ".");
    else
        MensajeError(nullptr, "El comprobante fiscal digital no pudo ser copiado a archivo debido al siguiente error: \r" +
                                  msgError + ".");
}

}  // namespace brl
