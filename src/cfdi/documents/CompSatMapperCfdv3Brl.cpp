/*
 * Supplies the header part of the original string for four older schema versions. Each function
 * lists the values in its version's fixed order as pointers to strings reached through the model,
 * not copies. The list must therefore be used while the model is alive and unchanged. Order is the
 * whole contract here: moving one entry changes the resulting string.
 */
#include "cfdi/documents/CompSatMapperCfdv3Brl.h"

namespace brl {

// The Comprobante's values in the order of each version's original string; the year
// of approval as the model holds it.

std::vector<const std::string*> TbrlUnidadCfdv32::ValoresComprobante(const TbrlCompSat& m) {
    // Serie and Folio are not among these values; the CFD 2 lists below do include them.
    return {&m.Version(),       &m.Fecha(),           &m.TipoDeComprobante(),    &m.FormaDePago(),
            &m.CondicionesDePago(), &m.SubTotal(),    &m.Descuento(),            &m.TipoCambio(),
            &m.Moneda(),        &m.Total(),           &m.MetodoDePago(),         &m.LugarExpedicion(),
            &m.NumCtaPago(),    &m.FolioFiscalOrig(), &m.SerieFolioFiscalOrig(), &m.FechaFolioFiscalOrig(),
            &m.MontoFolioFiscalOrig()};
}

// Exactly the first ten values of the 3.2 list, ending at Total.
std::vector<const std::string*> TbrlUnidadCfdv3::ValoresComprobante(const TbrlCompSat& m) {
    return {&m.Version(),  &m.Fecha(),     &m.TipoDeComprobante(), &m.FormaDePago(), &m.CondicionesDePago(),
            &m.SubTotal(), &m.Descuento(), &m.TipoCambio(),        &m.Moneda(),      &m.Total()};
}

// The first twelve values match the 2.0 list. TipoCambio and Moneda follow NumCtaPago here,
// whereas 3.2 puts them before Total, so the two lists can't share a tail.
std::vector<const std::string*> TbrlUnidadCfdv22::ValoresComprobante(const TbrlCompSat& m) {
    return {&m.Version(),         &m.Serie(),           &m.Folio(),       &m.Fecha(),
            &m.NoAprobacion(),    &m.AnoAprobacion(),   &m.TipoDeComprobante(), &m.FormaDePago(),
            &m.CondicionesDePago(), &m.SubTotal(),      &m.Descuento(),   &m.Total(),
            &m.MetodoDePago(),    &m.LugarExpedicion(), &m.NumCtaPago(),  &m.TipoCambio(),
            &m.Moneda(),          &m.FolioFiscalOrig(), &m.SerieFolioFiscalOrig(), &m.FechaFolioFiscalOrig(),
            &m.MontoFolioFiscalOrig()};
}

// Ends at Total.
std::vector<const std::string*> TbrlUnidadCfdv2::ValoresComprobante(const TbrlCompSat& m) {
    return {&m.Version(),      &m.Serie(),         &m.Folio(),    &m.Fecha(),
            &m.NoAprobacion(), &m.AnoAprobacion(), &m.TipoDeComprobante(), &m.FormaDePago(),
            &m.CondicionesDePago(), &m.SubTotal(), &m.Descuento(), &m.Total()};
}

}  // namespace brl
