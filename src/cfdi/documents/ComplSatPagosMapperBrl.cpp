/*
 * Maps the payments complement in its two versions, pago10 and pago20, between XML text, one
 * shared model and Nodo, and adds Nodo's values to the original string. Attribute tables per
 * element decide names, order and which values may be missing; the helpers in the unnamed
 * namespace apply them to related documents and tax lines. Each version walks the same tree in
 * reading, in writing and for the string, so an element added to one walk belongs in the other
 * two. AportaACadenaOriginal reads Nodo, which SetNodeFromXml or SetNodeFromComplSat fills first;
 * XmlToComplSat leaves Nodo alone.
 */
#include "cfdi/documents/ComplSatPagosMapperBrl.h"

#include "cfdi/documents/ComplSatXmlBrl.h"
#include "cfdi/documents/SitioSatBrl.h"

namespace brl {

namespace {

using TPago = TbrlPagoComplSatPagos;
using TDocto = TbrlDoctoRelacionadoComplSatPagos;
using TImpuesto = TbrlImpuestoComplSatPagos;
using TTotales = TbrlTotalesCompSatPagos;

// Each is the namespace declared on the root element; the schema files lie under another path,
// which the constructors spell out.
const std::string kUri10 = std::string(kSitioSat) + "/Pagos";
const std::string kUri20 = std::string(kSitioSat) + "/Pagos20";

// The payment's attributes, the same in both versions.
const TAtributosComplSat<TPago> kPago = {
    BRL_ATR(TPago, "FechaPago", FechaPago),         BRL_ATR(TPago, "FormaDePagoP", FormaDePagoP),
    BRL_ATR(TPago, "MonedaP", MonedaP),             BRL_ATR_OPC(TPago, "TipoCambioP", TipoCambioP),
    BRL_ATR(TPago, "Monto", Monto),                 BRL_ATR_OPC(TPago, "NumOperacion", NumOperacion),
    BRL_ATR_OPC(TPago, "RfcEmisorCtaOrd", RfcEmisorCtaOrd), BRL_ATR_OPC(TPago, "NomBancoOrdExt", NomBancoOrdExt),
    BRL_ATR_OPC(TPago, "CtaOrdenante", CtaOrdenante), BRL_ATR_OPC(TPago, "RfcEmisorCtaBen", RfcEmisorCtaBen),
    BRL_ATR_OPC(TPago, "CtaBeneficiario", CtaBeneficiario), BRL_ATR_OPC(TPago, "TipoCadPago", TipoCadPago),
    BRL_ATR_OPC(TPago, "CertPago", CertPago),       BRL_ATR_OPC(TPago, "CadPago", CadPago),
    BRL_ATR_OPC(TPago, "SelloPago", SelloPago),
};

// In 1.0 the instalment number and the three amounts may be missing, and a missing one adds
// nothing to the original string. The XML name MetodoDePagoDR and the property MetododePagoDR
// differ in the case of one letter, so neither can be copied from the other.
const TAtributosComplSat<TDocto> kDocto10 = {
    BRL_ATR(TDocto, "IdDocumento", IdDocumento),         BRL_ATR_OPC(TDocto, "Serie", Serie),
    BRL_ATR_OPC(TDocto, "Folio", Folio),                 BRL_ATR(TDocto, "MonedaDR", MonedaDR),
    BRL_ATR_OPC(TDocto, "TipoCambioDR", TipoCambioDR),   BRL_ATR(TDocto, "MetodoDePagoDR", MetododePagoDR),
    BRL_ATR_OPC(TDocto, "NumParcialidad", NumParcialidad), BRL_ATR_OPC(TDocto, "ImpSaldoAnt", ImpSaldoAnt),
    BRL_ATR_OPC(TDocto, "ImpPagado", ImpPagado),         BRL_ATR_OPC(TDocto, "ImpSaldoInsoluto", ImpSaldoInsoluto),
};

// Here the instalment number and the amounts are required, so a missing one still adds an empty
// field. TipoCambioDR and MetodoDePagoDR have no entry: values the shared model holds for them are
// left out of a 2.0 element, as EquivalenciaDR and ObjetoImpDR are from a 1.0 one.
const TAtributosComplSat<TDocto> kDocto20 = {
    BRL_ATR(TDocto, "IdDocumento", IdDocumento),         BRL_ATR_OPC(TDocto, "Serie", Serie),
    BRL_ATR_OPC(TDocto, "Folio", Folio),                 BRL_ATR(TDocto, "MonedaDR", MonedaDR),
    BRL_ATR_OPC(TDocto, "EquivalenciaDR", EquivalenciaDR), BRL_ATR(TDocto, "NumParcialidad", NumParcialidad),
    BRL_ATR(TDocto, "ImpSaldoAnt", ImpSaldoAnt),         BRL_ATR(TDocto, "ImpPagado", ImpPagado),
    BRL_ATR(TDocto, "ImpSaldoInsoluto", ImpSaldoInsoluto), BRL_ATR(TDocto, "ObjetoImpDR", ObjetoImpDR),
};

// A 1.0 withholding line has just these two attributes, so a base, factor or rate set in the model
// is not written.
const TAtributosComplSat<TImpuesto> kRetencion10 = {
    BRL_ATR(TImpuesto, "Impuesto", Impuesto), BRL_ATR(TImpuesto, "Importe", Importe)};
const TAtributosComplSat<TImpuesto> kTraslado10 = {
    BRL_ATR(TImpuesto, "Impuesto", Impuesto), BRL_ATR(TImpuesto, "TipoFactor", TipoFactor),
    BRL_ATR(TImpuesto, "TasaOCuota", TasaOCuota), BRL_ATR(TImpuesto, "Importe", Importe)};

// The DR and P suffixes exist in the XML names only; the four 2.0 tables fill the same TImpuesto
// properties, which lets one line type serve both payments and documents.
const TAtributosComplSat<TImpuesto> kRetencionDR = {
    BRL_ATR(TImpuesto, "BaseDR", Base), BRL_ATR(TImpuesto, "ImpuestoDR", Impuesto),
    BRL_ATR(TImpuesto, "TipoFactorDR", TipoFactor), BRL_ATR(TImpuesto, "TasaOCuotaDR", TasaOCuota),
    BRL_ATR(TImpuesto, "ImporteDR", Importe)};
// Rate and amount are optional because an exempt transfer has neither; such a line adds base, tax
// and factor to the string and no empty fields after them.
const TAtributosComplSat<TImpuesto> kTrasladoDR = {
    BRL_ATR(TImpuesto, "BaseDR", Base), BRL_ATR(TImpuesto, "ImpuestoDR", Impuesto),
    BRL_ATR(TImpuesto, "TipoFactorDR", TipoFactor), BRL_ATR_OPC(TImpuesto, "TasaOCuotaDR", TasaOCuota),
    BRL_ATR_OPC(TImpuesto, "ImporteDR", Importe)};
const TAtributosComplSat<TImpuesto> kRetencionP = {
    BRL_ATR(TImpuesto, "ImpuestoP", Impuesto), BRL_ATR(TImpuesto, "ImporteP", Importe)};
const TAtributosComplSat<TImpuesto> kTrasladoP = {
    BRL_ATR(TImpuesto, "BaseP", Base), BRL_ATR(TImpuesto, "ImpuestoP", Impuesto),
    BRL_ATR(TImpuesto, "TipoFactorP", TipoFactor), BRL_ATR_OPC(TImpuesto, "TasaOCuotaP", TasaOCuota),
    BRL_ATR_OPC(TImpuesto, "ImporteP", Importe)};

// MontoTotalPagos is the one required entry, so a pago20:Totales written from an empty model still
// carries that attribute, with an empty value. The others are written when they have a value.
const TAtributosComplSat<TTotales> kTotales = {
    BRL_ATR_OPC(TTotales, "TotalRetencionesIVA", TotalRetencionesIVA),
    BRL_ATR_OPC(TTotales, "TotalRetencionesISR", TotalRetencionesISR),
    BRL_ATR_OPC(TTotales, "TotalRetencionesIEPS", TotalRetencionesIEPS),
    BRL_ATR_OPC(TTotales, "TotalTrasladosBaseIVA16", TotalTrasladosBaseIVA16),
    BRL_ATR_OPC(TTotales, "TotalTrasladosImpuestoIVA16", TotalTrasladosImpuestoIVA16),
    BRL_ATR_OPC(TTotales, "TotalTrasladosBaseIVA8", TotalTrasladosBaseIVA8),
    BRL_ATR_OPC(TTotales, "TotalTrasladosImpuestoIVA8", TotalTrasladosImpuestoIVA8),
    BRL_ATR_OPC(TTotales, "TotalTrasladosBaseIVA0", TotalTrasladosBaseIVA0),
    BRL_ATR_OPC(TTotales, "TotalTrasladosImpuestoIVA0", TotalTrasladosImpuestoIVA0),
    BRL_ATR_OPC(TTotales, "TotalTrasladosBaseIVAExento", TotalTrasladosBaseIVAExento),
    BRL_ATR(TTotales, "MontoTotalPagos", MontoTotalPagos),
};

// Tax lines at the end of a path, into a list.
void LeeLineas(const xml::NodePtr& n, std::initializer_list<std::string> pasos, TbrlListaImpuestosComplSatPagos& lista,
               const TAtributosComplSat<TImpuesto>& tabla) {
    // lista.Add() puts a new line in and LeeAtributos fills it, so calling this again for a second
    // container extends the list.
    for (const xml::NodePtr& l : RutaXml(n, pasos)) LeeAtributos(l, lista.Add(), tabla);
}

void AgregaLineas(TbrlCadenaOriginalBuilder& b, const xml::NodePtr& n, std::initializer_list<std::string> pasos,
                  const TAtributosComplSat<TImpuesto>& tabla) {
    for (const xml::NodePtr& l : RutaXml(n, pasos)) AgregaAtributos(b, l, tabla);
}

// Lines of one list under Contenedor/Lista, both made with the first line.
void EscribeLineas(const xml::NodePtr& padre, const char* contenedor, const char* lista, const char* linea,
                   const TbrlListaImpuestosComplSatPagos& lineas, const TAtributosComplSat<TImpuesto>& tabla) {
    if (lineas.Empty()) return;
    // A container made for an earlier list is found and reused, so withholdings and transfers end
    // up as two lists in one container. With NuevoHijo in its place there would be two containers.
    xml::NodePtr l = HijoOCreado(HijoOCreado(padre, contenedor), lista);
    for (const TImpuesto& i : lineas) EscribeElemento(l, linea, i, tabla);
}

void LeeDocto(const xml::NodePtr& n, TDocto& d, const TAtributosComplSat<TDocto>& tabla) {
    LeeAtributos(n, d, tabla);
    // Normalises the text just read: "02" becomes "2", and a text that is not a whole number
    // becomes empty instead of failing the read.
    d.SetNumParcialidad(EnteroDecimal(d.NumParcialidad()));
}

void EscribeDocto(const xml::NodePtr& n, const TDocto& d, const TAtributosComplSat<TDocto>& tabla, bool Requerido) {
    EscribeAtributos(n, d, tabla);
    // EscribeAtributos has already written the raw text; this value replaces it. "03" goes out as
    // "3" and "abc" as "0" in both versions. An empty number becomes "0" when Requerido is set
    // (2.0) and otherwise stays out of the element (1.0).
    std::string parcialidad = EnteroDecimal(d.NumParcialidad());
    if (parcialidad.empty() && (Requerido || !d.NumParcialidad().empty())) parcialidad.assign(1, '0');
    PonAtributo(n, "NumParcialidad", parcialidad, true);
}

}  // namespace

void TbrlComplSatPagosMapper::SetNodeFromXml(const std::string& aXmlString) {
    SetNodo(RaizComplemento(aXmlString, NombreComplemento()));
}

TbrlComplSatPagosMapperV1::TbrlComplSatPagosMapperV1() {
    AsignaNameSpace("pago10", kUri10, std::string(kSitioSat).append("/sitio_internet/cfd/Pagos/Pagos10.xsd"));
}

// Fields follow this order: Version, then per payment its own attributes, its documents, the two
// tax totals, the withholdings and the transfers.
void TbrlComplSatPagosMapperV1::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    const xml::NodePtr& raiz = Nodo();
    AgregaRequeridos(b, raiz, {"Version"});
    for (const xml::NodePtr& p : HijosXml(raiz, "pago10:Pago")) {
        AgregaAtributos(b, p, kPago);
        for (const xml::NodePtr& d : HijosXml(p, "pago10:DoctoRelacionado")) AgregaAtributos(b, d, kDocto10);
        for (const xml::NodePtr& i : HijosXml(p, "pago10:Impuestos")) {
            AgregaOpcionales(b, i, {"TotalImpuestosRetenidos", "TotalImpuestosTrasladados"});
            AgregaLineas(b, i, {"pago10:Retenciones", "pago10:Retencion"}, kRetencion10);
            AgregaLineas(b, i, {"pago10:Traslados", "pago10:Traslado"}, kTraslado10);
        }
    }
}

