#include "common/print/VariablesImpresionBrl.h"

#include <stdexcept>

#include "common/DADatabaseBrl.h"
#include "common/RegistryBrl.h"
#include "common/XmlRegistryBrl.h"

namespace brl {

namespace {

int ParseInteger(const std::string& s) {
    std::size_t used = 0;
    int v = std::stoi(s, &used);  // std::invalid_argument / out_of_range
    if (used != s.size()) throw std::invalid_argument("'" + s + "' is not a valid integer value");
    return v;
}

}  // namespace

TbrlVariablesImpresion& VariablesImpresionGlobal() {
    static TbrlVariablesImpresion v;
    return v;
}

std::string TbrlVariablesImpresion::ClaveReporte() const {
    return "\\Software\\Brelanto\\" + NombreSistema() + "\\Reporte - " + VINombreReporte;
}

bool TbrlVariablesImpresion::LoadPrinter(std::string& lPrinter) {
    lPrinter.clear();
    TxmlRegistry r;
    r.SetRootKey(kHKeyCurrentUser);
    if (!r.OpenKey(ClaveReporte(), false) || !r.ValueExists("Impresora")) return false;
    lPrinter = r.ReadString("Impresora");
    return true;
}

void TbrlVariablesImpresion::SavePrinter(const std::string& Impresora) {
    TxmlRegistry r;
    r.SetRootKey(kHKeyCurrentUser);
    if (r.OpenKey(ClaveReporte(), true)) r.WriteString("Impresora", Impresora);
}

void TbrlVariablesImpresion::SaveFileNameTipo(const std::string& lFileName, int lFileType) {
    TxmlRegistry r;
    r.SetRootKey(kHKeyCurrentUser);
    if (!r.OpenKey(ClaveReporte(), true)) return;
    r.WriteString("FileName", lFileName);
    r.WriteString("FileType", std::to_string(lFileType));
}

bool TbrlVariablesImpresion::LoadFileNameTipo(std::string& FileName, int& FileType) {
    FileName.clear();
    FileType = -1;
    TxmlRegistry r;
    r.SetRootKey(kHKeyCurrentUser);
    if (!r.OpenKey(ClaveReporte(), false) || !r.ValueExists("FileName") || !r.ValueExists("FileType")) return false;
    FileName = r.ReadString("FileName");
    FileType = ParseInteger(r.ReadString("FileType"));
    return true;
}

bool TbrlVariablesImpresion::LoadView(TbrlRegistry& registry, int& Zoom) {
    if (!registry.OpenKey(PrefijoRegistroUsuario + "\\Reporte - " + VINombreReporte, false)) return false;
    if (!registry.ValueExists("Zoom")) return false;
    Zoom = ParseInteger(registry.ReadString("Zoom"));
    return true;
}

void TbrlVariablesImpresion::SaveView(TbrlRegistry& registry, int Zoom) {
    if (registry.OpenKey(PrefijoRegistroUsuario + "\\Reporte - " + VINombreReporte, true))
        registry.WriteString("Zoom", std::to_string(Zoom), true);
}

}  // namespace brl
