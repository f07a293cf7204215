/*
 * Chooses the record type from the document table, reads the stored XML and its Version through
 * the base class, and loads that XML into the mapper the factory builds for the version. The
 * loaded mapper then moves into the CFDI's complement list, which owns it from there on.
 */
#include "cfdi/fillers/ComplSatCartaPorteFillerBrl.h"

#include <stdexcept>

#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/ComplSatCartaPorteMapperBrl.h"
#include "cfdi/documents/ComplSatCartaPorteMapperV1Brl.h"

namespace brl {

TbrlComplSatCartaPorteFiller::TbrlComplSatCartaPorteFiller() : TbrlComplSatFillerBase("CfdFiller") {
    ConsultaDatosAdicionales();
}

void TbrlComplSatCartaPorteFiller::AgregaComplemento(TbrlCompSat& aCompSat, int aDoctoId,
                                                     const std::string& aNomTabla) {
    std::string tipoReg;
    if (aNomTabla == "DOCTOS_TR")
        tipoReg = "1";
    else if (aNomTabla == "DOCTOS_VE")
        tipoReg = "7";
    else
        throw std::runtime_error("Error en TbrlComplSatCartaPorteFiller: tabla de documentos desconocida: " + aNomTabla);
    std::string xml, version;
    if (!LeeDatosAdicionales(aNomTabla, aDoctoId, tipoReg, xml, version)) return;
    const std::string nombre = version == "2.0" ? "cartaporte20:CartaPorte" : "cartaporte:CartaPorte";
    std::unique_ptr<TbrlComplSatMapper> m = TbrlComplSatMapperFactory::CreateInstance(nombre, version);
    // A null mapper fails both casts just as a mapper of another class does, and
    // VersionNoSoportada throws, so the line after the chain is reached only with a loaded mapper.
    if (auto* v2 = dynamic_cast<TbrlComplSatCartaPorteMapper*>(m.get()))
        v2->SetNodeFromXml(xml);
    else if (auto* v1 = dynamic_cast<TbrlComplSatCartaPorteMapperV1*>(m.get()))
        v1->SetNodeFromXml(xml);
    else
        VersionNoSoportada(nombre, version);
    aCompSat.Complemento().AddMapper(std::move(m));
}

}  // namespace brl