std::unique_ptr<TbrlComplSatPagos> TbrlComplSatPagosMapperV1::XmlToComplSat(const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    auto m = std::make_unique<TbrlComplSatPagos>();
    m->SetVersion(AtributoXml(raiz, "Version"));
    for (const xml::NodePtr& p : HijosXml(raiz, "pago10:Pago")) {
        TPago& pago = m->Add();
        LeeAtributos(p, pago, kPago);
        for (const xml::NodePtr& d : HijosXml(p, "pago10:DoctoRelacionado"))
            LeeDocto(d, pago.DoctosRelacionados().Add(), kDocto10);
        TbrlImpuestosComplSatPagos& imp = pago.ImpuestosP();
        for (const xml::NodePtr& i : HijosXml(p, "pago10:Impuestos")) {
            imp.SetTotalImpuestosRetenidos(AtributoXml(i, "TotalImpuestosRetenidos"));
            imp.SetTotalImpuestosTrasladados(AtributoXml(i, "TotalImpuestosTrasladados"));
            LeeLineas(i, {"pago10:Retenciones", "pago10:Retencion"}, imp.Retenciones(), kRetencion10);
            LeeLineas(i, {"pago10:Traslados", "pago10:Traslado"}, imp.Traslados(), kTraslado10);
        }
    }
    return m;
}

