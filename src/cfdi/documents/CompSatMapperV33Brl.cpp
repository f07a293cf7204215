/*
 * Gives the parts of the CFDI 3.3 original string that are specific to this version, along with
 * its schema location. The overrides push values one by one into the builder inherited from the
 * base, so the order of calls is the order of the string.
 */
#include "cfdi/documents/CompSatMapperV33Brl.h"

#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

// Same namespace path as 3.0 and 3.2, with its own schema file.
std::string TbrlCompSatMapperV33::GetSchemaLocations() {
    return SchemaLocationDe(std::string(kSitioSat) + "/cfd/3", "/sitio_internet/cfd/3/cfdv33.xsd");
}

void TbrlCompSatMapperV33::AportaComprobante(TbrlCompSat& m) {
    for (const std::string* v : {&m.Version(), &m.Serie(), &m.Folio(), &m.Fecha(), &m.FormaDePago(),
                                 &m.NoCertificado(), &m.CondicionesDePago(), &m.SubTotal(), &m.Descuento(),
                                 &m.Moneda(), &m.TipoCambio(), &m.Total(), &m.TipoDeComprobante(),
                                 &m.MetodoDePago(), &m.LugarExpedicion(), &m.Confirmacion()})
        AgregaValor(*v);
    // A 3.3 document has one relations element at most.
    if (m.CfdiRelacionados().Count() == 1) {
        const TbrlCfdiRelacionadosCompSat& nodo = m.CfdiRelacionados().Get(0);
        // The relation type goes once, ahead of its UUIDs: type "01" with two UUIDs adds three
        // values. With no relations element nothing is added.
        AgregaValor(nodo.TipoRelacion());
        for (const TbrlCfdiRelacionadoCompSat& r : nodo) AgregaValor(r.UUID());
    }
}

// Five values; the receiver's tax address and regime join only in 4.0.
void TbrlCompSatMapperV33::AportaReceptor(TbrlCompSat& m) {
    const TbrlReceptorCompSat& r = m.Receptor();
    for (const std::string* v : {&r.Rfc(), &r.Nombre(), &r.ResidenciaFiscal(), &r.NumRegIdTrib(), &r.UsoCFDI()})
        AgregaValor(*v);
}

void TbrlCompSatMapperV33::AportaConceptos(TbrlCompSat& m) {
    for (TbrlConceptoCompSat& c : m.Conceptos()) {
        AportaConceptoCfdi33(c);
        for (const TbrlPedimentoCompSat& p : c.InformacionAduanera()) AgregaValor(p.Numero());
        // Only the first property account contributes; the count check guards Get(0) against an
        // empty list.
        if (c.CuentasPredial().Count() > 0) AgregaValor(c.CuentasPredial().Get(0).Numero());
        AportaComplementosYPartes(c);
    }
}

}  // namespace brl
