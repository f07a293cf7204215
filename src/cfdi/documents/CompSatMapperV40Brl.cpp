/*
 * Gives the CFDI 4.0 original string where it differs from the shared steps, and the version's
 * schema location. Values go straight into the builder held by the base class, so statement order
 * is string order and must not be rearranged.
 */
#include "cfdi/documents/CompSatMapperV40Brl.h"

#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

std::string TbrlCompSatMapperV40::GetSchemaLocations() {
    return SchemaLocationDe(std::string(kSitioSat) + "/cfd/4", "/sitio_internet/cfd/4/cfdv40.xsd");
}

// The 3.3 header list with Exportacion inserted between TipoDeComprobante and MetodoDePago.
void TbrlCompSatMapperV40::AportaComprobante(TbrlCompSat& m) {
    for (const std::string* v : {&m.Version(), &m.Serie(), &m.Folio(), &m.Fecha(), &m.FormaDePago(),
                                 &m.NoCertificado(), &m.CondicionesDePago(), &m.SubTotal(), &m.Descuento(),
                                 &m.Moneda(), &m.TipoCambio(), &m.Total(), &m.TipoDeComprobante(),
                                 &m.Exportacion(), &m.MetodoDePago(), &m.LugarExpedicion(), &m.Confirmacion()})
        AgregaValor(*v);
    // The three global-information values are handed over without a check here, after the header
    // and before the relations.
    AgregaValor(m.InformacionGlobal().Periodicidad());
    AgregaValor(m.InformacionGlobal().Meses());
    AgregaValor(m.InformacionGlobal().Ano());
    // Every relations element counts here, unlike 3.3: groups of two and one UUIDs add (1 + 2) +
    // (1 + 1) = 5 values.
    for (const TbrlCfdiRelacionadosCompSat& nodo : m.CfdiRelacionados()) {
        AgregaValor(nodo.TipoRelacion());
        for (const TbrlCfdiRelacionadoCompSat& r : nodo) AgregaValor(r.UUID());
    }
}

void TbrlCompSatMapperV40::AportaEmisor(TbrlCompSat& m) {
    AgregaValor(m.Emisor().Rfc());
    AgregaValor(m.Emisor().Nombre());
    // Only the first regime is used; the check is needed because front() on an empty list is
    // undefined.
    if (!m.Emisor().RegimenFiscal().empty()) AgregaValor(m.Emisor().RegimenFiscal().front());
    AgregaValor(m.Emisor().FacAtrAdquirente());
}

// Compared with 3.3, DomicilioFiscal comes in after the name and RegimenFiscal just before
// UsoCFDI.
void TbrlCompSatMapperV40::AportaReceptor(TbrlCompSat& m) {
    const TbrlReceptorCompSat& r = m.Receptor();
    for (const std::string* v : {&r.Rfc(), &r.Nombre(), &r.DomicilioFiscal(), &r.ResidenciaFiscal(),
                                 &r.NumRegIdTrib(), &r.RegimenFiscal(), &r.UsoCFDI()})
        AgregaValor(*v);
}

void TbrlCompSatMapperV40::AportaConceptos(TbrlCompSat& m) {
    for (TbrlConceptoCompSat& c : m.Conceptos()) {
        AportaConceptoCfdi33(c);
        // The third-party values sit between the concept's taxes and its customs numbers.
        const TbrlACuentaTercerosCompSat& a = c.ACuentaTerceros();
        AgregaValor(a.RfcACuentaTerceros());
        AgregaValor(a.NombreACuentaTerceros());
        AgregaValor(a.RegimenFiscalACuentaTerceros());
        AgregaValor(a.DomicilioFiscalACuentaTerceros());
        for (const TbrlPedimentoCompSat& p : c.InformacionAduanera()) AgregaValor(p.Numero());
        // Every property account contributes, where 3.3 takes just the first.
        for (const TbrlCuentaPredialCompSat& cp : c.CuentasPredial()) AgregaValor(cp.Numero());
        AportaComplementosYPartes(c);
    }
}

void TbrlCompSatMapperV40::AportaTraslados(TbrlCompSat& m) {
    const TbrlImpuestosCompSat& i = m.Impuestos();
    // Each transferred tax gives five values starting with its base, and the total closes the
    // section. Two taxes make 2 x 5 + 1 = 11 calls; with none, only the total is passed.
    for (const TbrlImpuestoCompSat& t : i.Traslados()) {
        AgregaValor(t.Base());
        AgregaValor(t.Impuesto());
        AgregaValor(t.TipoFactor());
        AgregaValor(t.Tasa());
        AgregaValor(t.Importe());
    }
    AgregaValor(i.TotalImpuestosTrasladados());
}

}  // namespace brl