void TbrlComplSatPagosMapperV1::SetNodeFromComplSat(const TbrlComplSatPagos& m) {
    xml::NodePtr raiz = NuevoComplemento("pago10:Pagos", kUri10);
    raiz->SetAttribute("Version", "1.0");
    for (const TPago& pago : m) {
        xml::NodePtr p = EscribeElemento(raiz, "pago10:Pago", pago, kPago);
        for (const TDocto& d : pago.DoctosRelacionados())
            EscribeDocto(NuevoHijo(p, "pago10:DoctoRelacionado"), d, kDocto10, false);
        // The payment's taxes, in one pago10:Impuestos, so that none is lost.
        const TbrlImpuestosComplSatPagos& imp = pago.ImpuestosP();
        // A payment without totals or lines gets no pago10:Impuestos; a single total or line is
        // enough to produce it. The jump also skips anything placed later in the loop body.
        if (imp.TotalImpuestosRetenidos().empty() && imp.TotalImpuestosTrasladados().empty() &&
            imp.Retenciones().Empty() && imp.Traslados().Empty())
            continue;
        // Created before the lines are written: EscribeLineas looks for a pago10:Impuestos under p
        // and finds this one, so the totals and both lists share it.
        xml::NodePtr i = NuevoHijo(p, "pago10:Impuestos");
        PonAtributo(i, "TotalImpuestosRetenidos", imp.TotalImpuestosRetenidos(), true);
        PonAtributo(i, "TotalImpuestosTrasladados", imp.TotalImpuestosTrasladados(), true);
        EscribeLineas(p, "pago10:Impuestos", "pago10:Retenciones", "pago10:Retencion", imp.Retenciones(), kRetencion10);
        EscribeLineas(p, "pago10:Impuestos", "pago10:Traslados", "pago10:Traslado", imp.Traslados(), kTraslado10);
    }
    // Until this call Nodo is still the earlier element, so a failure midway does not leave it
    // half built.
    SetNodo(raiz);
}

