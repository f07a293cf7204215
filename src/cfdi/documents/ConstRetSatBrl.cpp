/*
 * Gives the certificate model its list of accepted complements and the texts derived from its
 * parts, leaving complement and stamp matters to the FComplemento holder.
 */
#include "cfdi/documents/ConstRetSatBrl.h"

#include "common/UtilBrl.h"

namespace brl {

TbrlConstRetSat::TbrlConstRetSat() {
    for (const char* n : {"dividendos:Dividendos", "pagosaextranjeros:Pagosaextranjeros"})
        FComplemento->Soportados().emplace_back(n);
}

std::string TbrlConstRetSat::GetCadenaQRCode() const {
    const std::string& total = Totales().MontoTotRet();
    // Without a point, find returns npos and substr keeps the whole text: "1500" gives "1500" and
    // no decimals, "1500.25" gives "1500" and "25".
    size_t punto = total.find('.');
    std::string enteros = total.substr(0, punto);
    std::string decimales = punto == std::string::npos ? std::string() : total.substr(punto + 1);
    return "?re=" + Emisor().RfcEmisor() + "&rr=" + Receptor().Nacional().RfcRecep() + "&tt=" +
           Rellena(enteros, u'0', -10) + "." + Rellena(decimales, u'0', 6) + "&id=" +
           FComplemento->TimbreFiscalDigital().Uuid();
}

void TbrlConstRetSat::GetNamespaces(std::vector<std::string>& aNameSpaces,
                                    std::vector<std::string>& aSchemaLocations) const {
    FComplemento->GetNamespaces(aNameSpaces, aSchemaLocations, true);
}

bool TbrlConstRetSat::GetComplementoNoSoportado(std::string& NombreComplemento) const {
    // NombreComplemento is left untouched when the result is false.
    if (FComplemento->NoSoportados().empty()) return false;
    NombreComplemento = FComplemento->NoSoportados().front();
    return true;
}

}  // namespace brl