TbrlComplSatPagosMapperV2::TbrlComplSatPagosMapperV2() {
    // Replaces the pago10:Pagos set by the base constructor; RaizComplemento compares the root
    // against this name and would otherwise reject 2.0 text.
    SetNombreComplemento("pago20:Pagos");
    AsignaNameSpace("pago20", kUri20, std::string(kSitioSat).append("/sitio_internet/cfd/Pagos/Pagos20.xsd"));
}

// The order is Version, totals, then per payment its attributes, each document directly followed
// by its own taxes, and last the payment's taxes. For a payment with documents A and B that gives
// A, taxes of A, B, taxes of B, taxes of the payment.
void TbrlComplSatPagosMapperV2::AportaACadenaOriginal(TbrlCadenaOriginalBuilder& b) {
    const xml::NodePtr& raiz = Nodo();
    AgregaRequeridos(b, raiz, {"Version"});
    for (const xml::NodePtr& t : HijosXml(raiz, "pago20:Totales")) AgregaAtributos(b, t, kTotales);
    for (const xml::NodePtr& p : HijosXml(raiz, "pago20:Pago")) {
        AgregaAtributos(b, p, kPago);
        for (const xml::NodePtr& d : HijosXml(p, "pago20:DoctoRelacionado")) {
            AgregaAtributos(b, d, kDocto20);
            AgregaLineas(b, d, {"pago20:ImpuestosDR", "pago20:RetencionesDR", "pago20:RetencionDR"}, kRetencionDR);
            AgregaLineas(b, d, {"pago20:ImpuestosDR", "pago20:TrasladosDR", "pago20:TrasladoDR"}, kTrasladoDR);
        }
        for (const xml::NodePtr& i : HijosXml(p, "pago20:ImpuestosP")) {
            AgregaLineas(b, i, {"pago20:RetencionesP", "pago20:RetencionP"}, kRetencionP);
            AgregaLineas(b, i, {"pago20:TrasladosP", "pago20:TrasladoP"}, kTrasladoP);
        }
    }
}

std::unique_ptr<TbrlComplSatPagos> TbrlComplSatPagosMapperV2::XmlToComplSat(const std::string& aXmlString) {
    xml::NodePtr raiz = RaizComplemento(aXmlString, NombreComplemento());
    auto m = std::make_unique<TbrlComplSatPagos>();
    m->SetVersion(AtributoXml(raiz, "Version"));
    for (const xml::NodePtr& t : HijosXml(raiz, "pago20:Totales")) LeeAtributos(t, m->Totales(), kTotales);
    for (const xml::NodePtr& p : HijosXml(raiz, "pago20:Pago")) {
        TPago& pago = m->Add();
        LeeAtributos(p, pago, kPago);
        for (const xml::NodePtr& d : HijosXml(p, "pago20:DoctoRelacionado")) {
            TDocto& docto = pago.DoctosRelacionados().Add();
            LeeDocto(d, docto, kDocto20);
            LeeLineas(d, {"pago20:ImpuestosDR", "pago20:RetencionesDR", "pago20:RetencionDR"},
                      docto.ImpuestosDR().RetencionesDR(), kRetencionDR);
            LeeLineas(d, {"pago20:ImpuestosDR", "pago20:TrasladosDR", "pago20:TrasladoDR"},
                      docto.ImpuestosDR().TrasladosDR(), kTrasladoDR);
        }
        // TotalImpuestosRetenidos and TotalImpuestosTrasladados play no part in 2.0: they are
        // neither read here nor written by SetNodeFromComplSat.
        for (const xml::NodePtr& i : HijosXml(p, "pago20:ImpuestosP")) {
            LeeLineas(i, {"pago20:RetencionesP", "pago20:RetencionP"}, pago.ImpuestosP().Retenciones(), kRetencionP);
            LeeLineas(i, {"pago20:TrasladosP", "pago20:TrasladoP"}, pago.ImpuestosP().Traslados(), kTrasladoP);
        }
    }
    return m;
}

void TbrlComplSatPagosMapperV2::SetNodeFromComplSat(const TbrlComplSatPagos& m) {
    xml::NodePtr raiz = NuevoComplemento("pago20:Pagos", kUri20);
    raiz->SetAttribute("Version", "2.0");
    // Goes in ahead of the payments, since new children are appended and pago20:Totales stands
    // first in the element.
    EscribeElemento(raiz, "pago20:Totales", m.Totales(), kTotales);
    for (const TPago& pago : m) {
        xml::NodePtr p = EscribeElemento(raiz, "pago20:Pago", pago, kPago);
        for (const TDocto& d : pago.DoctosRelacionados()) {
            xml::NodePtr n = NuevoHijo(p, "pago20:DoctoRelacionado");
            EscribeDocto(n, d, kDocto20, true);
            EscribeLineas(n, "pago20:ImpuestosDR", "pago20:RetencionesDR", "pago20:RetencionDR",
                          d.ImpuestosDR().RetencionesDR(), kRetencionDR);
            EscribeLineas(n, "pago20:ImpuestosDR", "pago20:TrasladosDR", "pago20:TrasladoDR",
                          d.ImpuestosDR().TrasladosDR(), kTrasladoDR);
        }
        // Runs after the documents, so pago20:ImpuestosP follows the last pago20:DoctoRelacionado;
        // without tax lines it is not made at all.
        EscribeLineas(p, "pago20:ImpuestosP", "pago20:RetencionesP", "pago20:RetencionP",
                      pago.ImpuestosP().Retenciones(), kRetencionP);
        EscribeLineas(p, "pago20:ImpuestosP", "pago20:TrasladosP", "pago20:TrasladoP", pago.ImpuestosP().Traslados(),
                      kTrasladoP);
    }
    SetNodo(raiz);
}

}  // namespace brl
